// Where the glyph drawers put a glyph and which glyph a key finds: TrueType outlines placed by their hmtx
// bearings, the character-map subtable a key goes through, and Type 1 / CFF outlines mapped by the
// program's whole FontMatrix (or their Font DICT's). The TrueType programs are written by
// tests/fixtures/render-fonts/make_fonts.py; the CFF programs are built byte by byte (Type1TestSupport.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/render/DravikFontRasterizer.h"
#include "pdf/render/DravikTrueTypeRasterizer.h"
#include "render/Type1TestSupport.h"

namespace brinvale {
namespace {

using namespace testsupport;

const std::string kFontFixtures = std::string(BRINVALE_FIXTURES) + "/render-fonts/";

std::string FontFile(const std::string& Name) {
    std::ifstream in(kFontFixtures + Name, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

// Keeps every point the drawer hands over and their bounds.
class TPointCanvas final : public TPDFGenericCanvas {
public:
    std::vector<TPDFPoint> Points;
    double MinX = std::numeric_limits<double>::infinity(), MaxX = -MinX, MinY = MinX, MaxY = -MinX;
    void BeginPath() override {}
    void MoveTo(double X, double Y) override { Add(X, Y); }
    void LineTo(double X, double Y) override { Add(X, Y); }
    void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
        Add(X1, Y1);
        Add(X2, Y2);
        Add(X3, Y3);
    }
    void QuadCurveTo(double X1, double Y1, double X2, double Y2) override {
        Add(X1, Y1);
        Add(X2, Y2);
    }
    void ClosePath() override {}
    void StrokePath() override {}
    void FillPath() override {}
    void FillStrokePath() override {}
    void DrawGraphic(const TGraphic&, double, double, double, double, double, double) override {}
    bool Has(double X, double Y) const {
        return std::any_of(Points.begin(), Points.end(),
                           [&](const TPDFPoint& p) { return std::fabs(p.x - X) < 1e-6 && std::fabs(p.y - Y) < 1e-6; });
    }

private:
    void Add(double X, double Y) {
        Points.push_back({X, Y});
        MinX = std::min(MinX, X);
        MaxX = std::max(MaxX, X);
        MinY = std::min(MinY, Y);
        MaxY = std::max(MaxY, Y);
    }
};

// ---- TrueType ----

// Each outline moves so that its xMin sits at its hmtx bearing: a simple glyph (block at 300..700, bearing
// 0), a composite of it moved by 100 (box 400..800, bearing 50) and a glyph past the full metrics whose
// bearing stands alone in hmtx (bar at 300..500, bearing 100).
TEST(GlyphPlacement, TrueTypeOutlinesSitAtTheirBearings) {
    TPDFTrueTypeRasterizer2 drawer;
    drawer.LoadFromString(FontFile("placed.ttf"));
    ASSERT_EQ(drawer.Parser().GetGlyphCount(), 4);
    const struct {
        const char* Key;
        double MinX, MaxX;
    } cases[] = {{"GID:1", 0, 400}, {"GID:2", 50, 450}, {"GID:3", 100, 300}, {"B", 50, 450}};
    for (const auto& c : cases) {
        TPointCanvas canvas;
        ASSERT_TRUE(drawer.DrawGlyph(canvas, TPDFMatrix(), 20, 0, c.Key)) << c.Key;
        EXPECT_DOUBLE_EQ(canvas.MinX, c.MinX + 20) << c.Key;
        EXPECT_DOUBLE_EQ(canvas.MaxX, c.MaxX + 20) << c.Key;
        EXPECT_DOUBLE_EQ(canvas.MinY, 0) << c.Key;
    }
}

// Which subtable a key goes through: Unicode values by (3, 1), else by a Unicode-platform subtable (not the
// variation sequences of its encoding 5); Mac Roman codes by a (1, 0) subtable of any format; a symbolic
// font's codes by (3, 0), (1, 0), then the Unicode subtable.
TEST(GlyphPlacement, KeysFindGlyphsThroughTheRightSubtable) {
    const struct {
        const char* File;
        int32_t Flags;
        const char* Key;
        int32_t Glyph;
    } cases[] = {
        {"cmap-mac6.ttf", 32, "A", 1},       {"cmap-mac6.ttf", 32, "eacute", 3}, {"cmap-mac6.ttf", 32, "C", 0},
        {"cmap-mac6.ttf", 4, "CID:66", 2},   {"cmap-mac6.ttf", 4, "CID:142", 3},
        {"cmap-unicode.ttf", 32, "A", 1},    {"cmap-unicode.ttf", 32, "U+0043", 3}, {"cmap-unicode.ttf", 32, "uni0042", 2},
        {"cmap-unicode.ttf", 32, "u0043", 3}, {"cmap-unicode.ttf", 4, "CID:66", 2}, {"cmap-unicode.ttf", 4, "CID:67", 3},
        {"cmap-unicode-full.ttf", 32, "A", 1}, {"cmap-unicode-full.ttf", 4, "CID:65", 1},
        {"cmap-variations.ttf", 32, "A", 0},
        {"cmap-symbol.ttf", 4, "CID:65", 1}, {"cmap-symbol.ttf", 4, "CID:67", 3}, {"cmap-symbol.ttf", 32, "A", 3},
    };
    for (const auto& c : cases) {
        TPDFTrueTypeRasterizer2 drawer;
        drawer.LoadFromString(FontFile(c.File));
        drawer.SetSymbolicFlag(c.Flags);
        EXPECT_EQ(drawer.FindGlyph(c.Key), c.Glyph) << c.File << " " << c.Flags << " " << c.Key;
    }
    TPDFTrueTypeRasterizer2 unicode;
    unicode.LoadFromString(FontFile("cmap-unicode.ttf"));
    EXPECT_EQ(unicode.UnicodeOfGlyph(2), 0x42u) << "a Unicode-platform subtable gives a glyph's text too";
}

// ---- Type 1 and CFF ----

// A name-keyed CFF program of one glyph "g": a line from (0, 0) to (100, 200).
TPDFType1Rasterizer& LoadLine(TPDFType1Rasterizer& Drawer, const std::string& ExtraTop, const std::string& Name = "g") {
    TCffFont font;
    font.Strings = {Name};
    font.CharStrings = {T2({500}, "\x0e"), T2({0, 0}, "\x15") + T2({100, 200}, "\x05\x0e")};
    font.Charset = std::string("\x00", 1) + Be(391, 2);
    font.ExtraTop = ExtraTop;
    EXPECT_TRUE(Drawer.Decoder.LoadCFF(BuildCff(font)));
    return Drawer;
}

// The whole matrix maps the outline: a quarter turn with an offset puts (100, 200) at (-200 + 700, 100),
// the glyph's offset (X, Y) coming on top in units of the glyph scale.
TEST(GlyphPlacement, Type1OutlinesGoThroughTheWholeFontMatrix) {
    TPDFType1Rasterizer turned;
    LoadLine(turned, DictMatrix({"0", "0.001", "-0.001", "0", "0.7", "0"}));
    EXPECT_DOUBLE_EQ(turned.GetGlyphScale(), 1);
    TPointCanvas canvas;
    ASSERT_TRUE(turned.DrawGlyph(canvas, TPDFMatrix(), 10, 5, "g"));
    EXPECT_TRUE(canvas.Has(710, 5));
    EXPECT_TRUE(canvas.Has(-200 + 710, 105));

    TPDFType1Rasterizer half;
    LoadLine(half, DictMatrix({"0.0005", "0", "0.0002", "0.0005", "0", "0"}));
    EXPECT_DOUBLE_EQ(half.GetGlyphScale(), 0.5);
    TPointCanvas slanted;
    ASSERT_TRUE(half.DrawGlyph(slanted, TPDFMatrix(), 10, 0, "g"));
    EXPECT_TRUE(slanted.Has(5, 0)) << "the offset is in units of the glyph scale";
    EXPECT_TRUE(slanted.Has(5 + 50 + 40, 100));
}

// Each glyph of a CID-keyed font goes through its own Font DICT's matrix.
TEST(GlyphPlacement, CIDGlyphsTakeTheirFontDictMatrix) {
    TCffFont font;
    font.CID = true;
    font.CharStrings = {T2({0, 0}, "\x15\x0e"), T2({0, 0}, "\x15") + T2({1000, 2000}, "\x05\x0e"),
                        T2({0, 0}, "\x15") + T2({1000, 2000}, "\x05\x0e")};
    font.Charset = std::string("\x00", 1) + Be(1, 2) + Be(2, 2);
    font.FDSelect = std::string("\x00\x00\x00\x01", 4);
    font.FontDictSubrs = {{}, {}};
    font.FontDictExtra = {DictMatrix({"0.0005", "0", "0", "0.0005", "0", "0"})};
    TPDFType1Rasterizer drawer;
    ASSERT_TRUE(drawer.Decoder.LoadCFF(BuildCff(font)));
    TPointCanvas first, second;
    ASSERT_TRUE(drawer.DrawGlyph(first, TPDFMatrix(), 0, 0, "GID:1"));
    ASSERT_TRUE(drawer.DrawGlyph(second, TPDFMatrix(), 0, 0, "GID:2"));
    EXPECT_TRUE(first.Has(500, 1000)) << "Font DICT 0: half the glyph units";
    EXPECT_TRUE(second.Has(1000, 2000)) << "Font DICT 1 gives no matrix: 1/1000 em";
}

// A key the program lacks finds the glyph of the same character under the program's other name for it.
TEST(GlyphPlacement, Type1KeysFindOtherNamesOfTheirCharacter) {
    const struct {
        const char* ProgramName;
        const char* Key;
        bool Found;
    } cases[] = {
        {"uni0041", "A", true}, {"A", "uni0041", true}, {"A", "u0041", true}, {"Euro", "uni20AC", true},
        {"u20AC", "Euro", true}, {"A", "U+0041", true}, {"A", "B", false}, {"A", "GID:7", false},
    };
    for (const auto& c : cases) {
        TPDFType1Rasterizer drawer;
        LoadLine(drawer, "", c.ProgramName);
        TPointCanvas canvas;
        EXPECT_EQ(drawer.DrawGlyph(canvas, TPDFMatrix(), 0, 0, c.Key), c.Found) << c.ProgramName << " " << c.Key;
        EXPECT_EQ(canvas.Has(100, 200), c.Found) << c.ProgramName << " " << c.Key;
    }
}

}  // namespace
}  // namespace brinvale
