// The GDI metafiles: enhanced (EMF) and Windows (placeable WMF).
#include <algorithm>
#include <cmath>

#include "platform/PlatformCairo.h"
#include "platform/PlatformMetafileInternal.h"

namespace brinvale::metafile {

namespace {

using cairolayer::TSafePath;

// EMF logical units per device pixel: paths keep a sixteenth of a pixel.
constexpr int32_t kEmfUnits = 16;

// Pen style bits shared by EMF and WMF.
constexpr uint32_t PS_NULL = 5;
// Caps and joins are OR'd into one style word; round is zero in both groups, so a round-capped,
// round-joined pen adds no bits.
constexpr uint32_t PS_ENDCAP_ROUND = 0x000, PS_ENDCAP_SQUARE = 0x100, PS_ENDCAP_FLAT = 0x200;
constexpr uint32_t PS_JOIN_ROUND = 0x0000, PS_JOIN_BEVEL = 0x1000, PS_JOIN_MITER = 0x2000;
constexpr uint32_t PS_GEOMETRIC = 0x10000;

// Only the start cap is read, since a GDI pen has one cap for both ends; unknown caps become flat
// and unknown joins become mitred.
uint32_t PenStyle(const TGPPen& Pen) {
    uint32_t style = 0;
    switch (Pen.StartCap) {
        case TGPLineCap::Round: style |= PS_ENDCAP_ROUND; break;
        case TGPLineCap::Square: style |= PS_ENDCAP_SQUARE; break;
        default: style |= PS_ENDCAP_FLAT; break;
    }
    switch (Pen.LineJoin) {
        case TGPLineJoin::Round: style |= PS_JOIN_ROUND; break;
        case TGPLineJoin::Bevel: style |= PS_JOIN_BEVEL; break;
        default: style |= PS_JOIN_MITER; break;
    }
    return style;
}

// The pen's width as GDI+ draws it (at least a pixel) and its dashes in pixels; empty when solid.
double PenWidth(const TGPPen& Pen) {
    // A 0.5-pixel pen is drawn 1 pixel wide, and a NaN or infinite width also gives 1.
    return std::isfinite(Pen.Width) ? std::clamp(Pen.Width, 1.0, cairolayer::MaxLineWidth) : 1.0;
}
// Dash lengths are given in pen widths, so {3, 1} under a 2-pixel pen become {6, 2} pixels; a
// solid pen gives an empty list.
std::vector<double> PenDashes(const TGPPen& Pen) {
    std::vector<double> dashes;
    for (double d : Pen.DashArray()) dashes.push_back(d * PenWidth(Pen));
    return dashes;
}

// ---- EMF ----

class TEMFRecorder final : public TVectorRecorder {
public:
    TEMFRecorder(int32_t Width, int32_t Height, double Resolution) : TVectorRecorder(Width, Height, Resolution) {
        // The reference device has sixteen pixels to each of the page's, so paths keep their fractions
        // without a mapping mode (which some readers leave out of pen widths).
        WriteEMFHeader(Out_, Width, Height, Resolution, kEmfUnits);
        // The header counts as the first record, and each Record or RawRecord adds one, so
        // FinishEMF gets the total.
        Records_ = 1;
        Record(18, {1});                                     // EMR_SETBKMODE TRANSPARENT
        // ApplyClip restores this state and saves it again, and Finish restores it last, so the
        // saves stay balanced.
        Record(33, {});                                      // EMR_SAVEDC: the unclipped state
    }

    void FillPath(const TGPPath& Path, TGPARGB Color) override {
        if ((Color >> 24) == 0 || Path.Data().Empty()) return;
        // The brush is solid (style 0) in the fill colour; handle 1 is created, selected and
        // deleted within each fill, so every fill reuses it.
        Record(39, {1, 0, static_cast<int32_t>(ColorRef(Color)), 0});  // EMR_CREATEBRUSHINDIRECT
        Record(37, {1});                                               // EMR_SELECTOBJECT
        Record(37, {static_cast<int32_t>(0x80000008)});                // NULL_PEN
        // 2 is winding and 1 is alternate, following the path's own fill mode.
        Record(19, {Path.FillMode == TGPFillMode::Winding ? 2 : 1});   // EMR_SETPOLYFILLMODE
        WritePath(Path);
        // The bounds are the path's box rounded outward to whole pixels, then put into sixteenths.
        Record(62, Bounds(Path));                          // EMR_FILLPATH
        // The brush is swapped for a stock one first so that handle 1 is no longer selected when
        // it is deleted.
        Record(37, {static_cast<int32_t>(0x80000005)});    // NULL_BRUSH, so the brush can go
        Record(40, {1});                                   // EMR_DELETEOBJECT
    }

    void StrokePath(const TGPPath& Path, const TGPPen& Pen) override {
        if ((Pen.Color >> 24) == 0 || Path.Data().Empty()) return;
        // The pen lives in handle 2, apart from the fill brush, and its width is in EMF units: a
        // 1.5-pixel pen is 24 units wide.
        const double width = PenWidth(Pen);
        // EMR_EXTCREATEPEN: geometric solid pen with the caps and joins, a solid brush of the colour.
        Record(95, {2, 0, 0, 0, 0, static_cast<int32_t>(PS_GEOMETRIC | PenStyle(Pen)),
                    ClampI32(width * kEmfUnits), 0, static_cast<int32_t>(ColorRef(Pen.Color)), 0, 0});
        Record(37, {2});
        // A null brush keeps strokes written as EMR_POLYGON from being filled.
        Record(37, {static_cast<int32_t>(0x80000005)});  // NULL_BRUSH
        const double miter = std::isfinite(Pen.MiterLimit) ? std::clamp(Pen.MiterLimit, 1.0, 1e6) : 10.0;
        // The limit is written as a whole number, rounded up: 1.5 becomes 2, and a non-finite
        // limit becomes 10.
        Record(58, {ClampI32(std::ceil(miter))});  // EMR_SETMITERLIMIT
        const std::vector<double> dashes = PenDashes(Pen);
        // A solid pen keeps the curves; a dashed one is flattened to polylines first, with the
        // offset scaled by the width like the dashes.
        if (dashes.empty()) {
            WriteFigures(Path);
        } else {
            // Dashes are cut here: GDI's own styles do not carry arbitrary lengths in every reader.
            WritePolylines(DashPolylines(FlattenPath(Path), dashes, Pen.DashOffset() * width));
        }
        // The pen is swapped for a stock one before handle 2 is deleted, for the same reason as
        // the brush in FillPath.
        Record(37, {static_cast<int32_t>(0x80000007)});  // BLACK_PEN, so the pen can go
        Record(40, {2});
    }

    void DrawImage(const TBitmap& Pixels, bool Alpha, const TGPPointF P[3]) override {
        const int32_t iw = Pixels.Width(), ih = Pixels.Height();
        if (iw <= 0 || ih <= 0) return;
        for (int i = 0; i < 3; ++i)
            if (!std::isfinite(P[i].X) || !std::isfinite(P[i].Y)) return;
        // Aligned means P[1] lies to the right on P[0]'s row and P[2] below on its column, so the
        // image needs only a shift and a scale.
        const bool aligned = P[1].Y == P[0].Y && P[2].X == P[0].X && P[1].X > P[0].X && P[2].Y > P[0].Y;
        if (!aligned) {
            // A turned, slanted or mirrored image is drawn upright into its box first: readers draw images
            // under a world transform upright.
            TBitmap upright;
            TGPPointF box[3];
            // The upright bitmap goes through again with its alpha, placed by the box that
            // UprightImage returns.
            if (UprightImage(Pixels, Alpha, P, upright, box)) DrawImage(upright, true, box);
            return;
        }
        // The destination is in EMF units: P[0] = (10.5, 4) gives (168, 64), and the size is taken
        // from P[1] and P[2] less P[0].
        const int32_t dx = ClampI32(P[0].X * kEmfUnits), dy = ClampI32(P[0].Y * kEmfUnits);
        const int32_t dw = ClampI32((P[1].X - P[0].X) * kEmfUnits), dh = ClampI32((P[2].Y - P[0].Y) * kEmfUnits);
        const std::vector<int32_t> bounds = ImageBounds(P);
        // With alpha, a 32-bit DIB is blended per pixel over what is already drawn; otherwise a
        // 24-bit DIB is copied.
        if (Alpha) {
            const std::string bmi = DIBHeader(iw, ih, 32, Resolution());
            const std::string bits = DIBBits(Pixels, true, true);
            TBytes r;
            for (int32_t v : bounds) r.I32(v);
            r.I32(dx);
            r.I32(dy);
            r.I32(dw);
            r.I32(dh);
            r.U32(0x01FF0000);  // AC_SRC_OVER, constant alpha 255, AC_SRC_ALPHA
            r.I32(0);
            r.I32(0);
            for (double v : {1.0, 0.0, 0.0, 1.0, 0.0, 0.0}) r.F32(v);
            r.U32(0);  // background colour
            r.U32(0);  // DIB_RGB_COLORS
            // The offsets count from the start of the record: 8 bytes of type and size plus 100
            // bytes of fixed fields (bounds 16, destination 16, blend 4, source origin 8,
            // transform 24, colour 4, usage 4, the four offset and size fields 16, source size 8)
            // make 108, and the bits follow the header.
            r.U32(108);
            r.U32(static_cast<uint32_t>(bmi.size()));
            r.U32(static_cast<uint32_t>(108 + bmi.size()));
            r.U32(static_cast<uint32_t>(bits.size()));
            r.I32(iw);
            r.I32(ih);
            r.Raw(bmi);
            r.Raw(bits);
            RawRecord(114, r.Data);  // EMR_ALPHABLEND
        } else {
            const std::string bmi = DIBHeader(iw, ih, 24, Resolution());
            const std::string bits = DIBBits(Pixels, false, false);
            TBytes r;
            for (int32_t v : bounds) r.I32(v);
            r.I32(dx);
            r.I32(dy);
            // The source is the whole bitmap, from (0,0) at its full width and height.
            r.I32(0);
            r.I32(0);
            r.I32(iw);
            r.I32(ih);
            // 80 is the 8-byte record head plus 72 bytes of fixed fields, so the bitmap header
            // starts right after them.
            r.U32(80);
            r.U32(static_cast<uint32_t>(bmi.size()));
            r.U32(static_cast<uint32_t>(80 + bmi.size()));
            r.U32(static_cast<uint32_t>(bits.size()));
            r.U32(0);           // DIB_RGB_COLORS
            r.U32(0x00CC0020);  // SRCCOPY
            r.I32(dw);
            r.I32(dh);
            r.Raw(bmi);
            r.Raw(bits);
            RawRecord(81, r.Data);  // EMR_STRETCHDIBITS
        }
    }

    std::string Finish() override {
        // The restore pops the state saved by the constructor or by the last ApplyClip.
        Record(34, {-1});  // EMR_RESTOREDC
        FinishEMF(Out_, Records_, 3);
        return std::move(Out_.Data);
    }

protected:
    void ApplyClip() override {
        // Back to the unclipped state, then each path narrows the clip.
        Record(34, {-1});
        Record(33, {});
        for (const auto& path : Clip()) {
            Record(19, {path->FillMode == TGPFillMode::Winding ? 2 : 1});
            WritePath(*path);
            // RGN_AND intersects each path with the clip so far, so several paths leave only the
            // area they share.
            Record(67, {1});  // EMR_SELECTCLIPPATH RGN_AND
        }
    }

private:
    // The record size is in bytes: 8 for type and size plus 4 per value, so {1} gives 12.
    void Record(uint32_t Type, std::initializer_list<int32_t> Values) {
        Out_.U32(Type);
        Out_.U32(static_cast<uint32_t>(8 + 4 * Values.size()));
        for (int32_t v : Values) Out_.I32(v);
        ++Records_;
    }
    void Record(uint32_t Type, const std::vector<int32_t>& Values) {
        Out_.U32(Type);
        Out_.U32(static_cast<uint32_t>(8 + 4 * Values.size()));
        for (int32_t v : Values) Out_.I32(v);
        ++Records_;
    }
    // Data comes by value so it can be padded to a multiple of 4, and the size written includes
    // the padding.
    void RawRecord(uint32_t Type, std::string Data) {
        while (Data.size() % 4) Data.push_back('\0');
        Out_.U32(Type);
        Out_.U32(static_cast<uint32_t>(8 + Data.size()));
        Out_.Raw(Data);
        ++Records_;
    }

    // Pixels become sixteenths: 2.5 pixels are 40 units.
    static int32_t U(double v) { return ClampI32(v * kEmfUnits); }

    // The box is rounded outward in pixels before scaling: an x range of 2.3 to 5.1 becomes 2 to
    // 6, so 32 to 96.
    std::vector<int32_t> Bounds(const TGPPath& Path) const {
        const TGPRectF b = PathBounds(Path);
        return {U(std::floor(b.X)), U(std::floor(b.Y)), U(std::ceil(b.X + b.Width)), U(std::ceil(b.Y + b.Height))};
    }
    // The fourth corner is P[1] + P[2] - P[0], so the box covers the whole parallelogram even when
    // it is turned.
    static std::vector<int32_t> ImageBounds(const TGPPointF P[3]) {
        const double xs[4] = {P[0].X, P[1].X, P[2].X, P[1].X + P[2].X - P[0].X};
        const double ys[4] = {P[0].Y, P[1].Y, P[2].Y, P[1].Y + P[2].Y - P[0].Y};
        return {U(std::floor(*std::min_element(xs, xs + 4))), U(std::floor(*std::min_element(ys, ys + 4))),
                U(std::ceil(*std::max_element(xs, xs + 4))), U(std::ceil(*std::max_element(ys, ys + 4)))};
    }

    // BEGINPATH, the figures, ENDPATH.
    void WritePath(const TGPPath& Path) {
        Record(59, {});  // EMR_BEGINPATH
        // Consecutive curve segments gather here and leave as one POLYBEZIERTO: two curves make
        // six points and a count of 6.
        std::vector<int32_t> curve;
        auto flushCurve = [&] {
            if (curve.empty()) return;
            TBytes r;
            // The four bounds words are left at zero.
            for (int i = 0; i < 4; ++i) r.I32(0);  // bounds, not used
            r.U32(static_cast<uint32_t>(curve.size() / 2));
            for (int32_t v : curve) r.I32(v);
            RawRecord(5, r.Data);  // EMR_POLYBEZIERTO
            curve.clear();
        };
        for (const TSafePath::TSegment& s : Path.Data().Segments()) {
            // Any other segment flushes the pending curves first, so the records keep the path's
            // order.
            if (s.Kind != TSafePath::KindCurve) flushCurve();
            switch (s.Kind) {
                case TSafePath::KindMove: Record(27, {U(s.X[0]), U(s.Y[0])}); break;  // EMR_MOVETOEX
                case TSafePath::KindLine: Record(54, {U(s.X[0]), U(s.Y[0])}); break;  // EMR_LINETO
                case TSafePath::KindCurve:
                    for (int i = 0; i < 3; ++i) {
                        curve.push_back(U(s.X[i]));
                        curve.push_back(U(s.Y[i]));
                    }
                    break;
                case TSafePath::KindClose: Record(61, {}); break;  // EMR_CLOSEFIGURE
            }
        }
        flushCurve();
        // After ENDPATH the path is complete for the FILLPATH or SELECTCLIPPATH that follows.
        Record(60, {});  // EMR_ENDPATH
    }

    // Strokes are drawn figure by figure outside a path bracket: open figures stay open in every reader.
    void WritePolylines(const std::vector<TPolyline>& Lines) {
        // Lines with no points write nothing.
        for (const TPolyline& line : Lines) {
            if (line.Points.empty()) continue;
            std::vector<TGPPointF> points = line.Points;
            // A dash of no length still needs a segment to carry its caps.
            if (points.size() == 1) points.push_back(points[0]);
            // A closed line of more than two points becomes a polygon, which GDI closes itself;
            // any other line stays a polyline. The null brush keeps the polygon from being filled.
            WritePoints(line.Closed && points.size() > 2 ? 3 : 4, points);  // EMR_POLYGON, EMR_POLYLINE
        }
    }

    // The bounds are the points' extremes rounded outward to whole pixels; callers pass at least
    // two points.
    void WritePoints(uint32_t Type, const std::vector<TGPPointF>& Points) {
        TBytes r;
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (const TGPPointF& p : Points) {
            x0 = std::min(x0, p.X);
            y0 = std::min(y0, p.Y);
            x1 = std::max(x1, p.X);
            y1 = std::max(y1, p.Y);
        }
        r.I32(U(std::floor(x0)));
        r.I32(U(std::floor(y0)));
        r.I32(U(std::ceil(x1)));
        r.I32(U(std::ceil(y1)));
        r.U32(static_cast<uint32_t>(Points.size()));
        for (const TGPPointF& p : Points) {
            r.I32(U(p.X));
            r.I32(U(p.Y));
        }
        RawRecord(Type, r.Data);
    }

    // A figure with curves is one Bézier run (its lines as straight curves, a closed figure back to its
    // start); one of lines only is a polyline or a polygon.
    void WriteFigures(const TGPPath& Path) {
        std::vector<TGPPointF> points;
        bool curves = false, closed = false;
        auto flush = [&] {
            // A lone point is doubled so it still gives a record, while an empty figure writes
            // nothing.
            if (points.size() == 1) points.push_back(points[0]);
            if (points.size() >= 2) {
                if (!curves) {
                    WritePoints(closed && points.size() > 2 ? 3 : 4, points);
                } else {
                    // A closed curve figure ends with a straight curve back to its first point,
                    // from a to b with controls a and b.
                    if (closed) {
                        const TGPPointF a = points.back(), b = points.front();
                        points.insert(points.end(), {a, b, b});
                    }
                    // POLYBEZIER starts at the first point, and each following three points make
                    // one curve, so the count is always 1 + 3n.
                    WritePoints(2, points);  // EMR_POLYBEZIER
                }
            }
            points.clear();
            curves = closed = false;
        };
        for (const TSafePath::TSegment& s : Path.Data().Segments()) {
            switch (s.Kind) {
                case TSafePath::KindMove:
                    flush();
                    points.push_back({s.X[0], s.Y[0]});
                    break;
                case TSafePath::KindLine:
                    // A line or curve with no move before it starts from (0,0).
                    if (points.empty()) points.push_back({0, 0});
                    if (curves) {
                        const TGPPointF a = points.back();
                        // Once the figure has curves, a line becomes a curve whose controls are
                        // its own ends, keeping the 1 + 3n layout.
                        points.insert(points.end(), {a, {s.X[0], s.Y[0]}, {s.X[0], s.Y[0]}});
                    } else {
                        points.push_back({s.X[0], s.Y[0]});
                    }
                    break;
                case TSafePath::KindCurve:
                    if (points.empty()) points.push_back({0, 0});
                    if (!curves) {
                        // The lines so far become straight curves.
                        std::vector<TGPPointF> bez{points[0]};
                        for (size_t i = 1; i < points.size(); ++i)
                            bez.insert(bez.end(), {points[i - 1], points[i], points[i]});
                        points = std::move(bez);
                        curves = true;
                    }
                    for (int i = 0; i < 3; ++i) points.push_back({s.X[i], s.Y[i]});
                    break;
                case TSafePath::KindClose:
                    // A close ends the figure at once, so the next segment starts a new one.
                    closed = true;
                    flush();
                    break;
            }
        }
        // The last figure is written even when no close or move ends it.
        flush();
    }

    TBytes Out_;
    uint32_t Records_ = 0;
};

// ---- WMF ----

class TWMFRecorder final : public TVectorRecorder {
public:
    TWMFRecorder(int32_t Width, int32_t Height, double Resolution) : TVectorRecorder(Width, Height, Resolution) {
        // Coordinates are 16-bit: as many units per pixel as keep the page within 30,000 units and the
        // units per inch at 1440 or below, which is what readers expect of a placeable header.
        const double side = std::max(Width, Height);
        // For example, 1000 by 800 pixels at 96 dpi give min(15, 30) = 15 units per pixel, 1440
        // units per inch and extents of 15000 by 12000; at 4000 by 3000 the scale is 7.5 and the
        // inch 720.
        double scale = std::min(1440.0 / this->Resolution(), 30000.0 / side);
        Inch_ = std::clamp<int32_t>(static_cast<int32_t>(std::floor(this->Resolution() * scale)), 1, 1440);
        Scale_ = Inch_ / this->Resolution();
        // When the inch was clamped up to 1, the scale it implies can be too large, so it is cut
        // back until the longer side is 32000 units.
        if (side * Scale_ > 32000) Scale_ = 32000 / side;
        // Each extent is rounded and kept at least 1.
        ExtX_ = std::max<int32_t>(1, static_cast<int32_t>(std::lround(Width * Scale_)));
        ExtY_ = std::max<int32_t>(1, static_cast<int32_t>(std::lround(Height * Scale_)));
        // The window origin and extent set the page in these units, and WMF writes the y value
        // first.
        Record(0x020B, {0, 0});               // META_SETWINDOWORG (y, x)
        Record(0x020C, {ExtY_, ExtX_});       // META_SETWINDOWEXT (y, x)
        Record(0x0102, {1});                  // META_SETBKMODE TRANSPARENT
        Record(0x001E, {});                   // META_SAVEDC: the unclipped state
    }

    void FillPath(const TGPPath& Path, TGPARGB Color) override {
        if ((Color >> 24) == 0 || Path.Data().Empty()) return;
        // Polylines with fewer than two points are dropped, and when none are left nothing is
        // recorded.
        const auto lines = FlattenPath(Path, 0.25);
        std::vector<int32_t> counts;
        std::vector<int32_t> points;
        for (const TPolyline& line : lines) {
            if (line.Points.size() < 2) continue;
            counts.push_back(static_cast<int32_t>(line.Points.size()));
            for (const TGPPointF& p : line.Points) {
                points.push_back(X(p.X));
                points.push_back(Y(p.Y));
            }
        }
        if (counts.empty()) return;
        // A new WMF object takes the lowest free table slot; the slots are emptied after each
        // draw, so the pen lands in 0 and the brush in 1.
        CreatePen(PS_NULL, 0, 0);                  // object 0
        const uint32_t c = ColorRef(Color);
        // The brush is solid (style 0), with its colour as two 16-bit words, low word first, and
        // hatch 0.
        Record(0x02FC, {0, static_cast<int32_t>(c & 0xFFFF), static_cast<int32_t>(c >> 16), 0});  // brush: object 1
        Record(0x012D, {0});
        Record(0x012D, {1});
        Record(0x0106, {Path.FillMode == TGPFillMode::Winding ? 2 : 1});  // META_SETPOLYFILLMODE
        std::vector<int32_t> params;
        params.push_back(static_cast<int32_t>(counts.size()));
        params.insert(params.end(), counts.begin(), counts.end());
        params.insert(params.end(), points.begin(), points.end());
        // The record lists the polygon count, then each polygon's point count, then all the
        // points; every polyline is filled as a closed polygon.
        Record(0x0538, params);  // META_POLYPOLYGON
        // Deleting both objects frees slots 0 and 1 for the next draw.
        Record(0x01F0, {1});     // META_DELETEOBJECT
        Record(0x01F0, {0});
    }

    void StrokePath(const TGPPath& Path, const TGPPen& Pen) override {
        if ((Pen.Color >> 24) == 0 || Path.Data().Empty()) return;
        const double width = PenWidth(Pen);
        std::vector<TPolyline> lines = FlattenPath(Path, 0.25);
        const std::vector<double> dashes = PenDashes(Pen);
        if (!dashes.empty()) lines = DashPolylines(lines, dashes, Pen.DashOffset() * width);
        // The pen width is in WMF units: a 2-pixel pen at scale 15 is 30, kept between 1 and
        // 32767.
        const auto penWidth = static_cast<int32_t>(std::clamp(std::lround(width * Scale_), 1L, 32767L));
        CreatePen(PenStyle(Pen), penWidth, ColorRef(Pen.Color));
        Record(0x012D, {0});
        for (const TPolyline& line : lines) {
            if (line.Points.empty()) continue;
            std::vector<int32_t> params;
            // Only a line of more than two points is drawn closed.
            const bool closed = line.Closed && line.Points.size() > 2;
            for (const TGPPointF& p : line.Points) {
                params.push_back(X(p.X));
                params.push_back(Y(p.Y));
            }
            // A lone point is doubled so its caps still show.
            if (line.Points.size() == 1) params.insert(params.end(), {params[0], params[1]});
            // A closed line repeats its first two points, so its start becomes an inner corner
            // with a join rather than two caps.
            if (closed) params.insert(params.end(), {params[0], params[1], params[2], params[3]});
            // The point count goes first and includes the repeated points.
            params.insert(params.begin(), static_cast<int32_t>(params.size() / 2));
            Record(0x0325, params);  // META_POLYLINE
        }
        // Deleting the pen frees slot 0 again.
        Record(0x01F0, {0});
    }

    void DrawImage(const TBitmap& Pixels, bool Alpha, const TGPPointF P[3]) override {
        const int32_t iw = Pixels.Width(), ih = Pixels.Height();
        if (iw <= 0 || ih <= 0) return;
        const bool aligned = P[1].Y == P[0].Y && P[2].X == P[0].X && P[1].X > P[0].X && P[2].Y > P[0].Y;
        if (!aligned) {
            // Windows metafiles have no transforms: a turned image is drawn upright into its box (over white).
            TBitmap upright;
            TGPPointF box[3];
            if (UprightImage(Pixels, Alpha, P, upright, box)) DrawImage(upright, true, box);
            return;
        }
        // The destination is the box around all four corners, the fourth being P[1] + P[2] - P[0].
        const double xs[3] = {P[0].X, P[1].X, P[2].X}, ys[3] = {P[0].Y, P[1].Y, P[2].Y};
        const double x0 = std::min({xs[0], xs[1], xs[2], P[1].X + P[2].X - P[0].X});
        const double x1 = std::max({xs[0], xs[1], xs[2], P[1].X + P[2].X - P[0].X});
        const double y0 = std::min({ys[0], ys[1], ys[2], P[1].Y + P[2].Y - P[0].Y});
        const double y1 = std::max({ys[0], ys[1], ys[2], P[1].Y + P[2].Y - P[0].Y});
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
        // The record holds the source width and height in 16-bit fields.
        if (iw > 32767 || ih > 32767) return;
        // The bitmap header and pixels go inline as one 24-bit DIB.
        const std::string dib = DIBHeader(iw, ih, 24, Resolution()) + DIBBits(Pixels, Alpha, false);
        TBytes r;
        // Parameters in the record's order: raster operation, colour usage, source height, width, y, x,
        // destination height, width, y, x.
        r.U32(0x00CC0020);
        r.U16(0);
        r.I16(ih);
        r.I16(iw);
        r.I16(0);
        r.I16(0);
        r.I16(Y(y1) - Y(y0));
        r.I16(X(x1) - X(x0));
        r.I16(Y(y0));
        r.I16(X(x0));
        r.Raw(dib);
        // WMF records are counted in 16-bit words, so the data is padded to an even length.
        if (r.Data.size() % 2) r.U8(0);
        RawRecord(0x0F43, r.Data);  // META_STRETCHDIB
    }

    std::string Finish() override {
        // The restore closes the last save before the EOF record.
        Record(0x0127, {-1});  // META_RESTOREDC
        Record(0x0000, {});    // META_EOF
        TBytes file;
        // The placeable header.
        file.U32(0x9AC6CDD7);
        file.U16(0);
        file.I16(0);
        file.I16(0);
        file.I16(ExtX_);
        file.I16(ExtY_);
        file.U16(static_cast<uint16_t>(Inch_));
        file.U32(0);
        // The checksum is the XOR of the header's first ten little-endian 16-bit words, which are
        // its first 20 bytes.
        uint16_t sum = 0;
        for (size_t i = 0; i < 20; i += 2)
            sum ^= static_cast<uint16_t>(static_cast<uint8_t>(file.Data[i]) |
                                         (static_cast<uint8_t>(file.Data[i + 1]) << 8));
        file.U16(sum);
        // META_HEADER: memory metafile, version 3.
        file.U16(1);
        file.U16(9);
        file.U16(0x0300);
        // The size in words covers the 18-byte META_HEADER and the records, but not the placeable
        // header.
        file.U32(static_cast<uint32_t>((18 + Body_.Size()) / 2));
        file.U16(2);  // objects at once: a pen and a brush
        // The largest record in words; it starts at 3, the size of the EOF record.
        file.U32(MaxRecord_);
        file.U16(0);
        file.Raw(Body_.Data);
        return std::move(file.Data);
    }

protected:
    void ApplyClip() override {
        // Popping the last save drops the old clip, and saving again keeps the unclipped state.
        Record(0x0127, {-1});  // META_RESTOREDC
        Record(0x001E, {});    // META_SAVEDC
        // No paths here: the clip is the box the clip paths share, given once (LibreOffice loses all of a
        // clip intersected twice with the same box).
        if (Clip().empty()) return;
        const TGPRectF b = ClipBounds();
        // WMF parameters run in reverse: bottom, right, top, left.
        Record(0x0416, {Y(b.Y + b.Height), X(b.X + b.Width), Y(b.Y), X(b.X)});  // META_INTERSECTCLIPRECT
    }

private:
    // Pixels become units, kept within 16 bits: at scale 15, 3000 pixels would be 45000 and become
    // 32767.
    int32_t X(double v) const { return std::clamp<int32_t>(ClampI32(v * Scale_), -32768, 32767); }
    // Both axes use the same scale.
    int32_t Y(double v) const { return X(v); }

    // The style's low word, the width as the x of a point with y 0, and the colour split into two
    // 16-bit words.
    void CreatePen(uint32_t Style, int32_t Width, uint32_t Color) {
        Record(0x02FA, {static_cast<int32_t>(Style & 0xFFFF), Width, 0, static_cast<int32_t>(Color & 0xFFFF),
                        static_cast<int32_t>(Color >> 16)});  // META_CREATEPENINDIRECT
    }

    // Parameters are 16-bit words.
    void Record(uint16_t Function, const std::vector<int32_t>& Words) {
        // The size is in 16-bit words: the 4-byte size and the 2-byte function make 3, plus one
        // per parameter, and each parameter is cut to its low 16 bits.
        const auto size = static_cast<uint32_t>(3 + Words.size());
        Body_.U32(size);
        Body_.U16(Function);
        for (int32_t w : Words) Body_.U16(static_cast<uint16_t>(w));
        MaxRecord_ = std::max(MaxRecord_, size);
    }
    void Record(uint16_t Function, std::initializer_list<int32_t> Words) {
        Record(Function, std::vector<int32_t>(Words));
    }
    void RawRecord(uint16_t Function, const std::string& Data) {
        // The size is 3 words plus half the data's bytes, so the data must have even length, as
        // DrawImage ensures.
        const auto size = static_cast<uint32_t>(3 + Data.size() / 2);
        Body_.U32(size);
        Body_.U16(Function);
        Body_.Raw(Data);
        MaxRecord_ = std::max(MaxRecord_, size);
    }

    // The records collect here; the headers are built in Finish because they need the total size
    // and the largest record.
    TBytes Body_;
    uint32_t MaxRecord_ = 3;
    int32_t Inch_ = 72;
    double Scale_ = 1;
    int32_t ExtX_ = 1;
    int32_t ExtY_ = 1;
};

}  // namespace

std::unique_ptr<TVectorRecorder> CreateEMF(int32_t Width, int32_t Height, double Resolution) {
    // At 16 units per pixel, 2^26 pixels are 2^30 units, which still fits in an int32.
    if (Width > (1 << 26) || Height > (1 << 26)) return nullptr;
    return std::make_unique<TEMFRecorder>(Width, Height, Resolution);
}

// There is no size limit here: X and Y keep every coordinate within 16 bits whatever the page
// size.
std::unique_ptr<TVectorRecorder> CreateWMF(int32_t Width, int32_t Height, double Resolution) {
    return std::make_unique<TWMFRecorder>(Width, Height, Resolution);
}

}  // namespace brinvale::metafile
