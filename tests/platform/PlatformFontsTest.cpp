// The installed-font layer on the pinned fonts and the project's own fixture fonts (a collection, a font
// with a restricted licence), with fontTools as the oracle for what the fonts hold.
#include "platform/PlatformFonts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "FontFacts.h"
#include "TestSupport.h"
#include "platform/PlatformFontsInternal.h"

namespace brinvale {
namespace {

using testsupport::Fact;
using testsupport::FontFacts;

// The fixture fonts join the pinned ones before any test chooses a font (not at start-up: listing the
// tests must not touch fontconfig).
class PlatformFontsTest : public ::testing::Test {
protected:
    // Runs once, before the suite's first test, so every test can select the fixture families
    // (Brinvale Test Alpha, Beta and Restricted) alongside the pinned fonts.
    static void SetUpTestSuite() { ASSERT_TRUE(testsupport::InstallFixtureFonts()); }
};

// The default size 750 gives an em of 1000 pixels (see EmPixelsAtTheFixedScreenResolution), so at
// that size outline coordinates come out in thousandths of an em: Liberation Sans's 2048 units per
// em scale by 1000/2048.
std::unique_ptr<TInstalledFont> SelectFont(const std::u16string& name, bool bold = false, bool italic = false,
                                           int32_t charset = DEFAULT_CHARSET, int32_t size = 750) {
    TPlatformFont font;
    font.Name = name;
    font.Style = {bold, italic};
    font.Charset = charset;
    font.Size = size;
    return TInstalledFont::Select(font);
}

// Expectations name the chosen file without its directory.
std::string FileName(const TInstalledFont& font) {
    return std::filesystem::path(font.Face().FilePath).filename().string();
}

// at() throws on a missing word and stoi on a non-numeric one; either way gtest reports the
// exception as a failure of the running test.
int32_t FactInt(const std::vector<std::string>& words, size_t i) { return std::stoi(words.at(i)); }

TEST_F(PlatformFontsTest, FamilyStyleAndCharsetChooseTheFace) {
    struct TCase {
        std::u16string Name;
        bool Bold, Italic;
        int32_t Charset;
        std::string File;
    } cases[] = {
        {u"Liberation Sans", false, false, DEFAULT_CHARSET, "LiberationSans-Regular.ttf"},
        {u"Liberation Sans", true, false, DEFAULT_CHARSET, "LiberationSans-Bold.ttf"},
        {u"Liberation Sans", false, true, DEFAULT_CHARSET, "LiberationSans-Italic.ttf"},
        {u"Liberation Sans", true, true, ANSI_CHARSET, "LiberationSans-BoldItalic.ttf"},
        {u"liberationsans", false, false, DEFAULT_CHARSET, "LiberationSans-Regular.ttf"},
        // The metric aliases of the pinned set stand in for the Windows families the engine names.
        {u"Arial", false, false, DEFAULT_CHARSET, "LiberationSans-Regular.ttf"},
        {u"Times New Roman", false, true, DEFAULT_CHARSET, "LiberationSerif-Italic.ttf"},
        {u"Courier New", true, false, DEFAULT_CHARSET, "LiberationMono-Bold.ttf"},
        {u"MS Mincho", false, false, SHIFTJIS_CHARSET, "ipam.ttf"},
        {u"MS UI Gothic", false, false, SHIFTJIS_CHARSET, "ipag.ttf"},
        // A family nobody has still gives a font: DejaVu, or a Japanese one when the set asks for it.
        {u"No Such Family", false, false, DEFAULT_CHARSET, "DejaVuSans.ttf"},
        {u"", false, false, DEFAULT_CHARSET, "DejaVuSans.ttf"},
        {u"Brinvale Test Beta", false, false, DEFAULT_CHARSET, "BrinvaleTestPair.ttc"},
    };
    // Each case goes through the whole selection route. The failure message narrows the family
    // name one char16_t at a time, which reads correctly only for ASCII names.
    for (const TCase& c : cases) {
        auto font = SelectFont(c.Name, c.Bold, c.Italic, c.Charset);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(FileName(*font), c.File) << std::string(c.Name.begin(), c.Name.end());
    }
    // The Japanese fallback is checked only by its "ipa" prefix, so either IPA face passes. With
    // DEFAULT_CHARSET the same unknown family gave DejaVuSans.ttf above, so the charset alone
    // changes the fallback.
    auto japanese = SelectFont(u"No Such Family", false, false, SHIFTJIS_CHARSET);
    ASSERT_NE(japanese, nullptr);
    EXPECT_EQ(FileName(*japanese).substr(0, 3), "ipa");
}

TEST_F(PlatformFontsTest, ReportsTheChosenFace) {
    auto beta = SelectFont(u"Brinvale Test Beta");
    ASSERT_NE(beta, nullptr);
    // Beta is the second face of BrinvaleTestPair.ttc, so it reports face index 1 and
    // InCollection. Alpha is index 0, as AFaceOfACollectionIsWrittenOutOnItsOwn checks.
    EXPECT_EQ(beta->Face().Family, u"Brinvale Test Beta");
    EXPECT_TRUE(beta->Face().InCollection);
    EXPECT_EQ(beta->Face().FaceIndex, 1);
    EXPECT_EQ(beta->Face().Format, TPlatformFontFormat::TrueType);

    auto mincho = SelectFont(u"MS Mincho", false, false, SHIFTJIS_CHARSET);
    ASSERT_NE(mincho, nullptr);
    EXPECT_EQ(mincho->Face().Family, u"IPAMincho");  // the English name, not IPA明朝

    // A width variant keeps its own family name rather than being folded into DejaVu Sans.
    auto condensed = SelectFont(u"DejaVu Sans Condensed");
    ASSERT_NE(condensed, nullptr);
    EXPECT_EQ(condensed->Face().Family, u"DejaVu Sans Condensed");
}

TEST_F(PlatformFontsTest, TrueTypeOnlyNeverChoosesCffOutlines) {
    TPlatformFont font;
    font.Name = u"Nimbus Sans";
    // Without TrueTypeOnly, the URW family resolves to its .otf, whose outlines are CFF.
    auto any = TInstalledFont::Select(font);
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(any->Face().Format, TPlatformFontFormat::OpenTypeCFF);
    EXPECT_EQ(FileName(*any), "NimbusSans-Regular.otf");

    // The same request with the flag set must switch to a face with TrueType outlines; its file
    // data then starts with the TrueType sfnt version 0x00010000.
    font.TrueTypeOnly = true;
    auto trueType = TInstalledFont::Select(font);
    ASSERT_NE(trueType, nullptr);
    EXPECT_EQ(trueType->Face().Format, TPlatformFontFormat::TrueType);
    EXPECT_EQ(trueType->FontFileData().substr(0, 4), std::string("\0\1\0\0", 4));
}

// The standard fonts' URW faces are found by path without fontconfig; the face must be the one fontconfig
// would have chosen, or pages drawn in them would change with the route taken.
TEST_F(PlatformFontsTest, FacesFoundByPathAreFontconfigsChoice) {
    struct TCase {
        std::u16string Name;
        bool Bold, Italic;
        int32_t Charset;
        bool TrueTypeOnly;
        bool ByPath;
    };
    // ByPath says whether KnownFace must answer without fontconfig. The false rows show requests
    // left to fontconfig: a style the face would have to simulate, a TrueType-only request, the
    // Russian charset, a name not spelled exactly (case differs), and a family outside the URW
    // set.
    const TCase cases[] = {
        {u"Nimbus Sans", false, false, DEFAULT_CHARSET, false, true},
        {u"Nimbus Sans", true, true, ANSI_CHARSET, false, true},
        {u"Nimbus Roman", false, true, DEFAULT_CHARSET, false, true},
        {u"Nimbus Roman", true, false, DEFAULT_CHARSET, false, true},
        {u"Nimbus Mono PS", true, true, DEFAULT_CHARSET, false, true},
        {u"Nimbus Mono PS", false, false, DEFAULT_CHARSET, false, true},
        {u"Standard Symbols PS", false, false, DEFAULT_CHARSET, false, true},
        {u"Standard Symbols PS", true, false, DEFAULT_CHARSET, false, false},  // simulated: left to fontconfig
        {u"Nimbus Sans", false, false, DEFAULT_CHARSET, true, false},          // CFF outlines refused
        {u"Nimbus Sans", false, false, RUSSIAN_CHARSET, false, false},
        {u"nimbus sans", false, false, DEFAULT_CHARSET, false, false},
        {u"Liberation Sans", false, false, DEFAULT_CHARSET, false, false},
    };
    for (const TCase& c : cases) {
        TPlatformFont font;
        font.Name = c.Name;
        font.Style = {c.Bold, c.Italic};
        font.Charset = c.Charset;
        font.TrueTypeOnly = c.TrueTypeOnly;
        // The label tells the cases apart when several share a family.
        const std::string label = std::string(c.Name.begin(), c.Name.end()) + (c.Bold ? " bold" : "") + (c.Italic ? " italic" : "");
        // KnownFace returns an empty optional when the request is left to fontconfig. Only when it
        // answers is fontconfig asked too, and then every field of the two faces must agree, the
        // simulation flags included.
        const auto direct = fontfiles::KnownFace(font);
        ASSERT_EQ(direct.has_value(), c.ByPath) << label;
        if (!direct) continue;
        const auto matched = fontfiles::MatchThroughFontconfig(font);
        ASSERT_TRUE(matched) << label;
        EXPECT_EQ(direct->FilePath, matched->FilePath) << label;
        EXPECT_EQ(direct->Family, matched->Family) << label;
        EXPECT_EQ(direct->FaceIndex, matched->FaceIndex) << label;
        EXPECT_EQ(direct->InCollection, matched->InCollection) << label;
        EXPECT_EQ(direct->Format, matched->Format) << label;
        EXPECT_EQ(direct->SimulatedBold, matched->SimulatedBold) << label;
        EXPECT_EQ(direct->SimulatedItalic, matched->SimulatedItalic) << label;
    }
    // FamilyFoundByPath judges a family name alone: true for a URW family, false for Liberation.
    EXPECT_TRUE(FamilyFoundByPath(u"Nimbus Roman"));
    EXPECT_FALSE(FamilyFoundByPath(u"Liberation Serif"));
}

TEST_F(PlatformFontsTest, StylesTheFaceLacksAreSimulated) {
    auto gothic = SelectFont(u"IPAGothic");
    // IPAGothic has a regular face only, so the bold and italic requests get that face with the
    // missing style flagged for simulation. Liberation Sans has a real bold italic file, so
    // nothing is simulated for it.
    auto bold = SelectFont(u"IPAGothic", true, false);
    auto italic = SelectFont(u"IPAGothic", false, true);
    ASSERT_TRUE(gothic && bold && italic);
    EXPECT_FALSE(gothic->Face().SimulatedBold || gothic->Face().SimulatedItalic);
    EXPECT_TRUE(bold->Face().SimulatedBold);
    EXPECT_TRUE(italic->Face().SimulatedItalic);
    EXPECT_FALSE(SelectFont(u"Liberation Sans", true, true)->Face().SimulatedBold);

    // 'l' is a single stem, so both the widening of simulated bold and the shear of simulated
    // italic move its rightmost point.
    const auto plain = gothic->GlyphOutline(U'l'), heavy = bold->GlyphOutline(U'l'), slanted = italic->GlyphOutline(U'l');
    ASSERT_TRUE(plain && heavy && slanted);
    EXPECT_GT(heavy->AdvanceX, plain->AdvanceX);
    // Takes the largest X among contour starts and each segment's first point: the end of a line,
    // or the first control point of a curve. -1e9 lies below any coordinate, so an outline with no
    // contours yields -1e9.
    const auto xMax = [](const TPlatformGlyphOutline& outline) {
        double x = -1e9;
        for (const auto& contour : outline.Contours) {
            x = std::max(x, contour.Start.X);
            for (const auto& segment : contour.Segments) x = std::max(x, segment.Points[0].X);
        }
        return x;
    };
    EXPECT_GT(xMax(*heavy), xMax(*plain));
    EXPECT_GT(xMax(*slanted), xMax(*plain));  // the top of the stem leans to the right
}

TEST_F(PlatformFontsTest, EmPixelsAtTheFixedScreenResolution) {
    EXPECT_EQ(ScreenPixelsPerInch(), 96);
    // The expected pixels equal size × 96 / 72, rounded. For example, 28 gives 37.33, so 37, and
    // 750 gives exactly 1000. Zero and negative sizes still give one pixel, never zero.
    for (auto [size, pixels] : {std::pair{750, 1000}, {28, 37}, {12, 16}, {9, 12}, {0, 1}, {-5, 1}})
        EXPECT_EQ(SelectFont(u"Liberation Sans", false, false, DEFAULT_CHARSET, size)->EmPixels(), pixels) << size;
}

TEST_F(PlatformFontsTest, MetricsAgreeWithFontTools) {
    // Needs fontTools as the oracle; without it the test is skipped, not failed.
    if (!testsupport::HaveFontTools()) GTEST_SKIP() << "fontTools is not installed";
    for (const auto& [family, bold, italic] : {std::tuple{u"Liberation Sans", false, false},
                                                {u"Liberation Serif", true, true}, {u"Liberation Mono", false, false},
                                                {u"DejaVu Sans", false, false}, {u"Nimbus Sans", false, false},
                                                {u"IPAGothic", false, false}}) {
        auto font = SelectFont(family, bold, italic);
        ASSERT_NE(font, nullptr);
        const auto facts = FontFacts(font->Face().FilePath);
        ASSERT_TRUE(facts);
        const TPlatformFontMetrics m = font->Metrics();
        // Fact picks one named line of fontTools words, and values are read by position within it;
        // word 0 of the os2 line is the table's version.
        const auto box = Fact(*facts, "headBox"), os2 = Fact(*facts, "os2"), post = Fact(*facts, "post");
        const auto hhea = Fact(*facts, "hhea");
        SCOPED_TRACE(font->Face().FilePath);
        EXPECT_EQ(m.UnitsPerEm, FactInt(Fact(*facts, "unitsPerEm"), 0));
        EXPECT_EQ((std::vector{m.BoxLeft, m.BoxBottom, m.BoxRight, m.BoxTop}),
                  (std::vector{FactInt(box, 0), FactInt(box, 1), FactInt(box, 2), FactInt(box, 3)}));
        EXPECT_EQ(m.MaxCharWidth, FactInt(hhea, 3));
        EXPECT_EQ(m.Ascent, FactInt(os2, 1));
        EXPECT_EQ(m.Descent, FactInt(os2, 2));
        EXPECT_EQ(m.LineGap, FactInt(os2, 3));
        EXPECT_EQ(m.WinAscent, FactInt(os2, 4));
        EXPECT_EQ(m.WinDescent, FactInt(os2, 5));
        // CapHeight and XHeight exist in the OS/2 table only from version 2, so older tables leave
        // them unchecked.
        if (FactInt(os2, 0) >= 2) {
            EXPECT_EQ(m.CapHeight, FactInt(os2, 6));
            EXPECT_EQ(m.XHeight, FactInt(os2, 7));
        }
        EXPECT_EQ(m.AvgCharWidth, FactInt(os2, 8));
        EXPECT_EQ(m.Weight, FactInt(os2, 9));
        EXPECT_EQ(m.FsType, FactInt(os2, 10));
        // FirstChar and LastChar are capped at 255, so a font reaching past U+00FF reports 255.
        EXPECT_EQ(m.FirstChar, std::min(FactInt(os2, 11), 255));
        EXPECT_EQ(m.LastChar, std::min(FactInt(os2, 12), 255));
        // ItalicAngle is held in tenths of a degree, rounded half away from zero: a post angle of
        // -12 becomes -120, as MetricsInThousandths expects.
        EXPECT_EQ(m.ItalicAngle, static_cast<int32_t>(std::lround(std::stod(post.at(1)) * 10)));
        // Any non-zero isFixedPitch word counts as fixed pitch.
        EXPECT_EQ(m.FixedPitch, post.at(4) != "0");
        // The charset is reported as ANSI for every family here, Japanese IPAGothic included.
        EXPECT_EQ(m.Charset, ANSI_CHARSET);
    }
}

TEST_F(PlatformFontsTest, MetricsInThousandthsOfAnEm) {
    auto font = SelectFont(u"Liberation Sans", false, true);
    const TPlatformFontMetrics units = font->Metrics();
    // InThousandths rescales each length by 1000 / UnitsPerEm with lround and reports UnitsPerEm
    // as 1000.
    const TPlatformFontMetrics m = units.InThousandths();
    EXPECT_EQ(units.UnitsPerEm, 2048);
    EXPECT_EQ(m.UnitsPerEm, 1000);
    // 1854 × 1000 / 2048 = 905.3; -434 gives -211.9; half away from zero.
    EXPECT_EQ(m.WinAscent, 905);
    EXPECT_EQ(m.Descent, static_cast<int32_t>(std::lround(units.Descent * 1000.0 / 2048)));
    EXPECT_EQ(m.BoxLeft, static_cast<int32_t>(std::lround(units.BoxLeft * 1000.0 / 2048)));
    EXPECT_EQ(m.ItalicAngle, -120);  // an angle is no length
    // FsType holds flags, not a length, so it passes through unscaled.
    EXPECT_EQ(m.FsType, units.FsType);
}

TEST_F(PlatformFontsTest, CharacterWidthsAndGlyphs) {
    auto sans = SelectFont(u"Liberation Sans");
    EXPECT_EQ(sans->GlyphIndex(U'A'), 36u);
    // CharWidth is in font units and CharWidthThousandths is rescaled to the 1000-unit em.
    EXPECT_EQ(sans->CharWidth(U'A'), 1366);
    EXPECT_EQ(sans->CharWidthThousandths(U'A'), 667);     // 666.99
    // 569 units × 1000 / 2048 = 277.8, which rounds to 278.
    EXPECT_EQ(sans->CharWidthThousandths(U' '), 278);
    EXPECT_EQ(sans->CharWidthThousandths(U'\u20AC'), 556);  // Euro
    // U+4E00 has no glyph in Liberation Sans, so it maps to glyph 0 and takes the missing glyph's
    // width, the same as U+FFFF.
    EXPECT_EQ(sans->GlyphIndex(U'\u4E00'), 0u);
    EXPECT_EQ(sans->CharWidth(U'\u4E00'), sans->CharWidth(U'\uFFFF'));  // the missing glyph's width
    auto cff = SelectFont(u"Nimbus Sans");
    // The CFF face agrees with Liberation Sans at 667 for 'A'.
    EXPECT_EQ(cff->CharWidthThousandths(U'A'), 667);
    auto mono = SelectFont(u"Liberation Mono");
    // In the monospaced face every character, narrow or wide, is 600 thousandths.
    for (char32_t c : {U'i', U'W', U'.'}) EXPECT_EQ(mono->CharWidthThousandths(c), 600);
}

TEST_F(PlatformFontsTest, KerningPairsAreThoseOfTheKernTable) {
    if (!testsupport::HaveFontTools()) GTEST_SKIP() << "fontTools is not installed";
    // Covers a plain font and the first face of the fixture collection. FaceIndex is passed on so
    // fontTools reads the same face.
    for (const std::u16string family : {u"Liberation Sans", u"Brinvale Test Alpha"}) {
        auto font = SelectFont(family);
        const auto facts = FontFacts(font->Face().FilePath, font->Face().FaceIndex, "kern");
        ASSERT_TRUE(facts);
        // Sets compare pairs without regard to order, and a repeated pair counts once.
        std::set<std::tuple<int, int, int>> expected, actual;
        for (const auto& line : *facts) expected.insert({FactInt(line, 1), FactInt(line, 2), FactInt(line, 3)});
        for (const auto& pair : font->KerningPairs()) actual.insert({pair.First, pair.Second, pair.Amount});
        // Guards against both sides being empty, which would make the equality below pass
        // trivially.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(actual, expected);
    }
    const auto pairs = SelectFont(u"Liberation Sans")->KerningPairs();
    // First and Second compare directly with the characters 'A' and 'V', and the amount must be
    // negative, drawing the pair closer.
    const bool hasAV = std::any_of(pairs.begin(), pairs.end(),
                                   [](const auto& p) { return p.First == u'A' && p.Second == u'V' && p.Amount < 0; });
    EXPECT_TRUE(hasAV);
    EXPECT_TRUE(SelectFont(u"IPAGothic")->KerningPairs().empty());  // no kern table
}

TEST_F(PlatformFontsTest, KernTableDamageIsReadAsFarAsItGoes) {
    using fontfiles::ReadKernTable;
    const std::string header = testsupport::FromHex("0000 0001");
    const std::string subtable = testsupport::FromHex("0000 0014 0001 0002 000c 0000 0000 0003 0004 fff6");
    // ReadKernTable takes the raw table bytes and returns the pairs it reads; an intact header
    // with one subtable yields exactly one pair.
    EXPECT_EQ(ReadKernTable(header + subtable).size(), 1u);
    // Two pairs announced, one there.
    const std::string cut = testsupport::FromHex("0000 0014 0001 0002 000c 0000 0000 0003 0004 fff6 0005");
    // The pair that is present is kept instead of the whole subtable being discarded.
    EXPECT_EQ(ReadKernTable(header + cut).size(), 1u);
    // Input the reader cannot take yields an empty list rather than an error.
    EXPECT_TRUE(ReadKernTable(testsupport::FromHex("0000 ffff")).empty());
    EXPECT_TRUE(ReadKernTable(testsupport::FromHex("0001 0000 0000 0001")).empty());  // Apple's version 1
    // Vertical and cross-stream subtables are not horizontal kerning.
    EXPECT_TRUE(ReadKernTable(header + testsupport::FromHex("0000 0014 0004 0001 000c 0000 0000 0003 0004 fff6")).empty());
}

TEST_F(PlatformFontsTest, EmbeddingTypeFollowsTheLeastRestrictiveUsageBit) {
    struct TCase {
        uint16_t FsType;
        uint32_t Type;
    } cases[] = {{0x0000, 0}, {0x0002, 1}, {0x0004, 2}, {0x0008, 0}, {0x0006, 2},
                 {0x000A, 0}, {0x000E, 0}, {0x0200, 1}, {0x0208, 1}, {0x0100, 0}};
    // The cases trace the rule: 0x0006 gives 2, like 0x0004 alone; 0x000A and 0x000E give 0, like
    // 0x0008; 0x0200 gives 1 and keeps 1 even with 0x0008 in 0x0208; 0x0100 alone gives 0.
    for (const TCase& c : cases) EXPECT_EQ(fontfiles::EmbeddingTypeOf(c.FsType), c.Type) << c.FsType;

    // The fixture font's fsType is 2. EmbeddingForbidden holds both in font units and after
    // InThousandths, since that rescale keeps FsType.
    auto restricted = SelectFont(u"Brinvale Test Restricted");
    ASSERT_EQ(FileName(*restricted), "BrinvaleTestRestricted.ttf");
    EXPECT_EQ(restricted->Metrics().FsType, 2);
    EXPECT_TRUE(restricted->Metrics().EmbeddingForbidden());
    EXPECT_TRUE(restricted->Metrics().InThousandths().EmbeddingForbidden());
    EXPECT_FALSE(SelectFont(u"Liberation Sans")->Metrics().EmbeddingForbidden());
}

TEST_F(PlatformFontsTest, FontFileDataOfAPlainFontIsTheFile) {
    auto font = SelectFont(u"Liberation Serif");
    const std::string data = font->FontFileData();
    // For a standalone font, FontFileData is the file byte for byte.
    EXPECT_EQ(data, testsupport::ReadFileBytes(font->Face().FilePath));
    EXPECT_EQ(font->FontFileSize(), static_cast<int64_t>(data.size()));
    // -1 marks a face that does not come from a collection.
    EXPECT_EQ(font->CollectionSize(), -1);
}

// The sum of a font's big-endian words; a whole font with a correct head sums to 0xB1B0AFBA.
uint32_t FontChecksum(const std::string& data) {
    // Words are read big-endian, a final partial word is padded with zero bytes, and the sum wraps
    // modulo 2^32 as unsigned arithmetic does. A trailing "AB" counts as 0x41420000.
    uint32_t sum = 0;
    for (size_t at = 0; at < data.size(); at += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k)
            word = (word << 8) | (at + k < data.size() ? static_cast<uint8_t>(data[at + k]) : 0);
        sum += word;
    }
    return sum;
}

TEST_F(PlatformFontsTest, AFaceOfACollectionIsWrittenOutOnItsOwn) {
    const std::string collectionPath = std::string(BRINVALE_FIXTURES) + "/truetype/installed/BrinvaleTestPair.ttc";
    for (const auto& [family, index] : {std::pair{u"Brinvale Test Alpha", 0}, {u"Brinvale Test Beta", 1}}) {
        auto font = SelectFont(family);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->Face().FaceIndex, index);
        // CollectionSize is the size of the whole .ttc, while FontFileSize below is the size of
        // the extracted standalone font.
        EXPECT_EQ(font->CollectionSize(), static_cast<int64_t>(std::filesystem::file_size(collectionPath)));
        const std::string data = font->FontFileData();
        ASSERT_FALSE(data.empty());
        EXPECT_EQ(font->FontFileSize(), static_cast<int64_t>(data.size()));
        EXPECT_EQ(data.substr(0, 4), std::string("\0\1\0\0", 4));
        // The whole extracted font sums to the constant only if head's checksum adjustment was
        // recomputed for the new file.
        EXPECT_EQ(FontChecksum(data), 0xB1B0AFBAu);
        // The table-by-table comparison needs fontTools; the byte checks above run without it.
        if (!testsupport::HaveFontTools()) continue;
        // Every table of the standalone font holds the bytes of that table in the collection.
        testsupport::TTempDir dir;
        const std::string standalone = dir.Write("face.ttf", data);
        // The "tables" facts give one line per table with its tag first. Lines are compared by
        // position, so the table order must match too.
        auto inCollection = FontFacts(collectionPath, index, "tables");
        auto alone = FontFacts(standalone, 0, "tables");
        ASSERT_TRUE(inCollection && alone);
        ASSERT_EQ(alone->size(), inCollection->size());
        for (size_t t = 0; t < alone->size(); ++t) {
            EXPECT_EQ((*alone)[t][0], (*inCollection)[t][0]);
            if ((*alone)[t][0] != "head") {  // head's checksum adjustment is made anew
                EXPECT_EQ((*alone)[t], (*inCollection)[t]) << (*alone)[t][0];
            }
        }
        const auto facts = FontFacts(standalone);
        ASSERT_TRUE(facts);
        // The extracted font must hold as many glyphs as its face in the collection.
        EXPECT_EQ(Fact(*facts, "numGlyphs"), Fact(*FontFacts(collectionPath, index), "numGlyphs"));
    }
}

TEST_F(PlatformFontsTest, DamagedCollectionsGiveNoFace) {
    using namespace fontfiles;
    const std::string collection =
        testsupport::ReadFileBytes(std::string(BRINVALE_FIXTURES) + "/truetype/installed/BrinvaleTestPair.ttc");
    // Both readers take a reader over the bytes, the total size and a face index. The intact file
    // reads face 1, so each failure below comes from its one piece of damage.
    ASSERT_TRUE(IsCollection(StringReader(collection)));
    ASSERT_TRUE(ReadCollectionDirectory(StringReader(collection), collection.size(), 1));

    const auto damaged = [&](size_t at, std::string_view bytes) {
        std::string copy = collection;
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };
    // faceAt is the big-endian offset at byte 16. That is the second entry of the offset list,
    // which starts at byte 12 after the tag, version and face count, so it is where face 1's table
    // directory begins.
    const uint32_t faceAt = (static_cast<uint8_t>(collection[16]) << 24) | (static_cast<uint8_t>(collection[17]) << 16) |
                            (static_cast<uint8_t>(collection[18]) << 8) | static_cast<uint8_t>(collection[19]);
    // A table directory has a 12-byte header with the table count at +4, followed by 16-byte
    // records holding each table's offset at +8 and length at +12. faceAt + 20 therefore cuts
    // inside the first record, and faceAt + 12 + 8 and faceAt + 12 + 12 hit its offset and length.
    const std::string cases[] = {
        collection.substr(0, 14),                                 // cut inside the offsets
        collection.substr(0, faceAt + 20),                        // cut inside the face's directory
        damaged(16, testsupport::FromHex("7fffffff")),            // directory past the end
        damaged(faceAt + 12 + 8, testsupport::FromHex("fffffff0")),  // first table past the end
        damaged(faceAt + 12 + 12, testsupport::FromHex("7fffffff")),  // first table far too long
        damaged(8, testsupport::FromHex("00000001")),             // only one face counted
    };
    for (const std::string& bytes : cases)
        EXPECT_FALSE(ReadCollectionDirectory(StringReader(bytes), bytes.size(), 1)) << bytes.size();

    // Every table naming the whole file: together far more bytes than there are.
    std::string overlapping = collection;
    // Every record gets offset 0 and, in its low 16 bits, the file's size as its length, so the
    // tables together claim far more bytes than the file holds.
    const uint16_t tableCount = (static_cast<uint8_t>(collection[faceAt + 4]) << 8) | static_cast<uint8_t>(collection[faceAt + 5]);
    for (uint16_t i = 0; i < tableCount; ++i)
        overlapping.replace(faceAt + 12 + 16 * i + 8, 8,
                            testsupport::FromHex("00000000") + std::string{0, 0, static_cast<char>(collection.size() >> 8),
                                                                          static_cast<char>(collection.size() & 0xFF)});
    EXPECT_FALSE(ReadCollectionDirectory(StringReader(overlapping), overlapping.size(), 1));
    // A plain TrueType header is not a collection.
    EXPECT_FALSE(IsCollection(StringReader("\0\1\0\0")));
}

TEST_F(PlatformFontsTest, FamiliesPerCharacterSet) {
    const auto all = EnumFontFamilies(DEFAULT_CHARSET);
    const std::set<std::u16string> allSet(all.begin(), all.end());
    // EnumFontFamilies returns a sorted list with no duplicates.
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    EXPECT_EQ(allSet.size(), all.size());
    for (const char16_t* family : {u"Liberation Sans", u"Liberation Mono", u"DejaVu Sans", u"DejaVu Sans Condensed",
                                   u"Nimbus Sans", u"IPAGothic", u"IPAPMincho", u"Brinvale Test Beta"})
        EXPECT_TRUE(allSet.count(family)) << std::string(family, family + std::char_traits<char16_t>::length(family));
    // Families are listed under their English names only.
    EXPECT_FALSE(allSet.count(u"IPAゴシック"));

    struct TCase {
        int32_t Charset;
        std::vector<std::u16string> Has, HasNot;
    } cases[] = {
        {ANSI_CHARSET, {u"Liberation Sans", u"DejaVu Serif"}, {}},
        {SHIFTJIS_CHARSET, {u"IPAGothic", u"IPAMincho", u"IPAPGothic"}, {u"Liberation Sans", u"DejaVu Sans"}},
        {RUSSIAN_CHARSET, {u"Liberation Sans", u"DejaVu Sans"}, {u"Brinvale Test Alpha"}},
        {GREEK_CHARSET, {u"DejaVu Serif"}, {u"Brinvale Test Beta"}},
        {EASTEUROPE_CHARSET, {u"Liberation Serif"}, {u"Brinvale Test Alpha"}},
        {4242, {}, {u"Liberation Sans"}},
    };
    // Membership depends on the scripts a face covers: the fixture fonts drop out under Russian,
    // Greek or Eastern European, and the unknown charset 4242 lists no Liberation Sans.
    for (const TCase& c : cases) {
        const auto names = EnumFontFamilies(c.Charset);
        const std::set<std::u16string> set(names.begin(), names.end());
        for (const auto& name : c.Has) EXPECT_TRUE(set.count(name)) << c.Charset;
        for (const auto& name : c.HasNot) EXPECT_FALSE(set.count(name)) << c.Charset;
    }
    // Every family name listed is at most 31 UTF-16 units long.
    for (const auto& name : EnumFontFamilies(DEFAULT_CHARSET)) EXPECT_LE(name.size(), 31u);
}

TEST_F(PlatformFontsTest, CodePageBytesToUtf16) {
    struct TCase {
        uint32_t CodePage;
        uint8_t Byte;
        char16_t Expected;
    } cases[] = {
        {1252, 0x41, u'A'},    {1252, 0x80, u'\u20AC'}, {0, 0x80, u'\u20AC'},   {1252, 0x81, 0},
        {1250, 0xA3, u'\u0141'}, {1251, 0xC0, u'\u0410'}, {1253, 0xC1, u'\u0391'}, {1254, 0xD0, u'\u011E'},
        {1255, 0xE0, u'\u05D0'}, {1257, 0xC0, u'\u0104'}, {874, 0xA1, u'\u0E01'},  {437, 0xB0, u'\u2591'},
        {850, 0x9B, u'\u00F8'},  {852, 0xA5, u'\u0105'},  {932, 0x82, 0},          {932, 0x41, u'A'},
        {99999, 0x41, 0},
    };
    // One byte maps to one char16_t, with 0 for no character: a byte the code page leaves
    // undefined (1252 0x81), a lone lead byte of the double-byte page 932, or an unknown page.
    // Code page 0 maps 0x80 to the Euro as 1252 does.
    for (const TCase& c : cases)
        EXPECT_EQ(CodePageByteToUTF16(c.CodePage, c.Byte), c.Expected) << c.CodePage << " " << int(c.Byte);

    // Whole strings join double-byte sequences in 932 and put U+FFFD where a byte has no
    // character; an unknown code page gives an empty string.
    EXPECT_EQ(CodePageToUTF16(1252, "Caf\xE9 \x80"), u"Café €");
    EXPECT_EQ(CodePageToUTF16(932, "\x82\xA0\x93\xFA"), u"あ日");
    EXPECT_EQ(CodePageToUTF16(932, "A\x82"), u"A\uFFFD");           // a lead byte cut off at the end
    EXPECT_EQ(CodePageToUTF16(1252, "a\x81z"), u"a\uFFFDz");        // undefined in the code page
    EXPECT_EQ(CodePageToUTF16(99999, "abc"), u"");
    // 5000 bytes give 5000 units, so nothing is cut at that length.
    EXPECT_EQ(CodePageToUTF16(1252, std::string(5000, 'x')).size(), 5000u);
}

// One TrueType conic per pen quadratic piece: qCurveTo(p1 … pn, end) has implied on-curve points between
// neighbouring off-curve points.
std::vector<TOutlineSegment> ExpandPenSegments(const std::vector<std::string>& words, size_t& i, TOutlinePoint& current,
                                               double scale) {
    // Reads the scaled x y pairs from the word after the operator up to the next "|", leaving i on
    // that "|" or at the end. Q with p1, p2, e yields conic(p1, midpoint of p1 and p2) and then
    // conic(p2, e).
    std::vector<TOutlineSegment> segments;
    const char op = words[i][0];
    std::vector<TOutlinePoint> points;
    for (++i; i < words.size() && words[i] != "|"; i += 2)
        points.push_back({std::stod(words[i]) * scale, std::stod(words[i + 1]) * scale});
    if (op == 'L') {
        segments.push_back({TOutlineSegmentKind::Line, {points[0]}});
    } else if (op == 'C') {
        segments.push_back({TOutlineSegmentKind::Cubic, {points[0], points[1], points[2]}});
    } else if (op == 'Q') {
        for (size_t k = 0; k + 1 < points.size(); ++k) {
            const TOutlinePoint end = k + 2 == points.size()
                                          ? points[k + 1]
                                          : TOutlinePoint{(points[k].X + points[k + 1].X) / 2, (points[k].Y + points[k + 1].Y) / 2};
            segments.push_back({TOutlineSegmentKind::Conic, {points[k], end}});
        }
    }
    // The current point moves to the last point read, so a following operator continues from it.
    if (!points.empty()) current = points.back();
    return segments;
}

// The contours a pen draws for one outline fact line: "outline CODE WIDTH | M x y | L x y | Q … | Z | …".
std::vector<TOutlineContour> PenContours(const std::vector<std::string>& words, double scale) {
    // Words 0 to 2 are "outline", the code point and the advance, so parsing starts at word 3.
    std::vector<TOutlineContour> contours;
    TOutlinePoint current;
    for (size_t i = 3; i < words.size();) {
        if (words[i] == "|") {
            ++i;
            continue;
        }
        if (words[i] == "M") {
            contours.push_back({{std::stod(words[i + 1]) * scale, std::stod(words[i + 2]) * scale}, {}});
            current = contours.back().Start;
            i += 3;
        } else if (words[i] == "Z" || words[i] == "E") {
            auto& segments = contours.back().Segments;
            if (!segments.empty() && segments.back().Kind == TOutlineSegmentKind::Line &&
                segments.back().Points[0] == contours.back().Start)
                segments.pop_back();
            ++i;
        } else {
            for (const auto& segment : ExpandPenSegments(words, i, current, scale)) contours.back().Segments.push_back(segment);
        }
    }
    return contours;
}

void ExpectSameContours(const std::vector<TOutlineContour>& actual, const std::vector<TOutlineContour>& expected) {
    // ASSERT inside a void helper returns only from the helper. Every kind compares all three
    // points, so points a kind does not use must hold default values on both sides.
    ASSERT_EQ(actual.size(), expected.size());
    const auto near = [](TOutlinePoint a, TOutlinePoint b) { return std::abs(a.X - b.X) < 1e-6 && std::abs(a.Y - b.Y) < 1e-6; };
    for (size_t c = 0; c < actual.size(); ++c) {
        EXPECT_TRUE(near(actual[c].Start, expected[c].Start)) << "contour " << c;
        ASSERT_EQ(actual[c].Segments.size(), expected[c].Segments.size()) << "contour " << c;
        for (size_t s = 0; s < actual[c].Segments.size(); ++s) {
            const auto& a = actual[c].Segments[s];
            const auto& e = expected[c].Segments[s];
            EXPECT_EQ(a.Kind, e.Kind) << c << "/" << s;
            for (int p = 0; p < 3; ++p) EXPECT_TRUE(near(a.Points[p], e.Points[p])) << c << "/" << s << "/" << p;
        }
    }
}

TEST_F(PlatformFontsTest, OutlinesKeepTheFontsOwnSegments) {
    if (!testsupport::HaveFontTools()) GTEST_SKIP() << "fontTools is not installed";
    // TrueType outlines are lines and conics, CFF outlines lines and cubics; sizes scale them exactly.
    struct TCase {
        std::u16string Family;
        int32_t Size;
        std::string Chars;
    } cases[] = {
        {u"Liberation Sans", 750, "65 111 38 64 48 8364"},
        {u"DejaVu Serif", 28, "103 81 38"},
        {u"Nimbus Sans", 750, "111 65 38 64"},
        {u"Nimbus Roman", 13, "103 82"},
        {u"IPAMincho", 750, "26085"},
    };
    for (const TCase& c : cases) {
        auto font = SelectFont(c.Family, false, false, DEFAULT_CHARSET, c.Size);
        ASSERT_NE(font, nullptr);
        // Asks fontTools for the outlines of the code points listed in decimal, read from face 0
        // of the file.
        const auto facts = FontFacts(font->Face().FilePath, 0, "outline " + c.Chars);
        ASSERT_TRUE(facts);
        // Converts font units to pixels: at size 750 Liberation Sans scales by 1000 / 2048, about
        // 0.488.
        const double scale = static_cast<double>(font->EmPixels()) / font->Metrics().UnitsPerEm;
        bool sawCurve = false;
        for (const auto& line : *facts) {
            const auto ch = static_cast<char32_t>(std::stoul(line.at(1)));
            SCOPED_TRACE(std::string(c.Family.begin(), c.Family.end()) + " U+" + line.at(1));
            const auto outline = font->GlyphOutline(ch);
            ASSERT_TRUE(outline);
            EXPECT_NEAR(outline->AdvanceX, std::stod(line.at(2)) * scale, 1e-9);
            ExpectSameContours(outline->Contours, PenContours(line, scale));
            for (const auto& contour : outline->Contours)
                for (const auto& segment : contour.Segments) {
                    // TrueType faces must give conics and CFF faces cubics; no curve kind may be
                    // converted to the other.
                    const auto expectedCurve = font->Face().Format == TPlatformFontFormat::TrueType
                                                   ? TOutlineSegmentKind::Conic
                                                   : TOutlineSegmentKind::Cubic;
                    if (segment.Kind != TOutlineSegmentKind::Line) {
                        EXPECT_EQ(segment.Kind, expectedCurve);
                        sawCurve = true;
                    }
                }
        }
        // Each sample holds at least one curve, so the kind check above is never vacuous.
        EXPECT_TRUE(sawCurve);
    }
}

TEST_F(PlatformFontsTest, BlankAndMissingCharacters) {
    auto font = SelectFont(u"Liberation Sans");
    const auto space = font->GlyphOutline(U' ');
    ASSERT_TRUE(space);
    EXPECT_TRUE(space->Contours.empty());
    // At size 750 the em is 1000 pixels, so the space's 569 units become 569 × 1000 / 2048 =
    // 277.83 pixels. The space has no contours.
    EXPECT_NEAR(space->AdvanceX, 569 * 1000.0 / 2048, 1e-9);
    const auto missing = font->GlyphOutline(U'\u4E00');
    const auto notdef = font->GlyphOutline(U'\uFFFF');
    ASSERT_TRUE(missing && notdef);
    // The missing character is drawn with the same glyph as U+FFFF, compared here by contour
    // count.
    EXPECT_EQ(missing->Contours.size(), notdef->Contours.size());
}

TEST_F(PlatformFontsTest, ThreadsShareFacesSafely) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // Four threads make 200 selections, alternating families by thread and bold by iteration, so
    // faces are shared and fetched concurrently. Failures are counted atomically and read after
    // every join.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                auto font = SelectFont(t % 2 ? u"Liberation Sans" : u"Nimbus Sans", i % 2 == 0, false);
                if (!font || !font->GlyphOutline(U'a' + i % 26) || font->CharWidth(U'a') <= 0) ++failures;
                // Metrics runs as well, concurrently with the other threads' calls.
                font->Metrics();
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

// The font file cache reads a file once while it stays the same, and again when its size or modification
// time changes; faces of one file are kept apart, and the bound evicts the least recently used.
TEST(FontFileCache, ReadsOnceUntilTheFileChanges) {
    testsupport::TTempDir dir;
    const std::string path = dir.Write("face.ttf", "first");
    // The bound is in bytes. Get(path, face, load) calls load with the file's size only when it
    // has no current entry for that path and face.
    fontfiles::TFontFileCache cache(16);
    int reads = 0;
    const auto load = [&](const std::string& file, uint64_t size) -> std::optional<std::string> {
        ++reads;
        std::ifstream in(file, std::ios::binary);
        std::string bytes(size, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(size));
        return bytes;
    };

    const auto first = cache.Get(path, 0, load);
    const auto again = cache.Get(path, 0, load);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "first");
    EXPECT_EQ(first.get(), again.get());  // the same shared data, not read or copied again
    EXPECT_EQ(reads, 1);

    // Same size, new bytes and a new modification time.
    dir.Write("face.ttf", "secnd");
    // The bytes keep the same length, so only the later modification time marks the file as
    // changed.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    const auto changedTime = cache.Get(path, 0, load);
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(*changedTime, "secnd");
    EXPECT_EQ(*first, "first");  // data already handed out stays as it was

    // A new size with the modification time put back as it was.
    const auto stamp = std::filesystem::last_write_time(path);
    dir.Write("face.ttf", "longer");
    // The time is restored, so only the size differs this time.
    std::filesystem::last_write_time(path, stamp);
    EXPECT_EQ(*cache.Get(path, 0, load), "longer");
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(cache.CachedCount(), 1u);

    // Another face of the same file is its own entry; over the bound the least recently used goes.
    cache.Get(path, 1, load);
    EXPECT_EQ(reads, 4);
    EXPECT_EQ(cache.CachedBytes(), 12u);
    const std::string other = dir.Write("other.ttf", "0123456789");
    // The 10 bytes bring the total to 22, over 16. Dropping face 0 of path, used before face 1,
    // brings it back to 16.
    cache.Get(other, 0, load);
    EXPECT_LE(cache.CachedBytes(), 16u);
    cache.Get(other, 0, load);
    EXPECT_EQ(reads, 5);
    cache.Get(path, 0, load);  // evicted by the bigger file
    EXPECT_EQ(reads, 6);

    // A file larger than the bound is handed out but not kept; a missing file or a failed read gives nullptr.
    const std::string big = dir.Write("big.ttf", std::string(17, 'x'));
    // The 17-byte file exceeds the bound, so each Get reads it again (reads 7 and 8).
    EXPECT_EQ(cache.Get(big, 0, load)->size(), 17u);
    EXPECT_EQ(cache.Get(big, 0, load)->size(), 17u);
    EXPECT_EQ(reads, 8);
    // A missing file gives nullptr without calling load, so reads stays at 8.
    EXPECT_FALSE(cache.Get(dir.File("missing.ttf"), 0, load));
    EXPECT_FALSE(cache.Get(other, 3, [](const std::string&, uint64_t) { return std::optional<std::string>(); }));
    EXPECT_EQ(reads, 8);
}

// Installed fonts hand out the cached data: the same bytes as the file for every call and every thread.
TEST_F(PlatformFontsTest, SharedFontFileDataIsReadOnceAndSharedAcrossThreads) {
    const auto font = SelectFont(u"DejaVu Sans");
    ASSERT_TRUE(font);
    // SharedFontFileData comes from the file cache and must match FontFileData byte for byte.
    const auto shared = font->SharedFontFileData();
    ASSERT_TRUE(shared);
    EXPECT_EQ(static_cast<int64_t>(shared->size()), font->FontFileSize());
    EXPECT_EQ(*shared, font->FontFileData());
    std::vector<std::thread> threads;
    std::vector<const std::string*> seen(4);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = SelectFont(u"DejaVu Sans")->SharedFontFileData().get(); });
    for (std::thread& t : threads) t.join();
    for (const std::string* data : seen) EXPECT_EQ(data, shared.get());
}

}  // namespace
}  // namespace brinvale
