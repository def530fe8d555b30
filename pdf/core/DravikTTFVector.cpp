// Installed-font outlines turned into lines and cubic curves.
#include "pdf/core/DravikTTFVector.h"

#include <cmath>

namespace brinvale {

// Pushing a start point and an empty segment list together keeps both vectors the same length, so
// index i of StartPoints matches index i of Parts.
void TFontCurveCollection::StartContour(double x, double y) {
    FStartPoints.push_back({x, y});
    FParts.emplace_back();
}

void TFontCurveCollection::AddLine(double x, double y) {
    // Segments always go to the most recent contour.
    if (!FParts.empty()) FParts.back().push_back(TFontLine{{x, y}});
}

void TFontCurveCollection::AddSpline(double x1, double y1, double x2, double y2, double x3, double y3) {
    if (!FParts.empty()) FParts.back().push_back(TFontSpline{{x1, y1}, {x2, y2}, {x3, y3}});
}

TTTFToVectorConverter::TTTFToVectorConverter() {
    FFont.Name = u"Arial";
    FFont.Size = 28;
}

void TTTFToVectorConverter::SetFont(const TPlatformFont& font) { FFont = font; }

void TTTFToVectorConverter::ConvertGlyph(uint32_t ch) {
    // The font is selected anew on each call. With no font or no outline nothing is added, and
    // FCharacterWidth keeps the previous character's value.
    const auto font = TInstalledFont::Select(FFont);
    if (!font) return;
    const auto outline = font->GlyphOutline(static_cast<char32_t>(ch));
    if (!outline) return;
    // The platform reports the advance in whole pixels.
    FCharacterWidth = static_cast<int32_t>(std::floor(outline->AdvanceX + 0.5));
    for (const TOutlineContour& contour : outline->Contours) {
        FCurves.StartContour(contour.Start.X, contour.Start.Y);
        // The pen position is tracked because a quadratic segment's cubic form needs the point it
        // starts from.
        TOutlinePoint current = contour.Start;
        for (const TOutlineSegment& segment : contour.Segments) {
            const TOutlinePoint* p = segment.Points;
            switch (segment.Kind) {
                case TOutlineSegmentKind::Line:
                    FCurves.AddLine(p[0].X, p[0].Y);
                    current = p[0];
                    break;
                case TOutlineSegmentKind::Conic: {
                    // The cubic with control points two thirds of the way from each end to the quadratic's
                    // control point draws the same curve.
                    const TOutlinePoint& q = p[0];
                    const TOutlinePoint& end = p[1];
                    // Example: current (0,0), control (3,3) and end (6,0) give cubic controls
                    // (2,2) and (4,2), ending at (6,0).
                    FCurves.AddSpline(current.X + 2.0 / 3.0 * (q.X - current.X), current.Y + 2.0 / 3.0 * (q.Y - current.Y),
                                      end.X + 2.0 / 3.0 * (q.X - end.X), end.Y + 2.0 / 3.0 * (q.Y - end.Y), end.X, end.Y);
                    current = end;
                    break;
                }
                case TOutlineSegmentKind::Cubic:
                    // A cubic segment's two control points and end point are copied as they are,
                    // and its end becomes the pen position.
                    FCurves.AddSpline(p[0].X, p[0].Y, p[1].X, p[1].Y, p[2].X, p[2].Y);
                    current = p[2];
                    break;
            }
        }
    }
}

}  // namespace brinvale
