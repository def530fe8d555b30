// The TrueType glyph drawers: one over a TrueType program held in memory (embedded /FontFile2, the
// built-in fallback font, or an installed font's file data), which finds a key's glyph through the
// character maps and glyph names and caches each outline; and one that outlines characters of an installed
// font through the platform (Chinese and Japanese fonts without a program of their own).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pdf/core/DravikTrueTypeParser.h"
#include "pdf/render/DravikFontRasterizer.h"
#include "pdf/render/DravikGenericCanvas.h"
#include "platform/PlatformFonts.h"

namespace brinvale {

class TPDFTrueTypeRasterizer2 final : public TPDFFontRasterizer {
public:
    explicit TPDFTrueTypeRasterizer2(const TPDFTrueTypeLimits& Limits = TPDFTrueTypeLimits(),
                                     int32_t MaxCachedGlyphs = TPDFFontProgramLimits().MaxCachedGlyphs);

    // Parses an embedded program.
    void LoadFromString(std::string_view Data) {
        Parser_.LoadFromString(Data);
        NameIndex_.reset();
    }
    void LoadFromBytes(std::string Data) {
        Parser_.LoadFromBytes(std::move(Data));
        NameIndex_.reset();
    }
    // The installed font to read: SelectInstalledFont names it before LoadSystemFont.
    TPlatformFont& GetFont() { return Font_; }
    // Reads the chosen installed font's file through the platform and parses it. A font with a "CFF "
    // table sets IsCFF; its bytes (ProgramBytes) are then for a Type 1/CFF drawer to take over.
    void LoadSystemFont();
    void SetSymbolicFlag(int32_t Flags) { Symbolic_ = (Flags & 4) != 0; }
    // For each name the post table knows, its glyph's advance width in 1/1000 em.
    void GetWidths(const TGlyphNames& GlyphNames, std::array<double, 256>& Widths) const;

    bool DrawGlyph(TPDFGenericCanvas& Canvas, const TPDFMatrix& M, double X, double Y,
                   std::string_view GlyphKey) override;
    // 0 for a key that finds no glyph.
    double GetGlyphAdvance(std::string_view GlyphKey) override;

    // The glyph index a key finds (0 when none).
    int32_t FindGlyph(std::string_view GlyphKey) const;
    // The first Unicode value that the Unicode character map gives a glyph (above 0); 0 when none.
    uint32_t UnicodeOfGlyph(int32_t Glyph) const;
    // The index of the character-map subtable that maps Unicode values: (3, 1), else (3, 10), else one of
    // the Unicode platform (0), each only when it gave pairs; -1 when the font has none.
    int32_t UnicodeEncoding() const;
    const TPDFTrueTypeParser& Parser() const { return Parser_; }
    bool IsCFF() const { return CFF_; }
    std::string_view ProgramBytes() const { return CFF_ ? Parser_.Bytes() : std::string_view(); }

    // Installed fonts larger than this are not read ("Arial" is read instead): reading a font file of
    // hundreds of megabytes for a page of text is not worth it, and honest fonts stay far below.
    static constexpr int64_t MaxSystemFontBytes = 100 * 1024 * 1024;

private:
    void OutlineSimpleGlyph(const TPDFTTglyfTable& Glyph, const TPDFMatrix& G, TPDFGenericShape& Shape) const;
    void OutlineCompositeGlyph(const TPDFTTglyfTable& Glyph, const TPDFMatrix& G, TPDFGenericShape& Shape) const;
    // The glyph of a character code in the character-map subtable of that index (-1: none): the first entry
    // with it (or, with LowByte, the last entry whose low byte equals it); 0 when none.
    int32_t GlyphOfCodeAt(int32_t Index, uint32_t Code, bool LowByte) const;

    // The glyph the post table names so (the last one of that name); -1 when none. The names are indexed
    // at the first lookup: widths look up 256 names, and a font may hold 65535 glyphs.
    int32_t GlyphOfName(std::string_view Name) const;

    TPDFTrueTypeParser Parser_;
    TPlatformFont Font_;
    bool Symbolic_ = false;
    bool CFF_ = false;
    int32_t MaxCachedGlyphs_;
    std::unordered_map<std::string, TPDFGenericShape> Cache_;
    mutable std::unique_ptr<std::unordered_map<std::string_view, int32_t>> NameIndex_;
};

// Characters of an installed font by their outlines from the platform; keys are "CID:n" or "GID:n" with
// the character's Unicode value n.
class TPDFSimpleTrueTypeRasterizer final : public TPDFFontRasterizer {
public:
    TPlatformFont& GetFont() { return Font_; }
    bool DrawGlyph(TPDFGenericCanvas& Canvas, const TPDFMatrix& M, double X, double Y,
                   std::string_view GlyphKey) override;

private:
    TPlatformFont Font_;
    // Outlines by character, in 1/1000 em.
    std::unordered_map<uint32_t, TPDFGenericShape> Cache_;
};

}  // namespace brinvale
