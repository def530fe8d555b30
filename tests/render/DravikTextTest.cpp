// Text in rendered pages: the font collection's records (widths, codes, Unicode, Type 0 faults), the
// ToUnicode reader, the installed-font choice, the TrueType drawer against FreeType, text showing on small
// pages of Type 3 squares, and the text fixtures against the outside renderers and pdftotext.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>

#include "RenderTestSupport.h"
#include "pdf/core/DravikDocument.h"
#include "pdf/core/DravikPageTree.h"
#include "pdf/core/DravikUnicode.h"
#include "pdf/render/DravikFontRasterizer.h"
#include "pdf/render/DravikTrueTypeRasterizer.h"
#include "platform/PlatformCanvas.h"
#include "platform/PlatformFonts.h"

namespace brinvale {
namespace {

using rendertest::HaveCompareTool;
using rendertest::kCompareTool;
using rendertest::kFailureFolder;
using rendertest::TTestDocument;
using testsupport::FromHex;
using testsupport::ReadFileBytes;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TTempDir;

const std::string kTextFixtures = std::string(BRINVALE_FIXTURES) + "/render-text/";

// Counts path segments and keeps their end points.
class TRecordingCanvas final : public TPDFGenericCanvas {
public:
    // Each segment's end point, in drawing order, with MoveTo starts included. Curve control
    // points are dropped, so the tests compare only the points an outline passes through, not its
    // curvature. With no segments the vector stays empty, and that is how an undrawn glyph is
    // detected.
    std::vector<TPDFPoint> Ends;
    int32_t Closes = 0;
    // The painting calls are empty on purpose: only geometry is recorded, so filling, stroking or
    // drawing a graphic leaves no trace in Ends.
    void BeginPath() override {}
    void MoveTo(double X, double Y) override { Ends.push_back({X, Y}); }
    void LineTo(double X, double Y) override { Ends.push_back({X, Y}); }
    // A cubic keeps only its third point. The two control points are ignored, just as QuadCurveTo
    // below keeps only its second.
    void CurveTo(double, double, double, double, double X3, double Y3) override { Ends.push_back({X3, Y3}); }
    void QuadCurveTo(double, double, double X2, double Y2) override { Ends.push_back({X2, Y2}); }
    void ClosePath() override { ++Closes; }
    void StrokePath() override {}
    void FillPath() override {}
    void FillStrokePath() override {}
    void DrawGraphic(const TGraphic&, double, double, double, double, double, double) override {}
};

// ---- ToUnicode ----

std::u16string U(std::string_view Utf8) {
    // Converts a UTF-8 literal to the UTF-16 that CMapLookup returns. An empty Expected gives an
    // empty string, which is how the cases write "no mapping for this code".
    std::u16string text;
    UTF8ToWideString(Utf8, text);
    return text;
}

// One ToUnicode case. Text is the CMap body that follows the shared codespace, Code is the code
// looked up, and Expected is the UTF-8 result, where an empty string means the lookup finds
// nothing.
struct TToUnicodeCase {
    const char* Name;
    const char* Text;
    uint32_t Code;
    const char* Expected;  // UTF-8
};

TEST(ToUnicodeCMap, ReadsRangesCharactersAndArraysAndStopsAtDamage) {
    // A two-byte codespace put in front of every case. The parser produces an empty map without
    // one (checked further down), so no case could map anything without it.
    const std::string space = "begincodespacerange <0000> <FFFF> endcodespacerange\n";
    // Worked examples. A range <0041>-<0043> starting at <0061> gives 0x42 the value 0x61+1, "b".
    // In the overlap case 0x41 falls in the first range, 0000-00FF from 0100, so it maps to
    // 0x100+0x41 = U+0141. In the array range starting at 0, code 1 takes the second element, "B".
    const TToUnicodeCase cases[] = {
        {"range with offset", "beginbfrange <0041> <0043> <0061> endbfrange", 0x42, "b"},
        {"character of two units", "beginbfchar <0005> <00660069> endbfchar", 5, "fi"},
        {"range of an array", "beginbfrange <0010> <0012> [<0078> <0079> <007A>] endbfrange", 0x12, "z"},
        {"missing endbfrange keeps what came before",
         "beginbfchar <0001> <0041> endbfchar beginbfrange <0002> <0003> <0042>", 1, "A"},
        {"array range running to FFFFFFFF is bounded", "beginbfrange <0000> <FFFFFFFF> [<0041> <0042>] endbfrange", 1, "B"},
        {"plain range beyond 16 bits is left out", "beginbfrange <0000> <1FFFF> <0041> endbfrange", 0, ""},
        {"a later entry wins for the 8-bit tables only", "beginbfchar <0007> <0041> <0007> <0042> endbfchar", 7, "A"},
        {"the first of overlapping ranges wins",
         "beginbfrange <0000> <00FF> <0100> endbfrange beginbfrange <0040> <0050> <0041> endbfrange", 0x41, "\u0141"},
        // Blocks of both kinds in turns, after a first "[" outside any entry.
        {"blocks of both kinds", "[ beginbfchar <0001> <0031> endbfchar beginbfrange <0002> <0003> <0032> endbfrange "
                                 "beginbfchar <0004> <0034> endbfchar", 3, "3"},
        // Comments run to the end of their line: neither codes nor keywords in them are read; "%" in a
        // string is no comment.
        {"codes in a comment", "beginbfchar % <0009> <0043>\n<0009> <0044> endbfchar", 9, "D"},
        {"keyword in a comment", "/CMapName (Boxes%1) def\n%%beginbfchar <0009> <0043> endbfchar\n"
                                 "beginbfchar <0009> <0044> endbfchar", 9, "D"},
    };
    // Each case parses into a fresh map, so entries cannot leak from one case into the next.
    for (const TToUnicodeCase& c : cases) {
        TPDFCMap map;
        ParseToUnicodeCMap(space + c.Text, map);
        EXPECT_EQ(CMapLookup(map, c.Code), U(c.Expected)) << c.Name;
    }
    TPDFCMap map;
    // A one-byte codespace, so the single byte <41> is a whole code and maps to "a".
    ParseToUnicodeCMap("begincodespacerange <00> <FF> endcodespacerange beginbfchar <41> <0061> endbfchar", map);
    EXPECT_EQ(CMapLookup(map, 0x41), u"a");
    // This parse goes into the map that is already filled and has no codespace. The map ends
    // empty, so parsing drops what the map held before.
    ParseToUnicodeCMap("beginbfchar <41> <0061> endbfchar", map);
    EXPECT_TRUE(map.empty()) << "no codespace, no map";
    // The limit ends the entries read, and the map counts the rest.
    TDravikCMapLimits limits;
    // With at most two entries kept, the three bfchar entries and the three array-range entries
    // (six in all) keep codes 1 and 2 and drop four. That is why code 3 finds nothing.
    limits.MaxEntries = 2;
    ParseToUnicodeCMap(space + "beginbfchar <0001> <0041> <0002> <0042> <0003> <0043> endbfchar "
                               "beginbfrange <0010> <0012> [<0078> <0079> <007A>] endbfrange", map, limits);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.DroppedEntries, 4u);
    EXPECT_EQ(CMapLookup(map, 2), u"B");
    EXPECT_EQ(CMapLookup(map, 3), u"");
}

// ---- composite widths ----

TEST(CIDWidths, RangesStayRangesAndDamageEndsTheReading) {
    TTestDocument doc;
    struct TCase {
        const char* W;
        uint32_t CID;
        int32_t Expected;  // -1: default
    } cases[] = {
        {"[1 [500 600] 10 20 300]", 2, 600}, {"[1 [500 600] 10 20 300]", 15, 300}, {"[1 [500 600] 10 20 300]", 9, -1},
        {"[0 2000000000 500]", 65535, 500},  {"[1 /X 10 20 300]", 15, -1},         {"[5 5 700 5 5 100]", 5, 700},
    };
    // In "[1 [500 600] 10 20 300]", CID 1 gets 500 and CID 2 gets 600, CIDs 10 to 20 get 300, and
    // CID 9 falls in the gap. The /X stops the reading before the 10-20 range, and in "[5 5 700 5
    // 5 100]" the first range wins. Ranges.size() of at most 3 shows that ranges are stored as
    // ranges, not expanded per CID.
    for (const TCase& c : cases) {
        TPDFCIDWidths widths;
        // The array is parsed from text and read into the widths. Find reports false for a CID
        // that no stored range covers.
        widths.Read(PDFCast<TPDFArray>(doc.Structure.ParseObject(c.W)), 1000, {});
        int32_t w = -1;
        const bool found = widths.Find(c.CID, w);
        EXPECT_EQ(found ? w : -1, c.Expected) << c.W << " CID " << c.CID;
        EXPECT_LE(widths.Ranges.size(), 3u) << c.W;
    }
    // Many ranges go through the code table; the first range still wins.
    std::string many = "[0 [";
    for (int i = 0; i < 100; ++i) many += "1 ";
    many += "] 0 65535 9]";
    TPDFCIDWidths widths;
    widths.Read(PDFCast<TPDFArray>(doc.Structure.ParseObject(many)), 1000, {});
    int32_t w = 0;
    // CID 50 lies in both the first array and the later full range. The first range wins, so the
    // width is 1. CID 5000 lies only in the later range and gets 9.
    ASSERT_TRUE(widths.Find(50, w));
    EXPECT_EQ(w, 1);
    ASSERT_TRUE(widths.Find(5000, w));
    EXPECT_EQ(w, 9);
}

TEST(CIDWidths, ManyRangesAnswerAsTheFirstCoveringRange) {
    TTestDocument doc;
    // 40 single codes from Start, Step apart (enough to be indexed), with Extra around them.
    const auto singles = [](uint32_t start, uint32_t step) {
        std::string s;
        for (uint32_t i = 0; i < 40; ++i) s += std::to_string(start + i * step) + " [" + std::to_string(100 + i) + "] ";
        return s;
    };
    const struct {
        const char* Label;
        std::string W;
    } cases[] = {
        {"in order, with gaps", "[" + singles(10, 3) + "200 300 7 70000 70010 8]"},
        {"in order, past 16 bits", "[" + singles(65500, 1) + "65540 4000000000 5]"},
        {"touching ranges", "[" + singles(10, 1) + "50 60 7 61 61 8]"},
        {"an overlap later", "[" + singles(10, 3) + "20 30 9]"},
        {"out of order", "[500 600 1 " + singles(10, 3) + "5 8 2 70000 80000 3]"},
        {"out of order, a range across 65535", "[" + singles(1000, 2) + "10 20 4 65530 70000 6 65000 65000 1]"},
        {"out of order, all past 16 bits", "[" + singles(70000, 2) + "69000 69010 4]"},
        {"one range covers all", "[0 4294967295 9 " + singles(10, 3) + "]"},
    };
    // The probes sit on range edges, on both sides of 65535/65536, at the highest uint32 value and
    // in gaps. These are the places where an indexed lookup could differ from a plain scan.
    const uint32_t probes[] = {0,     1,     9,     10,    11,    12,    13,    20,    25,    30,    60,         61,
                               62,    100,   127,   128,   199,   200,   300,   301,   499,   500,   600,        601,
                               999,   1000,  1001,  1078,  1079,  1080,  65000, 65499, 65500, 65535, 65536,      65539,
                               65540, 69000, 69999, 70000, 70001, 70078, 70079, 80000, 80001, 4294967295u};
    for (const auto& c : cases) {
        TPDFCIDWidths widths;
        widths.Read(PDFCast<TPDFArray>(doc.Structure.ParseObject(c.W)), 1000, {});
        // More than 32 ranges are required, so every case has at least the 40 singles plus its
        // extras and reaches the many-range lookup.
        ASSERT_GT(widths.Ranges.size(), 32u) << c.Label;
        for (uint32_t cid : probes) {
            // The reference answer comes from a linear scan of Ranges in stored order that stops
            // at the first covering range. Find must agree with it for every probe.
            int32_t expected = -1;
            for (const auto& r : widths.Ranges)
                if (cid >= r.First && cid <= r.Last) {
                    expected = r.Width;
                    break;
                }
            int32_t w = -1;
            const bool found = widths.Find(cid, w);
            EXPECT_EQ(found ? w : -1, expected) << c.Label << " CID " << cid;
        }
        // Reading again drops what was built for the old ranges.
        widths.Read(PDFCast<TPDFArray>(doc.Structure.ParseObject("[" + singles(20000, 1) + "]")), 1000, {});
        int32_t w = -1;
        EXPECT_FALSE(widths.Find(10, w)) << c.Label;
        ASSERT_TRUE(widths.Find(20039, w)) << c.Label;
        EXPECT_EQ(w, 139);
    }
}

// ---- the collection ----

class FontCollection : public ::testing::Test {
protected:
    TTestDocument Doc;
    TPDFFontCollection Fonts;
    // A new indirect reference with generation 0 to an object number the test added with Doc.Add.
    // Selecting by it loads that object through the document.
    TPDFIndRef* Ref(int32_t Num) { return Doc.Structure.NewIndRef(Num, 0); }
};

TEST_F(FontCollection, LoadsEachReferenceOnceAndFindsItByNumber) {
    Doc.Add(12, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    Doc.Add(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    // Three selections name two objects. The second selection of 12 reuses its record, so Count is
    // 2 and 12 (Helvetica) ends up current.
    Fonts.SelectFontByReference(Ref(12));
    Fonts.SelectFontByReference(Ref(5));
    Fonts.SelectFontByReference(Ref(12));
    EXPECT_EQ(Fonts.Count(), 2);
    EXPECT_EQ(Fonts.CurrentFont()->BaseFontName, "Helvetica");
    Fonts.SelectFontByNumber(5);
    EXPECT_EQ(Fonts.CurrentFont()->ObjectNumber, 5u);
    // Selecting a number with no loaded record does not clear the current font. Font 5 stays
    // current.
    Fonts.SelectFontByNumber(99);
    EXPECT_EQ(Fonts.CurrentFont()->ObjectNumber, 5u) << "an unknown number keeps the current font";
}

TEST_F(FontCollection, LoadsADirectDictionaryOncePerRender) {
    auto* dict = PDFCast<TPDFDictionary>(Doc.Structure.ParseObject("<< /Subtype /Type1 /BaseFont /Times-Roman >>"));
    // The same direct dictionary is loaded twice and gives one record. Direct dictionaries have no
    // object number, so they are told apart by the dictionary itself.
    Fonts.LoadAndSelectFont(dict);
    Fonts.LoadAndSelectFont(dict);
    EXPECT_EQ(Fonts.Count(), 1);
    EXPECT_EQ(Fonts.CurrentFont()->BaseFontName, "Times-Roman");
}

TEST_F(FontCollection, SimpleFontWidthsAndNames) {
    // Object 20 holds the bare number 7. /MissingWidth refers to it, so code 31 (below FirstChar
    // 32) gets width 7 through the reference.
    Doc.Add(20, "7");
    Doc.Add(1, "<< /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
    // /LastChar 300 and 300 widths overrun the 256-entry simple-font table. The test expects
    // entries up to 255 to be 100 and LastChar to be cut to 255.
    Doc.Add(2, "<< /Subtype /TrueType /BaseFont /X /FirstChar 32 /LastChar 300 /Widths [" +
                   [] {
                       std::string w;
                       for (int i = 0; i < 300; ++i) w += "100 ";
                       return w;
                   }() +
                   "] /FontDescriptor << /MissingWidth 20 0 R >> >>");
    Doc.Add(3, "<< /Subtype /Type1 /BaseFont /F /Encoding << /Differences [65 /Alpha /B] >> >>");
    Fonts.SelectFontByReference(Ref(1));
    const TPDFFontCollectionData& bold = *Fonts.CurrentFont();
    EXPECT_EQ(bold.Widths['A'], 722);
    // Code 1 has no glyph in Helvetica-Bold's standard encoding, so its width comes from somewhere
    // other than the standard-font metric table. The value 750 is only checked, not derived.
    EXPECT_EQ(bold.Widths[1], 750) << "a name outside the standard font";
    EXPECT_EQ(bold.BaseFontName, "Helvetica-Bold") << "drawers off: the name stays";
    Fonts.SelectFontByReference(Ref(2));
    const TPDFFontCollectionData& tt = *Fonts.CurrentFont();
    EXPECT_EQ(tt.Widths[31], 7) << "missing width through a reference";
    EXPECT_EQ(tt.Widths[32], 100);
    EXPECT_EQ(tt.Widths[255], 100);
    EXPECT_EQ(tt.LastChar, 255);
    Fonts.SelectFontByReference(Ref(3));
    // /Differences [65 /Alpha /B] puts Alpha at code 65 and B at code 66. Code 65's text is then
    // U+0391 through the glyph name Alpha.
    EXPECT_EQ(Fonts.CurrentFont()->GlyphNames[65], "Alpha");
    EXPECT_EQ(Fonts.CurrentFont()->GlyphNames[66], "B");
    std::u16string text;
    Fonts.GetCharUnicode(65, text);
    EXPECT_EQ(text, u"\u0391");
}

TEST_F(FontCollection, Type0FontsAndTheirFaults) {
    Doc.Add(1, "<< /Subtype /Type1 /BaseFont /Helvetica >>");
    Doc.Add(2, "<< /Subtype /Type0 /BaseFont /C /Encoding /Identity-H /DescendantFonts [3 0 R] /ToUnicode 4 0 R >>");
    Doc.Add(3, "<< /Subtype /CIDFontType2 /BaseFont /C /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
               "/Supplement 0 >> /FontDescriptor << /Flags 4 >> /W [0 2000000000 500] /DW 800 >>");
    Doc.AddStream(4, "", "begincodespacerange <00> <FF> endcodespacerange beginbfchar <41> <0061> endbfchar");
    // Object 6 is an array holding the Type 0 font itself, so font 5 names itself as its own
    // descendant. Font 7 has an empty descendant list.
    Doc.Add(5, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts 6 0 R >>");
    Doc.Add(6, "[5 0 R]");  // a descendant that is the Type 0 font itself
    Doc.Add(7, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [] >>");

    // Font 2 is loaded first, so it becomes record 0. The check at the end on Record(0) shows the
    // later faulty fonts did not overwrite it.
    Fonts.SelectFontByReference(Ref(2));
    const TPDFFontCollectionData& cid = *Fonts.CurrentFont();
    EXPECT_TRUE(cid.IsComposite);
    EXPECT_EQ(cid.EncodingName, "Identity-H");
    EXPECT_EQ(cid.ObjectNumber, 2u);
    EXPECT_EQ(cid.CIDSystemOrdering, "Adobe-Identity-0");
    ASSERT_TRUE(cid.CIDWidths);
    EXPECT_EQ(cid.CIDWidths->Ranges.size(), 1u) << "a huge /W range stays one range";
    // The ToUnicode map's one-byte codespace leaves Identity-H's two-byte codes as they are.
    TDravikCodeList codes, lengths;
    // The bytes 00 41 00 42 read as two codes of two bytes each under Identity-H. The one-byte
    // codespace of the ToUnicode map does not split them.
    Fonts.GetCharCodes(FromHex("0041 0042"), codes, nullptr, &lengths);
    EXPECT_EQ(codes, (TDravikCodeList{0x41, 0x42}));
    EXPECT_EQ(lengths, (TDravikCodeList{2, 2}));
    std::u16string text;
    Fonts.GetCharUnicode(0x41, text);
    EXPECT_EQ(text, u"a");

    // Helvetica is made current before each faulty font. A faulty load that only kept the current
    // record would then show Helvetica's object number, which the loop rules out.
    Fonts.SelectFontByReference(Ref(1));
    for (int32_t bad : {5, 7}) {
        Fonts.SelectFontByReference(Ref(bad));
        const TPDFFontCollectionData* f = Fonts.CurrentFont();
        EXPECT_EQ(f->ObjectNumber, static_cast<uint32_t>(bad)) << "a record of its own, not Helvetica's";
        EXPECT_TRUE(f->IsComposite);
        // A descendant that loops back, or one that is missing, leaves the record composite but
        // without a drawer, and adds a warning to the collection.
        EXPECT_EQ(f->Drawer, nullptr);
    }
    EXPECT_EQ(Fonts.Record(0).BaseFontName, "C");
    EXPECT_FALSE(Fonts.Warnings().empty());
}

TEST_F(FontCollection, CompositeCodesDropAnOddLastByte) {
    Doc.Add(1, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType0 /BaseFont /X >>] >>");
    Fonts.SelectFontByReference(Ref(1));
    TDravikCodeList codes;
    // Three bytes under Identity-H form one two-byte code, 0x0102. The odd byte 03 at the end
    // gives no code.
    Fonts.GetCharCodes(std::string("\x01\x02\x03", 3), codes);
    EXPECT_EQ(codes, (TDravikCodeList{0x0102}));
}

// Chinese and Japanese fonts without a program draw the Unicode characters of their codes with an
// installed font of the script.
TEST_F(FontCollection, JapaneseFontsWithoutAProgramDrawInstalledCharacters) {
    // Drawers are only created when this is set; with it off, a font keeps its name and gets no
    // drawer.
    Fonts.CreateGlyphDrawers = true;
    Doc.Add(1, "<< /Subtype /Type0 /Encoding /90ms-RKSJ-H /DescendantFonts [<< /Subtype /CIDFontType2 /BaseFont /MS-Gothic "
               "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> /FontDescriptor << /Flags 4 >> >>] >>");
    Doc.Add(2, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType0 /BaseFont /Ryumin "
               "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> /FontDescriptor << /Flags 4 >> >>] >>");
    struct TCase {
        int32_t Font;
        std::string Bytes;
        uint32_t Unicode;  // of the code's character: U+3042 HIRAGANA LETTER A
    } cases[] = {{1, "\x82\xa0", 0x3042}, {2, std::string("\x03\x4b", 2), 0x3042}};
    for (const TCase& c : cases) {
        Fonts.SelectFontByReference(Ref(c.Font));
        TPDFFontCollectionData& f = *Fonts.CurrentFont();
        // Both fonts lack an embedded program, so a TrueType-style drawer over an installed font
        // must stand in.
        ASSERT_NE(dynamic_cast<TPDFSimpleTrueTypeRasterizer*>(f.Drawer.get()), nullptr) << c.Font;
        TDravikCodeList codes, cids;
        Fonts.GetCharCodes(c.Bytes, codes, &cids);
        ASSERT_EQ(cids.size(), 1u) << c.Font;
        // Shift-JIS bytes under 90ms-RKSJ-H and two Identity-H bytes both lead to CID 843. MapCode
        // then turns that CID into the character the installed font is asked to draw.
        EXPECT_EQ(cids[0], 843u) << c.Font;
        uint32_t mapped = 0;
        ASSERT_TRUE(f.MapCode(cids[0], mapped)) << c.Font;
        EXPECT_EQ(mapped, c.Unicode) << c.Font;
        TRecordingCanvas canvas;
        EXPECT_TRUE(f.Drawer->DrawGlyph(canvas, TPDFMatrix(), 0, 0, "GID:" + std::to_string(mapped))) << c.Font;
        // More than ten segment ends show that an actual outline was drawn, not an empty or box
        // glyph.
        EXPECT_GT(canvas.Ends.size(), 10u) << c.Font;
    }
}

// A composite font's codes become CIDs through its CMap: an embedded one over a /UseCMap stream, or a
// predefined one. Glyphs (through /CIDToGIDMap) and widths go by CID, text by code. An embedded CMap that
// cannot be read leaves no glyph to show: the font draws nothing (as pdftoppm, mutool and gs leave it) and
// warns, naming the font.
TEST_F(FontCollection, CompositeCodesBecomeCIDsThroughTheirCMap) {
    Fonts.CreateGlyphDrawers = true;
    // The embedded CMap builds on stream 21 through /UseCMap. It maps the one-byte code <41> to
    // CID 12 and overrides <8143> to CID 10. From the base, <8141> and <8142> stay 10 and 11.
    Doc.AddStream(20, "/UseCMap 21 0 R", "/Base usecmap 1 begincidchar <41> 12 endcidchar 1 begincidrange <8143> <8143> 10 endcidrange");
    // Codes 00 to 7F are one byte and 8000 to FFFF are two bytes. This is why 41 8141 8142 8143
    // splits into four codes.
    Doc.AddStream(21, "", "2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange "
                          "1 begincidrange <8141> <8143> 10 endcidrange");
    // A CIDToGIDMap stream holds two big-endian bytes per CID. Its 26 bytes cover CIDs 0 to 12,
    // and byte 21 is the low byte of CID 10.
    std::string gids(26, '\0');
    gids[21] = 1, gids[23] = 2, gids[25] = 3;  // CIDs 10, 11, 12 -> glyphs 1, 2, 3
    Doc.AddStream(22, "", gids);
    Doc.Add(23, "[300]");
    Doc.Add(24, "700");
    Doc.AddStream(27, "", GetFallbackTrueTypeFont());
    Doc.Add(25, "<< /Subtype /CIDFontType2 /BaseFont /Boxes /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                "/Supplement 0 >> /CIDToGIDMap 22 0 R /W [10 23 0 R 11 12 24 0 R] "
                "/FontDescriptor << /Flags 4 /FontFile2 27 0 R >> >>");
    Doc.Add(1, "<< /Subtype /Type0 /Encoding 20 0 R /DescendantFonts [25 0 R] >>");
    Doc.Add(2, "<< /Subtype /Type0 /Encoding /90ms-RKSJ-H /DescendantFonts [25 0 R] >>");
    // A stream with no CMap content in it. Font 3 can read no codes through it, so it should get
    // no drawer and a warning that names object 3.
    Doc.AddStream(26, "", "nothing a CMap holds");
    Doc.Add(3, "<< /Subtype /Type0 /Encoding 26 0 R /DescendantFonts [25 0 R] >>");
    struct TCase {
        int32_t Font;
        std::string Bytes;
        TDravikCodeList Codes, CIDs;
        std::vector<uint32_t> Glyphs;
        std::vector<int32_t> Widths;
        bool Draws;
    } cases[] = {
        {1, FromHex("41 8141 8142 8143"), {0x41, 0x8141, 0x8142, 0x8143}, {12, 10, 11, 10}, {3, 1, 2, 1}, {700, 300, 700, 300}, true},
        {2, FromHex("41 82A0"), {0x41, 0x82A0}, {264, 843}, {264, 843}, {1000, 1000}, true},
        // The codes still advance the text, by pairs of bytes.
        {3, FromHex("0041"), {0x41}, {0x41}, {0x41}, {1000}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Font);
        // The warning count is taken before selecting, so only warnings raised by this font's load
        // are counted.
        const size_t warnings = Fonts.Warnings().size();
        Fonts.SelectFontByReference(Ref(c.Font));
        const TPDFFontCollectionData& f = *Fonts.CurrentFont();
        EXPECT_EQ(f.Drawer != nullptr, c.Draws);
        const bool warned = Fonts.Warnings().size() > warnings;
        EXPECT_EQ(warned, !c.Draws);
        if (warned) EXPECT_EQ(Fonts.Warnings().back().ObjectNumber, uint32_t(c.Font));
        TDravikCodeList codes, cids;
        Fonts.GetCharCodes(c.Bytes, codes, &cids);
        EXPECT_EQ(codes, c.Codes);
        EXPECT_EQ(cids, c.CIDs);
        std::vector<uint32_t> glyphs;
        std::vector<int32_t> widths;
        for (uint32_t cid : cids) {
            // The glyph starts as the CID itself. Where MapCode finds no entry, as for CIDs 264
            // and 843 beyond the 13-entry map, the expected glyph equals the CID.
            uint32_t g = cid;
            f.MapCode(cid, g);
            glyphs.push_back(g);
            // The width starts at the default. CIDs that no /W range covers keep it, which gives
            // 1000 for fonts 2 and 3 since neither sets /DW.
            int32_t w = f.CIDWidths->Default;
            f.CIDWidths->Find(cid, w);
            widths.push_back(w);
        }
        EXPECT_EQ(glyphs, c.Glyphs);
        EXPECT_EQ(widths, c.Widths);
    }
    std::u16string text;
    Fonts.SelectFontByReference(Ref(2));
    // Text goes by code, not by CID. Code 0x82A0 under 90ms-RKSJ-H gives U+3042.
    Fonts.GetCharUnicode(0x82A0, text);
    EXPECT_EQ(text, u"\u3042");
}

// An embedded CMap of more codespace ranges for one first byte than the limit keeps the first ones, with
// one warning for the font that names the byte, however many were left out.
TEST_F(FontCollection, CodespaceRangesPastTheLimitWarnOnce) {
    // One one-byte range <0A> is followed by 200 two-byte ranges, 0A00 to 0AC7. All 201 share the
    // first byte 0A, so the ones past MaxCodespaceRangesPerFirstByte are dropped under a single
    // warning.
    std::string program = "201 begincodespacerange\n<0A> <0A>\n";
    for (int i = 0; i < 200; ++i) {
        const std::string code = "0A" + testsupport::ToHex(std::string(1, char(i)));
        program += "<" + code + "> <" + code + ">\n";
    }
    Doc.AddStream(20, "", program + "endcodespacerange 1 begincidrange <0000> <FFFF> 0 endcidrange");
    Doc.Add(1, "<< /Subtype /Type0 /Encoding 20 0 R /DescendantFonts [<< /Subtype /CIDFontType2 /BaseFont /X >>] >>");
    Fonts.SelectFontByReference(Ref(1));
    ASSERT_EQ(Fonts.Warnings().size(), 1u);
    const std::string& text = Fonts.Warnings()[0].Text;
    const int kept = Fonts.CMapLimits.MaxCodespaceRangesPerFirstByte;
    EXPECT_NE(text.find("the other " + std::to_string(201 - kept) + ", of first byte <0A>,"), std::string::npos) << text;
    EXPECT_EQ(Fonts.Warnings()[0].ObjectNumber, 1u);
    TDravikCodeList codes, lengths;
    // 0A05 lies in a kept range and reads as one two-byte code. 0AC7 was the last range written
    // and is dropped, so its bytes fall back to one-byte codes, 0x0A and then 0xC7.
    Fonts.GetCharCodes(FromHex("0A05 0AC7"), codes, nullptr, &lengths);
    EXPECT_EQ(codes, (TDravikCodeList{0x0A05, 0x0A, 0xC7})) << "range <0AC7> is left out";
    EXPECT_EQ(lengths, (TDravikCodeList{2, 1, 1}));
}

// /W takes widths and sub-arrays given by reference, /DW too; simple fonts' /Widths likewise.
TEST_F(FontCollection, WidthsGivenByReferenceAreRead) {
    Doc.Add(10, "250");
    Doc.Add(11, "[400 10 0 R]");
    Doc.Add(12, "900");
    // Object 11 is [400 10 0 R], so CID 1 gets 400 and CID 2 gets 250. The range 5 to 6 takes
    // object 10's 250, CID 7 takes 250 through the array [10 0 R], and CID 8 falls back to /DW,
    // which is 900 by reference.
    Doc.Add(1, "<< /Subtype /CIDFontType2 /BaseFont /X /DW 12 0 R /W [1 11 0 R 5 6 10 0 R 7 [10 0 R]] >>");
    Doc.Add(2, "<< /Subtype /TrueType /BaseFont /X /FirstChar 65 /LastChar 66 /Widths [10 0 R 12 0 R] "
               "/FontDescriptor << /Flags 32 >> >>");
    Fonts.SelectFontByReference(Ref(1));
    const TPDFCIDWidths& w = *Fonts.CurrentFont()->CIDWidths;
    EXPECT_EQ(w.Default, 900);
    const std::pair<uint32_t, int32_t> expected[] = {{1, 400}, {2, 250}, {5, 250}, {6, 250}, {7, 250}, {8, 900}};
    for (const auto& [cid, width] : expected) {
        int32_t found = w.Default;
        w.Find(cid, found);
        EXPECT_EQ(found, width) << cid;
    }
    Fonts.SelectFontByReference(Ref(2));
    EXPECT_EQ(Fonts.CurrentFont()->Widths['A'], 250);
    EXPECT_EQ(Fonts.CurrentFont()->Widths['B'], 900);
}

// A CID font without a program draws its CIDs' characters with an installed font of its collection's
// script, whatever the supplement, and a font of no collection of its own takes its CMap's.
TEST_F(FontCollection, FontsWithoutAProgramDrawTheirCIDsInAFontOfTheirScript) {
    Fonts.CreateGlyphDrawers = true;
    struct TCase {
        const char* Encoding;
        const char* Ordering;
        int32_t Charset;
        std::string Bytes;
        char32_t Character;
    } cases[] = {
        {"Identity-H", "Japan1) /Supplement 6", SHIFTJIS_CHARSET, FromHex("4E20"), U'\u9A41'},  // CID 20000
        {"H", "Japan1) /Supplement 0", SHIFTJIS_CHARSET, FromHex("2422"), U'\u3042'},
        {"GBK-EUC-H", "GB1) /Supplement 2", GB2312_CHARSET, FromHex("D6D0"), U'\u4E2D'},
        {"B5pc-H", "CNS1) /Supplement 0", CHINESEBIG5_CHARSET, FromHex("A440"), U'\u4E00'},
        {"KSCms-UHC-H", "Korea1) /Supplement 1", HANGEUL_CHARSET, FromHex("B0A1"), U'\uAC00'},
        {"UniKS-UCS2-H", "Identity) /Supplement 0", HANGEUL_CHARSET, FromHex("AC00"), U'\uAC00'},
    };
    int32_t num = 1;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Encoding);
        // Each case is loaded once as a CFF-flavoured and once as a TrueType-flavoured CID font.
        // Both must reach the same installed script font. num gives every dictionary its own
        // object number, so no record is reused.
        for (const char* subtype : {"CIDFontType0", "CIDFontType2"}) {
            Doc.Add(num, std::string("<< /Subtype /Type0 /Encoding /") + c.Encoding + " /DescendantFonts [<< /Subtype /" +
                             subtype + " /BaseFont /Sans /CIDSystemInfo << /Registry (Adobe) /Ordering (" + c.Ordering +
                             " >> /FontDescriptor << /Flags 4 >> >>] >>");
            Fonts.SelectFontByReference(Ref(num++));
            const TPDFFontCollectionData& f = *Fonts.CurrentFont();
            auto* drawer = dynamic_cast<TPDFSimpleTrueTypeRasterizer*>(f.Drawer.get());
            ASSERT_NE(drawer, nullptr) << subtype;
            // The charset of the chosen installed font shows which script was picked. In the last
            // case the collection is Identity, so the Korean CMap decides.
            EXPECT_EQ(drawer->GetFont().Charset, c.Charset);
            TDravikCodeList codes, cids;
            Fonts.GetCharCodes(c.Bytes, codes, &cids);
            ASSERT_EQ(cids.size(), 1u);
            uint32_t character = 0;
            ASSERT_TRUE(f.MapCode(cids[0], character));
            EXPECT_EQ(character, uint32_t(c.Character));
        }
    }
}

// HeiseiKakuGo-W5 through a CMap: its built-in proportional widths go to the CIDs the CMap gives the
// characters, and its glyphs are the CIDs' characters.
TEST_F(FontCollection, HeiseiFontsThroughACMapKeepTheirWidthsByCID) {
    Fonts.CreateGlyphDrawers = true;
    Doc.Add(1, "<< /Subtype /Type0 /Encoding /UniJIS-UCS2-H /DescendantFonts [<< /Subtype /CIDFontType0 /BaseFont "
               "/HeiseiKakuGo-W5 /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> "
               "/FontDescriptor << /Flags 4 >> >>] >>");
    Fonts.SelectFontByReference(Ref(1));
    const TPDFFontCollectionData& f = *Fonts.CurrentFont();
    TDravikCodeList codes, cids;
    Fonts.GetCharCodes(FromHex("0041 FF71 3042"), codes, &cids);
    // UniJIS-UCS2-H turns the UCS-2 codes 0041, FF71 and 3042 into CIDs 34, 343 and 843. The
    // widths checked next are looked up by those CIDs, not by the codes.
    EXPECT_EQ(cids, (TDravikCodeList{34, 343, 843}));
    const int32_t expected[] = {667, 500, 1000};
    for (size_t i = 0; i < cids.size(); ++i) {
        int32_t w = f.CIDWidths->Default;
        f.CIDWidths->Find(cids[i], w);
        EXPECT_EQ(w, expected[i]) << cids[i];
    }
    uint32_t character = 0;
    ASSERT_TRUE(f.MapCode(843, character));
    EXPECT_EQ(character, 0x3042u);
}

// An installed OpenType face with CFF outlines finds characters beyond the Latin and Symbol glyph names
// through its Unicode map; a symbol face, whose map holds its codes, still goes by glyph name.
TEST_F(FontCollection, CFFStandInsFindEveryScriptThroughTheirCharacterMap) {
    Fonts.CreateGlyphDrawers = true;
    Doc.Add(1, "<< /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType2 "
               "/BaseFont /Arial /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
               "/FontDescriptor << /Flags 32 >> >>] >>");
    Doc.Add(2, "<< /Subtype /Type1 /BaseFont /Symbol >>");
    Fonts.SelectFontByReference(Ref(1));
    // Font 1 names Arial with no program. The check expects an outline drawer over Nimbus Sans,
    // not the TrueType drawer.
    auto* sans = dynamic_cast<TPDFType1Rasterizer*>(Fonts.CurrentFont()->Drawer.get());
    ASSERT_NE(sans, nullptr) << "Nimbus Sans, an OpenType font of CFF outlines, stands in for Arial";
    EXPECT_TRUE(Fonts.CurrentFont()->Substituted);
    const std::pair<const char*, const char*> keys[] = {
        {"U+041D", "afii10031"}, {"U+03AD", "epsilontonos"}, {"U+0151", "ohungarumlaut"}, {"U+0041", "A"}};
    for (const auto& [key, name] : keys) {
        // ProgramKey turns a Unicode key into the face's glyph name. For example, U+041D becomes
        // afii10031, which is then drawn and has an advance greater than zero.
        EXPECT_EQ(sans->ProgramKey(key), name) << key;
        TRecordingCanvas canvas;
        EXPECT_TRUE(sans->DrawGlyph(canvas, TPDFMatrix(), 0, 0, key)) << key;
        EXPECT_GT(sans->GetGlyphAdvance(key), 0) << key;
    }
    Fonts.SelectFontByReference(Ref(2));
    auto* symbol = dynamic_cast<TPDFType1Rasterizer*>(Fonts.CurrentFont()->Drawer.get());
    ASSERT_NE(symbol, nullptr);
    // A symbol face still goes by glyph name. U+00AC resolves to logicalnot, not to whatever glyph
    // sits at code 0xAC in the face's map.
    EXPECT_EQ(symbol->ProgramKey("U+00AC"), "logicalnot") << "not the glyph of code 0xAC";
    EXPECT_EQ(symbol->ProgramKey("U+0391"), "Alpha");
}

// ZapfDingbats draws with the installed URW face by its own encoding, and its text is the dingbats'.
TEST_F(FontCollection, ZapfDingbatsDrawsWithTheInstalledFace) {
    // FamilyFoundByPath checks whether the URW D050000L face is installed. Without it there is no
    // face to stand in, so the test is skipped.
    if (!FamilyFoundByPath(u"D050000L")) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    Fonts.CreateGlyphDrawers = true;
    Doc.Add(1, "<< /Subtype /Type1 /BaseFont /ZapfDingbats >>");
    Fonts.SelectFontByReference(Ref(1));
    const TPDFFontCollectionData& f = *Fonts.CurrentFont();
    auto* face = dynamic_cast<TPDFType1Rasterizer*>(f.Drawer.get());
    ASSERT_NE(face, nullptr);
    // The dingbats' own encoding gives code '3' the name a19 and code 0xA1 the name a101, and the
    // standard metrics give '3' a width of 755.
    EXPECT_EQ(f.GlyphNames['3'], "a19");
    EXPECT_EQ(f.GlyphNames[0xA1], "a101");
    EXPECT_EQ(f.Widths['3'], 755);
    std::u16string text;
    Fonts.GetCharUnicode('3', text);
    EXPECT_EQ(text, u"\u2713");
    TRecordingCanvas canvas;
    EXPECT_TRUE(face->DrawGlyph(canvas, TPDFMatrix(), 0, 0, f.GlyphNames['3']));
    EXPECT_GT(canvas.Ends.size(), 3u);
}

// The font dictionary's /FontBBox gives the box; a Type 1 descriptor's box of four numbers replaces it.
TEST_F(FontCollection, TheDescriptorsFontBBoxReplacesTheFontsBox) {
    struct TCase {
        const char* Descriptor;
        std::array<int32_t, 4> Box;  // left, top, right, bottom
    };
    const TCase cases[] = {
        {"/FontBBox [-100 -200.4 900 800.6]", {-100, 801, 900, -200}},
        {"/FontBBox 30 0 R", {-5, 7, 6, -8}},  // through a reference
        {"/FontBBox [0 0 900]", {1, 4, 3, 2}},
        {"/FontBBox [0 0 (x) 800]", {1, 4, 3, 2}},
        {"", {1, 4, 3, 2}},
    };
    Doc.Add(30, "[-5 -8 6 7]");
    int32_t num = 1;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Descriptor);
        Doc.Add(num, std::string("<< /Subtype /Type1 /BaseFont /Boxed /FontBBox [1 2 3 4] /FontDescriptor << /Flags 32 ") +
                         c.Descriptor + " >> >>");
        Fonts.SelectFontByReference(Ref(num++));
        const int32_t* box = Fonts.CurrentFont()->FontBBox;
        EXPECT_EQ((std::array<int32_t, 4>{box[0], box[1], box[2], box[3]}), c.Box);
    }
}

// A glyph procedure's inline image is decoded at the glyph's first drawing, kept for that glyph and drawn
// through the glyph's matrix, a stencil in the drawer's fill colour; reading goes on behind its EI.
TEST_F(FontCollection, Type3DrawGlyphDrawsTheInlineImageItKeepsPerGlyph) {
    // Glyph b paints an inline stencil image inside q/Q and then fills the square from (1,1) to
    // (2,2). Glyph t only fills the unit square. The bytes after ID are the image data and are not
    // text.
    Doc.AddStream(11, "", "q BI /W 2 /H 2 /IM true /BPC 1 ID " + std::string("\x00\xC0", 2) + " EI Q 1 1 m 2 1 l 2 2 l 1 2 l h f");
    Doc.AddStream(12, "", "0 0 m 1 0 l 1 1 l h f");
    auto* font = PDFCast<TPDFDictionary>(
        Doc.Add(10, "<< /Type /Font /Subtype /Type3 /FontMatrix [1 0 0 1 0 0] /CharProcs << /b 11 0 R /t 12 0 R >> >>"));
    TPDFType3Rasterizer drawer;
    drawer.Load(font);
    // The colour value is checked through PixelText as FF0000, so its low byte is red. The stencil
    // takes this colour, while the path after EI takes the canvas's green.
    drawer.FillColor = 0x0000FF;  // red
    TBitmap bitmap(40, 40, TPixelFormat::pf24bit);
    const uint32_t background = bitmap.GetPixel(0, 0);
    auto surface = std::make_unique<TCanvas>(bitmap);
    TPDFPicasso canvas;
    canvas.AttachGDIPlus(surface.get(), TDravik::DefaultGDIPlusSettings());
    canvas.SetFillColor(0x00FF00);  // green, for the path behind the image
    // Glyph space to pixels: the unit square at the bottom left, 20 pixels a unit, y up.
    const TPDFMatrix m{20, 0, 0, -20, 0, 40};
    // The glyph is drawn twice and the cache holds one image both times. The image kept at the
    // first drawing is used again, and no second copy is added.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(drawer.DrawGlyph(canvas, m, 0, 0, "b"));
        EXPECT_EQ(drawer.CachedImageCount(), 1u);
    }
    ASSERT_TRUE(drawer.DrawGlyph(canvas, m, 1, 0, "t"));
    EXPECT_EQ(drawer.CachedImageCount(), 1u);  // a glyph without an image keeps none
    surface->Flush();
    // Through the matrix, glyph units 0 to 1 cover pixels 0 to 20 across and pixels 40 up to 20.
    // Pixel (5,25) lies in the image's top half and (15,35) in its bottom half. The square at
    // (1,1) to (2,2) covers pixels 20 to 40 across and 0 to 20 down, so (30,10) is green.
    EXPECT_EQ(rendertest::PixelText(bitmap, 5, 25), "FF0000");   // the image's painted top row
    EXPECT_EQ(bitmap.GetPixel(15, 35) & 0xFFFFFF, background & 0xFFFFFF);  // its clear bottom row
    EXPECT_EQ(rendertest::PixelText(bitmap, 30, 10), "00FF00");  // the path behind EI
}

// Only a procedure that is one plain fill after d1 may be painted from a mask: anything that could paint
// otherwise (its own colour, strokes, another fill rule, images, more than one fill) runs as content.
TEST_F(FontCollection, Type3PlainFillsAreKnownByTheirProcedure) {
    const struct {
        const char* Procedure;
        bool Plain;
    } cases[] = {
        {"500 0 0 0 500 500 d1 0 0 m 500 0 l 250 500 l h f", true},
        {"500 0 0 0 500 500 d1\n% a remark\n0.5 0 0 0.5 0 0 cm 0 0 m 10 10 20 0 30 30 c f", true},
        {"500 0 0 0 500 500 d1 0 0 m 500 0 l 250 500 l h f 0 0 m 1 1 l f", false},  // painted twice
        {"500 0 d0 0 0 m 500 0 l 250 500 l h f", false},
        {"0 0 m 500 0 l 250 500 l h f", false},                     // no d1
        {"500 0 0 0 500 500 d1 1 0 0 rg 0 0 m 500 0 l h f", false},  // a colour of its own
        {"500 0 0 0 500 500 d1 0 0 m 500 0 l 250 500 l h f*", false},
        {"500 0 0 0 500 500 d1 0 0 m 500 0 l 250 500 l h S", false},
        {"500 0 0 0 500 500 d1 0 0 500 500 re f", false},
        {"500 0 0 0 500 500 d1 q 0 0 m 500 0 l h f Q", false},
        {"500 0 0 0 500 500 d1 0 0 m 500 l 250 500 l h f", false},  // an operand short
        {"500 0 0 0 500 500 d1 0 0 m 500 0 l 250 500 l h", false},  // never filled
        {"500 0 0 0 500 500 d1 0 0 m 500 0 l h f 7", false},        // an operand left over
        {"500 0 0 0 500 500 d1 /Im Do", false},
        {"", false},
    };
    std::string procs;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Case i is stored as object 20+i and named g<i> in /CharProcs. For example, case 3 is /g3
        // at object 23.
        Doc.AddStream(static_cast<int32_t>(20 + i), "", cases[i].Procedure);
        procs += "/g" + std::to_string(i) + " " + std::to_string(20 + i) + " 0 R ";
    }
    auto* font = PDFCast<TPDFDictionary>(
        Doc.Add(10, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << " + procs + ">> >>"));
    TPDFType3Rasterizer drawer;
    drawer.Load(font);
    // Every procedure is asked twice, and both answers must be the same. A name with no procedure
    // is never a plain fill.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(drawer.IsPlainFill("g" + std::to_string(i)), cases[i].Plain) << cases[i].Procedure;
    EXPECT_FALSE(drawer.IsPlainFill("missing"));
}

// Plain Type 3 glyphs painted from masks take the text's fill colour, also right after a glyph whose
// procedure set a colour of its own; the same glyph shown again in another colour takes that one.
TEST(Type3Masks, PlainGlyphsTakeTheTextColourAfterAGlyphOfItsOwnColour) {
    TTestDocument doc;
    TPDFFontCollection fonts;
    fonts.CreateGlyphDrawers = true;
    // Glyph "plain" is one fill after d1. Glyph "own" uses d0 and sets green itself, so it runs as
    // content in its own colour.
    doc.AddStream(20, "", "1000 0 0 0 1000 1000 d1 100 100 m 900 100 l 900 900 l 100 900 l h f");
    doc.AddStream(21, "", "1000 0 d0 0 1 0 rg 100 100 800 800 re f");
    doc.Add(10, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
                "/CharProcs << /plain 20 0 R /own 21 0 R >> /Encoding << /Differences [97 /plain /own] >> "
                "/FirstChar 97 /LastChar 98 /Widths [1000 1000] >>");
    // Worked: size 20 with FontMatrix 0.001 and width 1000 advances each glyph 20 points. The four
    // glyphs fill cells 0-20, 20-40, 40-60 and 60-80. Each square covers 2 to 18 points of its
    // cell, so x 10, 30, 50, 70 at row 10 are inside a square.
    TPDFDictionary* page = doc.AddPage("<< /MediaBox [0 0 80 20] /Resources << /Font << /F1 10 0 R >> >> >>",
                                       "0 0 1 rg BT /F1 20 Tf 0 0 Td (aba) Tj 1 0 0 rg (a) Tj ET");
    const auto renderer = rendertest::RenderBitmap(page, 72, &fonts);
    EXPECT_EQ(renderer->ErrorText(), "");
    const TBitmap& b = renderer->Bitmap();
    EXPECT_EQ(rendertest::PixelText(b, 10, 10), "0000FF");
    EXPECT_EQ(rendertest::PixelText(b, 30, 10), "00FF00");
    EXPECT_EQ(rendertest::PixelText(b, 50, 10), "0000FF");
    // The fourth glyph is the same plain "a", shown again after the fill colour changes to red. It
    // must take the new colour, not the blue it was first drawn in.
    EXPECT_EQ(rendertest::PixelText(b, 70, 10), "FF0000");
}

// Every Chinese and Japanese rule takes the style from the base font name behind its first 15 characters
// (the length of "HeiseiKakuGo-W5"); a later suffix replaces an earlier one.
TEST_F(FontCollection, ChineseAndJapaneseRulesTakeTheStyleBehindTheFifteenthCharacter) {
    Fonts.CreateGlyphDrawers = true;
    struct TCase {
        const char* Encoding;
        const char* Subtype;
        const char* BaseFont;
        const char* Ordering;
        bool Bold, Italic;
    };
    // "HeiseiKakuGo-W5" and "FifteenCharName" both have exactly 15 characters, so their suffixes
    // sit behind the cut. "MS-Gothic,Bold" has 14 characters, so its suffix lies inside the first
    // 15 and gives no bold.
    const TCase cases[] = {
        {"Identity-H", "CIDFontType0", "HeiseiKakuGo-W5,Italic", "Identity", false, true},
        {"90ms-RKSJ-H", "CIDFontType2", "FifteenCharName,BoldItalic", "Japan1", true, true},
        {"GBK-EUC-H", "CIDFontType0", "FifteenCharName,Italic", "GB1", false, true},
        {"UniGB-UCS2-H", "CIDFontType2", "FifteenCharName,Bold", "GB1", true, false},
        {"Identity-H", "CIDFontType0", "FifteenCharName,Bold", "Japan1", true, false},
        {"90ms-RKSJ-H", "CIDFontType2", "MS-Gothic,Bold", "Japan1", false, false},  // the suffix sits earlier
    };
    int32_t num = 1;
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Encoding) + " " + c.BaseFont);
        Doc.Add(num, std::string("<< /Subtype /Type0 /Encoding /") + c.Encoding + " /DescendantFonts [<< /Subtype /" +
                         c.Subtype + " /BaseFont /" + c.BaseFont + " /CIDSystemInfo << /Registry (Adobe) /Ordering (" +
                         c.Ordering + ") /Supplement 2 >> /FontDescriptor << /Flags 4 >> >>] >>");
        Fonts.SelectFontByReference(Ref(num++));
        auto* drawer = dynamic_cast<TPDFSimpleTrueTypeRasterizer*>(Fonts.CurrentFont()->Drawer.get());
        ASSERT_NE(drawer, nullptr);
        EXPECT_EQ(drawer->GetFont().Style, (TFontStyles{c.Bold, c.Italic}));
    }
}

// A program that cannot be read does not leave a drawer that draws nothing: the collection warns and an
// installed font draws the codes' text (a subset's own codes, a CID font's glyph numbers mean nothing to it).
TEST_F(FontCollection, UnreadableProgramsWarnAndGiveWayToAnInstalledFont) {
    Fonts.CreateGlyphDrawers = true;
    // 200 'x' bytes stand for a program that is not a font. Objects 20 to 22 carry them as a
    // TrueType file, a Type 1 file with length entries, and a Type1C file.
    const std::string garbage(200, 'x');
    Doc.AddStream(20, "", garbage);
    Doc.AddStream(21, "/Length1 10 /Length2 100 /Length3 0", garbage);
    Doc.AddStream(22, "/Subtype /Type1C", garbage);
    // Code 1 of a subset is "A" only by its ToUnicode map.
    Doc.AddStream(23, "", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <00> <FF> "
                          "endcodespacerange 1 beginbfchar <01> <0041> endbfchar endcmap");
    Doc.AddStream(24, "", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <0000> "
                          "<FFFF> endcodespacerange 1 beginbfchar <0001> <0041> endbfchar endcmap");
    Doc.Add(1, "<< /Subtype /TrueType /BaseFont /ABCDEF+Arial /FirstChar 1 /LastChar 1 /Widths [667] /ToUnicode 23 0 R "
               "/FontDescriptor << /Flags 4 /FontFile2 20 0 R >> >>");
    Doc.Add(2, "<< /Subtype /Type1 /BaseFont /Times-Roman /FirstChar 1 /LastChar 1 /Widths [722] /ToUnicode 23 0 R "
               "/FontDescriptor << /Flags 34 /FontFile 21 0 R >> >>");
    Doc.Add(3, "<< /Subtype /Type1 /BaseFont /Helvetica /FirstChar 1 /LastChar 1 /Widths [667] /ToUnicode 23 0 R "
               "/FontDescriptor << /Flags 32 /FontFile3 22 0 R >> >>");
    Doc.Add(4, "<< /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H /ToUnicode 24 0 R /DescendantFonts [<< "
               "/Subtype /CIDFontType2 /BaseFont /Arial /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
               "/Supplement 0 >> /FontDescriptor << /Flags 32 /FontFile2 20 0 R >> >>] >>");
    for (int32_t font = 1; font <= 4; ++font) {
        const size_t warnings = Fonts.Warnings().size();
        Fonts.SelectFontByReference(Ref(font));
        TPDFFontCollectionData& f = *Fonts.CurrentFont();
        EXPECT_GT(Fonts.Warnings().size(), warnings) << font;
        ASSERT_NE(f.Drawer, nullptr) << font;
        EXPECT_TRUE(f.Substituted) << font;
        // The installed font's "A": about 700 units wide, its outline a handful of segments.
        const std::string key = f.IsComposite ? "U+0041" : f.GlyphNames[1];
        TRecordingCanvas canvas;
        f.Drawer->DrawGlyph(canvas, TPDFMatrix(), 0, 0, key);
        EXPECT_GE(canvas.Ends.size(), 8u) << font << " " << key;
        EXPECT_NEAR(f.Drawer->GetGlyphAdvance(key), 700, 40) << font << " " << key;
    }
}

// A stand-in glyph wider than the width the file gives is narrowed to it; a narrower one keeps its shape.
TEST_F(FontCollection, SubstituteGlyphsAreNarrowedToTheFilesWidths) {
    Fonts.CreateGlyphDrawers = true;
    // Helvetica's W is 944 wide and its i 222.
    Doc.Add(1, "<< /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 87 /LastChar 105 "
               "/Widths [472 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 444] >>");
    Fonts.SelectFontByReference(Ref(1));
    const TPDFFontCollectionData& f = *Fonts.CurrentFont();
    ASSERT_TRUE(f.Substituted);
    EXPECT_NEAR(f.GlyphWidthScale['W'], 0.5, 0.01);
    EXPECT_EQ(f.GlyphWidthScale['i'], 1.0f) << "a wider width leaves the glyph as it is";
    EXPECT_EQ(f.GlyphWidthScale['X'], 1.0f) << "a width of 0 leaves the glyph as it is";
    EXPECT_EQ(f.Widths['W'], 472);
}

// ---- installed-font choice ----

TEST(SelectInstalledFont, CleansNamesAndFallsBackByKind) {
    // Flags are the PDF descriptor bits: 1 fixed pitch, 2 serif, 32 nonsymbolic, 64 italic. That
    // is why an unknown name with 34 becomes Nimbus Roman, with 1 Nimbus Mono PS, and with 64 an
    // italic Nimbus Sans.
    struct TCase {
        const char* Name;
        int32_t Flags;
        const char16_t* Family;
        bool Bold, Italic;
    } cases[] = {
        // The standard fonts and their aliases take the URW faces of the test fonts.
        {"ABCDEF+Arial-BoldMT", 0, u"Nimbus Sans", true, false},
        {"Helvetica-BoldOblique", 0, u"Nimbus Sans", true, true},
        {"TimesNewRoman,Bold", 0, u"Nimbus Roman", true, false},
        {"Times-Roman", 2, u"Nimbus Roman", false, false},
        {"Courier-Oblique", 0, u"Nimbus Mono PS", false, true},
        {"Symbol", 0, u"Standard Symbols PS", false, false},
        // Fonts not installed: a URW face of their kind, keeping the weight and slant of the name.
        {"UnknownFont", 34, u"Nimbus Roman", false, false},
        {"UnknownFont", 1, u"Nimbus Mono PS", false, false},
        {"UnknownFont", 64, u"Nimbus Sans", false, true},
        {"ABCDEF+Verdana-Bold", 32, u"Nimbus Sans", true, false},
        {"Georgia,BoldItalic", 2, u"Nimbus Roman", true, true},
        {"DejaVuSans-Bold", 0, u"DejaVu Sans", true, false},
    };
    for (const TCase& c : cases) {
        TPlatformFont font;
        // The subset prefix "ABCDEF+" and the suffixes "-BoldMT", ",Bold" and "-Oblique" are
        // removed from the name before lookup and turned into the bold and italic styles.
        SelectInstalledFont(font, c.Name, c.Flags);
        EXPECT_EQ(font.Name, c.Family) << c.Name;
        EXPECT_EQ(font.Style, (TFontStyles{c.Bold, c.Italic})) << c.Name;
    }
    // StandardFontIndex returns 0 for a name that is not a standard font, so the standard fonts
    // are counted from 1 and Courier-Bold is 2.
    EXPECT_EQ(StandardFontIndex("Courier-Bold"), 2);
    EXPECT_EQ(StandardFontSubstitute(2), "CourierNew,Bold");
    EXPECT_EQ(StandardFontAscent(2), 626);
    EXPECT_EQ(StandardFontDescent(2), -142);
    EXPECT_EQ(StandardFontIndex("NotAStandardFont"), 0);
}

// ---- TrueType drawer ----

// The installed font's program read by our drawer, against FreeType's outline of the same face: the end
// points of every segment agree.
TEST(TrueTypeRasterizer, OutlinesMatchFreeType) {
    for (const char16_t* family : {u"Liberation Sans", u"DejaVu Serif", u"IPAGothic"}) {
        TPlatformFont request;
        request.Name = family;
        request.Size = 750;  // one em of 1000 pixels: FreeType's outline in the drawer's glyph units
        request.TrueTypeOnly = true;
        auto installed = TInstalledFont::Select(request);
        ASSERT_TRUE(installed);
        TPDFTrueTypeRasterizer2 drawer;
        // The drawer reads the same font file bytes that the installed face came from, so the two
        // outlines can be compared point for point.
        drawer.LoadFromString(installed->FontFileData());
        ASSERT_GT(drawer.Parser().GetGlyphCount(), 0);
        for (const char32_t ch : {U'A', U'g', U'@', U'8', U'%', U'\u00e9', U'\u00df'}) {
            auto outline = installed->GlyphOutline(ch);
            ASSERT_TRUE(outline);
            char key[16];
            std::snprintf(key, sizeof key, "U+%04X", unsigned(ch));
            TRecordingCanvas ours;
            ASSERT_TRUE(drawer.DrawGlyph(ours, TPDFMatrix(), 0, 0, key));
            std::vector<TPDFPoint> theirs;
            // FreeType's points are gathered per contour: the start, then each segment's end. A
            // line ends at its first point. Any other segment is taken as a quadratic ending at
            // its second point, which is the only curve a TrueType-only request yields.
            for (const TOutlineContour& c : outline->Contours) {
                theirs.push_back({c.Start.X, c.Start.Y});
                for (const TOutlineSegment& s : c.Segments)
                    theirs.push_back(s.Kind == TOutlineSegmentKind::Line ? TPDFPoint{s.Points[0].X, s.Points[0].Y}
                                                                         : TPDFPoint{s.Points[1].X, s.Points[1].Y});
            }
            // Our contours end with an explicit segment back to the start, FreeType's close implicitly.
            std::vector<TPDFPoint> mine;
            // Consecutive points closer than 1e-6 are merged. This removes the duplicate start
            // point created by our explicit closing segment.
            for (const TPDFPoint& p : ours.Ends)
                if (mine.empty() || std::hypot(p.x - mine.back().x, p.y - mine.back().y) > 1e-6) mine.push_back(p);
            // Points match within 0.05 glyph units. Checking both ways means neither outline has a
            // point the other lacks, while order and repetition are ignored.
            auto contains = [](const std::vector<TPDFPoint>& set, const TPDFPoint& p) {
                for (const TPDFPoint& q : set)
                    if (std::fabs(p.x - q.x) < 0.05 && std::fabs(p.y - q.y) < 0.05) return true;
                return false;
            };
            for (const TPDFPoint& p : theirs) EXPECT_TRUE(contains(mine, p)) << key << " " << p.x << "," << p.y;
            for (const TPDFPoint& p : mine) EXPECT_TRUE(contains(theirs, p)) << key << " " << p.x << "," << p.y;
        }
    }
}

TEST(TrueTypeRasterizer, NoUnitsPerEmDrawsNothingAndDamagedProgramsNeither) {
    TPlatformFont request;
    request.Name = u"Liberation Sans";
    request.TrueTypeOnly = true;
    auto installed = TInstalledFont::Select(request);
    ASSERT_TRUE(installed);
    std::string data = installed->FontFileData();
    TPDFTrueTypeParser parser;
    parser.LoadFromString(data);
    const int32_t head = parser.FindTable("head");
    ASSERT_GE(head, 0);
    // Offset 18 of the TrueType head table is its unitsPerEm field. Zeroing its two bytes leaves
    // the program with no units per em, and the drawer must then refuse to draw.
    const uint32_t at = parser.GetDirectory()[static_cast<size_t>(head)].Offset + 18;
    data[at] = data[at + 1] = 0;
    TPDFTrueTypeRasterizer2 drawer;
    drawer.LoadFromString(data);
    TRecordingCanvas canvas;
    EXPECT_FALSE(drawer.DrawGlyph(canvas, TPDFMatrix(), 0, 0, "A"));
    TPDFTrueTypeRasterizer2 broken;
    broken.LoadFromString("not a font at all");
    EXPECT_FALSE(broken.DrawGlyph(canvas, TPDFMatrix(), 0, 0, "A"));
    // Neither the zero-units program nor the non-font string wrote any segment to the shared
    // canvas.
    EXPECT_TRUE(canvas.Ends.empty());
}

TEST(TrueTypeRasterizer, KeysFindGlyphsByUnicodeNameAndSymbolCode) {
    TPDFTrueTypeRasterizer2 fallback;
    fallback.LoadFromString(GetFallbackTrueTypeFont());
    // Flag 4 marks the font symbolic, so a CID key is looked up in the symbol range of the
    // character map, as the comment on the next line notes.
    fallback.SetSymbolicFlag(4);
    const int32_t viaCode = fallback.FindGlyph("CID:33");  // 0xF021 in the symbol map: a1
    EXPECT_GT(viaCode, 0);
    // A "PS:" name, a bare name and a symbol code all reach the same glyph. A "GID:" key gives the
    // glyph number directly, 0 and 7 included.
    EXPECT_EQ(fallback.FindGlyph("PS:a1"), viaCode);
    EXPECT_EQ(fallback.FindGlyph("a1"), viaCode);
    EXPECT_EQ(fallback.FindGlyph("GID:0"), 0);
    EXPECT_EQ(fallback.FindGlyph("GID:7"), 7);
}

// ---- text showing on pages of Type 3 squares ----

// A Type 3 font (object 10): "a" a square of 300 x 300 glyph units with width 500, "space" empty with width
// 500, "s" a glyph showing itself through the same font; FontMatrix 0.001. Pages are 100 x 30 points.
class TextShowing : public ::testing::Test {
protected:
    void SetUp() override {
        // /Widths starts at code 32: 500 for space, 64 zeros for codes 33 to 96, 500 for 'a' (97),
        // 17 zeros for 98 to 114, and 500 for 's' (115). At size 10 each glyph advances 5 points,
        // and 'a' paints a square of 3 points.
        Doc.Add(10, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 500 500] "
                    "/CharProcs << /a 11 0 R /space 12 0 R /s 13 0 R >> /Encoding << /Differences [32 /space 97 /a "
                    "115 /s] >> /FirstChar 32 /LastChar 115 /Widths [500 " + Zeros(64) + "500 " + Zeros(17) +
                        "500] /Resources << /Font << /F1 10 0 R >> >> >>");
        Doc.AddStream(11, "", "500 0 0 0 300 300 d1 0 0 300 300 re f");
        Doc.AddStream(12, "", "500 0 d0");
        // Glyph s shows s again through its own font resources before its fill. This is the
        // self-reference the faulty-font case expects to end with a warning.
        Doc.AddStream(13, "", "500 0 d0 BT /F1 10 Tf (s) Tj ET 0 0 300 300 re f");
        // Composite fonts of half-em glyphs: one-byte codes by an embedded CMap, and Identity-H.
        Doc.AddStream(16, "", "1 begincodespacerange <00> <FF> endcodespacerange 1 begincidrange <00> <FF> 0 endcidrange");
        for (const auto& [num, encoding] : {std::pair{14, "16 0 R"}, std::pair{15, "/Identity-H"}})
            Doc.Add(num, std::string("<< /Subtype /Type0 /Encoding ") + encoding +
                             " /DescendantFonts [<< /Subtype /CIDFontType0 /BaseFont /Half /DW 500 >>] >>");
    }
    static std::string Zeros(int N) {
        std::string z;
        for (int i = 0; i < N; ++i) z += "0 ";
        return z;
    }
    // Renders content on the page at 72 dpi; the pixels of one row.
    std::unique_ptr<TPDFRenderer> Render(const std::string& Content, TPDFFontCollection& Fonts) {
        // F2 has an all-zero, singular FontMatrix. F3 is ZapfDingbats, and F4 and F5 are the
        // composite fonts built in SetUp.
        auto* page = Doc.AddPage("<< /Type /Page /MediaBox [0 0 100 30] /Resources << /Font << /F1 10 0 R "
                                 "/F2 << /Subtype /Type3 /FontMatrix [0 0 0 0 0 0] /CharProcs << /a 11 0 R >> "
                                 "/FirstChar 97 /LastChar 97 /Widths [500] >> /F3 << /Subtype /Type1 /BaseFont /ZapfDingbats >> "
                                 "/F4 14 0 R /F5 15 0 R >> >> >>",
                                 Content);
        // Drawer creation is switched on for the caller's collection before rendering. Each test
        // passes a fresh collection, so no font records carry over between cases.
        Fonts.CreateGlyphDrawers = true;
        auto renderer = std::make_unique<TPDFRenderer>(&Fonts);
        renderer->GDIPlusSettings = TDravik::DefaultGDIPlusSettings();
        renderer->Resolution = 72;
        renderer->PageDictionary = page;
        renderer->RenderPage();
        return renderer;
    }
    // Which of the columns 0..99 of a row are dark: "#" dark, "." light.
    static std::string Row(TPDFRenderer& R, int32_t Y) {
        std::string row;
        // Only the pixel's lowest byte is tested against 128. For the black and white text drawn
        // here that is enough to tell ink from page.
        for (int32_t x = 0; x < 100; ++x) row += (R.Bitmap().GetPixel(x, Y) & 0xFF) < 128 ? '#' : '.';
        return row;
    }
    // The dark runs' first columns.
    static std::vector<int32_t> Starts(const std::string& Row) {
        // A column starts a run when it is dark and it is the first column or the column before it
        // is light. For example, "..##.#" gives starts 2 and 5.
        std::vector<int32_t> s;
        for (size_t i = 0; i < Row.size(); ++i)
            if (Row[i] == '#' && (i == 0 || Row[i - 1] != '#')) s.push_back(static_cast<int32_t>(i));
        return s;
    }
    TTestDocument Doc;
};

// Worked: the baseline is at y 10 on a page 30 points high, so the 3-point squares cover pixel
// rows 17 to 20 and row 18 crosses them. Each "a" advances 5 points, so "aa" at x 10 starts runs
// at 10 and 15.
TEST_F(TextShowing, GlyphPlacesFollowWidthsSpacingScalingAndTJ) {
    struct TCase {
        const char* Name;
        const char* Content;
        std::vector<int32_t> Starts;
    } cases[] = {
        {"widths", "BT /F1 10 Tf 10 10 Td (aa) Tj ET", {10, 15}},
        {"the text matrix advances", "BT /F1 10 Tf 10 10 Td (a) Tj (a) Tj ET", {10, 15}},
        {"TJ displacement", "BT /F1 10 Tf 10 10 Td [(a) -500 (a)] TJ ET", {10, 20}},
        {"character spacing", "BT /F1 10 Tf 2 Tc 10 10 Td (aa) Tj ET", {10, 17}},
        {"word spacing after a blank", "BT /F1 10 Tf 4 Tw 10 10 Td (a a) Tj ET", {10, 24}},
        // A composite font's one-byte code 32 takes word spacing, its two-byte 0x0020 does not: the "a"
        // after an invisible blank shows the advance.
        {"word spacing on a composite one-byte 32", "BT /F4 10 Tf 4 Tw 10 10 Td 3 Tr ( ) Tj 0 Tr /F1 10 Tf (a) Tj ET", {19}},
        {"no word spacing on a two-byte 0x0020", "BT /F5 10 Tf 4 Tw 10 10 Td 3 Tr <0020> Tj 0 Tr /F1 10 Tf (a) Tj ET", {15}},
        {"horizontal scaling scales the advance", "BT /F1 10 Tf 40 Tz 10 10 Td (aaa) Tj ET", {10, 12, 14}},
        {"size 20", "BT /F1 20 Tf 10 10 Td (aa) Tj ET", {10, 20}},
        {"unknown font keeps the previous one", "BT /F1 10 Tf /F9 10 Tf 10 10 Td (aa) Tj ET", {10, 15}},
        {"invisible text advances", "BT /F1 10 Tf 10 10 Td 3 Tr (a) Tj 0 Tr (a) Tj ET", {15}},
        {"quote operators start a line and set spacing", "BT /F1 10 Tf 0 TL 10 10 Td (a) ' 0 5 (aa) \" ET", {10, 20}},
    };
    for (const TCase& c : cases) {
        TPDFFontCollection fonts;
        auto r = Render(c.Content, fonts);
        EXPECT_EQ(r->ErrorText(), "") << c.Name;
        const std::string row = Row(*r, 18);
        EXPECT_EQ(Starts(row), c.Starts) << c.Name << "\n" << row;
    }
}

TEST_F(TextShowing, RiseNegativeSizeAndFaultyFontsDrawSafely) {
    TPDFFontCollection fonts;
    auto r = Render("BT /F1 10 Tf 5 Ts 10 10 Td (a) Tj ET", fonts);
    // A rise of 5 moves the square to 15 to 18 points, which is pixel rows 12 to 15, so row 18 is
    // clear and row 13 is dark.
    EXPECT_EQ(Row(*r, 18), std::string(100, '.')) << "raised by 5 points";
    EXPECT_EQ(Starts(Row(*r, 13)), std::vector<int32_t>{10});
    TPDFFontCollection flipped;
    // Size -10 mirrors the glyph through the text origin at (20,20), so it covers x 17 to 20 and y
    // 17 to 20 points. That puts pixel row 12 inside it, with its run starting at 17.
    r = Render("BT /F1 -10 Tf 20 20 Td (a) Tj ET", flipped);
    EXPECT_EQ(Starts(Row(*r, 12)), std::vector<int32_t>{17}) << "flipped about the origin, advancing by |size|";
    // A singular font matrix, and a glyph procedure that shows itself: nothing, but no failure.
    TPDFFontCollection faulty;
    // F2's zero matrix must draw nothing without failing. The self-showing "s" must end with a
    // warning from the renderer, not a stack overflow.
    r = Render("BT /F2 10 Tf 10 10 Td (aa) Tj /F1 10 Tf (s) Tj ET", faulty);
    EXPECT_EQ(r->ErrorText(), "");
    EXPECT_FALSE(faulty.Warnings().empty());
    EXPECT_FALSE(r->Warnings().empty());
}

// ZapfDingbats "n" is a filled square (x 35 to 726, y 0 to 691 of 761): at 10 points two of them leave
// 0.7 pixels between them, which stay mostly clear.
TEST_F(TextShowing, ClipModesClipToEveryGlyphOfTheTextObject) {
    TPDFFontCollection fonts;
    // 7 Tr adds each glyph to the clip without painting it. The clip is applied at ET, so the
    // later full-page fill shows only the two glyph shapes.
    auto r = Render("BT /F3 10 Tf 7 Tr 10 10 Td (n) Tj (n) Tj ET 0 0 100 30 re f", fonts);
    const std::string row = Row(*r, 16);
    // Worked: at 10 points, "n" covers x 0.35 to 7.26 after its origin, and its width 761 puts the
    // second one 7.61 further. The glyphs then cover columns 10 to 16 and 18 to 24, with column 17
    // mostly clear.
    EXPECT_EQ(row.substr(8, 20), "..#######.#######...") << "both glyphs of two show operators\n" << row;
    EXPECT_EQ(Row(*r, 5), std::string(100, '.')) << "nothing outside them";
}

// Eight levels of Type 3 fonts whose glyph shows eight glyphs of the next font, and eight levels of forms
// each drawing the next eight times: 8^8 runs within the nesting limit, ended by the page's run budget.
TEST(NestedTextRuns, FanOutEndsWithinThePagesBudget) {
    for (const bool forms : {false, true}) {
        TTestDocument doc;
        // The run budget is lowered to 2000 so that the 8^8 leaf runs of the fan-out run into it
        // quickly, well before the nesting limit.
        doc.Structure.Limits.MaxContentRuns = 2000;
        for (int32_t k = 0; k < 8; ++k) {
            const std::string next = std::to_string(21 + k) + " 0 R";
            // Each level above the last shows eight copies of the next level. The last level, k =
            // 7, only fills the unit square, so the object 28 its resources name is never used.
            const std::string show = k < 7 ? (forms ? "/X Do /X Do /X Do /X Do /X Do /X Do /X Do /X Do"
                                                    : "BT /N 1 Tf (aaaaaaaa) Tj ET")
                                           : "0 0 1 1 re f";
            if (forms) {
                doc.AddStream(20 + k, "/Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /X " + next + " >> >>",
                              show);
            } else {
                // A width of 0 and FontMatrix identity at size 1 put every glyph of every level on
                // the same unit square at the origin. At 72 dpi that is pixel (0,9) of the 10×10
                // page.
                doc.Add(20 + k, "<< /Subtype /Type3 /FontMatrix [1 0 0 1 0 0] /CharProcs << /a " + std::to_string(40 + k) +
                                    " 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [0] "
                                    "/Resources << /Font << /N " + next + " >> >> >>");
                doc.AddStream(40 + k, "", "0 0 d0 " + show);
            }
        }
        auto* page = doc.AddPage("<< /MediaBox [0 0 10 10] /Resources << /Font << /F 20 0 R >> /XObject << /X 20 0 R >> >> >>",
                                 forms ? "/X Do" : "BT /F 1 Tf (a) Tj ET");
        TPDFFontCollection fonts;
        fonts.CreateGlyphDrawers = true;
        TPDFRenderer renderer(&fonts);
        renderer.GDIPlusSettings = TDravik::DefaultGDIPlusSettings();
        renderer.Resolution = 72;
        renderer.PageDictionary = page;
        renderer.RenderPage();
        EXPECT_EQ(renderer.ErrorText(), "") << forms;
        // The budget is reported as a warning that mentions nested contents, not as an error, and
        // the runs made before it stay drawn.
        EXPECT_TRUE(std::any_of(renderer.Warnings().begin(), renderer.Warnings().end(), [](const auto& w) {
            return w.Text.find("nested contents") != std::string::npos;
        })) << forms;
        EXPECT_LT((renderer.Bitmap().GetPixel(0, 9) & 0xFF), 128) << "the runs within the budget are drawn; " << forms;
    }
}

// ---- fixtures against the outside renderers and pdftotext ----

struct TFixture {
    const char* File;
    double Dpi;
};

class TextOracles : public ::testing::TestWithParam<TFixture> {};

TEST_P(TextOracles, LooksAsTheOutsideReadersDrawIt) {
    // The comparison runs through a Python tool that needs Pillow and numpy; without them the case
    // is skipped, not failed.
    if (!HaveCompareTool()) GTEST_SKIP() << "Pillow and numpy are needed for the comparison";
    const TFixture& f = GetParam();
    const std::string pdf = kTextFixtures + f.File;
    TDravik0816 dravik;
    ASSERT_TRUE(dravik.LoadFromFile(std::u16string(pdf.begin(), pdf.end()), u""));
    TMemoryStream stream;
    // Page 1 is rendered at the fixture's resolution into a memory stream; the call must report
    // one page rendered.
    ASSERT_EQ(dravik.RenderPageImage(f.Dpi, 1, 0, stream), 1);
    EXPECT_EQ(dravik.RenderErrorText(), "");
    // The label is the file name with its four-character ".pdf" removed, then the resolution. For
    // example, cid.pdf at 150 gives "cid_150", which names the saved bitmap and any failure
    // output.
    const std::string label = std::string(f.File).substr(0, std::string(f.File).size() - 4) + "_" +
                              std::to_string(int(f.Dpi));
    TTempDir dir("text-oracles");
    const std::string ours = dir.Write(label + ".bmp", stream.Bytes());
    // The tool compares our bitmap with the outside renderers' output for the same page and
    // resolution. It stores failure images under the label in kFailureFolder, and a zero exit code
    // means the two agreed.
    const auto check = RunCommand("/usr/bin/python3 " + ShellQuote(kCompareTool) + " check " + ShellQuote(pdf) + " 1 " +
                                  std::to_string(f.Dpi) + " " + ShellQuote(ours) + " --save-dir " +
                                  ShellQuote(kFailureFolder) + " --name " + label);
    EXPECT_EQ(check.ExitCode, 0) << label << "\n" << check.Output;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TextOracles,
                         ::testing::Values(TFixture{"type1.pdf", 72}, TFixture{"type1-matrix.pdf", 72},
                                           TFixture{"cff.pdf", 72}, TFixture{"type3.pdf", 72},
                                           TFixture{"modes.pdf", 72}, TFixture{"truetype.pdf", 72},
                                           TFixture{"japanese.pdf", 72}, TFixture{"cid.pdf", 72},
                                           TFixture{"standard14.pdf", 72}, TFixture{"substitutes.pdf", 72},
                                           TFixture{"type1-lengths.pdf", 72}, TFixture{"cff-encoding.pdf", 72},
                                           TFixture{"type3-outlines.pdf", 72}, TFixture{"type3-outlines.pdf", 150},
                                           TFixture{"modes.pdf", 150},
                                           TFixture{"cid.pdf", 150}));

// The Unicode text our collection gives for every string shown on page 1, in order, without white space.
std::u16string CollectedText(const std::string& Path) {
    TPDFDocument doc;
    TMemoryStream file(ReadFileBytes(Path));
    doc.LoadFromStream(file, u"");
    TPDFDictionary* page = doc.PageTree()->GetPageDict(1);
    // The page's /Resources and its /Font dictionary are resolved. Fonts are then selected by the
    // names the content uses with Tf.
    auto* resources = PDFCast<TPDFDictionary>(ResolvePDFObject(page->GetValue("Resources"), {}));
    auto* fontDict = PDFCast<TPDFDictionary>(ResolvePDFObject(resources->GetValue("Font"), {}));
    std::string content;
    // /Contents may be one stream or an array of streams. Array parts are joined with a space so
    // the last token of one stream cannot run into the first of the next.
    TPDFObject* contents = ResolvePDFObject(page->GetValue("Contents"), {});
    if (auto* s = PDFCast<TPDFStream>(contents)) content = s->GetDecodedData();
    if (auto* a = PDFCast<TPDFArray>(contents))
        for (int32_t i = 0; i < a->Count(); ++i)
            if (auto* s = PDFCast<TPDFStream>(ResolvePDFObject(a->GetItem(i), {}))) content += s->GetDecodedData() + " ";
    TPDFFontCollection fonts;
    fonts.CreateGlyphDrawers = true;
    std::u16string text;
    std::vector<std::string> operands;
    auto show = [&](const std::string& token) {
        // A token that starts with "(" is a literal string. Any other shown token starts with "<"
        // and is decoded as hex.
        const std::string bytes = token[0] == '(' ? TPDFStructure::DecodeLiteralString(token) : TPDFStructure::DecodeHexString(token);
        TPDFFontCollectionData* f = fonts.CurrentFont();
        if (!f) return;
        TDravikCodeList codes;
        // A composite font splits the bytes into codes through its CMap. A simple font takes each
        // byte as one code.
        if (f->IsComposite) {
            fonts.GetCharCodes(bytes, codes);
        } else {
            for (unsigned char b : bytes) codes.push_back(b);
        }
        for (uint16_t c : codes) {
            std::u16string u;
            fonts.GetCharUnicode(c, u);
            // Only characters above 32 are kept, so blanks and control characters are dropped here
            // just as they are from pdftotext's output.
            for (char16_t ch : u)
                if (ch > 32) text += ch;
        }
    };
    size_t i = 0;
    while (i < content.size()) {
        const char c = content[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        // Literal strings may nest. depth counts "(" and ")", a backslash skips the character
        // after it, and the token ends after the ")" that brings depth back to 0. For example,
        // "(a(b)c)" goes to depth 1, 2, 1, 0.
        if (c == '(') {
            int depth = 0;
            for (end = i; end < content.size(); ++end) {
                if (content[end] == '\\') {
                    ++end;
                    continue;
                }
                if (content[end] == '(') ++depth;
                if (content[end] == ')' && --depth == 0) break;
            }
            ++end;
        } else if (c == '<' && i + 1 < content.size() && content[i + 1] != '<') {
            end = content.find('>', i) + 1;
        } else if (c != '[' && c != ']') {
            while (end < content.size() && !std::isspace(static_cast<unsigned char>(content[end])) &&
                   std::string_view("()<>[]/").find(content[end]) == std::string_view::npos)
                ++end;
        }
        const std::string token = content.substr(i, end - i);
        i = end;
        // Tf takes the second-to-last operand as the font name, with its "/" removed. Only fonts
        // that the resource dictionary gives by reference are selected; any other font name is
        // skipped.
        if (token == "Tf" && operands.size() >= 2) {
            const std::string name = operands[operands.size() - 2].substr(1);
            if (auto* ref = PDFCast<TPDFIndRef>(fontDict->GetValue(name))) fonts.SelectFontByReference(ref);
        } else if (token == "Tj" || token == "TJ" || token == "'" || token == "\"") {
            for (const std::string& o : operands)
                if (!o.empty() && (o[0] == '(' || o[0] == '<')) show(o);
        }
        // A token that starts with a letter, or a quote operator, ends the operand list. The Tf
        // and show branches above have already used the operands before they are cleared.
        if (std::isalpha(static_cast<unsigned char>(token[0])) || token == "'" || token == "\"") {
            operands.clear();
        } else if (token != "[" && token != "]") {
            operands.push_back(token);
        }
    }
    return text;
}

TEST(TextUnicode, EqualsWhatPdftotextReads) {
    if (!testsupport::HaveTool("pdftotext -v")) GTEST_SKIP() << "pdftotext is needed";
    for (const char* file : {"type1.pdf", "cff.pdf", "truetype.pdf", "japanese.pdf", "cid.pdf", "standard14.pdf",
                             "cmaps.pdf", "scripts.pdf"}) {
        const std::string pdf = kTextFixtures + file;
        // -raw keeps the content-stream order, so the output can be compared with the strings
        // collected in order here. The "-" sends the text to standard output.
        const auto result = RunCommand("pdftotext -raw -enc UTF-8 " + ShellQuote(pdf) + " -");
        ASSERT_EQ(result.ExitCode, 0) << file;
        std::u16string theirs, all;
        UTF8ToWideString(result.Output, all);
        for (char16_t ch : all)
            if (ch > 32 && ch != 0x0C) theirs += ch;
        const std::u16string ours = CollectedText(pdf);
        // Both sides are compared as UTF-8 so that a mismatch prints readable text for the file.
        EXPECT_EQ(WideStringToUTF8(ours), WideStringToUTF8(theirs)) << file;
    }
}

}  // namespace
}  // namespace brinvale
