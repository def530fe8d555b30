// Patterns and shadings read into colour stops and tiling cells.
#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "pdf/render/DravikPatterns.h"

namespace brinvale {
namespace {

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
        {"<< /ShadingType 1 /ColorSpace /DeviceRGB /Function 5 0 R >>", TDVKPattern::KindNone},
        {"<< /ShadingType 4 /ColorSpace /DeviceRGB >>", TDVKPattern::KindNone},
        {"<< /ShadingType 2 /ColorSpace /Lab /Coords [0 0 1 0] /Function 5 0 R >>", TDVKPattern::KindNone},
        {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1] /Function 5 0 R >>", TDVKPattern::KindNone},
        {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function [5 0 R] >>", TDVKPattern::KindNone},
        {"<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 1 0] /Function 5 0 R >>", TDVKPattern::KindNone},
        {"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 -1 0 0 1] /Function 5 0 R >>", TDVKPattern::KindNone},
        {"<< /PatternType 1 /TilingType 2 /BBox [0 0 1 1] >>", TDVKPattern::KindNone},
        {"<< /PatternType 1 /TilingType 1 /BBox [0 0 1] >>", TDVKPattern::KindNone},
        {"<< /PatternType 7 >>", TDVKPattern::KindNone},
    };
    for (const auto& c : cases) EXPECT_EQ(TLoaded(c.dict).Pattern.Kind(), c.kind) << c.dict;
}

TEST(DravikPatterns, TilingPatternsOrderTheirBoxAndDefaultTheirSteps) {
    TLoaded tiling("<< /PatternType 1 /TilingType 1 /PaintType 2 /BBox [10 20 0 0] /Matrix [2 0 0 2 5 5] >>");
    const TDVKPattern& p = tiling.Pattern;
    ASSERT_EQ(p.Kind(), TDVKPattern::KindTiling);
    EXPECT_EQ(p.GetBBox(0), 0);
    EXPECT_EQ(p.GetBBox(1), 0);
    EXPECT_EQ(p.GetBBox(2), 10);
    EXPECT_EQ(p.GetBBox(3), 20);
    EXPECT_EQ(p.GetStep(0), 10);
    EXPECT_EQ(p.GetStep(1), 20);
    EXPECT_EQ(p.GetStep(5), 1.0);
    EXPECT_EQ(p.GetMatrixValue(0), 2);
    EXPECT_EQ(p.GetMatrixValue(5), 5);
    EXPECT_EQ(p.GetMatrixValue(6), 0);
    EXPECT_EQ(p.PaintType(), 2);
    TLoaded odd("<< /PatternType 1 /TilingType 1 /BBox [0 0 4 4] /Matrix [1 0 0 1 0] /XStep 8 >>");
    EXPECT_EQ(odd.Pattern.GetMatrixValue(0), 1);  // a matrix of five numbers is ignored
    EXPECT_EQ(odd.Pattern.GetStep(0), 8);
    EXPECT_EQ(odd.Pattern.GetStep(1), 4);
}

}  // namespace
}  // namespace brinvale
