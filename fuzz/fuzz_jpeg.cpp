// The JPEG image: header, decoding with the settings the engine can choose, CMYK conversion.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pdf/image/DravikJPEG.h"

using namespace brinvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // byte 0: bit 0 stored CMYK, bit 1 8-bit output, bit 2 best speed, bit 3 grey output, bits 4-5 scale;
    // then the JPEG file.
    if (size < 1) return 0;
    TPDFJPEGImage image;
    image.Limits = TJPEGLimits::ForFuzzing();
    if (data[0] & 2) image.OutputDepth = TJPEGPixelFormat::jf8Bit;
    if (data[0] & 4) image.SpeedMode = TJPEGPerformance::jpBestSpeed;
    image.GrayOutput = (data[0] & 8) != 0;
    image.ScaleShift = (data[0] >> 4) & 3;
    try {
        image.LoadFromBytes(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
        if (data[0] & 1) image.UseStoredCMYK();
        const TBitmap& bitmap = image.Bitmap();
        // A picture is never larger than its header says.
        if (bitmap.Width() > image.Data().Width || bitmap.Height() > image.Data().Height) abort();
    } catch (const EJPEGError&) {
        // libjpeg refused the data: the contract is an error, not a crash.
    }
    return 0;
}
