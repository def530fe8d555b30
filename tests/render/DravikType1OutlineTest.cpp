// Type 1 and CFF glyph outlines against FreeType reading the same files (tests/fixtures/render/type1):
// the URW Type 1 and OpenType-CFF programs, the bare CFF table, a CID-keyed CFF and synthetic programs
// with flex, seac, sbw, div and hint masks. Points match in font units within 1/32.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "pdf/core/DravikStructure.h"
#include "pdf/render/DravikType1.h"
#include "render/Type1TestSupport.h"

namespace brinvale {
namespace {

using namespace testsupport;

std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(BRINVALE_FIXTURES) + "/render/type1/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

constexpr double kTolerance = 1.0 / 32;

// Every glyph FreeType reads (except those listed) must come out the same; returns how many matched.
template <typename KeyOf>
int CompareAll(TPDFType1Decoder& decoder, const TFreeTypeFont& ft, KeyOf keyOf, const std::set<std::string>& skip = {},
               double tolerance = kTolerance) {
    int matched = 0;
    for (int gid = 0; gid < ft.GlyphCount(); ++gid) {
        const std::string key = keyOf(gid);
        if (skip.count(key)) continue;
        TContours expected;
        if (!ft.Contours(gid, expected)) continue;
        const TContours ours = ContoursOf(decoder.GetGlyphOutline(key));
        EXPECT_TRUE(SameContours(ours, expected, tolerance))
            << key << "\nours:     " << Describe(ours) << "\nFreeType: " << Describe(expected);
        ++matched;
    }
    return matched;
}

TEST(Type1Outlines, URWType1ProgramMatchesFreeType) {
    const std::string data = Fixture("NimbusSans-Regular.t1");
    std::istringstream lengths(Fixture("NimbusSans-Regular.lengths"));
    int64_t l1 = 0, l2 = 0, l3 = 0;
    lengths >> l1 >> l2 >> l3;
    TPDFStructure arena;
    TPDFStream* stream = arena.NewStream("", false);
    stream->SetRawData(data);
    stream->Dictionary()->SetValue("Length1", arena.NewNumeric(static_cast<double>(l1)));
    stream->Dictionary()->SetValue("Length2", arena.NewNumeric(static_cast<double>(l2)));
    stream->Dictionary()->SetValue("Length3", arena.NewNumeric(static_cast<double>(l3)));

    TPDFType1Decoder decoder;
    ASSERT_TRUE(decoder.LoadFromFontFile(stream));
    ASSERT_TRUE(decoder.ReadPrivatePart());
    EXPECT_EQ(decoder.CharstringKind(), 1);
    EXPECT_DOUBLE_EQ(decoder.GetGlyphScale(), 1);
    TFreeTypeFont ft(data);
    ASSERT_TRUE(ft.Ok());
    EXPECT_EQ(decoder.GlyphCount(), ft.GlyphCount());
    EXPECT_GT(CompareAll(decoder, ft, [&](int gid) { return ft.GlyphName(gid); }), 800);
    EXPECT_TRUE(decoder.GetGlyphOutline("A").Complete);
}

TEST(Type1Outlines, OpenTypeAndBareCFFMatchFreeType) {
    const std::string otf = Fixture("NimbusSans-Subset.otf");
    TFreeTypeFont ft(otf);
    ASSERT_TRUE(ft.Ok());
    TPDFType1Decoder fromOtf;
    ASSERT_TRUE(fromOtf.LoadCFF(otf));
    EXPECT_EQ(fromOtf.CharstringKind(), 2);
    EXPECT_GT(fromOtf.SubrCount(), 0);
    EXPECT_GT(fromOtf.GlobalSubrCount(), 0);
    EXPECT_EQ(fromOtf.GlyphCount(), ft.GlyphCount());
    EXPECT_GT(CompareAll(fromOtf, ft, [](int gid) { return "GID:" + std::to_string(gid); }), 150);

    TPDFType1Decoder bare;
    ASSERT_TRUE(bare.LoadCFF(Fixture("NimbusSans-Subset.cff")));
    // By name this time: the charset names are the glyph names.
    EXPECT_GT(CompareAll(bare, ft, [&](int gid) { return ft.GlyphName(gid); }), 150);
    EXPECT_DOUBLE_EQ(bare.GetGlyphScale(), 1);
}

TEST(Type1Outlines, CIDKeyedCFFMatchesFreeTypeThroughItsFontDictionaries) {
    const std::string otf = Fixture("NimbusSans-CID.otf");
    TFreeTypeFont ft(otf);
    ASSERT_TRUE(ft.Ok());
    TPDFType1Decoder decoder;
    ASSERT_TRUE(decoder.LoadCFF(otf));
    EXPECT_TRUE(decoder.IsCIDKeyed());
    // Glyph 0 keeps CID 0; every other glyph has CID = glyph index + 100.
    EXPECT_GT(CompareAll(decoder, ft, [](int gid) { return "CID:" + std::to_string(gid == 0 ? 0 : gid + 100); }), 150);
    // Both font dictionaries are used.
    decoder.GetCharString("CID:101");
    EXPECT_EQ(decoder.CurrentFontDict(), 0);
    decoder.GetCharString("CID:" + std::to_string(ft.GlyphCount() + 99));
    EXPECT_EQ(decoder.CurrentFontDict(), 1);
    // "GID:n" asks for CID n first: GID:150 is the glyph of CID 150, glyph index 50.
    TContours gid50;
    ASSERT_TRUE(ft.Contours(50, gid50));
    EXPECT_TRUE(SameContours(ContoursOf(decoder.GetGlyphOutline("GID:150")), gid50, kTolerance));
}

TEST(Type1Outlines, SyntheticType1ProgramsMatchFreeType) {
    for (const char* file : {"Synthetic.pfb", "SyntheticLenIV.pfb"}) {
        const std::string pfb = Fixture(file);
        TFreeTypeFont ft(pfb);
        ASSERT_TRUE(ft.Ok()) << file;
        TPDFType1Decoder decoder;
        ASSERT_TRUE(decoder.LoadFromPFB(pfb)) << file;
        decoder.ReadPrivatePart();
        EXPECT_EQ(decoder.RDAlias(), "-|");
        EXPECT_EQ(decoder.NDAlias(), "|-");
        EXPECT_EQ(decoder.NPAlias(), "|");
        EXPECT_EQ(decoder.LenIV(), std::string(file) == "Synthetic.pfb" ? 4 : -1);
        EXPECT_EQ(decoder.SubrCount(), 35);
        // B refers to itself and D nests subroutines 25 deep: FreeType refuses both (own tests elsewhere).
        // FreeType rounds Type 1 coordinates to whole units, which shows after div (S): half a unit.
        const int matched = CompareAll(decoder, ft, [&](int gid) { return ft.GlyphName(gid); }, {"B", "D"}, 0.5);
        EXPECT_EQ(matched, 7) << file;
    }
}

TEST(Type1Outlines, SyntheticCFFMatchesFreeType) {
    const std::string otf = Fixture("Synthetic.otf");
    TFreeTypeFont ft(otf);
    ASSERT_TRUE(ft.Ok());
    TPDFType1Decoder decoder;
    ASSERT_TRUE(decoder.LoadCFF(otf));
    EXPECT_EQ(CompareAll(decoder, ft, [&](int gid) { return ft.GlyphName(gid); }), ft.GlyphCount());
}

}  // namespace
}  // namespace brinvale
