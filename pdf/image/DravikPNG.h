// The engine's own PNG code: a writer that encodes a bitmap (optionally with an alpha mask and an ICC
// profile) as a PNG file, and a reader that finds the chunks of a PNG the image decoder edits in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PlatformBitmap.h"

namespace brinvale {

class TStream;

class TPNGWriter {
public:
    // Keeps a 24-bit copy of Bitmap.
    explicit TPNGWriter(const TBitmap& Bitmap);

    // The mask's first colour byte (blue) of each pixel becomes that pixel's alpha, complemented when
    // Invert; the file is then RGBA. Null does nothing.
    void SetAlphaMask(const TBitmap* Mask, bool Invert);
    // Keeps the profile zlib-compressed; an empty result means no profile.
    void SetICCProfile(const std::string& Profile);
    // Writes the whole file at the stream's position: signature, IHDR, pHYs, iCCP (with a profile), one
    // IDAT of unfiltered rows, IEND.
    void SaveToStream(TStream& Stream) const;

    // Dots per inch written into pHYs (as pixels per metre, resolution x 10000 div 254 + 1); 0 unless set.
    int32_t Resolution = 0;
    // zlib level of the pixel data, as FlateCompress numbers them (1 fastest, 2 zlib's default): images
    // handed on within the program are worth only the fastest.
    int32_t LevelIndex = 2;
    bool HasAlpha() const { return HasAlpha_; }

private:
    TBitmap Bitmap_;
    bool HasAlpha_ = false;
    int32_t MaskWidth_ = 0;
    int32_t MaskHeight_ = 0;
    std::vector<std::vector<uint8_t>> AlphaRows_;
    std::string ICCProfile_;  // compressed
};

// Locates the chunks of a PNG file; it never decodes pixels.
class TPNGReader {
public:
    // Walks the chunks from the stream's position: IHDR's fields, PLTE's bytes, tRNS's bytes, and the
    // positions of the PLTE data, the tRNS chunk and the first IDAT chunk (the latter two at their
    // length fields; each 0 when absent). A wrong signature reads nothing; a chunk cut short, a missing
    // IHDR at the start or IEND end the walk. CRCs are not checked.
    void LoadFromStream(TStream& Stream);

    bool ChunkPositionsOnly = true;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint8_t BitDepth = 0;
    uint8_t ColorType = 0;
    uint8_t Compression = 0;
    uint8_t Filter = 0;
    uint8_t Interlace = 0;
    std::string Palette;
    int32_t PaletteCount = 0;
    std::string Transparency;
    int64_t PaletteStart = 0;
    int64_t TransparencyStart = 0;
    int64_t DataStart = 0;
};

}  // namespace brinvale
