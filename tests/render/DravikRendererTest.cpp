// The page renderer: page boxes, rotation and output size, the page matrix, annotation appearances,
// failures and the limits on sizes and nesting.
#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "pdf/render/DravikPatterns.h"

namespace brinvale {
namespace {

using rendertest::PixelText;
using rendertest::RenderBitmap;
using rendertest::RenderScript;
using rendertest::ScriptBody;
using rendertest::TTestDocument;

TEST(DravikRenderer, OutputSizeFollowsThePageBoxRotationAndResolution) {
    const struct {
        const char* page;
        double dpi;
        int32_t width;
        int32_t height;
    } cases[] = {
        {"<< /MediaBox [0 0 612 792] >>", 72, 612, 792},
        {"<< /MediaBox [0 0 612 792] >>", 96, 816, 1056},
        // 100.5 rounds to 100, which is short of the exact size, so 101.
        {"<< /MediaBox [0 0 100.5 50] >>", 72, 101, 50},
        {"<< /MediaBox [0 0 612 792] /Rotate 90 >>", 72, 792, 612},
        {"<< /MediaBox [0 0 612 792] /Rotate -90 >>", 72, 792, 612},
        {"<< /MediaBox [0 0 612 792] /Rotate 45 >>", 72, 612, 792},
        {"<< /MediaBox [0 0 612 792] /Rotate 450 >>", 72, 792, 612},
        // A CropBox larger than the MediaBox is clipped to it.
        {"<< /MediaBox [0 0 200 100] /CropBox [-50 -50 400 400] >>", 72, 200, 100},
        // A box that is no box (no area, three numbers, a non-number, a number past the largest double) is
        // ignored, as mutool and Ghostscript ignore it: the MediaBox is then 612 x 792, the CropBox the
        // MediaBox.
        {"<< /MediaBox [0 0 612] >>", 72, 612, 792},
        {"<< /MediaBox [0 0 0 0] >>", 72, 612, 792},
        {"<< /MediaBox [0 0 300 0] >>", 72, 612, 792},
        {"<< /MediaBox [0 0 /a 300] >>", 72, 612, 792},
        {"<< /MediaBox [0 0 1000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000 300] >>",
         72, 612, 792},
        {"<< /MediaBox [0 0 200 300] /CropBox [10 10 10 200] >>", 72, 200, 300},
        {"<< /MediaBox [0 0 200 300] /CropBox [0 0 0 0] >>", 72, 200, 300},
        {"<< /MediaBox [0 0 200 300] /CropBox [0 0 /a 100] >>", 72, 200, 300},
        {"<< /MediaBox [0 0 0 0] /CropBox [0 0 200 100] >>", 72, 200, 100},
        // A CropBox that does not meet the MediaBox is taken as it stands (mutool and Ghostscript).
        {"<< /MediaBox [0 0 300 300] /CropBox [400 400 500 450] >>", 72, 100, 50},
        // Corners in any order.
        {"<< /MediaBox [300 200 100 50] >>", 72, 200, 150},
        // Resolution 0 renders at 1 dpi.
        {"<< /MediaBox [0 0 720 144] >>", 0, 10, 2},
    };
    for (const auto& c : cases) {
        TTestDocument doc;
        auto r = RenderBitmap(doc.AddPage(c.page, ""), c.dpi);
        EXPECT_EQ(r->ErrorText(), "") << c.page;
        EXPECT_EQ(r->OutputWidth(), c.width) << c.page;
        EXPECT_EQ(r->OutputHeight(), c.height) << c.page;
        EXPECT_EQ(r->Bitmap().Width(), c.width) << c.page;
        EXPECT_EQ(r->Bitmap().PixelFormat(), TPixelFormat::pf24bit);
    }
}

TEST(DravikRenderer, PageBoxesFallBackAlongTheirChainAndInherit) {
    TTestDocument doc;
    doc.Add(2, "<< /Type /Pages /MediaBox [0 0 300 200] /CropBox [0 0 250 150] /Rotate 90 >>");
    TPDFDictionary* page = doc.AddPage("<< /Type /Page /Parent 2 0 R >>", "");
    TPDFRenderer r(nullptr);
    r.PageDictionary = page;
    double x1 = -1, y1 = -1, x2 = -1, y2 = -1;
    ASSERT_TRUE(r.GetPageBox("BleedBox", x1, y1, x2, y2));  // no BleedBox: the inherited CropBox
    EXPECT_EQ(x2, 250);
    EXPECT_EQ(y2, 150);
    ASSERT_TRUE(r.GetPageBox("MediaBox", x1, y1, x2, y2));
    EXPECT_EQ(x2, 300);
    EXPECT_FALSE(r.GetPageBox("Nonsense", x1, y1, x2, y2));
    r.Resolution = 72;
    r.PageBoxIndex = 1;  // MediaBox, turned by the inherited /Rotate
    r.RenderPage();
    EXPECT_EQ(r.OutputWidth(), 200);
    EXPECT_EQ(r.OutputHeight(), 300);
}

// The nearest box decides, and one that is no box counts as absent: an ancestor's box does not stand in for
// it (mutool, Ghostscript). A null value is no value: the ancestor's box is taken.
TEST(DravikRenderer, TheNearestBoxDecidesAndNullIsNoBox) {
    const struct {
        const char* Page;
        int32_t Width, Height;
    } cases[] = {
        {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 0 0] >>", 612, 792},
        {"<< /Type /Page /Parent 2 0 R /MediaBox 5 >>", 612, 792},
        {"<< /Type /Page /Parent 2 0 R /MediaBox null /CropBox null >>", 300, 200},
        {"<< /Type /Page /Parent 2 0 R /CropBox [0 0 0 100] >>", 300, 200},
    };
    for (const auto& c : cases) {
        TTestDocument doc;
        doc.Add(2, "<< /Type /Pages /MediaBox [0 0 300 200] >>");
        auto r = RenderBitmap(doc.AddPage(c.Page, ""), 72);
        EXPECT_EQ(r->OutputWidth(), c.Width) << c.Page;
        EXPECT_EQ(r->OutputHeight(), c.Height) << c.Page;
    }
}

// A /Parent chain that loops ends the lookup without a value, as a missing key does.
TEST(DravikRenderer, InheritedLookupsEndOnALoopingParentChain) {
    TTestDocument doc;
    doc.Add(2, "<< /Type /Pages /Parent 3 0 R >>");
    doc.Add(3, "<< /Type /Pages /Parent 2 0 R >>");
    TPDFDictionary* page = doc.AddPage("<< /Type /Page /Parent 2 0 R >>", "0 0 1 rg 0 0 10 10 re f");
    TPDFRenderer r(nullptr);
    r.PageDictionary = page;
    EXPECT_EQ(r.GetInheritedValue(page, "Resources"), nullptr);
    EXPECT_EQ(r.GetInheritedValue(page, "Type"), page->GetValue("Type"));
    auto rendered = RenderBitmap(page);
    EXPECT_EQ(rendered->OutputWidth(), 612);  // the default box
    EXPECT_EQ(PixelText(rendered->Bitmap(), 5, 787), "0000FF");
}

// The page matrix: user space to pixels with y down, after the box origin and the rotation.
TEST(DravikRenderer, ThePageMatrixPlacesUserSpaceInPixels) {
    const struct {
        const char* page;
        const char* expected;
    } cases[] = {
        {"<< /MediaBox [0 0 100 50] >>", "ctx.moveTo(10,40);ctx.lineTo(30,40);"},
        {"<< /MediaBox [0 0 100 50] /CropBox [5 5 100 50] >>", "ctx.moveTo(5,40);ctx.lineTo(25,40);"},
        {"<< /MediaBox [0 0 100 50] /Rotate 90 >>", "ctx.moveTo(10,10);ctx.lineTo(10,30);"},
        {"<< /MediaBox [0 0 100 50] /Rotate 180 >>", "ctx.moveTo(90,10);ctx.lineTo(70,10);"},
        {"<< /MediaBox [0 0 100 50] /Rotate 270 >>", "ctx.moveTo(40,90);ctx.lineTo(40,70);"},
    };
    for (const auto& c : cases) {
        TTestDocument doc;
        const std::string body = ScriptBody(RenderScript(doc.AddPage(c.page, "10 10 m 30 10 l S")));
        EXPECT_EQ(body.substr(0, body.find("ctx.strokeStyle")), std::string("ctx.beginPath();") + c.expected) << c.page;
    }
}

// Pages and resolutions that would need gigabytes, and a resolution below 0, end with an error text. (A
// CropBox outside the MediaBox is drawn as it stands, see above.)
TEST(DravikRenderer, PagesTooLargeOrOfNoResolutionGiveAnErrorText) {
    const struct {
        const char* page;
        double dpi;
    } cases[] = {
        {"<< /MediaBox [0 0 612 792] >>", 100000},
        {"<< /MediaBox [0 0 1000000000 10] >>", 72},
        {"<< /MediaBox [0 0 32000 32000] >>", 72},
        {"<< /MediaBox [0 0 612 792] >>", -72},
    };
    for (const auto& c : cases) {
        TTestDocument doc;
        auto r = RenderBitmap(doc.AddPage(c.page, "0 0 1 rg 0 0 10 10 re f"), c.dpi);
        EXPECT_EQ(r->ErrorText().rfind("Rendering exception: ", 0), 0u) << c.page << " " << r->ErrorText();
        EXPECT_EQ(r->OutputWidth(), 0) << c.page;
        EXPECT_TRUE(r->Bitmap().Empty()) << c.page;
    }
}

// Targets 1, 2, 4 and 7 record vector files (tests/render/RenderOutputsTest.cpp); the others have no output.
TEST(DravikRenderer, TargetsWithoutAnOutputAreRefusedWithAClearText) {
    for (uint8_t target : {uint8_t{3}, uint8_t{5}, uint8_t{11}}) {
        TTestDocument doc;
        TPDFRenderer r(nullptr);
        r.PageDictionary = doc.AddPage("<< /MediaBox [0 0 10 10] >>", "");
        r.Target = target;
        r.Resolution = 72;
        r.RenderPage();
        EXPECT_EQ(r.ErrorText(), "Rendering exception: Rendering target " + std::to_string(target) +
                                     " is not supported on this platform");
    }
}

TEST(DravikRenderer, AFailureInsideTheContentBecomesTheErrorTextAndSkipsAnnotations) {
    TTestDocument doc;
    // A tint transform that divides by zero raises while the colour is set.
    doc.AddStream(5, "/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]", "{ 0 div dup dup }");
    doc.AddStream(6, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 1 0 rg 0 0 10 10 re f");
    doc.Add(7, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 6 0 R >> >>");
    TPDFDictionary* page = doc.AddPage(
        "<< /MediaBox [0 0 100 100] /Annots [7 0 R] "
        "/Resources << /ColorSpace << /S [/Separation /X /DeviceRGB 5 0 R] >> >> >>",
        "1 0 0 rg 20 20 10 10 re f /S cs 0.5 sc 40 40 10 10 re f");
    auto r = RenderBitmap(page);
    EXPECT_EQ(r->ErrorText().rfind("Rendering exception: ", 0), 0u) << r->ErrorText();
    EXPECT_NE(r->ErrorText().find("\r\nToken position "), std::string::npos);
    EXPECT_EQ(PixelText(r->Bitmap(), 25, 75), "FF0000");  // drawn before the failure
    EXPECT_EQ(PixelText(r->Bitmap(), 5, 95), "FFFFFF");   // no annotation
}

TEST(DravikRenderer, AnnotationAppearancesAreDrawnByTheirFlagsAndState) {
    TTestDocument doc;
    doc.AddStream(10, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 1 rg 0 0 10 10 re f");
    doc.AddStream(11, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 1 0 rg 0 0 10 10 re f");
    // BBox mapped through /Matrix to zero width: nothing is drawn.
    doc.AddStream(12, "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [0 0 0 1 0 0]", "1 0 0 rg 0 0 10 10 re f");
    const struct {
        const char* annot;
        const char* color;
    } cases[] = {
        {"<< /Rect [10 10 30 30] /AP << /N 10 0 R >> >>", "0000FF"},
        {"<< /Rect [10 10 30 30] /F 4 /AP << /N 10 0 R >> >>", "0000FF"},
        {"<< /Rect [10 10 30 30] /F 2 /AP << /N 10 0 R >> >>", "FFFFFF"},
        {"<< /Rect [10 10 30 30] /F 32 /AP << /N 10 0 R >> >>", "FFFFFF"},
        {"<< /Rect [10 10 30 30] /AS /On /AP << /N << /On 11 0 R /Off 10 0 R >> >> >>", "00FF00"},
        {"<< /Rect [10 10 30 30] /AS /Gone /AP << /N << /On 11 0 R >> >> >>", "FFFFFF"},
        {"<< /Rect [10 10 30 30] /AP << /N 12 0 R >> >>", "FFFFFF"},
        {"<< /Rect [10 10 30] /AP << /N 10 0 R >> >>", "FFFFFF"},
    };
    for (const auto& c : cases) {
        TTestDocument local;
        local.AddStream(10, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 1 rg 0 0 10 10 re f");
        local.AddStream(11, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 1 0 rg 0 0 10 10 re f");
        local.AddStream(12, "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [0 0 0 1 0 0]",
                        "1 0 0 rg 0 0 10 10 re f");
        local.Add(7, c.annot);
        auto r = RenderBitmap(local.AddPage("<< /MediaBox [0 0 40 40] /Annots [7 0 R] >>", ""));
        EXPECT_EQ(PixelText(r->Bitmap(), 20, 20), c.color) << c.annot;
    }
}

// Content that draws itself ends with a warning, not a stack overflow; so does nesting past the limit.
TEST(DravikRenderer, SelfReferencingAndDeeplyNestedFormsEndWithAWarning) {
    TTestDocument doc;
    doc.AddStream(5, "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Me 5 0 R >> >>",
                  "0 0 1 rg 0 0 10 10 re f /Me Do");
    auto r = RenderBitmap(doc.AddPage("<< /MediaBox [0 0 100 100] /Resources << /XObject << /F 5 0 R >> >> >>", "/F Do"));
    EXPECT_EQ(r->ErrorText(), "");
    ASSERT_EQ(r->Warnings().size(), 1u);
    EXPECT_EQ(r->Warnings()[0].ObjectNumber, 5);
    EXPECT_EQ(PixelText(r->Bitmap(), 5, 95), "0000FF");

    // A chain of distinct forms deeper than the limit.
    TTestDocument deep;
    const int32_t levels = TPDFLimits().MaxContentNesting + 5;
    for (int32_t i = 0; i < levels; ++i)
        deep.AddStream(10 + i, "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /N " +
                                   std::to_string(11 + i) + " 0 R >> >>",
                       "/N Do");
    auto d = RenderBitmap(deep.AddPage("<< /MediaBox [0 0 100 100] /Resources << /XObject << /N 10 0 R >> >> >>", "/N Do"));
    EXPECT_EQ(d->ErrorText(), "");
    EXPECT_EQ(d->Warnings().size(), 1u);
}

// A blend mode that white changes is not mixed with the white page: the page is drawn again on a
// transparent picture and laid on white. Screen over nothing paints its own colour, over red the mix; the
// second drawing leaves one warning for the form that draws itself, not two.
TEST(DravikRenderer, BlendModesMixWithWhatIsPaintedNotWithTheWhitePage) {
    TTestDocument doc;
    doc.AddStream(5, "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Me 5 0 R >> >>",
                  "/Me Do");
    auto r = RenderBitmap(doc.AddPage("<< /MediaBox [0 0 100 100] /Resources << /XObject << /F 5 0 R >> "
                                      "/ExtGState << /S << /BM /Screen >> >> >> >>",
                                      "/F Do 1 0 0 rg 0 0 50 100 re f /S gs 0 0 1 rg 25 0 50 100 re f"));
    EXPECT_EQ(r->ErrorText(), "");
    EXPECT_EQ(r->Warnings().size(), 1u);
    EXPECT_EQ(PixelText(r->Bitmap(), 10, 50), "FF0000");
    EXPECT_EQ(PixelText(r->Bitmap(), 40, 50), "FF00FF");
    EXPECT_EQ(PixelText(r->Bitmap(), 60, 50), "0000FF");
    EXPECT_EQ(PixelText(r->Bitmap(), 90, 50), "FFFFFF");
}

TEST(DravikRenderer, ObjectIDsAreHandedOutOncePerObject) {
    TPDFRenderer r(nullptr);
    TPDFSimpleColorManager manager;
    TPDFLabColorSpace lab;
    TPDFSeparationColorSpace separation(&manager);
    EXPECT_EQ(r.GetObjectID({}), 0);
    // A space that could not be had is no object either: it must not get an ID that finds a null.
    EXPECT_EQ(r.GetObjectID(static_cast<TPDFSeparationColorSpace*>(nullptr)), 0);
    EXPECT_EQ(r.GetObjectID(static_cast<TPDFColorSpaceConverter*>(nullptr)), 0);
    const int32_t a = r.GetObjectID(&lab);
    const int32_t b = r.GetObjectID(&separation);
    EXPECT_EQ(a, 0x58000000);
    EXPECT_EQ(b, 0x58000001);
    EXPECT_EQ(r.GetObjectID(&lab), a);
    EXPECT_EQ(std::get<TPDFLabColorSpace*>(r.GetObjectByID(a)), &lab);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(r.GetObjectByID(0x58000002)));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(r.GetObjectByID(1)));
}

// A tiling cell of no extent fills nothing, one with a negative step tiles as with its size; a huge cell
// is capped.
TEST(DravikRenderer, TilingCellsWithoutExtentFillNothingAndHugeCellsAreCapped) {
    const struct {
        const char* steps;
        const char* inside;
    } cases[] = {
        {"/XStep 10 /YStep 10", "FF0000"},
        {"/XStep 0 /YStep 10", "FFFFFF"},
        {"/XStep -10 /YStep 10", "FF0000"},
        {"/XStep 10 /YStep -10", "FF0000"},
        {"/XStep 10 /YStep 0", "FFFFFF"},
    };
    for (const auto& c : cases) {
        TTestDocument doc;
        doc.AddStream(5, std::string("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] ") + c.steps,
                      "1 0 0 rg 0 0 10 10 re f");
        auto r = RenderBitmap(doc.AddPage("<< /MediaBox [0 0 50 50] /Resources << /Pattern << /P 5 0 R >> >> >>",
                                          "/Pattern cs /P scn 0 0 50 50 re f"));
        EXPECT_EQ(PixelText(r->Bitmap(), 25, 25), c.inside) << c.steps;
    }
    // A cell of a million points a side still renders, at a capped size.
    TTestDocument doc;
    doc.AddStream(5, "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1000000 1000000] /XStep 1000000 /YStep 1000000",
                  "0 0 1 rg 0 0 1000000 1000000 re f");
    auto r = RenderBitmap(doc.AddPage("<< /MediaBox [0 0 50 50] /Resources << /Pattern << /P 5 0 R >> >> >>",
                                      "/Pattern cs /P scn 0 0 50 50 re f"));
    EXPECT_EQ(PixelText(r->Bitmap(), 25, 25), "0000FF");
}

// Cell images beyond the render's cache are dropped and drawn again when their pattern is used again:
// fourteen megapixel cells (more than the cache holds) stroked in turn (a stroke paints the cell image), then
// the first one again.
TEST(DravikRenderer, TilingCellsDroppedFromTheCacheAreDrawnAgain) {
    TTestDocument doc;
    std::string names, content;
    for (int i = 0; i < 14; ++i) {
        doc.AddStream(10 + i, "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1000 1000] /XStep 1000 /YStep 1000",
                      std::to_string(i % 2) + " 0 " + std::to_string(1 - i % 2) + " rg 0 0 1000 1000 re f");
        names += "/P" + std::to_string(i) + " " + std::to_string(10 + i) + " 0 R ";
        content += "/Pattern CS /P" + std::to_string(i) + " SCN 0 " + std::to_string(i * 4 + 2) + " m 50 " +
                   std::to_string(i * 4 + 2) + " l S ";
    }
    content += "/P0 SCN 60 2 m 100 2 l S";
    auto r = RenderBitmap(doc.AddPage("<< /MediaBox [0 0 100 100] /Resources << /Pattern << " + names + ">> >> >>",
                                      "2 w " + content));
    EXPECT_EQ(PixelText(r->Bitmap(), 25, 97), "0000FF");  // the first pattern's blue
    EXPECT_EQ(PixelText(r->Bitmap(), 25, 93), "FF0000");  // the second's red
    EXPECT_EQ(PixelText(r->Bitmap(), 80, 97), "0000FF");  // the first again, after the others
}

// Tiling cells paint their content within the fill and within their box, nothing of it beyond. A fill that
// meets only a few large cells runs their content in place and leaves the canvas as it was: the stroke of
// B keeps its colour and width, a clip waiting for the path still clips, an uncoloured cell takes its
// colour, and a cell that fills with itself ends.
TEST(DravikRenderer, TilingCellsPaintTheirContentWithinTheFillAndTheirBox) {
    struct TSample {
        int32_t X, Y;  // page units, y upwards
        const char* Colour;
    };
    const struct {
        const char* Name;
        const char* Pattern;  // dictionary entries, then the cell's content after a "|"
        const char* Content;
        std::vector<TSample> Samples;
    } cases[] = {
        {"fill and stroke", "/PaintType 1 /BBox [0 0 100 100] /XStep 100 /YStep 100 "
                            "|0 0 1 rg 0 0 100 100 re f 1 1 0 RG 9 w 0 0 m 100 0 l S",
         "0 1 0 RG 4 w /Pattern cs /P scn 20 20 60 60 re B",
         {{50, 50, "0000FF"}, {10, 50, "FFFFFF"}, {50, 10, "FFFFFF"}, {20, 50, "00FF00"}, {21, 50, "00FF00"}}},
        {"a clip set with the fill",
         "/PaintType 1 /BBox [0 0 100 100] /XStep 100 /YStep 100 |0 0 1 rg 0 0 100 100 re f",
         "/Pattern cs /P scn 20 20 60 60 re W f 1 0 0 rg 0 0 100 100 re f",
         {{50, 50, "FF0000"}, {10, 10, "FFFFFF"}, {90, 50, "FFFFFF"}}},
        {"two cells with a gap between their boxes", "/PaintType 1 /BBox [0 0 40 100] /XStep 50 /YStep 100 "
                                                     "|0 0 1 rg -10 0 60 100 re f",
         "/Pattern cs /P scn 0 0 100 100 re f",
         {{20, 50, "0000FF"}, {70, 50, "0000FF"}, {45, 50, "FFFFFF"}, {95, 50, "FFFFFF"}}},
        {"many cells with a gap between their boxes", "/PaintType 1 /BBox [0 0 4 10] /XStep 5 /YStep 10 "
                                                      "|0 0 1 rg -1 0 6 10 re f",
         "/Pattern cs /P scn 0 0 100 100 re f",
         {{2, 50, "0000FF"}, {4, 50, "FFFFFF"}, {97, 50, "0000FF"}, {99, 50, "FFFFFF"}}},
        {"uncoloured", "/PaintType 2 /BBox [0 0 100 100] /XStep 100 /YStep 100 |0 0 100 100 re f",
         "/CS0 cs 1 0 0 /P scn 20 20 60 60 re f", {{50, 50, "FF0000"}, {10, 50, "FFFFFF"}}},
        {"filling with itself", "/PaintType 1 /BBox [0 0 100 100] /XStep 100 /YStep 100 /Resources << /Pattern "
                                "<< /P 5 0 R >> >> |/Pattern cs /P scn 0 0 10 10 re f 0 0 1 rg 40 40 20 20 re f",
         "/Pattern cs /P scn 0 0 100 100 re f", {{50, 50, "0000FF"}, {80, 80, "FFFFFF"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string pattern = c.Pattern;
        const size_t bar = pattern.find('|');
        TTestDocument doc;
        doc.AddStream(5, "/PatternType 1 /TilingType 1 " + pattern.substr(0, bar), pattern.substr(bar + 1));
        auto r = RenderBitmap(doc.AddPage("<< /MediaBox [0 0 100 100] /Resources << /Pattern << /P 5 0 R >> "
                                          "/ColorSpace << /CS0 [/Pattern /DeviceRGB] >> >> >>",
                                          c.Content));
        for (const TSample& at : c.Samples)
            EXPECT_EQ(PixelText(r->Bitmap(), at.X, 99 - at.Y), at.Colour) << at.X << " " << at.Y;
    }
}

}  // namespace
}  // namespace brinvale
