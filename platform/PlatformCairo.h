// Private to the drawing layer (PlatformCanvas, PlatformGdiPlus): the Cairo surface behind a canvas and
// the path that is handed to Cairo only in a form Cairo survives. Nothing outside platform/ includes it.
//
// What breaks Cairo, and what this layer does instead:
// - NaN or infinite coordinates, widths or matrices put a cairo_t into a permanent error state: the
//   operation is skipped.
// - Coordinates are 24.8 fixed point inside Cairo and wrap beyond about 8 million: a path reaching past
//   SafeCoord is flattened and clipped to the surface (plus a margin) in double precision first.
// - A singular or near-singular matrix on a source pattern is an error: such a source is not painted.
// - Dash arrays with negative entries or only zeros are an error: the line is drawn solid.
// - Huge line widths make Cairo build pens of millions of vertices: widths are capped far beyond any
//   surface.
// Every drawing call ends with a status check; a context that went into an error state anyway is replaced.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "platform/PlatformMemory.h"

namespace brinvale::cairolayer {

// Coordinates within this distance of the origin reach Cairo as they are.
inline constexpr double SafeCoord = 1 << 20;
// Stroke widths beyond this are drawn at this width: it covers any surface many times over.
inline constexpr double MaxLineWidth = 1 << 19;
// Cairo flattens curves and a pen's round caps and joins to within its tolerance (0.1 pixel): a round cap
// of a pen thousands of pixels wide becomes thousands of edges, and a dashed stroke of such a pen millions,
// which the scan converter then walks on every row. A wide pen's tolerance grows with its half width by
// this factor, so that a round cap takes at most some three hundred edges (at most 0.1 pixel off below a
// half width of 2,000 pixels, 0.005% of it beyond).
inline constexpr double WidePenTolerance = 5e-5;
// A dashed stroke that would produce more dashes than this is drawn solid: the dashes would be finer
// than pixels over the visible part, and Cairo emits every dash of the whole path.
inline constexpr double MaxDashCount = 1e6;
// A radial gradient extended at one end only draws that end's circles this far along its parameter (1 is
// the distance between its two circles) at most: far enough that only slivers thinner than a pixel along
// the cone's edge are missed, near enough that Cairo keeps the circles' precision.
inline constexpr double MaxRadialExtension = 1e4;
// Matrices whose determinant is smaller than this (or that hold numbers beyond MaxMatrixValue) are
// treated as singular.
inline constexpr double MinDeterminant = 1e-12;
inline constexpr double MaxMatrixValue = 1e9;

// The image surface of a canvas, owned by it.
struct TSurface {
    cairo_surface_t* Surface = nullptr;
    int32_t Width = 0;
    int32_t Height = 0;
    bool Alpha = false;
    // The surface's memory, owned here so that a finished picture can become the bitmap's own.
    TPixelMemory Memory;
    int32_t Stride = 0;
};

bool Finite(double v);
// True when the matrix can be given to Cairo (finite, not singular, numbers within range).
bool UsableMatrix(const cairo_matrix_t& m);

// A path in device coordinates, recorded in doubles.
class TSafePath {
public:
    enum TKind : uint8_t { KindMove, KindLine, KindCurve, KindClose };
    struct TSegment {
        TKind Kind;
        double X[3];
        double Y[3];
    };

    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void Close();
    void Clear();
    bool Empty() const { return Segments_.empty(); }
    const std::vector<TSegment>& Segments() const { return Segments_; }
    // The last point given, or (0, 0).
    double LastX() const { return LastX_; }
    double LastY() const { return LastY_; }
    bool HasCurrentPoint() const { return HasCurrent_; }
    // Sum of the lengths of all segments (control polygons for curves).
    double ApproximateLength() const;
    bool AllFinite() const;
    // Sets the path as Cairo's current path (replacing it). Width x Height is the surface and Margin how
    // far outside it geometry still matters (half a line width and more). False when there is nothing
    // to draw or a coordinate is not finite; Cairo's path is then empty.
    bool Apply(cairo_t* cr, int32_t Width, int32_t Height, double Margin, bool ForStroke) const;

private:
    std::vector<TSegment> Segments_;
    double LastX_ = 0;
    double LastY_ = 0;
    double StartX_ = 0;
    double StartY_ = 0;
    bool HasCurrent_ = false;
};

}  // namespace brinvale::cairolayer
