#include "pdf/render/DravikPicasso.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <utility>

#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikMath.h"
#include "pdf/render/DravikPatterns.h"
#include "platform/PlatformBitmap.h"
#include "platform/PlatformCanvas.h"
#include "platform/PlatformMetafile.h"
#include "platform/PlatformProcess.h"
#include "platform/PlatformStream.h"

namespace brinvale {

namespace {

constexpr std::u16string_view kLazyInit = u"LazyInit";

TGPMatrix ToGP(const TPDFMatrix& m) { return {m.a, m.b, m.c, m.d, m.e, m.f}; }

uint8_t ClampByte(double v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<uint8_t>(RoundHalfEven(v * 255));
}

std::string ScriptNumber(double v) { return FormatPDFNumber(3, v); }

// The stops of a gradient pattern as ARGB colours of the given opacity, for a ramp DeviceLength pixels long.
void GradientStops(TDVKPattern& pattern, double deviceLength, double alpha, std::vector<TGPARGB>& colors,
                   std::vector<double>& positions) {
    const TDVKPattern::TGradientStops& stops = pattern.DeviceStops(deviceLength);
    const uint32_t a = uint32_t{ClampByte(std::isnan(alpha) ? 1.0 : alpha)} << 24;
    colors.reserve(stops.Colors.size());
    for (const auto& c : stops.Colors)
        colors.push_back(a | (uint32_t{ClampByte(c[0])} << 16) | (uint32_t{ClampByte(c[1])} << 8) | ClampByte(c[2]));
    positions = stops.Positions;
}

bool InvertMatrix(const TPDFMatrix& m, TPDFMatrix& inverse) {
    const double det = m.a * m.d - m.b * m.c;
    if (!std::isfinite(det) || std::abs(det) < 1e-12) return false;
    inverse = {m.d / det, -m.b / det, -m.c / det, m.a / det, (m.c * m.f - m.d * m.e) / det, (m.b * m.e - m.a * m.f) / det};
    return true;
}

// An uncoloured cell is a stencil: what it paints takes the colour given with the pattern. The cell in the
// colour last asked for is kept with the pattern.
std::shared_ptr<const TGPImage> TintedCell(TDVKPattern& Pattern, TColor Tint) {
    if (Pattern.TintedCell && Pattern.TintedColor == Tint) return Pattern.TintedCell;
    TBitmap bits = Pattern.CellImage->Pixels();
    if (bits.PixelFormat() == TPixelFormat::pf32bit)
        for (int32_t y = 0; y < bits.Height(); ++y) {
            uint8_t* row = bits.ScanLine(y);
            for (int32_t x = 0; x < bits.Width(); ++x) {
                row[x * 4] = ColorBlue(Tint);
                row[x * 4 + 1] = ColorGreen(Tint);
                row[x * 4 + 2] = ColorRed(Tint);
            }
        }
    Pattern.TintedCell = TGPImage::FromBitmap(std::move(bits), Pattern.CellImage->HasAlpha());
    Pattern.TintedColor = Tint;
    return Pattern.TintedCell;
}

// How far a length in pattern space can stretch on the device: the matrix's larger singular value.
double LargestScale(const TPDFMatrix& m) {
    const double p = m.a * m.a + m.b * m.b, q = m.c * m.c + m.d * m.d, r = m.a * m.c + m.b * m.d;
    return std::sqrt((p + q) / 2 + std::sqrt((p - q) * (p - q) / 4 + r * r));
}

// The device pixels an axial or radial pattern's colour runs over under M, which decides its stops.
double GradientDeviceLength(const TDVKPattern& Pattern, const TPDFMatrix& M) {
    if (Pattern.Kind() == TDVKPattern::KindAxial) {
        const double dx = Pattern.GetCoord(2) - Pattern.GetCoord(0), dy = Pattern.GetCoord(3) - Pattern.GetCoord(1);
        return std::hypot(M.a * dx + M.c * dy, M.b * dx + M.d * dy);
    }
    // The colour runs at most from one circle's far side to the other's.
    const double reach = std::hypot(Pattern.GetCoord(3) - Pattern.GetCoord(0), Pattern.GetCoord(4) - Pattern.GetCoord(1)) +
                         std::max(Pattern.GetCoord(2), Pattern.GetCoord(5));
    return reach * LargestScale(M);
}

TColor BackgroundColor(const TDVKPattern& Pattern) {
    const TPDFRGBColor& bg = Pattern.Background();
    return static_cast<TColor>(ClampByte(bg[0]) | (ClampByte(bg[1]) << 8) | (ClampByte(bg[2]) << 16));
}

// A pattern that is not there, or could not be read, paints nothing: a solid colour in its place would
// cover what lies below.
bool PaintsNothing(const TDVKPattern* Pattern) { return Pattern && Pattern->Kind() == TDVKPattern::KindNone; }

// A script number in full (the shortest text that reads back as the same double): gradient geometry in
// pattern space and colour-stop offsets need more than the three decimals of device coordinates.
std::string ScriptExact(double v) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

std::string ScriptHexColor(TColor Color) {
    const auto c = static_cast<uint32_t>(Color);
    return "\"#" + ByteIntToHex(c & 0xFF, 2) + ByteIntToHex((c >> 8) & 0xFF, 2) + ByteIntToHex((c >> 16) & 0xFF, 2) +
           "\"";
}

}  // namespace

uint32_t TPDFPicasso::ColorToARGB(TColor Color, double Alpha) {
    const auto c = static_cast<uint32_t>(Color);
    return (uint32_t{ClampByte(std::isnan(Alpha) ? 1.0 : Alpha)} << 24) | ((c & 0xFF) << 16) | (c & 0xFF00) |
           ((c >> 16) & 0xFF);
}

TPDFPicasso::TPDFPicasso() { Snapshots_.reserve(100); }

TPDFPicasso::~TPDFPicasso() {
    Path_.reset();
    Recorder_ = nullptr;
    Snapshots_.clear();
    Graphics_.reset();
    if (Mode_ == ModeGDIPlus && Token_ != 0 && Settings_.LibraryName != kLazyInit) GdiplusShutdown(Token_);
}

// ---- binding ----

void TPDFPicasso::AttachGDI(TCanvas* Canvas) {
    Canvas_ = Canvas;
    Mode_ = ModeGDI;
}

void TPDFPicasso::AttachRecorder(TVectorRecorder* Recorder, const TGDIPlusSettings& Settings) {
    Settings_ = Settings;
    Canvas_ = nullptr;
    Graphics_.reset();
    Recorder_ = Recorder;
    Mode_ = Recorder ? ModeGDIPlus : ModeUnbound;
    // Images and tiling cells are decoded by the GDI+ stand-in.
    Token_ = 0;
    if (Recorder && Settings.LibraryName != kLazyInit) GdiplusStartup(Token_);
}

void TPDFPicasso::SetStreamTarget(int32_t Width, int32_t Height, TStream* Stream) {
    RecordStream_ = Stream;
    // The recording's frame is in pixels of the reference display.
    StreamRecorder_ = CreateVectorRecorder(TVectorFormat::EMFPlus, Width, Height, 96);
}

bool TPDFPicasso::EndStreamTarget() {
    if (!StreamRecorder_ || !RecordStream_) return false;
    if (Recorder_ == StreamRecorder_.get()) Recorder_ = nullptr;
    const std::string data = StreamRecorder_->Finish();
    StreamRecorder_.reset();
    for (size_t at = 0; at < data.size();) {
        const auto n = static_cast<int32_t>(std::min<size_t>(data.size() - at, 1 << 30));
        RecordStream_->WriteBuffer(data.data() + at, n);
        at += n;
    }
    return true;
}

void TPDFPicasso::AttachGDIPlus(TCanvas* Canvas, const TGDIPlusSettings& Settings) {
    if (StreamRecorder_) {
        AttachRecorder(StreamRecorder_.get(), Settings);
        return;
    }
    Settings_ = Settings;
    Canvas_ = Canvas;
    Mode_ = ModeGDIPlus;
    Graphics_.reset();
    Token_ = 0;
    const std::u16string name = Settings.LibraryName.empty() ? u"gdiplus.dll" : Settings.LibraryName;
    if (GDIPlusLoadState() == GDIPlusNotTried) LoadGDIPlus(&name);
    if (GDIPlusLoadState() == GDIPlusNotLoaded) {
        const std::string folder = ProgramFolder().string();
        const std::u16string retry = BytesToWide(folder) + u"/gdiplus.dll";
        LoadGDIPlus(&retry);
    }
    bool usable = GDIPlusLoadState() == GDIPlusLoaded && Canvas != nullptr;
    if (usable && Settings.LibraryName != kLazyInit) usable = GdiplusStartup(Token_) == TGPStatus::Ok;
    if (usable) {
        FindGDIPlusEncoder("image/bmp", BMPEncoder_);
        FindGDIPlusEncoder("image/png", PNGEncoder_);
        usable = TGPGraphics::FromCanvas(*Canvas, Graphics_) == TGPStatus::Ok;
    }
    if (!usable) {
        if (Token_ != 0) GdiplusShutdown(Token_);
        Graphics_.reset();
        Token_ = 0;
        Mode_ = ModeGDI;
        return;
    }
    ApplyQuality();
    Graphics_->SetPageUnit(TGPUnit::Pixel);
    SetBlendMode(BlendMode_);
}

void TPDFPicasso::ApplyQuality() {
    if (!Graphics_) return;
    if (Settings_.AntiAlias) {
        Graphics_->SetSmoothingMode(TGPSmoothingMode::AntiAlias);
        Graphics_->SetInterpolationMode(TGPInterpolationMode::Bicubic);
    } else {
        Graphics_->SetSmoothingMode(TGPSmoothingMode::None);
        Graphics_->SetInterpolationMode(TGPInterpolationMode::NearestNeighbor);
    }
    // Aliased drawing keeps every stroke and glyph stem thinner than a pixel, as a two-colour page needs.
    Graphics_->SetWholePixels(!Settings_.AntiAlias);
    Graphics_->SetPixelOffsetMode(TGPPixelOffsetMode::Half);
}

void TPDFPicasso::KeepThinLinesWhole() {
    if (Graphics_) Graphics_->SetThinnestPen(1);
}

void TPDFPicasso::LowImageQuality() {
    if (!Graphics_ || Settings_.KeepImageQuality) return;
    Graphics_->SetSmoothingMode(TGPSmoothingMode::None);
    Graphics_->SetInterpolationMode(TGPInterpolationMode::NearestNeighbor);
    Graphics_->SetPixelOffsetMode(TGPPixelOffsetMode::Half);
}

void TPDFPicasso::BeginCanvasScript(TStream* Stream) {
    ScriptStream_ = Stream;
    Mode_ = ModeScript;
    Script("<!DOCTYPE html><html><head><script type=\"text/javascript\">\r\n"
           "function DravikLibraryDraw() {\r\n"
           "  var canvas = document.getElementById(\"DVKCanvas\");\r\n"
           "  if (canvas.getContext) {\r\n"
           "    var ctx = canvas.getContext(\"2d\");\r\n");
}

void TPDFPicasso::EndCanvasScript(int32_t Width, int32_t Height) {
    for (; ScriptDepth_ > 0; --ScriptDepth_) Script("ctx.restore();");
    Script("  }\r\n}\r\n</script>\r\n</head><body onload=\"DravikLibraryDraw()\">\r\n<canvas id=\"DVKCanvas\" width=\"" +
           ByteIntToStr(Width) + "\" height=\"" + ByteIntToStr(Height) + "\"></canvas>\r\n</body></html>");
}

void TPDFPicasso::Script(std::string_view Statement) {
    if (ScriptStream_) ScriptStream_->WriteString(Statement);
}

void TPDFPicasso::ScriptColor(const char* Property, TColor Color) {
    Script(std::string("ctx.") + Property + " = " + ScriptHexColor(Color) + ";");
}

// ---- parameters ----

void TPDFPicasso::SetFillColor(TColor Color) {
    FillColor_ = Color;
    FillPattern_ = nullptr;
}
void TPDFPicasso::SetStrokeColor(TColor Color) {
    StrokeColor_ = Color;
    StrokePattern_ = nullptr;
}
void TPDFPicasso::SetFillPattern(TDVKPattern* Pattern) { FillPattern_ = Pattern; }
void TPDFPicasso::SetStrokePattern(TDVKPattern* Pattern) { StrokePattern_ = Pattern; }
void TPDFPicasso::SetFillAlpha(double Alpha) { FillAlpha_ = Alpha; }
void TPDFPicasso::SetStrokeAlpha(double Alpha) { StrokeAlpha_ = Alpha; }
void TPDFPicasso::SetLineWidth(double Width) { LineWidth_ = Width; }
void TPDFPicasso::SetPenTransform(const TPDFMatrix& Transform) { PenTransform_ = Transform; }
void TPDFPicasso::SetLineCap(int32_t Cap) { LineCap_ = Cap; }
void TPDFPicasso::SetLineJoin(int32_t Join) { LineJoin_ = Join; }
void TPDFPicasso::SetMiterLimit(double Limit) { MiterLimit_ = Limit; }
void TPDFPicasso::SetDash(const TGPDashArray& Dashes, double Phase) {
    Dashes_ = Dashes;
    DashPhase_ = Phase;
}
void TPDFPicasso::SetBlendMode(uint8_t Mode) {
    BlendMode_ = Mode;
    if (!Graphics_) return;
    const TGPBlendMode mode = Mode <= uint8_t(TGPBlendMode::Luminosity) ? static_cast<TGPBlendMode>(Mode)
                                                                         : TGPBlendMode::Normal;
    Graphics_->SetBlendMode(mode);
    if (mode != TGPBlendMode::Normal && mode != TGPBlendMode::Multiply && mode != TGPBlendMode::Darken)
        BlendedOverBackdrop_ = true;
}
void TPDFPicasso::SetMatrix(const TPDFMatrix& Matrix) { Matrix_ = Matrix; }

void TPDFPicasso::SetFillRule(uint8_t Rule) {
    FillRule_ = Rule;
    if (Mode_ == ModeGDIPlus && Path_) {
        if (Rule == 1) Path_->FillMode = TGPFillMode::Winding;
        if (Rule == 2) Path_->FillMode = TGPFillMode::Alternate;
    }
}

// ---- path ----

void TPDFPicasso::BeginPath() {
    switch (Mode_) {
        case ModeGDI:
            if (Canvas_) Canvas_->BeginPath();
            GdiPathOpen_ = true;
            break;
        case ModeGDIPlus:
            Path_ = std::make_unique<TGPPath>(FillRule_ == 1 ? TGPFillMode::Winding : TGPFillMode::Alternate);
            break;
        case ModeScript: Script("ctx.beginPath();"); break;
    }
}

void TPDFPicasso::MoveTo(double X, double Y) {
    switch (Mode_) {
        case ModeGDI:
            if (Canvas_) Canvas_->MoveTo(static_cast<int32_t>(RoundHalfEven(X)), static_cast<int32_t>(RoundHalfEven(Y)));
            break;
        case ModeGDIPlus:
            if (Path_) Path_->StartFigure();
            break;
        case ModeScript: Script("ctx.moveTo(" + ScriptNumber(X) + "," + ScriptNumber(Y) + ");"); break;
    }
    CurrentX_ = X;
    CurrentY_ = Y;
}

void TPDFPicasso::LineTo(double X, double Y) {
    switch (Mode_) {
        case ModeGDI:
            if (Canvas_) Canvas_->LineTo(static_cast<int32_t>(RoundHalfEven(X)), static_cast<int32_t>(RoundHalfEven(Y)));
            break;
        case ModeGDIPlus:
            if (Path_) Path_->AddLine(CurrentX_, CurrentY_, X, Y);
            break;
        case ModeScript: Script("ctx.lineTo(" + ScriptNumber(X) + "," + ScriptNumber(Y) + ");"); break;
    }
    CurrentX_ = X;
    CurrentY_ = Y;
}

void TPDFPicasso::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
    switch (Mode_) {
        case ModeGDI:
            if (Canvas_) {
                const TCanvasPoint points[3] = {
                    {static_cast<int32_t>(RoundHalfEven(X1)), static_cast<int32_t>(RoundHalfEven(Y1))},
                    {static_cast<int32_t>(RoundHalfEven(X2)), static_cast<int32_t>(RoundHalfEven(Y2))},
                    {static_cast<int32_t>(RoundHalfEven(X3)), static_cast<int32_t>(RoundHalfEven(Y3))}};
                Canvas_->PolyBezierTo(points, 3);
            }
            break;
        case ModeGDIPlus:
            if (Path_) Path_->AddBezier(CurrentX_, CurrentY_, X1, Y1, X2, Y2, X3, Y3);
            break;
        case ModeScript:
            Script("ctx.bezierCurveTo(" + ScriptNumber(X1) + "," + ScriptNumber(Y1) + "," + ScriptNumber(X2) + "," +
                   ScriptNumber(Y2) + "," + ScriptNumber(X3) + "," + ScriptNumber(Y3) + ");");
            break;
    }
    CurrentX_ = X3;
    CurrentY_ = Y3;
}

void TPDFPicasso::QuadCurveTo(double X1, double Y1, double X2, double Y2) {
    if (Mode_ == ModeScript) {
        Script("ctx.quadraticCurveTo(" + ScriptNumber(X1) + "," + ScriptNumber(Y1) + "," + ScriptNumber(X2) + "," +
               ScriptNumber(Y2) + ");");
        CurrentX_ = X2;
        CurrentY_ = Y2;
        return;
    }
    // The cubic with the same curve: controls C + (Q - C) * 2/3 and Q + (E - Q) / 3.
    const double c1x = CurrentX_ + (X1 - CurrentX_) * 2 / 3, c1y = CurrentY_ + (Y1 - CurrentY_) * 2 / 3;
    const double c2x = X1 + (X2 - X1) / 3, c2y = Y1 + (Y2 - Y1) / 3;
    CurveTo(c1x, c1y, c2x, c2y, X2, Y2);
}

void TPDFPicasso::ClosePath() {
    switch (Mode_) {
        case ModeGDI:
            if (Canvas_) Canvas_->CloseFigure();
            break;
        case ModeGDIPlus:
            if (Path_) Path_->CloseFigure();
            break;
        case ModeScript: Script("ctx.closePath();"); break;
    }
}

// ---- painting ----

void TPDFPicasso::StrokePath() { Paint(false, true); }
void TPDFPicasso::FillPath() { Paint(true, false); }
void TPDFPicasso::FillStrokePath() { Paint(true, true); }

void TPDFPicasso::AddTwoPointSegment() {
    // GDI+ draws no caps on a lone two-point line of zero length; a further point gives it a direction.
    if (Path_ && Path_->PointCount() == 2) Path_->AddLine(CurrentX_, CurrentY_, CurrentX_, CurrentY_);
}

std::unique_ptr<TGPPen> TPDFPicasso::MakePen() const {
    // Dashes all of no length leave no line at all, as readers draw them.
    const bool nothing = !Dashes_.empty() && std::all_of(Dashes_.begin(), Dashes_.end(), [](float d) { return d == 0; });
    auto pen = std::make_unique<TGPPen>(ColorToARGB(StrokeColor_, nothing ? 0.0 : StrokeAlpha_), LineWidth_);
    if (!Dashes_.empty()) {
        // A dash array the pen refuses (a negative length) leaves the line solid, as readers draw it.
        if (pen->SetDashArray(std::vector<double>(Dashes_.begin(), Dashes_.end())) == TGPStatus::Ok)
            pen->SetDashOffset(DashPhase_);
    }
    switch (LineJoin_) {
        case 0: pen->LineJoin = TGPLineJoin::Miter; break;
        case 1: pen->LineJoin = TGPLineJoin::Round; break;
        case 2: pen->LineJoin = TGPLineJoin::Bevel; break;
    }
    switch (LineCap_) {
        case 0: pen->StartCap = pen->EndCap = TGPLineCap::Flat; pen->DashCap = TGPDashCap::Flat; break;
        case 1: pen->StartCap = pen->EndCap = TGPLineCap::Round; pen->DashCap = TGPDashCap::Round; break;
        case 2: pen->StartCap = pen->EndCap = TGPLineCap::Square; pen->DashCap = TGPDashCap::Flat; break;
    }
    pen->MiterLimit = MiterLimit_;
    pen->Transform = {PenTransform_.a, PenTransform_.b, PenTransform_.c, PenTransform_.d, 0, 0};
    return pen;
}

std::unique_ptr<TGPBrush> TPDFPicasso::PatternBrush(TDVKPattern& Pattern, double Alpha, TColor Tint) const {
    std::vector<TGPARGB> colors;
    std::vector<double> positions;
    switch (Pattern.Kind()) {
        case TDVKPattern::KindAxial: {
            GradientStops(Pattern, GradientDeviceLength(Pattern, Matrix_), Alpha, colors, positions);
            if (colors.empty()) return nullptr;
            // A single stop has no ramp: it paints its colour.
            if (colors.size() == 1) return std::make_unique<TGPSolidBrush>(colors[0]);
            auto brush = std::make_unique<TGPLinearGradientBrush>(
                TGPPointF{Pattern.GetCoord(0), Pattern.GetCoord(1)}, TGPPointF{Pattern.GetCoord(2), Pattern.GetCoord(3)},
                colors.front(), colors.back(), TGPWrapMode::Tile);
            brush->SetTransform(ToGP(Matrix_));
            if (colors.size() > 2) brush->SetPresetBlend(colors, positions);
            // The shading's Extend flags decide what lies beyond the axis (nothing, or the end colours).
            brush->SetExtend(Pattern.GetExtend(0), Pattern.GetExtend(1));
            return brush;
        }
        case TDVKPattern::KindRadial: {
            GradientStops(Pattern, GradientDeviceLength(Pattern, Matrix_), Alpha, colors, positions);
            if (colors.empty()) return nullptr;
            if (colors.size() == 1) return std::make_unique<TGPSolidBrush>(colors[0]);
            auto brush = std::make_unique<TGPRadialGradientBrush>(TGPPointF{Pattern.GetCoord(0), Pattern.GetCoord(1)},
                                                                  Pattern.GetCoord(2),
                                                                  TGPPointF{Pattern.GetCoord(3), Pattern.GetCoord(4)},
                                                                  Pattern.GetCoord(5));
            brush->SetPresetBlend(colors, positions);
            brush->SetExtend(Pattern.GetExtend(0), Pattern.GetExtend(1));
            brush->SetTransform(ToGP(Matrix_));
            return brush;
        }
        case TDVKPattern::KindTiling: {
            const double xStep = Pattern.GetStep(0), yStep = Pattern.GetStep(1);
            if (!(xStep > 0) || !(yStep > 0) || !Pattern.CellImage) return nullptr;
            std::shared_ptr<const TGPImage> cell = Pattern.CellImage;
            if (cell->Width() <= 0 || cell->Height() <= 0) return nullptr;
            if (Pattern.PaintType() == 2) cell = TintedCell(Pattern, Tint);
            auto brush = std::make_unique<TGPTextureBrush>(cell, TGPWrapMode::Tile);
            brush->Alpha = Alpha;
            brush->WholePixels = true;
            // Cell pixels to pattern space (the image covers XStep x YStep from the BBox's lower-left corner,
            // first row at the top), then the canvas matrix to device pixels.
            const TPDFMatrix toPattern{xStep / cell->Width(), 0, 0, -yStep / cell->Height(), Pattern.GetBBox(0),
                                       Pattern.GetBBox(1) + yStep};
            brush->SetTransform(ToGP(MultiplyMatrix(toPattern, Matrix_)));
            return brush;
        }
        case TDVKPattern::KindFunction:
        case TDVKPattern::KindMesh: return ShadingImageBrush(Pattern, Alpha);
        default: return nullptr;
    }
}

void TPDFPicasso::EnsureCellImage(TDVKPattern& Pattern) {
    if (Pattern.Kind() == TDVKPattern::KindTiling && !Pattern.CellRendered && CellPainter.RenderCell)
        CellPainter.RenderCell(Pattern, Matrix_);
}

bool TPDFPicasso::PaintCellsInPlace(TDVKPattern& Pattern, double Alpha) {
    // Cells of at most this many pixels across are thin: the cell image paints every pixel such a fill
    // touches in full, as readers draw a pattern-filled hairline, where a clip would paint it faintly.
    constexpr double kThin = 4;
    // A fill meeting more cells paints the cell image; a pattern whose cells ran in place this often
    // paints its cell image from then on (its content may be costly to run again and again).
    constexpr double kMaxCellsPerFill = 4;
    constexpr int32_t kMaxCellsRun = 64;
    // Opacity and uncoloured cells apply to the cell as a whole: the cell image keeps them right.
    if (!CellPainter.RunCell || !Graphics_ || Recorder_ || !Path_ || !Pattern.Stream() || Pattern.CellRendered ||
        Pattern.PaintType() != 1 || !(Alpha >= 1) || Pattern.DirectCells >= kMaxCellsRun)
        return false;
    const double xStep = Pattern.GetStep(0), yStep = Pattern.GetStep(1);
    TPDFMatrix toPattern;
    TGPRectF clip, area;
    if (!(xStep > 0) || !(yStep > 0) || !std::isfinite(xStep) || !std::isfinite(yStep) ||
        !InvertMatrix(Matrix_, toPattern) || !Path_->GetBounds(area))
        return false;
    Graphics_->GetVisibleClipBounds(clip);
    const double left = std::max(area.X, clip.X), right = std::min(area.X + area.Width, clip.X + clip.Width);
    const double top = std::max(area.Y, clip.Y), bottom = std::min(area.Y + area.Height, clip.Y + clip.Height);
    if (!(right > left) || !(bottom > top)) return true;  // nothing of the fill is visible
    if (right - left < kThin || bottom - top < kThin) return false;
    // The cells whose box meets the area, in pattern space.
    double u0 = HUGE_VAL, u1 = -HUGE_VAL, v0 = HUGE_VAL, v1 = -HUGE_VAL;
    for (const TPDFPoint& corner : {TPDFPoint{left, top}, TPDFPoint{right, top}, TPDFPoint{left, bottom},
                                    TPDFPoint{right, bottom}}) {
        const TPDFPoint p = TransformPoint(toPattern, corner);
        u0 = std::min(u0, p.x), u1 = std::max(u1, p.x), v0 = std::min(v0, p.y), v1 = std::max(v1, p.y);
    }
    const double bl = Pattern.GetBBox(0), bb = Pattern.GetBBox(1), br = Pattern.GetBBox(2), bt = Pattern.GetBBox(3);
    // Boxes that only touch the area at an edge (within the rounding of the way there and back) are left out.
    constexpr double kTouch = 1e-6;
    const double i0 = std::floor((u0 - br) / xStep + kTouch) + 1, i1 = std::ceil((u1 - bl) / xStep - kTouch) - 1;
    const double j0 = std::floor((v0 - bt) / yStep + kTouch) + 1, j1 = std::ceil((v1 - bb) / yStep - kTouch) - 1;
    if (!(i1 >= i0) || !(j1 >= j0)) return std::isfinite(i0 + i1 + j0 + j1);  // no cell meets the area
    if ((i1 - i0 + 1) * (j1 - j0 + 1) > kMaxCellsPerFill) return false;

    // Each cell runs clipped to the fill and its box, on this canvas with its drawing parameters put back
    // afterwards (the path, a clip waiting for it and what a stroke after the fill needs).
    const TClipHandle outer = SaveClip();
    std::unique_ptr<TGPPath> path = std::move(Path_);
    const bool clipMark = std::exchange(ClipMark_, false);
    const TColor fillColor = FillColor_, strokeColor = StrokeColor_;
    TDVKPattern *fillPattern = FillPattern_, *strokePattern = StrokePattern_;
    const double lineWidth = LineWidth_, miterLimit = MiterLimit_, dashPhase = DashPhase_;
    const TPDFMatrix penTransform = PenTransform_;
    const double fillAlpha = FillAlpha_, strokeAlpha = StrokeAlpha_, currentX = CurrentX_, currentY = CurrentY_;
    const int32_t lineCap = LineCap_, lineJoin = LineJoin_;
    const TGPDashArray dashes = Dashes_;
    const uint8_t blendMode = BlendMode_, fillRule = FillRule_;
    const TPDFMatrix matrix = Matrix_;
    const double thinnest = Graphics_->ThinnestPen();
    // Hatching inside a cell keeps its lines a pixel wide, as the cell image draws them.
    Graphics_->SetThinnestPen(1);
    Graphics_->SetClipPath(*path, TGPCombineMode::Intersect);
    TGPRegion fill;
    Graphics_->GetClip(fill);
    for (double j = j0; j <= j1; ++j)
        for (double i = i0; i <= i1; ++i) {
            const TPDFMatrix cell = MultiplyMatrix({1, 0, 0, 1, i * xStep, j * yStep}, matrix);
            TGPPath box(TGPFillMode::Winding);
            const TPDFPoint corners[4] = {TransformPoint(cell, {bl, bb}), TransformPoint(cell, {br, bb}),
                                          TransformPoint(cell, {br, bt}), TransformPoint(cell, {bl, bt})};
            for (int k = 0; k < 4; ++k)
                box.AddLine(corners[k].x, corners[k].y, corners[(k + 1) % 4].x, corners[(k + 1) % 4].y);
            box.CloseFigure();
            Graphics_->SetClipPath(box, TGPCombineMode::Intersect);
            ClipChanged_ = true;
            CurrentSnapshot_ = 0;
            ++Pattern.DirectCells;
            CellPainter.RunCell(*this, Pattern, cell);
            Path_.reset();
            ClipMark_ = false;
            Graphics_->SetClipRegion(fill, TGPCombineMode::Replace);
        }
    Graphics_->SetThinnestPen(thinnest);
    Path_ = std::move(path);
    ClipMark_ = clipMark;
    FillColor_ = fillColor, StrokeColor_ = strokeColor, FillPattern_ = fillPattern, StrokePattern_ = strokePattern;
    LineWidth_ = lineWidth, MiterLimit_ = miterLimit, DashPhase_ = dashPhase, Dashes_ = dashes;
    PenTransform_ = penTransform;
    FillAlpha_ = fillAlpha, StrokeAlpha_ = strokeAlpha, CurrentX_ = currentX, CurrentY_ = currentY;
    LineCap_ = lineCap, LineJoin_ = lineJoin, FillRule_ = fillRule, Matrix_ = matrix;
    SetBlendMode(blendMode);
    CurrentSnapshot_ = 0;
    RestoreClip(outer);
    ClipChanged_ = false;
    return true;
}

void TPDFPicasso::PaintPattern(TDVKPattern& Pattern, double Alpha, const TGPPen* Pen) {
    if (Pattern.Kind() == TDVKPattern::KindNone) return;
    if (Pattern.Kind() == TDVKPattern::KindTiling) {
        if (!Pen && PaintCellsInPlace(Pattern, Alpha)) return;
        EnsureCellImage(Pattern);
    }
    TGPRegion saved;
    const bool clipped = Pattern.HasShadingBBox();
    if (clipped) {
        // The shading's box clips everything it paints, its background too.
        const auto& b = Pattern.ShadingBBox();
        const TPDFPoint corners[4] = {TransformPoint(Matrix_, {b[0], b[1]}), TransformPoint(Matrix_, {b[2], b[1]}),
                                      TransformPoint(Matrix_, {b[2], b[3]}), TransformPoint(Matrix_, {b[0], b[3]})};
        TGPPath box(TGPFillMode::Winding);
        box.StartFigure();
        for (int i = 0; i < 4; ++i)
            box.AddLine(corners[i].x, corners[i].y, corners[(i + 1) % 4].x, corners[(i + 1) % 4].y);
        box.CloseFigure();
        Graphics_->GetClip(saved);
        Graphics_->SetClipPath(box, TGPCombineMode::Intersect);
    }
    // Also when the pattern's function fails while its stops are sampled.
    struct TRestoreClip {
        TGPGraphics& Graphics;
        const TGPRegion& Saved;
        bool Clipped;
        ~TRestoreClip() {
            if (Clipped) Graphics.SetClipRegion(Saved, TGPCombineMode::Replace);
        }
    } restoreClip{*Graphics_, saved, clipped};
    auto paint = [&](const TGPBrush& brush) {
        if (Pen) Graphics_->DrawPath(*Pen, brush, *Path_);
        else Graphics_->FillPath(brush, *Path_);
    };
    if (Pattern.HasBackground()) paint(TGPSolidBrush(ColorToARGB(BackgroundColor(Pattern), Alpha)));
    if (std::unique_ptr<TGPBrush> brush = PatternBrush(Pattern, Alpha, Pen ? StrokeColor_ : FillColor_)) paint(*brush);
}

namespace {

// Draws a function-based shading into a pf32bit bitmap (straight alpha), one device pixel per bitmap pixel.
// The function is evaluated on a grid of cells and the pixels of a cell are interpolated from its corners
// where the function, probed inside the cell, lies within a colour level of that ramp; other cells are
// split down to single pixels, and so are cells that the domain's edge crosses. Below the floor size (large
// areas only) a rough cell is interpolated anyway, so that a page of waves or noise costs no more
// evaluations than a grid of some sixty thousand points (a floor of four pixels for a page at 72 dpi), or
// one point for every eight pixels across and down where the page is larger.
class TFunctionRaster {
public:
    TFunctionRaster(TDVKPattern& Pattern, const TPDFMatrix& ToDomain, double Left, double Top, TBitmap& Pixels)
        : Pattern_(Pattern), ToDomain_(ToDomain), Left_(Left), Top_(Top), Pixels_(Pixels), Width_(Pixels.Width()),
          Height_(Pixels.Height()) {
        const auto& d = Pattern.FunctionDomain();
        Lo_[0] = std::min(d[0], d[1]), Hi_[0] = std::max(d[0], d[1]);
        Lo_[1] = std::min(d[2], d[3]), Hi_[1] = std::max(d[2], d[3]);
        const double area = double(Width_) * double(Height_);
        while (2 * area / (double(Floor_) * Floor_) > kMaxGridPoints && Floor_ < kMaxFloor) Floor_ *= 2;
        Cell_ = std::max(kCell, Floor_);
    }

    void Run() {
        const int32_t gw = (Width_ + Cell_ - 1) / Cell_ + 1, gh = (Height_ + Cell_ - 1) / Cell_ + 1;
        std::vector<TSample> grid(size_t(gw) * size_t(gh));
        for (int32_t gy = 0; gy < gh; ++gy)
            for (int32_t gx = 0; gx < gw; ++gx) grid[size_t(gy) * gw + gx] = Sample(gx * Cell_, gy * Cell_);
        for (int32_t gy = 0; gy + 1 < gh; ++gy)
            for (int32_t gx = 0; gx + 1 < gw; ++gx) {
                const TSample* top = &grid[size_t(gy) * gw + gx];
                const TSample* bottom = top + gw;
                Split(gx * Cell_, gy * Cell_, Cell_, top[0], top[1], bottom[0], bottom[1]);
            }
    }

private:
    // Cells start this many pixels wide.
    static constexpr int32_t kCell = 16;
    // A rough function is sampled at about this many points at most (twice as many with the probes), unless
    // that would take cells beyond the largest floor.
    static constexpr double kMaxGridPoints = 65536;
    static constexpr int32_t kMaxFloor = 8;
    // A ramp may miss the function by this much (one colour level) and still stand for it.
    static constexpr float kTolerance = 1.0f / 255;

    struct TSample {
        float C[3] = {0, 0, 0};
        bool Ok = false;   // the function gave a colour here
        uint8_t Side = 0;  // the domain's sides the point lies beyond (one bit each); 0 inside
    };

    // The pixel centre (X, Y) of the bitmap.
    TSample Sample(int32_t X, int32_t Y) {
        TSample s;
        const TPDFPoint q = TransformPoint(ToDomain_, {Left_ + X + 0.5, Top_ + Y + 0.5});
        s.Side = uint8_t((q.x < Lo_[0] ? 1 : 0) | (q.x > Hi_[0] ? 2 : 0) | (q.y < Lo_[1] ? 4 : 0) | (q.y > Hi_[1] ? 8 : 0));
        if (s.Side != 0 || !(q.x == q.x && q.y == q.y)) {
            s.Side |= 16;
            return s;
        }
        TPDFRGBColor rgb{};
        try {
            s.Ok = Pattern_.FunctionColor(q.x, q.y, rgb);
        } catch (const EPDFFunctionError&) {
            s.Ok = false;  // a point the function cannot evaluate gets no colour
        }
        // Within 0..1, so that every ramp between samples is too.
        for (int c = 0; c < 3; ++c) s.C[c] = rgb[c] > 0 ? float(std::min(rgb[c], 1.0)) : 0.0f;
        return s;
    }

    static uint8_t Byte(float v) {
        v *= 255;
        if (!(v > 0)) return 0;
        if (v >= 255) return 255;
        return static_cast<uint8_t>(v + 0.5f);
    }

    // Whether the sample at fractions (FX, FY) of the cell lies within the tolerance of the corners' ramp.
    static bool Near(const TSample& P, float FX, float FY, const TSample& A, const TSample& B, const TSample& C,
                     const TSample& D) {
        if (!P.Ok) return false;
        for (int c = 0; c < 3; ++c) {
            const float top = A.C[c] + (B.C[c] - A.C[c]) * FX, bottom = C.C[c] + (D.C[c] - C.C[c]) * FX;
            if (!(std::fabs(top + (bottom - top) * FY - P.C[c]) <= kTolerance)) return false;
        }
        return true;
    }

    void Clear(int32_t X, int32_t Y, int32_t S) {
        const int32_t w = std::min(S, Width_ - X), h = std::min(S, Height_ - Y);
        for (int32_t j = 0; j < h; ++j) std::fill_n(Pixels_.ScanLine(Y + j) + size_t(X) * 4, size_t(w) * 4, uint8_t{0});
    }

    // The corners' ramp over the cell; corners without a colour fade it out (by coverage, so that the colours
    // that are there keep their hue).
    void Fill(int32_t X, int32_t Y, int32_t S, const TSample& A, const TSample& B, const TSample& C, const TSample& D) {
        const int32_t w = std::min(S, Width_ - X), h = std::min(S, Height_ - Y);
        const float inv = 1.0f / float(S);
        if (A.Ok && B.Ok && C.Ok && D.Ok) return FillOpaque(X, Y, w, h, inv, A, B, C, D);
        const TSample* corners[4] = {&A, &B, &C, &D};
        float v[4][4];  // premultiplied colour and coverage of each corner
        for (int k = 0; k < 4; ++k) {
            const float a = corners[k]->Ok ? 1.0f : 0.0f;
            for (int c = 0; c < 3; ++c) v[k][c] = corners[k]->C[c] * a;
            v[k][3] = a;
        }
        for (int32_t j = 0; j < h; ++j) {
            const float fy = float(j) * inv;
            float at[4], step[4];
            for (int c = 0; c < 4; ++c) {
                const float left = v[0][c] + (v[2][c] - v[0][c]) * fy, right = v[1][c] + (v[3][c] - v[1][c]) * fy;
                at[c] = left;
                step[c] = (right - left) * inv;
            }
            uint8_t* row = Pixels_.ScanLine(Y + j) + size_t(X) * 4;
            for (int32_t i = 0; i < w; ++i, row += 4) {
                const float a = at[3];
                row[0] = a > 0 ? Byte(at[2] / a) : 0, row[1] = a > 0 ? Byte(at[1] / a) : 0;
                row[2] = a > 0 ? Byte(at[0] / a) : 0, row[3] = Byte(a);
                for (int c = 0; c < 4; ++c) at[c] += step[c];
            }
        }
    }

    // The same with every corner coloured, in fixed point (levels times 65536, plus a half for rounding): the
    // corners lie within 0..1, so every ramp between them does, and the steps' rounding, a few units over
    // a cell, stays far inside the half level that would carry a value out of 0..255.
    void FillOpaque(int32_t X, int32_t Y, int32_t W, int32_t H, float Inv, const TSample& A, const TSample& B,
                    const TSample& C, const TSample& D) {
        constexpr float kOne = 255.0f * 65536.0f;
        for (int32_t j = 0; j < H; ++j) {
            const float fy = float(j) * Inv;
            int32_t at[3], step[3];
            for (int c = 0; c < 3; ++c) {
                const float left = A.C[c] + (C.C[c] - A.C[c]) * fy, right = B.C[c] + (D.C[c] - B.C[c]) * fy;
                at[c] = static_cast<int32_t>(left * kOne) + 32768;
                step[c] = static_cast<int32_t>((right - left) * Inv * kOne);
            }
            uint8_t* row = Pixels_.ScanLine(Y + j) + size_t(X) * 4;
            for (int32_t i = 0; i < W; ++i, row += 4) {
                row[0] = static_cast<uint8_t>(at[2] >> 16);
                row[1] = static_cast<uint8_t>(at[1] >> 16);
                row[2] = static_cast<uint8_t>(at[0] >> 16);
                row[3] = 255;
                for (int c = 0; c < 3; ++c) at[c] += step[c];
            }
        }
    }

    // The cell of S x S pixels from (X, Y) with the samples at its corners (A top left, B top right, C bottom
    // left, D bottom right; B and D belong to the pixels right of the cell, C and D to those below it).
    void Split(int32_t X, int32_t Y, int32_t S, const TSample& A, const TSample& B, const TSample& C, const TSample& D) {
        if (X >= Width_ || Y >= Height_) return;
        if (S == 1) {
            Fill(X, Y, 1, A, A, A, A);
            return;
        }
        // Beyond one side of the domain with all its corners: the domain is convex, so with all its pixels.
        if (A.Side & B.Side & C.Side & D.Side & 15) return Clear(X, Y, S);
        const bool edge = (A.Side | B.Side | C.Side | D.Side) != 0;
        if (!edge && S <= Floor_) return Fill(X, Y, S, A, B, C, D);
        const int32_t h = S / 2;
        const TSample top = Sample(X + h, Y), left = Sample(X, Y + h), middle = Sample(X + h, Y + h),
                      right = Sample(X + S, Y + h), bottom = Sample(X + h, Y + S);
        if (!edge) {
            bool smooth = Near(top, 0.5f, 0, A, B, C, D) && Near(left, 0, 0.5f, A, B, C, D) &&
                          Near(middle, 0.5f, 0.5f, A, B, C, D) && Near(right, 1, 0.5f, A, B, C, D) &&
                          Near(bottom, 0.5f, 1, A, B, C, D) && A.Ok && B.Ok && C.Ok && D.Ok;
            // A probe off the halving grid, so that a wave whose period divides the cell is not taken for flat.
            if (smooth && S > 2) {
                const int32_t px = S * 5 / 16, py = S * 11 / 16;
                smooth = Near(Sample(X + px, Y + py), float(px) / float(S), float(py) / float(S), A, B, C, D);
            }
            if (smooth) return Fill(X, Y, S, A, B, C, D);
        }
        Split(X, Y, h, A, top, left, middle);
        Split(X + h, Y, h, top, B, middle, right);
        Split(X, Y + h, h, left, middle, C, bottom);
        Split(X + h, Y + h, h, middle, right, bottom, D);
    }

    TDVKPattern& Pattern_;
    TPDFMatrix ToDomain_;
    double Left_, Top_;
    TBitmap& Pixels_;
    int32_t Width_, Height_;
    double Lo_[2], Hi_[2];
    int32_t Floor_ = 1;
    int32_t Cell_ = kCell;
};

}  // namespace

std::unique_ptr<TGPBrush> TPDFPicasso::ShadingImageBrush(TDVKPattern& Pattern, double Alpha) const {
    if (!Graphics_) return nullptr;
    TGPRectF clip;
    Graphics_->GetVisibleClipBounds(clip);
    double left = clip.X, top = clip.Y, right = clip.X + clip.Width, bottom = clip.Y + clip.Height;
    // Only where the shading lies: the device bounds of its patches or of its domain.
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    auto extend = [&](const TPDFPoint& p) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    };
    const bool mesh = Pattern.Kind() == TDVKPattern::KindMesh;
    const TPDFMatrix domainToDevice = MultiplyMatrix(Pattern.FunctionMatrix(), Matrix_);
    if (mesh) {
        for (const TDVKPattern::TPatch& patch : Pattern.Patches())
            for (size_t i = 0; i < (patch.Tensor ? 16u : 12u); ++i) extend(TransformPoint(Matrix_, patch.Points[i]));
    } else {
        const auto& d = Pattern.FunctionDomain();
        for (int i = 0; i < 4; ++i) extend(TransformPoint(domainToDevice, {d[i & 1], d[2 + (i >> 1)]}));
    }
    left = std::floor(std::max(left, minX));
    top = std::floor(std::max(top, minY));
    right = std::ceil(std::min(right, maxX));
    bottom = std::ceil(std::min(bottom, maxY));
    if (!(right > left) || !(bottom > top)) return nullptr;
    const int32_t width = static_cast<int32_t>(right - left), height = static_cast<int32_t>(bottom - top);
    if (width > TCanvas::MaxSide || height > TCanvas::MaxSide) return nullptr;

    TBitmap pixels(width, height, TPixelFormat::pf32bit);
    if (mesh) {
        std::fill(pixels.Bits(), pixels.Bits() + size_t(pixels.BytesPerScanLine()) * size_t(height), uint8_t{0});
        std::vector<TCanvasMeshPatch> patches;
        patches.reserve(Pattern.Patches().size());
        for (const TDVKPattern::TPatch& patch : Pattern.Patches()) {
            TCanvasMeshPatch p;
            p.Tensor = patch.Tensor;
            p.Triangle = patch.Triangle;
            for (size_t i = 0; i < 16; ++i) {
                const TPDFPoint q = TransformPoint(Matrix_, patch.Points[i]);
                p.X[i] = q.x - left;
                p.Y[i] = q.y - top;
            }
            for (size_t k = 0; k < 4; ++k) {
                for (size_t c = 0; c < 3; ++c) p.Color[k][c] = patch.Colors[k][c];
                p.Color[k][3] = 1;
            }
            patches.push_back(p);
        }
        TCanvas canvas(pixels, true);
        canvas.FillMesh(patches);
    } else {
        TPDFMatrix toDomain;
        if (!InvertMatrix(domainToDevice, toDomain)) return nullptr;
        TFunctionRaster(Pattern, toDomain, left, top, pixels).Run();
    }
    std::shared_ptr<const TGPImage> image = TGPImage::FromBitmap(std::move(pixels), true);
    if (!image) return nullptr;
    auto brush = std::make_unique<TGPTextureBrush>(std::move(image), TGPWrapMode::Clamp);
    brush->Alpha = Alpha;
    brush->SetTransform({1, 0, 0, 1, left, top});
    return brush;
}

void TPDFPicasso::Paint(bool Fill, bool Stroke) {
    switch (Mode_) {
        case ModeGDI: GdiPaint(Fill, Stroke); return;
        case ModeScript: ScriptPaint(Fill, Stroke); return;
        case ModeGDIPlus: break;
        default: return;
    }
    if (Recorder_) {
        RecordPaint(Fill, Stroke);
        return;
    }
    if (!Path_ || !Graphics_) {
        Path_.reset();
        return;
    }
    // A pattern whose function fails while it is painted (its stops are sampled then) ends the painting
    // and the run; the path and a clip waiting for it go with it, not to a later painting.
    struct TDropPathOnFailure {
        TPDFPicasso& Canvas;
        const int Pending = std::uncaught_exceptions();
        ~TDropPathOnFailure() {
            if (std::uncaught_exceptions() == Pending) return;
            Canvas.Path_.reset();
            Canvas.ClipMark_ = false;
        }
    } dropOnFailure{*this};
    AddTwoPointSegment();
    if (Fill) {
        std::unique_ptr<TGPBrush> brush;
        // A pattern that cannot be drawn (one that could not be read, a tiling cell with no extent, a
        // gradient without stops) paints nothing: a solid colour in its place would cover the content.
        if (FillPattern_) {
            PaintPattern(*FillPattern_, FillAlpha_, nullptr);
        } else {
            brush = std::make_unique<TGPSolidBrush>(ColorToARGB(FillColor_, FillAlpha_));
            Graphics_->FillPath(*brush, *Path_);
        }
    }
    if (Stroke) {
        const std::unique_ptr<TGPPen> pen = MakePen();
        if (StrokePattern_) {
            // Lines stroked with a pattern take its colours, as the fill does.
            PaintPattern(*StrokePattern_, StrokeAlpha_, pen.get());
        } else {
            Graphics_->DrawPath(*pen, *Path_);
        }
    }
    if (ClipMark_) {
        Graphics_->SetClipPath(*Path_, TGPCombineMode::Intersect);
        CurrentSnapshot_ = 0;
        ClipMark_ = false;
    }
    Path_.reset();
}

void TPDFPicasso::RecordPaint(bool Fill, bool Stroke) {
    if (!Path_) return;
    AddTwoPointSegment();
    if (Fill && !PaintsNothing(FillPattern_)) {
        if (FillPattern_) {
            EnsureCellImage(*FillPattern_);
            if (std::unique_ptr<TGPBrush> brush = PatternBrush(*FillPattern_, FillAlpha_))
                Recorder_->FillPathWithBrush(*brush, *Path_);
        } else {
            Recorder_->FillPath(*Path_, ColorToARGB(FillColor_, FillAlpha_));
        }
    }
    // Lines take the stroke colour; a stroke pattern is not recorded.
    if (Stroke && !PaintsNothing(StrokePattern_)) Recorder_->StrokePath(*Path_, *MakePen());
    if (ClipMark_) RecordClip();
    Path_.reset();
}

void TPDFPicasso::RecordClip() {
    ClipPaths_.push_back(std::make_shared<const TGPPath>(*Path_));
    Recorder_->SetClip(ClipPaths_);
    CurrentSnapshot_ = 0;
    ClipMark_ = false;
}

void TPDFPicasso::RecordImage(const TGPImage& Image, const TGPPointF Points[3], const TGPImageAttributes* Attributes) {
    if (!Attributes || !Attributes->HasColorKey) {
        Recorder_->DrawImage(Image.Pixels(), Image.HasAlpha(), Points);
        return;
    }
    // Colour-keyed pixels become transparent ones.
    TBitmap pixels = Image.Pixels();
    pixels.SetPixelFormat(TPixelFormat::pf32bit);
    const bool alpha = Image.HasAlpha() && Image.Pixels().PixelFormat() == TPixelFormat::pf32bit;
    auto within = [](uint8_t v, uint32_t low, uint32_t high, int shift) {
        return v >= ((low >> shift) & 0xFF) && v <= ((high >> shift) & 0xFF);
    };
    for (int32_t y = 0; y < pixels.Height(); ++y) {
        uint8_t* row = pixels.ScanLine(y);
        for (int32_t x = 0; x < pixels.Width(); ++x) {
            uint8_t* p = row + x * 4;
            const bool keyed = within(p[2], Attributes->KeyLow, Attributes->KeyHigh, 16) &&
                               within(p[1], Attributes->KeyLow, Attributes->KeyHigh, 8) &&
                               within(p[0], Attributes->KeyLow, Attributes->KeyHigh, 0);
            if (keyed) p[3] = 0;
            else if (!alpha) p[3] = 255;
        }
    }
    Recorder_->DrawImage(pixels, true, Points);
}

// The script carries what a browser needs to draw as the bitmap does: besides the colours (which alone
// the script once carried), opacity, the fill rule, the line's width, caps, joins and dashes, and clips.
// Each setting is written only when it differs from what the script set last.
void TPDFPicasso::ScriptSetting(std::string& Last, const std::string& Statement) {
    if (Last == Statement) return;
    Last = Statement;
    Script(Statement);
}

void TPDFPicasso::ScriptPaint(bool Fill, bool Stroke) {
    auto alpha = [this](double a) {
        ScriptSetting(ScriptState_.Alpha, "ctx.globalAlpha = " + ScriptNumber(std::clamp(std::isnan(a) ? 1.0 : a, 0.0, 1.0)) + ";");
    };
    const char* const fill = FillRule_ == 2 ? "ctx.fill(\"evenodd\");" : "ctx.fill();";
    if (Fill && !FillPattern_) {
        ScriptColor("fillStyle", FillColor_);
        alpha(FillAlpha_);
        Script(fill);
    } else if (Fill && ScriptDraws(*FillPattern_)) {
        alpha(FillAlpha_);
        ScriptPaintPattern(*FillPattern_, "fillStyle", fill);
    }
    if (Stroke && (!StrokePattern_ || ScriptDraws(*StrokePattern_))) {
        if (!StrokePattern_) ScriptColor("strokeStyle", StrokeColor_);
        alpha(StrokeAlpha_);
        // Lines are at least a pixel wide, as the bitmap draws them.
        const double width = std::isfinite(LineWidth_) ? std::max(LineWidth_, 1.0) : 1.0;
        ScriptSetting(ScriptState_.Width, "ctx.lineWidth = " + ScriptNumber(width) + ";");
        static const char* const kCaps[] = {"butt", "round", "square"};
        static const char* const kJoins[] = {"miter", "round", "bevel"};
        if (LineCap_ >= 0 && LineCap_ <= 2) ScriptSetting(ScriptState_.Cap, std::string("ctx.lineCap = \"") + kCaps[LineCap_] + "\";");
        if (LineJoin_ >= 0 && LineJoin_ <= 2)
            ScriptSetting(ScriptState_.Join, std::string("ctx.lineJoin = \"") + kJoins[LineJoin_] + "\";");
        if (std::isfinite(MiterLimit_))
            ScriptSetting(ScriptState_.Miter, "ctx.miterLimit = " + ScriptNumber(std::max(MiterLimit_, 1.0)) + ";");
        std::string dash = "ctx.setLineDash([";
        const double unit = LineWidth_ > 0 ? LineWidth_ : 1;
        bool usable = !Dashes_.empty();
        bool anyPositive = false;
        for (size_t i = 0; i < Dashes_.size(); ++i) {
            usable = usable && std::isfinite(Dashes_[i]) && Dashes_[i] >= 0;
            anyPositive = anyPositive || Dashes_[i] > 0;
            dash += (i ? "," : "") + ScriptNumber(Dashes_[i] * unit);
        }
        if (!usable || !anyPositive) dash = "ctx.setLineDash([";
        ScriptSetting(ScriptState_.Dash, dash + "]);ctx.lineDashOffset = " +
                                             ScriptNumber(usable && anyPositive ? DashPhase_ * unit : 0) + ";");
        if (StrokePattern_)
            ScriptPaintPattern(*StrokePattern_, "strokeStyle", "ctx.stroke();");
        else
            Script("ctx.stroke();");
    }
    if (ClipMark_) ScriptClip();
}

bool TPDFPicasso::ScriptDraws(const TDVKPattern& Pattern) {
    return Pattern.Kind() == TDVKPattern::KindAxial || Pattern.Kind() == TDVKPattern::KindRadial;
}

// Paints the path with a gradient as the bitmap does: the background first, both within the shading's
// box, in a saved state that takes the box's clip and the style away again. The settings the script
// keeps (opacity, the line's) are written before, so that the restore leaves them as they were.
void TPDFPicasso::ScriptPaintPattern(TDVKPattern& Pattern, const char* Property, const char* Paint) {
    const std::string gradient = ScriptGradient(Pattern, Property, std::string_view(Property) == "fillStyle");
    if (gradient.empty() && !Pattern.HasBackground()) return;
    Script("ctx.save();");
    if (Pattern.HasShadingBBox()) {
        const auto& b = Pattern.ShadingBBox();
        std::string box = "var b = new Path2D();";
        const TPDFPoint corners[4] = {TransformPoint(Matrix_, {b[0], b[1]}), TransformPoint(Matrix_, {b[2], b[1]}),
                                      TransformPoint(Matrix_, {b[2], b[3]}), TransformPoint(Matrix_, {b[0], b[3]})};
        for (int i = 0; i < 4; ++i)
            box += std::string(i ? "b.lineTo(" : "b.moveTo(") + ScriptNumber(corners[i].x) + "," +
                   ScriptNumber(corners[i].y) + ");";
        Script(box + "b.closePath();ctx.clip(b);");
    }
    if (Pattern.HasBackground()) {
        ScriptColor(Property, BackgroundColor(Pattern));
        Script(Paint);
    }
    if (!gradient.empty()) {
        Script(gradient);
        Script(Paint);
    }
    Script("ctx.restore();");
}

// The statements that make an axial or radial pattern the style of Property; empty when it paints
// nothing (no stops, no extent, numbers a browser refuses). The colours beyond the ends are the end
// colours where the shading extends, else transparent. Axial gradients are given in device pixels. A
// radial one is given in pattern space under the pattern matrix when PatternSpace (fills, which the
// matrix leaves alone), else in device pixels with its circles scaled by the matrix's mean scale (exact
// unless the matrix stretches one way more than the other), since a stroke's width would follow the matrix.
std::string TPDFPicasso::ScriptGradient(TDVKPattern& Pattern, const char* Property, bool PatternSpace) const {
    std::vector<TGPARGB> colors;
    std::vector<double> positions;
    GradientStops(Pattern, GradientDeviceLength(Pattern, Matrix_), 1.0, colors, positions);
    if (colors.empty()) return {};
    auto color = [](TGPARGB c) {
        return ScriptHexColor(static_cast<TColor>(((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16)));
    };
    const std::string assign = std::string("ctx.") + Property + " = ";
    if (colors.size() == 1) return assign + color(colors[0]) + ";";
    const TPDFMatrix& m = Matrix_;
    const double det = m.a * m.d - m.b * m.c;
    const bool axial = Pattern.Kind() == TDVKPattern::KindAxial;
    // The geometry: x0 y0 x1 y1 of the axis, or x0 y0 r0 x1 y1 r1 of the circles.
    std::vector<double> v;
    if (axial) {
        const double x0 = Pattern.GetCoord(0), y0 = Pattern.GetCoord(1);
        const double dx = Pattern.GetCoord(2) - x0, dy = Pattern.GetCoord(3) - y0, length2 = dx * dx + dy * dy;
        // The colour's position grows along g on the device: t = (p - q0) . g.
        const double gx = (m.d * dx - m.b * dy) / (det * length2), gy = (m.a * dy - m.c * dx) / (det * length2);
        const double g2 = gx * gx + gy * gy;
        const TPDFPoint q0 = TransformPoint(m, {x0, y0});
        v = {q0.x, q0.y, q0.x + gx / g2, q0.y + gy / g2};
    } else {
        TPDFPoint c0{Pattern.GetCoord(0), Pattern.GetCoord(1)}, c1{Pattern.GetCoord(3), Pattern.GetCoord(4)};
        double r0 = Pattern.GetCoord(2), r1 = Pattern.GetCoord(5);
        if (!PatternSpace) {
            const double scale = std::sqrt(std::fabs(det));
            c0 = TransformPoint(m, c0), c1 = TransformPoint(m, c1), r0 *= scale, r1 *= scale;
        }
        // A negative radius is refused by the browser, and draws nothing in PDF.
        if (!(r0 >= 0) || !(r1 >= 0)) return {};
        v = {c0.x, c0.y, r0, c1.x, c1.y, r1};
    }
    // A browser throws on numbers that are not finite, which would end the whole script; a singular
    // matrix leaves no ramp.
    if (!std::isfinite(det) || det == 0 || !std::isfinite(m.e) || !std::isfinite(m.f)) return {};
    for (double e : v)
        if (!std::isfinite(e)) return {};
    std::string text;
    const bool exact = !axial && PatternSpace;
    if (exact) {
        text = "ctx.setTransform(";
        for (double e : {m.a, m.b, m.c, m.d, m.e, m.f}) text += (text.back() == '(' ? "" : ",") + ScriptExact(e);
        text += ");";
    }
    text += axial ? "var g = ctx.createLinearGradient(" : "var g = ctx.createRadialGradient(";
    for (size_t i = 0; i < v.size(); ++i) text += (i ? "," : "") + (exact ? ScriptExact(v[i]) : ScriptNumber(v[i]));
    text += ");";
    const std::string none = "\"rgba(0,0,0,0)\"";
    if (!Pattern.GetExtend(0)) text += "g.addColorStop(0," + none + ");";
    for (size_t i = 0; i < colors.size(); ++i) {
        const double at = std::isfinite(positions[i]) ? std::clamp(positions[i], 0.0, 1.0) : 0.0;
        text += "g.addColorStop(" + ScriptExact(at) + "," + color(colors[i]) + ");";
    }
    if (!Pattern.GetExtend(1)) text += "g.addColorStop(1," + none + ");";
    return text + assign + "g;";
}

void TPDFPicasso::ScriptClip() {
    Script(FillRule_ == 2 ? "ctx.clip(\"evenodd\");" : "ctx.clip();");
    ClipMark_ = false;
}

void TPDFPicasso::GdiPaint(bool Fill, bool Stroke) {
    if (!Canvas_ || !GdiPathOpen_) return;
    // Plain GDI paints patterns in the solid colours, but one that is not there not at all.
    Fill = Fill && !PaintsNothing(FillPattern_);
    Stroke = Stroke && !PaintsNothing(StrokePattern_);
    if (!Fill && !Stroke) {
        EndPath();
        return;
    }
    GdiPathOpen_ = false;
    Canvas_->Pen.Color = static_cast<uint32_t>(StrokeColor_);
    Canvas_->Pen.Width = static_cast<int32_t>(std::clamp<int64_t>(RoundHalfEven(LineWidth_), 0, 1 << 20));
    Canvas_->Pen.Clear = !Stroke;
    Canvas_->Brush.Color = static_cast<uint32_t>(FillColor_);
    Canvas_->Brush.Clear = !Fill;
    Canvas_->EndPath();
    if (Fill && Stroke)
        Canvas_->StrokeAndFillPath();
    else if (Fill)
        Canvas_->FillPath();
    else
        Canvas_->StrokePath();
}

// ---- path end and clipping ----

void TPDFPicasso::EndPath() {
    if (Recorder_ && Path_) {
        AddTwoPointSegment();
        if (ClipMark_) {
            if (Settings_.Clipping) {
                RecordClip();
            } else {
                CurrentSnapshot_ = 0;
                ClipMark_ = false;
            }
        }
    }
    if (Mode_ == ModeGDIPlus && Path_ && Graphics_) {
        AddTwoPointSegment();
        if (ClipMark_) {
            if (Settings_.Clipping) Graphics_->SetClipPath(*Path_, TGPCombineMode::Intersect);
            CurrentSnapshot_ = 0;
            ClipMark_ = false;
        }
    }
    if (Mode_ == ModeGDI && Canvas_ && GdiPathOpen_) {
        Canvas_->EndPath();
        Canvas_->BeginPath();  // drops the recorded path
        Canvas_->EndPath();
    }
    if (Mode_ == ModeScript && ClipMark_) ScriptClip();
    GdiPathOpen_ = false;
    Path_.reset();
}

void TPDFPicasso::MarkPathAsClip(uint8_t Rule) {
    SetFillRule(Rule);
    if (Mode_ == ModeGDIPlus || Mode_ == ModeScript) {
        ClipMark_ = true;
        ClipChanged_ = true;
    }
}

TPDFPicasso::TClipHandle TPDFPicasso::SaveClip() {
    if (Mode_ == ModeScript) {
        // The browser keeps clips on its own state stack: one level per saved state.
        Script("ctx.save();");
        return ++ScriptDepth_;
    }
    if (Recorder_) {
        if (!ClipChanged_) return CurrentSnapshot_;
        ClipChanged_ = false;
        RecordedSnapshots_.push_back(ClipPaths_);
        CurrentSnapshot_ = static_cast<TClipHandle>(RecordedSnapshots_.size());
        return CurrentSnapshot_;
    }
    if (Mode_ != ModeGDIPlus || !Graphics_) return 0;
    if (!ClipChanged_) return CurrentSnapshot_;
    ClipChanged_ = false;
    TGPRegion region;
    Graphics_->GetClip(region);
    Snapshots_.push_back(region);
    CurrentSnapshot_ = static_cast<TClipHandle>(Snapshots_.size());
    return CurrentSnapshot_;
}

void TPDFPicasso::RestoreClip(TClipHandle Region) {
    if (Mode_ == ModeScript) {
        for (; ScriptDepth_ >= Region && ScriptDepth_ > 0; --ScriptDepth_) Script("ctx.restore();");
        // The browser's settings came back with the state: write them again when next needed.
        ScriptState_ = {};
        return;
    }
    if (Recorder_) {
        if (Region == CurrentSnapshot_) return;
        CurrentSnapshot_ = Region;
        // A snapshot of the clip in force records nothing.
        if (Region >= 1 && Region <= static_cast<TClipHandle>(RecordedSnapshots_.size()) &&
            RecordedSnapshots_[Region - 1] != ClipPaths_) {
            ClipPaths_ = RecordedSnapshots_[Region - 1];
            Recorder_->SetClip(ClipPaths_);
        }
        return;
    }
    if (Mode_ != ModeGDIPlus || !Graphics_ || Region == CurrentSnapshot_) return;
    CurrentSnapshot_ = Region;
    // Handle 0 names no region: GDI+ refuses a null region and keeps its clip.
    if (Region >= 1 && Region <= static_cast<TClipHandle>(Snapshots_.size()))
        Graphics_->SetClipRegion(Snapshots_[Region - 1], TGPCombineMode::Replace);
}

void TPDFPicasso::FillClipBounds() {
    if (Mode_ == ModeGDIPlus && (Graphics_ || Recorder_)) {
        TGPRectF r;
        if (Recorder_)
            r = Recorder_->ClipBounds();
        else
            Graphics_->GetVisibleClipBounds(r);
        Path_ = std::make_unique<TGPPath>(TGPFillMode::Winding);
        Path_->StartFigure();
        Path_->AddLine(r.X, r.Y, r.X + r.Width, r.Y);
        Path_->AddLine(r.X + r.Width, r.Y, r.X + r.Width, r.Y + r.Height);
        Path_->AddLine(r.X + r.Width, r.Y + r.Height, r.X, r.Y + r.Height);
        Path_->CloseFigure();
    } else if (Mode_ == ModeScript) {
        // The browser keeps the clip: the whole canvas stands for its bounds.
        Script("ctx.beginPath();ctx.rect(0,0,canvas.width,canvas.height);");
    } else if (Mode_ == ModeGDI && Canvas_) {
        // Plain GDI keeps no clip: the bounds are the whole surface.
        Canvas_->BeginPath();
        Canvas_->MoveTo(0, 0);
        Canvas_->LineTo(Canvas_->Width(), 0);
        Canvas_->LineTo(Canvas_->Width(), Canvas_->Height());
        Canvas_->LineTo(0, Canvas_->Height());
        Canvas_->CloseFigure();
        GdiPathOpen_ = true;
    }
    FillPath();
}

// ---- coverage masks ----

bool TPDFPicasso::CanFillWithCoverageMask() const {
    // Any pattern, also one that paints nothing, fills through its own path.
    return Mode_ == ModeGDIPlus && Graphics_ && !ClipMark_ && !FillPattern_ && FillAlpha_ >= 1;
}

uint8_t TPDFPicasso::CoverageMaskVariant() const {
    if (!Graphics_) return 0;
    const bool aa = Graphics_->SmoothingMode() == TGPSmoothingMode::AntiAlias ||
                    Graphics_->SmoothingMode() == TGPSmoothingMode::HighQuality;
    const bool half = Graphics_->PixelOffsetMode() == TGPPixelOffsetMode::Half;
    const bool whole = !aa && Graphics_->WholePixels();
    return static_cast<uint8_t>((aa ? 1 : 0) | (half ? 2 : 0) | (whole ? 4 : 0));
}

std::unique_ptr<TGPCoverageMask> TPDFPicasso::MakeCoverageMask(const TGPPath& Path, int32_t Width,
                                                               int32_t Height) const {
    if (!Graphics_) return nullptr;
    return Graphics_->MakeCoverageMask(Path, Width, Height);
}

void TPDFPicasso::FillCoverageMask(const TGPCoverageMask& Mask, int32_t X, int32_t Y) {
    if (Mode_ != ModeGDIPlus || !Graphics_) return;
    Graphics_->FillCoverageMask(ColorToARGB(FillColor_, FillAlpha_), Mask, X, Y);
}

// ---- images ----

std::unique_ptr<TGPImage> TPDFPicasso::LoadImage(TStream& Stream, bool UseEmbeddedColorProfile) const {
    std::unique_ptr<TGPImage> image;
    if (TGPImage::LoadFromStream(Stream, UseEmbeddedColorProfile, image) != TGPStatus::Ok) return nullptr;
    return image;
}

void TPDFPicasso::DrawBitmap(const TBitmap& Bitmap, double X, double Y, double Width, double Height) {
    if (Mode_ == ModeGDI && Canvas_) {
        auto r = [](double v) { return static_cast<int32_t>(std::clamp<int64_t>(RoundHalfEven(v), -(1 << 24), 1 << 24)); };
        Canvas_->StretchDraw(r(X), r(Y), r(X + Width), r(Y + Height), Bitmap);
        return;
    }
    if (Recorder_) {
        const TGPPointF points[3] = {{X, Y}, {X + Width, Y}, {X, Y + Height}};
        Recorder_->DrawImage(Bitmap, false, points);
        return;
    }
    if (Mode_ != ModeGDIPlus || !Graphics_) return;
    const std::unique_ptr<TGPImage> image = TGPImage::FromBitmap(Bitmap);
    Graphics_->DrawImageRect(*image, X, Y, Width, Height);
}

void TPDFPicasso::DrawImageData(TStream& Stream, uint32_t FrameNumber, bool UseEmbeddedColorProfile, double X,
                                double Y, double Width, double Height) {
    if (Mode_ != ModeGDIPlus || (!Graphics_ && !Recorder_)) return;
    std::unique_ptr<TGPImage> image = LoadImage(Stream, UseEmbeddedColorProfile);
    if (!image) return;
    if (FrameNumber > 1 && SelectGDIPlusImageFrame(*image, FrameNumber) != 0) return;
    if (Recorder_) {
        const TGPPointF points[3] = {{X, Y}, {X + Width, Y}, {X, Y + Height}};
        RecordImage(*image, points, nullptr);
        return;
    }
    Graphics_->DrawImageRect(*image, X, Y, Width, Height);
}

void TPDFPicasso::DrawImageDataTransformed(TStream& Stream, double X1, double Y1, double X2, double Y2, double X3,
                                           double Y3, bool Smooth) {
    if (Mode_ != ModeGDIPlus || (!Graphics_ && !Recorder_)) return;
    std::unique_ptr<TGPImage> image = LoadImage(Stream, false);
    if (image) DrawImageTransformed(*image, X1, Y1, X2, Y2, X3, Y3, Smooth);
}

void TPDFPicasso::DrawImageTransformed(const TGPImage& Image, double X1, double Y1, double X2, double Y2, double X3,
                                       double Y3, bool Smooth) {
    if (Mode_ != ModeGDIPlus || (!Graphics_ && !Recorder_)) return;
    const TGPPointF points[3] = {{X1, Y1}, {X2, Y2}, {X3, Y3}};
    if (Recorder_) {
        RecordImage(Image, points, nullptr);
        return;
    }
    LowImageQuality();
    if (Smooth && Image.Width() > 0 && Image.Height() > 0) {
        const double across = std::hypot(X2 - X1, Y2 - Y1) / Image.Width();
        const double down = std::hypot(X3 - X1, Y3 - Y1) / Image.Height();
        if (across > 1 && across <= 2 && down > 1 && down <= 2)
            Graphics_->SetInterpolationMode(TGPInterpolationMode::Bilinear);
    }
    Graphics_->DrawImagePoints(Image, points, 3);
    ApplyQuality();
}

void TPDFPicasso::DrawImageDataColorKeyed(TStream& Stream, int32_t SourceWidth, int32_t SourceHeight,
                                          uint32_t KeyLow, uint32_t KeyHigh, double X1, double Y1, double X2,
                                          double Y2, double X3, double Y3) {
    if (Mode_ != ModeGDIPlus || (!Graphics_ && !Recorder_)) return;
    std::unique_ptr<TGPImage> image = LoadImage(Stream, false);
    if (!image) return;
    TGPImageAttributes attributes;
    attributes.SetColorKeys(KeyLow, KeyHigh);
    const TGPPointF points[3] = {{X1, Y1}, {X2, Y2}, {X3, Y3}};
    if (Recorder_) {
        RecordImage(*image, points, &attributes);
        return;
    }
    LowImageQuality();
    Graphics_->DrawImagePointsRect(*image, points, 3, {0, 0, double(SourceWidth), double(SourceHeight)}, &attributes);
    ApplyQuality();
}

void TPDFPicasso::DrawGraphic(const TGraphic& Graphic, double X1, double Y1, double X2, double Y2, double X3,
                              double Y3) {
    if (Mode_ != ModeGDIPlus || (!Graphics_ && !Recorder_)) return;
    TMemoryStream stream;
    Graphic.SaveToStream(stream);
    stream.SetPosition(0);
    DrawImageDataTransformed(stream, X1, Y1, X2, Y2, X3, Y3);
}

bool TPDFPicasso::TranscodeImage(TStream& Source, TStream& Dest, const TGPClsid& Encoder) {
    if (GDIPlusLoadState() != GDIPlusLoaded || !GdiplusStarted()) return false;
    std::unique_ptr<TGPImage> image = LoadImage(Source, false);
    return image && image->Save(Dest, Encoder) == TGPStatus::Ok;
}

}  // namespace brinvale
