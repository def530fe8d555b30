#include "platform/PlatformCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/PlatformCairo.h"
#include "platform/PlatformStream.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define BRINVALE_PACK_SSSE3 1
#endif

namespace brinvale {

using cairolayer::TSafePath;
using cairolayer::TSurface;

namespace {

uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

uint8_t Premultiply(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 127) / 255); }

void SetSourceColor(cairo_t* cr, uint32_t color) {
    cairo_set_source_rgb(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, ((color >> 16) & 0xFF) / 255.0);
}

// A context for one GDI operation: no anti-aliasing, integer pixel grid.
cairo_t* NewGdiContext(TSurface& surface) {
    cairo_t* cr = cairo_create(surface.Surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    return cr;
}

// The first pixels of a row of 4-byte pixels moved to 3-byte ones in place, four at a time with the
// processor's byte shuffle; returns how many were moved (none without it). Each store of 16 bytes carries
// 4 bytes too many, which land on source bytes already read and are overwritten by the next store; the
// last pixel of the row is left to the caller.
#ifdef BRINVALE_PACK_SSSE3
__attribute__((target("ssse3"))) int32_t PackPixelsSSSE3(const uint8_t* from, uint8_t* to, int32_t w) {
    const __m128i order = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int32_t x = 0;
    for (; x + 4 < w; x += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + size_t(x) * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + size_t(x) * 3), _mm_shuffle_epi8(four, order));
    }
    return x;
}
int32_t PackPixels(const uint8_t* from, uint8_t* to, int32_t w) {
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    return ssse3 ? PackPixelsSSSE3(from, to, w) : 0;
}
#else
int32_t PackPixels(const uint8_t*, uint8_t*, int32_t) { return 0; }
#endif

}  // namespace

void BitmapToSurfacePixels(const TBitmap& Bitmap, uint8_t* Data, int32_t Stride, bool Alpha) {
    const bool direct = Bitmap.PixelFormat() == TPixelFormat::pf24bit || Bitmap.PixelFormat() == TPixelFormat::pf32bit;
    for (int32_t y = 0; y < Bitmap.Height(); ++y) {
        const uint8_t* from = Bitmap.ScanLine(y);
        auto* to = Data + static_cast<size_t>(y) * Stride;
        if (Bitmap.PixelFormat() == TPixelFormat::pf32bit) {
            for (int32_t x = 0; x < Bitmap.Width(); ++x) {
                const uint8_t* p = from + x * 4;
                const uint8_t a = Alpha ? p[3] : 0xFF;
                if (a == 0xFF) {  // nothing to premultiply
                    Store32(to + x * 4, 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0]);
                    continue;
                }
                Store32(to + x * 4, (uint32_t{a} << 24) | (uint32_t{Premultiply(p[2], a)} << 16) |
                                        (uint32_t{Premultiply(p[1], a)} << 8) | Premultiply(p[0], a));
            }
        } else if (direct) {
            for (int32_t x = 0; x < Bitmap.Width(); ++x) {
                const uint8_t* p = from + x * 3;
                Store32(to + x * 4, 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0]);
            }
        } else {
            for (int32_t x = 0; x < Bitmap.Width(); ++x) {
                const uint32_t c = Bitmap.GetPixel(x, y);
                Store32(to + x * 4, 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
            }
        }
    }
}

void SurfacePixelsToBitmap(const uint8_t* Data, int32_t Stride, bool Alpha, TBitmap& Bitmap) {
    for (int32_t y = 0; y < Bitmap.Height(); ++y) {
        const uint8_t* from = Data + static_cast<size_t>(y) * Stride;
        uint8_t* to = Bitmap.ScanLine(y);
        for (int32_t x = 0; x < Bitmap.Width(); ++x) {
            const uint32_t v = Load32(from + x * 4);
            uint8_t a = static_cast<uint8_t>(v >> 24);
            uint8_t r = static_cast<uint8_t>(v >> 16), g = static_cast<uint8_t>(v >> 8), b = static_cast<uint8_t>(v);
            if (Alpha && a != 0xFF) {
                // Back from premultiplied; a fully transparent pixel has no colour.
                r = a ? static_cast<uint8_t>(std::min(255, (r * 255 + a / 2) / a)) : 0;
                g = a ? static_cast<uint8_t>(std::min(255, (g * 255 + a / 2) / a)) : 0;
                b = a ? static_cast<uint8_t>(std::min(255, (b * 255 + a / 2) / a)) : 0;
            }
            switch (Bitmap.PixelFormat()) {
                case TPixelFormat::pf24bit:
                    to[x * 3] = b;
                    to[x * 3 + 1] = g;
                    to[x * 3 + 2] = r;
                    break;
                case TPixelFormat::pf32bit:
                    to[x * 4] = b;
                    to[x * 4 + 1] = g;
                    to[x * 4 + 2] = r;
                    if (Alpha) to[x * 4 + 3] = a;
                    break;
                default: Bitmap.SetPixel(x, y, r | (uint32_t{g} << 8) | (uint32_t{b} << 16)); break;
            }
        }
    }
}

struct TCanvas::TGdiPath {
    TSafePath Path;
    bool Recording = false;
    double X = 0;
    double Y = 0;
};

TCanvas::TCanvas(TBitmap& Bitmap, bool AlphaChannel)
    : Bitmap_(Bitmap), Surface_(std::make_unique<TSurface>()), Path_(std::make_unique<TGdiPath>()) {
    CreateSurface(Bitmap.Width(), Bitmap.Height(), AlphaChannel && Bitmap.PixelFormat() == TPixelFormat::pf32bit);
    BitmapToSurfacePixels(Bitmap_, Surface_->Memory.data(), Surface_->Stride, Surface_->Alpha);
    cairo_surface_mark_dirty(Surface_->Surface);
}

TCanvas::TCanvas(TBitmap& Bitmap, int32_t Width, int32_t Height, uint32_t StartColor)
    : Bitmap_(Bitmap), Surface_(std::make_unique<TSurface>()), Path_(std::make_unique<TGdiPath>()), NewPicture_(true) {
    // Memory of 0xFF bytes is already white: one pass over the page instead of two.
    CreateSurface(std::max(Width, 0), std::max(Height, 0), false, (StartColor & 0xFFFFFF) == 0xFFFFFF ? 0xFF : 0);
    if ((StartColor & 0xFFFFFF) == 0xFFFFFF) return;
    cairo_t* cr = cairo_create(Surface_->Surface);
    SetSourceColor(cr, StartColor);
    cairo_paint(cr);
    cairo_destroy(cr);
}

void TCanvas::CreateSurface(int32_t Width, int32_t Height, bool AlphaChannel, uint8_t Fill) {
    if (Width > MaxSide || Height > MaxSide) throw EOutOfResources("Not enough storage is available to process this command");
    Surface_->Width = Width;
    Surface_->Height = Height;
    Surface_->Alpha = AlphaChannel;
    const cairo_format_t format = AlphaChannel ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    const int32_t w = std::max(Width, 1), h = std::max(Height, 1);
    Surface_->Stride = cairo_format_stride_for_width(format, w);
    if (Surface_->Stride <= 0 || size_t(Surface_->Stride) * size_t(h) > TBitmap::MaxBytes + size_t{64} * 1024 * 1024)
        throw EOutOfResources("Not enough storage is available to process this command");
    const size_t bytes = size_t(Surface_->Stride) * size_t(h);
    if (NewPicture_) {
        // The last page's memory, when it is large enough; else it goes before a new block is taken.
        TPixelMemory spare = TakeSparePixelMemory();
        if (spare.capacity() >= bytes) Surface_->Memory = std::move(spare);
    }
    ReservePixelMemory(Surface_->Memory, bytes);
    Surface_->Memory.assign(bytes, Fill);
    Surface_->Surface = cairo_image_surface_create_for_data(Surface_->Memory.data(), format, w, h, Surface_->Stride);
    if (cairo_surface_status(Surface_->Surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(Surface_->Surface);
        throw EOutOfResources("Not enough storage is available to process this command");
    }
}

TCanvas::~TCanvas() {
    try {
        if (NewPicture_ && !PictureSaved_)
            AdoptPicture();
        else if (!NewPicture_)
            Flush();
    } catch (...) {
        // The bitmap was resized under the canvas, or memory ran out: nothing sensible to write back.
    }
    cairo_surface_destroy(Surface_->Surface);
    // A saved picture's memory serves the next page.
    if (PictureSaved_) KeepSparePixelMemory(std::move(Surface_->Memory));
}

namespace {

// One row of W 4-byte pixels as a 24-bit bitmap row of Stride bytes (padding zeroed). To may be From
// itself: front to back, the 3-byte pixels never overtake the 4-byte ones still to be read. A pixel is
// moved as one 4-byte word: its fourth byte lands where the next pixel goes, before the next pixel's
// source, and is overwritten by it; the row's last pixel goes byte by byte.
void PackRow(const uint8_t* from, uint8_t* to, int32_t w, int64_t stride) {
    for (int32_t x = PackPixels(from, to, w); x + 1 < w; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, from + size_t(x) * 4, 4);
        std::memcpy(to + size_t(x) * 3, &pixel, 4);
    }
    if (w > 0) {
        const size_t x = size_t(w) - 1;
        to[x * 3] = from[x * 4];
        to[x * 3 + 1] = from[x * 4 + 1];
        to[x * 3 + 2] = from[x * 4 + 2];
    }
    std::fill(to + size_t(w) * 3, to + stride, uint8_t{0});
}

}  // namespace

void TCanvas::SavePicture(TStream& Stream) {
    if (!NewPicture_ || Surface_->Alpha) {
        Flush();
        Bitmap_.SaveToStream(Stream);
        return;
    }
    cairo_surface_flush(Surface_->Surface);
    const int32_t w = Surface_->Width, h = Surface_->Height;
    const int64_t stride = TBitmap::BytesPerScanLine(w, TPixelFormat::pf24bit);
    WriteBitmapFileHeader(Stream, w, h, TPixelFormat::pf24bit, {});
    // The file takes the bottom row first. A block of rows is packed at a time, read top down as the memory
    // lies, into a buffer that is still in the cache when it goes to the stream: the page is read once and
    // no 24-bit copy of it is written to memory and read back. Blocks of a quarter megabyte: large enough
    // for a stream to pass on without copying, small enough for the cache.
    constexpr int64_t kBlockBytes = int64_t{256} << 10;
    const int32_t blockRows =
        static_cast<int32_t>(std::clamp<int64_t>(kBlockBytes / std::max<int64_t>(stride, 1), 1, std::max(h, 1)));
    const auto block = std::make_unique_for_overwrite<uint8_t[]>(size_t(stride) * size_t(blockRows));
    const uint8_t* memory = Surface_->Memory.data();
    for (int32_t end = h; end > 0; end -= blockRows) {
        const int32_t start = std::max(0, end - blockRows);
        for (int32_t y = start; y < end; ++y)
            PackRow(memory + size_t(y) * Surface_->Stride, block.get() + size_t(end - 1 - y) * size_t(stride), w,
                    stride);
        Stream.WriteBuffer(block.get(), static_cast<int32_t>(size_t(end - start) * size_t(stride)));
    }
    PictureSaved_ = true;
}

void TCanvas::AdoptPicture() {
    cairo_surface_flush(Surface_->Surface);
    const int32_t w = Surface_->Width, h = Surface_->Height;
    const int64_t stride = TBitmap::BytesPerScanLine(w, TPixelFormat::pf24bit);
    uint8_t* memory = Surface_->Memory.data();
    for (int32_t y = 0; y < h; ++y)
        PackRow(memory + size_t(y) * Surface_->Stride, memory + size_t(y) * size_t(stride), w, stride);
    TPixelMemory pixels = std::move(Surface_->Memory);
    pixels.resize(size_t(stride) * size_t(h));
    Bitmap_.AdoptPixels(std::move(pixels), w, h, TPixelFormat::pf24bit, true);
}

void TCanvas::Flush() {
    cairo_surface_flush(Surface_->Surface);
    if (NewPicture_) {
        // The picture so far, copied: drawing goes on.
        Bitmap_ = TBitmap(Surface_->Width, Surface_->Height);
    }
    if (Bitmap_.Width() != Surface_->Width || Bitmap_.Height() != Surface_->Height) return;
    SurfacePixelsToBitmap(Surface_->Memory.data(), Surface_->Stride, Surface_->Alpha, Bitmap_);
}

int32_t TCanvas::Width() const { return Surface_->Width; }
int32_t TCanvas::Height() const { return Surface_->Height; }
bool TCanvas::AlphaChannel() const { return Surface_->Alpha; }

void TCanvas::FillRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
    if (Brush.Clear || Right <= Left || Bottom <= Top) return;
    cairo_t* cr = NewGdiContext(*Surface_);
    SetSourceColor(cr, Brush.Color);
    // Clamped to the surface first: the int32 range is far beyond Cairo's fixed-point range.
    const double l = std::clamp(Left, -1, Surface_->Width + 1), r = std::clamp(Right, -1, Surface_->Width + 1);
    const double t = std::clamp(Top, -1, Surface_->Height + 1), b = std::clamp(Bottom, -1, Surface_->Height + 1);
    cairo_rectangle(cr, l, t, r - l, b - t);
    cairo_fill(cr);
    cairo_destroy(cr);
}

namespace {

// Beyond this a patch lies far off the surface; Cairo subdivides in fixed point.
bool UsablePatch(const TCanvasMeshPatch& P) {
    const double limit = cairolayer::SafeCoord;
    for (int i = 0; i < (P.Tensor ? 16 : 12); ++i)
        if (!(std::isfinite(P.X[i]) && std::isfinite(P.Y[i]) && std::abs(P.X[i]) < limit && std::abs(P.Y[i]) < limit))
            return false;
    return true;
}

// Fills the triangle of the patch's corners 0, 3 and 6 into the surface, each pixel whose centre it holds (on
// an edge too, so that triangles sharing it leave no gap) in the colour the barycentric weights of that
// centre give, painted over what is there.
void FillTriangle(TSurface& Surface, const TCanvasMeshPatch& P) {
    const double x[3] = {P.X[0], P.X[3], P.X[6]}, y[3] = {P.Y[0], P.Y[3], P.Y[6]};
    const double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (!(std::abs(area) > 1e-12)) return;
    // Pixels by their centres; the patch's coordinates lie well inside 32 bits (UsablePatch).
    auto first = [](double v) { return static_cast<int32_t>(std::ceil(v - 0.5)); };
    auto last = [](double v) { return static_cast<int32_t>(std::floor(v - 0.5)); };
    const int32_t left = std::max(0, first(std::min({x[0], x[1], x[2]})));
    const int32_t right = std::min(Surface.Width - 1, last(std::max({x[0], x[1], x[2]})));
    const int32_t top = std::max(0, first(std::min({y[0], y[1], y[2]})));
    const int32_t bottom = std::min(Surface.Height - 1, last(std::max({y[0], y[1], y[2]})));
    if (left > right || top > bottom) return;
    // Weight k at (px, py): the area of the triangle the point makes with the other two corners, over the area.
    double a[3], b[3], c[3];
    for (int k = 0; k < 3; ++k) {
        const int i = (k + 1) % 3, j = (k + 2) % 3;
        a[k] = (y[i] - y[j]) / area;
        b[k] = (x[j] - x[i]) / area;
        c[k] = (x[i] * y[j] - x[j] * y[i]) / area;
    }
    double colour[3][4];
    for (int k = 0; k < 3; ++k)
        for (int ch = 0; ch < 4; ++ch) colour[k][ch] = std::clamp(P.Color[k][ch], 0.0, 1.0);
    // A little slack, so that a centre on an edge shared by two triangles is taken by both.
    constexpr double kEdge = -1e-9;
    // Where each edge crosses a row: x = p + q y (for an edge that is not level).
    double p[3] = {}, q[3] = {};
    for (int k = 0; k < 3; ++k)
        if (a[k] != 0) p[k] = -(c[k] - kEdge) / a[k], q[k] = -b[k] / a[k];
    for (int32_t py = top; py <= bottom; ++py) {
        uint8_t* row = Surface.Memory.data() + size_t(py) * size_t(Surface.Stride);
        const double cy = py + 0.5;
        // The centres of this row on the inner side of all three edges (a pixel to spare: the test below
        // decides), so that a long thin triangle costs its rows and pixels, not its box.
        double from = left, to = right;
        for (int k = 0; k < 3; ++k) {
            const double cross = p[k] + q[k] * cy - 0.5;
            if (a[k] > 0) from = std::max(from, cross - 1);
            else if (a[k] < 0) to = std::min(to, cross + 1);
            else if (b[k] * cy + c[k] < kEdge) from = right + 1;
        }
        // Within the box, then to whole pixels (truncation is enough with the pixel to spare on each side).
        const auto start = static_cast<int32_t>(std::clamp<double>(from, left, right + 1.0));
        const auto end = static_cast<int32_t>(std::clamp<double>(to + 1, left, right + 1.0)) - 1;
        for (int32_t px = start; px <= end; ++px) {
            const double cx = px + 0.5;
            double w[3];
            for (int k = 0; k < 3; ++k) w[k] = a[k] * cx + b[k] * cy + c[k];
            if (w[0] < kEdge || w[1] < kEdge || w[2] < kEdge) continue;
            double v[4];
            for (int ch = 0; ch < 4; ++ch)
                v[ch] = std::clamp(w[0] * colour[0][ch] + w[1] * colour[1][ch] + w[2] * colour[2][ch], 0.0, 1.0);
            // Premultiplied, over the pixel below.
            const uint32_t below = Load32(row + size_t(px) * 4);
            const double keep = 1 - v[3];
            auto channel = [&](double value, int shift) {
                const double under = double((below >> shift) & 0xFF);
                return uint32_t(std::min(255.0, value * v[3] * 255 + under * keep + 0.5)) << shift;
            };
            Store32(row + size_t(px) * 4,
                    channel(v[0], 16) | channel(v[1], 8) | channel(v[2], 0) | channel(1, 24));
        }
    }
}

}  // namespace

void TCanvas::FillMesh(const std::vector<TCanvasMeshPatch>& Patches) {
    // Runs of curved patches go to Cairo as one mesh each, runs of triangles are filled here, in their order.
    for (size_t from = 0; from < Patches.size();) {
        size_t to = from;
        const bool triangles = Patches[from].Triangle && !Patches[from].Tensor;
        while (to < Patches.size() && (Patches[to].Triangle && !Patches[to].Tensor) == triangles) ++to;
        if (triangles) {
            cairo_surface_flush(Surface_->Surface);
            for (size_t k = from; k < to; ++k)
                if (UsablePatch(Patches[k])) FillTriangle(*Surface_, Patches[k]);
            cairo_surface_mark_dirty(Surface_->Surface);
        } else {
            PaintMeshPatches(Patches.data() + from, to - from);
        }
        from = to;
    }
}

void TCanvas::PaintMeshPatches(const TCanvasMeshPatch* Patches, size_t Count) {
    cairo_pattern_t* mesh = cairo_pattern_create_mesh();
    int32_t count = 0;
    for (size_t n = 0; n < Count; ++n) {
        const TCanvasMeshPatch& p = Patches[n];
        if (!UsablePatch(p)) continue;
        cairo_mesh_pattern_begin_patch(mesh);
        cairo_mesh_pattern_move_to(mesh, p.X[0], p.Y[0]);
        for (int side = 0; side < 4; ++side) {
            const int i = side * 3 + 1, end = (side * 3 + 3) % 12;
            cairo_mesh_pattern_curve_to(mesh, p.X[i], p.Y[i], p.X[i + 1], p.Y[i + 1], p.X[end], p.Y[end]);
        }
        if (p.Tensor)
            for (int k = 0; k < 4; ++k) cairo_mesh_pattern_set_control_point(mesh, k, p.X[12 + k], p.Y[12 + k]);
        for (int k = 0; k < 4; ++k) {
            const double* c = p.Color[k];
            cairo_mesh_pattern_set_corner_color_rgba(mesh, k, std::clamp(c[0], 0.0, 1.0), std::clamp(c[1], 0.0, 1.0),
                                                     std::clamp(c[2], 0.0, 1.0), std::clamp(c[3], 0.0, 1.0));
        }
        cairo_mesh_pattern_end_patch(mesh);
        ++count;
    }
    if (count > 0 && cairo_pattern_status(mesh) == CAIRO_STATUS_SUCCESS) {
        cairo_t* cr = cairo_create(Surface_->Surface);
        cairo_set_source(cr, mesh);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    cairo_pattern_destroy(mesh);
}

void TCanvas::MoveTo(int32_t X, int32_t Y) {
    Path_->X = X;
    Path_->Y = Y;
    if (Path_->Recording) Path_->Path.MoveTo(X, Y);
}

void TCanvas::LineTo(int32_t X, int32_t Y) {
    if (Path_->Recording) {
        if (!Path_->Path.HasCurrentPoint()) Path_->Path.MoveTo(Path_->X, Path_->Y);
        Path_->Path.LineTo(X, Y);
    } else if (!Pen.Clear) {
        TSafePath line;
        line.MoveTo(Path_->X, Path_->Y);
        line.LineTo(X, Y);
        std::swap(line, Path_->Path);
        StrokeCurrent(false, true);
        std::swap(line, Path_->Path);
    }
    Path_->X = X;
    Path_->Y = Y;
}

void TCanvas::PolyBezierTo(const TCanvasPoint* Points, int32_t Count) {
    for (int32_t i = 0; i + 2 < Count; i += 3) {
        if (Path_->Recording) {
            if (!Path_->Path.HasCurrentPoint()) Path_->Path.MoveTo(Path_->X, Path_->Y);
            Path_->Path.CurveTo(Points[i].X, Points[i].Y, Points[i + 1].X, Points[i + 1].Y, Points[i + 2].X,
                                Points[i + 2].Y);
        }
        Path_->X = Points[i + 2].X;
        Path_->Y = Points[i + 2].Y;
    }
}

void TCanvas::BeginPath() {
    Path_->Path.Clear();
    Path_->Recording = true;
}

void TCanvas::EndPath() { Path_->Recording = false; }

void TCanvas::CloseFigure() {
    if (Path_->Recording && Path_->Path.HasCurrentPoint()) Path_->Path.Close();
}

void TCanvas::FillPath() { StrokeCurrent(true, false); }
void TCanvas::StrokePath() { StrokeCurrent(false, true); }
void TCanvas::StrokeAndFillPath() { StrokeCurrent(true, true); }

void TCanvas::StrokeCurrent(bool fill, bool stroke) {
    const TSafePath& path = Path_->Path;
    cairo_t* cr = NewGdiContext(*Surface_);
    const double width = std::clamp<double>(Pen.Width, 1, cairolayer::MaxLineWidth);
    if (fill && !Brush.Clear && path.Apply(cr, Surface_->Width, Surface_->Height, 0, false)) {
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        SetSourceColor(cr, Brush.Color);
        cairo_fill(cr);
    }
    // GDI strokes run along pixel centres, half a pixel in from Cairo's grid lines.
    cairo_translate(cr, 0.5, 0.5);
    if (stroke && !Pen.Clear && path.Apply(cr, Surface_->Width, Surface_->Height, width, true)) {
        cairo_set_line_width(cr, width);
        const bool geometric = Pen.Width > 1;
        cairo_set_line_cap(cr, geometric ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, geometric ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
        SetSourceColor(cr, Pen.Color);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    Path_->Path.Clear();
    Path_->Recording = false;
}

void TCanvas::StretchDraw(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, const TBitmap& Source) {
    if (Source.Empty() || Right == Left || Bottom == Top || Source.Width() > MaxSide || Source.Height() > MaxSide)
        return;
    for (int32_t v : {Left, Top, Right, Bottom})
        if (std::abs(double(v)) > cairolayer::SafeCoord) return;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, Source.Width(), Source.Height());
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return;
    }
    cairo_surface_flush(image);
    BitmapToSurfacePixels(Source, cairo_image_surface_get_data(image), cairo_image_surface_get_stride(image), false);
    cairo_surface_mark_dirty(image);
    cairo_t* cr = NewGdiContext(*Surface_);
    cairo_matrix_t m;
    cairo_matrix_init(&m, double(Right - Left) / Source.Width(), 0, 0, double(Bottom - Top) / Source.Height(), Left, Top);
    if (cairolayer::UsableMatrix(m)) {
        cairo_rectangle(cr, std::min(Left, Right), std::min(Top, Bottom), std::abs(Right - Left), std::abs(Bottom - Top));
        cairo_clip(cr);
        cairo_transform(cr, &m);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(image);
}

}  // namespace brinvale
