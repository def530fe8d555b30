// JPEG (libjpeg) and TIFF (libtiff) decoding for the GDI+ stand-in's images, from memory; TIFF and GIF
// (giflib) encoding of a bitmap.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PlatformBitmap.h"

namespace brinvale {

// How large a decoded image may be. The default is the bitmap's own limit; callers that decode outside
// data in bulk (the fuzzers) pass smaller ones.
struct TImageDecodeLimits {
    int64_t MaxPixels = int64_t{TBitmap::MaxBytes} / 4;
};

struct TDecodedFrame {
    TBitmap Pixels;  // pf24bit
    double DpiX = 96;
    double DpiY = 96;
};

// JPEG data (starting FF D8) gives one frame, TIFF data (II* or MM*) one frame per directory. Images past
// the bitmap limits, damaged data and anything else give false. CMYK JPEG data is taken as Adobe writes
// it (inverted).
bool DecodeJPEGOrTIFF(std::string_view Data, std::vector<TDecodedFrame>& Frames,
                      const TImageDecodeLimits& Limits = TImageDecodeLimits());

// A TIFF file of one page: a 1-bit bitmap as CCITT Group 4 (min-is-white), any other as 24-bit RGB with
// LZW. Dpi goes into the resolution tags when positive. Raises EWriteError when libtiff fails.
std::string EncodeTIFF(const TBitmap& Bitmap, double Dpi);
// A GIF file of one image with one colour table of at most 256 entries: the bitmap's own colours when
// there are no more, else a median-cut reduction. Raises EWriteError for sides past 65,535 pixels or when
// giflib fails.
std::string EncodeGIF(const TBitmap& Bitmap);

}  // namespace brinvale
