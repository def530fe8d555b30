// The drawing canvas on its three back-ends, the GDI+ binding and recorded shapes.
#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "pdf/render/DravikPatterns.h"
#include "platform/PlatformCanvas.h"

namespace brinvale {
namespace {

using rendertest::PixelText;

TGDIPlusSettings GdiPlus() { return TDravik::DefaultGDIPlusSettings(); }

// A canvas bound to GDI+ over a white bitmap; the bitmap is filled in when the canvas goes.
struct TDrawing {
    TBitmap Bitmap{40, 40};
    std::unique_ptr<TCanvas> Surface = std::make_unique<TCanvas>(Bitmap);
    TPDFPicasso Canvas;
    explicit TDrawing(const TGDIPlusSettings& settings = GdiPlus()) { Canvas.AttachGDIPlus(Surface.get(), settings); }
    const TBitmap& Finish() {
        Surface->Flush();
        return Bitmap;
    }
    void Rect(double x, double y, double w, double h) {
        Canvas.BeginPath();
        Canvas.MoveTo(x, y);
        Canvas.LineTo(x + w, y);
        Canvas.LineTo(x + w, y + h);
        Canvas.LineTo(x, y + h);
        Canvas.ClosePath();
    }
};

TEST(DravikPicasso, ColoursBecomeARGBWithTheirAlpha) {
    EXPECT_EQ(TPDFPicasso::ColorToARGB(0x0000FF, 0.5), 0x80FF0000u);  // round(127.5) = 128
    EXPECT_EQ(TPDFPicasso::ColorToARGB(0xFF0000, 1.0), 0xFF0000FFu);
    EXPECT_EQ(TPDFPicasso::ColorToARGB(0x123456, 2.0), 0xFF563412u);
    EXPECT_EQ(TPDFPicasso::ColorToARGB(0x123456, -1), 0x00563412u);
}

TEST(DravikPicasso, TheCanvasScriptIsTheHTMLPageOfItsStatements) {
    TMemoryStream stream;
    TPDFPicasso canvas;
    canvas.BeginCanvasScript(&stream);
    EXPECT_EQ(canvas.Mode(), TPDFPicasso::ModeScript);
    canvas.SetFillColor(0x0000FF);
    canvas.BeginPath();
    canvas.MoveTo(0, 0);
    // A quadratic keeps its two points in the script.
    canvas.QuadCurveTo(3, 3, 6, 0);
    canvas.LineTo(1.23456, 2.5);
    canvas.FillPath();
    canvas.EndCanvasScript(816, 1056);
    EXPECT_EQ(stream.Bytes(),
              "<!DOCTYPE html><html><head><script type=\"text/javascript\">\r\n"
              "function DravikLibraryDraw() {\r\n"
              "  var canvas = document.getElementById(\"DVKCanvas\");\r\n"
              "  if (canvas.getContext) {\r\n"
              "    var ctx = canvas.getContext(\"2d\");\r\n"
              "ctx.beginPath();ctx.moveTo(0,0);ctx.quadraticCurveTo(3,3,6,0);ctx.lineTo(1.235,2.5);"
              "ctx.fillStyle = \"#FF0000\";ctx.fill();"
              "  }\r\n}\r\n</script>\r\n</head><body onload=\"DravikLibraryDraw()\">\r\n"
              "<canvas id=\"DVKCanvas\" width=\"816\" height=\"1056\"></canvas>\r\n</body></html>");
}

// The quadratic becomes the cubic with controls C + 2/3 (Q - C) and Q + 1/3 (E - Q) elsewhere.
TEST(DravikPicasso, QuadraticsBecomeTheirCubic) {
    struct TRecorder : TPDFGenericCanvas {
        std::string Log;
        void BeginPath() override {}
        void MoveTo(double x, double y) override { Log += "M" + std::to_string(int(x)) + "," + std::to_string(int(y)); }
        void LineTo(double x, double y) override { Log += "L" + std::to_string(int(x)) + "," + std::to_string(int(y)); }
        void CurveTo(double, double, double, double, double, double) override {}
        void QuadCurveTo(double x1, double y1, double x2, double y2) override {
            Log += "Q" + std::to_string(int(x1)) + "," + std::to_string(int(y1)) + "," + std::to_string(int(x2)) +
                   "," + std::to_string(int(y2));
        }
        void ClosePath() override { Log += "Z"; }
        void StrokePath() override {}
        void FillPath() override {}
        void FillStrokePath() override {}
        void DrawGraphic(const TGraphic&, double, double, double, double, double, double) override {}
    };
    // Shapes replay their commands through a matrix and keep quadratics as they are.
    TPDFGenericShape shape;
    shape.MoveTo(1, 0);
    shape.LineTo(0, 1);
    shape.QuadCurveTo(1, 1, 2, 0);
    shape.ClosePath();
    TRecorder recorder;
    TPDFGenericCanvas::DrawShape(recorder, shape, {0, 1, -1, 0, 10, 20});
    EXPECT_EQ(recorder.Log, "M10,21L9,20Q9,21,10,22Z");

    TPDFGenericShape many;
    for (int i = 0; i < 20; ++i) many.MoveTo(i, i);
    EXPECT_EQ(many.Capacity(), 40);
    EXPECT_EQ(many.Count(), 20);
}

TEST(DravikPicasso, FillsAndStrokesUseTheirSettings) {
    TDrawing d;
    d.Canvas.SetFillColor(0x0000FF);
    d.Rect(5, 5, 10, 10);
    d.Canvas.FillPath();
    d.Canvas.SetStrokeColor(0xFF0000);
    d.Canvas.SetLineWidth(4);
    d.Canvas.BeginPath();
    d.Canvas.MoveTo(20, 30);
    d.Canvas.LineTo(38, 30);
    d.Canvas.StrokePath();
    // Half-transparent green over the red fill.
    d.Canvas.SetFillColor(0x00FF00);
    d.Canvas.SetFillAlpha(0.5);
    d.Rect(5, 5, 5, 5);
    d.Canvas.FillPath();
    const TBitmap& b = d.Finish();
    EXPECT_EQ(PixelText(b, 12, 12), "FF0000");
    EXPECT_EQ(PixelText(b, 30, 30), "0000FF");
    EXPECT_EQ(PixelText(b, 30, 33), "FFFFFF");
    const uint32_t mixed = b.GetPixel(7, 7);  // half of each, within Cairo's rounding
    EXPECT_NEAR(mixed & 0xFF, 0x80, 1);
    EXPECT_NEAR((mixed >> 8) & 0xFF, 0x80, 1);
    EXPECT_EQ(mixed >> 16, 0u);
}

// A clip mark clips at the next painting or path end; q/Q-like snapshots bring the old clip back.
TEST(DravikPicasso, ClipsTakeEffectAtPaintingAndSnapshotsRestoreThem) {
    TDrawing d;
    const TPDFPicasso::TClipHandle outer = d.Canvas.SaveClip();
    EXPECT_EQ(d.Canvas.SaveClip(), outer);  // nothing changed: the same snapshot
    d.Rect(0, 0, 20, 20);
    d.Canvas.MarkPathAsClip(1);
    d.Canvas.EndPath();
    d.Canvas.SetFillColor(0x0000FF);
    d.Rect(0, 0, 40, 40);
    d.Canvas.FillPath();  // only the clipped corner
    d.Canvas.RestoreClip(outer);
    d.Canvas.SetFillColor(0x00FF00);
    d.Rect(30, 30, 10, 10);
    d.Canvas.FillPath();
    const TBitmap& b = d.Finish();
    EXPECT_EQ(PixelText(b, 10, 10), "FF0000");
    EXPECT_EQ(PixelText(b, 30, 10), "FFFFFF");
    EXPECT_EQ(PixelText(b, 35, 35), "00FF00");
    EXPECT_EQ(d.Canvas.SnapshotCount(), 1);
}

TEST(DravikPicasso, WithTheClippingFlagOffOnlyPaintedClipPathsClip) {
    TGDIPlusSettings settings = GdiPlus();
    settings.Clipping = false;
    TDrawing d(settings);
    d.Rect(0, 0, 20, 20);
    d.Canvas.MarkPathAsClip(1);
    d.Canvas.EndPath();  // W n: no clip
    d.Canvas.SetFillColor(0x0000FF);
    d.Rect(0, 0, 40, 40);
    d.Canvas.MarkPathAsClip(1);
    d.Canvas.FillPath();  // clip-marked and filled: clips to the whole square
    d.Rect(20, 20, 30, 30);
    d.Canvas.SetFillColor(0x00FF00);
    d.Canvas.FillPath();
    const TBitmap& b = d.Finish();
    EXPECT_EQ(PixelText(b, 30, 30), "00FF00");
    EXPECT_EQ(PixelText(b, 5, 35), "FF0000");
}

TEST(DravikPicasso, PenSettingsMapToCapsJoinsAndDashes) {
    TDrawing d;
    d.Canvas.SetStrokeColor(0);
    d.Canvas.SetLineWidth(6);
    d.Canvas.SetLineCap(2);  // square ends reach 3 pixels past the end point
    d.Canvas.BeginPath();
    d.Canvas.MoveTo(10, 5);
    d.Canvas.LineTo(20, 5);
    d.Canvas.StrokePath();
    // A dot: a zero-length line with round caps (the interpreter's nudge makes it one).
    d.Canvas.SetLineCap(1);
    d.Canvas.BeginPath();
    d.Canvas.MoveTo(30, 30);
    d.Canvas.LineTo(29.98, 29.98);
    d.Canvas.StrokePath();
    // Dashes in units of the width: 2 widths on, 2 off.
    d.Canvas.SetLineCap(0);
    d.Canvas.SetLineWidth(2);
    d.Canvas.SetDash({2, 2}, 0);
    d.Canvas.BeginPath();
    d.Canvas.MoveTo(0, 20);
    d.Canvas.LineTo(24, 20);
    d.Canvas.StrokePath();
    // Dashes a pen refuses (negative, all zero) leave a solid line.
    d.Canvas.SetDash({-1, 2}, 0);
    d.Canvas.BeginPath();
    d.Canvas.MoveTo(0, 36);
    d.Canvas.LineTo(24, 36);
    d.Canvas.StrokePath();
    const TBitmap& b = d.Finish();
    EXPECT_EQ(PixelText(b, 22, 5), "000000");
    EXPECT_EQ(PixelText(b, 30, 30), "000000");
    EXPECT_EQ(PixelText(b, 2, 20), "000000");
    EXPECT_EQ(PixelText(b, 6, 20), "FFFFFF");
    EXPECT_EQ(PixelText(b, 10, 20), "000000");
    EXPECT_EQ(PixelText(b, 6, 36), "000000");
}

TEST(DravikPicasso, GradientsFollowTheirStopsAndPaintNothingBeyondUnextendedEnds) {
    TPDFSimpleColorManager manager;
    TDVKPattern pattern(&manager);
    rendertest::TTestDocument doc;
    doc.Add(5, "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>");
    pattern.Load(PDFCast<TPDFDictionary>(doc.Structure.ParseObject(
                     "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [10 0 30 0] /Function 5 0 R >>")),
                 nullptr);
    ASSERT_EQ(pattern.Kind(), TDVKPattern::KindAxial);
    TDrawing d;
    d.Canvas.SetMatrix({});
    d.Canvas.SetFillPattern(&pattern);
    d.Rect(0, 0, 40, 10);
    d.Canvas.FillPath();
    const TBitmap& b = d.Finish();
    EXPECT_EQ(PixelText(b, 5, 5), "FFFFFF");  // before the axis, not extended
    EXPECT_EQ(PixelText(b, 10, 5).substr(0, 2), "F9");
    EXPECT_EQ(PixelText(b, 35, 5), "FFFFFF");
}

// A pattern that could not be read paints nothing: the last solid colour in its place would cover the
// content (a black page over the text, for a damaged shading).
TEST(DravikPicasso, APatternOfKindNonePaintsNothing) {
    TPDFSimpleColorManager manager;
    TDVKPattern none(&manager);
    TDrawing d;
    d.Canvas.SetFillColor(0x0000FF);
    d.Canvas.SetFillPattern(&none);
    d.Rect(0, 0, 10, 10);
    d.Canvas.FillPath();
    EXPECT_EQ(PixelText(d.Finish(), 5, 5), "FFFFFF");
}

// The canvas script paints axial and radial patterns with the browser's gradients: an axial one in device
// pixels, a radial fill in pattern space under the pattern matrix; beyond an end the shading does not
// extend, transparent. Patterns it cannot paint, and numbers a browser would throw on (ending the whole
// script), paint nothing.
TEST(DravikPicasso, TheCanvasScriptPaintsAxialAndRadialGradients) {
    const std::string red = "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";
    struct TCase {
        const char* Name;
        std::string Shading;  // "" for a pattern that could not be read
        TPDFMatrix Matrix;
        bool Stroke;
        std::string Painted;  // the statements after the path, "" for none
    } cases[] = {
        {"axial", "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [10 0 30 0] " + red + " >>", {}, false,
         "ctx.save();var g = ctx.createLinearGradient(10,0,30,0);g.addColorStop(0,\"rgba(0,0,0,0)\");"
         "g.addColorStop(0,\"#FF0000\");g.addColorStop(1,\"#0000FF\");g.addColorStop(1,\"rgba(0,0,0,0)\");"
         "ctx.fillStyle = g;ctx.fill();ctx.restore();"},
        // Turned and stretched: the ramp runs across the lines of equal colour on the device.
        {"axial under a matrix, extended",
         "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 10 0] /Extend [true true] " + red + " >>",
         {0, 2, -1, 0, 5, 5}, true,
         "ctx.save();var g = ctx.createLinearGradient(5,5,5,25);g.addColorStop(0,\"#FF0000\");g.addColorStop(1,\"#0000FF\");"
         "ctx.strokeStyle = g;ctx.stroke();ctx.restore();"},
        {"radial", "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [5 5 0 5 5 10] /Extend [false true] " + red + " >>",
         {2, 0, 0, 2, 1, 1}, false,
         "ctx.save();ctx.setTransform(2,0,0,2,1,1);var g = ctx.createRadialGradient(5,5,0,5,5,10);"
         "g.addColorStop(0,\"rgba(0,0,0,0)\");g.addColorStop(0,\"#FF0000\");g.addColorStop(1,\"#0000FF\");"
         "ctx.fillStyle = g;ctx.fill();ctx.restore();"},
        {"axial without length", "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [10 0 10 0] " + red + " >>", {}, false,
         ""},
        {"axial beyond doubles", "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1e300 0] " + red + " >>",
         {1e10, 0, 0, 1e10, 0, 0}, false, ""},
        {"a singular matrix", "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 10 0] " + red + " >>",
         {1, 0, 1, 0, 0, 0}, false, ""},
        {"not read", "", {}, false, ""},
        {"not read, stroked", "", {}, true, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPDFSimpleColorManager manager;
        TDVKPattern pattern(&manager);
        rendertest::TTestDocument doc;
        if (!c.Shading.empty()) pattern.Load(PDFCast<TPDFDictionary>(doc.Structure.ParseObject(c.Shading)), nullptr);
        TMemoryStream stream;
        TPDFPicasso canvas;
        canvas.BeginCanvasScript(&stream);
        canvas.SetMatrix(c.Matrix);
        canvas.SetFillColor(0x00FF00);
        canvas.SetStrokeColor(0x00FF00);
        c.Stroke ? canvas.SetStrokePattern(&pattern) : canvas.SetFillPattern(&pattern);
        canvas.BeginPath();
        canvas.MoveTo(0, 0);
        canvas.LineTo(20, 0);
        canvas.ClosePath();
        c.Stroke ? canvas.StrokePath() : canvas.FillPath();
        canvas.EndCanvasScript(40, 40);
        const std::string body = rendertest::ScriptBody(stream.Bytes());
        const std::string path = "ctx.beginPath();ctx.moveTo(0,0);ctx.lineTo(20,0);ctx.closePath();";
        ASSERT_EQ(body.substr(0, path.size()), path);
        EXPECT_EQ(body.substr(path.size()), c.Painted);
    }
}

// GDI+ that does not load leaves plain GDI drawing: aliased, no clips.
TEST(DravikGDIPlus, ALibraryThatDoesNotLoadFallsBackToGDI) {
    UnloadGDIPlus();
    TGDIPlusSettings settings = GdiPlus();
    settings.LibraryName = u"/nowhere/else/gdiplus.dll";
    {
        TDrawing d(settings);
        EXPECT_EQ(GDIPlusLoadState(), GDIPlusNotLoaded);
        EXPECT_EQ(d.Canvas.Mode(), TPDFPicasso::ModeGDI);
        d.Canvas.SetFillColor(0x0000FF);
        d.Rect(0.5, 0.5, 10, 10);
        d.Canvas.FillPath();
        EXPECT_EQ(PixelText(d.Finish(), 5, 5), "FF0000");
    }
    UnloadGDIPlus();
    EXPECT_EQ(LoadGDIPlus(nullptr), GDIPlusLoaded);
    const std::u16string other = u"notgdiplus.dll";
    EXPECT_EQ(LoadGDIPlus(&other), GDIPlusNotLoaded);
    const std::u16string upper = u"GDIPLUS.DLL";
    EXPECT_EQ(LoadGDIPlus(&upper), GDIPlusLoaded);
    UnloadGDIPlus();
}

TEST(DravikGDIPlus, EncodersAndFramesAreFoundExactly) {
    TGPClsid clsid{};
    EXPECT_TRUE(FindGDIPlusEncoder("image/png", clsid));
    EXPECT_TRUE(FindGDIPlusEncoder("image/bmp", clsid));
    EXPECT_FALSE(FindGDIPlusEncoder("IMAGE/BMP", clsid));
    const std::unique_ptr<TGPImage> image = TGPImage::FromBitmap(TBitmap(2, 2));
    EXPECT_EQ(SelectGDIPlusImageFrame(*image, 1), 0);
    EXPECT_EQ(SelectGDIPlusImageFrame(*image, 2), 1);
    EXPECT_EQ(SelectGDIPlusImageFrame(*image, 0), 1);
}

// Images are drawn onto parallelograms; transcoding goes through GDI+'s encoders.
TEST(DravikPicasso, ImagesAreDrawnAndTranscoded) {
    TBitmap red(2, 2);
    red.Fill(0x0000FF);
    TDrawing d;
    d.Canvas.DrawBitmap(red, 0, 0, 10, 10);
    TMemoryStream bmp;
    red.SaveToStream(bmp);
    TMemoryStream png;
    bmp.SetPosition(0);
    ASSERT_TRUE(d.Canvas.TranscodeImage(bmp, png, d.Canvas.PNGEncoder()));
    EXPECT_EQ(png.Bytes().substr(1, 3), "PNG");
    png.SetPosition(0);
    d.Canvas.DrawImageDataTransformed(png, 20, 20, 30, 20, 20, 30);
    // Colour keys: red pixels are keyed out.
    png.SetPosition(0);
    d.Canvas.DrawImageDataColorKeyed(png, 2, 2, 0xFFF00000, 0xFFFF1010, 20, 0, 30, 0, 20, 10);
    const TBitmap& b = d.Finish();
    EXPECT_EQ(PixelText(b, 5, 5), "FF0000");
    EXPECT_EQ(PixelText(b, 25, 25), "FF0000");
    EXPECT_EQ(PixelText(b, 25, 5), "FFFFFF");
}

}  // namespace
}  // namespace brinvale
