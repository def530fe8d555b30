// The engine's constant font knowledge: the glyph names and codes of the standard PDF encodings, the
// widths of the standard fonts, the glyph list with Unicode values, the built-in fallback TrueType font,
// and the lookups built on them. The data is generated from published tables by
// resources/make-font-resources.py and compiled in; the larger pieces are zlib-compressed resources.
//
// Every table is built on first use and never changes afterwards, so it may be read from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brinvale {

class TPDFArray;
class TDravikStringList;

// One glyph of the Latin character set with its codes in the four Latin encodings (-1: none).
struct TLatinGlyph {
    const char* Name;
    uint16_t Unicode;
    int16_t Standard;
    int16_t MacRoman;
    int16_t WinAnsi;
    int16_t PDFDoc;
};

// One glyph of the Symbol font: its code in the font's own encoding, Unicode value and width.
struct TSymbolGlyph {
    const char* Name;
    uint8_t Code;
    uint16_t Unicode;
    int16_t Width;
};

// One glyph of the Expert set with its MacExpertEncoding code.
struct TExpertGlyph {
    const char* Name;
    uint8_t Code;
};

// Encoding IDs of GetEncodingGlyphNames.
inline constexpr int32_t StandardEncodingID = 0;
inline constexpr int32_t MacRomanEncodingID = 1;
inline constexpr int32_t WinAnsiEncodingID = 2;
inline constexpr int32_t PDFDocEncodingID = 3;
inline constexpr int32_t MacExpertEncodingID = 4;
inline constexpr int32_t SymbolEncodingID = 5;

// Built-in resources.
inline constexpr int32_t GlyphListResourceID = 15902;
inline constexpr int32_t FallbackFontResourceID = 15903;

// A name per code.
using TGlyphNames = std::array<std::string, 256>;

// The 229 Latin glyphs in byte order of their names; a glyph's index is its 1-based place here.
std::span<const TLatinGlyph> LatinGlyphs();
// The 189 Symbol glyphs in the order of the published Symbol set.
std::span<const TSymbolGlyph> SymbolGlyphs();
// The Expert set in byte order of the names.
std::span<const TExpertGlyph> ExpertGlyphs();
// Width in 1/1000 em of the Latin glyph at 0-based GlyphIndex in the Latin standard font FontIndex
// (1..12: the Courier, Helvetica and Times faces in index order); 0 outside those ranges.
int32_t LatinGlyphWidth(int32_t FontIndex, int32_t GlyphIndex);
// Width of a ZapfDingbats code in 1/1000 em; 0 for codes without a glyph and outside 32..254.
int32_t ZapfDingbatsWidth(int32_t Code);

// The glyph name of each code of an encoding (StandardEncodingID..SymbolEncodingID). The four Latin
// encodings name their Latin glyphs and ".notdef" elsewhere, except that WinAnsiEncoding gives "space"
// at 160, "hyphen" at 173 and "bullet" at every other empty code above 32, and MacRomanEncoding "space"
// at 202; MacExpertEncoding names the Expert set; the Symbol encoding leaves codes without a glyph empty.
// Any other ID gives ".notdef" everywhere.
TGlyphNames GetEncodingGlyphNames(int32_t EncodingID);
// For the Symbol encoding: "U+" and four upper-case hexadecimal digits of each glyph's Unicode value,
// empty for codes without a glyph. Every other ID gives empty labels.
TGlyphNames GetEncodingUnicodeLabels(int32_t EncodingID);
// The WinAnsiEncoding byte of each name's Unicode value (one byte each, 0 when none). A name "CID:n"
// without a WinAnsi byte of its own is taken as the Unicode value n; a number that does not read counts as 0.
std::array<std::string, 256> GlyphNamesToWinAnsi(const TGlyphNames& Names);
// The character of each name (U+0000 for names not in the glyph list), one UTF-16 unit each.
std::array<std::u16string, 256> GlyphNamesToUnicode(const TGlyphNames& Names);
// Walks a /Differences array: a number sets the current code (from 0), a name is stored at the current code,
// which then advances; codes outside 0..255 are skipped. Other items (and references) are ignored.
void ApplyDifferences(TGlyphNames& Names, const TPDFArray* Differences);
// The same walk, handing each name with its code (0..255) to Visit.
void WalkDifferences(const TPDFArray* Differences, const std::function<void(size_t Code, const std::string& Name)>& Visit);
// The width of each name in standard font FontID (1..12 the Latin faces by the Latin set, 13 Symbol by the
// Symbol set); a name outside the set gets 750. Other FontIDs leave Widths as they are.
void GetStandardFontWidths(int32_t FontID, const TGlyphNames& Names, std::array<double, 256>& Widths);
// 1-based index of Name in the Latin set (exact bytes), 0 when absent.
int32_t StandardGlyphIndex(std::string_view Name);
// The Unicode value of a glyph name from the glyph list (the first value for names of several), else of a
// name "uniXXXX" or "uXXXX".."uXXXXXX" within 16 bits; 0 otherwise. Never fails, whatever the name holds.
uint16_t GlyphNameToUnicode(std::string_view Name);
// The name of the first Latin glyph with that Unicode value, else of the first Symbol glyph, else empty.
std::string UnicodeToGlyphName(uint16_t Code);
// The WinAnsiEncoding code of the first Latin glyph with that Unicode value; 0 when none.
uint8_t UnicodeToWinAnsiChar(uint16_t Code);
// The glyph list's name -> Unicode lookup over the list's resource bytes (kept): 58 three-byte entries for
// the first characters "A".."z", each the 1-based offset of that character's first record, then records of
// a length byte, the name and a little-endian 16-bit value. A name's value is that of the first record a walk
// from its first character's entry reaches before a record of another first character or a damaged one.
class TGlyphListIndex {
public:
    explicit TGlyphListIndex(std::string Data);
    // 0 when the name is not reached.
    uint16_t Find(std::string_view Name) const;

private:
    static constexpr size_t kGroups = 'z' - 'A' + 1;
    struct TRecord {
        uint32_t NameAt;
        uint8_t Length;
        uint16_t Value;
    };
    std::string_view NameOf(const TRecord& R) const { return std::string_view(Data_.data() + R.NameAt, R.Length); }

    std::string Data_;
    std::vector<TRecord> Records_;     // by first character, then by name
    std::array<uint32_t, kGroups + 1> Groups_;  // each first character's records: [Groups_[K], Groups_[K + 1])
};

// The installed font families of a platform character set (1 the default set, 128 Shift-JIS, 134
// GB2312, ...), sorted and without repeats ignoring case; asked of the platform once per set and kept.
const TDravikStringList& GetInstalledFontFamilies(int32_t Charset);
// The built-in fallback TrueType font (a dingbats font whose glyphs carry the ZapfDingbats names), a fresh
// copy per call; empty when the resource cannot be inflated.
std::string GetFallbackTrueTypeFont();

// The compressed bytes of a built-in resource; empty for an unknown ID.
std::string_view GetBuiltInResourceData(int32_t ResourceID);
// The inflated content of a built-in resource; empty for an unknown ID or damaged data.
std::string LoadBuiltInResource(int32_t ResourceID);

// Frees the installed-family lists (they are read again on the next request).
void FinalizeFontConstUnit();

}  // namespace brinvale
