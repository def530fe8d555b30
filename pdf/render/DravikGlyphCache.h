// Glyph coverage masks for text filled with a plain colour: each glyph is filled once per font, size,
// orientation and quarter-pixel position into an 8-bit mask, and every later occurrence paints the mask.
// Filling a glyph's outline costs several microseconds; painting its mask a fraction of that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pdf/render/DravikColorManagement.h"
#include "platform/PlatformGdiPlus.h"

namespace brinvale {

class TPDFPicasso;
class TPDFFontRasterizer;

class TPDFGlyphMaskCache {
public:
    // Pixel memory the masks may hold; beyond it the cache starts afresh. A page of body text needs a few
    // hundred small masks (well under a megabyte); this leaves room for many fonts and sizes.
    static constexpr size_t MaxBytes = size_t{16} << 20;
    // Entries kept at most (masks, and glyphs that drew nothing or are drawn as paths).
    static constexpr size_t MaxEntries = 65536;
    // Glyphs wider or taller than this (in pixels) are filled as paths: they are rare and their masks big.
    static constexpr int32_t MaxSide = 256;
    // Positions are kept to this fraction of a pixel on each axis.
    static constexpr int32_t SubPixelSteps = 4;

    // Paints the glyph of Drawer named Key, at (X, Y) glyph units mapped by M, through its mask with the
    // canvas's fill colour. False when the glyph must be drawn as a path instead (too large, or an unusable
    // matrix or position); nothing is painted then.
    bool Draw(TPDFPicasso& Canvas, TPDFFontRasterizer& Drawer, const TPDFMatrix& M, double X, double Y,
              std::string_view Key);

    size_t Bytes() const { return Bytes_; }
    size_t Count() const { return Entries_.size(); }
    void Clear();

private:
    struct TKey {
        const void* Font = nullptr;
        std::string Glyph;
        int64_t M[4] = {0, 0, 0, 0};
        uint8_t SubX = 0, SubY = 0, Variant = 0;
        bool operator==(const TKey&) const = default;
    };
    struct THash {
        size_t operator()(const TKey& k) const;
    };
    struct TEntry {
        std::unique_ptr<TGPCoverageMask> Mask;  // null: the glyph covers nothing
        int32_t Left = 0, Top = 0;              // of the mask, from the pixel of the glyph's origin
        bool AsPath = false;
    };
    TEntry Make(TPDFPicasso& Canvas, TPDFFontRasterizer& Drawer, const TPDFMatrix& M, std::string_view Key);

    std::unordered_map<TKey, TEntry, THash> Entries_;
    size_t Bytes_ = 0;
    TKey Probe_;  // reused for look-ups, so a hit allocates nothing
};

}  // namespace brinvale
