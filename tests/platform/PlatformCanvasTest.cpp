// The drawing layer over Cairo: the canvas over a bitmap, the GDI+ stand-in, and the values that would
// break Cairo, which the layer must never hand on.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <iterator>
#include <cmath>
#include <limits>

#include "TestSupport.h"
#include "platform/PlatformCanvas.h"
#include "platform/PlatformGdiPlus.h"
#include "platform/PlatformPNG.h"
#include "platform/PlatformStream.h"

namespace brinvale {
namespace {

const std::string kFixtures = std::string(BRINVALE_FIXTURES) + "/bitmap/";

std::string Pixel(const TBitmap& b, int32_t x, int32_t y) {
    const uint32_t c = b.GetPixel(x, y);
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return text;
}

// GDI+ started for the scope, over a white 40 x 40 bitmap.
struct TGraphicsScope {
    uint32_t Token = 0;
    TBitmap Bitmap{40, 40};
    std::unique_ptr<TCanvas> Canvas;
    std::unique_ptr<TGPGraphics> Graphics;
    TGraphicsScope() {
        GdiplusStartup(Token);
        Canvas = std::make_unique<TCanvas>(Bitmap);
        EXPECT_EQ(TGPGraphics::FromCanvas(*Canvas, Graphics), TGPStatus::Ok);
        Graphics->SetSmoothingMode(TGPSmoothingMode::AntiAlias);
        Graphics->SetPixelOffsetMode(TGPPixelOffsetMode::Half);
    }
    ~TGraphicsScope() {
        Graphics.reset();
        Canvas.reset();
        GdiplusShutdown(Token);
    }
    const TBitmap& Finish() {
        Canvas->Flush();
        return Bitmap;
    }
};

TGPPath Rect(double x, double y, double w, double h) {
    TGPPath path(TGPFillMode::Winding);
    path.AddLine(x, y, x + w, y);
    path.AddLine(x + w, y, x + w, y + h);
    path.AddLine(x + w, y + h, x, y + h);
    path.CloseFigure();
    return path;
}

TEST(PlatformCanvas, DrawsOnTheBitmapAndWritesItBackAtTheEnd) {
    TBitmap bitmap(20, 10);
    {
        TCanvas canvas(bitmap);
        canvas.Brush = {0x0000FF, false};
        canvas.FillRect(0, 0, 5, 5);
        canvas.Pen = {0x00FF00, 1, false};
        canvas.MoveTo(0, 8);
        canvas.LineTo(19, 8);  // outside a path bracket a line is drawn at once
        canvas.BeginPath();
        canvas.MoveTo(10, 0);
        canvas.LineTo(19, 0);
        canvas.LineTo(19, 6);
        canvas.EndPath();
        canvas.Brush.Color = 0xFF0000;
        canvas.FillPath();
        EXPECT_EQ(Pixel(bitmap, 2, 2), "FFFFFF");  // not yet written back
    }
    EXPECT_EQ(Pixel(bitmap, 2, 2), "FF0000");
    EXPECT_EQ(Pixel(bitmap, 10, 8), "00FF00");
    EXPECT_EQ(Pixel(bitmap, 18, 1), "0000FF");
    EXPECT_EQ(Pixel(bitmap, 11, 5), "FFFFFF");

    TBitmap tooWide(TCanvas::MaxSide + 1, 1);
    EXPECT_THROW(TCanvas{tooWide}, EOutOfResources);
}

// A new picture becomes a 24-bit bitmap in place: every pixel of every row keeps its colour, whatever the
// width (the packing goes several pixels at a time and the row's end by itself).
TEST(PlatformCanvas, ANewPictureKeepsEveryPixelAtAnyWidth) {
    const auto colorAt = [](int32_t x, int32_t y) { return static_cast<uint32_t>((x * 37 + y * 101) * 0x010305) & 0xFFFFFF; };
    for (int32_t width = 1; width <= 13; ++width) {
        TBitmap bitmap;
        {
            TCanvas canvas(bitmap, width, 3, 0xFFFFFF);
            for (int32_t y = 0; y < 3; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    canvas.Brush = {colorAt(x, y), false};
                    canvas.FillRect(x, y, x + 1, y + 1);
                }
        }
        ASSERT_EQ(bitmap.Width(), width);
        ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < width; ++x) EXPECT_EQ(bitmap.GetPixel(x, y), colorAt(x, y)) << width << " " << x << "," << y;
    }
}

// A new picture saved straight from the drawing surface is the file the bitmap would save: every width's
// row padding, and heights that end inside a block of rows. Its memory then serves the next picture, which
// starts clean.
TEST(PlatformCanvas, ANewPictureSavedFromTheSurfaceIsTheBitmapsFile) {
    const auto colorAt = [](int32_t x, int32_t y) { return (static_cast<uint32_t>(x * 37 + y * 101) * 0x010305u) & 0xFFFFFF; };
    const auto draw = [&](TCanvas& canvas, int32_t width, int32_t height) {
        for (int32_t y = 0; y < height; y += 7)
            for (int32_t x = 0; x < width; x += 5) {
                canvas.Brush = {colorAt(x, y), false};
                canvas.FillRect(x, y, x + 3, y + 2);
            }
    };
    const std::pair<int32_t, int32_t> sizes[] = {{0, 0}, {1, 1}, {2, 3}, {5, 70}, {13, 9}, {1241, 100}, {4000, 23}, {3, 20000}};
    for (const auto& [width, height] : sizes) {
        TBitmap kept;
        {
            TCanvas canvas(kept, width, height, 0xFFFFFF);
            draw(canvas, width, height);
        }
        TMemoryStream expected;
        kept.SaveToStream(expected);
        TBitmap untouched;
        TMemoryStream saved;
        {
            TCanvas canvas(untouched, width, height, 0xFFFFFF);
            draw(canvas, width, height);
            canvas.SavePicture(saved);
        }
        ASSERT_EQ(saved.Bytes(), expected.Bytes()) << width << "x" << height;
        EXPECT_TRUE(untouched.Empty());
    }
    TBitmap next;
    { TCanvas canvas(next, 30, 30, 0x0000FF); }
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(next.GetPixel(x, y), 0x0000FFu);
}

// A page picture's memory goes on to the next page: each page still starts in its own colour, whatever the
// last one left, and pictures still held (moved or copied) keep their pixels.
TEST(PlatformCanvas, EachNewPictureStartsCleanWhenMemoryIsReused) {
    struct TPage {
        int32_t Width, Height;
        uint32_t Start;
    };
    const TPage pages[] = {{40, 30, 0xFFFFFF}, {40, 30, 0xFFFFFF}, {17, 9, 0xFFFFFF},
                           {64, 50, 0x123456}, {64, 50, 0xFFFFFF}, {1, 1, 0x000000}};
    for (size_t i = 0; i < std::size(pages); ++i) {
        const TPage& page = pages[i];
        const uint32_t ink = 0x0000FF + static_cast<uint32_t>(i) * 0x000100;
        TBitmap bitmap;
        {
            TCanvas canvas(bitmap, page.Width, page.Height, page.Start);
            canvas.Brush = {ink, false};
            canvas.FillRect(0, 0, page.Width / 2 + 1, page.Height);
        }
        ASSERT_EQ(bitmap.Width(), page.Width);
        for (int32_t y = 0; y < page.Height; ++y)
            for (int32_t x = 0; x < page.Width; ++x)
                ASSERT_EQ(bitmap.GetPixel(x, y), x <= page.Width / 2 ? ink : page.Start) << i << " " << x << "," << y;
    }
    // A picture still held, moved or copied, shares no memory with a later page.
    TBitmap first;
    {
        TCanvas canvas(first, 8, 8, 0xFFFFFF);
        canvas.Brush = {0x00FF00, false};
        canvas.FillRect(0, 0, 8, 8);
    }
    TBitmap held = std::move(first);
    TBitmap copy = held;
    TBitmap next;
    { TCanvas canvas(next, 8, 8, 0xFFFFFF); }
    EXPECT_EQ(held.GetPixel(7, 7), 0x00FF00u);
    { TBitmap gone = std::move(held); }
    TBitmap after;
    { TCanvas canvas(after, 8, 8, 0x0000FF); }
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            ASSERT_EQ(copy.GetPixel(x, y), 0x00FF00u);
            ASSERT_EQ(next.GetPixel(x, y), 0xFFFFFFu);
            ASSERT_EQ(after.GetPixel(x, y), 0x0000FFu);
        }
}

// A glyph's mask is blended several pixels at a time and the row's rest one by one: both give the same
// pixel for the same coverage, over any background, from faint to full.
TEST(PlatformCanvas, CoverageMaskBlendsEveryPixelOfARowAlike) {
    constexpr int32_t width = 7, height = 41;
    const auto background = [](int32_t y) { return uint32_t(y * 6) | uint32_t(255 - y * 5) << 8 | uint32_t(y * 3 + 7) << 16; };
    TBitmap bitmap(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) bitmap.SetPixel(x, y, background(y));
    uint32_t token = 0;
    GdiplusStartup(token);
    {
        TCanvas canvas(bitmap);
        std::unique_ptr<TGPGraphics> graphics;
        ASSERT_EQ(TGPGraphics::FromCanvas(canvas, graphics), TGPStatus::Ok);
        graphics->SetSmoothingMode(TGPSmoothingMode::AntiAlias);
        graphics->SetPixelOffsetMode(TGPPixelOffsetMode::Half);
        // Row y is covered by a strip (y + 0.5) / 40 of a pixel high: faint at the top, whole at the bottom.
        TGPPath strips(TGPFillMode::Winding);
        for (int32_t y = 0; y < height; ++y) {
            const double h = std::min(1.0, (y + 0.5) / 40);
            strips.AddLine(0, y, width, y);
            strips.AddLine(width, y, width, y + h);
            strips.AddLine(width, y + h, 0, y + h);
            strips.CloseFigure();
        }
        const auto mask = graphics->MakeCoverageMask(strips, width, height);
        ASSERT_TRUE(mask);
        ASSERT_EQ(graphics->FillCoverageMask(0xFF2080F0, *mask, 0, 0), TGPStatus::Ok);
        graphics.reset();
    }
    GdiplusShutdown(token);
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t last = bitmap.GetPixel(width - 1, y);
        for (int32_t x = 0; x + 1 < width; ++x) ASSERT_EQ(bitmap.GetPixel(x, y), last) << x << "," << y;
        if (y > 4) {
            EXPECT_NE(last, background(y)) << y;
        }
    }
    EXPECT_EQ(bitmap.GetPixel(0, height - 1), 0xF08020u);
}

// Triangles of a mesh fill every pixel whose centre they hold, in the colour their corners' weights give
// there: two sharing the diagonal of a square leave no gap along it and nothing outside it, and a half
// transparent one after them lets them show through.
TEST(PlatformCanvas, MeshTrianglesFillTheirPixelsInTheirCornersBlend) {
    auto triangle = [](std::array<double, 6> xy, std::array<std::array<double, 4>, 3> colours) {
        TCanvasMeshPatch p;
        p.Triangle = true;
        for (int k = 0; k < 4; ++k) {
            // Straight sides: the controls a third and two thirds along, the fourth corner the first.
            const int a = k % 3, b = (k + 1) % 3;
            for (int t = 0; t < 3; ++t) {
                p.X[k * 3 + t] = xy[size_t(a * 2)] + (xy[size_t(b * 2)] - xy[size_t(a * 2)]) * t / 3;
                p.Y[k * 3 + t] = xy[size_t(a * 2 + 1)] + (xy[size_t(b * 2 + 1)] - xy[size_t(a * 2 + 1)]) * t / 3;
            }
            for (int c = 0; c < 4; ++c) p.Color[k][c] = colours[size_t(a)][size_t(c)];
        }
        return p;
    };
    const std::array<double, 4> red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1}, white{1, 1, 1, 1};
    TBitmap bitmap(20, 20, TPixelFormat::pf32bit);
    std::fill(bitmap.Bits(), bitmap.Bits() + size_t(bitmap.BytesPerScanLine()) * 20, uint8_t{0});
    {
        TCanvas canvas(bitmap, true);
        canvas.FillMesh({triangle({2, 2, 18, 2, 2, 18}, {red, green, blue}),
                         triangle({18, 2, 18, 18, 2, 18}, {green, white, blue}),
                         triangle({0, 0, 6, 0, 0, 6}, {{{0, 0, 0, 0.5}, {0, 0, 0, 0.5}, {0, 0, 0, 0.5}}})});
    }
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const bool inside = x >= 2 && x < 18 && y >= 2 && y < 18;
            if (x + y <= 5) continue;  // under the half transparent triangle
            EXPECT_EQ(bitmap.ScanLine(y)[x * 4 + 3], inside ? 255 : 0) << x << " " << y;
        }
    // At (3.5, 3.5) the red corner weighs 1 - 1.5/16 - 1.5/16, green and blue 1.5/16 each.
    const uint8_t* p = bitmap.ScanLine(3) + 3 * 4;
    EXPECT_NEAR(p[2], 207, 1);
    EXPECT_NEAR(p[1], 24, 1);
    EXPECT_NEAR(p[0], 24, 1);
    // Half black over the red corner's blend (239 at (2.5, 2.5)): dark red, opaque; alone it is half opaque.
    const uint8_t* q = bitmap.ScanLine(2) + 2 * 4;
    EXPECT_EQ(q[3], 255);
    EXPECT_NEAR(q[2], 120, 2);
    EXPECT_EQ(bitmap.ScanLine(0)[3], 128);
}

TEST(PlatformCanvas, GraphicsNeedGdiPlusStarted) {
    TBitmap bitmap(4, 4);
    TCanvas canvas(bitmap);
    std::unique_ptr<TGPGraphics> graphics;
    ASSERT_FALSE(GdiplusStarted());
    EXPECT_EQ(TGPGraphics::FromCanvas(canvas, graphics), TGPStatus::GdiplusNotInitialized);
    TMemoryStream png(EncodePNG(TBitmap(1, 1), false));
    std::unique_ptr<TGPImage> image;
    EXPECT_EQ(TGPImage::LoadFromStream(png, false, image), TGPStatus::GdiplusNotInitialized);
}

// What would put Cairo into an error state is skipped, and later drawing still works.
TEST(PlatformCanvas, ValuesThatBreakCairoAreNeverHandedOn) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    TGraphicsScope g;
    TGPSolidBrush red(0xFFFF0000);
    EXPECT_NE(g.Graphics->FillPath(red, Rect(nan, 0, 10, 10)), TGPStatus::Ok);
    EXPECT_NE(g.Graphics->FillPath(red, Rect(0, 0, inf, 10)), TGPStatus::Ok);
    TGPPen pen(0xFF0000FF, nan);
    EXPECT_NE(g.Graphics->DrawPath(pen, Rect(0, 0, 10, 10)), TGPStatus::Ok);
    EXPECT_EQ(pen.SetDashArray({-1, 2}), TGPStatus::InvalidParameter);
    EXPECT_EQ(pen.SetDashArray({0, 0}), TGPStatus::InvalidParameter);
    EXPECT_EQ(pen.SetDashArray({}), TGPStatus::InvalidParameter);
    EXPECT_EQ(pen.SetDashArray({nan}), TGPStatus::InvalidParameter);
    EXPECT_EQ(pen.SetDashArray({0, 2}), TGPStatus::Ok);
    EXPECT_NE(g.Graphics->SetClipPath(Rect(nan, 0, 1, 1), TGPCombineMode::Intersect), TGPStatus::Ok);
    // A texture under a singular matrix, a gradient without length.
    TGPTextureBrush texture(*TGPImage::FromBitmap(TBitmap(2, 2)), TGPWrapMode::Tile);
    texture.SetTransform({0, 0, 0, 0, 0, 0});
    EXPECT_NE(g.Graphics->FillPath(texture, Rect(0, 0, 10, 10)), TGPStatus::Ok);
    TGPLinearGradientBrush flat({5, 5}, {5, 5}, 0xFF000000, 0xFFFFFFFF, TGPWrapMode::Tile);
    EXPECT_EQ(flat.Status, TGPStatus::InvalidParameter);
    EXPECT_NE(g.Graphics->FillPath(flat, Rect(0, 0, 10, 10)), TGPStatus::Ok);
    const TGPPointF singular[3] = {{0, 0}, {0, 0}, {0, 0}};
    EXPECT_NE(g.Graphics->DrawImagePoints(*TGPImage::FromBitmap(TBitmap(2, 2)), singular, 3), TGPStatus::Ok);
    // Still drawing.
    EXPECT_EQ(g.Graphics->FillPath(red, Rect(0, 0, 10, 10)), TGPStatus::Ok);
    EXPECT_EQ(Pixel(g.Finish(), 5, 5), "FF0000");
}

// Coordinates far beyond Cairo's fixed-point range are clipped in double precision first: the visible
// part of a line to a far point keeps its slope.
TEST(PlatformCanvas, HugeCoordinatesDrawTheirVisiblePart) {
    TGraphicsScope g;
    TGPPath triangle(TGPFillMode::Winding);
    triangle.AddLine(0, 0, 1e15, 1e15);  // the diagonal through the surface
    triangle.AddLine(1e15, 1e15, 0, 1e15);
    triangle.CloseFigure();
    EXPECT_EQ(g.Graphics->FillPath(TGPSolidBrush(0xFF0000FF), triangle), TGPStatus::Ok);
    TGPPen wide(0xFF00FF00, 1e30);  // a width beyond any surface is capped
    TGPPath line;
    line.AddLine(-1e20, 35, 1e20, 35);
    EXPECT_EQ(g.Graphics->DrawPath(TGPPen(0xFFFF0000, 2), line), TGPStatus::Ok);
    const TBitmap& b = g.Finish();
    EXPECT_EQ(Pixel(b, 5, 20), "0000FF");  // below the diagonal
    EXPECT_EQ(Pixel(b, 20, 5), "FFFFFF");  // above it
    EXPECT_EQ(Pixel(b, 20, 35), "FF0000");
}

// A pen thousands of pixels wide is flattened more coarsely (its caps would otherwise take thousands of
// edges each), yet the edge of its round cap stays within a pixel where it crosses the surface.
TEST(PlatformCanvas, WidePensKeepTheirCapsWhereTheyShow) {
    for (const double r : {2.0e4, 2.5e5}) {
        SCOPED_TRACE(r);
        TGraphicsScope g;
        TGPPen pen(0xFF0000FF, 2 * r);
        pen.StartCap = pen.EndCap = TGPLineCap::Round;
        pen.LineJoin = TGPLineJoin::Round;
        ASSERT_EQ(pen.SetDashArray({1, 1}), TGPStatus::Ok);
        // A dash whose round end reaches x = 20 on the row y = 20.
        TGPPath line;
        line.AddLine(20 - r, 20 - 4 * r, 20 - r, 20);
        EXPECT_EQ(g.Graphics->DrawPath(pen, line), TGPStatus::Ok);
        const TBitmap& b = g.Finish();
        EXPECT_EQ(Pixel(b, 18, 20), "0000FF");
        EXPECT_EQ(Pixel(b, 22, 20), "FFFFFF");
    }
}

// The darkest grey (0 black .. 255 white) of a pixel's channels.
int Grey(const TBitmap& b, int32_t x, int32_t y) {
    const uint32_t c = b.GetPixel(x, y);
    return std::min({int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)});
}

// Strokes each line (x0, y0, x1, y1) with Pen.
void StrokeLines(TGraphicsScope& g, const TGPPen& Pen, std::initializer_list<std::array<double, 4>> Lines) {
    for (const auto& l : Lines) {
        TGPPath path;
        path.AddLine(l[0], l[1], l[2], l[3]);
        EXPECT_EQ(g.Graphics->DrawPath(Pen, path), TGPStatus::Ok);
    }
}

// A pen whose shape leaves it thinner than the thinnest pen one way is raised to that floor on the device,
// after the shape: across a stretch of 25 a pen of a hundredth of a pixel draws a hairline (a pixel across,
// never a bar of the floor times the stretch), along it the faint floor; a pen stretched a little stays
// near the round floor; where the ellipse is wider than the floor it keeps its width.
TEST(PlatformCanvas, ThinStretchedPensAreHairlinesNotBars) {
    struct TCase {
        const char* Name;
        TGPMatrix Shape;
        double Width;
        int VerticalDarkest[2];  // the darkest grey of the vertical line's column lies in this range
        int VerticalReach;       // columns this far from the line on either side stay white
        int HorizontalDarkest[2];
    };
    const TCase cases[] = {
        {"stretched 25 times", {25, 0, 0, 1, 0, 0}, 0.01, {0, 90}, 2, {150, 215}},
        {"stretched 25 times, mirrored", {-25, 0, 0, -1, 0, 0}, 0.01, {0, 90}, 2, {150, 215}},
        {"stretched a little", {1.2, 0, 0, 1, 0, 0}, 0.01, {150, 215}, 2, {150, 215}},
        {"wider than the floor across", {25, 0, 0, 1, 0, 0}, 0.2, {0, 10}, 4, {150, 215}},
        {"flattened to a line", {25, 0, 0, 0, 0, 0}, 0.01, {0, 90}, 2, {150, 215}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGraphicsScope g;
        TGPPen pen(0xFF000000, c.Width);
        pen.Transform = c.Shape;
        StrokeLines(g, pen, {{10.5, 2, 10.5, 38}, {20, 20.5, 38, 20.5}});
        const TBitmap& b = g.Finish();
        EXPECT_GE(Grey(b, 10, 20), c.VerticalDarkest[0]);
        EXPECT_LE(Grey(b, 10, 20), c.VerticalDarkest[1]);
        EXPECT_EQ(Grey(b, 10 - c.VerticalReach, 20), 255);
        EXPECT_EQ(Grey(b, 10 + c.VerticalReach, 20), 255);
        EXPECT_GE(Grey(b, 30, 20), c.HorizontalDarkest[0]);
        EXPECT_LE(Grey(b, 30, 20), c.HorizontalDarkest[1]);
        EXPECT_EQ(Grey(b, 30, 18), 255);
        EXPECT_EQ(Grey(b, 30, 22), 255);
    }
}

// A radial gradient extended at one end only paints that end's colour beyond it and nothing beyond the
// other. A point on two circles takes the last one within what is painted: at (16, 23) the circles 0.89 and
// 1.51 of the cone meet, so extending the start alone still paints the ramp's colour of 0.89 there.
TEST(PlatformCanvas, RadialGradientsExtendOnlyTheNamedEnds) {
    struct TCase {
        const char* Name;
        TGPPointF C0;
        double R0;
        TGPPointF C1;
        double R1;
        bool Start, End;
        std::vector<std::pair<std::array<int32_t, 2>, char>> Expected;  // R red, B blue, M between, W white
    };
    const TGPPointF mid{20, 20};
    const TCase cases[] = {
        {"concentric, start", mid, 5, mid, 10, true, false, {{{20, 20}, 'R'}, {{20, 12}, 'M'}, {{20, 35}, 'W'}}},
        {"concentric, end", mid, 5, mid, 10, false, true, {{{20, 20}, 'W'}, {{20, 12}, 'M'}, {{20, 35}, 'B'}}},
        {"concentric, both", mid, 5, mid, 10, true, true, {{{20, 20}, 'R'}, {{20, 35}, 'B'}}},
        {"concentric, neither", mid, 5, mid, 10, false, false, {{{20, 20}, 'W'}, {{20, 35}, 'W'}}},
        {"cone, start", {8, 20}, 2, {16, 20}, 4, true, false, {{{3, 20}, 'R'}, {{16, 23}, 'B'}, {{30, 20}, 'W'}}},
        {"cone, end", {8, 20}, 2, {16, 20}, 4, false, true, {{{3, 20}, 'W'}, {{16, 23}, 'B'}, {{30, 20}, 'B'}}},
        {"shrinking, end", {10, 20}, 8, {14, 20}, 2, false, true, {{{15, 20}, 'B'}, {{4, 20}, 'M'}, {{36, 36}, 'W'}}},
        {"shrinking, start", {10, 20}, 8, {14, 20}, 2, true, false, {{{15, 20}, 'W'}, {{4, 20}, 'M'}, {{36, 36}, 'R'}}},
    };
    auto kind = [](const TBitmap& b, int32_t x, int32_t y) {
        const uint32_t c = b.GetPixel(x, y);
        const int red = c & 0xFF, green = (c >> 8) & 0xFF, blue = (c >> 16) & 0xFF;
        if (red > 240 && green > 240 && blue > 240) return 'W';
        if (red > 200 && blue < 60) return 'R';
        if (blue > 200 && red < 60) return 'B';
        return 'M';
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGraphicsScope g;
        TGPRadialGradientBrush brush(c.C0, c.R0, c.C1, c.R1);
        ASSERT_EQ(brush.SetPresetBlend({0xFFFF0000, 0xFF0000FF}, {0, 1}), TGPStatus::Ok);
        brush.SetExtend(c.Start, c.End);
        EXPECT_EQ(g.Graphics->FillPath(brush, Rect(0, 0, 40, 40)), TGPStatus::Ok);
        const TBitmap& b = g.Finish();
        for (const auto& [at, expected] : c.Expected) EXPECT_EQ(kind(b, at[0], at[1]), expected) << at[0] << "," << at[1];
    }
}

// A line stroked one short step at a time (each step its own stroke, round caps) is about as dark as the
// line stroked whole, along the stretch and across it: the floored caps of the steps do not pile up (the
// steps, laid over each other, come out a little lighter where the whole line is solid).
TEST(PlatformCanvas, AThinStretchedPenSteppedIsAsDarkAsTheLineWhole) {
    struct TCase {
        const char* Name;
        std::array<double, 4> Line;
        std::array<int32_t, 2> At;
    };
    const TCase cases[] = {
        {"along the stretch", {4, 20.5, 36, 20.5}, {20, 20}},
        {"across the stretch", {20.5, 4, 20.5, 36}, {20, 20}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGPPen pen(0xFF000000, 0.01);
        pen.Transform = {25, 0, 0, 1, 0, 0};
        pen.StartCap = pen.EndCap = TGPLineCap::Round;
        TGraphicsScope whole;
        StrokeLines(whole, pen, {c.Line});
        const int wholeGrey = Grey(whole.Finish(), c.At[0], c.At[1]);
        TGraphicsScope stepped;
        const int steps = 256;
        const auto& l = c.Line;
        for (int i = 0; i < steps; ++i) {
            const double a = double(i) / steps, b = double(i + 1) / steps;
            StrokeLines(stepped, pen, {{l[0] + a * (l[2] - l[0]), l[1] + a * (l[3] - l[1]), l[0] + b * (l[2] - l[0]),
                                        l[1] + b * (l[3] - l[1])}});
        }
        const int steppedGrey = Grey(stepped.Finish(), c.At[0], c.At[1]);
        EXPECT_LT(wholeGrey, 255);
        EXPECT_GE(steppedGrey, wholeGrey - 48);             // no darker
        EXPECT_GE(255 - steppedGrey, (255 - wholeGrey) / 2);  // nor gone
    }
}

// Dashes of a pen raised to the floor are still measured where the pen is round: under a shape that
// stretches x ten times, a dash of 2 is 20 pixels along x and 2 along y.
TEST(PlatformCanvas, DashesOfAThinStretchedPenFollowItsShape) {
    TGraphicsScope g;
    TGPPen pen(0xFF000000, 0.01);
    pen.Transform = {10, 0, 0, 1, 0, 0};
    ASSERT_EQ(pen.SetDashArray({200, 200}), TGPStatus::Ok);  // in units of the width: 2 each
    StrokeLines(g, pen, {{0, 30.5, 40, 30.5}, {5.5, 0, 5.5, 20}});
    const TBitmap& b = g.Finish();
    for (int32_t x : {12, 18}) EXPECT_LT(Grey(b, x, 30), 255) << x;
    for (int32_t x : {22, 28}) EXPECT_EQ(Grey(b, x, 30), 255) << x;
    for (int32_t y : {1, 5, 9}) EXPECT_LT(Grey(b, 5, y), 255) << y;
    for (int32_t y : {3, 7, 11}) EXPECT_EQ(Grey(b, 5, y), 255) << y;
}

// A circle of a billion pixels whose top runs through the surface: its curves are cut finely only where
// they come near the surface (far away each piece is its chord), so the edge is where the circle is.
TEST(PlatformCanvas, HugeCurvesAreExactNearTheSurface) {
    TGraphicsScope g;
    const double r = 1e9, k = 0.5523 * r, cx = 20, cy = 20 + r;  // the top of the circle at y = 20
    TGPPath circle(TGPFillMode::Winding);
    circle.AddBezier(cx, cy - r, cx + k, cy - r, cx + r, cy - k, cx + r, cy);
    circle.AddBezier(cx + r, cy, cx + r, cy + k, cx + k, cy + r, cx, cy + r);
    circle.AddBezier(cx, cy + r, cx - k, cy + r, cx - r, cy + k, cx - r, cy);
    circle.AddBezier(cx - r, cy, cx - r, cy - k, cx - k, cy - r, cx, cy - r);
    circle.CloseFigure();
    EXPECT_EQ(g.Graphics->FillPath(TGPSolidBrush(0xFF0000FF), circle), TGPStatus::Ok);
    const TBitmap& b = g.Finish();
    for (int32_t x : {0, 20, 39}) {
        EXPECT_EQ(Pixel(b, x, 18), "FFFFFF") << x;
        EXPECT_EQ(Pixel(b, x, 21), "0000FF") << x;
    }
}

// A dash pattern finer than pixels over a long path is drawn solid instead of as millions of dashes.
TEST(PlatformCanvas, DashesFinerThanPixelsOnLongPathsAreDrawnSolid) {
    TGraphicsScope g;
    TGPPen pen(0xFF000000, 1);
    ASSERT_EQ(pen.SetDashArray({1e-6, 1e-6}), TGPStatus::Ok);
    TGPPath path;
    for (int i = 0; i < 100; ++i) path.AddLine(0, 20.5, 40, 20.5);
    // Millions of dashes would not end in any useful time; the suite's limit catches that, not a clock here.
    EXPECT_EQ(g.Graphics->DrawPath(pen, path), TGPStatus::Ok);
    EXPECT_EQ(Pixel(g.Finish(), 20, 20), "000000");
}

// A dashed line whose caps close its gaps is the solid line, and is drawn as one: round caps 12 pixels wide
// across gaps of a hundredth of a pixel or 0.6 pixels, square caps across gaps up to the width. (A wide
// line of dashes finer than a pixel cost a round cap of hundreds of edges per dash.) Gaps that the caps
// do not close stay, also the notches round caps leave in a gap of 6 pixels.
TEST(PlatformCanvas, DashesWhoseCapsCloseTheGapsAreTheSolidLine) {
    auto draw = [](TGPLineCap cap, const std::vector<double>& dashes) {
        TGraphicsScope g;
        TGPPen pen(0xFF000000, 12);
        pen.StartCap = pen.EndCap = cap;
        if (!dashes.empty()) EXPECT_EQ(pen.SetDashArray(dashes), TGPStatus::Ok);
        TGPPath path;
        path.AddLine(8, 20.5, 32, 20.5);
        EXPECT_EQ(g.Graphics->DrawPath(pen, path), TGPStatus::Ok);
        std::string pixels;
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 40; ++x) pixels += Pixel(g.Finish(), x, y);
        return pixels;
    };
    const struct {
        TGPLineCap Cap;
        std::vector<double> Dashes;  // in line widths
        bool Solid;
    } cases[] = {
        {TGPLineCap::Round, {0.003, 0.001}, true},  {TGPLineCap::Round, {1, 0.05}, true},
        {TGPLineCap::Round, {1, 0.5}, false},       {TGPLineCap::Square, {0.003, 0.001}, true},
        {TGPLineCap::Square, {1, 0.5}, true},       {TGPLineCap::Square, {0.25, 1.5}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(draw(c.Cap, c.Dashes) == draw(c.Cap, {}), c.Solid)
            << (c.Cap == TGPLineCap::Round ? "round " : "square ") << c.Dashes[0] << " " << c.Dashes[1];
}

// Clip regions saved and restored in any order, as nested q/Q do.
TEST(PlatformCanvas, ClipRegionsComeBackExactly) {
    TGraphicsScope g;
    TGPRegion none, left, leftTop;
    g.Graphics->GetClip(none);
    EXPECT_TRUE(none.IsInfinite());
    g.Graphics->SetClipPath(Rect(0, 0, 20, 40), TGPCombineMode::Intersect);
    g.Graphics->GetClip(left);
    g.Graphics->SetClipPath(Rect(0, 0, 40, 20), TGPCombineMode::Intersect);
    g.Graphics->GetClip(leftTop);
    TGPRectF bounds;
    g.Graphics->GetVisibleClipBounds(bounds);
    EXPECT_EQ(bounds.Width, 20);
    EXPECT_EQ(bounds.Height, 20);
    g.Graphics->SetClipRegion(none, TGPCombineMode::Replace);
    g.Graphics->FillPath(TGPSolidBrush(0xFF00FF00), Rect(30, 30, 10, 10));
    g.Graphics->SetClipRegion(leftTop, TGPCombineMode::Replace);
    g.Graphics->FillPath(TGPSolidBrush(0xFFFF0000), Rect(0, 0, 40, 40));
    g.Graphics->SetClipRegion(left, TGPCombineMode::Replace);
    g.Graphics->FillPath(TGPSolidBrush(0xFF0000FF), Rect(0, 30, 40, 10));
    const TBitmap& b = g.Finish();
    EXPECT_EQ(Pixel(b, 35, 35), "00FF00");
    EXPECT_EQ(Pixel(b, 5, 5), "FF0000");
    EXPECT_EQ(Pixel(b, 30, 5), "FFFFFF");
    EXPECT_EQ(Pixel(b, 5, 35), "0000FF");
    EXPECT_EQ(Pixel(b, 25, 35), "FFFFFF");
}

TEST(PlatformCanvas, PNGFilesDecodeAsPillowDecodesThem) {
    for (const char* name : {"rgb8", "rgb8-interlaced", "rgba8", "grey8", "grey16", "greyalpha", "mono1", "palette4",
                             "palette8-trns"}) {
        SCOPED_TRACE(name);
        TPNGDecoded png;
        ASSERT_TRUE(DecodePNG(testsupport::ReadFileBytes(kFixtures + name + ".png"), png));
        std::string text;
        char buffer[12];
        for (int32_t y = 0; y < png.Pixels.Height(); ++y) {
            for (int32_t x = 0; x < png.Pixels.Width(); ++x) {
                const uint32_t c = png.Pixels.GetPixel(x, y);
                const int a = png.Alpha ? png.Pixels.ScanLine(y)[x * 4 + 3] : 255;
                std::snprintf(buffer, sizeof buffer, "%02X%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, a);
                if (x) text += ' ';
                text += buffer;
            }
            text += '\n';
        }
        EXPECT_EQ(text, testsupport::ReadFileBytes(kFixtures + name + ".png.txt"));
    }
    // What EncodePNG writes decodes to the same pixels, palettes included.
    TBitmap mono(9, 3, TPixelFormat::pf1bit);
    mono.SetPixel(4, 1, 0);
    TPNGDecoded back;
    ASSERT_TRUE(DecodePNG(EncodePNG(mono, false), back));
    EXPECT_EQ(back.Pixels.PixelFormat(), TPixelFormat::pf1bit);
    EXPECT_EQ(back.Pixels.GetPixel(4, 1), 0u);
    EXPECT_EQ(back.Pixels.GetPixel(5, 1), 0xFFFFFFu);
    for (std::string bad : {std::string("\x89PNG\r\n\x1a\n"), std::string("not a png"), std::string()})
        EXPECT_FALSE(DecodePNG(bad, back));
}

}  // namespace
}  // namespace brinvale
