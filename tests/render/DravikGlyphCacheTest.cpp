// Glyph coverage masks: a masked glyph looks as its filled outline does, each glyph is filled once per size
// and quarter-pixel phase, and what the masks cannot do goes back to the path.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "RenderTestSupport.h"
#include "pdf/core/DravikDocument.h"
#include "pdf/core/DravikPageTree.h"
#include "pdf/render/DravikFontRasterizer.h"
#include "pdf/render/DravikGlyphCache.h"
#include "pdf/render/DravikPatterns.h"
#include "platform/PlatformCanvas.h"

namespace brinvale {
namespace {

// A font whose glyph "A" is a slanted quadrilateral with a curved side and "B" a square with a square
// hole (winding counter-clockwise inside), in glyph units of 1/1000 em. Counts its outline requests.
// Its units are Scale thousandths of an em, as a Type 1 program with its own matrix has them.
class TShapeFont final : public TPDFFontRasterizer {
public:
    int32_t Calls = 0;
    double Scale = 1;
    double GetGlyphScale() override { return Scale; }
    bool DrawGlyph(TPDFGenericCanvas& Canvas, const TPDFMatrix& M, double X, double Y, std::string_view Key) override {
        ++Calls;
        auto pt = [&](double x, double y, double& ox, double& oy) {
            ox = M.a * (x + X) * Scale + M.c * (y + Y) * Scale + M.e;
            oy = M.b * (x + X) * Scale + M.d * (y + Y) * Scale + M.f;
        };
        double x0, y0, x1, y1, x2, y2, x3, y3;
        if (Key == "A") {
            pt(0, 0, x0, y0);
            pt(600, 0, x1, y1);
            pt(800, 700, x2, y2);
            Canvas.MoveTo(x0, y0);
            Canvas.LineTo(x1, y1);
            Canvas.LineTo(x2, y2);
            pt(500, 900, x1, y1);
            pt(100, 800, x2, y2);
            pt(200, 700, x3, y3);
            Canvas.CurveTo(x1, y1, x2, y2, x3, y3);
            Canvas.ClosePath();
            return true;
        }
        if (Key == "B") {
            const double outer[4][2] = {{0, 0}, {700, 0}, {700, 700}, {0, 700}};
            const double inner[4][2] = {{200, 200}, {200, 500}, {500, 500}, {500, 200}};
            for (const auto* ring : {outer, inner}) {
                pt(ring[0][0], ring[0][1], x0, y0);
                Canvas.MoveTo(x0, y0);
                for (int i = 1; i < 4; ++i) {
                    pt(ring[i][0], ring[i][1], x0, y0);
                    Canvas.LineTo(x0, y0);
                }
                Canvas.ClosePath();
            }
            return true;
        }
        return false;  // no such glyph
    }
};

struct TPage {
    TBitmap Bitmap;
    std::unique_ptr<TCanvas> Surface;
    TPDFPicasso Canvas;
    explicit TPage(bool antiAlias = true, int32_t Side = 120) : Bitmap(Side, Side), Surface(std::make_unique<TCanvas>(Bitmap)) {
        TGDIPlusSettings settings = TDravik::DefaultGDIPlusSettings();
        settings.AntiAlias = antiAlias;
        Canvas.AttachGDIPlus(Surface.get(), settings);
        Canvas.SetFillColor(0x204080);
        Canvas.SetFillRule(1);
    }
    const TBitmap& Finish() {
        Surface->Flush();
        return Bitmap;
    }
};

// Each Factor x Factor block of a picture averaged into one pixel: a picture drawn Factor times larger
// becomes the shape's area in each pixel, whatever the sampling of the rasterizer that drew it.
TBitmap BoxReduced(const TBitmap& Large, int32_t Factor) {
    TBitmap small(Large.Width() / Factor, Large.Height() / Factor);
    for (int32_t y = 0; y < small.Height(); ++y)
        for (int32_t x = 0; x < small.Width(); ++x) {
            uint32_t sum[3] = {};
            for (int32_t v = 0; v < Factor; ++v)
                for (int32_t u = 0; u < Factor; ++u) {
                    const uint32_t p = Large.GetPixel(x * Factor + u, y * Factor + v);
                    for (int k = 0; k < 3; ++k) sum[k] += (p >> (8 * k)) & 0xFF;
                }
            uint32_t c = 0;
            for (int k = 0; k < 3; ++k) c |= ((sum[k] + Factor * Factor / 2) / (Factor * Factor)) << (8 * k);
            small.SetPixel(x, y, c);
        }
    return small;
}

int32_t MaxChannelDifference(const TBitmap& a, const TBitmap& b) {
    int32_t worst = 0;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x) {
            const uint32_t p = a.GetPixel(x, y), q = b.GetPixel(x, y);
            for (int shift = 0; shift < 24; shift += 8)
                worst = std::max(worst, std::abs(int32_t((p >> shift) & 0xFF) - int32_t((q >> shift) & 0xFF)));
        }
    return worst;
}

TEST(DravikGlyphCache, MaskedGlyphsLookAsTheirFilledOutlines) {
    struct TCase {
        const char* Name;
        TPDFMatrix M;
        double X, Y;
        bool OnGrid;  // origin on a quarter pixel: the mask is the path's own coverage
        bool AntiAlias;
        double Scale = 1;
    };
    const TCase cases[] = {
        {"upright, whole pixel", {0.05, 0, 0, -0.05, 10, 100}, 0, 0, true, true},
        {"upright, quarter pixel", {0.05, 0, 0, -0.05, 10.25, 99.75}, 0, 0, true, true},
        {"upright, between quarters", {0.05, 0, 0, -0.05, 10.1, 99.6}, 0, 0, false, true},
        {"glyph offset in units", {0.05, 0, 0, -0.05, 10, 100}, 1234.5, -321.25, false, true},
        {"rotated and sheared", {0.03, 0.04, 0.02, -0.05, 40.37, 70.81}, 0, 0, false, true},
        {"no anti-aliasing", {0.05, 0, 0, -0.05, 10.5, 100.25}, 0, 0, true, false},
        {"font units of 1.4 thousandths", {0.04, 0, 0, -0.04, 10, 100}, 700, -150, false, true, 1.4},
    };
    for (const TCase& c : cases) {
        for (const char* glyph : {"A", "B"}) {
            SCOPED_TRACE(std::string(c.Name) + " " + glyph);
            TShapeFont font;
            font.Scale = c.Scale;
            TPage masked(c.AntiAlias);
            TPDFGlyphMaskCache cache;
            ASSERT_TRUE(masked.Canvas.CanFillWithCoverageMask());
            EXPECT_TRUE(cache.Draw(masked.Canvas, font, c.M, c.X, c.Y, glyph));
            // Anti-aliased, each pixel of the mask is the outline's area in it: the outline filled eight times
            // larger, each 8 x 8 block averaged. Without anti-aliasing the outline filled as it is.
            const int32_t factor = c.AntiAlias ? 8 : 1;
            TPage filled(c.AntiAlias, 120 * factor);
            TPDFMatrix large = c.M;
            for (double* v : {&large.a, &large.b, &large.c, &large.d, &large.e, &large.f}) *v *= factor;
            filled.Canvas.BeginPath();
            font.DrawGlyph(filled.Canvas, large, c.X, c.Y, glyph);
            filled.Canvas.FillPath();
            const int32_t diff = MaxChannelDifference(masked.Finish(), BoxReduced(filled.Finish(), factor));
            // Off the grid the glyph moves by at most an eighth of a pixel: edge pixels change by about
            // that share of full coverage.
            EXPECT_LE(diff, c.OnGrid ? 4 : 48);
            // And the glyph is really there.
            EXPECT_GT(MaxChannelDifference(masked.Finish(), TBitmap(120, 120)), 100);
        }
    }
}

// Under a clip the mask goes through Cairo's compositor and the clip holds, as it does for the path.
TEST(DravikGlyphCache, MasksStayInsideTheClip) {
    TShapeFont font;
    TPage masked, filled;
    const TPDFMatrix m{0.1, 0, 0, -0.1, 10.3, 90.6};
    for (TPage* page : {&masked, &filled}) {
        page->Canvas.SetFillColor(0xFFFFFF);
        page->Canvas.BeginPath();
        page->Canvas.MoveTo(0, 0);
        page->Canvas.LineTo(50.5, 0);
        page->Canvas.LineTo(50.5, 120);
        page->Canvas.LineTo(0, 120);
        page->Canvas.ClosePath();
        page->Canvas.MarkPathAsClip(1);
        page->Canvas.FillPath();  // paints white on white and sets the clip
        page->Canvas.SetFillColor(0x204080);
    }
    TPDFGlyphMaskCache cache;
    ASSERT_TRUE(masked.Canvas.CanFillWithCoverageMask());
    EXPECT_TRUE(cache.Draw(masked.Canvas, font, m, 0, 0, "B"));
    filled.Canvas.BeginPath();
    font.DrawGlyph(filled.Canvas, m, 0, 0, "B");
    filled.Canvas.FillPath();
    EXPECT_LE(MaxChannelDifference(masked.Finish(), filled.Finish()), 48);
    EXPECT_EQ(masked.Bitmap.GetPixel(60, 80) & 0xFFFFFF, 0xFFFFFFu);  // inside the glyph, outside the clip
    EXPECT_NE(masked.Bitmap.GetPixel(20, 80) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(DravikGlyphCache, EachGlyphIsFilledOncePerSizeAndPhase) {
    TShapeFont font;
    TPage page;
    TPDFGlyphMaskCache cache;
    const TPDFMatrix m{0.02, 0, 0, -0.02, 0, 100};
    // The same phase along a line: one fill, many paintings.
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(cache.Draw(page.Canvas, font, m, i * 250.0, 0, "A"));
    EXPECT_EQ(font.Calls, 1);
    // Each quarter-pixel phase on each axis is a mask of its own (a unit here is 0.02 px).
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) cache.Draw(page.Canvas, font, m, i * 12.5, j * 12.5, "A");
    EXPECT_EQ(font.Calls, 16);
    // Another glyph, size or font is another mask; a glyph the font lacks is remembered as empty.
    cache.Draw(page.Canvas, font, m, 0, 0, "B");
    cache.Draw(page.Canvas, font, {0.03, 0, 0, -0.03, 0, 100}, 0, 0, "A");
    EXPECT_TRUE(cache.Draw(page.Canvas, font, m, 0, 0, "missing"));
    EXPECT_TRUE(cache.Draw(page.Canvas, font, m, 0, 0, "missing"));
    EXPECT_EQ(font.Calls, 19);
    TShapeFont other;
    cache.Draw(page.Canvas, other, m, 0, 0, "A");
    EXPECT_EQ(other.Calls, 1);
    EXPECT_GT(cache.Bytes(), 0u);
}

// A font whose glyph "A" is TShapeFont's "B": the same name, another outline.
class TSwappedFont final : public TPDFFontRasterizer {
public:
    TShapeFont Shapes;
    double GetGlyphScale() override { return 1; }
    bool DrawGlyph(TPDFGenericCanvas& Canvas, const TPDFMatrix& M, double X, double Y, std::string_view Key) override {
        return Shapes.DrawGlyph(Canvas, M, X, Y, Key == "A" ? "B" : Key);
    }
};

// Repeated glyphs are found through a quick table of the last font and size: a name met in turn in two
// fonts, two sizes and two phases (and again after the cache let its masks go) paints each time what a
// cache of its own paints.
TEST(DravikGlyphCache, OneNameInTurnInFontsSizesAndPhasesPaintsItsOwnGlyph) {
    TShapeFont shapes;
    TSwappedFont swapped;
    const TPDFMatrix small{0.02, 0, 0, -0.02, 0, 100}, large{0.05, 0, 0, -0.05, 0, 100};
    struct TCase {
        TPDFFontRasterizer* Font;
        TPDFMatrix M;
        double X;
    };
    const TCase cases[] = {{&shapes, small, 0},    {&swapped, small, 0},    {&shapes, large, 0},
                           {&shapes, small, 12.5}, {&swapped, small, 12.5}, {&swapped, large, 0}};
    TPDFGlyphMaskCache cache;
    for (int round = 0; round < 3; ++round) {
        if (round == 2) cache.Clear();
        for (size_t i = 0; i < std::size(cases); ++i) {
            const TCase& c = cases[i];
            TPage shared, alone;
            ASSERT_TRUE(cache.Draw(shared.Canvas, *c.Font, c.M, c.X, 0, "A"));
            TPDFGlyphMaskCache own;
            ASSERT_TRUE(own.Draw(alone.Canvas, *c.Font, c.M, c.X, 0, "A"));
            EXPECT_EQ(MaxChannelDifference(shared.Finish(), alone.Finish()), 0) << "round " << round << ", case " << i;
        }
    }
    EXPECT_GE(cache.Hits(), std::size(cases));
}

TEST(DravikGlyphCache, LargeGlyphsAndUnusablePositionsGoBackToThePath) {
    TShapeFont font;
    TPage page;
    TPDFGlyphMaskCache cache;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 0.5 px per unit: a 1000-unit glyph of about 450 px.
    EXPECT_FALSE(cache.Draw(page.Canvas, font, {0.5, 0, 0, -0.5, 0, 100}, 0, 0, "A"));
    EXPECT_FALSE(cache.Draw(page.Canvas, font, {0.5, 0, 0, -0.5, 0, 100}, 0, 0, "A"));
    EXPECT_EQ(font.Calls, 1);  // the verdict is remembered too
    EXPECT_FALSE(cache.Draw(page.Canvas, font, {nan, 0, 0, -0.05, 0, 100}, 0, 0, "A"));
    EXPECT_FALSE(cache.Draw(page.Canvas, font, {0.05, 0, 0, -0.05, 0, 100}, nan, 0, "A"));
    EXPECT_FALSE(cache.Draw(page.Canvas, font, {0.05, 0, 0, -0.05, 1e12, 100}, 0, 0, "A"));
    EXPECT_FALSE(cache.Draw(page.Canvas, font, {1e9, 0, 0, -0.05, 0, 100}, 0, 0, "A"));
    // Nothing was painted.
    EXPECT_EQ(MaxChannelDifference(page.Finish(), TBitmap(120, 120)), 0);
}

TEST(DravikGlyphCache, TheMasksStayWithinTheirBudget) {
    TShapeFont font;
    TPage page;
    TPDFGlyphMaskCache cache;
    // Glyphs of about 245 px: some 60 KB each, so a few hundred sizes pass the budget.
    for (int i = 0; i < 600; ++i) {
        const double s = 0.34 + i * 1e-5;
        cache.Draw(page.Canvas, font, {s, 0, 0, -s, 0, 100}, 0, 0, "B");
        ASSERT_LE(cache.Bytes(), TPDFGlyphMaskCache::MaxBytes);
    }
    EXPECT_EQ(font.Calls, 600);
    EXPECT_LT(cache.Count(), 600u);
}

TEST(DravikGlyphCache, OnlyOpaquePlainFillsUseMasks) {
    TPage page;
    EXPECT_TRUE(page.Canvas.CanFillWithCoverageMask());
    page.Canvas.SetFillAlpha(0.5);
    EXPECT_FALSE(page.Canvas.CanFillWithCoverageMask());
    page.Canvas.SetFillAlpha(1);
    page.Canvas.BeginPath();
    page.Canvas.MoveTo(0, 0);
    page.Canvas.LineTo(50, 0);
    page.Canvas.LineTo(50, 50);
    page.Canvas.MarkPathAsClip(1);
    EXPECT_FALSE(page.Canvas.CanFillWithCoverageMask());
    page.Canvas.EndPath();
    EXPECT_TRUE(page.Canvas.CanFillWithCoverageMask());
    // A pattern that paints nothing (kind none, one that could not be read or is not there) paints
    // nothing for text either: its glyphs go the way of any other path.
    TPDFSimpleColorManager manager;
    TDVKPattern none(&manager);
    page.Canvas.SetFillPattern(&none);
    EXPECT_FALSE(page.Canvas.CanFillWithCoverageMask());
    page.Canvas.SetFillPattern(nullptr);
    EXPECT_TRUE(page.Canvas.CanFillWithCoverageMask());
    // Plain GDI draws its own way.
    TBitmap bitmap(10, 10);
    TCanvas surface(bitmap);
    TPDFPicasso gdi;
    gdi.AttachGDI(&surface);
    EXPECT_FALSE(gdi.CanFillWithCoverageMask());
}

// ---- masks kept across the pages of one document ----

const std::string kTextFixtures = std::string(BRINVALE_FIXTURES) + "/render-text/";

void Load(TDravik0816& Dravik, const std::string& File) {
    const std::string path = kTextFixtures + File;
    ASSERT_EQ(Dravik.LoadFromFile(std::u16string(path.begin(), path.end()), u""), 1) << File;
}

std::string RenderBMP(TDravik0816& Dravik, int32_t Page, double Dpi = 150) {
    TMemoryStream stream;
    EXPECT_EQ(Dravik.RenderPageImage(Dpi, Page, 0, stream), 1);
    EXPECT_EQ(Dravik.RenderErrorText(), "");
    return stream.Bytes();
}

// The page as a document loaded for it alone draws it.
std::string RenderAlone(const std::string& File, int32_t Page, double Dpi = 150) {
    TDravik0816 dravik;
    Load(dravik, File);
    return RenderBMP(dravik, Page, Dpi);
}

TPDFGlyphMaskCache& DocumentMasks(TDravik0816& Dravik) { return Dravik.CurrentDocument()->PageTree()->GlyphMasks(); }

TEST(DravikGlyphCache, FontNamesFollowTheObjectAndItsContent) {
    TPDFGlyphMaskCache cache;
    const uint64_t a = cache.FontId(7, 0, 111);
    EXPECT_EQ(cache.FontId(7, 0, 111), a);
    EXPECT_EQ(a & 1, 1u);  // odd: never a drawer's address
    const uint64_t otherGeneration = cache.FontId(7, 1, 111), otherObject = cache.FontId(8, 0, 111);
    const uint64_t changed = cache.FontId(7, 0, 222);
    EXPECT_NE(otherGeneration, a);
    EXPECT_NE(otherObject, a);
    EXPECT_NE(changed, a);
    // The old content coming back is not trusted to be the old font: a name is never handed out twice.
    const uint64_t back = cache.FontId(7, 0, 111);
    EXPECT_NE(back, a);
    EXPECT_NE(back, changed);
    EXPECT_EQ(cache.FontCount(), 3u);
    cache.Clear();
    EXPECT_EQ(cache.FontCount(), 0u);
    EXPECT_NE(cache.FontId(7, 0, 111), back);
}

TEST(DravikGlyphCache, FontStreamsAreDecodedAgainOnlyWhenTheyChange) {
    TPDFFontStreamCache cache;
    int32_t decodes = 0;
    const auto get = [&](uint32_t Num, uint32_t Gen, std::string_view Stored, std::string_view Dict) {
        return cache.Get(Num, Gen, Stored, Dict, [&] {
            ++decodes;
            return "decoded " + std::string(Stored);
        });
    };
    struct TStep {
        uint32_t Num, Gen;
        const char* Stored;
        const char* Dict;
        bool Decoded;
    };
    const TStep steps[] = {
        {5, 0, "abc", "<</Filter/FlateDecode>>", true},
        {5, 0, "abc", "<</Filter/FlateDecode>>", false},
        {5, 1, "abc", "<</Filter/FlateDecode>>", true},   // another object
        {6, 0, "abc", "<</Filter/FlateDecode>>", true},
        {5, 0, "abd", "<</Filter/FlateDecode>>", true},   // stored bytes changed
        {5, 0, "abd", "<</Filter/ASCIIHexDecode>>", true},  // dictionary changed
        {5, 0, "abd", "<</Filter/ASCIIHexDecode>>", false},
        {5, 0, "abc", "<</Filter/FlateDecode>>", true},   // the old content is not kept beside the new
    };
    for (const TStep& step : steps) {
        const int32_t before = decodes;
        EXPECT_EQ(get(step.Num, step.Gen, step.Stored, step.Dict), "decoded " + std::string(step.Stored));
        EXPECT_EQ(decodes - before, step.Decoded ? 1 : 0) << step.Num << " " << step.Stored << " " << step.Dict;
    }
    EXPECT_EQ(cache.Count(), 3u);
    EXPECT_EQ(cache.Hits(), 2u);

    // Bounded: data past the limit is handed out but not kept, and the cache starts afresh when full.
    const std::string big(TPDFFontStreamCache::MaxBytes / 2 + 1, 'x');
    EXPECT_EQ(cache.Get(9, 0, "big", "", [&] { return big; }).size(), big.size());
    EXPECT_LE(cache.Bytes(), TPDFFontStreamCache::MaxBytes);
    EXPECT_EQ(cache.Get(10, 0, "big", "", [&] { return big; }).size(), big.size());
    EXPECT_LE(cache.Bytes(), TPDFFontStreamCache::MaxBytes);
    EXPECT_EQ(cache.Count(), 1u);
    EXPECT_EQ(cache.Get(11, 0, "huge", "", [&] { return std::string(TPDFFontStreamCache::MaxBytes + 1, 'y'); }).size(),
              TPDFFontStreamCache::MaxBytes + 1);
    EXPECT_LE(cache.Bytes(), TPDFFontStreamCache::MaxBytes);
}

TEST(DravikGlyphCache, PagesOfADocumentShareTheMasksOfItsFonts) {
    TDravik0816 dravik;
    Load(dravik, "pages.pdf");
    const TPDFGlyphMaskCache& masks = DocumentMasks(dravik);
    const std::string first = RenderBMP(dravik, 1);
    const size_t made = masks.Count();
    ASSERT_GT(made, 20u);
    EXPECT_EQ(masks.FontCount(), 2u);
    // Page 2 shows many of page 1's glyphs in the same fonts, sizes and phases: those come from page 1's
    // masks, so it makes fewer than it makes alone.
    const std::string second = RenderBMP(dravik, 2);
    TDravik0816 alone;
    Load(alone, "pages.pdf");
    RenderBMP(alone, 2);
    EXPECT_LT(masks.Count() - made + 10, DocumentMasks(alone).Count());
    // Page 1 again makes no mask at all, paints every glyph from a mask, and draws the same bytes.
    const size_t count = masks.Count(), hits = masks.Hits();
    EXPECT_EQ(RenderBMP(dravik, 1), first);
    EXPECT_EQ(masks.Count(), count);
    EXPECT_GT(masks.Hits() - hits, 100u);
    // The third page adds a font.
    const std::string third = RenderBMP(dravik, 3);
    EXPECT_EQ(masks.FontCount(), 3u);
    // Pages drawn one after the other are the pages drawn each alone, at either resolution.
    EXPECT_EQ(first, RenderAlone("pages.pdf", 1));
    EXPECT_EQ(second, RenderAlone("pages.pdf", 2));
    EXPECT_EQ(third, RenderAlone("pages.pdf", 3));
    for (int32_t page = 3; page >= 1; --page) EXPECT_EQ(RenderBMP(dravik, page, 72), RenderAlone("pages.pdf", page, 72)) << page;
}

TEST(DravikGlyphCache, AnotherFileOrAReloadNeverPaintsTheMasksOfAnEarlierOne) {
    // Object 7 is NimbusRoman in one file and NimbusSans in the other, shown at the same places.
    const std::string roman = RenderAlone("swap-roman.pdf", 1), sans = RenderAlone("swap-sans.pdf", 1);
    ASSERT_NE(roman, sans);
    const char* orders[][3] = {{"swap-roman.pdf", "swap-sans.pdf", "swap-roman.pdf"},
                               {"swap-sans.pdf", "swap-roman.pdf", "swap-roman.pdf"}};
    for (const auto& order : orders) {
        TDravik0816 dravik;
        for (const char* file : order) {
            Load(dravik, file);
            EXPECT_EQ(RenderBMP(dravik, 1), std::string(file) == "swap-roman.pdf" ? roman : sans) << file;
        }
    }
}

// The program of object 7's font replaced by that of the other file's object 7, in memory.
void SwapFontProgram(TDravik0816& Dravik, TDravik0816& Donor) {
    auto program = [](TDravik0816& d) {
        auto* font = PDFCast<TPDFDictionary>(d.CurrentDocument()->FindIndirectObject(7)->GetObject());
        auto* descriptor = font ? PDFCast<TPDFDictionary>(font->GetValue("FontDescriptor", true)) : nullptr;
        return descriptor ? PDFCast<TPDFStream>(descriptor->GetValue("FontFile3", true)) : nullptr;
    };
    TPDFStream* target = program(Dravik);
    TPDFStream* source = program(Donor);
    ASSERT_TRUE(target && source);
    target->SetRawData(source->Data());
}

TEST(DravikGlyphCache, AFontObjectWhoseContentChangesGetsNewMasks) {
    TDravik0816 sans;
    Load(sans, "swap-sans.pdf");
    // Changed before any render: what the page must look like.
    TDravik0816 expected;
    Load(expected, "swap-roman.pdf");
    SwapFontProgram(expected, sans);
    const std::string changed = RenderBMP(expected, 1);

    TDravik0816 dravik;
    Load(dravik, "swap-roman.pdf");
    const std::string before = RenderBMP(dravik, 1);
    ASSERT_NE(before, changed);
    SwapFontProgram(dravik, sans);
    EXPECT_EQ(RenderBMP(dravik, 1), changed);
    EXPECT_EQ(DocumentMasks(dravik).FontCount(), 1u);
}

TEST(DravikGlyphCache, Type3FontsKeepTheirMasksToOneRender) {
    TDravik0816 dravik;
    Load(dravik, "type3.pdf");
    const std::string page = RenderBMP(dravik, 1);
    EXPECT_EQ(DocumentMasks(dravik).FontCount(), 0u);
    EXPECT_EQ(RenderBMP(dravik, 1), page);
}

// A rectangular clip that the glyph's ink lies inside changes no pixel, whether the mask's blank margin
// reaches past it or not; nested rectangles likewise.
TEST(DravikGlyphCache, RectangularClipAroundTheInkChangesNothing) {
    const TPDFMatrix m{0.1, 0, 0, -0.1, 10.3, 90.6};
    TShapeFont font;
    TPage plain;
    TPDFGlyphMaskCache plainCache;
    ASSERT_TRUE(plainCache.Draw(plain.Canvas, font, m, 0, 0, "B"));
    const TBitmap& reference = plain.Finish();
    // The ink's bounding box, in whole pixels.
    int32_t left = 120, top = 120, right = -1, bottom = -1;
    for (int32_t y = 0; y < 120; ++y)
        for (int32_t x = 0; x < 120; ++x)
            if ((reference.GetPixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_LT(left, right);
    struct TCase {
        const char* Name;
        std::vector<std::array<double, 4>> Rects;  // left, top, right, bottom; each intersects the last
    };
    const double l = left - 0.4, t = top - 0.7, r = right + 1.3, b = bottom + 1.6;
    const TCase cases[] = {
        {"one rectangle with fractional edges", {{l, t, r, b}}},
        {"two nested rectangles", {{l - 3.2, t - 2.9, r + 4.1, b + 0.5}, {l, t, r, b}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPage clipped;
        for (const auto& rect : c.Rects) {
            clipped.Canvas.SetFillColor(0xFFFFFF);
            clipped.Canvas.BeginPath();
            clipped.Canvas.MoveTo(rect[0], rect[1]);
            clipped.Canvas.LineTo(rect[2], rect[1]);
            clipped.Canvas.LineTo(rect[2], rect[3]);
            clipped.Canvas.LineTo(rect[0], rect[3]);
            clipped.Canvas.ClosePath();
            clipped.Canvas.MarkPathAsClip(1);
            clipped.Canvas.FillPath();  // white on white, and the clip
        }
        clipped.Canvas.SetFillColor(0x204080);
        TPDFGlyphMaskCache cache;
        ASSERT_TRUE(cache.Draw(clipped.Canvas, font, m, 0, 0, "B"));
        EXPECT_EQ(MaxChannelDifference(clipped.Finish(), reference), 0);
    }
}

}  // namespace
}  // namespace brinvale
