// Pages whose resources cannot be used as they stand: colour spaces of an unknown family, whose profile
// is not there, that the render's bounded cache has no room for, or whose Pattern base names a Pattern
// space again; patterns and shadings that are not there. Each page renders to its end without an error
// and draws what it can: where the outside readers agree on the page, as they draw it; elsewhere an
// unreadable space takes the device space of its operand count and the rest of the page is there.
#include <gtest/gtest.h>

#include <string>

#include "RenderTestSupport.h"

namespace brinvale {
namespace {

using rendertest::HaveCompareTool;
using rendertest::kCompareTool;
using rendertest::kFailureFolder;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TTempDir;

const std::string kCases = std::string(BRINVALE_FIXTURES) + "/cases/";
const std::string kDamaged = std::string(BRINVALE_FIXTURES) + "/render-damaged/";

struct TRender {
    int32_t Result = 0;
    std::string Bytes;
    std::string ErrorText;
    TBitmap Bitmap;
};

// Page 1 at 36 dpi through the interface object, as pdfprobe renders it.
TRender Render(const std::string& Path) {
    TRender r;
    TDravik0816 dravik;
    if (!dravik.LoadFromFile(std::u16string(Path.begin(), Path.end()), u"")) return r;
    TMemoryStream stream;
    r.Result = dravik.RenderPageImage(36, 1, 0, stream);
    r.ErrorText = dravik.RenderErrorText();
    r.Bytes = stream.Bytes();
    stream.SetPosition(0);
    if (!r.Bytes.empty()) r.Bitmap.LoadFromStream(stream);
    return r;
}

bool IsRed(uint32_t Color) { return (Color & 0xFF) > 200 && ((Color >> 8) & 0xFF) < 60 && ((Color >> 16) & 0xFF) < 60; }
bool IsBlue(uint32_t Color) { return (Color & 0xFF) < 60 && ((Color >> 8) & 0xFF) < 60 && ((Color >> 16) & 0xFF) > 200; }
bool IsWhite(uint32_t Color) { return (Color & 0xFFFFFF) == 0xFFFFFF; }

// Pixels of a rectangle in page points (36 dpi: two points a pixel, y up from the bottom of a 100-point
// page) that pass Test.
int32_t CountIn(const TBitmap& B, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool (*Test)(uint32_t)) {
    int32_t n = 0;
    for (int32_t y = (100 - Y2) / 2; y < (100 - Y1) / 2; ++y)
        for (int32_t x = X1 / 2; x < X2 / 2; ++x) n += Test(B.GetPixel(x, y));
    return n;
}

// Passes when our page passes the comparison with the readers (two of three).
void ExpectAsTheReadersDrawIt(const std::string& Pdf, const TRender& R, const std::string& Label) {
    if (!HaveCompareTool()) GTEST_SKIP() << "Pillow and numpy are needed for the comparison";
    TTempDir dir("render-damaged");
    const std::string ours = dir.Write(Label + ".bmp", R.Bytes);
    const auto check = RunCommand("/usr/bin/python3 " + ShellQuote(kCompareTool) + " check " + ShellQuote(Pdf) +
                                  " 1 36 " + ShellQuote(ours) + " --save-dir " + ShellQuote(kFailureFolder) +
                                  " --name " + Label);
    EXPECT_EQ(check.ExitCode, 0) << Label << "\n" << check.Output;
}

// 1,030 Separation spaces on one page, more than the render keeps: the squares of the spaces it has no
// room for keep the colour before them, which here is the same red the readers draw.
TEST(RenderDamaged, FullColourSpaceCacheKeepsDrawingAsTheReadersDo) {
    const std::string pdf = kCases + "colourspace_many.pdf";
    const TRender r = Render(pdf);
    ASSERT_EQ(r.Result, 1);
    EXPECT_EQ(r.ErrorText, "");
    // The squares of spaces 1024, 1026 and 1028 (4 points at x 120, 130, 140, y 100 of a 120-point page),
    // which the cache has no room for, are there.
    ASSERT_EQ(r.Bitmap.Height(), 60);
    for (int32_t x : {60, 61, 65, 66, 70, 71})
        for (int32_t y : {8, 9}) EXPECT_TRUE(IsRed(r.Bitmap.GetPixel(x, y))) << x << "," << y;
    ExpectAsTheReadersDrawIt(pdf, r, "colourspace_many");
}

// Fills, strokes and sh with patterns and shadings that are not there paint nothing, as every reader has
// it: the red square below them stays whole.
TEST(RenderDamaged, MissingPatternsPaintNothingAsTheReadersDo) {
    const std::string pdf = kDamaged + "pattern_missing.pdf";
    const TRender r = Render(pdf);
    ASSERT_EQ(r.Result, 1);
    EXPECT_EQ(r.ErrorText, "");
    ASSERT_EQ(r.Bitmap.Width(), 100);
    EXPECT_EQ(CountIn(r.Bitmap, 10, 10, 90, 90, IsRed), 40 * 40);
    EXPECT_EQ(CountIn(r.Bitmap, 90, 10, 150, 90, IsWhite), 30 * 40);
    ExpectAsTheReadersDrawIt(pdf, r, "pattern_missing");
}

// A colour space that gives no colours (/CS0 [/Foo], or [/ICCBased 99 0 R] with no object 99) takes the
// device space of the operands sc and scn are given: 1 gray, 3 RGB, 4 CMYK, inks of no known press, so that
// full black ink is black as readers draw it (pdftoppm and mutool draw the black square of
// colourspace_dangling_cmyk.pdf). Other counts leave the colour as it was. On the RGB pages the readers
// disagree (pdftoppm and Ghostscript draw black, mutool nothing): "1 0 0 sc" and "1 0 0 SC" show red, the
// outline's inside white.
TEST(RenderDamaged, UnreadableColourSpaceTakesTheSpaceOfItsOperandCount) {
    for (const char* file : {"colourspace_unknown.pdf", "colourspace_dangling.pdf"}) {
        SCOPED_TRACE(file);
        const TRender r = Render(kCases + file);
        ASSERT_EQ(r.Result, 1);
        EXPECT_EQ(r.ErrorText, "");
        ASSERT_EQ(r.Bitmap.Width(), 100);
        const TBitmap& b = r.Bitmap;
        EXPECT_EQ(CountIn(b, 14, 14, 86, 86, IsRed), 36 * 36);      // the fill
        EXPECT_EQ(CountIn(b, 108, 14, 112, 86, IsRed), 2 * 36);     // the outline's left side, 4 points
        EXPECT_EQ(CountIn(b, 188, 14, 192, 86, IsRed), 2 * 36);     // and its right side
        EXPECT_EQ(CountIn(b, 120, 20, 180, 80, IsWhite), 30 * 30);  // inside the outline
    }
    const std::string cmyk = kCases + "colourspace_dangling_cmyk.pdf";
    const TRender r = Render(cmyk);
    ASSERT_EQ(r.Result, 1);
    EXPECT_EQ(r.ErrorText, "");
    EXPECT_EQ(CountIn(r.Bitmap, 14, 14, 86, 86, [](uint32_t c) { return (c & 0xFFFFFF) == 0; }), 36 * 36);
    ExpectAsTheReadersDrawIt(cmyk, r, "colourspace_dangling_cmyk");

    const struct {
        const char* Content;
        const char* Colour;
    } cases[] = {
        {"/CS0 cs 0.5 sc", "808080"},
        {"/CS1 cs 0 0 1 sc", "0000FF"},
        {"/CS0 cs 0 1 1 0 sc", "FF0000"},
        {"/CS1 cs 0 0 0 1 sc", "000000"},
        {"1 0 1 rg /CS0 cs 0.5 0.5 0 0 1 scn", "FF00FF"},  // five given: the colour before
        {"0 1 0 rg /CS0 cs 0.5 0.5 sc", "00FF00"},
        // Operands left before an operator that takes none are not given to the next one.
        {"/CS0 cs 0 0 0 h 1 0 0 sc", "FF0000"},
        {"/Missing cs 0 0 1 sc", "0000FF"},
    };
    for (const auto& c : cases) {
        rendertest::TTestDocument doc;
        TPDFDictionary* page = doc.AddPage(
            "<< /MediaBox [0 0 20 20] /Resources << /ColorSpace << /CS0 [/Foo] /CS1 [/ICCBased 99 0 R] >> >> >>",
            std::string(c.Content) + " 0 0 20 20 re f");
        const auto renderer = rendertest::RenderBitmap(page);
        EXPECT_EQ(renderer->ErrorText(), "") << c.Content;
        EXPECT_EQ(rendertest::PixelText(renderer->Bitmap(), 10, 10), c.Colour) << c.Content;
    }
}

// An uncoloured tiling pattern in [/Pattern [/Foo]], and in Pattern spaces whose base names a Pattern
// space (itself, or each other): the base takes the space of its three operands, RGB, so "1 0 0 /P scn"
// paints red 5-point cells every 10 points with white between them, and the blue square after them is
// drawn. The readers disagree (pdftoppm and Ghostscript fill the squares black, mutool leaves them out).
TEST(RenderDamaged, UnreadablePatternBaseColoursCellsAsRGB) {
    struct TCase {
        std::string File;
        int32_t X1, X2;  // the patterned squares lie between these, from 10 to 70 points up
    };
    for (const TCase& c : {TCase{kCases + "colourspace_pattern_bad.pdf", 10, 90},
                           TCase{kDamaged + "colourspace_pattern_loop.pdf", 10, 140}}) {
        SCOPED_TRACE(c.File);
        const TRender r = Render(c.File);
        ASSERT_EQ(r.Result, 1);
        EXPECT_EQ(r.ErrorText, "");
        ASSERT_EQ(r.Bitmap.Width(), 100);
        const TBitmap& b = r.Bitmap;
        const int32_t red = CountIn(b, c.X1, 10, c.X2, 70, IsRed);
        const int32_t white = CountIn(b, c.X1, 10, c.X2, 70, IsWhite);
        const int32_t area = (c.X2 - c.X1) / 2 * 30;
        EXPECT_GT(red, area / 10);
        EXPECT_GT(white, area / 3);
        if (c.File.ends_with("loop.pdf")) EXPECT_EQ(CountIn(b, 150, 10, 190, 50, IsBlue), 20 * 20);
    }
}

}  // namespace
}  // namespace brinvale
