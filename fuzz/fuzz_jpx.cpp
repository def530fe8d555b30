// The JPEG 2000 bitmap: file kind, OpenJPEG's decoding, the channel definition box and the placing of
// components by role, sizes and subsampling.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pdf/image/DravikJpeg2000Bitmap.h"

using namespace brinvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // byte 0: bit 0 NoAlpha; then the JP2 file or codestream.
    if (size < 1) return 0;
    TJpeg2000Bitmap bitmap;
    bitmap.Limits = TJpeg2000Limits::ForFuzzing();
    bitmap.SetNoAlpha((data[0] & 1) != 0);
    TMemoryStream stream(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    try {
        bitmap.LoadFromStream(stream);
        if (uint64_t{static_cast<uint32_t>(bitmap.Width())} * static_cast<uint32_t>(bitmap.Height()) >
            bitmap.Limits.MaxPixels)
            abort();
    } catch (const EJpeg2000Error&) {
        // Refused data: an error, not a crash.
    }
    if (bitmap.Messages().size() > bitmap.Limits.MaxMessages) abort();
    return 0;
}
