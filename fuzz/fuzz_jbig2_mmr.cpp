// JBIG2 MMR decoding: any data at any bitmap size, then the end-of-block check.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pdf/image/DravikJBIG2Internal.h"

using namespace brinvale::jbig2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Bytes 0-1 width (1-4096), byte 2 height (1-256); then the coded data.
    if (size < 3) return 0;
    const int32_t width = ((data[0] << 8 | data[1]) & 0xFFF) + 1, height = data[2] + 1;
    const std::string_view coded(reinterpret_cast<const char*>(data) + 3, size - 3);
    TJBIG2Bitmap bitmap(width, height);
    TMMRDecoder decoder(coded);
    try {
        decoder.DecodeBitmap(bitmap);
        decoder.SkipEOFB();
    } catch (const EJBIG2Error&) {
    }
    if (decoder.BytesConsumed() > coded.size()) abort();
    if (!bitmap.PaddingIsClear()) abort();
    return 0;
}
