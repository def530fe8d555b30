/*
 * Holds the geometry helpers the format writers share, the format-independent half of
 * TVectorRecorder, the factory and the EMF and DIB byte builders. FlattenPath walks a path's
 * segments into polylines, splitting each curve through FlattenCurve. DashPolylines then cuts
 * those polylines into one open polyline per dash. FillPathWithBrush paints a non-solid brush into
 * a pf32bit bitmap, pushes the path onto the clip, hands the bitmap to the format's DrawImage and
 * puts the old clip back. An EMF is built by WriteEMFHeader, then the writer's records, then
 * FinishEMF, which fills in the size and count fields the header left at zero.
 */
#include "platform/PlatformMetafile.h"

#include <algorithm>
#include <cmath>

#include "platform/PlatformCairo.h"
#include "platform/PlatformCanvas.h"
#include "platform/PlatformMetafileInternal.h"
#include "platform/PlatformStream.h"

namespace brinvale {

using cairolayer::TSafePath;

namespace {

// Images drawn for a brush fill are kept below this many pixels; a larger one is drawn coarser.
constexpr double kMaxBrushImagePixels = 16.0 * 1024 * 1024;
// A dashed line repeats its pattern at most this many times.
constexpr double kMaxDashPeriods = 100000;

// Appends the curve's points after p0, never p0 itself, which the caller already holds. d1 and d2
// are each control point's distance from the chord times the chord's length, so the test means
// dist1 + dist2 <= sqrt(tol2), or 4 x Tolerance. When the chord has no length, the curve is flat
// only if both control points sit on p0. Depth 12 caps one curve at 4096 pieces.
void FlattenCurve(std::vector<TGPPointF>& out, TGPPointF p0, TGPPointF p1, TGPPointF p2, TGPPointF p3, double tol2,
                  int depth) {
    const double dx = p3.X - p0.X, dy = p3.Y - p0.Y;
    const double d1 = std::fabs((p1.X - p3.X) * dy - (p1.Y - p3.Y) * dx);
    const double d2 = std::fabs((p2.X - p3.X) * dy - (p2.Y - p3.Y) * dx);
    const double chord2 = dx * dx + dy * dy;
    const bool flat = chord2 > 0 ? (d1 + d2) * (d1 + d2) <= tol2 * chord2
                                 : std::hypot(p1.X - p0.X, p1.Y - p0.Y) + std::hypot(p2.X - p0.X, p2.Y - p0.Y) <= 1e-9;
    if (depth >= 12 || flat) {
        out.push_back(p3);
        return;
    }
    // De Casteljau split at t = 0.5: m lies on the curve, and the two halves have their own
    // control points.
    auto mid = [](TGPPointF a, TGPPointF b) { return TGPPointF{(a.X + b.X) / 2, (a.Y + b.Y) / 2}; };
    const TGPPointF p01 = mid(p0, p1), p12 = mid(p1, p2), p23 = mid(p2, p3);
    const TGPPointF p012 = mid(p01, p12), p123 = mid(p12, p23), m = mid(p012, p123);
    FlattenCurve(out, p0, p01, p012, m, tol2, depth + 1);
    FlattenCurve(out, m, p123, p23, p3, tol2, depth + 1);
}

// A copy of the brush whose pattern is moved by (DX, DY), done by appending a translation to its
// transform. A solid brush is copied unchanged because it has no position. Any other brush type
// gives null, and FillPathWithBrush then paints nothing.
std::unique_ptr<TGPBrush> ShiftedBrush(const TGPBrush& Brush, double DX, double DY) {
    const TGPMatrix shift{1, 0, 0, 1, DX, DY};
    if (auto* s = dynamic_cast<const TGPSolidBrush*>(&Brush)) return std::make_unique<TGPSolidBrush>(*s);
    if (auto* l = dynamic_cast<const TGPLinearGradientBrush*>(&Brush)) {
        auto b = std::make_unique<TGPLinearGradientBrush>(*l);
        b->Transform.Multiply(shift, TGPMatrixOrder::Append);
        return b;
    }
    if (auto* r = dynamic_cast<const TGPRadialGradientBrush*>(&Brush)) {
        auto b = std::make_unique<TGPRadialGradientBrush>(*r);
        b->Transform.Multiply(shift, TGPMatrixOrder::Append);
        return b;
    }
    if (auto* t = dynamic_cast<const TGPTextureBrush*>(&Brush)) {
        auto b = std::make_unique<TGPTextureBrush>(*t);
        b->Transform.Multiply(shift, TGPMatrixOrder::Append);
        return b;
    }
    return nullptr;
}

}  // namespace

// ---- helpers ----

std::vector<TPolyline> FlattenPath(const TGPPath& Path, double Tolerance) {
    std::vector<TPolyline> lines;
    // Worked value: the default Tolerance of 0.1 gives tol2 = 0.16, so a piece counts as flat once
    // its control points are within 0.4 pixels of the chord in total.
    const double tol2 = Tolerance * Tolerance * 16;
    for (const TSafePath::TSegment& s : Path.Data().Segments()) {
        switch (s.Kind) {
            // A move always opens a new open polyline, even one left with only that point.
            case TSafePath::KindMove: lines.push_back({{{s.X[0], s.Y[0]}}, false}); break;
            case TSafePath::KindLine:
                // A line or curve before any move starts a figure; a curve starts it from (0, 0).
                if (lines.empty()) lines.push_back({});
                lines.back().Points.push_back({s.X[0], s.Y[0]});
                break;
            case TSafePath::KindCurve: {
                if (lines.empty()) lines.push_back({{{0, 0}}, false});
                auto& pts = lines.back().Points;
                if (pts.empty()) pts.push_back({0, 0});
                FlattenCurve(pts, pts.back(), {s.X[0], s.Y[0]}, {s.X[1], s.Y[1]}, {s.X[2], s.Y[2]}, tol2, 0);
                break;
            }
            case TSafePath::KindClose:
                // Only flags the figure. DashPolylines adds the closing segment back to the first
                // point.
                if (!lines.empty()) lines.back().Closed = true;
                break;
        }
    }
    return lines;
}

// An odd pattern is doubled so that on and off lengths keep alternating: {3} becomes {3, 3}, and
// {2, 1, 4} becomes {2, 1, 4, 2, 1, 4}. Negative, NaN or infinite lengths, an empty pattern or a
// zero period leave the lines as they came, so they are drawn solid.
std::vector<TPolyline> DashPolylines(const std::vector<TPolyline>& Lines, const std::vector<double>& Dashes,
                                     double Offset, const TGPMatrix& Measure) {
    // The length of a step from a to b, as Measure sees it.
    auto distance = [&Measure](const TGPPointF& a, const TGPPointF& b) {
        const double dx = b.X - a.X, dy = b.Y - a.Y;
        return std::hypot(Measure.M11 * dx + Measure.M21 * dy, Measure.M12 * dx + Measure.M22 * dy);
    };
    std::vector<double> pattern = Dashes;
    if (pattern.size() % 2) pattern.insert(pattern.end(), Dashes.begin(), Dashes.end());
    double period = 0;
    for (double d : pattern) {
        if (!(d >= 0) || !std::isfinite(d)) return Lines;
        period += d;
    }
    if (pattern.empty() || !(period > 0) || !std::isfinite(period)) return Lines;
    // Dashes finer than pixels over a long path would only make a huge file: such a line is drawn solid.
    double length = 0;
    for (const TPolyline& line : Lines)
        for (size_t i = 1; i < line.Points.size(); ++i)
            length += distance(line.Points[i - 1], line.Points[i]);
    // Written as a negated test so that a NaN length also falls back to solid.
    if (!(length / period <= kMaxDashPeriods)) return Lines;
    std::vector<TPolyline> out;
    for (const TPolyline& line : Lines) {
        std::vector<TGPPointF> pts = line.Points;
        if (line.Closed && !pts.empty()) pts.push_back(pts.front());
        if (pts.empty()) continue;
        // Each figure starts the pattern afresh at the offset.
        double phase = std::fmod(std::isfinite(Offset) ? Offset : 0, period);
        if (phase < 0) phase += period;
        size_t index = 0;
        // A zero-length dash at the phase is still drawn (a dot); a longer one that the phase has just used
        // up is not.
        while (phase > pattern[index] || (phase == pattern[index] && pattern[index] > 0)) {
            phase -= pattern[index];
            index = (index + 1) % pattern.size();
        }
        double left = pattern[index] - phase;  // of the current dash or gap
        bool on = index % 2 == 0;
        TPolyline current;
        if (on) current.Points.push_back(pts[0]);
        for (size_t i = 1; i < pts.size(); ++i) {
            TGPPointF a = pts[i - 1];
            const TGPPointF b = pts[i];
            double segment = distance(a, b);
            // Each dash or gap boundary that falls inside the segment cuts it, at a fraction of
            // the segment measured by Measure. Because the test is >=, a boundary exactly at b is
            // cut there. A zero-length dash that follows loops again with t = 0 and gives the same
            // point twice.
            while (segment >= left) {
                const double t = segment > 0 ? left / segment : 0;
                const TGPPointF cut{a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t};
                if (on) {
                    current.Points.push_back(cut);
                    out.push_back(std::move(current));
                    current = {};
                } else {
                    current.Points.push_back(cut);
                }
                on = !on;
                segment -= left;
                a = cut;
                index = (index + 1) % pattern.size();
                left = pattern[index];
            }
            // What the segment did not use is taken from the current dash or gap, and the rest
            // carries over to the next segment.
            left -= segment;
            if (on) current.Points.push_back(b);
        }
        // A dash that would start just where the figure ends has no length of its own: none is drawn.
        const bool empty = current.Points.size() == 2 && current.Points[0].X == current.Points[1].X &&
                           current.Points[0].Y == current.Points[1].Y;
        if (on && current.Points.size() >= 2 && !empty) out.push_back(std::move(current));
    }
    return out;
}

// Curve segments count all three points, control points included. Close segments count none.
// Non-finite coordinates are skipped. A path with no finite point leaves the infinities in place,
// so the comparison below fails and an empty box comes back.
TGPRectF PathBounds(const TGPPath& Path) {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const TSafePath::TSegment& s : Path.Data().Segments()) {
        const int n = s.Kind == TSafePath::KindCurve ? 3 : s.Kind == TSafePath::KindClose ? 0 : 1;
        for (int i = 0; i < n; ++i) {
            if (!std::isfinite(s.X[i]) || !std::isfinite(s.Y[i])) continue;
            x0 = std::min(x0, s.X[i]);
            y0 = std::min(y0, s.Y[i]);
            x1 = std::max(x1, s.X[i]);
            y1 = std::max(y1, s.Y[i]);
        }
    }
    if (!(x1 >= x0) || !(y1 >= y0)) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// Rebuilt one segment at a time, keeping the current point in x and y, because AddLine and
// AddBezier take their start point explicitly. The path's fill mode is carried over.
TGPPath TranslatedPath(const TGPPath& Path, double DX, double DY) {
    TGPPath out(Path.FillMode);
    double x = 0, y = 0;
    for (const TSafePath::TSegment& s : Path.Data().Segments()) {
        switch (s.Kind) {
            case TSafePath::KindMove:
                out.StartFigure();
                x = s.X[0] + DX;
                y = s.Y[0] + DY;
                break;
            case TSafePath::KindLine:
                out.AddLine(x, y, s.X[0] + DX, s.Y[0] + DY);
                x = s.X[0] + DX;
                y = s.Y[0] + DY;
                break;
            case TSafePath::KindCurve:
                out.AddBezier(x, y, s.X[0] + DX, s.Y[0] + DY, s.X[1] + DX, s.Y[1] + DY, s.X[2] + DX, s.Y[2] + DY);
                x = s.X[2] + DX;
                y = s.Y[2] + DY;
                break;
            case TSafePath::KindClose: out.CloseFigure(); break;
        }
    }
    return out;
}

// ---- recorder ----

TVectorRecorder::TVectorRecorder(int32_t Width, int32_t Height, double Resolution)
    : Width_(Width), Height_(Height), Resolution_(Resolution > 0 && std::isfinite(Resolution) ? Resolution : 72) {}

TVectorRecorder::~TVectorRecorder() = default;

// Each call hands the whole new list to the format through ApplyClip, so removing a path also
// reaches the output.
void TVectorRecorder::SetClip(const std::vector<std::shared_ptr<const TGPPath>>& Paths) {
    Clip_ = Paths;
    ApplyClip();
}

// Starts from the whole frame and narrows it by each clip path's box. A clip path with an empty
// box leaves nothing. An empty result keeps its corner and has zero size.
TGPRectF TVectorRecorder::ClipBounds() const {
    double x0 = 0, y0 = 0, x1 = Width_, y1 = Height_;
    for (const auto& p : Clip_) {
        const TGPRectF b = PathBounds(*p);
        x0 = std::max(x0, b.X);
        y0 = std::max(y0, b.Y);
        x1 = std::min(x1, b.X + b.Width);
        y1 = std::min(y1, b.Y + b.Height);
    }
    if (!(x1 > x0) || !(y1 > y0)) return {x0, y0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

// The image covers the path's box intersected with the clip's box, snapped outward to whole
// pixels. If that is empty, nothing is drawn.
void TVectorRecorder::FillPathWithBrush(const TGPBrush& Brush, const TGPPath& Path) {
    if (auto* solid = dynamic_cast<const TGPSolidBrush*>(&Brush)) {
        FillPath(Path, solid->Color);
        return;
    }
    const TGPRectF pathBox = PathBounds(Path), clipBox = ClipBounds();
    const double bx0 = std::max(pathBox.X, clipBox.X), by0 = std::max(pathBox.Y, clipBox.Y);
    const double bx1 = std::min(pathBox.X + pathBox.Width, clipBox.X + clipBox.Width);
    const double by1 = std::min(pathBox.Y + pathBox.Height, clipBox.Y + clipBox.Height);
    if (!(bx1 > bx0) || !(by1 > by0)) return;
    const double x0 = std::floor(bx0), y0 = std::floor(by0);
    const double w = std::ceil(bx1) - x0, h = std::ceil(by1) - y0;
    // The image is made at device pixels, or coarser when the area is huge.
    const double scale = std::min(1.0, std::sqrt(kMaxBrushImagePixels / (w * h)));
    const auto iw = static_cast<int32_t>(std::max(1.0, std::ceil(w * scale)));
    const auto ih = static_cast<int32_t>(std::max(1.0, std::ceil(h * scale)));
    TBitmap image(iw, ih, TPixelFormat::pf32bit);
    // Starts fully transparent, which also keeps every pixel transparent when no graphics can be
    // made or the brush type is unknown.
    std::memset(image.Bits(), 0, static_cast<size_t>(image.BytesPerScanLine()) * ih);
    uint32_t token = 0;
    GdiplusStartup(token);
    {
        TCanvas canvas(image, true);
        std::unique_ptr<TGPGraphics> graphics;
        if (TGPGraphics::FromCanvas(canvas, graphics) == TGPStatus::Ok) {
            graphics->SetSmoothingMode(TGPSmoothingMode::AntiAlias);
            graphics->SetPixelOffsetMode(TGPPixelOffsetMode::Half);
            std::unique_ptr<TGPBrush> shifted = ShiftedBrush(Brush, -x0, -y0);
            // The scale is appended after the shift, so the brush's device coordinates map first
            // to the box's origin and then into the smaller image.
            if (shifted && scale < 1) {
                const TGPMatrix s{scale, 0, 0, scale, 0, 0};
                const auto order = TGPMatrixOrder::Append;
                if (auto* l = dynamic_cast<TGPLinearGradientBrush*>(shifted.get())) l->Transform.Multiply(s, order);
                if (auto* r = dynamic_cast<TGPRadialGradientBrush*>(shifted.get())) r->Transform.Multiply(s, order);
                if (auto* t = dynamic_cast<TGPTextureBrush*>(shifted.get())) t->Transform.Multiply(s, order);
            }
            // The whole box is painted; the path clips it where the format can, and its coverage is the
            // image's alpha where the format takes alpha.
            TGPPath box(TGPFillMode::Winding);
            box.AddLine(0, 0, iw, 0);
            box.AddLine(iw, 0, iw, ih);
            box.AddLine(iw, ih, 0, ih);
            box.CloseFigure();
            if (shifted) graphics->FillPath(*shifted, box);
        }
        // Flushed inside the block, so the canvas's drawing is in the bitmap before DrawImage
        // reads it.
        canvas.Flush();
    }
    GdiplusShutdown(token);
    // The path is added as an extra clip only for this one image, and the old clip is restored
    // afterwards. Both SetClip calls go through ApplyClip, so the format sees the change and the
    // restore in order.
    const auto saved = Clip_;
    auto clip = saved;
    clip.push_back(std::make_shared<const TGPPath>(Path));
    SetClip(clip);
    // The corners use the unscaled box, so a coarser image is stretched back over the full device
    // area.
    const TGPPointF points[3] = {{x0, y0}, {x0 + w, y0}, {x0, y0 + h}};
    DrawImage(image, true, points);
    SetClip(saved);
}

bool TVectorRecorder::UprightImage(const TBitmap& Pixels, bool Alpha, const TGPPointF P[3], TBitmap& Upright,
                                   TGPPointF Box[3]) const {
    // The fourth corner of the parallelogram is P1 + P2 - P0. All four corners must be finite.
    const double xs[4] = {P[0].X, P[1].X, P[2].X, P[1].X + P[2].X - P[0].X};
    const double ys[4] = {P[0].Y, P[1].Y, P[2].Y, P[1].Y + P[2].Y - P[0].Y};
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) return false;
    // Only the part within the frame is kept.
    const double x0 = std::floor(std::max(*std::min_element(xs, xs + 4), 0.0));
    const double y0 = std::floor(std::max(*std::min_element(ys, ys + 4), 0.0));
    const double x1 = std::ceil(std::min(*std::max_element(xs, xs + 4), double(Width_)));
    const double y1 = std::ceil(std::min(*std::max_element(ys, ys + 4), double(Height_)));
    if (!(x1 > x0) || !(y1 > y0)) return false;
    // Uses the same pixel cap and sizing as FillPathWithBrush.
    const double scale = std::min(1.0, std::sqrt(kMaxBrushImagePixels / ((x1 - x0) * (y1 - y0))));
    const auto w = static_cast<int32_t>(std::max(1.0, std::ceil((x1 - x0) * scale)));
    const auto h = static_cast<int32_t>(std::max(1.0, std::ceil((y1 - y0) * scale)));
    Upright = TBitmap(w, h, TPixelFormat::pf32bit);
    std::memset(Upright.Bits(), 0, static_cast<size_t>(Upright.BytesPerScanLine()) * h);
    uint32_t token = 0;
    GdiplusStartup(token);
    {
        TCanvas canvas(Upright, true);
        std::unique_ptr<TGPGraphics> graphics;
        if (TGPGraphics::FromCanvas(canvas, graphics) == TGPStatus::Ok) {
            // Nearest-neighbour sampling copies source pixels without blending them.
            graphics->SetInterpolationMode(TGPInterpolationMode::NearestNeighbor);
            const TGPPointF at[3] = {{(P[0].X - x0) * scale, (P[0].Y - y0) * scale},
                                     {(P[1].X - x0) * scale, (P[1].Y - y0) * scale},
                                     {(P[2].X - x0) * scale, (P[2].Y - y0) * scale}};
            const std::unique_ptr<TGPImage> image =
                TGPImage::FromBitmap(Pixels, Alpha && Pixels.PixelFormat() == TPixelFormat::pf32bit);
            graphics->DrawImagePoints(*image, at, 3);
        }
        canvas.Flush();
    }
    GdiplusShutdown(token);
    // The box holds device coordinates before scaling, so the caller draws the upright image over
    // the frame area it came from.
    Box[0] = {x0, y0};
    Box[1] = {x1, y0};
    Box[2] = {x0, y1};
    return true;
}

std::unique_ptr<TVectorRecorder> CreateVectorRecorder(TVectorFormat Format, int32_t Width, int32_t Height,
                                                      double Resolution) {
    // Only empty frames are refused here. Each format's own creator decides about sides it cannot
    // hold.
    if (Width <= 0 || Height <= 0) return nullptr;
    switch (Format) {
        case TVectorFormat::WMF: return metafile::CreateWMF(Width, Height, Resolution);
        case TVectorFormat::EMF: return metafile::CreateEMF(Width, Height, Resolution);
        case TVectorFormat::EMFPlus: return metafile::CreateEMFPlus(Width, Height, Resolution);
        case TVectorFormat::EPS: return metafile::CreateEPS(Width, Height, Resolution);
    }
    return nullptr;
}

void TMetafile::SaveToStream(TStream& Stream) const {
    for (size_t at = 0; at < Data.size();) {
        // Written in pieces of at most 2^30 bytes, since WriteBuffer takes an int32_t count.
        const auto n = static_cast<int32_t>(std::min<size_t>(Data.size() - at, 1 << 30));
        Stream.WriteBuffer(Data.data() + at, n);
        at += n;
    }
}

// ---- shared by the writers ----

namespace metafile {

// Builds a 40-byte BITMAPINFOHEADER. Rows are padded to 4 bytes: Width 3 at 24 bits gives (72 +
// 31) / 32 x 4 = 12 bytes. 96 dpi gives lround(96000 / 25.4) = 3780 pixels per metre.
std::string DIBHeader(int32_t Width, int32_t Height, int BitCount, double Resolution) {
    TBytes b;
    const int64_t stride = ((int64_t{Width} * BitCount + 31) / 32) * 4;
    const auto ppm = static_cast<int32_t>(std::lround(Resolution * 1000 / 25.4));
    b.U32(40);
    b.I32(Width);
    b.I32(Height);  // bottom-up
    b.U16(1);
    b.U16(BitCount);
    b.U32(0);  // BI_RGB
    b.U32(static_cast<uint32_t>(stride * Height));
    b.I32(ppm);
    b.I32(ppm);
    b.U32(0);
    b.U32(0);
    return b.Data;
}

std::string DIBBits(const TBitmap& Pixels, bool Alpha, bool Premultiplied32) {
    const int32_t w = Pixels.Width(), h = Pixels.Height();
    const int bpp = Premultiplied32 ? 4 : 3;
    const size_t stride = ((size_t(w) * bpp * 8 + 31) / 32) * 4;
    // Rows are stored from the bottom up to match the positive height in DIBHeader, so source row
    // y goes to row h - 1 - y.
    std::string bits(stride * h, '\0');
    const int src = Pixels.PixelFormat() == TPixelFormat::pf32bit ? 4 : 3;
    // Pixel formats other than 24 and 32 bits are converted to 24 bits on a copy. Their alpha then
    // counts as 255.
    const bool convert = Pixels.PixelFormat() != TPixelFormat::pf32bit && Pixels.PixelFormat() != TPixelFormat::pf24bit;
    TBitmap converted;
    const TBitmap* from = &Pixels;
    if (convert) {
        converted = Pixels;
        converted.SetPixelFormat(TPixelFormat::pf24bit);
        from = &converted;
    }
    const int srcBytes = convert ? 3 : src;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = from->ScanLine(y);
        auto* out = reinterpret_cast<uint8_t*>(&bits[stride * (h - 1 - y)]);
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = row + x * srcBytes;
            // Worked example for channel 200 at alpha 128: premultiplied gives 25727 / 255 = 100,
            // and over white gives 58112 / 255 = 227.
            const unsigned a = Alpha && srcBytes == 4 ? p[3] : 255;
            for (int c = 0; c < 3; ++c) {
                // Premultiplied for AlphaBlend; over white for a format without alpha.
                out[x * bpp + c] = Premultiplied32 ? static_cast<uint8_t>((p[c] * a + 127) / 255)
                                                   : static_cast<uint8_t>((p[c] * a + 255 * (255 - a) + 127) / 255);
            }
            if (Premultiplied32) out[x * bpp + 3] = static_cast<uint8_t>(a);
        }
    }
    return bits;
}

// Writes the 108-byte EMR_HEADER. The size, record and handle fields are left at zero at offsets
// 48, 52 and 56 for FinishEMF to fill in. DeviceUnits scales pixels into the record's device
// units.
void WriteEMFHeader(TBytes& Out, int32_t Width, int32_t Height, double Resolution, int32_t DeviceUnits) {
    const double mmPerPixel = 25.4 / Resolution;
    Out.U32(1);    // EMR_HEADER
    Out.U32(108);  // with both extensions
    // Bounds, inclusive, in device units.
    Out.I32(0);
    Out.I32(0);
    Out.I32(ClampI32(double(Width) * DeviceUnits) - 1);
    Out.I32(ClampI32(double(Height) * DeviceUnits) - 1);
    // Frame, inclusive, in 0.01 mm.
    Out.I32(0);
    Out.I32(0);
    // Worked example: at 96 dpi a pixel is 0.2646 mm, so a width of 960 gives 254 mm and an
    // inclusive frame edge of 25399.
    Out.I32(ClampI32(Width * mmPerPixel * 100) - 1);
    Out.I32(ClampI32(Height * mmPerPixel * 100) - 1);
    Out.U32(0x464D4520);  // " EMF"
    Out.U32(0x00010000);
    Out.U32(0);  // bytes, patched
    Out.U32(0);  // records, patched
    Out.U16(0);  // handles, patched
    Out.U16(0);
    Out.U32(0);  // no description
    Out.U32(0);
    Out.U32(0);  // no palette
    // The reference device is the page itself.
    Out.I32(ClampI32(double(Width) * DeviceUnits));
    Out.I32(ClampI32(double(Height) * DeviceUnits));
    // Millimetres are at least 1, so a tiny page still has a nonzero reference device.
    Out.I32(std::max(1, ClampI32(Width * mmPerPixel)));
    Out.I32(std::max(1, ClampI32(Height * mmPerPixel)));
    Out.U32(0);  // no pixel format
    Out.U32(0);
    Out.U32(0);  // no OpenGL
    Out.I32(ClampI32(Width * mmPerPixel * 1000));
    Out.I32(ClampI32(Height * mmPerPixel * 1000));
}

// Must come once, after every record, since it measures the whole buffer. The 20-byte EMR_EOF has
// no palette entries, a palette offset of 16 and a last-size of 20. Records + 1 counts that EOF
// record itself.
void FinishEMF(TBytes& Out, uint32_t Records, uint16_t Handles) {
    Out.U32(14);  // EMR_EOF
    Out.U32(20);
    Out.U32(0);
    Out.U32(16);
    Out.U32(20);
    Out.PutU32At(48, static_cast<uint32_t>(Out.Size()));
    Out.PutU32At(52, Records + 1);
    Out.PutU16At(56, Handles);
}

}  // namespace metafile

}  // namespace brinvale
