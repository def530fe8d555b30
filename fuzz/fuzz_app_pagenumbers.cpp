// The batch's page numbers on hostile PDFs: the page's boxes, /Rotate and their inheritance as the
// placement reads them, and the stamping through the interface object. The first four bytes choose the
// position, the number type, the margins and the size; the rest is the PDF. Nothing may crash, hang or
// write a number that is not finite.
//
// Seeds: the page-number fixtures of tests/fixtures/pagenumbers behind four job bytes, and small PDFs
// written by hand with damaged boxes, /Rotate values and a /Parent loop.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/PageNumbering.h"
#include "pdf/core/Dravik0816.h"
#include "pdf/core/DravikDocument.h"
#include "platform/PlatformStream.h"

using namespace brinvale;

namespace {

// Every page costs a content stream; a few dozen show every path.
constexpr int32_t kMaxPagesNumbered = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Bytes, size_t Size) {
    if (Size < 4) return 0;
    TPageNumberJob job;
    job.Position = PositionOfIndex(Bytes[0] % kPositionButtonNames.size());
    job.NumberType = Bytes[1] % 4;
    job.FirstNumber = static_cast<int8_t>(Bytes[1]) * 40;
    job.Margins = {Bytes[2] & 0x0F, Bytes[2] >> 4, Bytes[3] & 0x0F, Bytes[3] >> 4};
    job.Size = kPageNumberSizes[Bytes[3] % kPageNumberSizes.size()];
    job.Font.BuiltIn = Bytes[0] % 14;
    job.LastPage = kMaxPagesNumbered;

    TDravik0816 pdf;
    TMemoryStream in(std::string(reinterpret_cast<const char*>(Bytes) + 4, Size - 4));
    if (pdf.LoadFromStream(in, u"") != 1) return 0;
    for (int32_t page = 1; page <= std::min(pdf.GetPageCount(), kMaxPagesNumbered); ++page) {
        if (pdf.SetCurrentPage(page) != 1) continue;
        const TPageFrame frame = SelectedPageFrame(pdf);
        if (frame.Rotate % 90 != 0 || frame.Rotate < 0 || frame.Rotate >= 360) __builtin_trap();
    }
    StampPageNumbers(pdf, job);
    TMemoryStream out;
    pdf.CurrentDocument()->SaveToStream(out);
    return 0;
}
