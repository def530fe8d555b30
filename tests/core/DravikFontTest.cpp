/*
 * Builds PDF font objects inside a blank document and checks the dictionaries they write and how
 * they measure and encode text. The covered fonts are standard Type 1 fonts, encoding maps from a
 * base encoding plus a Differences array, and installed or embedded TrueType fonts. ToUnicode
 * CMaps, the width lookup and code-page charsets and Differences are covered too. The fixture
 * keeps each font alive for the test and names them F0, F1, … in creation order. Code-page
 * encodings are checked against iconv in both directions. The TrueType tests depend on families
 * installed on the machine and on fixture fonts the test support installs.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <regex>
#include <string>

#include "FontFacts.h"
#include "pdf/core/DravikDocument.h"
#include "pdf/core/DravikFont.h"
#include "pdf/core/DravikFontConst.h"
#include "pdf/core/DravikStructure.h"
#include "pdf/core/DravikTrueTypeParser.h"

namespace brinvale {
namespace {

// A document whose arena registers the fonts' objects.
class FontTest : public ::testing::Test {
protected:
    // The document must exist before any font is built, since fonts register their objects in its
    // structure.
    void SetUp() override { Doc.BuildBlankDocument(); }
    TPDFStructure& S() { return Doc.Structure(); }
    // Index is 1-based, 1 to 14, matching the font numbers the constant tables use.
    TPDFFont& Standard(int32_t Index) {
        // The name is taken from the count before the push, so the fonts are named F0, F1, … in
        // creation order.
        Fonts.push_back(std::make_unique<TPDFFont>(&S(), "F" + std::to_string(Fonts.size())));
        Fonts.back()->BuildStandardFont(StandardFonts[static_cast<size_t>(Index - 1)].BaseFont, Index);
        return *Fonts.back();
    }
    TPDFFont* TrueType(std::string_view Name, bool Embed, bool SkipTest = false) {
        Fonts.push_back(std::make_unique<TPDFFont>(&S(), "F" + std::to_string(Fonts.size())));
        // Gives null when the build fails, as it does for a restricted font asked to embed;
        // SkipTest is passed through unchanged.
        return Fonts.back()->BuildTrueTypeFont(Name, Embed, true, SkipTest) ? Fonts.back().get() : nullptr;
    }
    // The object's text with every run of white space made one space.
    static std::string Text(const TPDFObject* Obj) {
        // A marker string lets a missing object fail a string comparison instead of crashing.
        if (!Obj) return "(null)";
        std::string Out;
        for (char C : Obj->SaveToString()) {
            const bool Space = C == ' ' || C == '\n' || C == '\r';
            // Drops leading white space and collapses each run to one space: "<<\r\n/Type" becomes
            // "<< /Type". Tabs are kept as they are.
            if (Space && (Out.empty() || Out.back() == ' ')) continue;
            Out += Space ? ' ' : C;
        }
        while (!Out.empty() && Out.back() == ' ') Out.pop_back();
        return Out;
    }
    TPDFObject* Resolved(TPDFObject* Obj) {
        auto* Ref = PDFCast<TPDFIndRef>(Obj);
        // Follows a single level of indirect reference.
        return Ref ? Ref->Resolve() : Obj;
    }

    TPDFDocument Doc;
    // unique_ptr keeps each font at a fixed address as the vector grows, so the references
    // Standard returns stay valid.
    std::vector<std::unique_ptr<TPDFFont>> Fonts;
};

TEST_F(FontTest, StandardLatinFont) {
    TPDFFont& Font = Standard(5);
    EXPECT_EQ(Text(Font.FontDictionary()), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    ASSERT_NE(Font.Reference(), nullptr);
    EXPECT_EQ(Resolved(Font.Reference()), Font.FontDictionary());
    EXPECT_EQ(Font.Kind(), TPDFFont::KindStandard);
    EXPECT_EQ(Font.Name(), "Helvetica");
    EXPECT_EQ(Font.FirstChar(), 24);
    EXPECT_EQ(Font.LastChar(), 255);
    EXPECT_EQ(Font.Ascent(), 718);
    EXPECT_EQ(Font.Descent(), -207);
    EXPECT_EQ(Font.BoxRight(), 1000);
    EXPECT_EQ(Font.GetCharWidth(u'A'), 667);
    // The Euro measures through its WinAnsi code 128.
    EXPECT_EQ(Font.GetCharWidth(0x20AC), 556);
    EXPECT_EQ(Font.GetCharWidth(u' '), 278);
    EXPECT_FALSE(Font.CanEncode(0x00A0));
    // U+00A0 cannot be encoded, so it measures 0, even though code 160 carries the space's width.
    EXPECT_EQ(Font.GetCharWidth(0x00A0), 0);
    EXPECT_EQ(Font.GetCharWidth(0x0391), 0);
    EXPECT_EQ(Font.GetCharWidth(-1), 0);
    EXPECT_EQ(Font.GetCharWidth(0x10000), 0);
    // Widths is indexed from FirstChar: code 160 sits at 160 - 24 = 136.
    EXPECT_EQ(Font.Widths()[160 - 24], 278);  // code 160 measures as the space
    // Each character becomes one byte, and one without a code becomes the space's byte.
    EXPECT_EQ(Font.MapTextToCodes(u"A\u20AC\u00E9\u0391"), "A\x80\xE9 ");  // Alpha has no code: the space's
    // Keeps only the characters the font can encode, so Alpha and the no-break space are dropped.
    EXPECT_EQ(Font.KeepEncodableText(u"A\u0391B\u00A0"), u"AB");
    EXPECT_EQ(Standard(1).GetCharWidth(u'W'), 600);
    // Font 9, from the serif family, gives 'A' a different width than font 5.
    EXPECT_EQ(Standard(9).GetCharWidth(u'A'), 722);
}

TEST_F(FontTest, SymbolAndDingbats) {
    TPDFFont& Symbol = Standard(13);
    // Unlike the Latin fonts, Symbol and ZapfDingbats get no /Encoding entry.
    EXPECT_EQ(Text(Symbol.FontDictionary()), "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>");
    // Alpha goes to code 65 and U+2206 to 68, the codes the Symbol encoding gives them.
    EXPECT_EQ(Symbol.MapTextToCodes(u"\u0391\u2206\u20AC"), "AD\xA0");
    EXPECT_EQ(Symbol.GetCharWidth(0x0391), 722);
    EXPECT_FALSE(Symbol.CanEncode(u'A'));
    EXPECT_EQ(Symbol.FirstChar(), 32);
    EXPECT_EQ(Symbol.LastChar(), 254);

    TPDFFont& Dingbats = Standard(14);
    EXPECT_EQ(Text(Dingbats.FontDictionary()), "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");
    EXPECT_EQ(Dingbats.MapTextToCodes(u"a"), "a");
    EXPECT_EQ(Dingbats.GetCharWidth(u'a'), ZapfDingbatsWidth('a'));
    // The dingbat characters' own Unicode values are not encodable; text is mapped by code, as 'a'
    // shows.
    EXPECT_FALSE(Dingbats.CanEncode(0x2701));
    EXPECT_EQ(Dingbats.Ascent(), 699);
}

TEST_F(FontTest, EncodingMapFromDifferences) {
    TPDFFont Font(&S(), "F");
    // 65 becomes Omega (first value U+2126), 66 an unknown name (removes B), 67 "A" again: the lowest code
    // carrying a character is the one used.
    Font.BuildEncodingMap("WinAnsiEncoding", PDFCast<TPDFArray>(S().ParseObject("[65 /Omega /foo /A]")));
    EXPECT_EQ(Font.MapTextToCodes(u"\u2126"), "A");
    EXPECT_FALSE(Font.CanEncode(u'B'));
    // Code 65 now carries Omega, so 'A' is found only at 67 and writes as "C".
    EXPECT_EQ(Font.MapTextToCodes(u"A"), "C");
    Font.BuildEncodingMap("MacRomanEncoding", nullptr);
    // Rebuilding replaces the whole previous map: under MacRoman, Ä is at 0x80.
    EXPECT_EQ(Font.MapTextToCodes(u"\u00C4"), "\x80");
    Font.BuildEncodingMap("Anything", nullptr);
    // An unknown base encoding name puts Ä at C4, where WinAnsi has it.
    EXPECT_EQ(Font.MapTextToCodes(u"\u00C4"), "\xC4");
}

TEST_F(FontTest, ToUnicodeMapLeavesOutNamesWithoutValuesAndKeepsBlocksSmall) {
    TPDFFont Font(&S(), "F");
    std::string Differences = "[ 0";
    for (int I = 0; I < 150; ++I) Differences += " /A";
    Differences += " 200 /unknownglyph /B ]";
    // The 150 /A entries take codes 00 to 95 hex. Code 200 gets a name with no value and is left
    // out, and /B lands at 201, C9 hex.
    const std::string Map = Font.BuildToUnicodeCMap(PDFCast<TPDFArray>(S().ParseObject(Differences)));
    EXPECT_NE(Map.find("100 beginbfchar\r\n<00> <0041>\r\n"), std::string::npos);
    // The 150 A entries split into a block of 100 and a block of 51: the other 50 A entries plus
    // B.
    EXPECT_NE(Map.find("51 beginbfchar\r\n"), std::string::npos);
    EXPECT_NE(Map.find("<C9> <0042>\r\n"), std::string::npos);
    EXPECT_EQ(Map.find("<C8>"), std::string::npos);
    // No entry maps to U+0000.
    EXPECT_EQ(Map.find("0000>"), std::string::npos);
    // The map opens at offset 0 with the CMap header, and every line ends with CR LF.
    EXPECT_EQ(Map.find("/CIDInit /ProcSet findresource begin\r\n12 dict begin\r\nbegincmap\r\n"), 0u);
    EXPECT_NE(Map.find("1 begincodespacerange\r\n<00> <FF>\r\nendcodespacerange\r\n"), std::string::npos);
    EXPECT_TRUE(Map.ends_with("endcmap\r\nCMapName currentdict /CMap defineresource pop\r\nend\r\nend\r\n"));
}

TEST(WidthLookup, SortsBeforeItSearches) {
    TDravikWidthLookup Lookup;
    Lookup.Add(66, 2);
    Lookup.Add(65, 1);
    // Entries were added in descending order and still look up correctly.
    EXPECT_EQ(Lookup.GetWidth(65), 1);
    EXPECT_EQ(Lookup.GetWidth(66), 2);
    // A code never added gives 0.
    EXPECT_EQ(Lookup.GetWidth(67), 0);
    Lookup.Add(1, 9);
    EXPECT_EQ(Lookup.GetWidth(1), 9);
    EXPECT_EQ(Lookup.Count(), 3);
}

TEST(CodePages, CharsetsAndDifferences) {
    EXPECT_EQ(CodePageToCharset(1250), 238);
    EXPECT_EQ(CodePageToCharset(852), 255);
    EXPECT_EQ(CodePageToCharset(932), 128);
    EXPECT_EQ(CodePageToCharset(65001), 1);
    // Code page 932 gets no Differences array.
    EXPECT_TRUE(CodePageDifferences(932).empty());
    // The 1252 Differences start at code 128 with the Euro.
    EXPECT_TRUE(CodePageDifferences(1252).starts_with("[ 128 /Euro 142 /Zcaron"));
}

// The character iconv gives for one byte of a code page; 0 when the code page leaves it undefined.
char16_t IconvByte(const std::string& CodePage, unsigned char Byte) {
    iconv_t Cd = iconv_open("UTF-16BE", ("CP" + CodePage).c_str());
    // A code page iconv lacks gives 0xFFFF, kept apart from 0 so the caller can tell "no
    // converter" from "undefined byte".
    if (Cd == reinterpret_cast<iconv_t>(-1)) return 0xFFFF;
    char In[1] = {static_cast<char>(Byte)};
    char Out[8];
    char* InPtr = In;
    char* OutPtr = Out;
    size_t InLeft = 1, OutLeft = sizeof Out;
    // The second call with no input flushes any state the converter holds, so a byte whose output
    // it held back still counts.
    const bool Ok = iconv(Cd, &InPtr, &InLeft, &OutPtr, &OutLeft) != static_cast<size_t>(-1) &&
                    iconv(Cd, nullptr, nullptr, &OutPtr, &OutLeft) != static_cast<size_t>(-1);
    iconv_close(Cd);
    // Output other than exactly one UTF-16 unit counts as undefined, so a byte becomes one BMP
    // character or 0.
    if (!Ok || sizeof Out - OutLeft != 2) return 0;
    return static_cast<char16_t>(static_cast<unsigned char>(Out[0]) << 8 | static_cast<unsigned char>(Out[1]));
}

// Text encoded by a code-page font must read back as the same text, and every character the code page
// has above 127 must be encodable: the test that found the wrong names of the 852, 874, 1250 and 1253
// tables (the no-break space and the soft hyphen are written as space and hyphen, as in 1252). Codes the
// code page leaves undefined keep the WinAnsi base encoding's character.
TEST_F(FontTest, CodePageEncodingsAgreeWithIconv) {
    for (int32_t CodePage : {437, 850, 852, 874, 1250, 1251, 1252, 1253, 1254, 1255, 1257, 1258}) {
        const std::string Name = std::to_string(CodePage);
        // Also catches the 0xFFFF a missing converter gives; that code page is then reported and
        // skipped.
        if (IconvByte(Name, 'A') != u'A') {
            ADD_FAILURE() << "iconv lacks code page " << Name;
            continue;
        }
        TPDFFont Font(&S(), "F");
        auto* Differences = PDFCast<TPDFArray>(S().ParseObject(CodePageDifferences(CodePage)));
        ASSERT_NE(Differences, nullptr) << Name;
        // The code page's Differences are applied over WinAnsi, as the fonts do.
        Font.BuildEncodingMap("WinAnsiEncoding", Differences);
        for (int Code = 128; Code < 256; ++Code) {
            const char16_t Char = IconvByte(Name, static_cast<unsigned char>(Code));
            // Skips undefined bytes and the no-break space and soft hyphen, since those are
            // written as space and hyphen.
            if (Char == 0 || Char == 0xA0 || Char == 0xAD) continue;
            EXPECT_TRUE(Font.CanEncode(Char)) << Name << " code " << Code << " U+" << std::hex << int(Char);
        }
        // The reverse direction: every encodable BMP character below FFFF must come back from
        // iconv as itself at its code. Codes below 128, and codes the code page leaves undefined,
        // are skipped.
        for (char16_t Char = 1; Char < 0xFFFF; ++Char) {
            if (!Font.CanEncode(Char)) continue;
            const unsigned char Code = static_cast<unsigned char>(Font.MapTextToCodes(std::u16string(1, Char))[0]);
            if (Code < 128 || IconvByte(Name, Code) == 0) continue;
            EXPECT_EQ(IconvByte(Name, Code), Char) << Name << " code " << int(Code);
        }
    }
}

TEST_F(FontTest, InstalledFontWithACodePage) {
    // The name gives the family, a style in brackets and a code page in braces.
    TPDFFont* Font = TrueType("Liberation Sans [Bold] {1250}", false);
    ASSERT_NE(Font, nullptr);
    TPDFDictionary* Dict = Font->FontDictionary();
    // Spaces are removed from the family, and the style follows a comma.
    EXPECT_EQ(Text(Dict->GetValue("BaseFont")), "/LiberationSans,Bold");
    EXPECT_EQ(Text(Dict->GetValue("Subtype")), "/TrueType");
    auto* Encoding = PDFCast<TPDFDictionary>(Dict->GetValue("Encoding"));
    ASSERT_NE(Encoding, nullptr);
    EXPECT_EQ(Text(Encoding->GetValue("BaseEncoding")), "/WinAnsiEncoding");
    EXPECT_TRUE(Text(Encoding->GetValue("Differences")).starts_with("[ 128 /Euro /space /quotesinglbase"));
    auto* ToUnicode = PDFCast<TPDFStream>(Resolved(Dict->GetValue("ToUnicode")));
    ASSERT_NE(ToUnicode, nullptr);
    // The ToUnicode map sends code A3 to U+0141.
    EXPECT_NE(ToUnicode->Data().find("<A3> <0141>"), std::string::npos);
    // The CMap stream is stored without a filter.
    EXPECT_EQ(ToUnicode->Dictionary()->GetValue("Filter"), nullptr);
    EXPECT_EQ(Font->MapTextToCodes(u"\u0141"), "\xA3");
    EXPECT_EQ(Font->Name(), "Liberation Sans [Bold] {1250}");
    EXPECT_EQ(Font->Kind(), TPDFFont::KindTrueType);
    // Widths are those of the code page's characters: Ł at A3 is as wide as L in the bold face.
    EXPECT_EQ(Font->GetCharWidth(0x0141), Font->Widths()[0xA3 - Font->FirstChar()]);
    EXPECT_GT(Font->GetCharWidth(0x0141), 0);
    auto* Descriptor = PDFCast<TPDFDictionary>(Resolved(Dict->GetValue("FontDescriptor")));
    ASSERT_NE(Descriptor, nullptr);
    // 32 is the PDF descriptor's Nonsymbolic flag alone.
    EXPECT_EQ(Text(Descriptor->GetValue("Flags")), "32");
    // No font file is written when the font is not embedded.
    EXPECT_EQ(Descriptor->GetValue("FontFile2"), nullptr);
}

TEST_F(FontTest, InstalledFontWithoutACodePage) {
    TPDFFont* Font = TrueType("Liberation Sans", false);
    ASSERT_NE(Font, nullptr);
    EXPECT_EQ(Text(Font->FontDictionary()->GetValue("Encoding")), "/WinAnsiEncoding");
    // Without a code page there is no Differences array, and no ToUnicode stream is written.
    EXPECT_EQ(Font->FontDictionary()->GetValue("ToUnicode"), nullptr);
    EXPECT_EQ(Font->GetCharWidth(u'A'), 667);  // metric-compatible with Helvetica
    EXPECT_EQ(Font->GetCharWidth(0x0391), 0);
    EXPECT_GT(Font->Ascent(), 0);
    EXPECT_LT(Font->Descent(), 0);
    const std::string Dict = Text(Font->FontDictionary());
    EXPECT_TRUE(std::regex_search(Dict, std::regex("^<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans"
                                                   " /Encoding /WinAnsiEncoding /FirstChar \\d+ /LastChar \\d+"
                                                   " /Widths \\[ ?[0-9 ]+ ?\\] /FontDescriptor \\d+ 0 R >>$")))
        << Dict;
    // "[Italic]" becomes ",Italic" after the space-free family name.
    EXPECT_EQ(TrueType("Times New Roman [Italic]", false)->FontDictionary()->GetValue("BaseFont")->SaveToString(),
              "/TimesNewRoman,Italic");
    // A family nobody installed still builds, on the platform's substitute.
    TPDFFont* Missing = TrueType("No Such Family Anywhere", false);
    ASSERT_NE(Missing, nullptr);
    EXPECT_GT(Missing->GetCharWidth(u'A'), 0);
}

TEST_F(FontTest, EmbeddedFontFileIsWholeAndUnfiltered) {
    TPDFFont* Font = TrueType("DejaVu Sans", true);
    ASSERT_NE(Font, nullptr);
    EXPECT_EQ(Font->Kind(), TPDFFont::KindTrueTypeEmbedded);
    auto* Descriptor = PDFCast<TPDFDictionary>(Resolved(Font->FontDictionary()->GetValue("FontDescriptor")));
    auto* File = PDFCast<TPDFStream>(Resolved(Descriptor->GetValue("FontFile2")));
    ASSERT_NE(File, nullptr);
    EXPECT_EQ(File->Dictionary()->GetValue("Filter"), nullptr);
    // Length1 gives the font program's unencoded size, which equals the data size since no filter
    // is applied.
    EXPECT_EQ(File->Dictionary()->GetInteger("Length1", -1), static_cast<int32_t>(File->Data().size()));
    // Length1 sits right after Length in the dictionary's key order.
    EXPECT_EQ(File->Dictionary()->IndexOfKey("Length1"), File->Dictionary()->IndexOfKey("Length") + 1);
    // The data starts with the TrueType sfnt version 00 01 00 00.
    EXPECT_EQ(File->Data().substr(0, 4), std::string("\0\1\0\0", 4));
    // Over 100000 bytes shows the whole font is embedded.
    EXPECT_GT(File->Data().size(), 100000u);
    // Kerning pairs come from the font's kern table, amounts turned to PDF's sense (positive: closer).
    EXPECT_FALSE(Font->KerningPairs().empty());
}

TEST_F(FontTest, EmbeddingPermissionAndCollectionsAndCubicOutlines) {
    ASSERT_TRUE(testsupport::InstallFixtureFonts());
    // A restricted font refuses to embed, so the build fails and TrueType gives null.
    EXPECT_EQ(TrueType("Brinvale Test Restricted", true), nullptr);
    // With SkipTest set, the restricted font embeds anyway.
    EXPECT_NE(TrueType("Brinvale Test Restricted", true, true), nullptr);
    // Without embedding, the restriction does not apply.
    EXPECT_NE(TrueType("Brinvale Test Restricted", false), nullptr);

    // Each font file embedded is a TrueType program of its own: a face of a collection is written out on
    // its own, and a family whose installed font has cubic (CFF) outlines gives a TrueType substitute.
    for (const char* Family : {"Brinvale Test Beta", "Nimbus Sans", "IPAGothic"}) {
        TPDFFont* Font = TrueType(Family, true);
        ASSERT_NE(Font, nullptr) << Family;
        auto* Descriptor = PDFCast<TPDFDictionary>(Resolved(Font->FontDictionary()->GetValue("FontDescriptor")));
        auto* File = PDFCast<TPDFStream>(Resolved(Descriptor->GetValue("FontFile2")));
        ASSERT_NE(File, nullptr) << Family;
        TPDFTrueTypeParser Parser;
        Parser.LoadFromString(File->Data());
        EXPECT_TRUE(Parser.IsLoaded()) << Family;
        // The embedded program must have glyf outlines and no CFF table, even when the installed
        // font is a collection or has CFF outlines.
        EXPECT_GE(Parser.FindTable("glyf"), 0) << Family;
        EXPECT_LT(Parser.FindTable("CFF "), 0) << Family;
        EXPECT_GT(Parser.GetGlyphCount(), 1) << Family;
        // The collection's face is the small fixture font, not a substitute.
        if (std::string_view(Family) == "Brinvale Test Beta") {
            // Fewer than 200 glyphs tells the small fixture face from a larger substitute.
            EXPECT_LT(Parser.GetGlyphCount(), 200);
        }
    }
}

}  // namespace
}  // namespace brinvale
