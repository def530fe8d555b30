// Whole PDF files as a reader meets them: the input is loaded under the fuzzing limits and its first pages
// are rendered as the interface object renders them (fonts, images, patterns, annotations, GDI+ with
// clipping), at a low resolution and at most kMaxSide pixels a side. Unlike fuzz_content, every resource
// comes from the file, so mutations reach colour spaces, fonts, patterns, shadings, XObjects and their
// references. Nothing worse than an error text is allowed: no crash, no hang, no unbounded memory.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf/core/Dravik0816.h"
#include "pdf/core/DravikDocument.h"
#include "pdf/core/DravikPageTree.h"
#include "pdf/render/DravikRenderer.h"
#include "platform/PlatformStream.h"

using namespace brinvale;

namespace {

constexpr int32_t kMaxPages = 3;
// Each page at its own resolution, so that pixel grids meet the points differently.
constexpr double kResolutions[kMaxPages] = {36, 27, 18};
// The longer side of a rendered page, in pixels: a page of a square mile is drawn as small as a stamp.
constexpr double kMaxSide = 256;

// The resolution that keeps the page's MediaBox (which bounds every page box) within kMaxSide pixels.
double ResolutionFor(TPDFDictionary* Page, double Wanted) {
    TPDFRenderer probe(nullptr);
    probe.PageDictionary = Page;
    double x1 = 0, y1 = 0, x2 = 612, y2 = 792;
    probe.GetPageBox("MediaBox", x1, y1, x2, y2);
    const double side = std::max(x2 - x1, y2 - y1);
    if (!std::isfinite(side) || side <= 0) return Wanted;
    return std::max(std::min(Wanted, kMaxSide * 72 / side), 1e-3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TPDFDocument doc(TPDFLimits::ForFuzzing());
    if (doc.LoadFromString(std::string(reinterpret_cast<const char*>(Data), Size), u"") != TPDFDocument::LoadOK)
        return 0;
    TPDFPageTree* pages = doc.PageTree();
    const int32_t count = std::min(pages->GetPageCount(), kMaxPages);
    const TDVKOCGStateList states = doc.GetOCGStates();
    for (int32_t page = 1; page <= count; ++page) {
        TPDFDictionary* dict = pages->GetPageDict(page);
        if (!dict) continue;
        TMemoryStream out;
        std::string error;
        pages->RenderPage(page, 0, states, 2, error, out, TDravik::DefaultGDIPlusSettings(), 75,
                          ResolutionFor(dict, kResolutions[page - 1]));
    }
    return 0;
}
