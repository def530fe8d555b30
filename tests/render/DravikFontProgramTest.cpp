// Embedded font programs read by their own bytes: the kind the bytes tell, programs under another key or in
// another kind of font dictionary than their own, and programs that claim a kind and are damaged. How their
// glyphs look beside the outside readers is in RenderOracleTest (ProgramsByTheirBytes).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "RenderTestSupport.h"
#include "Type1TestSupport.h"
#include "pdf/render/DravikFontRasterizer.h"
#include "pdf/render/DravikTrueTypeRasterizer.h"

namespace brinvale {
namespace {

using rendertest::TTestDocument;
using testsupport::Be;
using testsupport::BuildCff;
using testsupport::T1Number;
using testsupport::TCffFont;
using testsupport::Type1PrivatePart;

const std::string kFontFixtures = std::string(BRINVALE_FIXTURES) + "/render-fonts/";

std::string FixtureBytes(const std::string& Name) {
    std::ifstream in(kFontFixtures + Name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Bytes(std::initializer_list<int> Values) {
    std::string s;
    for (const int v : Values) s += static_cast<char>(v);
    return s;
}

// A collection ("ttcf", one font) whose font starts at At and begins with Font.
std::string Collection(std::string_view Font, uint32_t At = 16) {
    std::string s = "ttcf" + Be(0x10000, 4) + Be(1, 4) + Be(At, 4);
    s.resize(std::max<size_t>(s.size(), At), '\0');
    return s + std::string(Font);
}

// A whole sfnt font as the only font of a collection, its table offsets counted from the collection's start.
std::string CollectionOf(std::string Font) {
    const uint32_t at = 16;
    const size_t tables = (uint8_t(Font[4]) << 8) | uint8_t(Font[5]);
    for (size_t i = 0; i < tables; ++i) {
        const size_t entry = 12 + 16 * i + 8;
        uint32_t offset = 0;
        for (size_t k = 0; k < 4; ++k) offset = (offset << 8) | uint8_t(Font[entry + k]);
        Font.replace(entry, 4, Be(offset + at, 4));
    }
    return Collection(Font, at);
}

TEST(SniffFontProgram, TellsAProgramsKindByItsOwnBytes) {
    using K = TFontProgramKind;
    const std::string tail(12, '\0');
    const std::string trueTypeTag = Bytes({0, 1, 0, 0});
    struct TCase {
        const char* Label;
        std::string Data;
        K Kind;
    };
    const TCase cases[] = {
        {"TrueType, version 1.0", trueTypeTag + tail, K::TrueType},
        {"TrueType, Apple's tag", "true" + tail, K::TrueType},
        {"OpenType with CFF outlines", "OTTO" + tail, K::OpenTypeCFF},
        {"a Type 1 font in an sfnt wrapper", "typ1" + tail, K::SfntType1},
        {"a tag alone still claims its kind", trueTypeTag, K::TrueType},
        {"a collection: the kind of its first font", Collection(trueTypeTag + tail), K::TrueType},
        {"a collection of OpenType fonts", Collection("OTTO" + tail), K::OpenTypeCFF},
        {"a collection of a collection", Collection("ttcf" + tail), K::Unknown},
        {"a collection whose font lies past its end", "ttcf" + Be(0x10000, 4) + Be(1, 4) + Be(4000, 4) + "OTTO" + tail,
         K::Unknown},
        {"a collection whose font is cut inside its header", Collection("OTTO" + tail).substr(0, 20), K::Unknown},
        {"a collection of no fonts", "ttcf" + Be(0x10000, 4) + Be(0, 4) + Be(16, 4) + "OTTO" + tail, K::Unknown},
        {"a collection cut in its own header", "ttcf" + Be(0x10000, 4), K::Unknown},
        {"bare CFF", Bytes({1, 0, 4, 1}) + tail, K::BareCFF},
        {"bare CFF with a longer header", Bytes({1, 0, 5, 2, 0}) + tail, K::BareCFF},
        {"bare CFF, its header alone", Bytes({1, 0, 4, 4}), K::BareCFF},
        {"a CFF header shorter than 4 bytes", Bytes({1, 0, 3, 1}) + tail, K::Unknown},
        {"CFF2, which is not read", Bytes({2, 0, 5, 0, 0}) + tail, K::Unknown},
        {"Type 1 text", "%!PS-AdobeFont-1.0: Boxes 001.000\n", K::Type1},
        {"Type 1 text, its marker alone", "%!", K::Type1},
        {"Type 1 in PFB segments", Bytes({0x80, 1, 4, 0, 0, 0}) + "%!PS", K::Type1},
        {"PFB beginning with a binary segment", Bytes({0x80, 2, 4, 0, 0, 0}) + tail, K::Unknown},
        {"Type 1 text after a line break", "\r\n%!PS-AdobeFont-1.0", K::Unknown},
        {"a lower-case tag", "otto" + tail, K::Unknown},
        {"three bytes of a TrueType tag", Bytes({0, 1, 0}), K::Unknown},
        {"one byte", Bytes({1}), K::Unknown},
        {"nothing", "", K::Unknown},
        {"text", std::string(200, 'x'), K::Unknown},
    };
    for (const TCase& c : cases) EXPECT_EQ(SniffFontProgram(c.Data), c.Kind) << c.Label;
}

class EmbeddedPrograms : public ::testing::Test {
protected:
    TTestDocument Doc;
    TPDFFontCollection Fonts;

    EmbeddedPrograms() { Fonts.CreateGlyphDrawers = true; }
    // Loads a font of the given subtype whose descriptor holds Program under Key (object Num, the program
    // Num + 100, its stream entries FileEntries); a CID font comes inside a Type 0 font, its CIDs by
    // Identity-H. Returns the font's record.
    const TPDFFontCollectionData& Load(int32_t Num, std::string_view Subtype, std::string_view Key,
                                       std::string_view Program, std::string_view FileEntries = "",
                                       std::string_view MoreEntries = "") {
        Doc.AddStream(Num + 100, FileEntries, Program);
        const std::string descriptor =
            "/FontDescriptor << /Flags 32 /" + std::string(Key) + " " + std::to_string(Num + 100) + " 0 R >>";
        const std::string subtype(Subtype);
        if (subtype.starts_with("CIDFont")) {
            Doc.Add(Num, "<< /Subtype /Type0 /BaseFont /Helvetica /Encoding /Identity-H /DescendantFonts [<< /Subtype /" +
                             subtype + " /BaseFont /Helvetica /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                                       "/Supplement 0 >> " + descriptor + " " + std::string(MoreEntries) + " >>] >>");
        } else {
            Doc.Add(Num, "<< /Subtype /" + subtype + " /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 65 "
                         "/LastChar 65 /Widths [667] " + descriptor + " " + std::string(MoreEntries) + " >>");
        }
        Fonts.SelectFontByReference(Doc.Structure.NewIndRef(Num, 0));
        return *Fonts.CurrentFont();
    }
};

// Whether the drawer of a record finds Key in its own TrueType, Type 1 or CFF program and the glyph has an
// outline there.
bool ProgramDrawsGlyph(const TPDFFontCollectionData& Font, std::string_view Key) {
    if (auto* trueType = dynamic_cast<TPDFTrueTypeRasterizer2*>(Font.Drawer.get())) return trueType->FindGlyph(Key) > 0;
    if (auto* program = dynamic_cast<TPDFType1Rasterizer*>(Font.Drawer.get())) {
        const TPDFGlyphOutline& outline = program->Decoder.GetGlyphOutline(program->ProgramKey(Key));
        return outline.Complete && !outline.Commands().empty();
    }
    return false;
}

// A small Type 1 program as text, its "A" a square.
std::string Type1Program() {
    const std::string square = T1Number(0) + T1Number(500) + "\x0d" + T1Number(100) + T1Number(0) + "\x15" +
                               T1Number(300) + T1Number(0) + "\x05" + T1Number(0) + T1Number(300) + "\x05" +
                               T1Number(-300) + T1Number(0) + "\x05\x09\x0e";
    return "%!PS-AdobeFont-1.0: Boxes 001.000\n/FontName /Boxes def\n/Encoding StandardEncoding def\n"
           "currentfile eexec\n" +
           Type1PrivatePart({}, {{".notdef", T1Number(0) + T1Number(500) + "\x0d\x0e"}, {"A", square}}) +
           std::string(512, '0') + "\ncleartomark\n";
}

// A bare CFF program whose glyph 34 (the standard charset's "A") is a square.
std::string CffProgram() {
    TCffFont font;
    const std::string square = testsupport::T2({100, 0}, "\x15") + testsupport::T2({300, 0}, "\x05") +
                               testsupport::T2({0, 300}, "\x05") + testsupport::T2({-300, 0}, "\x05") + "\x0e";
    for (int g = 0; g < 35; ++g) font.CharStrings.push_back(g == 34 ? square : std::string("\x0e"));
    return BuildCff(font);
}

// Programs are read by their bytes whichever key holds them and whatever the font dictionary calls them,
// without a warning; a CID font over its own program takes /CIDToGIDMap under either kind.
TEST_F(EmbeddedPrograms, AreReadByTheirBytesWhereverTheySit) {
    const std::string trueType = FixtureBytes("cmap-unicode.ttf");
    ASSERT_FALSE(trueType.empty());
    struct TCase {
        const char* Label;
        const char* Subtype;
        const char* Key;
        std::string Program;
        const char* FileEntries;
        bool TrueTypeDrawer;
        const char* GlyphKey;
    };
    const TCase cases[] = {
        {"TrueType in /FontFile under /Type1", "Type1", "FontFile", trueType, "", true, "A"},
        {"TrueType in /FontFile3 /OpenType under /TrueType", "TrueType", "FontFile3", trueType, "/Subtype /OpenType",
         true, "A"},
        {"a collection of one TrueType font under /TrueType", "TrueType", "FontFile2", CollectionOf(trueType), "", true,
         "A"},
        {"Type 1 text in /FontFile2 under /TrueType", "TrueType", "FontFile2", Type1Program(), "", false, "A"},
        {"Type 1 text in /FontFile3 under /Type1", "Type1", "FontFile3", Type1Program(), "/Subtype /Type1C", false, "A"},
        {"bare CFF in /FontFile2 under /TrueType", "TrueType", "FontFile2", CffProgram(), "", false, "A"},
        {"bare CFF in /FontFile under /Type1", "Type1", "FontFile", CffProgram(), "", false, "A"},
        {"TrueType under CIDFontType0", "CIDFontType0", "FontFile3", trueType, "/Subtype /OpenType", true, "GID:1"},
        {"bare CFF under CIDFontType2", "CIDFontType2", "FontFile2", CffProgram(), "", false, "GID:34"},
    };
    int32_t num = 1;
    for (const TCase& c : cases) {
        const size_t warnings = Fonts.Warnings().size();
        const TPDFFontCollectionData& font = Load(num++, c.Subtype, c.Key, c.Program, c.FileEntries);
        EXPECT_EQ(Fonts.Warnings().size(), warnings) << c.Label << ": " << Fonts.Warnings().back().Text;
        ASSERT_NE(font.Drawer, nullptr) << c.Label;
        EXPECT_FALSE(font.Substituted) << c.Label;
        EXPECT_EQ(dynamic_cast<TPDFTrueTypeRasterizer2*>(font.Drawer.get()) != nullptr, c.TrueTypeDrawer) << c.Label;
        const std::string key = font.IsComposite ? std::string(c.GlyphKey) : font.GlyphNames[65];
        EXPECT_TRUE(ProgramDrawsGlyph(font, key)) << c.Label << " " << key;
    }
    // The map of a CIDFontType0 over its own program.
    Doc.AddStream(99, "", Bytes({0, 0, 0, 2}));
    const TPDFFontCollectionData& mapped =
        Load(num++, "CIDFontType0", "FontFile2", trueType, "", "/CIDToGIDMap 99 0 R");
    uint32_t glyph = 0;
    ASSERT_TRUE(mapped.MapCode(1, glyph));
    EXPECT_EQ(glyph, 2u);
}

// A program that claims a kind by its bytes but is damaged gives a warning and the installed font, under
// whichever key and kind of font it sits; bytes that claim nothing are read as their key says.
TEST_F(EmbeddedPrograms, DamagedProgramsWarnAndGiveWayToAnInstalledFont) {
    const std::string trueType = FixtureBytes("cmap-unicode.ttf");
    ASSERT_GT(trueType.size(), 300u);
    // The same font with its glyf table renamed, and with the OpenType tag.
    std::string noGlyf = trueType, openTypeTag = trueType;
    noGlyf.replace(noGlyf.find("glyf"), 4, "glyx");
    openTypeTag.replace(0, 4, "OTTO");
    struct TCase {
        const char* Label;
        const char* Subtype;
        const char* Key;
        std::string Program;
    };
    const TCase cases[] = {
        {"a TrueType tag and a directory of nothing", "Type1", "FontFile", Bytes({0, 1, 0, 0, 0, 9}) + std::string(6, '\0')},
        {"TrueType cut inside its tables", "TrueType", "FontFile3", trueType.substr(0, 300)},
        {"a TrueType tag without glyf", "TrueType", "FontFile2", noGlyf},
        {"the OpenType tag without a CFF table", "Type1", "FontFile2", openTypeTag},
        {"a collection whose font is cut off", "TrueType", "FontFile", Collection(Bytes({0, 1, 0, 0, 0, 5}))},
        {"a collection naming a font past its end", "Type1", "FontFile2",
         "ttcf" + Be(0x10000, 4) + Be(1, 4) + Be(1u << 30, 4) + "OTTO" + std::string(12, '\0')},
        {"a CFF header alone", "TrueType", "FontFile2", Bytes({1, 0, 4, 1})},
        {"a CFF header longer than the program", "Type1", "FontFile", Bytes({1, 0, 255, 4, 0, 1})},
        {"Type 1 text without its encrypted part", "TrueType", "FontFile2", "%!PS-AdobeFont-1.0: Cut\n/FontName /Cut def\n"},
        {"a PFB segment longer than the data", "Type1", "FontFile3", Bytes({0x80, 1, 0xFF, 0xFF, 0, 0}) + "%!PS"},
        {"a Type 1 font in an sfnt wrapper", "Type1", "FontFile", "typ1" + std::string(12, '\0')},
        {"text in /FontFile2", "Type1", "FontFile2", std::string(200, 'x')},
        {"text in /FontFile3", "TrueType", "FontFile3", std::string(200, 'x')},
        {"a cut TrueType program under CIDFontType0", "CIDFontType0", "FontFile", trueType.substr(0, 300)},
        {"a CFF header alone under CIDFontType2", "CIDFontType2", "FontFile3", Bytes({1, 0, 4, 1})},
    };
    int32_t num = 1;
    for (const TCase& c : cases) {
        const size_t warnings = Fonts.Warnings().size();
        const TPDFFontCollectionData& font = Load(num++, c.Subtype, c.Key, c.Program);
        EXPECT_GT(Fonts.Warnings().size(), warnings) << c.Label;
        ASSERT_NE(font.Drawer, nullptr) << c.Label;
        EXPECT_TRUE(font.Substituted) << c.Label;
    }
}

}  // namespace
}  // namespace brinvale
