// Fonts that the engine adds to a document so that text can be drawn with it: one of the 14 standard PDF
// fonts (a simple /Type1 font, never embedded) or an installed TrueType font (a /TrueType font with a
// descriptor, widths, an encoding and, on request, the whole font file). A font knows which characters it
// can encode into which one-byte codes and the width of each, for the painter to write and measure text.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/DravikCMap.h"

namespace brinvale {

class TPDFStructure;
class TPDFObject;
class TPDFArray;
class TPDFDictionary;
class TPDFIndRef;

// One of the 14 standard fonts with the metrics a font built from it takes (1/1000 em).
struct TStandardFontMetrics {
    const char* BaseFont;
    int32_t BoxLeft, BoxBottom, BoxRight, BoxTop;
    int32_t Ascent, Descent;
};

// The standard fonts in index order 1..14 (entry 0 is index 1): the four Courier, four Helvetica and four
// Times faces, Symbol, ZapfDingbats.
extern const std::array<TStandardFontMetrics, 14> StandardFonts;

// The platform character set of a code page (1, the default set, for code pages without one).
int32_t CodePageToCharset(int32_t CodePage);
// The /Differences text that a font of this code page is built with (against WinAnsiEncoding); empty for
// code pages without one.
std::string_view CodePageDifferences(int32_t CodePage);

// Unicode character -> width, for installed TrueType fonts.
class TDravikWidthLookup {
public:
    void Add(uint16_t Code, int32_t Width);
    // Sorts first when needed; the width of Code, 0 when absent.
    int32_t GetWidth(uint16_t Code);
    void Sort();
    int32_t Count() const { return static_cast<int32_t>(Codes_.size()); }

private:
    std::vector<uint16_t> Codes_;
    std::vector<int32_t> Widths_;
    bool Sorted_ = true;
};

// One kerning pair: first code x 65536 + second code, and the amount to add in 1/1000 em.
struct TPDFKerningPair {
    uint32_t Key;
    int32_t Amount;
};

class TPDFFont {
public:
    // What a font was built as.
    static constexpr uint8_t KindNone = 0;
    static constexpr uint8_t KindStandard = 1;
    static constexpr uint8_t KindTrueType = 2;          // installed, not embedded
    static constexpr uint8_t KindTrueTypeEmbedded = 3;  // installed, its file embedded

    // Structure is the document's arena (borrowed); ResourceName the name under which pages list the font.
    TPDFFont(TPDFStructure* Structure, std::string ResourceName);
    TPDFFont(const TPDFFont&) = delete;
    TPDFFont& operator=(const TPDFFont&) = delete;

    // Builds standard font Index (1..14, see StandardFonts) named BaseFont and registers its dictionary as
    // a new indirect object. Does nothing for an Index outside 1..14.
    void BuildStandardFont(std::string_view BaseFont, int32_t Index);
    // Builds an installed TrueType font from a request "Family[ [Bold]| [Italic]| [BoldItalic]][ {codepage}]".
    // False, with nothing added to the document, when Embed is asked, SkipEmbeddingTest is not, and the font
    // does not permit embedding.
    bool BuildTrueTypeFont(std::string_view Name, bool Embed, bool ReadKerning, bool SkipEmbeddingTest);
    // Rebuilds the character map from a base encoding ("MacRomanEncoding"; anything else is WinAnsi) and
    // an optional /Differences array. Where codes share a character, the lowest code is used.
    void BuildEncodingMap(std::string_view Encoding, const TPDFArray* Differences);
    // A ToUnicode CMap for the codes Differences names. Names without a Unicode value are left out, and the
    // pairs are written in blocks of at most 100 (a limit of the CMap format).
    std::string BuildToUnicodeCMap(const TPDFArray* Differences) const;

    bool CanEncode(char16_t Char) const;
    // The characters of Text the font can encode, in order.
    std::u16string KeepEncodableText(std::u16string_view Text) const;
    // The font's codes for Text; a character the font lacks becomes the space's code when the font has a
    // space, else it is dropped.
    std::string MapTextToCodes(std::u16string_view Text) const;
    // Width of a character in 1/1000 em; 0 for characters the font does not hold.
    int32_t GetCharWidth(int32_t Char);

    const std::string& ResourceName() const { return ResourceName_; }
    const std::string& Name() const { return Name_; }
    // Reference to the font dictionary; null until built.
    TPDFIndRef* Reference() const { return Reference_; }
    TPDFDictionary* FontDictionary() const { return FontDictionary_; }
    uint8_t Kind() const { return Kind_; }
    int32_t FirstChar() const { return FirstChar_; }
    int32_t LastChar() const { return LastChar_; }
    const std::vector<int32_t>& Widths() const { return Widths_; }
    int32_t Ascent() const { return Ascent_; }
    int32_t Descent() const { return Descent_; }
    int32_t BoxLeft() const { return BoxLeft_; }
    int32_t BoxBottom() const { return BoxBottom_; }
    int32_t BoxRight() const { return BoxRight_; }
    int32_t BoxTop() const { return BoxTop_; }
    const std::vector<TPDFKerningPair>& KerningPairs() const { return KerningPairs_; }
    const TDravikCMap& CharacterMap() const { return CharMap_; }

private:
    // Registers Obj as a new indirect object of the document and returns a reference to it (null when the
    // arena cannot register objects).
    TPDFIndRef* Register(TPDFObject* Obj);

    TPDFStructure* Structure_;
    std::string ResourceName_;
    std::string Name_;
    TPDFIndRef* Reference_ = nullptr;
    uint8_t Kind_ = KindNone;
    std::vector<int32_t> Widths_;
    int32_t FirstChar_ = 0;
    int32_t LastChar_ = -1;
    int32_t Ascent_ = 0;
    int32_t Descent_ = 0;
    int32_t BoxLeft_ = 0;
    int32_t BoxTop_ = 0;
    int32_t BoxRight_ = 0;
    int32_t BoxBottom_ = 0;
    TPDFDictionary* FontDictionary_ = nullptr;
    std::vector<TPDFKerningPair> KerningPairs_;
    TDravikCMap CharMap_;
    TDravikWidthLookup WidthLookup_;
};

// "DravikF" and eight hexadecimal digits of a fresh unique name.
std::string NewFontResourceName();

}  // namespace brinvale
