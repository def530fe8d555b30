// Outlines of characters of installed fonts as contours of straight lines and cubic curves, for the
// renderer's glyph drawer of installed fonts. TrueType's quadratic segments are raised to cubic exactly;
// CFF fonts' cubic segments pass through as they are.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "platform/PlatformFonts.h"

namespace brinvale {

struct TFontPoint {
    double X = 0;
    double Y = 0;
    bool operator==(const TFontPoint&) const = default;
};

// A straight segment from the current point to EndPoint.
struct TFontLine {
    TFontPoint EndPoint;
    bool operator==(const TFontLine&) const = default;
};

// A cubic Bezier segment from the current point.
struct TFontSpline {
    TFontPoint Control1;
    TFontPoint Control2;
    TFontPoint EndPoint;
    bool operator==(const TFontSpline&) const = default;
};

using TFontCurve = std::variant<TFontLine, TFontSpline>;

// The contours of converted glyphs: one start point and one list of segments, in drawing order, per
// contour. Each contour is closed implicitly back to its start point.
class TFontCurveCollection {
public:
    void StartContour(double x, double y);
    // Append to the last contour; without a contour they add nothing.
    void AddLine(double x, double y);
    void AddSpline(double x1, double y1, double x2, double y2, double x3, double y3);

    const std::vector<TFontPoint>& StartPoints() const { return FStartPoints; }
    const std::vector<std::vector<TFontCurve>>& Parts() const { return FParts; }
    size_t ContourCount() const { return FStartPoints.size(); }

private:
    std::vector<TFontPoint> FStartPoints;
    std::vector<std::vector<TFontCurve>> FParts;
};

class TTTFToVectorConverter {
public:
    // Font "Arial" at 28 points; an empty collection.
    TTTFToVectorConverter();
    virtual ~TTTFToVectorConverter() = default;

    // Copies all attributes of font into the converter's font.
    virtual void SetFont(const TPlatformFont& font);
    const TPlatformFont& GetFont() const { return FFont; }

    // Appends the contours of ch's outline (a UTF-16 character value) to the collection and records its
    // advance. Coordinates are device pixels at the font's size on the 96-dpi screen, y upwards, the origin
    // on the baseline at the character's start. A character the font lacks gives the font's missing glyph;
    // a blank one no contours but its advance. The collection is never emptied: a second conversion adds
    // its contours after the first's.
    void ConvertGlyph(uint32_t ch);

    const TFontCurveCollection& GetCurves() const { return FCurves; }
    // The horizontal advance of the last character converted, in whole device pixels at the font's size.
    int32_t GetCharacterWidth() const { return FCharacterWidth; }

private:
    TPlatformFont FFont;
    TFontCurveCollection FCurves;
    int32_t FCharacterWidth = 0;
};

}  // namespace brinvale
