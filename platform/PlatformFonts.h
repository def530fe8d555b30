// Installed fonts: the stand-in for the GDI font services. fontconfig chooses the font file and face for a
// family, style and character set (a family that is not installed gives fontconfig's substitute, as GDI's
// font mapper would); FreeType reads the chosen face's metrics, widths, kerning, outlines and file data.
// Only sfnt fonts (TrueType outlines or OpenType with CFF outlines) are chosen or listed.
//
// Units: metrics and widths come in the font's own units (TPlatformFontMetrics::UnitsPerEm to the em) and
// in 1/1000 em; glyph outlines in device pixels at the font's size on the fixed 96-dpi screen.
// Any function may be called from any thread; one TInstalledFont is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinvale {

// GDI's character-set numbers.
inline constexpr int32_t ANSI_CHARSET = 0;
inline constexpr int32_t DEFAULT_CHARSET = 1;
inline constexpr int32_t SYMBOL_CHARSET = 2;
inline constexpr int32_t SHIFTJIS_CHARSET = 128;
inline constexpr int32_t HANGEUL_CHARSET = 129;
inline constexpr int32_t JOHAB_CHARSET = 130;
inline constexpr int32_t GB2312_CHARSET = 134;
inline constexpr int32_t CHINESEBIG5_CHARSET = 136;
inline constexpr int32_t GREEK_CHARSET = 161;
inline constexpr int32_t TURKISH_CHARSET = 162;
inline constexpr int32_t VIETNAMESE_CHARSET = 163;
inline constexpr int32_t HEBREW_CHARSET = 177;
inline constexpr int32_t ARABIC_CHARSET = 178;
inline constexpr int32_t BALTIC_CHARSET = 186;
inline constexpr int32_t RUSSIAN_CHARSET = 204;
inline constexpr int32_t THAI_CHARSET = 222;
inline constexpr int32_t EASTEUROPE_CHARSET = 238;
inline constexpr int32_t OEM_CHARSET = 255;

// The screen's dots per inch: fixed, so sizes and outlines are the same on every machine.
int32_t ScreenPixelsPerInch();

struct TFontStyles {
    bool Bold = false;
    bool Italic = false;
    bool operator==(const TFontStyles&) const = default;
};

// A logical font: what a canvas font or a glyph converter asks for.
struct TPlatformFont {
    std::u16string Name;  // family name; empty asks for the default font
    TFontStyles Style;
    int32_t Charset = DEFAULT_CHARSET;
    int32_t Size = 12;  // points; sizes below 1 are taken as 1
    // Choose among fonts with TrueType (glyf) outlines only, as GDI's TrueType-only output precision does.
    // Ask for it when the file is to be embedded as a TrueType program (/FontFile2): an OpenType font with
    // CFF outlines is then never chosen, and a CFF-only family gives its TrueType substitute.
    bool TrueTypeOnly = false;
    bool operator==(const TPlatformFont&) const = default;
};

enum class TPlatformFontFormat {
    TrueType,     // sfnt with glyf/loca outlines: the only kind that may be written as /FontFile2
    OpenTypeCFF,  // sfnt with a "CFF " (or "CFF2") table and cubic outlines
};

// The face that the match chose.
struct TPlatformFontFace {
    std::u16string Family;  // the face's family name (its English name when it has several)
    std::string FilePath;   // UTF-8
    int32_t FaceIndex = 0;  // 0-based position in a collection (.ttc/.otc), 0 otherwise
    bool InCollection = false;
    TPlatformFontFormat Format = TPlatformFontFormat::TrueType;
    // The style asked for that the face itself lacks; its outlines are emboldened or slanted as GDI does.
    bool SimulatedBold = false;
    bool SimulatedItalic = false;
};

// Outline and text metrics of a face. Lengths are in font units in the result of TInstalledFont::Metrics;
// InThousandths gives the same with every length in 1/1000 em.
struct TPlatformFontMetrics {
    int32_t UnitsPerEm = 1000;
    int32_t Ascent = 0;   // typographic ascender (OS/2 sTypoAscender; hhea's when there is no OS/2)
    int32_t Descent = 0;  // typographic descender, not above 0
    int32_t LineGap = 0;
    int32_t WinAscent = 0;   // OS/2 usWinAscent, GDI's text-metrics ascent (hhea's when there is no OS/2)
    int32_t WinDescent = 0;  // OS/2 usWinDescent, positive below the baseline
    int32_t CapHeight = 0;   // OS/2 version 2 and above; else the ascent
    int32_t XHeight = 0;     // OS/2 version 2 and above; else 0
    int32_t BoxLeft = 0, BoxBottom = 0, BoxRight = 0, BoxTop = 0;  // head xMin, yMin, xMax, yMax
    int32_t AvgCharWidth = 0;  // OS/2 xAvgCharWidth
    int32_t MaxCharWidth = 0;  // hhea advanceWidthMax
    int32_t ItalicAngle = 0;   // tenths of a degree, as GDI reports it: post's -12 degrees gives -120
    int32_t Weight = 400;      // OS/2 usWeightClass
    bool Italic = false;       // the face itself is italic or oblique
    bool FixedPitch = false;   // post isFixedPitch
    // First and last character as single-byte codes, as GDI's ANSI text metrics give them: the OS/2 first
    // and last character indexes (less 0xF000 for a symbol font) held to 0..255.
    int32_t FirstChar = 32;
    int32_t LastChar = 255;
    // SYMBOL_CHARSET for a font with a symbol character map (platform 3, encoding 0) and no Unicode one;
    // otherwise the character set asked for, DEFAULT_CHARSET reported as ANSI_CHARSET.
    int32_t Charset = ANSI_CHARSET;
    uint16_t FsType = 0;  // OS/2 fsType as stored (0 without an OS/2 table: installable)
    // GDI's embedding type: bit value 1 set when the font does not permit embedding (restricted licence
    // without a less restrictive bit, or bitmap embedding only), bit value 2 when it is read-only (preview
    // and print).
    uint32_t EmbeddingType = 0;

    bool EmbeddingForbidden() const { return (EmbeddingType & 1) != 0; }
    TPlatformFontMetrics InThousandths() const;
};

// One kerning pair of the face's 'kern' table (horizontal format 0 subtables, as GDI reads them; GPOS
// kerning is not listed). Characters are UTF-16 values mapped from the glyphs through the Unicode (or
// symbol) character map, the lowest character of a glyph; Amount is in font units, negative moves the
// second character closer.
struct TPlatformKerningPair {
    char16_t First = 0;
    char16_t Second = 0;
    int32_t Amount = 0;
};

struct TOutlinePoint {
    double X = 0;
    double Y = 0;
    bool operator==(const TOutlinePoint&) const = default;
};

// The segments of an outline exactly as the font holds them: TrueType gives lines and conic (quadratic)
// curves, CFF lines and cubic curves.
enum class TOutlineSegmentKind { Line, Conic, Cubic };

struct TOutlineSegment {
    TOutlineSegmentKind Kind = TOutlineSegmentKind::Line;
    // Line: Points[0] is the end. Conic: Points[0] the control point, Points[1] the end. Cubic: Points[0]
    // and Points[1] the control points, Points[2] the end. Each segment starts where the previous ended.
    TOutlinePoint Points[3];
};

// A closed contour. The straight segment that closes it back to Start is not listed (closed implicitly,
// as in GDI's outlines); a closing curve is.
struct TOutlineContour {
    TOutlinePoint Start;
    std::vector<TOutlineSegment> Segments;
};

// A character's outline in device pixels at the font's size (one em = TInstalledFont::EmPixels), x to the
// right, y upwards, the origin on the baseline at the character's start; unhinted.
struct TPlatformGlyphOutline {
    double AdvanceX = 0;  // horizontal advance in pixels
    std::vector<TOutlineContour> Contours;
};

struct TInstalledFontImpl;  // PlatformFonts.cpp

// A face chosen for a logical font, with the font services on it.
class TInstalledFont {
public:
    // Chooses the installed face that fontconfig offers for the logical font. A family that is not
    // installed gives fontconfig's substitute; nullptr only when no usable font is installed at all (or the
    // chosen file cannot be opened). Matches and open faces are cached for the process.
    static std::unique_ptr<TInstalledFont> Select(const TPlatformFont& font);
    ~TInstalledFont();
    TInstalledFont(const TInstalledFont&) = delete;
    TInstalledFont& operator=(const TInstalledFont&) = delete;

    const TPlatformFont& Request() const;
    const TPlatformFontFace& Face() const;
    // One em in device pixels at the requested size: Size × 96 / 72, rounded half away from zero (so
    // 750 points give 1000 pixels, 28 points 37).
    int32_t EmPixels() const;

    TPlatformFontMetrics Metrics() const;  // font units

    // The glyph of a character through the Unicode character map; for a symbol font a character below
    // U+0100 is also looked up at U+F000 + code, as GDI does. 0 (the missing glyph) when absent.
    uint32_t GlyphIndex(char32_t ch) const;
    // The advance width of a character (of the missing glyph when the font lacks it).
    int32_t CharWidth(char32_t ch) const;              // font units
    int32_t CharWidthThousandths(char32_t ch) const;   // 1/1000 em, rounded half away from zero

    std::vector<TPlatformKerningPair> KerningPairs() const;

    // The outline of a character; a character the font lacks gives the missing glyph's outline, a blank
    // character no contours with its advance. nullopt only when the glyph cannot be loaded.
    std::optional<TPlatformGlyphOutline> GlyphOutline(char32_t ch) const;

    // The whole font as a standalone file: the font file itself, or for a face inside a collection that
    // face written out on its own (its tables with a fresh table directory whose offsets count from the
    // start of the returned data). So callers never rebase the directory themselves. Empty when the file
    // cannot be read or is damaged.
    std::string FontFileData() const;
    // The same data shared and read-only: files are kept for the process (bounded, re-read when the file
    // changes on disk), so callers that only read it copy nothing. Never nullptr.
    std::shared_ptr<const std::string> SharedFontFileData() const;
    // The size FontFileData returns, without reading the tables; -1 when it cannot be had.
    int64_t FontFileSize() const;
    // The size of the collection file that holds the face; -1 when the face is not in a collection.
    int64_t CollectionSize() const;

private:
    explicit TInstalledFont(std::unique_ptr<TInstalledFontImpl> impl);
    std::unique_ptr<TInstalledFontImpl> FImpl;
};

// The installed family names whose fonts cover a character set (all families for DEFAULT_CHARSET), each
// once (names equal apart from case count once), sorted by code unit, at most 31 UTF-16 units each as in
// GDI's face names. Symbol fonts are listed for SYMBOL_CHARSET only besides DEFAULT_CHARSET.
std::vector<std::u16string> EnumFontFamilies(int32_t charset);

// Whether a family is one whose faces are found at their usual file paths without asking fontconfig (the
// URW stand-ins of the standard PostScript fonts) and its regular face is installed there.
bool FamilyFoundByPath(std::u16string_view family);

// Single-byte and double-byte Windows code pages to UTF-16 through iconv (code page 0, the system's ANSI
// code page, is 1252). Bytes that the code page does not define give U+FFFD; an unknown code page gives
// an empty result.
std::u16string CodePageToUTF16(uint32_t codePage, std::string_view bytes);
// One byte of a code page on its own; 0 when the code page does not define it (or it is a lead byte of a
// double-byte code page) or the code page is unknown.
char16_t CodePageByteToUTF16(uint32_t codePage, uint8_t byte);

}  // namespace brinvale
