// PNG decoding and encoding for the GDI+ stand-in's images (platform/PlatformGdiPlus.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/PlatformBitmap.h"
#include "platform/PlatformImageCodecs.h"

namespace brinvale {

struct TPNGDecoded {
    TBitmap Pixels;
    // Pixels is pf32bit with alpha in the fourth byte.
    bool Alpha = false;
    double DpiX = 96;
    double DpiY = 96;
};

// Decodes a whole PNG file (every colour type and bit depth, interlaced or not). Palette images without
// transparency stay indexed (pf1bit, pf4bit for 2 and 4 bits, pf8bit); images with an alpha channel or a
// tRNS chunk become pf32bit with alpha; the rest pf24bit (16-bit samples keep their high byte). Chunk CRCs
// are not checked: the image decoder edits palettes in place without renewing them, and GDI+ reads such
// files. An image larger than its data could hold (zlib expands at most 1032 times) is refused rather than
// made of zeros. False for anything that is not a readable PNG; Out is then unspecified.
bool DecodePNG(std::string_view Data, TPNGDecoded& Out, const TImageDecodeLimits& Limits = TImageDecodeLimits());

// Encodes a bitmap: pf1bit, pf4bit and pf8bit as palette images of that depth, pf24bit as RGB, pf32bit as
// RGBA when Alpha is set, else RGB. Resolution in dots per inch for pHYs (0: no pHYs chunk); Level is
// zlib's compression level (images handed on within the program are worth only the fastest).
std::string EncodePNG(const TBitmap& Bitmap, bool Alpha, double Dpi = 0, int Level = -1);

}  // namespace brinvale
