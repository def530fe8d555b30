// Glyph coverage masks for text filled with a plain colour: each glyph is filled once per font, size,
// orientation and quarter-pixel position into an 8-bit mask, and every later occurrence paints the mask.
// Filling a glyph's outline costs several microseconds; painting its mask a fraction of that.
//
// A cache lives either with one render's font collection (fonts named by their drawer's address) or with
// the document, across the renders of its pages (fonts named by FontId: an indirect font object whose
// content is unchanged). Like the document, it is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
    // matrix or position); nothing is painted then. Font names the drawer's font in this cache: without it,
    // the drawer's address (masks of one render).
    bool Draw(TPDFPicasso& Canvas, TPDFFontRasterizer& Drawer, const TPDFMatrix& M, double X, double Y,
              std::string_view Key) {
        return Draw(Canvas, Drawer, reinterpret_cast<uintptr_t>(&Drawer), M, X, Y, Key);
    }
    bool Draw(TPDFPicasso& Canvas, TPDFFontRasterizer& Drawer, uint64_t Font, const TPDFMatrix& M, double X,
              double Y, std::string_view Key);

    // The name of the font object Num Gen whose content has the fingerprint Fingerprint, for a cache kept
    // across renders. The same object with the same content keeps its name; changed content gets a new
    // one, so the old masks are never painted again (they go when the cache starts afresh). Names are odd
    // and never reused, so they meet no drawer address either.
    uint64_t FontId(uint32_t Num, uint32_t Gen, uint64_t Fingerprint);

    size_t Bytes() const { return Bytes_; }
    size_t Count() const { return Entries_.size(); }
    // Glyphs painted from a mask made before (by this render or an earlier one).
    size_t Hits() const { return Hits_; }
    // Font objects named by FontId since the cache last started afresh.
    size_t FontCount() const { return Fonts_.size(); }
    void Clear();

private:
    struct TKey {
        uint64_t Font = 0;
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
    // Paints Entry's mask with its origin at pixel (X, Y); false for a glyph to be drawn as a path.
    static bool Paint(TPDFPicasso& Canvas, const TGPCoverageMask* Mask, int32_t Left, int32_t Top, bool AsPath,
                      double X, double Y);

    struct TFont {
        uint64_t Fingerprint = 0;
        uint64_t Id = 0;
    };

    // Drops every mask, and with them the front table's references.
    void DropEntries();

    std::unordered_map<TKey, TEntry, THash> Entries_;
    // Text mostly runs in one font, size and orientation: in the font and matrix of the last glyph drawn,
    // a small table by glyph name and quarter-pixel position holds what painting an entry needs, so that a
    // repeated glyph costs neither hashing its whole key nor a walk of the map's scattered nodes. A slot is
    // good while its generation is the current one and its name is the glyph's; a new font or matrix, or
    // dropped entries, start a new generation. Longer names than a slot holds always go to the map.
    struct TFrontSlot {
        uint64_t Generation = 0;
        const TGPCoverageMask* Mask = nullptr;  // owned by the map's entry
        int32_t Left = 0, Top = 0;
        bool AsPath = false;
        uint8_t Length = 0;
        char Name[14] = {};
    };
    static constexpr size_t FrontNames = 256;
    static constexpr size_t FrontSlots = FrontNames * SubPixelSteps * SubPixelSteps;
    std::unique_ptr<TFrontSlot[]> Front_;
    uint64_t FrontGeneration_ = 1;
    uint64_t FrontFont_ = 0;
    int64_t FrontM_[4] = {0, 0, 0, 0};
    uint8_t FrontVariant_ = 0;
    size_t Bytes_ = 0;
    size_t Hits_ = 0;
    std::unordered_map<uint64_t, TFont> Fonts_;  // by object number << 32 | generation
    uint64_t NextFontId_ = 1;
    TKey Probe_;  // reused for look-ups, so a hit allocates nothing
};

// The decoded data of a document's font streams (programs, ToUnicode and CID maps), kept by the owner of
// the document across the renders of its pages, so that a font used on every page is not decompressed on
// every page. An entry is found by its stream object and the stream's stored bytes and dictionary, so a
// stream that changed between renders is decoded anew. Used by one thread at a time, like the document.
class TPDFFontStreamCache {
public:
    // Decoded bytes kept at most; beyond it the cache starts afresh. A few dozen embedded fonts.
    static constexpr size_t MaxBytes = size_t{32} << 20;

    // The decoded data of stream object Num Gen whose stored bytes are Stored and whose dictionary, as
    // written, is Dictionary: from the cache, else from Decode (kept when it fits).
    std::string Get(uint32_t Num, uint32_t Gen, std::string_view Stored, std::string_view Dictionary,
                    const std::function<std::string()>& Decode);

    size_t Bytes() const { return Bytes_; }
    size_t Count() const { return Entries_.size(); }
    // Streams handed out from the cache rather than decoded.
    size_t Hits() const { return Hits_; }

private:
    struct TEntry {
        uint64_t Fingerprint = 0;
        std::string Data;
    };
    std::unordered_map<uint64_t, TEntry> Entries_;  // by object number << 32 | generation
    size_t Bytes_ = 0;
    size_t Hits_ = 0;
};

}  // namespace brinvale
