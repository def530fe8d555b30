/*
 * Records paths in doubles and hands them to Cairo either as given or, when any coordinate lies
 * beyond SafeCoord, flattened to polylines and clipped in double precision to the surface plus a
 * margin. TSafePath's MoveTo, LineTo, CurveTo and Close append segments and track the current
 * point and the subpath's start; Apply then checks that every coordinate is finite and measures
 * the path's largest coordinate. For a far-reaching path, Flatten turns segments into polylines,
 * with FlattenCurve subdividing the curves. ApplyClipped then clips each polyline as a polygon for
 * a fill or segment by segment for a stroke. UsableMatrix screens matrices before they reach
 * Cairo.
 */
#include "platform/PlatformCairo.h"

#include <algorithm>
#include <cmath>

namespace brinvale::cairolayer {

namespace {

struct TPt {
    double X;
    double Y;
};

// Closed marks a subpath ended by KindClose; a closed polyline is never extended, because the next
// line or curve opens a new one.
struct TPolyline {
    std::vector<TPt> Points;
    bool Closed = false;
};

// Curves far outside the safe range are cut into at most 2^kMaxCurveDepth lines; they are then clipped
// anyway, and only their part near the surface must look right.
constexpr int kMaxCurveDepth = 10;

struct TBox {
    double X0, Y0, X1, Y1;
};

// Appends only the end point of each flat piece; the caller's polyline already holds p0.
void FlattenCurve(std::vector<TPt>& out, TPt p0, TPt p1, TPt p2, TPt p3, int depth, const TBox& box) {
    // Flat enough when the control points lie within a quarter pixel of the chord; a piece whose control
    // points all lie on one side outside the box is its chord, as it and the chord both lie in their hull:
    // the huge glyphs of a text in a huge matrix are not cut into a thousand lines a curve.
    const double dx = p3.X - p0.X, dy = p3.Y - p0.Y;
    const double d1 = std::fabs((p1.X - p3.X) * dy - (p1.Y - p3.Y) * dx);
    const double d2 = std::fabs((p2.X - p3.X) * dy - (p2.Y - p3.Y) * dx);
    const bool outside = std::max({p0.X, p1.X, p2.X, p3.X}) < box.X0 || std::min({p0.X, p1.X, p2.X, p3.X}) > box.X1 ||
                         std::max({p0.Y, p1.Y, p2.Y, p3.Y}) < box.Y0 || std::min({p0.Y, p1.Y, p2.Y, p3.Y}) > box.Y1;
    // d1 and d2 are each control point's distance from the chord times the chord's length, so the
    // test reads dist1 + dist2 <= 0.25 pixel. When p0 == p3 both sides are 0 and the piece counts
    // as flat.
    if (outside || depth >= kMaxCurveDepth || (d1 + d2) * (d1 + d2) <= 0.0625 * (dx * dx + dy * dy)) {
        out.push_back(p3);
        return;
    }
    // De Casteljau split at t = 0.5: (p0, p01, p012, mid) and (mid, p123, p23, p3) are the two
    // halves' control points, and together they trace the same curve.
    const TPt p01{(p0.X + p1.X) / 2, (p0.Y + p1.Y) / 2}, p12{(p1.X + p2.X) / 2, (p1.Y + p2.Y) / 2};
    const TPt p23{(p2.X + p3.X) / 2, (p2.Y + p3.Y) / 2};
    const TPt p012{(p01.X + p12.X) / 2, (p01.Y + p12.Y) / 2}, p123{(p12.X + p23.X) / 2, (p12.Y + p23.Y) / 2};
    const TPt mid{(p012.X + p123.X) / 2, (p012.Y + p123.Y) / 2};
    FlattenCurve(out, p0, p01, p012, mid, depth + 1, box);
    FlattenCurve(out, mid, p123, p23, p3, depth + 1, box);
}

std::vector<TPolyline> Flatten(const std::vector<TSafePath::TSegment>& segments, const TBox& box) {
    std::vector<TPolyline> lines;
    // A line or curve with no open subpath, at the very start or after a close, opens a new
    // polyline.
    auto current = [&lines]() -> TPolyline& {
        if (lines.empty() || lines.back().Closed) lines.push_back({});
        return lines.back();
    };
    for (const auto& s : segments) {
        switch (s.Kind) {
            // A move always starts a new polyline, so a move followed by another move leaves a
            // one-point polyline behind.
            case TSafePath::KindMove: lines.push_back({{{s.X[0], s.Y[0]}}, false}); break;
            case TSafePath::KindLine: current().Points.push_back({s.X[0], s.Y[0]}); break;
            case TSafePath::KindCurve: {
                TPolyline& line = current();
                // A curve with no start point uses its first control point as its start, as
                // TSafePath::CurveTo does.
                if (line.Points.empty()) line.Points.push_back({s.X[0], s.Y[0]});
                FlattenCurve(line.Points, line.Points.back(), {s.X[0], s.Y[0]}, {s.X[1], s.Y[1]}, {s.X[2], s.Y[2]}, 0,
                             box);
                break;
            }
            case TSafePath::KindClose:
                // A close with no open subpath, such as a second close in a row, is ignored.
                if (!lines.empty() && !lines.back().Closed) {
                    // A closed subpath's next segment starts where it started.
                    const TPt start = lines.back().Points.empty() ? TPt{0, 0} : lines.back().Points.front();
                    lines.back().Closed = true;
                    lines.push_back({{start}, false});
                }
                break;
        }
    }
    return lines;
}

// Sutherland-Hodgman against one edge of the box; a winding number inside the box is kept.
template <typename Inside, typename Cross>
std::vector<TPt> ClipEdge(const std::vector<TPt>& in, Inside inside, Cross cross) {
    std::vector<TPt> out;
    if (in.empty()) return out;
    // Starting from the last point makes last-to-first the first edge walked, so every input is
    // clipped as a closed polygon.
    TPt prev = in.back();
    bool prevIn = inside(prev);
    for (const TPt& p : in) {
        const bool pIn = inside(p);
        if (pIn != prevIn) out.push_back(cross(prev, p));
        if (pIn) out.push_back(p);
        prev = p;
        prevIn = pIn;
    }
    return out;
}

std::vector<TPt> ClipPolygon(std::vector<TPt> poly, double x0, double y0, double x1, double y1) {
    // atX and atY are called only for two points on opposite sides of the boundary, so their
    // divisor is never zero.
    auto atX = [](TPt a, TPt b, double x) { return TPt{x, a.Y + (b.Y - a.Y) * (x - a.X) / (b.X - a.X)}; };
    auto atY = [](TPt a, TPt b, double y) { return TPt{a.X + (b.X - a.X) * (y - a.Y) / (b.Y - a.Y), y}; };
    poly = ClipEdge(poly, [&](TPt p) { return p.X >= x0; }, [&](TPt a, TPt b) { return atX(a, b, x0); });
    poly = ClipEdge(poly, [&](TPt p) { return p.X <= x1; }, [&](TPt a, TPt b) { return atX(a, b, x1); });
    poly = ClipEdge(poly, [&](TPt p) { return p.Y >= y0; }, [&](TPt a, TPt b) { return atY(a, b, y0); });
    poly = ClipEdge(poly, [&](TPt p) { return p.Y <= y1; }, [&](TPt a, TPt b) { return atY(a, b, y1); });
    return poly;
}

// Liang-Barsky: the part of segment a-b inside the box, false when none. The new ends are put on the
// boundary that cut them and their other coordinate taken from the line's slope, not from the parameter:
// with ends a hundred million pixels away the parameter has no precision left for the visible part.
bool ClipSegment(TPt& a, TPt& b, double x0, double y0, double x1, double y1) {
    // t runs from a (0) to b (1); enter and leave record which boundary, in the order x0, x1, y0,
    // y1, cut each end. For example, a = (-10, 5), b = (10, 5) in the box 0..4 x 0..10 gives t0 =
    // 0.5 at x0 and t1 = 0.7 at x1, so the segment becomes (0, 5) to (4, 5).
    double t0 = 0, t1 = 1;
    int enter = -1, leave = -1;
    const double dx = b.X - a.X, dy = b.Y - a.Y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.X - x0, x1 - a.X, a.Y - y0, y1 - a.Y};
    for (int i = 0; i < 4; ++i) {
        // A segment parallel to a boundary and outside it has no visible part.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) {
            if (t > t0) {
                t0 = t;
                enter = i;
            }
        } else if (t < t1) {
            t1 = t;
            leave = i;
        }
        if (t0 > t1) return false;
    }
    const double bounds[4] = {x0, x1, y0, y1};
    auto onBoundary = [&](int i) {
        // An x boundary is recorded only when dx is not 0, and a y boundary only when dy is not 0,
        // so neither division is by zero.
        if (i < 2) return TPt{bounds[i], a.Y + (bounds[i] - a.X) * (dy / dx)};
        return TPt{a.X + (bounds[i] - a.Y) * (dx / dy), bounds[i]};
    };
    const TPt start = enter >= 0 ? onBoundary(enter) : a;
    const TPt end = leave >= 0 ? onBoundary(leave) : b;
    a = start;
    b = end;
    return true;
}

void ApplyClipped(cairo_t* cr, const std::vector<TSafePath::TSegment>& segments, double x0, double y0, double x1,
                  double y1, bool forStroke) {
    for (TPolyline& line : Flatten(segments, {x0, y0, x1, y1})) {
        if (line.Points.empty()) continue;
        if (!forStroke) {
            const std::vector<TPt> poly = ClipPolygon(line.Points, x0, y0, x1, y1);
            // A clipped polygon with fewer than 3 vertices encloses nothing.
            if (poly.size() < 3) continue;
            cairo_move_to(cr, poly[0].X, poly[0].Y);
            for (size_t i = 1; i < poly.size(); ++i) cairo_line_to(cr, poly[i].X, poly[i].Y);
            cairo_close_path(cr);
            continue;
        }
        // The closing segment is stroked explicitly so that it can be clipped like the others.
        if (line.Closed) line.Points.push_back(line.Points.front());
        bool penDown = false;
        bool clippedAny = false;
        for (size_t i = 1; i < line.Points.size(); ++i) {
            TPt a = line.Points[i - 1], b = line.Points[i];
            const TPt origA = a, origB = b;
            if (!ClipSegment(a, b, x0, y0, x1, y1)) {
                penDown = false;
                clippedAny = true;
                continue;
            }
            const bool cutStart = a.X != origA.X || a.Y != origA.Y;
            // A new move starts wherever the pen was lifted or the start was cut, so that separate
            // visible pieces are not joined across the clipped part.
            if (!penDown || cutStart) cairo_move_to(cr, a.X, a.Y);
            cairo_line_to(cr, b.X, b.Y);
            clippedAny = clippedAny || cutStart || b.X != origB.X || b.Y != origB.Y;
            // The next segment continues from this one only when its end was not cut off.
            penDown = b.X == origB.X && b.Y == origB.Y;
        }
        // A closed line is closed in Cairo only when nothing was clipped; otherwise its closing
        // edge is already drawn, and it stays open.
        if (line.Closed && !clippedAny) cairo_close_path(cr);
    }
}

}  // namespace

bool Finite(double v) { return std::isfinite(v); }

bool UsableMatrix(const cairo_matrix_t& m) {
    const double values[6] = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    for (double v : values)
        if (!Finite(v) || std::fabs(v) > MaxMatrixValue) return false;
    // For example, a scale of 1e-7 on both axes gives a determinant of 1e-14, below
    // MinDeterminant, so the matrix is rejected.
    const double det = m.xx * m.yy - m.xy * m.yx;
    return Finite(det) && std::fabs(det) >= MinDeterminant;
}

void TSafePath::MoveTo(double x, double y) {
    Segments_.push_back({KindMove, {x, 0, 0}, {y, 0, 0}});
    // A move sets both the current point and the point that Close returns to.
    LastX_ = StartX_ = x;
    LastY_ = StartY_ = y;
    HasCurrent_ = true;
}

void TSafePath::LineTo(double x, double y) {
    Segments_.push_back({KindLine, {x, 0, 0}, {y, 0, 0}});
    // A line or curve with no current point also becomes the subpath's start.
    if (!HasCurrent_) {
        StartX_ = x;
        StartY_ = y;
    }
    LastX_ = x;
    LastY_ = y;
    HasCurrent_ = true;
}

void TSafePath::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    Segments_.push_back({KindCurve, {x1, x2, x3}, {y1, y2, y3}});
    if (!HasCurrent_) {
        StartX_ = x1;
        StartY_ = y1;
    }
    LastX_ = x3;
    LastY_ = y3;
    HasCurrent_ = true;
}

void TSafePath::Close() {
    Segments_.push_back({KindClose, {0, 0, 0}, {0, 0, 0}});
    // Close returns the current point to the subpath's start but keeps HasCurrent_.
    LastX_ = StartX_;
    LastY_ = StartY_;
}

void TSafePath::Clear() {
    Segments_.clear();
    HasCurrent_ = false;
    LastX_ = LastY_ = StartX_ = StartY_ = 0;
}

// All three slots are checked; segments that do not use a slot hold 0 there.
bool TSafePath::AllFinite() const {
    for (const auto& s : Segments_)
        for (int i = 0; i < 3; ++i)
            if (!Finite(s.X[i]) || !Finite(s.Y[i])) return false;
    return true;
}

double TSafePath::ApproximateLength() const {
    // A path that does not begin with a move is measured from the origin.
    double length = 0, x = 0, y = 0, sx = 0, sy = 0;
    for (const auto& s : Segments_) {
        const int n = s.Kind == KindCurve ? 3 : (s.Kind == KindClose ? 0 : 1);
        if (s.Kind == KindMove) {
            x = sx = s.X[0];
            y = sy = s.Y[0];
            continue;
        }
        if (s.Kind == KindClose) {
            length += std::hypot(sx - x, sy - y);
            x = sx;
            y = sy;
            continue;
        }
        for (int i = 0; i < n; ++i) {
            length += std::hypot(s.X[i] - x, s.Y[i] - y);
            x = s.X[i];
            y = s.Y[i];
        }
    }
    return length;
}

bool TSafePath::Apply(cairo_t* cr, int32_t Width, int32_t Height, double Margin, bool ForStroke) const {
    // The path is cleared first, so that a false return leaves Cairo with an empty path.
    cairo_new_path(cr);
    if (Segments_.empty() || !AllFinite()) return false;
    double extent = 0;
    for (const auto& s : Segments_)
        for (int i = 0; i < 3; ++i) extent = std::max({extent, std::fabs(s.X[i]), std::fabs(s.Y[i])});
    // Unused zero slots cannot raise extent, so only real coordinates decide this case.
    if (extent <= SafeCoord) {
        for (const auto& s : Segments_) {
            switch (s.Kind) {
                case KindMove: cairo_move_to(cr, s.X[0], s.Y[0]); break;
                case KindLine: cairo_line_to(cr, s.X[0], s.Y[0]); break;
                case KindCurve: cairo_curve_to(cr, s.X[0], s.Y[0], s.X[1], s.Y[1], s.X[2], s.Y[2]); break;
                case KindClose: cairo_close_path(cr); break;
            }
        }
        return true;
    }
    // A negative Margin counts as 0, and 4 pixels are always added: a Margin of 10 gives the box
    // (-14, -14) to (Width + 14, Height + 14).
    const double m = std::min(std::max(Margin, 0.0) + 4, SafeCoord / 2);
    ApplyClipped(cr, Segments_, -m, -m, Width + m, Height + m, ForStroke);
    return true;
}

}  // namespace brinvale::cairolayer
