// JPEG (libjpeg) and TIFF (libtiff) decoding for the GDI+ stand-in's images, from memory.
#pragma once

#include <string_view>
#include <vector>

#include "platform/PlatformBitmap.h"

namespace brinvale {

struct TDecodedFrame {
    TBitmap Pixels;  // pf24bit
    double DpiX = 96;
    double DpiY = 96;
};

// JPEG data (starting FF D8) gives one frame, TIFF data (II* or MM*) one frame per directory. Images past
// the bitmap limits, damaged data and anything else give false. CMYK JPEG data is taken as Adobe writes
// it (inverted).
bool DecodeJPEGOrTIFF(std::string_view Data, std::vector<TDecodedFrame>& Frames);

}  // namespace brinvale
