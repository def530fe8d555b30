// JBIG2 generic region decoding (every template, TPGDON, skipping, adaptive pixels anywhere) and generic
// refinement decoding against its result.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pdf/image/DravikJBIG2Internal.h"

using namespace brinvale;
using namespace brinvale::jbig2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Bytes 0-1 width and height (1-64), byte 2 flags, bytes 3-10 adaptive pixels, bytes 11-16 refinement
    // (size change, offsets, adaptive pixels); then the coded data.
    if (size < 17) return 0;
    const int32_t width = data[0] % 64 + 1, height = data[1] % 64 + 1;
    const uint8_t flags = data[2];
    TGenericParams params;
    params.Template = flags & 3;
    params.TPGDON = flags & 4;
    for (size_t i = 0; i < 8; ++i) params.AT[i] = static_cast<int8_t>(data[3 + i]);
    const std::string_view coded(reinterpret_cast<const char*>(data) + 17, size - 17);
    TJBIG2Bitmap skip(width, height);
    if (flags & 8) {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) skip.SetPixel(x, y, ((x * 7 + y * 3) % 5) == 0);
        params.Skip = &skip;
    }
    TArithmeticDecoder decoder(coded);
    decoder.PrepareGenericContexts(params.Template, nullptr);
    decoder.InitDec(0);
    TJBIG2Bitmap bitmap(width, height);
    DecodeGeneric(bitmap, params, decoder);
    if (!bitmap.PaddingIsClear()) abort();

    TRefinementParams refinement;
    refinement.Template = (flags >> 4) & 1;
    refinement.TPGRON = flags & 0x20;
    refinement.Reference = &bitmap;
    refinement.DX = static_cast<int8_t>(data[13]);
    refinement.DY = static_cast<int8_t>(data[14]);
    refinement.AT = {static_cast<int8_t>(data[15]), static_cast<int8_t>(data[16]), static_cast<int8_t>(data[15] >> 4),
                     static_cast<int8_t>(data[16] >> 4)};
    TJBIG2Bitmap refined(width + static_cast<int8_t>(data[11]) % 8 + 8, height + static_cast<int8_t>(data[12]) % 8 + 8);
    decoder.PrepareRefinementContexts(refinement.Template, nullptr);
    DecodeRefinement(refined, refinement, decoder);
    if (!refined.PaddingIsClear()) abort();
    return 0;
}
