// Installed-font glyph outlines against FreeType's own points: the contours that FreeType's glyph holds,
// walked here by the TrueType and CFF point rules, with every quadratic piece raised to a cubic.
#include "pdf/core/DravikTTFVector.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>

namespace brinvale {
namespace {

// The contours FreeType's unscaled glyph holds, as lines and cubics in font units: on-curve points end
// lines, runs of quadratic control points have implied on-curve points between them, pairs of cubic
// control points make cubics; the straight close back to the start is implicit.
TFontCurveCollection FreeTypeContours(const std::string& path, int faceIndex, char32_t ch, double scale,
                                      bool* sawCubicTags) {
    TFontCurveCollection curves;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    EXPECT_EQ(FT_New_Face(library, path.c_str(), faceIndex, &face), 0);
    EXPECT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, ch), FT_LOAD_NO_SCALE), 0);
    const FT_Outline& outline = face->glyph->outline;
    const auto at = [&](int i) { return TFontPoint{outline.points[i].x * scale, outline.points[i].y * scale}; };
    const auto tag = [&](int i) { return FT_CURVE_TAG(outline.tags[i]); };
    const auto mid = [](TFontPoint a, TFontPoint b) { return TFontPoint{(a.X + b.X) / 2, (a.Y + b.Y) / 2}; };
    int first = 0;
    for (int c = 0; c < outline.n_contours; ++c) {
        const int last = outline.contours[c];
        // The start: the first point when on the curve, else the last when that is, else their midpoint.
        std::vector<int> order;
        TFontPoint start;
        if (tag(first) == FT_CURVE_TAG_ON) {
            start = at(first);
            for (int i = first + 1; i <= last; ++i) order.push_back(i);
        } else if (tag(last) == FT_CURVE_TAG_ON) {
            start = at(last);
            for (int i = first; i < last; ++i) order.push_back(i);
        } else {
            start = mid(at(first), at(last));
            for (int i = first; i <= last; ++i) order.push_back(i);
        }
        curves.StartContour(start.X, start.Y);
        TFontPoint current = start;
        const auto quad = [&](TFontPoint control, TFontPoint end) {
            curves.AddSpline((2 * control.X + current.X) / 3, (2 * control.Y + current.Y) / 3, (2 * control.X + end.X) / 3,
                             (2 * control.Y + end.Y) / 3, end.X, end.Y);
            current = end;
        };
        std::vector<int> pending;
        std::vector<TFontCurve> parts;
        for (size_t k = 0; k <= order.size(); ++k) {
            const bool closing = k == order.size();
            const TFontPoint p = closing ? start : at(order[k]);
            const int t = closing ? FT_CURVE_TAG_ON : tag(order[k]);
            if (t == FT_CURVE_TAG_CUBIC) {
                *sawCubicTags = true;
                pending.push_back(order[k]);
                continue;
            }
            if (t == FT_CURVE_TAG_CONIC) {
                if (!pending.empty()) quad(at(pending.back()), mid(at(pending.back()), p));
                pending = {order[k]};
                continue;
            }
            if (pending.size() == 2 && tag(pending[0]) == FT_CURVE_TAG_CUBIC) {
                curves.AddSpline(at(pending[0]).X, at(pending[0]).Y, at(pending[1]).X, at(pending[1]).Y, p.X, p.Y);
                current = p;
            } else if (pending.size() == 1) {
                quad(at(pending[0]), p);
            } else if (!closing || !(p == current)) {
                if (!closing) curves.AddLine(p.X, p.Y);
                current = p;
            }
            pending.clear();
        }
        first = last + 1;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return curves;
}

TFontPoint EndOf(const TFontCurve& curve) {
    return std::holds_alternative<TFontLine>(curve) ? std::get<TFontLine>(curve).EndPoint : std::get<TFontSpline>(curve).EndPoint;
}

void ExpectSameCurves(const TFontCurveCollection& actual, const TFontCurveCollection& expected, double tolerance) {
    ASSERT_EQ(actual.ContourCount(), expected.ContourCount());
    const auto near = [&](TFontPoint a, TFontPoint b) {
        return std::abs(a.X - b.X) <= tolerance && std::abs(a.Y - b.Y) <= tolerance;
    };
    for (size_t c = 0; c < actual.ContourCount(); ++c) {
        EXPECT_TRUE(near(actual.StartPoints()[c], expected.StartPoints()[c])) << "contour " << c;
        const auto& a = actual.Parts()[c];
        const auto& e = expected.Parts()[c];
        ASSERT_EQ(a.size(), e.size()) << "contour " << c;
        for (size_t s = 0; s < a.size(); ++s) {
            ASSERT_EQ(a[s].index(), e[s].index()) << c << "/" << s;
            EXPECT_TRUE(near(EndOf(a[s]), EndOf(e[s]))) << c << "/" << s;
            if (const auto* spline = std::get_if<TFontSpline>(&a[s])) {
                const auto& other = std::get<TFontSpline>(e[s]);
                EXPECT_TRUE(near(spline->Control1, other.Control1) && near(spline->Control2, other.Control2)) << c << "/" << s;
            }
        }
    }
}

TPlatformFont Font(const std::u16string& name, int32_t size, bool bold = false) {
    TPlatformFont font;
    font.Name = name;
    font.Size = size;
    font.Style.Bold = bold;
    return font;
}

TEST(DravikTTFVectorTest, ContoursMatchFreeTypesPoints) {
    struct TCase {
        std::u16string Family;
        int32_t Size;
        std::u32string Chars;
        bool Cubic;  // CFF outlines: cubic control points must come through unchanged
    } cases[] = {
        {u"Liberation Sans", 28, U"AoQ@&g", false},
        {u"Liberation Serif", 750, U"§S8", false},
        {u"DejaVu Sans", 12, U"eß€", false},
        {u"IPAGothic", 750, U"あ字", false},
        {u"Nimbus Sans", 28, U"AoQ@&g", true},
        {u"Nimbus Roman", 750, U"§S8", true},
    };
    for (const TCase& c : cases) {
        const TPlatformFont font = Font(c.Family, c.Size);
        const auto installed = TInstalledFont::Select(font);
        ASSERT_NE(installed, nullptr);
        const double scale = static_cast<double>(installed->EmPixels()) / installed->Metrics().UnitsPerEm;
        bool sawCubicTags = false;
        for (char32_t ch : c.Chars) {
            SCOPED_TRACE(installed->Face().FilePath + " U+" + std::to_string(static_cast<uint32_t>(ch)));
            TTTFToVectorConverter converter;
            converter.SetFont(font);
            converter.ConvertGlyph(ch);
            const TFontCurveCollection expected =
                FreeTypeContours(installed->Face().FilePath, installed->Face().FaceIndex, ch, scale, &sawCubicTags);
            EXPECT_GT(expected.ContourCount(), 0u);
            ExpectSameCurves(converter.GetCurves(), expected, 1e-9 * installed->EmPixels());
            EXPECT_EQ(converter.GetCharacterWidth(),
                      static_cast<int32_t>(std::floor(installed->CharWidth(ch) * scale + 0.5)));
        }
        EXPECT_EQ(sawCubicTags, c.Cubic);
    }
}

TEST(DravikTTFVectorTest, QuadraticPiecesAreRaisedExactly) {
    // Liberation Sans "o" at 750 points (one em = 1000 pixels): every curve is a raised quadratic, so its
    // control points lie two thirds of the way to one shared quadratic control point Q from either end:
    // 3·C1 − S = 3·C2 − E = 2Q.
    TTTFToVectorConverter converter;
    converter.SetFont(Font(u"Liberation Sans", 750));
    converter.ConvertGlyph(U'o');
    const auto& curves = converter.GetCurves();
    ASSERT_EQ(curves.ContourCount(), 2u);
    size_t splines = 0;
    for (size_t c = 0; c < curves.ContourCount(); ++c) {
        TFontPoint current = curves.StartPoints()[c];
        for (const TFontCurve& part : curves.Parts()[c]) {
            if (const auto* s = std::get_if<TFontSpline>(&part)) {
                ++splines;
                EXPECT_NEAR(3 * s->Control1.X - current.X, 3 * s->Control2.X - s->EndPoint.X, 1e-9);
                EXPECT_NEAR(3 * s->Control1.Y - current.Y, 3 * s->Control2.Y - s->EndPoint.Y, 1e-9);
            }
            current = EndOf(part);
        }
    }
    EXPECT_GE(splines, 8u);
}

TEST(DravikTTFVectorTest, BlankCharactersAndRepeatedConversions) {
    TTTFToVectorConverter converter;
    EXPECT_EQ(converter.GetFont().Name, u"Arial");
    EXPECT_EQ(converter.GetFont().Size, 28);

    converter.ConvertGlyph(U' ');
    EXPECT_EQ(converter.GetCurves().ContourCount(), 0u);
    EXPECT_EQ(converter.GetCharacterWidth(), 10);  // 569/2048 of 37 pixels

    converter.ConvertGlyph(U'o');
    EXPECT_EQ(converter.GetCurves().ContourCount(), 2u);
    const TFontPoint firstStart = converter.GetCurves().StartPoints()[0];
    converter.ConvertGlyph(U'i');
    ASSERT_EQ(converter.GetCurves().ContourCount(), 4u);  // "o" kept, "i" added after it
    EXPECT_EQ(converter.GetCurves().StartPoints()[0], firstStart);
    EXPECT_EQ(converter.GetCharacterWidth(), 8);  // 455/2048 of 37 pixels

    // A family that is not installed still draws with fontconfig's substitute.
    TTTFToVectorConverter substitute;
    substitute.SetFont(Font(u"No Such Family", 28));
    substitute.ConvertGlyph(U'x');
    EXPECT_GT(substitute.GetCurves().ContourCount(), 0u);
}

TEST(DravikTTFVectorTest, SetFontCopiesEveryAttribute) {
    TTTFToVectorConverter converter;
    TPlatformFont font = Font(u"Liberation Serif", 40, true);
    font.Style.Italic = true;
    font.Charset = GREEK_CHARSET;
    font.TrueTypeOnly = true;
    converter.SetFont(font);
    EXPECT_EQ(converter.GetFont(), font);
    converter.ConvertGlyph(U'\u03A9');
    EXPECT_GT(converter.GetCurves().ContourCount(), 0u);
}

TEST(DravikTTFVectorTest, CurveCollection) {
    TFontCurveCollection curves;
    curves.AddLine(1, 2);  // no contour yet: nothing
    EXPECT_EQ(curves.ContourCount(), 0u);
    curves.StartContour(0, 0);
    curves.AddLine(10, 0);
    curves.AddSpline(10, 5, 5, 10, 0, 10);
    curves.StartContour(3, 3);
    curves.AddLine(4, 4);
    ASSERT_EQ(curves.ContourCount(), 2u);
    EXPECT_EQ(curves.Parts()[0], (std::vector<TFontCurve>{TFontLine{{10, 0}}, TFontSpline{{10, 5}, {5, 10}, {0, 10}}}));
    EXPECT_EQ(curves.Parts()[1], (std::vector<TFontCurve>{TFontLine{{4, 4}}}));
    EXPECT_EQ(curves.StartPoints()[1], (TFontPoint{3, 3}));
}

}  // namespace
}  // namespace brinvale
