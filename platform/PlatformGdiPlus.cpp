#include "platform/PlatformGdiPlus.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "platform/PlatformCairo.h"
#include "platform/PlatformCanvas.h"
#include "platform/PlatformMemory.h"
#include "platform/PlatformMetafile.h"

namespace brinvale {

using cairolayer::Finite;
using cairolayer::TSafePath;
using cairolayer::UsableMatrix;

namespace {

std::atomic<int32_t> gStarted{0};
std::atomic<uint32_t> gNextToken{1};

void SetSourceARGB(cairo_t* cr, TGPARGB c) {
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                          ((c >> 24) & 0xFF) / 255.0);
}

void AddStopARGB(cairo_pattern_t* p, double offset, TGPARGB c) {
    cairo_pattern_add_color_stop_rgba(p, std::clamp(offset, 0.0, 1.0), ((c >> 16) & 0xFF) / 255.0,
                                      ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, ((c >> 24) & 0xFF) / 255.0);
}

cairo_matrix_t ToCairo(const TGPMatrix& m) {
    cairo_matrix_t c;
    cairo_matrix_init(&c, m.M11, m.M12, m.M21, m.M22, m.DX, m.DY);
    return c;
}

bool ValidBlend(const std::vector<TGPARGB>& colors, const std::vector<double>& positions) {
    if (colors.size() < 2 || colors.size() != positions.size()) return false;
    if (positions.front() != 0 || positions.back() != 1) return false;
    for (size_t i = 1; i < positions.size(); ++i)
        if (!(positions[i] >= positions[i - 1])) return false;
    return true;
}

// A premultiplied ARGB surface of the image's active frame; images beyond Cairo's size limit are
// sampled down to fit. Null when it cannot be made.
cairo_surface_t* ImageSurface(const TGPImage& image, const TGPImageAttributes* attributes) {
    const TBitmap& source = image.Pixels();
    if (source.Empty()) return nullptr;
    const int32_t stepX = (source.Width() + TCanvas::MaxSide - 1) / TCanvas::MaxSide;
    const int32_t stepY = (source.Height() + TCanvas::MaxSide - 1) / TCanvas::MaxSide;
    const TBitmap* pixels = &source;
    TBitmap sampled;
    if (stepX > 1 || stepY > 1) {
        sampled = TBitmap(source.Width() / stepX, source.Height() / stepY, TPixelFormat::pf32bit);
        for (int32_t y = 0; y < sampled.Height(); ++y)
            for (int32_t x = 0; x < sampled.Width(); ++x) sampled.SetPixel(x, y, source.GetPixel(x * stepX, y * stepY));
        pixels = &sampled;
    }
    // The pixels are written whole at once: their memory is mapped ahead and freed with the surface.
    const int32_t stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, pixels->Width());
    if (stride <= 0) return nullptr;
    const size_t bytes = size_t(stride) * size_t(pixels->Height());
    auto* data = static_cast<uint8_t*>(std::malloc(bytes));
    if (!data) return nullptr;
    MapAhead(data, bytes);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, pixels->Width(), pixels->Height(), stride);
    static const cairo_user_data_key_t owned{};
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &owned, data, std::free) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        std::free(data);
        return nullptr;
    }
    BitmapToSurfacePixels(*pixels, data, stride, image.HasAlpha() && pixels == &source);
    if (attributes && attributes->HasColorKey) {
        const TGPARGB lo = attributes->KeyLow, hi = attributes->KeyHigh;
        for (int32_t y = 0; y < pixels->Height(); ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
            for (int32_t x = 0; x < pixels->Width(); ++x) {
                bool keyed = true;
                for (int shift = 0; shift <= 16 && keyed; shift += 8) {
                    const uint32_t v = (row[x] >> shift) & 0xFF;
                    keyed = v >= ((lo >> shift) & 0xFF) && v <= ((hi >> shift) & 0xFF);
                }
                if (keyed) row[x] = 0;
            }
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

cairo_filter_t FilterFor(TGPInterpolationMode mode) {
    switch (mode) {
        case TGPInterpolationMode::NearestNeighbor: return CAIRO_FILTER_NEAREST;
        case TGPInterpolationMode::Bilinear:
        case TGPInterpolationMode::LowQuality:
        case TGPInterpolationMode::Default: return CAIRO_FILTER_BILINEAR;
        default: return CAIRO_FILTER_GOOD;
    }
}

// Keeps the part of the box (the surface and a little more) on the side of the line through A and B
// where K lies: the clip of a gradient extended on one side only.
void ClipHalfPlane(cairo_t* cr, TGPPointF a, TGPPointF b, TGPPointF k, double w, double h) {
    const double nx = -(b.Y - a.Y), ny = b.X - a.X;
    const double sign = ((k.X - a.X) * nx + (k.Y - a.Y) * ny) < 0 ? -1 : 1;
    std::vector<std::pair<double, double>> box = {{-2, -2}, {w + 2, -2}, {w + 2, h + 2}, {-2, h + 2}}, out;
    auto side = [&](const std::pair<double, double>& p) { return sign * ((p.first - a.X) * nx + (p.second - a.Y) * ny); };
    for (size_t i = 0; i < box.size(); ++i) {
        const auto& p = box[i];
        const auto& q = box[(i + 1) % box.size()];
        const double sp = side(p), sq = side(q);
        if (sp >= 0) out.push_back(p);
        if ((sp >= 0) != (sq >= 0)) {
            const double t = sp / (sp - sq);
            out.push_back({p.first + t * (q.first - p.first), p.second + t * (q.second - p.second)});
        }
    }
    cairo_new_path(cr);
    if (out.size() >= 3) {
        cairo_move_to(cr, out[0].first, out[0].second);
        for (size_t i = 1; i < out.size(); ++i) cairo_line_to(cr, out[i].first, out[i].second);
        cairo_close_path(cr);
    }
    cairo_clip(cr);
}

TGPPointF Map(const TGPMatrix& m, TGPPointF p) {
    return {m.M11 * p.X + m.M21 * p.Y + m.DX, m.M12 * p.X + m.M22 * p.Y + m.DY};
}

}  // namespace

// ---- start-up ----

TGPStatus GdiplusStartup(uint32_t& Token) {
    ++gStarted;
    Token = gNextToken++;
    return TGPStatus::Ok;
}

void GdiplusShutdown(uint32_t Token) {
    if (Token != 0 && gStarted > 0) --gStarted;
}

bool GdiplusStarted() { return gStarted > 0; }

// ---- matrix ----

TGPStatus TGPMatrix::Invert() {
    const double det = M11 * M22 - M12 * M21;
    if (!Finite(det) || det == 0) return TGPStatus::InvalidParameter;
    const TGPMatrix m = *this;
    M11 = m.M22 / det;
    M12 = -m.M12 / det;
    M21 = -m.M21 / det;
    M22 = m.M11 / det;
    DX = (m.M21 * m.DY - m.M22 * m.DX) / det;
    DY = (m.M12 * m.DX - m.M11 * m.DY) / det;
    return TGPStatus::Ok;
}

void TGPMatrix::Multiply(const TGPMatrix& Other, TGPMatrixOrder Order) {
    // Prepend: Other is applied first.
    const TGPMatrix& first = Order == TGPMatrixOrder::Prepend ? Other : *this;
    const TGPMatrix& second = Order == TGPMatrixOrder::Prepend ? *this : Other;
    TGPMatrix r;
    r.M11 = first.M11 * second.M11 + first.M12 * second.M21;
    r.M12 = first.M11 * second.M12 + first.M12 * second.M22;
    r.M21 = first.M21 * second.M11 + first.M22 * second.M21;
    r.M22 = first.M21 * second.M12 + first.M22 * second.M22;
    r.DX = first.DX * second.M11 + first.DY * second.M21 + second.DX;
    r.DY = first.DX * second.M12 + first.DY * second.M22 + second.DY;
    *this = r;
}

void TGPMatrix::Scale(double X, double Y, TGPMatrixOrder Order) {
    TGPMatrix s;
    s.M11 = X;
    s.M22 = Y;
    Multiply(s, Order);
}

// ---- path ----

TGPPath::TGPPath(TGPFillMode FillMode) : FillMode(FillMode), Data_(std::make_unique<TSafePath>()) {}
TGPPath::~TGPPath() = default;
TGPPath::TGPPath(const TGPPath& Other)
    : FillMode(Other.FillMode),
      Data_(std::make_unique<TSafePath>(*Other.Data_)),
      PointCount_(Other.PointCount_),
      FigureOpen_(Other.FigureOpen_) {}

void TGPPath::StartFigure() { FigureOpen_ = false; }

void TGPPath::Join(double X, double Y) {
    if (!FigureOpen_) {
        Data_->MoveTo(X, Y);
        ++PointCount_;
        FigureOpen_ = true;
    } else if (X != Data_->LastX() || Y != Data_->LastY()) {
        Data_->LineTo(X, Y);
        ++PointCount_;
    }
}

void TGPPath::AddLine(double X1, double Y1, double X2, double Y2) {
    Join(X1, Y1);
    Data_->LineTo(X2, Y2);
    ++PointCount_;
}

void TGPPath::AddBezier(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4) {
    Join(X1, Y1);
    Data_->CurveTo(X2, Y2, X3, Y3, X4, Y4);
    PointCount_ += 3;
}

void TGPPath::CloseFigure() {
    if (FigureOpen_) Data_->Close();
    FigureOpen_ = false;
}

bool TGPPath::GetBounds(TGPRectF& Bounds) const {
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (const TSafePath::TSegment& s : Data_->Segments()) {
        const int points = s.Kind == TSafePath::KindCurve ? 3 : s.Kind == TSafePath::KindClose ? 0 : 1;
        for (int i = 0; i < points; ++i) {
            if (!Finite(s.X[i]) || !Finite(s.Y[i])) return false;
            x0 = std::min(x0, s.X[i]), x1 = std::max(x1, s.X[i]);
            y0 = std::min(y0, s.Y[i]), y1 = std::max(y1, s.Y[i]);
        }
    }
    if (!(x1 >= x0) || !(y1 >= y0)) return false;
    Bounds = {x0, y0, x1 - x0, y1 - y0};
    return true;
}

// ---- pen ----

TGPPen::TGPPen(TGPARGB Color, double Width) : Color(Color), Width(Width) {}

TGPStatus TGPPen::SetDashArray(const std::vector<double>& Dashes) {
    if (Dashes.empty()) return TGPStatus::InvalidParameter;
    bool anyPositive = false;
    for (double d : Dashes) {
        if (!Finite(d) || d < 0) return TGPStatus::InvalidParameter;
        anyPositive = anyPositive || d > 0;
    }
    if (!anyPositive) return TGPStatus::InvalidParameter;
    Dashes_ = Dashes;
    return TGPStatus::Ok;
}

TGPStatus TGPPen::SetDashOffset(double Offset) {
    if (!Finite(Offset)) return TGPStatus::InvalidParameter;
    DashOffset_ = Offset;
    return TGPStatus::Ok;
}

// ---- brushes ----

TGPBrush::~TGPBrush() = default;

TGPLinearGradientBrush::TGPLinearGradientBrush(TGPPointF P0, TGPPointF P1, TGPARGB Color0, TGPARGB Color1,
                                               TGPWrapMode WrapMode)
    : P0(P0), P1(P1), WrapMode(WrapMode), Colors{Color0, Color1}, Positions{0, 1} {
    if (!Finite(P0.X) || !Finite(P0.Y) || !Finite(P1.X) || !Finite(P1.Y) || (P0.X == P1.X && P0.Y == P1.Y))
        Status = TGPStatus::InvalidParameter;
}

TGPStatus TGPLinearGradientBrush::SetPresetBlend(const std::vector<TGPARGB>& Colors,
                                                 const std::vector<double>& Positions) {
    if (!ValidBlend(Colors, Positions)) return TGPStatus::InvalidParameter;
    this->Colors = Colors;
    this->Positions = Positions;
    return TGPStatus::Ok;
}

TGPStatus TGPLinearGradientBrush::SetTransform(const TGPMatrix& Matrix) {
    Transform = Matrix;
    return TGPStatus::Ok;
}

void TGPLinearGradientBrush::SetExtend(bool Start, bool End) {
    UseExtend = true;
    ExtendStart = Start;
    ExtendEnd = End;
}

TGPRadialGradientBrush::TGPRadialGradientBrush(TGPPointF C0, double R0, TGPPointF C1, double R1)
    : C0(C0), C1(C1), R0(R0), R1(R1) {
    const bool finite = Finite(C0.X) && Finite(C0.Y) && Finite(C1.X) && Finite(C1.Y) && Finite(R0) && Finite(R1);
    if (!finite || R0 < 0 || R1 < 0 || (C0.X == C1.X && C0.Y == C1.Y && R0 == R1)) Status = TGPStatus::InvalidParameter;
}

TGPStatus TGPRadialGradientBrush::SetPresetBlend(const std::vector<TGPARGB>& Colors,
                                                 const std::vector<double>& Positions) {
    if (!ValidBlend(Colors, Positions)) return TGPStatus::InvalidParameter;
    this->Colors = Colors;
    this->Positions = Positions;
    return TGPStatus::Ok;
}

void TGPRadialGradientBrush::SetExtend(bool Start, bool End) {
    ExtendStart = Start;
    ExtendEnd = End;
}

TGPStatus TGPRadialGradientBrush::SetTransform(const TGPMatrix& Matrix) {
    Transform = Matrix;
    return TGPStatus::Ok;
}

TGPTextureBrush::TGPTextureBrush(const TGPImage& Image, TGPWrapMode WrapMode)
    : WrapMode(WrapMode), Image(std::make_shared<TGPImage>(Image)) {
    if (Image.Pixels().Empty()) Status = TGPStatus::InvalidParameter;
}

TGPTextureBrush::TGPTextureBrush(std::shared_ptr<const TGPImage> Image, TGPWrapMode WrapMode)
    : WrapMode(WrapMode), Image(std::move(Image)) {
    if (!this->Image || this->Image->Pixels().Empty()) Status = TGPStatus::InvalidParameter;
}

TGPTextureBrush::~TGPTextureBrush() = default;

TGPStatus TGPTextureBrush::SetTransform(const TGPMatrix& Matrix) {
    Transform = Matrix;
    return TGPStatus::Ok;
}

TGPStatus TGPTextureBrush::ScaleTransform(double SX, double SY, TGPMatrixOrder Order) {
    Transform.Scale(SX, SY, Order);
    return TGPStatus::Ok;
}

// ---- regions ----

struct TGPRegion::TNode {
    std::shared_ptr<const TNode> Parent;
    int32_t Depth = 0;
    TSafePath Path;
    cairo_fill_rule_t Rule = CAIRO_FILL_RULE_WINDING;
    cairo_antialias_t Antialias = CAIRO_ANTIALIAS_DEFAULT;
    double Offset = 0;
};

TGPRegion::TGPRegion() = default;
TGPRegion::~TGPRegion() = default;
TGPRegion::TGPRegion(const TGPRegion&) = default;
TGPRegion& TGPRegion::operator=(const TGPRegion&) = default;
bool TGPRegion::IsInfinite() const { return Node_ == nullptr; }

// ---- graphics ----

struct TGPGraphics::TState {
    explicit TState(TCanvas& canvas) : Surface(canvas.Surface()) {}
    cairolayer::TSurface& Surface;
    cairo_t* Cr = nullptr;
    // The clip in force: one cairo_save per node of the chain.
    std::shared_ptr<const TGPRegion::TNode> Clip;

    void Create() {
        Cr = cairo_create(Surface.Surface);
        ApplyChain(Clip.get());
    }
    void ApplyNode(const TGPRegion::TNode& node) {
        cairo_save(Cr);
        cairo_save(Cr);
        cairo_translate(Cr, node.Offset, node.Offset);
        if (!node.Path.Apply(Cr, Surface.Width, Surface.Height, 0, false)) cairo_new_path(Cr);
        cairo_restore(Cr);
        cairo_set_fill_rule(Cr, node.Rule);
        cairo_set_antialias(Cr, node.Antialias);
        cairo_clip(Cr);
    }
    void ApplyChain(const TGPRegion::TNode* node) {
        std::vector<const TGPRegion::TNode*> chain;
        for (; node; node = node->Parent.get()) chain.push_back(node);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) ApplyNode(**it);
    }
    // Moves the clip to Target, popping to the common ancestor and pushing the rest.
    void MoveTo(const std::shared_ptr<const TGPRegion::TNode>& target) {
        const TGPRegion::TNode* a = Clip.get();
        const TGPRegion::TNode* b = target.get();
        auto depth = [](const TGPRegion::TNode* n) { return n ? n->Depth : 0; };
        std::vector<const TGPRegion::TNode*> push;
        while (depth(a) > depth(b)) {
            cairo_restore(Cr);
            a = a->Parent.get();
        }
        while (depth(b) > depth(a)) {
            push.push_back(b);
            b = b->Parent.get();
        }
        while (a != b) {
            cairo_restore(Cr);
            a = a->Parent.get();
            push.push_back(b);
            b = b->Parent.get();
        }
        for (auto it = push.rbegin(); it != push.rend(); ++it) ApplyNode(**it);
        Clip = target;
    }
    // A context that went into an error state despite the checks is replaced.
    TGPStatus Check() {
        if (cairo_status(Cr) == CAIRO_STATUS_SUCCESS) return TGPStatus::Ok;
        cairo_destroy(Cr);
        Create();
        return TGPStatus::GenericError;
    }
};

TGPGraphics::TGPGraphics(TCanvas& Canvas) : State_(std::make_unique<TState>(Canvas)) { State_->Create(); }

TGPGraphics::~TGPGraphics() { cairo_destroy(State_->Cr); }

TGPStatus TGPGraphics::FromCanvas(TCanvas& Canvas, std::unique_ptr<TGPGraphics>& Graphics) {
    if (!GdiplusStarted()) return TGPStatus::GdiplusNotInitialized;
    Graphics.reset(new TGPGraphics(Canvas));
    return TGPStatus::Ok;
}

TGPStatus TGPGraphics::SetSmoothingMode(TGPSmoothingMode Mode) {
    Smoothing_ = Mode;
    return TGPStatus::Ok;
}

TGPStatus TGPGraphics::SetInterpolationMode(TGPInterpolationMode Mode) {
    Interpolation_ = Mode;
    return TGPStatus::Ok;
}

TGPStatus TGPGraphics::SetPixelOffsetMode(TGPPixelOffsetMode Mode) {
    PixelOffset_ = Mode;
    return TGPStatus::Ok;
}

TGPStatus TGPGraphics::SetPageUnit(TGPUnit Unit) {
    return Unit == TGPUnit::Pixel ? TGPStatus::Ok : TGPStatus::NotImplemented;
}

namespace {

cairo_operator_t BlendOperator(TGPBlendMode Mode) {
    switch (Mode) {
        case TGPBlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
        case TGPBlendMode::Screen: return CAIRO_OPERATOR_SCREEN;
        case TGPBlendMode::Overlay: return CAIRO_OPERATOR_OVERLAY;
        case TGPBlendMode::Darken: return CAIRO_OPERATOR_DARKEN;
        case TGPBlendMode::Lighten: return CAIRO_OPERATOR_LIGHTEN;
        case TGPBlendMode::ColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
        case TGPBlendMode::ColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
        case TGPBlendMode::HardLight: return CAIRO_OPERATOR_HARD_LIGHT;
        case TGPBlendMode::SoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
        case TGPBlendMode::Difference: return CAIRO_OPERATOR_DIFFERENCE;
        case TGPBlendMode::Exclusion: return CAIRO_OPERATOR_EXCLUSION;
        case TGPBlendMode::Hue: return CAIRO_OPERATOR_HSL_HUE;
        case TGPBlendMode::Saturation: return CAIRO_OPERATOR_HSL_SATURATION;
        case TGPBlendMode::Color: return CAIRO_OPERATOR_HSL_COLOR;
        case TGPBlendMode::Luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
        default: return CAIRO_OPERATOR_OVER;
    }
}

// One drawing call's settings. The context is saved only when the call changes more than what every call
// sets anew (a translation, a clip): saving costs more than a small fill.
struct TDrawScope {
    TDrawScope(cairo_t* cr, bool antialias, double offset, bool save, TGPBlendMode blend)
        : Cr(cr), Saved(save || offset != 0) {
        if (Saved) cairo_save(cr);
        cairo_set_operator(cr, BlendOperator(blend));
        cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        if (offset != 0) cairo_translate(cr, offset, offset);
    }
    ~TDrawScope() {
        if (Saved) cairo_restore(Cr);
    }
    cairo_t* Cr;
    bool Saved;
};

// A gradient extended on one side only clips while it paints.
bool BrushClips(const TGPBrush& brush) {
    auto* linear = dynamic_cast<const TGPLinearGradientBrush*>(&brush);
    return linear && linear->UseExtend && linear->ExtendStart != linear->ExtendEnd;
}

}  // namespace

namespace {
bool RasterizeCoverage(const TSafePath& Path, double Dx, double Dy, int32_t Width, int32_t Height, uint8_t* Data,
                       int32_t Stride, bool WholePixels, bool EvenOdd);
}  // namespace

namespace {

// Sets Cairo's radial gradient between the circles as the source; ToPattern maps user space to theirs.
void SetRadialSource(cairo_t* cr, TGPPointF C0, double R0, TGPPointF C1, double R1, const std::vector<TGPARGB>& Colors,
                     const std::vector<double>& Positions, const cairo_matrix_t& ToPattern, cairo_extend_t Extend) {
    cairo_pattern_t* p = cairo_pattern_create_radial(C0.X, C0.Y, R0, C1.X, C1.Y, R1);
    for (size_t i = 0; i < Colors.size(); ++i) AddStopARGB(p, Positions[i], Colors[i]);
    cairo_pattern_set_extend(p, Extend);
    cairo_pattern_set_matrix(p, &ToPattern);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
}

// How far along the parameter, from the circle (C, R) that ends the gradient, the circles growing by Dr
// and moving by CentreStep per unit must go before none of them passes a point of the box (its corners in
// pattern space): beyond it they move away from the box faster than they grow, or hold all of it.
double RadialReach(TGPPointF C, double R, double CentreStep, double Dr, const std::array<TGPPointF, 4>& Box) {
    double far = 0;
    for (const TGPPointF& p : Box) far = std::max(far, std::hypot(p.X - C.X, p.Y - C.Y));
    const double gap = std::fabs(CentreStep - std::fabs(Dr));
    double reach = gap > 0 ? (far + R) / gap : INFINITY;
    if (Dr < 0) reach = std::min(reach, R / -Dr);  // the circles shrink to nothing there
    return std::isnan(reach) ? 0 : std::clamp(reach, 0.0, cairolayer::MaxRadialExtension);
}

// Cairo extends a radial gradient at both ends or neither. At one end only, a point takes the colour of
// the last circle through it within the gradient and the extended end, so the extension is drawn as a
// gradient of its own, of the end's colour alone: under the ramp at the start, over it at the end. The
// layers are composed in a group that becomes the source.
void SetOneSidedRadialSource(cairo_t* cr, const TGPRadialGradientBrush& Radial, const cairo_matrix_t& ToPattern,
                             int32_t Width, int32_t Height) {
    const TGPPointF c0 = Radial.C0, c1 = Radial.C1;
    const double dx = c1.X - c0.X, dy = c1.Y - c0.Y, dr = Radial.R1 - Radial.R0, step = std::hypot(dx, dy);
    std::array<TGPPointF, 4> box;
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    if (!(x2 > x1) || !(y2 > y1)) x1 = 0, y1 = 0, x2 = Width, y2 = Height;
    const std::array<std::pair<double, double>, 4> corners{{{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}};
    for (size_t i = 0; i < corners.size(); ++i) {
        double x = corners[i].first, y = corners[i].second;
        cairo_matrix_transform_point(&ToPattern, &x, &y);
        box[i] = {x, y};
    }
    cairo_push_group(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    if (Radial.ExtendStart) {
        const double t = RadialReach(c0, Radial.R0, step, -dr, box);
        SetRadialSource(cr, {c0.X - t * dx, c0.Y - t * dy}, std::max(Radial.R0 - t * dr, 0.0), c0, Radial.R0,
                        {Radial.Colors.front(), Radial.Colors.front()}, {0, 1}, ToPattern, CAIRO_EXTEND_NONE);
        cairo_paint(cr);
    }
    SetRadialSource(cr, c0, Radial.R0, c1, Radial.R1, Radial.Colors, Radial.Positions, ToPattern, CAIRO_EXTEND_NONE);
    cairo_paint(cr);
    if (Radial.ExtendEnd) {
        const double t = RadialReach(c1, Radial.R1, step, dr, box);
        SetRadialSource(cr, c1, Radial.R1, {c1.X + t * dx, c1.Y + t * dy}, std::max(Radial.R1 + t * dr, 0.0),
                        {Radial.Colors.back(), Radial.Colors.back()}, {0, 1}, ToPattern, CAIRO_EXTEND_NONE);
        cairo_paint(cr);
    }
    cairo_pop_group_to_source(cr);
}

}  // namespace

// Opacity applied on top of the brush's own colours (a texture's).
static double BrushAlpha(const TGPBrush& brush) {
    auto* texture = dynamic_cast<const TGPTextureBrush*>(&brush);
    return texture && Finite(texture->Alpha) ? texture->Alpha : 1.0;
}

// Sets the brush as Cairo's source; false when it paints nothing. May clip (one-sided gradients).
static bool SetBrushSource(cairo_t* cr, const TGPBrush& brush, TGPInterpolationMode interpolation, int32_t width,
                           int32_t height) {
    if (auto* solid = dynamic_cast<const TGPSolidBrush*>(&brush)) {
        SetSourceARGB(cr, solid->Color);
        return true;
    }
    if (auto* linear = dynamic_cast<const TGPLinearGradientBrush*>(&brush)) {
        cairo_matrix_t m = ToCairo(linear->Transform);
        if (linear->Status != TGPStatus::Ok || !UsableMatrix(m)) return false;
        cairo_pattern_t* p = cairo_pattern_create_linear(linear->P0.X, linear->P0.Y, linear->P1.X, linear->P1.Y);
        cairo_matrix_invert(&m);
        cairo_pattern_set_matrix(p, &m);
        for (size_t i = 0; i < linear->Colors.size(); ++i) AddStopARGB(p, linear->Positions[i], linear->Colors[i]);
        if (!linear->UseExtend) {
            cairo_pattern_set_extend(p, linear->WrapMode == TGPWrapMode::Clamp ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_REPEAT);
        } else {
            cairo_pattern_set_extend(p, (linear->ExtendStart || linear->ExtendEnd) ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
            // The lines of equal colour through the ends, in device space.
            const TGPMatrix& t = linear->Transform;
            const double dx = linear->P1.X - linear->P0.X, dy = linear->P1.Y - linear->P0.Y;
            const TGPPointF p0 = linear->P0, p1 = linear->P1;
            if (linear->ExtendEnd && !linear->ExtendStart)
                ClipHalfPlane(cr, Map(t, p0), Map(t, {p0.X - dy, p0.Y + dx}), Map(t, p1), width, height);
            if (linear->ExtendStart && !linear->ExtendEnd)
                ClipHalfPlane(cr, Map(t, p1), Map(t, {p1.X - dy, p1.Y + dx}), Map(t, p0), width, height);
        }
        cairo_set_source(cr, p);
        cairo_pattern_destroy(p);
        return true;
    }
    if (auto* radial = dynamic_cast<const TGPRadialGradientBrush*>(&brush)) {
        cairo_matrix_t m = ToCairo(radial->Transform);
        if (radial->Status != TGPStatus::Ok || !UsableMatrix(m)) return false;
        cairo_matrix_invert(&m);
        if (radial->ExtendStart != radial->ExtendEnd && !radial->Colors.empty())
            SetOneSidedRadialSource(cr, *radial, m, width, height);
        else
            SetRadialSource(cr, radial->C0, radial->R0, radial->C1, radial->R1, radial->Colors, radial->Positions,
                            m, (radial->ExtendStart || radial->ExtendEnd) ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
        return true;
    }
    if (auto* texture = dynamic_cast<const TGPTextureBrush*>(&brush)) {
        cairo_matrix_t m = ToCairo(texture->Transform);
        if (texture->Status != TGPStatus::Ok || !UsableMatrix(m)) return false;
        cairo_surface_t* surface = ImageSurface(*texture->Image, nullptr);
        if (!surface) return false;
        cairo_pattern_t* p = cairo_pattern_create_for_surface(surface);
        cairo_surface_destroy(surface);
        cairo_matrix_invert(&m);
        cairo_pattern_set_matrix(p, &m);
        cairo_pattern_set_extend(p, texture->WrapMode == TGPWrapMode::Clamp ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(p, FilterFor(interpolation));
        cairo_set_source(cr, p);
        cairo_pattern_destroy(p);
        return true;
    }
    return false;
}

namespace {

// Paints the current source through Mask (an A8 coverage surface just written) placed at Left, Top in
// device pixels, drops the path and destroys Mask.
void MaskAtPixels(cairo_t* cr, cairo_surface_t* Mask, double Left, double Top) {
    cairo_surface_mark_dirty(Mask);
    cairo_new_path(cr);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_mask_surface(cr, Mask, Left, Top);
    cairo_restore(cr);
    cairo_surface_destroy(Mask);
}

// Paints the path already set on cr (filled, or stroked with cr's line settings) through a mask of its
// coverage in which every pixel the shape touches gets at least Floor (1: whole pixels), times Alpha; the
// current source paints it. False when the mask cannot be made (the caller draws as usual).
bool PaintWithCoverageFloor(cairo_t* cr, bool Stroke, double Floor, double Alpha, int32_t Width, int32_t Height) {
    double x1, y1, x2, y2;
    if (Stroke) {
        // The extents of the line without its dashes hold those of the dashes, and cost nothing like them:
        // cairo works out every dash of the whole path for its extents, also the ones far outside the clip
        // (a millionth-of-a-point pattern along a long line), where the stroke itself skips them.
        const int count = cairo_get_dash_count(cr);
        std::vector<double> dashes(static_cast<size_t>(count));
        double offset = 0;
        if (count > 0) cairo_get_dash(cr, dashes.data(), &offset);
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_stroke_extents(cr, &x1, &y1, &x2, &y2);
        if (count > 0) cairo_set_dash(cr, dashes.data(), count, offset);
    } else {
        cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
    }
    double cx1, cy1, cx2, cy2;
    cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
    // Both in user space; the device box is that of the four corners.
    double xs[4] = {std::max(x1, cx1), std::min(x2, cx2), std::max(x1, cx1), std::min(x2, cx2)};
    double ys[4] = {std::max(y1, cy1), std::max(y1, cy1), std::min(y2, cy2), std::min(y2, cy2)};
    if (!(xs[1] > xs[0]) || !(ys[2] > ys[0])) return true;  // nothing inside the clip
    for (int i = 0; i < 4; ++i) cairo_user_to_device(cr, &xs[i], &ys[i]);
    const double left = std::max(0.0, std::floor(*std::min_element(xs, xs + 4)) - 1);
    const double top = std::max(0.0, std::floor(*std::min_element(ys, ys + 4)) - 1);
    const double right = std::min(double(Width), std::ceil(*std::max_element(xs, xs + 4)) + 1);
    const double bottom = std::min(double(Height), std::ceil(*std::max_element(ys, ys + 4)) + 1);
    if (!(right > left) || !(bottom > top)) return true;
    const int w = static_cast<int>(right - left), h = static_cast<int>(bottom - top);
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        return false;
    }
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_t* mc = cairo_create(mask);
    cairo_translate(mc, -left, -top);
    cairo_transform(mc, &m);
    cairo_append_path(mc, path);
    cairo_set_fill_rule(mc, cairo_get_fill_rule(cr));
    if (Stroke) {
        cairo_set_line_width(mc, cairo_get_line_width(cr));
        cairo_set_line_cap(mc, cairo_get_line_cap(cr));
        cairo_set_line_join(mc, cairo_get_line_join(cr));
        cairo_set_miter_limit(mc, cairo_get_miter_limit(cr));
        const int count = cairo_get_dash_count(cr);
        if (count > 0) {
            std::vector<double> dashes(static_cast<size_t>(count));
            double offset = 0;
            cairo_get_dash(cr, dashes.data(), &offset);
            cairo_set_dash(mc, dashes.data(), count, offset);
        }
        cairo_stroke(mc);
    } else {
        cairo_fill(mc);
    }
    cairo_destroy(mc);
    cairo_path_destroy(path);
    cairo_surface_flush(mask);
    // A touch of a few per cent is a rounding error of an edge that lies on the pixel's border.
    const double alpha = std::clamp(Alpha, 0.0, 1.0);
    const int floor = static_cast<int>(std::lround(std::clamp(Floor, 0.0, 1.0) * 255));
    uint8_t* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t& a = data[static_cast<size_t>(y) * stride + x];
            a = a > 8 ? static_cast<uint8_t>(std::lround(std::max<int>(a, floor) * alpha)) : 0;
        }
    MaskAtPixels(cr, mask, left, top);
    return true;
}

// Fills Path (set on cr as well, in pixels moved by Offset) with whole pixels that lose no thin part, times
// Alpha, through the current source and clip. False when FreeType cannot take the path (the caller fills as
// usual).
bool PaintWholePixels(cairo_t* cr, const TSafePath& Path, double Offset, bool EvenOdd, double Alpha, int32_t Width,
                      int32_t Height) {
    // The outline's own box: Cairo's inked extents without anti-aliasing leave out what falls between
    // pixel centres, which is just what is to be kept here.
    double x1, y1, x2, y2;
    cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    double cx1, cy1, cx2, cy2;
    cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
    // One pixel more on each side: a part kept by dropout control may lie next to the covered pixels.
    const double left = std::max(0.0, std::floor(std::max(x1, cx1) + Offset) - 1);
    const double top = std::max(0.0, std::floor(std::max(y1, cy1) + Offset) - 1);
    const double right = std::min(double(Width), std::ceil(std::min(x2, cx2) + Offset) + 1);
    const double bottom = std::min(double(Height), std::ceil(std::min(y2, cy2) + Offset) + 1);
    if (!(right > left) || !(bottom > top)) {
        cairo_new_path(cr);
        return true;  // nothing inside the surface and the clip
    }
    const int w = static_cast<int>(right - left), h = static_cast<int>(bottom - top);
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        return false;
    }
    cairo_surface_flush(mask);
    uint8_t* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    if (!RasterizeCoverage(Path, Offset - left, Offset - top, w, h, data, stride, true, EvenOdd)) {
        cairo_surface_destroy(mask);
        return false;
    }
    const auto level = static_cast<uint8_t>(std::lround(std::clamp(Alpha, 0.0, 1.0) * 255));
    if (level != 255)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) data[static_cast<size_t>(y) * stride + x] &= level;
    MaskAtPixels(cr, mask, left, top);
    return true;
}

}  // namespace

TGPStatus TGPGraphics::FillPath(const TGPBrush& Brush, const TGPPath& Path) {
    cairo_t* cr = State_->Cr;
    {
        const bool aa = Smoothing_ == TGPSmoothingMode::AntiAlias || Smoothing_ == TGPSmoothingMode::HighQuality;
        const double alpha = BrushAlpha(Brush);
        const double offset = PixelOffset_ == TGPPixelOffsetMode::Half ? 0 : 0.5;
        TDrawScope scope(cr, aa, offset, BrushClips(Brush) || alpha < 1, Blend_);
        if (!SetBrushSource(cr, Brush, Interpolation_, State_->Surface.Width, State_->Surface.Height))
            return TGPStatus::InvalidParameter;
        if (!Path.Data().Apply(cr, State_->Surface.Width, State_->Surface.Height, 1, false))
            return TGPStatus::InvalidParameter;
        cairo_set_fill_rule(cr, Path.FillMode == TGPFillMode::Winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        auto* texture = dynamic_cast<const TGPTextureBrush*>(&Brush);
        if (!aa && WholePixels() &&
            PaintWholePixels(cr, Path.Data(), offset, Path.FillMode != TGPFillMode::Winding, alpha,
                             State_->Surface.Width, State_->Surface.Height)) {
        } else if (aa && texture && texture->WholePixels &&
            PaintWithCoverageFloor(cr, false, 1, alpha, State_->Surface.Width, State_->Surface.Height)) {
        } else if (alpha < 1) {
            cairo_clip(cr);
            cairo_paint_with_alpha(cr, std::max(alpha, 0.0));
        } else {
            cairo_fill(cr);
        }
    }
    return State_->Check();
}

// ---- coverage masks ----

namespace cairolayer {
struct TMaskSurface {
    cairo_surface_t* Surface = nullptr;
    ~TMaskSurface() {
        if (Surface) cairo_surface_destroy(Surface);
    }
};
}  // namespace cairolayer

TGPCoverageMask::~TGPCoverageMask() = default;

namespace {

// FreeType's anti-aliasing rasterizer for coverage masks: each pixel gets the area of the shape inside it,
// with no allocation per shape (Cairo's scan converter allocated and freed its pools for every glyph). One
// library a thread: FreeType's objects are not shared between threads.
FT_Library RasterLibrary() {
    struct THolder {
        FT_Library Library = nullptr;
        THolder() {
            if (FT_Init_FreeType(&Library) != 0) Library = nullptr;
        }
        ~THolder() {
            if (Library) FT_Done_FreeType(Library);
        }
    };
    thread_local THolder holder;
    return holder.Library;
}

// Fills the non-zero winding area of Path (the even-odd one for EvenOdd), moved by (Dx, Dy), into the zeroed
// 8-bit mask. False, with the mask untouched, where FreeType cannot take the path (too many points,
// coordinates out of its range). WholePixels fills 255 or 0 by FreeType's monochrome rule: a pixel whose
// centre lies inside, and where a part of the shape falls between pixel centres, the nearest pixel (smart
// dropout control, in both directions), so no stroke thinner than a pixel is lost.
bool RasterizeCoverage(const TSafePath& Path, double Dx, double Dy, int32_t Width, int32_t Height, uint8_t* Data,
                       int32_t Stride, bool WholePixels, bool EvenOdd) {
    FT_Library library = RasterLibrary();
    if (!library || !Path.AllFinite()) return false;
    thread_local std::vector<FT_Vector> points;
    thread_local std::vector<char> tags;
    thread_local std::vector<short> ends;
    points.clear();
    tags.clear();
    ends.clear();
    // Beyond this FreeType's 26.6 arithmetic overflows; a glyph mask never comes near it.
    constexpr double kLimit = 1 << 20;
    bool ok = true;
    struct TFTPoint {
        double X, Y;
    };
    TFTPoint lastPoint{0, 0};  // in the path's coordinates
    const auto add = [&](double x, double y, char tag) {
        lastPoint = {x, y};
        x += Dx;
        y = Height - (y + Dy);  // FreeType's y axis points up
        if (!(std::fabs(x) < kLimit && std::fabs(y) < kLimit)) ok = false;
        // Rounded half away from zero, as lround does, without its call.
        const double fx = x * 64, fy = y * 64;
        points.push_back({static_cast<FT_Pos>(fx + (fx < 0 ? -0.5 : 0.5)), static_cast<FT_Pos>(fy + (fy < 0 ? -0.5 : 0.5))});
        tags.push_back(tag);
    };
    bool open = false;
    double startX = 0, startY = 0;
    const auto end = [&] {
        if (open) ends.push_back(static_cast<short>(points.size() - 1));
        open = false;
    };
    // A segment after a close starts a new figure at the closed one's start, as in Cairo.
    const auto ensureOpen = [&] {
        if (open) return;
        add(startX, startY, FT_CURVE_TAG_ON);
        open = true;
    };
    for (const TSafePath::TSegment& s : Path.Segments()) {
        switch (s.Kind) {
            case TSafePath::KindMove:
                end();
                startX = s.X[0];
                startY = s.Y[0];
                add(s.X[0], s.Y[0], FT_CURVE_TAG_ON);
                open = true;
                break;
            case TSafePath::KindLine:
                ensureOpen();
                add(s.X[0], s.Y[0], FT_CURVE_TAG_ON);
                break;
            case TSafePath::KindCurve: {
                ensureOpen();
                // Flattened here to within a fiftieth of a pixel, finer than Cairo fills paths: FreeType's
                // own splitting of cubics leaves edges up to a tenth of a pixel off on large curves. Uniform
                // steps: a cubic's chords stay within |P''| / (8 n^2) of it, |P''| <= 6 x the largest
                // second difference of its points.
                const TFTPoint p0 = points.empty() ? TFTPoint{0, 0} : lastPoint;
                const double ax = p0.X - 2 * s.X[0] + s.X[1], ay = p0.Y - 2 * s.Y[0] + s.Y[1];
                const double bx = s.X[0] - 2 * s.X[1] + s.X[2], by = s.Y[0] - 2 * s.Y[1] + s.Y[2];
                const double second = std::sqrt(std::max(ax * ax + ay * ay, bx * bx + by * by));
                const int steps = std::clamp(static_cast<int>(std::ceil(std::sqrt(0.75 * second / 0.02))), 1, 256);
                // Forward differences: three additions a step; the last point is the curve's own end.
                const double h = 1.0 / steps;
                const double cx = 3 * (s.X[0] - p0.X), bx2 = 3 * (ax), dx3 = s.X[2] - p0.X - cx - bx2;
                const double cy = 3 * (s.Y[0] - p0.Y), by2 = 3 * (ay), dy3 = s.Y[2] - p0.Y - cy - by2;
                double x = p0.X, y = p0.Y;
                double d1x = cx * h + bx2 * h * h + dx3 * h * h * h, d1y = cy * h + by2 * h * h + dy3 * h * h * h;
                double d2x = 2 * bx2 * h * h + 6 * dx3 * h * h * h, d2y = 2 * by2 * h * h + 6 * dy3 * h * h * h;
                const double d3x = 6 * dx3 * h * h * h, d3y = 6 * dy3 * h * h * h;
                for (int i = 1; i < steps; ++i) {
                    x += d1x;
                    y += d1y;
                    d1x += d2x;
                    d1y += d2y;
                    d2x += d3x;
                    d2y += d3y;
                    add(x, y, FT_CURVE_TAG_ON);
                }
                add(s.X[2], s.Y[2], FT_CURVE_TAG_ON);
                break;
            }
            case TSafePath::KindClose: end(); break;
        }
        if (!ok || points.size() >= 32000 || ends.size() >= 32000) return false;
    }
    end();
    if (points.empty()) return true;
    FT_Outline outline{};
    outline.n_contours = static_cast<short>(ends.size());
    outline.n_points = static_cast<short>(points.size());
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = ends.data();
    outline.flags = EvenOdd ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE;
    FT_Bitmap target{};
    target.rows = static_cast<unsigned>(Height);
    target.width = static_cast<unsigned>(Width);
    if (!WholePixels) {
        target.pitch = Stride;
        target.buffer = Data;
        target.num_grays = 256;
        target.pixel_mode = FT_PIXEL_MODE_GRAY;
        return FT_Outline_Get_Bitmap(library, &outline, &target) == 0;
    }
    outline.flags |= FT_OUTLINE_SMART_DROPOUTS;
    const int32_t pitch = (Width + 7) / 8;
    thread_local std::vector<uint8_t> bits;
    bits.assign(static_cast<size_t>(pitch) * static_cast<size_t>(Height), 0);
    target.pitch = pitch;
    target.buffer = bits.data();
    target.num_grays = 2;
    target.pixel_mode = FT_PIXEL_MODE_MONO;
    if (FT_Outline_Get_Bitmap(library, &outline, &target) != 0) return false;
    // Most significant bit first.
    for (int32_t y = 0; y < Height; ++y) {
        const uint8_t* row = bits.data() + static_cast<size_t>(y) * pitch;
        uint8_t* out = Data + static_cast<size_t>(y) * Stride;
        for (int32_t x = 0; x < Width; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
    }
    return true;
}

}  // namespace

size_t TGPCoverageMask::ByteSize() const {
    if (!Surface_ || !Surface_->Surface) return 0;
    return static_cast<size_t>(cairo_image_surface_get_stride(Surface_->Surface)) * static_cast<size_t>(Height_);
}

std::unique_ptr<TGPCoverageMask> TGPGraphics::MakeCoverageMask(const TGPPath& Path, int32_t Width,
                                                               int32_t Height) const {
    if (Width <= 0 || Height <= 0 || Width > TCanvas::MaxSide || Height > TCanvas::MaxSide) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, Width, Height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    std::unique_ptr<TGPCoverageMask> mask(new TGPCoverageMask());
    mask->Surface_ = std::make_unique<cairolayer::TMaskSurface>();
    mask->Surface_->Surface = surface;
    mask->Width_ = Width;
    mask->Height_ = Height;
    const bool aa = Smoothing_ == TGPSmoothingMode::AntiAlias || Smoothing_ == TGPSmoothingMode::HighQuality;
    const double offset = PixelOffset_ != TGPPixelOffsetMode::Half ? 0.5 : 0;
    if (aa || WholePixels()) {
        cairo_surface_flush(surface);
        if (RasterizeCoverage(Path.Data(), offset, offset, Width, Height, cairo_image_surface_get_data(surface),
                              cairo_image_surface_get_stride(surface), !aa, false)) {
            cairo_surface_mark_dirty(surface);
            return mask;
        }
        // Whatever FreeType may have left goes: Cairo fills the mask from nothing.
        std::memset(cairo_image_surface_get_data(surface), 0,
                    size_t(cairo_image_surface_get_stride(surface)) * size_t(Height));
        cairo_surface_mark_dirty(surface);
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, aa ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    if (offset != 0) cairo_translate(cr, offset, offset);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    if (Path.Data().Apply(cr, Width, Height, 1, false)) cairo_fill(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    if (!ok) return nullptr;
    cairo_surface_flush(surface);
    return mask;
}

namespace {

// (s·c + d·(255 − c)) / 255, rounded, for the two 8-bit channels held in bits 0-7 and 16-23.
inline uint32_t Blend2(uint32_t s, uint32_t d, uint32_t c) {
    uint32_t t = s * c + d * (255 - c) + 0x00800080u;
    t = (t + ((t >> 8) & 0x00FF00FFu)) >> 8;
    return t & 0x00FF00FFu;
}

}  // namespace

namespace {

// The pixels [Left, Right) x [Top, Bottom) that every clip of the chain covers fully, when each clip is one
// axis-aligned rectangle (a page's or a form's box); false for any other shape. Inside them a clip leaves
// every pixel as it would be without it.
bool FullyCovered(const TGPRegion::TNode* Node, int64_t& Left, int64_t& Top, int64_t& Right, int64_t& Bottom) {
    Left = Top = INT64_MIN / 2;
    Right = Bottom = INT64_MAX / 2;
    for (; Node; Node = Node->Parent.get()) {
        const auto& segments = Node->Path.Segments();
        size_t n = segments.size();
        if (n && segments[n - 1].Kind == TSafePath::KindClose) --n;
        if (n != 4 && n != 5) return false;
        if (segments[0].Kind != TSafePath::KindMove) return false;
        double x[5], y[5];
        for (size_t i = 0; i < n; ++i) {
            if (i > 0 && segments[i].Kind != TSafePath::KindLine) return false;
            x[i] = segments[i].X[0];
            y[i] = segments[i].Y[0];
        }
        // A fifth point may only close the rectangle.
        if (n == 5 && (x[4] != x[0] || y[4] != y[0])) return false;
        const bool across = y[0] == y[1] && x[1] == x[2] && y[2] == y[3] && x[3] == x[0];
        const bool down = x[0] == x[1] && y[1] == y[2] && x[2] == x[3] && y[3] == y[0];
        if (!across && !down) return false;
        const double l = std::min(x[0], x[2]) + Node->Offset, r = std::max(x[0], x[2]) + Node->Offset;
        const double t = std::min(y[0], y[2]) + Node->Offset, b = std::max(y[0], y[2]) + Node->Offset;
        if (!(std::isfinite(l) && std::isfinite(r) && std::isfinite(t) && std::isfinite(b))) return false;
        constexpr double kFar = 1e15;
        Left = std::max<int64_t>(Left, static_cast<int64_t>(std::ceil(std::clamp(l, -kFar, kFar))));
        Top = std::max<int64_t>(Top, static_cast<int64_t>(std::ceil(std::clamp(t, -kFar, kFar))));
        Right = std::min<int64_t>(Right, static_cast<int64_t>(std::floor(std::clamp(r, -kFar, kFar))));
        Bottom = std::min<int64_t>(Bottom, static_cast<int64_t>(std::floor(std::clamp(b, -kFar, kFar))));
    }
    return true;
}

}  // namespace

TGPStatus TGPGraphics::FillCoverageMask(TGPARGB Color, const TGPCoverageMask& Mask, int32_t X, int32_t Y) {
    if (!Mask.Surface_ || !Mask.Surface_->Surface) return TGPStatus::InvalidParameter;
    cairo_t* cr = State_->Cr;
    cairo_surface_t* target = State_->Surface.Surface;
    const cairo_format_t format = cairo_image_surface_get_format(target);
    // A glyph whose inked pixels all lie inside a rectangular clip is not clipped at all: its mask's blank
    // margin may reach past the clip's edge.
    bool unclipped = !State_->Clip;
    if (!unclipped && Mask.Surface_->Surface) {
        int64_t l, t, r, b;
        if (FullyCovered(State_->Clip.get(), l, t, r, b)) {
            const unsigned char* cov = cairo_image_surface_get_data(Mask.Surface_->Surface);
            const int32_t covStride = cairo_image_surface_get_stride(Mask.Surface_->Surface);
            unclipped = cov != nullptr;
            for (int32_t my = 0; unclipped && my < Mask.Height_; ++my) {
                const int64_t y = int64_t{Y} + my;
                const unsigned char* row = cov + int64_t{my} * covStride;
                for (int32_t mx = 0; mx < Mask.Width_; ++mx) {
                    const int64_t x = int64_t{X} + mx;
                    if (x >= l && x < r && y >= t && y < b) {
                        mx = static_cast<int32_t>(std::min<int64_t>(r - X, Mask.Width_)) - 1;  // skip the inside
                        continue;
                    }
                    if (row[mx] != 0) {
                        unclipped = false;
                        break;
                    }
                }
            }
        }
    }
    // An opaque colour through a small mask with nothing clipping: the blend is done here, as Cairo would
    // do it, without the cost of a compositing call per glyph.
    if (unclipped && (Color >> 24) == 0xFF && Blend_ == TGPBlendMode::Normal && (format == CAIRO_FORMAT_RGB24 || format == CAIRO_FORMAT_ARGB32)) {
        const int32_t width = State_->Surface.Width, height = State_->Surface.Height;
        const int64_t x0 = std::max<int64_t>(X, 0), y0 = std::max<int64_t>(Y, 0);
        const int64_t x1 = std::min<int64_t>(int64_t{X} + Mask.Width_, width);
        const int64_t y1 = std::min<int64_t>(int64_t{Y} + Mask.Height_, height);
        if (x0 >= x1 || y0 >= y1) return TGPStatus::Ok;
        cairo_surface_t* mask = Mask.Surface_->Surface;
        cairo_surface_flush(target);
        unsigned char* dst = cairo_image_surface_get_data(target);
        const int32_t dstStride = cairo_image_surface_get_stride(target);
        const unsigned char* src = cairo_image_surface_get_data(mask);
        const int32_t srcStride = cairo_image_surface_get_stride(mask);
        if (!dst || !src) return TGPStatus::GenericError;
        const uint32_t colour = Color | 0xFF000000u;
        // The glyph's rows of the page are far apart and rarely cached: ask for all of them at once rather
        // than waiting on each in turn.
        for (int64_t y = y0; y < y1; ++y) {
            const unsigned char* row = dst + y * dstStride;
            for (int64_t b = x0 * 4; b < x1 * 4; b += 64) __builtin_prefetch(row + b, 1);
            __builtin_prefetch(row + x1 * 4 - 1, 1);
        }
        for (int64_t y = y0; y < y1; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(dst + y * dstStride);
            const unsigned char* cov = src + (y - Y) * srcStride + (x0 - X);
            int64_t x = x0;
#ifdef __SSE2__
            // Four pixels at a time, every channel by the same sum in 16-bit lanes (each stays below 2^16);
            // coverage 0 and 255 come out as the pixel and the colour, as below.
            const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), half = _mm_set1_epi16(128);
            const __m128i ink = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour)), zero);
            for (; x + 4 <= x1; x += 4, cov += 4) {
                uint32_t c4;
                std::memcpy(&c4, cov, 4);
                if (c4 == 0) continue;
                auto* at = reinterpret_cast<__m128i*>(row + x);
                if (c4 == 0xFFFFFFFFu) {
                    _mm_storeu_si128(at, _mm_set1_epi32(static_cast<int>(colour)));
                    continue;
                }
                __m128i c = _mm_cvtsi32_si128(static_cast<int>(c4));
                c = _mm_unpacklo_epi8(c, c);
                c = _mm_unpacklo_epi16(c, c);
                const __m128i d = _mm_loadu_si128(at);
                const auto blend = [&](__m128i c16, __m128i d16) {
                    __m128i t = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(ink, c16), _mm_mullo_epi16(d16, _mm_sub_epi16(full, c16))), half);
                    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
                };
                _mm_storeu_si128(at, _mm_packus_epi16(blend(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)),
                                                      blend(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero))));
            }
#endif
            for (; x < x1; ++x, ++cov) {
                const uint32_t c = *cov;
                if (c == 0) continue;
                if (c == 255) {
                    row[x] = colour;
                    continue;
                }
                // Two channels at a time: each sum stays below 255 · 255, within its 16 bits.
                const uint32_t d = row[x];
                row[x] = Blend2(colour & 0x00FF00FFu, d & 0x00FF00FFu, c) |
                         (Blend2((colour >> 8) & 0x00FF00FFu, (d >> 8) & 0x00FF00FFu, c) << 8);
            }
        }
        cairo_surface_mark_dirty_rectangle(target, static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                                           static_cast<int>(y1 - y0));
        return TGPStatus::Ok;
    }
    SetSourceARGB(cr, Color);
    cairo_set_operator(cr, BlendOperator(Blend_));
    cairo_mask_surface(cr, Mask.Surface_->Surface, X, Y);
    return State_->Check();
}

namespace {

// What cairo flattens curves and caps to, in device pixels: its default.
constexpr double kCairoTolerance = 0.1;

// Whether the caps of a dashed line close every gap of Dashes (device pixels; an odd count repeats), so
// that it looks as the solid line: square caps reach half the width into a gap from either side, and round
// ones leave a notch at the line's edges no deeper than cairo's own flattening. Such a pattern is drawn
// solid: a wide line of dashes finer than a pixel would otherwise cost a round cap of hundreds of edges
// per dash, thousands of them per pixel of its length.
bool CapsCloseGaps(const std::vector<double>& Dashes, double Width, cairo_line_cap_t Cap) {
    if (Cap == CAIRO_LINE_CAP_BUTT || Dashes.empty()) return false;
    double widest = 0;
    const size_t count = Dashes.size() % 2 ? 2 * Dashes.size() : Dashes.size();
    for (size_t i = 1; i < count; i += 2) widest = std::max(widest, Dashes[i % Dashes.size()]);
    if (Cap == CAIRO_LINE_CAP_SQUARE) return widest <= Width;
    const double r = Width / 2;
    return widest <= Width && r - std::sqrt(r * r - widest * widest / 4) <= kCairoTolerance;
}

// A pen's ellipse on the device: its axes (pixels across) and the angle of the major one (radians).
struct TPenEllipse {
    double Major = 0;
    double Minor = 0;
    double Angle = 0;
};

// The ellipse of a round pen Width across drawn through Shape (its offset unused), from the singular
// values of Shape's 2 x 2 part.
TPenEllipse PenEllipse(const TGPMatrix& Shape, double Width) {
    const double a = Shape.M11, b = Shape.M21, c = Shape.M12, d = Shape.M22;
    const double e = (a + d) / 2, f = (a - d) / 2, g = (c + b) / 2, h = (c - b) / 2;
    const double q = std::hypot(e, h), r = std::hypot(f, g);
    return {Width * (q + r), Width * std::fabs(q - r), (std::atan2(h, e) + std::atan2(g, f)) / 2};
}

// Cairo's tolerance for a pen Width pixels across, for the scope of one stroke: a wide pen's caps and
// curves are flattened more coarsely as it grows.
struct TWidePenTolerance {
    TWidePenTolerance(cairo_t* cr, double Width) : Cr(cr), Value(cairo_get_tolerance(cr)) {
        const double wide = Width / 2 * cairolayer::WidePenTolerance;
        if (wide > Value) cairo_set_tolerance(cr, wide);
    }
    ~TWidePenTolerance() { cairo_set_tolerance(Cr, Value); }
    TWidePenTolerance(const TWidePenTolerance&) = delete;
    TWidePenTolerance& operator=(const TWidePenTolerance&) = delete;
    cairo_t* Cr;
    double Value;
};

// The pen's caps, joins and miter limit.
void SetPenLines(cairo_t* cr, const TGPPen& Pen) {
    switch (Pen.StartCap) {
        case TGPLineCap::Round: cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND); break;
        case TGPLineCap::Square: cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE); break;
        default: cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT); break;
    }
    switch (Pen.LineJoin) {
        case TGPLineJoin::Round: cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND); break;
        case TGPLineJoin::Bevel: cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL); break;
        default: cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER); break;
    }
    cairo_set_miter_limit(cr, Finite(Pen.MiterLimit) ? std::clamp(Pen.MiterLimit, 1.0, 1e6) : 10.0);
}

// Replaces cr's path by its dashes: Dashes and Offset are lengths where the pen is round, that is after
// the inverse of Shape (a shape that flattens the plane to a line measures along that line).
void DashCurrentPath(cairo_t* cr, const std::vector<double>& Dashes, double Offset, const TGPMatrix& Shape) {
    const double det = Shape.M11 * Shape.M22 - Shape.M12 * Shape.M21;
    const double norm = Shape.M11 * Shape.M11 + Shape.M12 * Shape.M12 + Shape.M21 * Shape.M21 + Shape.M22 * Shape.M22;
    if (!(norm > 0) || !Finite(norm)) return;
    TGPMatrix measure;
    if (std::fabs(det) > 1e-12 * norm) {
        measure = {Shape.M22 / det, -Shape.M12 / det, -Shape.M21 / det, Shape.M11 / det, 0, 0};
    } else {
        // Of one rank: its transpose over the square of its one stretch undoes it along its line.
        measure = {Shape.M11 / norm, Shape.M21 / norm, Shape.M12 / norm, Shape.M22 / norm, 0, 0};
    }
    std::vector<TPolyline> lines;
    cairo_path_t* flat = cairo_copy_path_flat(cr);
    for (int i = 0; flat->status == CAIRO_STATUS_SUCCESS && i < flat->num_data; i += flat->data[i].header.length) {
        const cairo_path_data_t* d = &flat->data[i];
        switch (d->header.type) {
            case CAIRO_PATH_MOVE_TO: lines.push_back({{{d[1].point.x, d[1].point.y}}, false}); break;
            case CAIRO_PATH_LINE_TO:
                if (lines.empty()) lines.push_back({});
                lines.back().Points.push_back({d[1].point.x, d[1].point.y});
                break;
            case CAIRO_PATH_CLOSE_PATH:
                if (!lines.empty()) lines.back().Closed = true;
                break;
            default: break;
        }
    }
    cairo_path_destroy(flat);
    cairo_new_path(cr);
    for (const TPolyline& line : DashPolylines(lines, Dashes, Offset, measure)) {
        if (line.Points.empty()) continue;
        cairo_move_to(cr, line.Points[0].X, line.Points[0].Y);
        for (size_t k = 1; k < line.Points.size(); ++k) cairo_line_to(cr, line.Points[k].X, line.Points[k].Y);
        if (line.Closed) cairo_close_path(cr);
    }
}

}  // namespace

namespace {

// The shares of its ink that a floored stroke shorter than a pixel lays down. The floor widens the pen's
// caps, which reach along the stroke (Major and Minor its axes, Angle the major one's): a short step would
// lay down mostly caps, and the steps of a line stroked one at a time would pile them up where the line
// stroked whole has none. The pen's share falls with the stroke's part of its length and caps, and the
// thinnest pen's floor with its length; both are whole from a pixel on.
struct TFlooredShares {
    double Pen = 1;
    double Floor = 1;
};

TFlooredShares FlooredStrokeShares(const TSafePath& Path, const TGPPen& Pen, double Major, double Minor,
                                   double Angle) {
    const double length = Path.ApproximateLength();
    if (!(length > 0 && length < 1)) return {};
    double caps = 0;
    if (Pen.StartCap != TGPLineCap::Flat || Pen.EndCap != TGPLineCap::Flat) {
        // The pen's reach along the stroke, from its first point to its last.
        const double dx = Path.LastX() - Path.Segments().front().X[0];
        const double dy = Path.LastY() - Path.Segments().front().Y[0];
        if (dx != 0 || dy != 0) {
            const double phi = std::atan2(dy, dx) - Angle;
            caps = std::hypot(Major * std::cos(phi), Minor * std::sin(phi));
        } else {
            caps = Major;
        }
    }
    const double pen = caps > 0 ? std::min(1.0, length * (1 + caps) / (length + caps)) : 1.0;
    return {pen, length};
}

}  // namespace

TGPStatus TGPGraphics::DrawPath(const TGPPen& Pen, const TGPPath& Path) {
    return DrawPath(Pen, TGPSolidBrush(Pen.Color), Path);
}

TGPStatus TGPGraphics::DrawPath(const TGPPen& Pen, const TGPBrush& Brush, const TGPPath& Path) {
    if (!Finite(Pen.Width)) return TGPStatus::InvalidParameter;
    // Pens thinner than a pixel are drawn at their width, so they come out lighter as in other readers, but
    // never under a quarter pixel (by default): a hairline (a cell's rule of 0.1 point at 72 dpi) stays
    // visible.
    // Lines of whole pixels are at least one pixel wide, so every one keeps a pixel across.
    const double thinnest = WholePixels() && !IsAntiAliased() ? 1.0 : ThinnestPen_;
    const double width = std::clamp(Pen.Width, std::min(thinnest, cairolayer::MaxLineWidth), cairolayer::MaxLineWidth);
    // Dash lengths are in units of the pen's own width, thin or not.
    const double dashUnit = Pen.Width > 0 ? std::min(Pen.Width, cairolayer::MaxLineWidth) : width;
    // A pen transform that is not a turn (nor a mirror) changes the pen's shape: the stroke is drawn
    // through it.
    const TGPMatrix& t = Pen.Transform;
    cairo_matrix_t shape;
    cairo_matrix_init(&shape, t.M11, t.M12, t.M21, t.M22, 0, 0);
    const double p = t.M11 * t.M11 + t.M12 * t.M12, q = t.M21 * t.M21 + t.M22 * t.M22, r = t.M11 * t.M21 + t.M12 * t.M22;
    const bool shaped = std::fabs(p - 1) > 1e-9 || std::fabs(q - 1) > 1e-9 || std::fabs(r) > 1e-9;
    if (shaped && !Finite(p + q + r)) return TGPStatus::InvalidParameter;
    // The shape's stretches: the largest bounds how far the pen reaches.
    const TPenEllipse stretch = shaped ? PenEllipse(t, 1) : TPenEllipse{1, 1, 0};
    // The thinnest pen holds on the device, after the shape: a pen that the shape leaves thinner than it
    // in some direction is the ellipse with that axis widened, never the floor stretched by the shape.
    const double penWidth = std::max(Pen.Width, 0.0);
    if (shaped && stretch.Minor * penWidth < thinnest)
        return DrawFlooredPen(Pen, Brush, Path, stretch.Major * penWidth, stretch.Minor * penWidth, stretch.Angle,
                              thinnest, dashUnit);
    if (shaped && !UsableMatrix(shape)) return TGPStatus::InvalidParameter;
    const double reach = stretch.Major;
    cairo_t* cr = State_->Cr;
    {
        const bool aa = Smoothing_ == TGPSmoothingMode::AntiAlias || Smoothing_ == TGPSmoothingMode::HighQuality;
        TDrawScope scope(cr, aa, PixelOffset_ == TGPPixelOffsetMode::Half ? 0 : 0.5, BrushClips(Brush) || shaped,
                         Blend_);
        if (!SetBrushSource(cr, Brush, Interpolation_, State_->Surface.Width, State_->Surface.Height))
            return TGPStatus::InvalidParameter;
        if (!Path.Data().Apply(cr, State_->Surface.Width, State_->Surface.Height, width * reach * 10, true))
            return TGPStatus::InvalidParameter;
        // The path is in place on the device; the pen, its caps and its dashes go through the shape.
        if (shaped) cairo_transform(cr, &shape);
        cairo_set_line_width(cr, width);
        TWidePenTolerance tolerance(cr, width * reach);
        SetPenLines(cr, Pen);
        cairo_set_dash(cr, nullptr, 0, 0);
        if (!Pen.DashArray().empty()) {
            std::vector<double> dashes;
            double period = 0;
            for (double d : Pen.DashArray()) {
                dashes.push_back(d * dashUnit);
                period += d * dashUnit;
            }
            if (dashes.size() % 2) period *= 2;
            const double offset = Pen.DashOffset() * dashUnit;
            const bool usable = Finite(period) && period > 0 && Finite(offset) &&
                                Path.Data().ApproximateLength() / period <= cairolayer::MaxDashCount;
            if (usable && !CapsCloseGaps(dashes, width, cairo_get_line_cap(cr)))
                cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), std::fmod(offset, period));
        }
        StrokeWithAlpha(aa && width < 1, BrushAlpha(Brush));
    }
    return State_->Check();
}

// A pen whose ellipse is thinner than the thinnest pen one way: the stroke is drawn with the ellipse's
// axes widened to that floor. Its dashes are still measured where the pen is round (through the inverse
// of the shape), so they are cut here and the pieces stroked solid.
TGPStatus TGPGraphics::DrawFlooredPen(const TGPPen& Pen, const TGPBrush& Brush, const TGPPath& Path, double Major,
                                      double Minor, double Angle, double Thinnest, double DashUnit) {
    // Raised until its mean width is the floor, the pen keeps its shape as far as a pixel across: a pen
    // stretched far more one way than the other draws a hairline a pixel across the stretch, not a bar the
    // floor times the stretch wide, and one stretched a little stays near the round floor.
    const double mean = std::sqrt(Major * Minor);
    const double raised = mean > 0 ? Major * (Thinnest / mean) : INFINITY;
    const double major = std::clamp(std::max(Major, std::min(raised, 1.0)), Thinnest, cairolayer::MaxLineWidth);
    const double minor = std::clamp(Minor, Thinnest, major);
    const double c = std::cos(Angle), s = std::sin(Angle);
    cairo_matrix_t pen;
    cairo_matrix_init(&pen, c * major, s * major, -s * minor, c * minor, 0, 0);
    if (!UsableMatrix(pen)) return TGPStatus::InvalidParameter;
    cairo_t* cr = State_->Cr;
    {
        const bool aa = Smoothing_ == TGPSmoothingMode::AntiAlias || Smoothing_ == TGPSmoothingMode::HighQuality;
        TDrawScope scope(cr, aa, PixelOffset_ == TGPPixelOffsetMode::Half ? 0 : 0.5, true, Blend_);
        if (!SetBrushSource(cr, Brush, Interpolation_, State_->Surface.Width, State_->Surface.Height))
            return TGPStatus::InvalidParameter;
        if (!Path.Data().Apply(cr, State_->Surface.Width, State_->Surface.Height, major * 10, true))
            return TGPStatus::InvalidParameter;
        TWidePenTolerance tolerance(cr, major);
        SetPenLines(cr, Pen);
        cairo_set_dash(cr, nullptr, 0, 0);
        if (!Pen.DashArray().empty()) {
            std::vector<double> dashes;
            for (double d : Pen.DashArray()) dashes.push_back(d * DashUnit);
            const double offset = Pen.DashOffset() * DashUnit;
            if (!CapsCloseGaps(dashes, DashUnit, cairo_get_line_cap(cr))) DashCurrentPath(cr, dashes, offset, Pen.Transform);
        }
        cairo_transform(cr, &pen);
        cairo_set_line_width(cr, 1);
        const TFlooredShares shares = FlooredStrokeShares(Path.Data(), Pen, major, minor, Angle);
        StrokeWithAlpha(aa && minor < 1, BrushAlpha(Brush) * shares.Pen, shares.Floor);
    }
    return State_->Check();
}

void TGPGraphics::StrokeWithAlpha(bool Thin, double Alpha, double FloorShare) {
    cairo_t* cr = State_->Cr;
    if (Thin && PaintWithCoverageFloor(cr, true, ThinnestPen_ * FloorShare, Alpha, State_->Surface.Width, State_->Surface.Height)) {
        // A thin line darkens every pixel it touches by at least the thinnest pen's share, as readers
        // draw one (a line on a pixel border is not halved into two faint rows).
    } else if (Alpha < 1) {
        // The stroke is drawn whole, then laid down at once with the opacity.
        cairo_push_group(cr);
        cairo_stroke(cr);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, std::max(Alpha, 0.0));
    } else {
        cairo_stroke(cr);
    }
}

TGPStatus TGPGraphics::Clear(TGPARGB Color) {
    cairo_t* cr = State_->Cr;
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    SetSourceARGB(cr, Color);
    cairo_paint(cr);
    cairo_restore(cr);
    return State_->Check();
}

TGPStatus TGPGraphics::SetClipPath(const TGPPath& Path, TGPCombineMode Mode) {
    if (Mode != TGPCombineMode::Replace && Mode != TGPCombineMode::Intersect) return TGPStatus::NotImplemented;
    if (!Path.Data().AllFinite()) return TGPStatus::InvalidParameter;
    auto node = std::make_shared<TGPRegion::TNode>();
    node->Path = Path.Data();
    node->Rule = Path.FillMode == TGPFillMode::Winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD;
    const bool aa = Smoothing_ == TGPSmoothingMode::AntiAlias || Smoothing_ == TGPSmoothingMode::HighQuality;
    node->Antialias = aa ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE;
    node->Offset = PixelOffset_ == TGPPixelOffsetMode::Half ? 0 : 0.5;
    if (Mode == TGPCombineMode::Intersect) node->Parent = State_->Clip;
    node->Depth = node->Parent ? node->Parent->Depth + 1 : 1;
    if (Mode == TGPCombineMode::Replace) State_->MoveTo(nullptr);
    State_->ApplyNode(*node);
    State_->Clip = std::move(node);
    return State_->Check();
}

TGPStatus TGPGraphics::SetClipRegion(const TGPRegion& Region, TGPCombineMode Mode) {
    if (Mode != TGPCombineMode::Replace) return TGPStatus::NotImplemented;
    State_->MoveTo(Region.Node_);
    return State_->Check();
}

TGPStatus TGPGraphics::ResetClip() {
    State_->MoveTo(nullptr);
    return State_->Check();
}

TGPStatus TGPGraphics::GetClip(TGPRegion& Region) const {
    Region.Node_ = State_->Clip;
    return TGPStatus::Ok;
}

TGPStatus TGPGraphics::GetVisibleClipBounds(TGPRectF& Rect) const {
    double x1, y1, x2, y2;
    cairo_clip_extents(State_->Cr, &x1, &y1, &x2, &y2);
    x1 = std::max(x1, 0.0);
    y1 = std::max(y1, 0.0);
    x2 = std::min(x2, double(State_->Surface.Width));
    y2 = std::min(y2, double(State_->Surface.Height));
    Rect = {x1, y1, std::max(0.0, x2 - x1), std::max(0.0, y2 - y1)};
    return TGPStatus::Ok;
}

TGPStatus TGPGraphics::DrawImageRect(const TGPImage& Image, double X, double Y, double Width, double Height) {
    const TGPPointF points[3] = {{X, Y}, {X + Width, Y}, {X, Y + Height}};
    return DrawImagePointsRect(Image, points, 3, {0, 0, double(Image.Width()), double(Image.Height())}, nullptr);
}

TGPStatus TGPGraphics::DrawImagePoints(const TGPImage& Image, const TGPPointF* Points, int32_t Count) {
    return DrawImagePointsRect(Image, Points, Count, {0, 0, double(Image.Width()), double(Image.Height())}, nullptr);
}

TGPStatus TGPGraphics::DrawImagePointsRect(const TGPImage& Image, const TGPPointF* Points, int32_t Count,
                                           TGPRectF Source, const TGPImageAttributes* Attributes) {
    if (Count != 3 || Image.Pixels().Empty()) return TGPStatus::InvalidParameter;
    if (!(Source.Width > 0) || !(Source.Height > 0) || !Finite(Source.X) || !Finite(Source.Y)) return TGPStatus::InvalidParameter;
    const TGPPointF& p0 = Points[0];
    const TGPPointF& p1 = Points[1];
    const TGPPointF& p2 = Points[2];
    for (const TGPPointF& p : {p0, p1, p2})
        if (!Finite(p.X) || !Finite(p.Y) || std::fabs(p.X) > cairolayer::SafeCoord || std::fabs(p.Y) > cairolayer::SafeCoord)
            return TGPStatus::InvalidParameter;
    cairo_matrix_t m;
    m.xx = (p1.X - p0.X) / Source.Width;
    m.yx = (p1.Y - p0.Y) / Source.Width;
    m.xy = (p2.X - p0.X) / Source.Height;
    m.yy = (p2.Y - p0.Y) / Source.Height;
    m.x0 = p0.X - m.xx * Source.X - m.xy * Source.Y;
    m.y0 = p0.Y - m.yx * Source.X - m.yy * Source.Y;
    if (!UsableMatrix(m)) return TGPStatus::InvalidParameter;
    cairo_surface_t* surface = ImageSurface(Image, Attributes);
    if (!surface) return TGPStatus::OutOfMemory;
    // A source sampled down to fit Cairo is drawn at the size of the whole image all the same.
    const double sx = double(cairo_image_surface_get_width(surface)) / Image.Width();
    const double sy = double(cairo_image_surface_get_height(surface)) / Image.Height();
    cairo_t* cr = State_->Cr;
    {
        const bool aa = Smoothing_ == TGPSmoothingMode::AntiAlias || Smoothing_ == TGPSmoothingMode::HighQuality;
        TDrawScope scope(cr, aa, PixelOffset_ == TGPPixelOffsetMode::Half ? 0 : 0.5, true, Blend_);
        cairo_transform(cr, &m);
        cairo_rectangle(cr, Source.X, Source.Y, Source.Width, Source.Height);
        cairo_scale(cr, 1 / sx, 1 / sy);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), FilterFor(Interpolation_));
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_fill(cr);
    }
    cairo_surface_destroy(surface);
    return State_->Check();
}

}  // namespace brinvale
