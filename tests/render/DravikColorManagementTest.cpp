// Colour management: matrices, the colour manager's conversions (expected values from
// tests/fixtures/render/functions/make_cases.py), the Lab, Separation and DeviceN spaces with their
// caches and PostScript texts, the ICCBased and Indexed readers and the colour-space cache.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>

#include "pdf/core/DravikStructure.h"
#include "pdf/render/DravikColorManagement.h"
#include "render/FunctionTestSupport.h"

namespace brinvale {
namespace {

using testsupport::TObjectTable;

struct TBytes {
    int R, G, B;
    bool operator==(const TBytes&) const = default;
};
TBytes Bytes(TColor c) { return {ColorRed(c), ColorGreen(c), ColorBlue(c)}; }
void PrintTo(const TBytes& b, std::ostream* os) { *os << b.R << " " << b.G << " " << b.B; }

// ---- Matrices ----

TEST(Matrix, MultiplyAppliesTheFirstArgumentFirst) {
    const TPDFMatrix scale{2, 0, 0, 3, 0, 0};
    const TPDFMatrix move{1, 0, 0, 1, 10, 20};
    const TPDFMatrix turn{0, 1, -1, 0, 0, 0};
    const TPDFPoint p{1, 1};
    // Scale first, then move: (2, 3) + (10, 20).
    const TPDFPoint q = TransformPoint(MultiplyMatrix(scale, move), p);
    EXPECT_DOUBLE_EQ(q.x, 12);
    EXPECT_DOUBLE_EQ(q.y, 23);
    // Move first, then scale: (11, 21) scaled.
    const TPDFPoint r = TransformPoint(MultiplyMatrix(move, scale), p);
    EXPECT_DOUBLE_EQ(r.x, 22);
    EXPECT_DOUBLE_EQ(r.y, 63);
    // A quarter turn maps (1, 0) to (0, 1).
    const TPDFPoint t = TransformPoint(turn, TPDFPoint{1, 0});
    EXPECT_DOUBLE_EQ(t.x, 0);
    EXPECT_DOUBLE_EQ(t.y, 1);
}

TEST(Matrix, ResultMayBeEitherInput) {
    const TPDFMatrix a{1, 2, 3, 4, 5, 6}, b{-1, 0.5, 2, 1, 7, -3};
    const TPDFMatrix expected = MultiplyMatrix(a, b);
    TPDFMatrix first = a, second = b;
    MultiplyMatrix(first, first, b);
    MultiplyMatrix(second, a, second);
    for (const TPDFMatrix* m : {&first, &second}) {
        EXPECT_DOUBLE_EQ(m->a, expected.a);
        EXPECT_DOUBLE_EQ(m->b, expected.b);
        EXPECT_DOUBLE_EQ(m->c, expected.c);
        EXPECT_DOUBLE_EQ(m->d, expected.d);
        EXPECT_DOUBLE_EQ(m->e, expected.e);
        EXPECT_DOUBLE_EQ(m->f, expected.f);
    }
    // [1 2 3 4 5 6] then [-1 .5 2 1 7 -3]: a = 1·-1 + 2·2 = 3, f = 5·.5 + 6·1 − 3 = 5.5.
    EXPECT_DOUBLE_EQ(expected.a, 3);
    EXPECT_DOUBLE_EQ(expected.f, 5.5);
    TPDFPoint p{2, 5};
    TransformPoint(a, p, p);
    EXPECT_DOUBLE_EQ(p.x, 1 * 2 + 3 * 5 + 5);
    EXPECT_DOUBLE_EQ(p.y, 2 * 2 + 4 * 5 + 6);
}

// ---- Colour manager ----

TEST(ColorManager, CMYKCornersAndInteriorPoints) {
    TPDFSimpleColorManager manager;
    EXPECT_EQ(Bytes(manager.RGBToColor(manager.CMYKToRGB({0, 0, 0, 0}))), (TBytes{255, 255, 255}));
    EXPECT_EQ(Bytes(manager.RGBToColor(manager.CMYKToRGB({1, 1, 1, 1}))), (TBytes{0, 0, 0}));
    EXPECT_EQ(Bytes(manager.RGBToColor(manager.CMYKToRGB({0, 0, 0, 1}))), (TBytes{35, 31, 32}));
    const TPDFRGBColor cyan = manager.CMYKToRGB({1, 0, 0, 0});
    EXPECT_NEAR(cyan[0], 0, 1e-12);
    EXPECT_NEAR(cyan[1], 0.6784, 1e-12);
    EXPECT_NEAR(cyan[2], 0.9373, 1e-12);
#define CMYK_CASE(c, m, y, k, r, g, b)                                                  \
    {                                                                                   \
        const TPDFCMYKColor cmyk{c, m, y, k};                                           \
        const TPDFRGBColor want{r, g, b};                                               \
        const TPDFRGBColor got = manager.CMYKToRGB(cmyk);                               \
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[ch], want[ch], 1e-12) << cmyk[0]; \
    }
#include "fixtures/render/functions/colour_cases.inc"
#undef CMYK_CASE
}

TEST(ColorManager, RGBPackingClampsAndRoundsHalfToEven) {
    TPDFSimpleColorManager manager;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<TPDFRGBColor, TBytes> cases[] = {
        {{1.2, -0.1, 0.5}, {255, 0, 128}},
        {{0.5, 0.5, 0.5}, {128, 128, 128}},  // 127.5 goes to the even 128
        {{0.002, 1, 0}, {1, 255, 0}},       // 0.51 rounds up
        {{nan, 1e300, -1e300}, {0, 255, 0}},
    };
    for (const auto& [rgb, bytes] : cases) EXPECT_EQ(Bytes(manager.RGBToColor(rgb)), bytes);
    EXPECT_EQ(manager.RGBToColor(1, 0, 0), 0x0000FF);
    EXPECT_EQ(manager.RGBToColor(0, 0, 1), 0xFF0000);
}

TEST(ColorManager, LabUnderD65AndItsClamps) {
    TPDFSimpleColorManager manager;
#define LAB_CASE(l, a, b, r, g, bl)                                                        \
    {                                                                                      \
        const std::array<double, 3> lab{l, a, b};                                          \
        const TPDFRGBColor want{r, g, bl};                                                 \
        const TPDFRGBColor got = manager.LabToRGB(lab[0], lab[1], lab[2]);                 \
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[ch], want[ch], 1e-12) << lab[0] << " " << lab[1]; \
    }
#include "fixtures/render/functions/colour_cases.inc"
#undef LAB_CASE
    EXPECT_EQ(Bytes(manager.RGBToColor(manager.LabToRGB(100, 0, 0))), (TBytes{255, 255, 255}));
    // a* 200 is clamped to the range's maximum 127.
    EXPECT_EQ(manager.LabToRGB(50, 200, 0), manager.LabToRGB(50, 127, 0));
    EXPECT_EQ(manager.LabToRGB(std::numeric_limits<double>::quiet_NaN(), 0, 0), manager.LabToRGB(0, 0, 0));
    manager.SetLabRange(-10, 10, -20, 20);
    EXPECT_EQ(manager.LabToRGB(50, 127, -90), manager.LabToRGB(50, 10, -20));
}

TEST(ColorManager, WhitePointIsCheckedAndFallsBackToD65) {
    TPDFSimpleColorManager manager;
    EXPECT_TRUE(manager.SetWhitePoint(0.9642, 1, 0.8249));
    EXPECT_DOUBLE_EQ(manager.WhitePointZ(), 0.8249);
    const TPDFRGBColor d50 = manager.LabToRGB(60, 10, 10);
    using TXYZ = std::tuple<double, double, double>;
    for (const auto& [x, y, z] : {TXYZ{0.9642, 0.9, 0.8249}, TXYZ{0, 1, 1}, TXYZ{1, 1, -1}}) {
        EXPECT_FALSE(manager.SetWhitePoint(x, y, z));
        EXPECT_DOUBLE_EQ(manager.WhitePointX(), TPDFSimpleColorManager::D65X);
        EXPECT_DOUBLE_EQ(manager.WhitePointZ(), TPDFSimpleColorManager::D65Z);
    }
    EXPECT_NE(manager.LabToRGB(60, 10, 10), d50);
}

// ---- Lab spaces ----

TEST(LabColorSpace, ReadsWhitePointAndRangeOrKeepsDefaults) {
    struct TCase {
        const char* Array;
        double X, Z, AMin, AMax, BMin, BMax;
    };
    const TCase cases[] = {
        {"[/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-50 50 -60 60] >>]", 0.9642, 0.8249, -50, 50, -60, 60},
        {"[/Lab << /WhitePoint [0.9642 1 0.8249] >>]", 0.9642, 0.8249, -100, 100, -100, 100},
        {"[/Lab << /WhitePoint [0.9642 1] /Range [1 2 3 /x] >>]", 0.9505, 1.089, -100, 100, -100, 100},
        {"[/Lab]", 0.9505, 1.089, -100, 100, -100, 100},        // no dictionary: D65, the default range
        {"[/Lab 5]", 0.9505, 1.089, -100, 100, -100, 100},
        {"[/Lab 7 0 R]", 0.96, 0.82, -100, 100, -100, 100},     // the dictionary through a reference
    };
    for (const TCase& c : cases) {
        TObjectTable objects;
        objects.Define(7, objects.Parse("<< /WhitePoint [0.96 1 0.82] >>"));
        TPDFLabColorSpace space;
        space.LoadFromArray(objects.Array(c.Array));
        EXPECT_DOUBLE_EQ(space.WhitePointX, c.X) << c.Array;
        EXPECT_DOUBLE_EQ(space.WhitePointZ, c.Z) << c.Array;
        EXPECT_EQ((std::array{space.AMin, space.AMax, space.BMin, space.BMax}),
                  (std::array{c.AMin, c.AMax, c.BMin, c.BMax}))
            << c.Array;
    }
}

TEST(LabColorSpace, ScalesSamplesAndHandsItsWhitePointToTheManager) {
    TObjectTable objects;
    TPDFLabColorSpace space;
    space.LoadFromArray(objects.Array("[/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-50 50 -20 80] >>]"));
    EXPECT_DOUBLE_EQ(space.ScaleAStar(0, 255), -50);
    EXPECT_DOUBLE_EQ(space.ScaleAStar(255, 255), 50);
    EXPECT_DOUBLE_EQ(space.ScaleBStar(51, 255), 0);
    EXPECT_DOUBLE_EQ(space.ScaleBStar(9, 0), -20);

    TPDFSimpleColorManager manager;
    TPDFSimpleColorManager reference;
    reference.SetWhitePoint(0.9642, 1, 0.8249);
    reference.SetLabRange(-50, 50, -20, 80);
    EXPECT_EQ(LabComponentsToColor(&space, 60, 70, 30, &manager), reference.RGBToColor(reference.LabToRGB(60, 50, 30)));
    EXPECT_DOUBLE_EQ(manager.WhitePointX(), 0.9642);
    EXPECT_DOUBLE_EQ(manager.AMax(), 50);

    TPDFLabColorSpace bare;  // never loaded: D65
    LabComponentsToColor(&bare, 50, 0, 0, &manager);
    EXPECT_DOUBLE_EQ(manager.WhitePointX(), TPDFSimpleColorManager::D65X);
    EXPECT_EQ(LabComponentsToColor(&bare, 50, 0, 0, nullptr), 0);
}

// ---- Separation ----

TEST(SeparationColorSpace, CMYKAlternateGivesColourAndCustomColourText) {
    TObjectTable objects;
    TPDFSimpleColorManager manager;
    TPDFSeparationColorSpace space(&manager);
    space.LoadFromArray(
        objects.Array("[/Separation /Name /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 1 0] /N 1 >>]"),
        "/CS1");
    EXPECT_EQ(space.ColourantName(), "Name");
    EXPECT_EQ(space.AlternateName(), "DeviceCMYK");
    EXPECT_EQ(space.ResourceName(), "/CS1");
    space.SetTint(0.5);
    EXPECT_EQ(space.CurrentColor(), manager.RGBToColor(manager.CMYKToRGB({0, 0.5, 0.5, 0})));
    EXPECT_EQ(space.CurrentText(), "0 1 1 0 (Name) findcmykcustomcolor 0.5 setcustomcolor");
}

TEST(SeparationColorSpace, AlternatesAndTheirTexts) {
    struct TCase {
        const char* Alternate;
        const char* Function;
        double Tint;
        TBytes Expected;
        const char* Text;
    };
    const TCase cases[] = {
        {"/DeviceRGB", "/C0 [0 0 0] /C1 [1 0.5 0.25]", 1, {255, 128, 64}, "1 0.5 0.25 setrgbcolor"},
        // Components above 1 are clamped, not carried into the next byte.
        {"/DeviceRGB", "/C0 [0 0 0] /C1 [1.5 1.2 -0.3]", 1, {255, 255, 0}, "1.5 1.2 -0.3 setrgbcolor"},
        {"[/CalRGB << /WhitePoint [0.95 1 1.09] >>]", "/C0 [1 1 1] /C1 [0 0 1]", 1, {0, 0, 255}, "0 0 1 setrgbcolor"},
        {"/DeviceGray", "/C0 [1] /C1 [0]", 0.25, {191, 191, 191}, "0.75 0.75 0.75 setrgbcolor"},
        {"[/CalGray << /WhitePoint [0.95 1 1.09] >>]", "/C0 [1] /C1 [0]", 1, {0, 0, 0}, "0 0 0 setrgbcolor"},
        {"[/ICCBased 8 0 R]", "/C0 [0 0 0 0] /C1 [0 0 0 1]", 1, {35, 31, 32},
         "0 0 0 1 (Spot) findcmykcustomcolor 1 setcustomcolor"},
        {"[/ICCBased 9 0 R]", "/C0 [0 0 0] /C1 [0 1 0]", 1, {0, 255, 0}, "0 1 0 setrgbcolor"},
        {"[/ICCBased 10 0 R]", "/C0 [0 0 0] /C1 [0 0 1]", 1, {0, 0, 255}, "0 0 1 setrgbcolor"},  // N 2 stays ICCBased
        {"/DeviceRGB", "/C0 [0 0 0 0] /C1 [0 1 1 0]", 1, {0, 0, 0}, "0.5 setgray"},   // four outputs, RGB space
        {"/DeviceCMYK", "/C0 [0 0 0] /C1 [0 1 1]", 1, {0, 0, 0}, "0.5 setgray"},
        {"/Pattern", "/C0 [0] /C1 [1]", 1, {0, 0, 0}, "0.5 setgray"},
    };
    for (const TCase& c : cases) {
        TObjectTable objects;
        objects.Define(8, objects.Stream("<< /N 4 >>", "profile"));
        objects.Define(9, objects.Stream("<< /N 4 /Alternate /DeviceRGB >>", "profile"));
        objects.Define(10, objects.Stream("<< /N 2 >>", "profile"));
        TPDFSimpleColorManager manager;
        TPDFSeparationColorSpace space(&manager);
        space.LoadFromArray(objects.Array(std::string("[/Separation /Spot ") + c.Alternate +
                                          " << /FunctionType 2 /Domain [0 1] /N 1 " + c.Function + " >>]"),
                            "/S");
        space.SetTint(c.Tint);
        EXPECT_EQ(Bytes(space.CurrentColor()), c.Expected) << c.Alternate;
        EXPECT_EQ(space.CurrentText(), c.Text) << c.Alternate;
    }
}

TEST(SeparationColorSpace, LabAlternateUsesItsOwnWhitePoint) {
    TObjectTable objects;
    TPDFSimpleColorManager manager;
    TPDFSeparationColorSpace space(&manager);
    space.LoadFromArray(objects.Array("[/Separation /Spot [/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-20 20 -20 20] >>] "
                                      "<< /FunctionType 2 /Domain [0 1] /C0 [100 0 0] /C1 [40 60 -60] /N 1 >>]"),
                        "/S");
    ASSERT_TRUE(space.LabSpace());
    space.SetTint(1);
    TPDFSimpleColorManager reference;
    reference.SetWhitePoint(0.9642, 1, 0.8249);
    const TPDFRGBColor rgb = reference.LabToRGB(40, 20, -20);
    EXPECT_EQ(space.CurrentColor(), reference.RGBToColor(rgb));
    EXPECT_EQ(space.CurrentText().substr(space.CurrentText().size() - 11), "setrgbcolor");
}

TEST(SeparationColorSpace, MissingPartsGiveBlackAndHalfGray) {
    const char* cases[] = {
        "[/Separation /Spot /DeviceCMYK]",
        "[/Separation /Spot /DeviceCMYK 42]",
        "[/Separation /Spot /DeviceCMYK << /FunctionType 7 >>]",
        "[/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1 0 1] /C0 [0] /C1 [1] >>]",  // two inputs
        "[/Separation]",
        "[]",
    };
    for (const char* text : cases) {
        TObjectTable objects;
        TPDFSimpleColorManager manager;
        TPDFSeparationColorSpace space(&manager);
        space.LoadFromArray(objects.Array(text), "/S");
        space.SetTint(0.5);
        EXPECT_EQ(space.CurrentColor(), 0) << text;
        EXPECT_EQ(space.CurrentText(), "0.5 setgray") << text;
        EXPECT_EQ(space.CacheCount(), 1) << text;
    }
    TPDFSimpleColorManager manager;
    TPDFSeparationColorSpace unloaded(&manager);
    unloaded.LoadFromArray(nullptr, "/S");
    unloaded.SetTint(1);
    EXPECT_EQ(unloaded.CurrentText(), "0.5 setgray");
}

TEST(SeparationColorSpace, CacheAnswersRepeatsAndStartsAgainWhenFull) {
    TObjectTable objects;
    TPDFSimpleColorManager manager;
    TPDFSeparationColorSpace space(&manager);
    space.LoadFromArray(objects.Array("[/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] >>]"),
                        "/S");
    space.SetTint(0.2);
    space.SetTint(0.7);
    space.SetTint(0.2);
    EXPECT_EQ(space.CacheCount(), 2);
    EXPECT_EQ(Bytes(space.CurrentColor()), (TBytes{204, 204, 204}));
    space.SetTint(std::numeric_limits<double>::quiet_NaN());
    space.SetTint(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(space.CacheCount(), 3);
    for (int i = 0; i < 1001; ++i) space.SetTint(i / 10000.0 + 0.5);
    EXPECT_LE(space.CacheCount(), 1001);
    space.SetTint(0.123456);
    EXPECT_LE(space.CacheCount(), 1001);
    EXPECT_EQ(Bytes(space.CurrentColor()), Bytes(manager.RGBToColor(0.876544, 0.876544, 0.876544)));
}

TEST(SeparationColorSpace, ItemsResolveThroughTheEventAndFaultsPassOut) {
    TObjectTable objects;
    objects.Define(3, objects.Parse("/Ink"));
    objects.Define(4, objects.Parse("[/DeviceN [/A] /DeviceGray 5 0 R]"));  // not used: a trap for the name
    objects.Define(5, objects.Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "{ 0 div }"));
    objects.Define(6, objects.Parse("/DeviceGray"));
    int calls = 0;
    TResolveObjectEvent event = [&](TPDFObject* ref) {
        ++calls;
        return PDFCast<TPDFIndRef>(ref)->Resolve();
    };
    TPDFSimpleColorManager manager;
    TPDFSeparationColorSpace space(&manager, event);
    space.LoadFromArray(objects.Array("[/Separation 3 0 R 6 0 R 5 0 R]"), "/S");
    EXPECT_EQ(space.ColourantName(), "Ink");
    EXPECT_EQ(space.AlternateName(), "DeviceGray");
    EXPECT_GE(calls, 3);
    EXPECT_THROW(space.SetTint(0.5), EPDFFunctionError);
}

TEST(SeparationColorSpace, ParenthesesInTheColourantNameAreEscaped) {
    TObjectTable objects;
    TPDFSimpleColorManager manager;
    TPDFSeparationColorSpace space(&manager);
    space.LoadFromArray(objects.Array("[/Separation /Red#20#28spot#29 /DeviceCMYK "
                                      "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 1 0] >>]"),
                        "/S");
    space.SetTint(1);
    EXPECT_EQ(space.CurrentText(), "0 1 1 0 (Red \\(spot\\)) findcmykcustomcolor 1 setcustomcolor");
}

// ---- DeviceN ----

TEST(DeviceNColorSpace, CMYKAlternateAndTheColourantList) {
    TObjectTable objects;
    TPDFArray* arr = objects.Array("[/DeviceN [/Cyan /Magenta] /DeviceCMYK 5 0 R]");
    objects.Define(5, objects.Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] >>", "{ 0 0 }"));
    TPDFSimpleColorManager manager;
    TPDFDeviceNColorSpace space(&manager);
    space.LoadFromArray(arr, "/DN");
    EXPECT_EQ(space.ColourantCount(), 2);
    EXPECT_EQ(space.ColourantListText(), "[Cyan,Magenta]");
    space.SetTints({0.2, 0.4});
    EXPECT_EQ(space.CurrentColor(), manager.RGBToColor(manager.CMYKToRGB({0.2, 0.4, 0, 0})));
    EXPECT_EQ(space.CurrentText(), "0.2 0.4 0 0 ([Cyan,Magenta]) findcmykcustomcolor 0.2 0.4 setcustomcolor");
    // A wrong number of tints: black.
    space.SetTints({0.2});
    EXPECT_EQ(space.CurrentColor(), 0);
    EXPECT_EQ(space.CurrentText(), "0.5 setgray");
}

TEST(DeviceNColorSpace, RGBLabAndGrayAlternates) {
    TObjectTable objects;
    TPDFSimpleColorManager manager;
    TPDFDeviceNColorSpace rgb(&manager);
    rgb.LoadFromArray(objects.Array("[/DeviceN [/A /B /C] /DeviceRGB << /FunctionType 2 /Domain [0 1 0 1 0 1] /C0 [0 0 0] "
                                    "/C1 [1 1 1] >>]"),
                      "/R");
    rgb.SetTints({0.5, 0.1, 0.9});  // a type 2 function reads only its first input
    EXPECT_EQ(Bytes(rgb.CurrentColor()), (TBytes{128, 128, 128}));
    EXPECT_EQ(rgb.CurrentText(), "0.5 0.5 0.5 setrgbcolor");

    TPDFDeviceNColorSpace gray(&manager);
    gray.LoadFromArray(objects.Array("[/DeviceN [/Black] /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] >> "
                                     "<< /Subtype /DeviceN >>]"),
                       "/G");
    gray.SetTints({0.25});
    EXPECT_EQ(Bytes(gray.CurrentColor()), (TBytes{191, 191, 191}));
    EXPECT_EQ(gray.CurrentText(), "0.75 0.75 0.75 setrgbcolor");

    TPDFDeviceNColorSpace lab(&manager);
    lab.LoadFromArray(objects.Array("[/DeviceN [/L] [/Lab << /WhitePoint [0.9505 1 1.089] >>] "
                                    "<< /FunctionType 2 /Domain [0 1] /C0 [100 0 0] /C1 [0 0 0] >>]"),
                      "/L");
    lab.SetTints({0});
    EXPECT_EQ(Bytes(lab.CurrentColor()), (TBytes{255, 255, 255}));
}

TEST(DeviceNColorSpace, CacheKeysOnThreeDecimalsAndRestartsAfterAThousand) {
    TObjectTable objects;
    TPDFSimpleColorManager manager;
    TPDFDeviceNColorSpace space(&manager);
    space.LoadFromArray(objects.Array("[/DeviceN [/A] /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] >>]"),
                        "/D");
    space.SetTints({0.1231});
    space.SetTints({0.1234});
    EXPECT_EQ(space.CacheCount(), 1);
    EXPECT_EQ(space.CurrentText(), "0.123 0.123 0.123 setrgbcolor");
    for (int i = 1; i <= 1000; ++i) space.SetTints({i / 1000.0 + 1});
    EXPECT_EQ(space.CacheCount(), 1001);
    space.SetTints({5});
    EXPECT_EQ(space.CacheCount(), 1);
}

TEST(DeviceNColorSpace, ColourantNamesThatAreNotNamesCountButAreNotListed) {
    TObjectTable objects;
    TPDFSimpleColorManager manager;
    TPDFDeviceNColorSpace space(&manager);
    space.LoadFromArray(objects.Array("[/DeviceN [/A 3 /B] /DeviceRGB]"), "/D");
    EXPECT_EQ(space.ColourantCount(), 3);
    EXPECT_EQ(space.ColourantListText(), "[A,B]");
    space.LoadFromArray(objects.Array("[/DeviceN /A /DeviceRGB]"), "/D");
    EXPECT_EQ(space.ColourantCount(), 0);
    EXPECT_EQ(space.ColourantListText(), "");
}

// ---- Readers ----

TEST(ColorSpaceReaders, FamiliesAlternatesAndComponentCounts) {
    TObjectTable objects;
    objects.Define(2, objects.Parse("[/CalRGB << >>]"));
    objects.Define(3, objects.Stream("<< /N 3 >>", ""));
    objects.Define(4, objects.Stream("<< /N 1 /Alternate /CalGray >>", ""));
    objects.Define(5, objects.Stream("<< /N 4 /Alternate [/DeviceCMYK] >>", ""));
    objects.Define(6, objects.Stream("<< /N 7 >>", ""));
    const std::pair<const char*, const char*> families[] = {
        {"/DeviceRGB", "DeviceRGB"}, {"[/Indexed /DeviceRGB 1 <00>]", "Indexed"}, {"2 0 R", "CalRGB"},
        {"[2 0 R]", ""}, {"42", ""}, {"[]", ""}, {"/Pattern", "Pattern"}};
    for (const auto& [text, family] : families) EXPECT_EQ(ColorSpaceFamily(objects.Parse(text), nullptr), family) << text;
    const std::pair<const char*, const char*> alternates[] = {
        {"3 0 R", "DeviceRGB"}, {"4 0 R", "CalGray"}, {"5 0 R", "DeviceCMYK"}, {"6 0 R", ""}, {"<< /N 3 >>", ""}};
    for (const auto& [text, name] : alternates) EXPECT_EQ(ICCBasedAlternateName(objects.Parse(text), nullptr), name) << text;
    const std::pair<const char*, int> counts[] = {{"DeviceGray", 1}, {"CalGray", 1}, {"DeviceRGB", 3}, {"CalRGB", 3},
                                                  {"Lab", 3},        {"DeviceCMYK", 4}, {"Separation", 1},
                                                  {"Indexed", 1},    {"Pattern", 0}, {"ICCBased", 0}};
    for (const auto& [name, n] : counts) EXPECT_EQ(ColorSpaceComponentCount(name), n) << name;
}

TEST(IndexedColorSpace, BaseHivalAndLookup) {
    struct TCase {
        const char* Array;
        const char* Base;
        int Components, Hival;
        int Index;
        std::string Entry;
    };
    const TCase cases[] = {
        {"[/Indexed /DeviceRGB 1 <FF0000 00FF00>]", "DeviceRGB", 3, 1, 1, std::string("\x00\xFF\x00", 3)},
        {"[/Indexed /DeviceRGB 1 <FF0000 00FF00>]", "DeviceRGB", 3, 1, 7, std::string("\x00\xFF\x00", 3)},
        {"[/Indexed /DeviceRGB 1 <FF0000 00FF00>]", "DeviceRGB", 3, 1, -3, std::string("\xFF\x00\x00", 3)},
        {"[/I /G 300 <11 22>]", "DeviceGray", 1, 255, 255, std::string("\x00", 1)},  // hival clamped, zeros added
        {"[/Indexed /DeviceGray -5 <7F>]", "DeviceGray", 1, 0, 0, "\x7F"},
        {"[/Indexed [/CalRGB << >>] 0 <010203>]", "DeviceRGB", 3, 0, 0, "\x01\x02\x03"},
        {"[/Indexed [/ICCBased 3 0 R] 0 <01020304>]", "DeviceCMYK", 4, 0, 0, "\x01\x02\x03\x04"},
        {"[/Indexed [/DeviceN [/A /B] /DeviceRGB 9 0 R] 1 <0102 0304 0506>]", "DeviceN", 2, 1, 1, "\x03\x04"},
        {"[/Indexed [/Separation /S /DeviceGray 9 0 R] 0 4 0 R]", "Separation", 1, 0, 0, "s"},
        {"[/Indexed [/Lab << >>] 0 <324050>]", "Lab", 3, 0, 0, "\x32\x40\x50"},
    };
    for (const TCase& c : cases) {
        TObjectTable objects;
        objects.Define(3, objects.Stream("<< /N 4 >>", ""));
        objects.Define(4, objects.Stream("<< >>", "stream lookup"));
        TPDFIndexedColorSpace space;
        ASSERT_TRUE(space.LoadFromArray(objects.Array(c.Array))) << c.Array;
        EXPECT_EQ(space.BaseName(), c.Base) << c.Array;
        EXPECT_EQ(space.BaseComponents(), c.Components) << c.Array;
        EXPECT_EQ(space.Hival(), c.Hival) << c.Array;
        EXPECT_EQ(space.Lookup().size(), static_cast<size_t>((c.Hival + 1) * c.Components)) << c.Array;
        EXPECT_EQ(std::string(space.Entry(c.Index)), c.Entry) << c.Array;
    }
}

TEST(IndexedColorSpace, RefusesLoopsAndUnusableArrays) {
    TObjectTable objects;
    objects.Define(7, objects.Parse("[/Indexed 7 0 R 1 <00>]"));
    objects.Define(8, objects.Parse("[/Indexed 9 0 R 1 <00>]"));
    objects.Define(9, objects.Parse("[/Indexed 8 0 R 1 <00>]"));
    std::string manyInks = "[/Indexed [/DeviceN [";
    for (int i = 0; i < 33; ++i) manyInks += " /I" + std::to_string(i);
    manyInks += "] /DeviceRGB 1 0 R] 255 <00>]";
    const std::string cases[] = {
        "[/Indexed [/Indexed /DeviceRGB 1 <00>] 0 <00>]",
        "[/Indexed /Pattern 0 <00>]",
        "[/Indexed /DeviceRGB /x <00>]",
        "[/Indexed /DeviceRGB 1 42]",
        "[/Indexed /DeviceRGB 1]",
        "[/Indexed /Unknown 1 <00>]",
        "[/Indexed [/ICCBased 5 0 R] 0 <00>]",
        "[/DeviceRGB /DeviceRGB 1 <00>]",
        manyInks,
    };
    for (const std::string& text : cases) {
        TPDFIndexedColorSpace space;
        EXPECT_FALSE(space.LoadFromArray(objects.Array(text))) << text;
        EXPECT_EQ(space.Lookup(), "");
        EXPECT_EQ(space.Entry(0), "");
    }
    TPDFIndexedColorSpace self;
    EXPECT_FALSE(self.LoadFromArray(PDFCast<TPDFArray>(objects.Bodies[7])));
    EXPECT_FALSE(self.LoadFromArray(PDFCast<TPDFArray>(objects.Bodies[8])));
    EXPECT_FALSE(self.LoadFromArray(nullptr));
}

// ---- Cache ----

TEST(ColorSpaceCache, OneObjectPerArrayUpToTheLimit) {
    TObjectTable objects;
    TPDFSimpleColorManager manager;
    TPDFColorSpaceCache cache(&manager, nullptr, 3);
    TPDFObject* sep = objects.Define(
        5, objects.Parse("[/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] >>]"));
    TPDFSeparationColorSpace* first = cache.GetSeparation(sep, "/CS0");
    ASSERT_TRUE(first);
    EXPECT_EQ(cache.GetSeparation(objects.Parse("5 0 R"), "/CS9"), first);
    EXPECT_EQ(first->ResourceName(), "/CS0");
    first->SetTint(1);
    EXPECT_EQ(first->CurrentColor(), 0);

    TPDFDeviceNColorSpace* devn = cache.GetDeviceN(objects.Parse("[/DeviceN [/A] /DeviceGray]"), "/D");
    ASSERT_TRUE(devn);
    TPDFObject* labArray = objects.Parse("[/Lab << /WhitePoint [0.9642 1 0.8249] >>]");
    TPDFLabColorSpace* lab = cache.GetLab(labArray);
    ASSERT_TRUE(lab);
    EXPECT_DOUBLE_EQ(lab->WhitePointX, 0.9642);
    EXPECT_EQ(cache.GetLab(labArray), lab);
    EXPECT_EQ(cache.Count(), 3);
    // Full: a new array gets nothing, known ones still answer.
    EXPECT_EQ(cache.GetLab(objects.Parse("[/Lab << >>]")), nullptr);
    EXPECT_EQ(cache.GetSeparation(sep, "/CS0"), first);
    EXPECT_EQ(cache.GetSeparation(objects.Parse("/DeviceGray"), "/X"), nullptr);
    EXPECT_EQ(cache.GetSeparation(nullptr, "/X"), nullptr);
    // A converter is refused for want of room only for a space the cache has no converter entry for.
    EXPECT_TRUE(cache.RefusesConverter(objects.Parse("[/CalGray << >>]")));
    EXPECT_EQ(cache.GetConverter(objects.Parse("[/CalGray << >>]")), nullptr);
}

TEST(ColorSpaceCache, SpacesThatGiveNoColoursAreKeptAsSuch) {
    TObjectTable objects;
    TPDFSimpleColorManager manager;
    TPDFColorSpaceCache cache(&manager, nullptr, 2);
    TPDFObject* unknown = objects.Parse("[/Foo]");
    EXPECT_EQ(cache.GetConverter(unknown), nullptr);
    EXPECT_FALSE(cache.RefusesConverter(unknown));
    EXPECT_TRUE(cache.GetConverter(objects.Parse("[/CalRGB << >>]")));
    // Full now: the failed space still answers as one that gives no colours, a new one is refused.
    EXPECT_FALSE(cache.RefusesConverter(unknown));
    EXPECT_TRUE(cache.RefusesConverter(objects.Parse("[/CalRGB << >>]")));
}

// ---- any colour space ----

// Expected bytes are Ghostscript's and pdftoppm's for the same colours (they agree on each).
TEST(ColorSpaceConverter, CIESpacesConvertUnderTheirWhitePointToSRGB) {
    TObjectTable objects;
    objects.Define(4, objects.Stream("<< /N 3 >>", "profile"));
    objects.Define(5, objects.Array("[/Indexed 5 0 R 1 <00FF00>]"));
    const struct {
        const char* Space;
        std::vector<double> Values;
        int32_t Components;
        TBytes Expected;
    } cases[] = {
        {"[/CalGray << /WhitePoint [0.9505 1 1.089] /Gamma 1 >>]", {0.5}, 1, {188, 188, 188}},
        {"[/CalGray << /WhitePoint [0.9505 1 1.089] /Gamma 2.2 >>]", {0.5}, 1, {128, 128, 128}},
        {"[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [1 1 1] "
         "/Matrix [0.4124 0.2126 0.0193 0.3576 0.7152 0.1192 0.1805 0.0722 0.9505] >>]",
         {0.5, 0.2, 0.8}, 3, {188, 124, 231}},
        {"[/CalRGB << /WhitePoint [0.9642 1 0.8249] >>]", {0.5, 0.2, 0.8}, 3, {238, 0, 255}},
        {"[/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-128 127 -128 127] >>]", {50, 40, -30}, 3, {165, 91, 171}},
        // Entries of an Indexed space are bytes of its base; an index past hival takes the last entry.
        {"[/Indexed [/CalRGB << /WhitePoint [0.9505 1 1.089] >>] 1 <FF0000 00FF00>]", {7}, 1, {0, 255, 0}},
        {"[/Indexed /DeviceGray 2 <00 80 FF>]", {1}, 1, {128, 128, 128}},
        {"[/ICCBased 4 0 R]", {1, 0, 0}, 3, {255, 0, 0}},
        {"/DeviceCMYK", {0, 0, 0, 1}, 4, {35, 31, 32}},
        // Damaged parameters fall back to the device space's values.
        {"[/CalRGB << /WhitePoint [0 1] /Gamma [0 -1 2] >>]", {1, 0.5, 0}, 3, {255, 128, 0}},
    };
    TPDFSimpleColorManager manager;
    for (const auto& c : cases) {
        TPDFColorSpaceConverter space(&manager);
        ASSERT_TRUE(space.Load(objects.Parse(c.Space))) << c.Space;
        EXPECT_EQ(space.Components(), c.Components) << c.Space;
        EXPECT_EQ(Bytes(space.ToColor(c.Values.data(), c.Values.size())), c.Expected) << c.Space;
    }
    // Spaces that give no colours: patterns, an Indexed base that is Indexed (also a loop), unknown names.
    for (const char* bad : {"/Pattern", "[/Pattern /DeviceRGB]", "[/Indexed 5 0 R 0 <00>]", "5 0 R", "/Foo",
                            "[/ICCBased 9 0 R]", "[/DeviceN [/A /B /C /D /E /F /G /H /I /J /K /L /M /N /O /P /Q /R /S "
                            "/T /U /V /W /X /Y /Z /AA /AB /AC /AD /AE /AF /AG] /DeviceGray 6 0 R]"}) {
        TPDFColorSpaceConverter space(&manager);
        EXPECT_FALSE(space.Load(objects.Parse(bad))) << bad;
        EXPECT_EQ(space.Components(), 0) << bad;
        const double v[1] = {1};
        EXPECT_EQ(Bytes(space.ToColor(v, 1)), (TBytes{0, 0, 0})) << bad;
    }
}

}  // namespace
}  // namespace brinvale
