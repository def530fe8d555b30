// Colour and graphics-state operators: colour spaces and colours, patterns, ExtGState, sh, and what the
// canvas receives before painting.
#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "pdf/render/DravikFontRasterizer.h"
#include "pdf/render/DravikPatterns.h"
#include "pdf/render/DravikRendererInternal.h"

namespace brinvale {
namespace {

using rendertest::PixelText;
using rendertest::RenderBitmap;
using rendertest::TTestDocument;

// A run of content over a page whose resources are Resources; the run and canvas stay for inspection.
struct TRun {
    TTestDocument Doc;
    TPDFRenderer Renderer{nullptr};
    TPDFPicasso Canvas;
    std::unique_ptr<TPDFContentRun> Run;

    TRun(const std::string& resources, const std::string& content) {
        Doc.Add(12, "<< /Type /Font >>");
        Doc.AddStream(20, "/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]", "{ dup 0 exch }");
        Doc.Add(21, "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>");
        Doc.AddStream(30, "/N 3 /Alternate /CalRGB", "profile");
        Renderer.Resolution = 72;
        TPDFDictionary* page = Doc.AddPage("<< /Resources " + resources + " >>", content);
        Renderer.PageDictionary = page;
        Canvas.AttachGDI(nullptr);
        Run = std::make_unique<TPDFContentRun>(Renderer, Canvas, page, "", nullptr);
        Run->Run();
    }
    const TPDFGraphicsState& State() const { return Run->State; }
};

TEST(DravikColorOperators, DeviceColoursPackRedInTheLowByte) {
    const struct {
        const char* content;
        TColor fill;
    } cases[] = {
        {"1 0 0 rg", 0x0000FF},
        {"0.5 g", 0x808080},  // round(127.5) = 128, halves to even
        {"2 g", 0xFFFFFF},
        {"-1 g", 0x000000},
        {"/DeviceRGB cs 0 1 0 sc", 0x00FF00},
        {"/DeviceGray cs 1 sc", 0xFFFFFF},
        // CalRGB goes through CIE XYZ (here pure Z, mostly blue); Indexed takes one operand, the index.
        {"/Cal cs 0 0 1 sc", 0xFF3900},
        {"/Idx cs 0 sc", 0x000000},
        {"/Idx cs 0.2 0.4 0.6 sc", 0xFFFFFF},
        // Spaces the interpreter does not know read three components as RGB.
        {"/Nothing cs 1 0 1 sc", 0xFF00FF},
        {"/CalG cs 1 sc", 0xFFFFFF},
        // An ICCBased space with an alternate that is not a device space takes no colour.
        {"0 0 1 rg /ICCCal cs 1 0 0 sc", 0xFF0000},
        // After d1 (an uncoloured glyph) colour operators do nothing.
        {"0 0 0 0 0 0 d1 1 0 0 rg", 0},
    };
    const std::string resources =
        "<< /ColorSpace << /Cal [/CalRGB << /WhitePoint [0.95 1 1.09] >>] /CalG [/CalGray << >>] "
        "/Idx [/Indexed /DeviceRGB 1 <000000FFFFFF>] /ICCCal [/ICCBased 30 0 R] >> >>";
    for (const auto& c : cases) {
        TRun run(resources, c.content);
        EXPECT_EQ(run.State().FillColor, c.fill) << c.content;
    }
}

// CMYK goes through the colour manager's conversion.
TEST(DravikColorOperators, CMYKColoursGoThroughTheColourManager) {
    TPDFSimpleColorManager manager;
    EXPECT_EQ(TRun("<< >>", "/DeviceCMYK cs 0 0 0 1 sc").State().FillColor, manager.RGBToColor(manager.CMYKToRGB({0, 0, 0, 1})));
    EXPECT_EQ(TRun("<< >>", "0.1 0.2 0.3 0.4 K").State().StrokeColor,
              manager.RGBToColor(manager.CMYKToRGB({0.1, 0.2, 0.3, 0.4})));
}

TEST(DravikColorOperators, SpecialSpacesComeFromTheRendersCache) {
    const std::string resources =
        "<< /ColorSpace << /S [/Separation /Spot /DeviceRGB 20 0 R] "
        "/N [/DeviceN [/A /B] /DeviceRGB 20 0 R] /L [/Lab << /WhitePoint [0.9505 1 1.089] >>] >> >>";
    TRun run(resources, "/S cs 0.5 scn /S CS 1 SCN");
    EXPECT_EQ(run.State().FillColor, 0x800080);  // the tint transform gives R = t, G = 0, B = t
    EXPECT_EQ(run.State().FillColorSpace, run.State().StrokeColorSpace);  // the same space object
    EXPECT_EQ(run.State().FillColorSpace.rfind("Separation", 0), 0u);

    TRun lab(resources, "/L cs 100 0 0 sc");
    EXPECT_EQ(lab.State().FillColor, 0xFFFFFF);
    TRun deviceN(resources, "/N cs 1 0.5 scn");
    EXPECT_EQ(deviceN.State().FillColorSpace.rfind("DeviceN", 0), 0u);
}

TEST(DravikColorOperators, PatternColoursNameTheirPattern) {
    const std::string resources =
        "<< /Pattern << /P1 << /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB "
        "/Coords [0 0 1 0] /Function 21 0 R >> >> /P2 << /PatternType 2 /Shading << /ShadingType 2 "
        "/ColorSpace /DeviceRGB /Coords [0 0 2 0] /Function 21 0 R >> >> >> >>";
    TRun run(resources, "/Pattern cs /P1 scn /P2 scn");
    EXPECT_EQ(run.State().FillColorSpace, "Pattern:/P2");
    ASSERT_NE(run.State().FillPattern, nullptr);
    EXPECT_EQ(run.State().FillPattern->GetCoord(2), 2);
    // An unknown pattern is one that paints nothing, on either side; the colours stay as they were.
    TRun unknown(resources, "0 0 1 rg 0 1 0 RG /Pattern cs /Nope scn /Pattern CS /Nope SCN");
    EXPECT_EQ(unknown.State().FillColor, 0xFF0000);
    EXPECT_EQ(unknown.State().StrokeColor, 0x00FF00);
    ASSERT_NE(unknown.State().FillPattern, nullptr);
    EXPECT_EQ(unknown.State().FillPattern->Kind(), TDVKPattern::KindNone);
    EXPECT_EQ(unknown.State().StrokePattern, unknown.State().FillPattern);
}

// A pattern name that finds nothing (not there, or a reference to an object that is not there) paints
// nothing, as the readers draw it: a fill, a stroke and text leave the red below them. The same painting
// in blue shows that each of them paints.
TEST(DravikColorOperators, AnUnknownPatternPaintsNothing) {
    auto notRed = [](const std::string& colour) {
        TTestDocument doc;
        TPDFDictionary* page = doc.AddPage(
            "<< /MediaBox [0 0 40 40] /Resources << /Pattern << /P 99 0 R >> /Font << /F << /Subtype /Type1 "
            "/BaseFont /Helvetica >> >> >> >>",
            "1 0 0 rg 0 0 40 40 re f " + colour + " 0 0 20 20 re f 8 w 20 30 m 40 30 l S BT /F 30 Tf 0 22 Td (W) Tj ET");
        TPDFFontCollection fonts;
        fonts.CreateGlyphDrawers = true;
        auto r = RenderBitmap(page, 72, &fonts);
        EXPECT_EQ(r->ErrorText(), "");
        int32_t n = 0;
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 40; ++x) n += PixelText(r->Bitmap(), x, y) != "FF0000";
        return n;
    };
    EXPECT_EQ(notRed("/Pattern cs /P scn /Pattern CS /Nope SCN"), 0);
    EXPECT_GT(notRed("0 0 1 rg 0 0 1 RG"), 400 + 160 + 50);
}

TEST(DravikColorOperators, ExtGStateSetsWhatItNames) {
    const std::string resources =
        "<< /ExtGState << /A << /Type /ExtGState /LW 3 /LC 1.6 /LJ 2 /ML 4 /CA 0.4 /ca 0.25 /BM /Multiply "
        "/Font [12 0 R 9] >> /Arr << /BM [/Unheard /Screen /Multiply] >> /Zero << /LW 0 >> "
        "/Odd << /Type /Other /LW 7 >> /Bad << /BM /Unheard >> /Dash << /D [[4 2 1] 3] >> "
        "/BadDash << /D [[4 2] /x] >> /Lum << /BM /Luminosity >> >> >>";
    TRun run(resources, "/A gs");
    const TPDFGraphicsState& s = run.State();
    EXPECT_EQ(s.LineWidth, 3);
    EXPECT_EQ(s.LineCap, 2);
    EXPECT_EQ(s.LineJoin, 2);
    EXPECT_EQ(s.MiterLimit, 4);
    EXPECT_EQ(s.StrokeAlpha, 0.4);
    EXPECT_EQ(s.FillAlpha, 0.25);
    EXPECT_EQ(s.BlendMode, 1);
    EXPECT_EQ(s.FontName, "12 0 R");
    EXPECT_EQ(s.FontSize, 9);
    // An array of blend modes: the first known one.
    EXPECT_EQ(TRun(resources, "/A gs /Arr gs").State().BlendMode, 2);
    EXPECT_EQ(TRun(resources, "/A gs /Bad gs").State().BlendMode, 1);
    EXPECT_EQ(TRun(resources, "/Lum gs").State().BlendMode, 15);
    EXPECT_EQ(TRun(resources, "/Zero gs").State().LineWidth, 0);
    // Readers apply the entries whatever the /Type says.
    EXPECT_EQ(TRun(resources, "/Odd gs").State().LineWidth, 7);
    // /D is the d operator's array and phase, an odd count repeated.
    EXPECT_EQ(TRun(resources, "/Dash gs").State().DashArray, (std::vector<double>{4, 2, 1, 4, 2, 1}));
    EXPECT_EQ(TRun(resources, "/Dash gs").State().DashPhase, 3);
    EXPECT_EQ(TRun(resources, "[5 5] 0 d /BadDash gs").State().DashArray, (std::vector<double>{5, 5}));
    EXPECT_EQ(TRun(resources, "/Missing gs").State().LineWidth, 1);
}

// An ExtGState's /Font is the font of the text shown next, as with Tf (readers draw it so): selected at
// once, and again at a restore of a state holding it. A font written into the array as a dictionary counts.
TEST(DravikColorOperators, ExtGStateFontIsSelectedAtOnce) {
    const struct {
        const char* content;
        uint32_t current;  // object number of the collection's current font; 0 none
        const char* stateFont;
    } cases[] = {
        {"/F1 10 Tf /A gs", 12, "12 0 R"},
        {"/A gs", 12, "12 0 R"},
        {"/F1 10 Tf /A gs q Q", 12, "12 0 R"},
        {"/F1 10 Tf q /A gs Q", 13, "/F1"},
        {"/A gs /F1 10 Tf", 13, "/F1"},
        {"/F1 10 Tf /D gs", 0, ""},
        {"/F1 10 Tf q /D gs Q", 13, "/F1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        TTestDocument doc;
        doc.Add(12, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        doc.Add(13, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
        TPDFFontCollection fonts;
        TPDFRenderer renderer(&fonts);
        renderer.Resolution = 72;
        renderer.Structure = &doc.Structure;
        TPDFDictionary* page = doc.AddPage(
            "<< /Resources << /Font << /F1 13 0 R >> /ExtGState << /A << /Font [12 0 R 9] >> /D << /Font [<< "
            "/Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> 9] >> >> >> >>",
            c.content);
        renderer.PageDictionary = page;
        TPDFPicasso canvas;
        canvas.AttachGDI(nullptr);
        TPDFContentRun run(renderer, canvas, page, "", nullptr);
        run.Run();
        EXPECT_EQ(fonts.CurrentFont() ? fonts.CurrentFont()->ObjectNumber : 0u, c.current);
        EXPECT_EQ(run.State.FontName, c.stateFont);
    }
}

// The canvas gets the width of the transformed vertical vector and the dashes in units of the width.
TEST(DravikColorOperators, StrokeSetUpTransformsWidthAndDashes) {
    const struct {
        const char* content;
        double width;
        std::vector<float> dashes;
    } cases[] = {
        {"2 0 0 2 0 0 cm 2 w 0 0 m 1 1 l S", 4, {}},
        {"2 0 0 1 0 0 cm 2 w 0 0 m 1 1 l S", 2, {}},
        {"[3 2] 0 d 1 w 0 0 m 1 1 l S", 1, {3, 2}},
        {"[3 2] 0 d 2 w 0 0 m 1 1 l S", 2, {1.5, 1}},
        // A width of 0, from w or an ExtGState, is one device pixel whatever the matrix; its dashes go in
        // device pixels.
        {"2 0 0 2 0 0 cm /Zero gs [3 2] 0 d 0 0 m 1 1 l S", 1, {6, 4}},
        {"10 0 0 10 0 0 cm 0 w 0 0 m 1 1 l S", 1, {}},
    };
    for (const auto& c : cases) {
        TRun run("<< /ExtGState << /Zero << /LW 0 >> >> >>", c.content);
        EXPECT_DOUBLE_EQ(run.Canvas.LineWidth(), c.width) << c.content;
        EXPECT_EQ(run.Canvas.DashArray(), c.dashes) << c.content;
    }
}

// sh paints the shading over the clip and puts the fill colour back: a fill after it is red.
TEST(DravikColorOperators, ShadingOperatorKeepsTheFillColour) {
    TTestDocument doc;
    doc.Add(21, "<< /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [0 1 0] /N 1 >>");
    TPDFDictionary* page = doc.AddPage(
        "<< /MediaBox [0 0 40 40] /Resources << /Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceRGB "
        "/Coords [0 0 40 0] /Function 21 0 R /Extend [true true] >> /Radial << /ShadingType 3 /ColorSpace /DeviceRGB "
        "/Coords [0 0 0 0 0 1] /Function 21 0 R >> >> >> >>",
        "1 0 0 rg q 0 20 40 20 re W n /Sh0 sh Q 0 0 10 10 re f q 30 0 10 10 re W n /Unknown sh Q");
    auto r = RenderBitmap(page);
    EXPECT_EQ(r->ErrorText(), "");
    EXPECT_EQ(PixelText(r->Bitmap(), 20, 10), "00FF00");  // shading, top half (clip)
    EXPECT_EQ(PixelText(r->Bitmap(), 5, 35), "FF0000");   // the red fill after sh
    EXPECT_EQ(PixelText(r->Bitmap(), 20, 35), "FFFFFF");
}

// An unknown shading name paints nothing, in the clip or (without one) on the whole page.
TEST(DravikColorOperators, AnUnknownShadingPaintsNothing) {
    TTestDocument doc;
    auto r = RenderBitmap(doc.AddPage("<< /MediaBox [0 0 40 40] /Resources << /Shading << /S 99 0 R >> >> >>",
                                      "1 0 0 rg 0 0 40 40 re f q 0 0 10 10 re W n /Nope sh Q /S sh"));
    EXPECT_EQ(PixelText(r->Bitmap(), 5, 35), "FF0000");
    EXPECT_EQ(PixelText(r->Bitmap(), 20, 20), "FF0000");
}

}  // namespace
}  // namespace brinvale
