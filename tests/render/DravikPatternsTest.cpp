// Patterns and shadings read into colour stops and tiling cells.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "RenderTestSupport.h"
#include "pdf/render/DravikPatterns.h"

namespace brinvale {
namespace {

using rendertest::RenderBitmap;
using rendertest::TTestDocument;

struct TLoaded {
    TTestDocument Doc;
    TPDFSimpleColorManager Manager;
    TDVKPattern Pattern{&Manager};
    explicit TLoaded(const std::string& dict) {
        Doc.Add(5, "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>");
        Doc.AddStream(6, "/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [5] /BitsPerSample 8",
                      std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x00\x00\x00\x00", 15));
        Doc.Add(7, "<< /FunctionType 2 /Domain [0 10] /C0 [0] /C1 [0.1] /N 1 >>");
        Doc.Add(8, "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0 0] /C1 [0 0 0 1] /N 1 >>");
        Pattern.Load(PDFCast<TPDFDictionary>(Doc.Structure.ParseObject(dict)), nullptr);
    }
};

TEST(DravikPatterns, AxialShadingsSampleTheirFunctionIntoStops) {
    TLoaded two("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function 5 0 R >>");
    ASSERT_EQ(two.Pattern.Kind(), TDVKPattern::KindAxial);
    ASSERT_EQ(two.Pattern.GetStopCount(), 2);
    EXPECT_EQ(two.Pattern.GetStopColor(0, 0), 1);
    EXPECT_EQ(two.Pattern.GetStopColor(1, 2), 1);
    EXPECT_EQ(two.Pattern.GetCoord(2), 100);
    EXPECT_EQ(two.Pattern.GetStopColor(2, 0), 0);  // out of range
    EXPECT_EQ(two.Pattern.GetStopColor(0, 3), 0);

    TLoaded sampled("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function 6 0 R /Extend [true false] >>");
    ASSERT_EQ(sampled.Pattern.GetStopCount(), 5);
    EXPECT_EQ(sampled.Pattern.GetStopColor(1, 1), 1);  // t = 0.25: the second sample, green
    EXPECT_TRUE(sampled.Pattern.GetExtend(0));
    EXPECT_FALSE(sampled.Pattern.GetExtend(1));
    EXPECT_FALSE(sampled.Pattern.GetExtend(2));

    // The shading's Domain is where the stops are taken.
    TLoaded domain("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Domain [0 10] /Function 7 0 R >>");
    ASSERT_EQ(domain.Pattern.GetStopCount(), 2);
    EXPECT_EQ(domain.Pattern.GetStopColor(1, 0), 1);

    TLoaded cmyk("<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 1 0] /Function 8 0 R >>");
    EXPECT_EQ(cmyk.Pattern.Kind(), TDVKPattern::KindAxial);
}

TEST(DravikPatterns, PatternDictionariesAndOtherShadingsAreReadOrLeftEmpty) {
    const struct {
        const char* dict;
        uint8_t kind;
    } cases[] = {
        {"<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function 5 0 R >> >>",
         TDVKPattern::KindAxial},
        {"<< /PatternType 2 /Shading << /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 0 0 0 1] /Function 5 0 R >> >>",
         TDVKPattern::KindRadial},
        // A function of one input cannot colour a domain of two.
        {"<< /ShadingType 1 /ColorSpace /DeviceRGB /Function 5 0 R >>", TDVKPattern::KindNone},
        {"<< /ShadingType 4 /ColorSpace /DeviceRGB >>", TDVKPattern::KindNone},
        {"<< /ShadingType 2 /ColorSpace [/Lab << /WhitePoint [0.9505 1 1.089] >>] /Coords [0 0 1 0] /Function 5 0 R >>",
         TDVKPattern::KindAxial},
        {"<< /ShadingType 2 /ColorSpace /Pattern /Coords [0 0 1 0] /Function 5 0 R >>", TDVKPattern::KindNone},
        {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1] /Function 5 0 R >>", TDVKPattern::KindNone},
        // An array of functions gives one component each: one for three components is too few.
        {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function [5 0 R] >>", TDVKPattern::KindNone},
        {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function [7 0 R] >>", TDVKPattern::KindAxial},
        {"<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 1 0] /Function 5 0 R >>", TDVKPattern::KindNone},
        {"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 -1 0 0 1] /Function 5 0 R >>", TDVKPattern::KindNone},
        // Tiling types 2 and 3 paint as type 1; there is no other type.
        {"<< /PatternType 1 /TilingType 2 /BBox [0 0 1 1] /XStep 1 /YStep 1 >>", TDVKPattern::KindTiling},
        {"<< /PatternType 1 /TilingType 3 /BBox [0 0 1 1] /XStep 1 /YStep 1 >>", TDVKPattern::KindTiling},
        {"<< /PatternType 1 /TilingType 4 /BBox [0 0 1 1] /XStep 1 /YStep 1 >>", TDVKPattern::KindNone},
        {"<< /PatternType 1 /TilingType 1.5 /BBox [0 0 1 1] /XStep 1 /YStep 1 >>", TDVKPattern::KindNone},
        {"<< /PatternType 1 /TilingType 1 /BBox [0 0 1] /XStep 1 /YStep 1 >>", TDVKPattern::KindNone},
        {"<< /PatternType 7 >>", TDVKPattern::KindNone},
    };
    for (const auto& c : cases) EXPECT_EQ(TLoaded(c.dict).Pattern.Kind(), c.kind) << c.dict;
}

// The box is ordered; a negative step lays the cells as its size does; without both steps (or with one
// that is no number) there is no lattice and the pattern paints nothing, as readers have it.
TEST(DravikPatterns, TilingPatternsOrderTheirBoxAndNeedTheirSteps) {
    TLoaded tiling(
        "<< /PatternType 1 /TilingType 1 /PaintType 2 /BBox [10 20 0 0] /Matrix [2 0 0 2 5 5] /XStep -12 /YStep 7 >>");
    const TDVKPattern& p = tiling.Pattern;
    ASSERT_EQ(p.Kind(), TDVKPattern::KindTiling);
    EXPECT_EQ(p.GetBBox(0), 0);
    EXPECT_EQ(p.GetBBox(1), 0);
    EXPECT_EQ(p.GetBBox(2), 10);
    EXPECT_EQ(p.GetBBox(3), 20);
    EXPECT_EQ(p.GetStep(0), 12);
    EXPECT_EQ(p.GetStep(1), 7);
    EXPECT_EQ(p.GetStep(5), 1.0);
    EXPECT_EQ(p.GetMatrixValue(0), 2);
    EXPECT_EQ(p.GetMatrixValue(5), 5);
    EXPECT_EQ(p.GetMatrixValue(6), 0);
    EXPECT_EQ(p.PaintType(), 2);
    TLoaded odd("<< /PatternType 1 /TilingType 1 /BBox [0 0 4 4] /Matrix [1 0 0 1 0] /XStep 8 /YStep -8 >>");
    EXPECT_EQ(odd.Pattern.GetMatrixValue(0), 1);  // a matrix of five numbers is ignored
    EXPECT_EQ(odd.Pattern.GetStep(0), 8);
    EXPECT_EQ(odd.Pattern.GetStep(1), 8);
    for (const char* steps : {"", "/XStep 8", "/YStep 8", "/XStep /A /YStep 8", "/XStep 8 /YStep 99 0 R"}) {
        TLoaded missing(std::string("<< /PatternType 1 /TilingType 1 /BBox [0 0 4 4] ") + steps + " >>");
        EXPECT_EQ(missing.Pattern.Kind(), TDVKPattern::KindNone) << steps;
    }
}

// ---- mesh shadings ----

struct TMesh {
    TTestDocument Doc;
    TPDFSimpleColorManager Manager;
    TDVKPattern Pattern;
    TMesh(const std::string& Dict, const std::string& Data, int64_t MaxPatches = int64_t{1} << 18)
        : Pattern(&Manager, TPDFFunctionLimits(), MaxPatches) {
        Doc.Add(5, "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>");
        TPDFStream* stream = Doc.AddStream(9, Dict, Data);
        Pattern.Load(stream->Dictionary(), stream);
    }
};

std::string Bytes(std::initializer_list<int> Values) {
    std::string out;
    for (int v : Values) out += static_cast<char>(v);
    return out;
}

constexpr const char* kRGB8 =
    "/ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 255 0 255 0 1 0 1 0 1]";

TEST(DravikPatterns, FreeFormTrianglesShareEdgesByTheirFlags) {
    // Three vertices start a triangle; flag 1 continues with the last two, flag 2 with the first and last.
    const std::string data = Bytes({0, 0, 0, 255, 0, 0,  0, 100, 0, 0, 255, 0,  0, 0, 100, 0, 0, 255,
                                    1, 100, 100, 255, 255, 255,  2, 50, 200, 0, 0, 0});
    TMesh mesh(std::string("/ShadingType 4 ") + kRGB8, data);
    ASSERT_EQ(mesh.Pattern.Kind(), TDVKPattern::KindMesh);
    const auto& patches = mesh.Pattern.Patches();
    ASSERT_EQ(patches.size(), 3u);
    // Corners at 0, 3, 6 and 9; the fourth repeats the first.
    EXPECT_EQ(patches[0].Points[3].x, 100);
    EXPECT_EQ(patches[0].Points[9].x, patches[0].Points[0].x);
    EXPECT_EQ(patches[0].Colors[1][1], 1);
    EXPECT_EQ(patches[1].Points[0].x, 100);  // flag 1: b c d
    EXPECT_EQ(patches[1].Points[6].y, 100);
    // flag 2: the first and last of the triangle before (b c d), then e.
    EXPECT_EQ(patches[2].Points[0].x, 100);
    EXPECT_EQ(patches[2].Points[3].y, 100);
    EXPECT_EQ(patches[2].Points[6].y, 200);
    EXPECT_FALSE(patches[0].Tensor);
}

TEST(DravikPatterns, MeshDataIsReadAsFarAsItGoesAndWithinTheLimit) {
    const std::string one = Bytes({0, 0, 0, 255, 0, 0, 0, 100, 0, 0, 255, 0, 0, 0, 100, 0, 0, 255});
    const struct {
        std::string dict;
        std::string data;
        int64_t limit;
        size_t patches;
    } cases[] = {
        {std::string("/ShadingType 4 ") + kRGB8, one, 1 << 18, 1},
        // A vertex cut short ends the data; what came before is kept.
        {std::string("/ShadingType 4 ") + kRGB8, one + Bytes({1, 5, 5}), 1 << 18, 1},
        // A flag that means nothing ends it too.
        {std::string("/ShadingType 4 ") + kRGB8, one + Bytes({7, 5, 5, 0, 0, 0, 1, 9, 9, 0, 0, 0}), 1 << 18, 1},
        // Fewer than three vertices make no triangle: nothing to draw.
        {std::string("/ShadingType 4 ") + kRGB8, one.substr(0, 12), 1 << 18, 0},
        {std::string("/ShadingType 4 ") + kRGB8, "", 1 << 18, 0},
        // A Decode array too short for the colour, bits out of range, a stream-less dictionary.
        {"/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1]",
         one, 1 << 18, 0},
        {"/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 40 /BitsPerComponent 8 /BitsPerFlag 8 "
         "/Decode [0 1 0 1 0 1 0 1 0 1]", one, 1 << 18, 0},
        // The limit ends the reading, however much data follows.
        {std::string("/ShadingType 4 ") + kRGB8, one + Bytes({1, 9, 9, 0, 0, 0, 1, 8, 8, 0, 0, 0}), 2, 2},
        // A lattice of two rows of three vertices: four triangles; a third row cut short adds none.
        {"/ShadingType 5 /VerticesPerRow 3 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
         "/Decode [0 255 0 255 0 1]",
         Bytes({0, 0, 0, 50, 0, 0, 100, 0, 0, 0, 50, 0, 50, 50, 0, 100, 50, 0, 0, 100}), 1 << 18, 4},
        {"/ShadingType 5 /VerticesPerRow 1 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
         "/Decode [0 255 0 255 0 1]", Bytes({0, 0, 0, 0, 50, 0}), 1 << 18, 0},
    };
    for (const auto& c : cases) {
        TMesh mesh(c.dict, c.data, c.limit);
        EXPECT_EQ(mesh.Pattern.Patches().size(), c.patches) << c.dict;
        EXPECT_EQ(mesh.Pattern.Kind(), c.patches ? TDVKPattern::KindMesh : TDVKPattern::KindNone) << c.dict;
    }
}

TEST(DravikPatterns, CoonsAndTensorPatchesShareTheSideTheirFlagNames) {
    // 4-bit coordinates packed two to a byte, 8-bit gray; the second patch (flag 2) takes the first's
    // points 6 to 9 and corners 2 and 3.
    std::string data = Bytes({0});
    for (int i = 0; i < 12; ++i) data += static_cast<char>((i << 4) | (15 - i));
    data += Bytes({10, 20, 30, 40});
    data += Bytes({2});
    for (int i = 0; i < 8; ++i) data += static_cast<char>(0x11 * i);
    data += Bytes({50, 60});
    TMesh coons("/ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 4 /BitsPerComponent 8 /BitsPerFlag 8 "
                "/Decode [0 15 0 15 0 1]", data);
    const auto& p = coons.Pattern.Patches();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].Points[11].x, 11);
    EXPECT_EQ(p[0].Points[11].y, 4);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(p[1].Points[i].x, p[0].Points[6 + i].x) << i;
    EXPECT_EQ(p[1].Points[4].x, 0);
    EXPECT_EQ(p[1].Points[5].y, 1);
    EXPECT_NEAR(p[1].Colors[0][0], 30 / 255.0, 1e-9);
    EXPECT_NEAR(p[1].Colors[1][0], 40 / 255.0, 1e-9);
    EXPECT_NEAR(p[1].Colors[3][0], 60 / 255.0, 1e-9);

    // A tensor patch gives its four inner controls after the boundary.
    std::string tensor = Bytes({0});
    for (int i = 0; i < 16; ++i) tensor += static_cast<char>(i);
    tensor += Bytes({0, 0, 0, 0});
    TMesh t("/ShadingType 7 /ColorSpace /DeviceGray /BitsPerCoordinate 4 /BitsPerComponent 8 /BitsPerFlag 8 "
            "/Decode [0 15 0 15 0 1]", tensor);
    ASSERT_EQ(t.Pattern.Patches().size(), 1u);
    EXPECT_TRUE(t.Pattern.Patches()[0].Tensor);
    EXPECT_EQ(t.Pattern.Patches()[0].Points[12].y, 12);
    EXPECT_EQ(t.Pattern.Patches()[0].Points[15].y, 15);

    // A first patch flagged as sharing has nothing to share: the data is damaged.
    data[0] = 1;
    TMesh damaged("/ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 4 /BitsPerComponent 8 /BitsPerFlag 8 "
                  "/Decode [0 15 0 15 0 1]", data);
    EXPECT_EQ(damaged.Pattern.Kind(), TDVKPattern::KindNone);
}

TEST(DravikPatterns, MeshColoursThroughAFunctionSplitTrianglesThatSpanIt) {
    const std::string data = Bytes({0, 0, 0, 0,  0, 100, 0, 255,  0, 0, 100, 0});
    TMesh mesh("/ShadingType 4 /ColorSpace /DeviceRGB /Function 5 0 R /BitsPerCoordinate 8 /BitsPerComponent 8 "
               "/BitsPerFlag 8 /Decode [0 255 0 255 0 1]", data);
    ASSERT_EQ(mesh.Pattern.Kind(), TDVKPattern::KindMesh);
    // t runs 0..1 along one side: split until each piece spans at most an eighth.
    EXPECT_GT(mesh.Pattern.Patches().size(), 16u);
    EXPECT_LE(mesh.Pattern.Patches().size(), 64u);
    // The corner at t = 0 is the function's red.
    EXPECT_EQ(mesh.Pattern.Patches()[0].Colors[0][0], 1);
}

TEST(DravikPatterns, FunctionShadingsColourTheirDomainOnly) {
    TTestDocument doc;
    TPDFSimpleColorManager manager;
    doc.Add(5, "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>");
    doc.AddStream(6, "/FunctionType 4 /Domain [0 2 0 2] /Range [0 1 0 1 0 1]", "{ 2 div exch 2 div exch 0 }");
    TDVKPattern pattern(&manager);
    pattern.Load(PDFCast<TPDFDictionary>(doc.Structure.ParseObject(
                     "<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 2 0 2] /Matrix [10 0 0 10 5 5] "
                     "/Function 6 0 R /BBox [0 0 10 10] >>")),
                 nullptr);
    ASSERT_EQ(pattern.Kind(), TDVKPattern::KindFunction);
    EXPECT_EQ(pattern.FunctionMatrix().a, 10);
    TPDFRGBColor rgb{};
    ASSERT_TRUE(pattern.FunctionColor(1, 2, rgb));
    EXPECT_NEAR(rgb[0], 0.5, 1e-9);
    EXPECT_NEAR(rgb[1], 1, 1e-9);
    EXPECT_FALSE(pattern.FunctionColor(2.5, 1, rgb));
    EXPECT_TRUE(pattern.HasShadingBBox());
    EXPECT_EQ(pattern.ShadingBBox()[2], 10);
    EXPECT_FALSE(pattern.HasBackground());  // only a pattern's shading paints its background

    // Through a pattern: its background is read in the shading's colour space.
    TDVKPattern through(&manager);
    through.Load(PDFCast<TPDFDictionary>(doc.Structure.ParseObject(
                     "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] "
                     "/Function 5 0 R /Background [0.25] >> >>")),
                 nullptr);
    ASSERT_EQ(through.Kind(), TDVKPattern::KindAxial);
    ASSERT_TRUE(through.HasBackground());
    EXPECT_NEAR(through.Background()[1], 0.25, 1e-9);
}

// ---- painting ----

// A shading that cannot be read paints nothing, by sh or through a pattern: the fill colour set before it
// (black here) must not cover the page.
TEST(DravikPatterns, ShadingsThatCannotBeReadPaintNothing) {
    for (const char* shading : {"<< /ShadingType 4 /ColorSpace /DeviceRGB >>",
                                "<< /ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 >>",
                                "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1] /Function 6 0 R >>",
                                "<< /ShadingType 1 /ColorSpace /Pattern /Function 6 0 R >>",
                                "<< /ShadingType 9 >>"}) {
        for (const char* content : {"0 g /S sh", "0 g /Pattern cs /P scn 0 0 50 50 re f"}) {
            TTestDocument doc;
            doc.Add(5, shading);
            doc.Add(6, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [0 0 0] >>");
            auto r = RenderBitmap(doc.AddPage("<< /MediaBox [0 0 50 50] /Resources << /Shading << /S 5 0 R >> "
                                              "/Pattern << /P << /PatternType 2 /Shading 5 0 R >> >> >> >>",
                                              content));
            EXPECT_EQ(rendertest::PixelText(r->Bitmap(), 25, 25), "FFFFFF") << shading << " " << content;
        }
    }
}

// A gradient whose function fails between its ends (its stops are sampled as it is painted) ends the form
// that paints it, as one that fails at once does: the form draws nothing, and the page after the form is
// drawn in full, outside the form's clip too, by sh and through a pattern (also one that was to clip).
TEST(DravikPatterns, AGradientWhoseFunctionFailsEndsTheContentPaintingIt) {
    for (const char* fill : {"/S sh", "/Pattern cs /P scn 0 0 50 50 re W f"}) {
        TTestDocument doc;
        doc.AddStream(6, "/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]",
                      "{ dup 0.3 gt 1 index 0.7 lt and { 0 div } if dup dup dup }");
        doc.AddStream(7, "/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Resources << /Shading << /S 8 0 R >> "
                         "/Pattern << /P << /PatternType 2 /Shading 8 0 R >> >> >>",
                      std::string("0 0 20 20 re W n ") + fill + " 0 1 0 rg 0 0 50 50 re f");
        doc.Add(8, "<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 50 0] /Function 6 0 R >>");
        auto r = RenderBitmap(doc.AddPage("<< /MediaBox [0 0 50 50] /Resources << /XObject << /F 7 0 R >> >> >>",
                                          "/F Do 0 0 1 rg 30 30 20 20 re f 1 0 0 rg 0 0 10 10 re f"));
        EXPECT_EQ(rendertest::PixelText(r->Bitmap(), 15, 35), "FFFFFF") << fill;
        EXPECT_EQ(rendertest::PixelText(r->Bitmap(), 40, 10), "0000FF") << fill;
        EXPECT_EQ(rendertest::PixelText(r->Bitmap(), 5, 45), "FF0000") << fill;
    }
}

// A mesh painted by sh stays inside the clip and its shading's box; through a pattern its background
// fills the rest of the path.
TEST(DravikPatterns, MeshesAreClippedAndPatternsPaintTheirBackground) {
    // One red triangle over the lower left half of a 50-point page.
    const std::string mesh = Bytes({0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 255, 0, 0});
    const struct {
        const char* extra;
        const char* content;
        int x, y;
        const char* color;
    } cases[] = {
        {"", "/S sh", 10, 40, "FF0000"},  // device pixels: y down, so (10, 40) is near the lower left
        {"", "/S sh", 40, 10, "FFFFFF"},  // above the triangle
        {"", "q 0 0 5 50 re W n /S sh Q", 10, 40, "FFFFFF"},
        {"/BBox [0 0 5 50]", "/S sh", 10, 40, "FFFFFF"},
        {"/BBox [0 0 5 50]", "/S sh", 2, 40, "FF0000"},
        {"/Background [0 0 1]", "/S sh", 40, 10, "FFFFFF"},  // sh ignores the background
        {"/Background [0 0 1]", "/Pattern cs /P scn 0 0 50 50 re f", 40, 10, "0000FF"},
        {"/Background [0 0 1]", "/Pattern cs /P scn 0 0 50 50 re f", 10, 40, "FF0000"},
    };
    for (const auto& c : cases) {
        TTestDocument doc;
        doc.AddStream(5,
                      std::string("/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
                                  "/BitsPerFlag 8 /Decode [0 50 0 50 0 1 0 1 0 1] ") + c.extra,
                      mesh);
        auto r = RenderBitmap(doc.AddPage("<< /MediaBox [0 0 50 50] /Resources << /Shading << /S 5 0 R >> "
                                          "/Pattern << /P << /PatternType 2 /Shading 5 0 R >> >> >> >>",
                                          c.content));
        EXPECT_EQ(rendertest::PixelText(r->Bitmap(), c.x, c.y), c.color) << c.extra << " " << c.content;
    }
}

// ---- gradient stops for the device ----

// A sampled function of 4096 RGB samples made by Sample (0..255 each), as the stream of object Num.
template <typename TSampleFn>
void AddSampled(TTestDocument& Doc, int32_t Num, int32_t Count, TSampleFn Sample) {
    std::string data;
    for (int32_t i = 0; i < Count; ++i)
        for (int c = 0; c < 3; ++c) data += static_cast<char>(Sample(i, c));
    Doc.AddStream(Num, "/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [" + std::to_string(Count) +
                           "] /BitsPerSample 8", data);
}

// The straight ramps between the stops at T.
std::array<double, 3> RampAt(const TDVKPattern::TGradientStops& Stops, double T) {
    size_t i = 1;
    while (i + 1 < Stops.Positions.size() && Stops.Positions[i] < T) ++i;
    const double f = (T - Stops.Positions[i - 1]) / (Stops.Positions[i] - Stops.Positions[i - 1]);
    std::array<double, 3> c;
    for (size_t k = 0; k < 3; ++k) c[k] = Stops.Colors[i - 1][k] + f * (Stops.Colors[i][k] - Stops.Colors[i - 1][k]);
    return c;
}

TEST(DravikPatterns, GradientStopsAreTheFunctionAtTheirPlacesAndNoMoreThanThePixelsShow) {
    TTestDocument doc;
    TPDFSimpleColorManager manager;
    // Red a sawtooth, green a faster one, blue noise.
    AddSampled(doc, 9, 4096, [](int32_t i, int c) {
        return c == 0 ? i % 256 : c == 1 ? (i * 3) % 256 : (i * 7919 + (i >> 3) * 104729) % 251;
    });
    TDVKPattern pattern(&manager);
    pattern.Load(PDFCast<TPDFDictionary>(doc.Structure.ParseObject(
                     "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function 9 0 R >>")),
                 nullptr);
    ASSERT_EQ(pattern.GetStopCount(), 4096);
    auto function = TPDFFunction::CreateFromObject(doc.Objects[9], nullptr);
    for (double length : {0.0, 5.0, 30.0, 31.0, 100.0, 1000.0, 4095.0, 10000.0}) {
        const TDVKPattern::TGradientStops& stops = pattern.DeviceStops(length);
        ASSERT_GE(stops.Colors.size(), 2u) << length;
        ASSERT_EQ(stops.Colors.size(), stops.Positions.size()) << length;
        // At most one a pixel (rounded up to a power of two), never more than the function has.
        EXPECT_LE(stops.Colors.size(), size_t(std::max(2.0 * (length + 1), 2.0))) << length;
        EXPECT_LE(stops.Colors.size(), 4096u) << length;
        EXPECT_EQ(stops.Positions.front(), 0) << length;
        EXPECT_EQ(stops.Positions.back(), 1) << length;
        for (size_t i = 0; i < stops.Colors.size(); ++i) {
            if (i > 0) EXPECT_GT(stops.Positions[i], stops.Positions[i - 1]) << length;
            const TPDFDoubleArray rgb = function->Evaluate(stops.Positions[i]);
            for (size_t c = 0; c < 3; ++c)
                ASSERT_NEAR(stops.Colors[i][c], rgb[c], 0.5 / 255) << length << " stop " << i << " channel " << c;
        }
    }
    // Where every sample can be shown, the ramps between the stops kept miss none by more than half a level.
    const TDVKPattern::TGradientStops& all = pattern.DeviceStops(5000);
    EXPECT_LT(all.Colors.size(), 4096u);  // the sawtooths' straight runs need only their ends
    for (int32_t i = 0; i < 4096; ++i) {
        const auto ramp = RampAt(all, i / 4095.0);
        for (size_t c = 0; c < 3; ++c) ASSERT_NEAR(ramp[c], pattern.GetStopColor(i, int32_t(c)), 0.51 / 255) << i;
    }

    // A straight ramp of 256 samples needs its two ends at any length; one with a bend, the bend too.
    AddSampled(doc, 10, 256, [](int32_t i, int c) { return c == 0 ? i : c == 1 ? 255 - i : 128; });
    AddSampled(doc, 11, 171, [](int32_t i, int c) { return c == 0 ? (i <= 85 ? i * 3 : 510 - i * 3) : 0; });
    TDVKPattern straight(&manager), bent(&manager);
    straight.Load(PDFCast<TPDFDictionary>(doc.Structure.ParseObject(
                      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function 10 0 R >>")),
                  nullptr);
    bent.Load(PDFCast<TPDFDictionary>(doc.Structure.ParseObject(
                  "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 0 0 0 1] /Function 11 0 R >>")),
              nullptr);
    EXPECT_EQ(straight.DeviceStops(1000).Colors.size(), 2u);
    ASSERT_EQ(bent.DeviceStops(1000).Positions.size(), 3u);
    EXPECT_EQ(bent.DeviceStops(1000).Positions[1], 0.5);
    EXPECT_EQ(bent.DeviceStops(1000).Colors[1][0], 1);
}

TEST(DravikPatterns, ShortGradientsInSpacesThatAreNotLinearKeepTheirMinimumOfStops) {
    TTestDocument doc;
    TPDFSimpleColorManager manager;
    // Cyan at random.
    std::string data;
    for (int i = 0; i < 4096; ++i) data += std::string{char((i * 7919 + (i >> 3) * 104729) % 251), 0, 0, 0};
    doc.AddStream(9, "/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] /Size [4096] /BitsPerSample 8", data);
    TDVKPattern pattern(&manager);
    pattern.Load(PDFCast<TPDFDictionary>(doc.Structure.ParseObject(
                     "<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 1 0] /Function 9 0 R >>")),
                 nullptr);
    // Five pixels alone would allow eight stops.
    const size_t count = pattern.DeviceStops(5).Colors.size();
    EXPECT_GT(count, 8u);
    EXPECT_LE(count, 32u);
}

// Lengths of one class (powers of two apart) paint with the same stops, a longer class with more of them;
// each pattern paints its own shading's colours, and a pattern loaded again with another shading paints
// that one's at every length, none of the stops it had before.
TEST(DravikPatterns, GradientStopsFollowTheShadingAndTheLengthClass) {
    TTestDocument doc;
    TPDFSimpleColorManager manager;
    // Red at random, and blue at random over grey.
    AddSampled(doc, 9, 4096, [](int32_t i, int c) { return c == 0 ? (i * 7919 + (i >> 3) * 104729) % 251 : 0; });
    AddSampled(doc, 10, 4096, [](int32_t i, int c) { return c == 2 ? (i * 104729 + (i >> 2) * 7919) % 241 : 40; });
    const std::string red = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function 9 0 R >>";
    const std::string blue = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function 10 0 R >>";
    TDVKPattern a(&manager), b(&manager);
    a.Load(PDFCast<TPDFDictionary>(doc.Structure.ParseObject(red)), nullptr);
    b.Load(PDFCast<TPDFDictionary>(doc.Structure.ParseObject(blue)), nullptr);
    const TDVKPattern::TGradientStops first = a.DeviceStops(30);
    EXPECT_LE(first.Colors.size(), 32u);
    EXPECT_EQ(a.DeviceStops(20).Colors, first.Colors);  // the same class: at most 32 stops
    EXPECT_EQ(a.DeviceStops(20).Positions, first.Positions);
    EXPECT_GT(a.DeviceStops(100).Colors.size(), first.Colors.size());  // random red keeps nearly every stop
    auto isRed = [](const TDVKPattern::TGradientStops& s) {
        for (const auto& c : s.Colors)
            if (c[1] != 0 || c[2] != 0) return false;
        return true;
    };
    auto isBlue = [](const TDVKPattern::TGradientStops& s) {
        for (const auto& c : s.Colors)
            if (std::abs(c[0] - 40 / 255.0) > 1e-9 || std::abs(c[1] - 40 / 255.0) > 1e-9) return false;
        return true;
    };
    EXPECT_TRUE(isRed(a.DeviceStops(30)));
    EXPECT_TRUE(isBlue(b.DeviceStops(30)));
    EXPECT_TRUE(isRed(a.DeviceStops(30)));
    a.Load(PDFCast<TPDFDictionary>(doc.Structure.ParseObject(blue)), nullptr);
    EXPECT_TRUE(isBlue(a.DeviceStops(30)));
    EXPECT_TRUE(isBlue(a.DeviceStops(100)));
}

// Two shadings of many samples drawn in turn at the same size each paint their own colours.
TEST(DravikPatterns, ShadingsDrawnInTurnPaintTheirOwnStops) {
    TTestDocument doc;
    AddSampled(doc, 9, 4096, [](int32_t i, int c) { return c == 0 ? 255 - (i >> 5) : 0; });
    AddSampled(doc, 10, 4096, [](int32_t i, int c) { return c == 1 ? 255 - (i >> 5) : 0; });
    std::string content;
    for (int k = 0; k < 8; ++k)
        content += "q " + std::to_string(k * 10) + " 0 10 80 re W n 80 0 0 80 0 0 cm /S" + std::to_string(k % 2) +
                   " sh Q\n";
    auto r = RenderBitmap(doc.AddPage("<< /MediaBox [0 0 80 80] /Resources << /Shading << "
                                      "/S0 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 0 1] /Function 9 0 R >> "
                                      "/S1 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 0 1] /Function 10 0 R >> "
                                      ">> >> >>",
                                      content));
    for (int k = 0; k < 8; ++k) {
        // Near the bottom (the start of the axis) the strip is bright red or bright green.
        const uint32_t c = r->Bitmap().GetPixel(k * 10 + 5, 78);
        const int red = c & 0xFF, green = (c >> 8) & 0xFF, blue = (c >> 16) & 0xFF;
        EXPECT_EQ(blue, 0) << k;
        EXPECT_GT(k % 2 ? green : red, 240) << k;
        EXPECT_EQ(k % 2 ? red : green, 0) << k;
    }
}

// ---- function-based shadings at device resolution ----

// The colour of a smooth calculator function drawn over a page is the function's at every pixel centre,
// within the level the interpolation may miss by and the rounding: the pixels between the samples taken
// are no coarser than the function itself.
TEST(DravikPatterns, FunctionShadingsKeepEveryPixelWithinALevelOrTwo) {
    TTestDocument doc;
    doc.AddStream(6, "/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]",
                  "{ 2 copy add 180 mul sin 1 add 2 div 3 1 roll dup mul }");
    auto r = RenderBitmap(doc.AddPage("<< /MediaBox [0 0 200 200] /Resources << /Shading << /S << /ShadingType 1 "
                                      "/ColorSpace /DeviceRGB /Matrix [200 0 0 200 0 0] /Function 6 0 R >> >> >> >>",
                                      "/S sh"));
    const TBitmap& bitmap = r->Bitmap();
    ASSERT_EQ(bitmap.Width(), 200);
    int worst = 0;
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 200; ++x) {
            const double u = (x + 0.5) / 200, v = 1 - (y + 0.5) / 200;
            // Outputs: (sin(180(u + v)) + 1) / 2, then u, then v squared.
            const double expected[3] = {(std::sin((u + v) * M_PI) + 1) / 2, u, v * v};
            const uint32_t c = bitmap.GetPixel(x, y);
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(int((c >> (8 * k)) & 0xFF) - int(std::lround(expected[k] * 255))));
        }
    EXPECT_LE(worst, 2);
}

// Where the function jumps (an ifelse on a wavy line), the pixels on either side keep their own colours
// up to the pixel the line crosses; the domain's edge is as sharp.
// Where a stitching function jumps (at one of its bounds, or of a part's, taken back through the Encode
// pairs) two stops meet, the colours on either side; at an end of the Domain the colour the gradient
// comes to and the colour of the end itself (which an extended shading paints beyond it) likewise. A
// stitched function without a jump keeps one stop at its bound.
TEST(DravikPatterns, GradientStopsMeetOnBothSidesOfAJump) {
    using TRGB = std::array<double, 3>;
    const TRGB red{1, 0, 0}, green{0, 1, 0}, blue{0, 0, 1}, black{0, 0, 0};
    const std::string redGreen = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 1 0] /N 1 >>";
    const std::string greenBlue = "<< /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [0 0 1] /N 1 >>";
    const std::string blueRed = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [1 0 0] /N 1 >>";
    const std::string flatBlack = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [0 0 0] /N 1 >>";
    auto stitch = [](const std::string& bounds, const std::string& encode, const std::vector<std::string>& parts) {
        std::string f = "<< /FunctionType 3 /Domain [0 1] /Bounds [" + bounds + "] /Encode [" + encode + "] /Functions [";
        for (const std::string& p : parts) f += " " + p;
        return f + " ] >>";
    };
    struct TJump {
        double At;
        TRGB Before, After;
    };
    const struct {
        const char* What;
        std::string Function;
        const char* Domain;
        std::vector<TJump> Jumps;
    } cases[] = {
        {"jump at a bound", stitch("0.3", "0 1 0 1", {redGreen, blueRed}), "[0 1]", {{0.3, green, blue}}},
        {"no jump at a bound", stitch("0.5", "0 1 0 1", {redGreen, greenBlue}), "[0 1]", {}},
        {"reversed shading Domain", stitch("0.3", "0 1 0 1", {redGreen, blueRed}), "[1 0]", {{0.7, blue, green}}},
        {"a part's bound through a reversed Encode",
         stitch("0.5", "1 0 0 1", {stitch("0.25", "0 1 0 1", {redGreen, blueRed}), flatBlack}), "[0 1]",
         {{0.375, blue, green}, {0.5, red, black}}},
        // Bounds on the Domain's ends: the part between them fills the gradient, the outer ones its ends.
        {"bounds on both ends", stitch("0 1", "0 1 0 1 0 1", {redGreen, flatBlack, blueRed}), "[0 1]",
         {{1, black, blue}}},
    };
    for (const auto& c : cases) {
        TTestDocument doc;
        TPDFSimpleColorManager manager;
        doc.Add(9, c.Function);
        TDVKPattern pattern(&manager);
        pattern.Load(PDFCast<TPDFDictionary>(doc.Structure.ParseObject(
                         std::string("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Domain ") +
                         c.Domain + " /Function 9 0 R >>")),
                     nullptr);
        ASSERT_EQ(pattern.Kind(), TDVKPattern::KindAxial) << c.What;
        const TDVKPattern::TGradientStops& stops = pattern.DeviceStops(100);
        ASSERT_EQ(stops.Colors.size(), stops.Positions.size()) << c.What;
        std::vector<TJump> jumps;
        for (size_t i = 1; i < stops.Positions.size(); ++i) {
            ASSERT_GE(stops.Positions[i], stops.Positions[i - 1]) << c.What;
            if (stops.Positions[i] == stops.Positions[i - 1])
                jumps.push_back({stops.Positions[i], stops.Colors[i - 1], stops.Colors[i]});
        }
        ASSERT_EQ(jumps.size(), c.Jumps.size()) << c.What;
        for (size_t k = 0; k < jumps.size(); ++k) {
            EXPECT_DOUBLE_EQ(jumps[k].At, c.Jumps[k].At) << c.What;
            for (size_t ch = 0; ch < 3; ++ch) {
                EXPECT_NEAR(jumps[k].Before[ch], c.Jumps[k].Before[ch], 1e-6) << c.What << " jump " << k;
                EXPECT_NEAR(jumps[k].After[ch], c.Jumps[k].After[ch], 1e-6) << c.What << " jump " << k;
            }
        }
    }
}

TEST(DravikPatterns, FunctionShadingsKeepJumpsAndDomainEdgesSharp) {
    TTestDocument doc;
    doc.AddStream(6, "/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]",
                  "{ 360 mul sin 0.05 mul 0.5 add gt { 1 0 0 } { 0 0 1 } ifelse }");
    auto r = RenderBitmap(doc.AddPage("<< /MediaBox [0 0 300 300] /Resources << /Shading << /S << /ShadingType 1 "
                                      "/ColorSpace /DeviceRGB /Matrix [200 0 0 200 50 50] /Function 6 0 R >> >> >> >>",
                                      "/S sh"));
    const TBitmap& bitmap = r->Bitmap();
    for (int32_t y = 0; y < 300; y += 7)
        for (int32_t x = 0; x < 300; ++x) {
            const double u = (x + 0.5 - 50) / 200, v = (300 - (y + 0.5) - 50) / 200;
            const std::string got = rendertest::PixelText(bitmap, x, y);
            if (u < -0.01 || u > 1.01 || v < -0.01 || v > 1.01) {
                EXPECT_EQ(got, "FFFFFF") << x << "," << y;
                continue;
            }
            if (u < 0.01 || u > 0.99 || v < 0.01 || v > 0.99) continue;  // the pixels the edge crosses
            const double line = std::sin(v * 2 * M_PI) * 0.05 + 0.5;
            if (std::abs(u - line) * 200 < 1.5) continue;
            EXPECT_EQ(got, u > line ? "FF0000" : "0000FF") << x << "," << y;
        }
}

}  // namespace
}  // namespace brinvale
