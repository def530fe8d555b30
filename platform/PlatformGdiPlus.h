// The stand-in of GDI+, drawn with Cairo on a TCanvas: anti-aliased paths with pens, dashes, clip regions,
// solid, gradient and texture brushes, and images (BMP, PNG, JPEG and TIFF through our own code, libjpeg
// and libtiff) drawn onto parallelograms with colour keys. It keeps GDI+'s objects and status codes so the
// engine's canvas reads as it would against GDI+; what differs is said where it differs.
//
// Like GDI+ it must be started before use (GdiplusStartup) and shut down after (GdiplusShutdown); graphics
// and images are refused with GdiplusNotInitialized while it is not started.
//
// Coordinates are device pixels (doubles). Colours are ARGB: 0xAARRGGBB.
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/PlatformBitmap.h"

namespace brinvale {

class TCanvas;
class TStream;

namespace cairolayer {
class TSafePath;
struct TMaskSurface;
struct TSurface;
}  // namespace cairolayer

enum class TGPStatus : int32_t {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    GdiplusNotInitialized = 18,
};

using TGPARGB = uint32_t;

enum class TGPFillMode : int32_t { Alternate = 0, Winding = 1 };
enum class TGPLineCap : int32_t { Flat = 0, Square = 1, Round = 2, Triangle = 3 };
enum class TGPLineJoin : int32_t { Miter = 0, Bevel = 1, Round = 2, MiterClipped = 3 };
enum class TGPDashCap : int32_t { Flat = 0, Round = 2, Triangle = 3 };
enum class TGPSmoothingMode : int32_t { Default = 0, HighSpeed = 1, HighQuality = 2, None = 3, AntiAlias = 4 };
// How what is drawn mixes with what lies below it (the separable modes, then the four that mix hue,
// saturation and luminosity); Normal lays it over.
enum class TGPBlendMode : int32_t {
    Normal, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, HardLight, SoftLight, Difference,
    Exclusion, Hue, Saturation, Color, Luminosity
};
enum class TGPInterpolationMode : int32_t {
    Default = 0,
    LowQuality = 1,
    HighQuality = 2,
    Bilinear = 3,
    Bicubic = 4,
    NearestNeighbor = 5,
    HighQualityBilinear = 6,
    HighQualityBicubic = 7,
};
enum class TGPPixelOffsetMode : int32_t { Default = 0, HighSpeed = 1, HighQuality = 2, None = 3, Half = 4 };
enum class TGPCombineMode : int32_t { Replace = 0, Intersect = 1, Union = 2, Xor = 3, Exclude = 4, Complement = 5 };
enum class TGPWrapMode : int32_t { Tile = 0, TileFlipX = 1, TileFlipY = 2, TileFlipXY = 3, Clamp = 4 };
enum class TGPMatrixOrder : int32_t { Prepend = 0, Append = 1 };
enum class TGPUnit : int32_t { World = 0, Display = 1, Pixel = 2, Point = 3 };

// GDI+ pixel-format codes of the formats this stand-in reports.
enum class TGPPixelFormat : int32_t {
    Format1bppIndexed = 0x30101,
    Format4bppIndexed = 0x30402,
    Format8bppIndexed = 0x30803,
    Format24bppRGB = 0x21808,
    Format32bppRGB = 0x22009,
    Format32bppARGB = 0x26200A,
};

// Starts GDI+ (counted: every successful start needs its own shutdown). Never fails here.
TGPStatus GdiplusStartup(uint32_t& Token);
void GdiplusShutdown(uint32_t Token);
bool GdiplusStarted();

struct TGPPointF {
    double X = 0;
    double Y = 0;
};

struct TGPRectF {
    double X = 0;
    double Y = 0;
    double Width = 0;
    double Height = 0;
};

// (x, y) -> (M11·x + M21·y + DX, M12·x + M22·y + DY), as GDI+'s matrix.
struct TGPMatrix {
    double M11 = 1, M12 = 0, M21 = 0, M22 = 1, DX = 0, DY = 0;
    // GDI+'s Invert: InvalidParameter for a singular matrix.
    TGPStatus Invert();
    // This := S·this (Prepend: S is applied first) or this·S (Append).
    void Scale(double X, double Y, TGPMatrixOrder Order);
    void Multiply(const TGPMatrix& Other, TGPMatrixOrder Order);
};

// A path: figures of lines and Bézier curves, and the fill mode used when it is filled or clips.
class TGPPath {
public:
    explicit TGPPath(TGPFillMode FillMode = TGPFillMode::Alternate);
    ~TGPPath();
    TGPPath(const TGPPath& Other);
    TGPPath& operator=(const TGPPath&) = delete;

    TGPFillMode FillMode = TGPFillMode::Alternate;

    // Ends the current figure without closing it; the next segment starts a new one.
    void StartFigure();
    // A line; in an open figure it is joined to the figure's last point.
    void AddLine(double X1, double Y1, double X2, double Y2);
    void AddBezier(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4);
    void CloseFigure();
    // Points held, counted as GDI+ counts them (a figure's first line adds two, every further one one,
    // a curve three).
    int32_t PointCount() const { return PointCount_; }
    // The box of every point given, curves' controls included; false for an empty path or one with a
    // point that is not finite.
    bool GetBounds(TGPRectF& Bounds) const;

    const cairolayer::TSafePath& Data() const { return *Data_; }

private:
    void Join(double X, double Y);
    std::unique_ptr<cairolayer::TSafePath> Data_;
    int32_t PointCount_ = 0;
    bool FigureOpen_ = false;
};

class TGPPen {
public:
    TGPPen(TGPARGB Color, double Width);

    TGPARGB Color;
    // In pixels. A pen thinner than one pixel draws one pixel wide, as GDI+'s does.
    double Width;
    TGPLineCap StartCap = TGPLineCap::Flat;
    TGPLineCap EndCap = TGPLineCap::Flat;
    TGPLineJoin LineJoin = TGPLineJoin::Miter;
    // Kept, but dashes here end with the line's caps, as PDF's and Cairo's dashes do.
    TGPDashCap DashCap = TGPDashCap::Flat;
    double MiterLimit = 10;
    // The pen's shape and its dashes are drawn through this matrix (its offset is not used), as GDI+'s pen
    // transform: a round pen under a matrix that stretches one way more than another is an ellipse.
    TGPMatrix Transform;

    // Dash and gap lengths in units of the pen width. Refused with InvalidParameter (the pen stays as it
    // was) when empty, when an entry is negative or not a number, or when all are zero; zero entries
    // among others are kept (a zero dash with round caps is a dot).
    TGPStatus SetDashArray(const std::vector<double>& Dashes);
    const std::vector<double>& DashArray() const { return Dashes_; }
    // In units of the pen width; a value that is not finite is refused.
    TGPStatus SetDashOffset(double Offset);
    double DashOffset() const { return DashOffset_; }

private:
    std::vector<double> Dashes_;
    double DashOffset_ = 0;
};

class TGPImage;

class TGPBrush {
public:
    virtual ~TGPBrush();

protected:
    TGPBrush() = default;
};

class TGPSolidBrush final : public TGPBrush {
public:
    explicit TGPSolidBrush(TGPARGB Color) : Color(Color) {}
    TGPARGB Color;
};

// A colour ramp from P0 to P1. Wrap mode Tile repeats the ramp beyond the axis as GDI+ does; the
// extension flags (not GDI+'s) instead continue the end colours on the sides that are extended and paint
// nothing beyond the others, as PDF's axial shadings want.
class TGPLinearGradientBrush final : public TGPBrush {
public:
    // InvalidParameter in Status when P0 and P1 coincide or are not finite.
    TGPLinearGradientBrush(TGPPointF P0, TGPPointF P1, TGPARGB Color0, TGPARGB Color1, TGPWrapMode WrapMode);

    // Colours at positions 0..1 (ascending, first 0 and last 1); InvalidParameter otherwise.
    TGPStatus SetPresetBlend(const std::vector<TGPARGB>& Colors, const std::vector<double>& Positions);
    void SetExtend(bool Start, bool End);
    // Maps the points' space to device pixels (GDI+'s line transform); the ramp's lines of equal colour
    // are perpendicular to the axis in that space.
    TGPStatus SetTransform(const TGPMatrix& Matrix);

    TGPStatus Status = TGPStatus::Ok;
    TGPMatrix Transform;
    TGPPointF P0, P1;
    TGPWrapMode WrapMode;
    std::vector<TGPARGB> Colors;
    std::vector<double> Positions;
    bool UseExtend = false;
    bool ExtendStart = false;
    bool ExtendEnd = false;
};

// Colours between two circles (x0, y0, r0) and (x1, y1, r1), as PDF's radial shadings (not a GDI+ brush:
// GDI+ has only path gradients; this stand-in offers the one PDF needs).
class TGPRadialGradientBrush final : public TGPBrush {
public:
    TGPRadialGradientBrush(TGPPointF C0, double R0, TGPPointF C1, double R1);
    TGPStatus SetPresetBlend(const std::vector<TGPARGB>& Colors, const std::vector<double>& Positions);
    void SetExtend(bool Start, bool End);
    // Maps the circles' space to device pixels.
    TGPStatus SetTransform(const TGPMatrix& Matrix);

    TGPStatus Status = TGPStatus::Ok;
    TGPPointF C0, C1;
    double R0, R1;
    std::vector<TGPARGB> Colors;
    std::vector<double> Positions;
    bool ExtendStart = false;
    bool ExtendEnd = false;
    TGPMatrix Transform;
};

// An image repeated over the plane (wrap mode Tile), placed by its transform: image pixels to device.
class TGPTextureBrush final : public TGPBrush {
public:
    // The image is copied; Status is InvalidParameter for an empty image.
    TGPTextureBrush(const TGPImage& Image, TGPWrapMode WrapMode);
    // Shares the image instead (a page-sized one is not copied); null is InvalidParameter.
    TGPTextureBrush(std::shared_ptr<const TGPImage> Image, TGPWrapMode WrapMode);
    ~TGPTextureBrush() override;
    TGPStatus SetTransform(const TGPMatrix& Matrix);
    TGPStatus ScaleTransform(double SX, double SY, TGPMatrixOrder Order);

    TGPStatus Status = TGPStatus::Ok;
    TGPWrapMode WrapMode;
    TGPMatrix Transform;
    std::shared_ptr<const TGPImage> Image;
    // Opacity the texture is painted with, 0..1 (GDI+ would take it through a colour matrix).
    double Alpha = 1.0;
    // A smoothed fill paints every pixel the area touches in full, as readers fill with tiling patterns
    // (a pattern-filled rule thinner than a pixel stays as dark as its cells).
    bool WholePixels = false;
};

// A clip region: infinite when new; GetClip fills it with a graphics' clip. Copies share their data.
class TGPRegion {
public:
    TGPRegion();
    ~TGPRegion();
    TGPRegion(const TGPRegion&);
    TGPRegion& operator=(const TGPRegion&);
    bool IsInfinite() const;

    struct TNode;

private:
    friend class TGPGraphics;
    std::shared_ptr<const TNode> Node_;
};

// An image as GDI+ holds it: one or more frames of pixels, drawn through its active frame.
class TGPImage {
public:
    TGPImage();
    ~TGPImage();
    TGPImage(const TGPImage&);
    TGPImage& operator=(const TGPImage&) = delete;

    // Decodes BMP, PNG, JPEG or TIFF data from the stream's position (the format is told by the first
    // bytes). UseEmbeddedColorProfile is accepted, but profiles are not applied (no colour management
    // here). UnknownImageFormat for anything else, GdiplusNotInitialized before GdiplusStartup.
    static TGPStatus LoadFromStream(TStream& Stream, bool UseEmbeddedColorProfile, std::unique_ptr<TGPImage>& Image,
                                    const struct TImageDecodeLimits* Limits = nullptr);
    // A single-frame image of the bitmap's pixels (pf32bit with Alpha: the fourth byte is alpha).
    static std::unique_ptr<TGPImage> FromBitmap(const TBitmap& Bitmap, bool Alpha = false);
    static std::unique_ptr<TGPImage> FromBitmap(TBitmap&& Bitmap, bool Alpha = false);

    // Writes the active frame with the encoder named by its class identifier (see GetImageEncoders).
    TGPStatus Save(TStream& Stream, const std::array<uint8_t, 16>& Encoder) const;

    int32_t Width() const;
    int32_t Height() const;
    TGPPixelFormat PixelFormat() const;
    double HorizontalResolution() const;
    double VerticalResolution() const;
    int32_t FrameCount() const;
    // Index is 0-based; InvalidParameter outside the frames.
    TGPStatus SelectActiveFrame(int32_t Index);

    // The active frame's pixels and whether its fourth byte (pf32bit) is alpha.
    const TBitmap& Pixels() const;
    bool HasAlpha() const;

    struct TFrame {
        TBitmap Pixels;
        bool Alpha = false;
        TGPPixelFormat Format = TGPPixelFormat::Format24bppRGB;
    };
    std::vector<TFrame>& Frames() { return Frames_; }
    double DpiX = 96;
    double DpiY = 96;

private:
    std::vector<TFrame> Frames_;
    int32_t Active_ = 0;
};

// Colour keys: pixels whose red, green and blue each lie between the low and high key's are not drawn.
class TGPImageAttributes {
public:
    void SetColorKeys(TGPARGB Low, TGPARGB High);
    void ClearColorKey();
    bool HasColorKey = false;
    TGPARGB KeyLow = 0;
    TGPARGB KeyHigh = 0;
};

// An image encoder: GDI+'s class identifiers and MIME types. The stand-in encodes BMP, GIF, TIFF and PNG.
struct TGPImageCodecInfo {
    std::array<uint8_t, 16> Clsid{};
    std::string MimeType;
    std::string FormatDescription;
};
std::vector<TGPImageCodecInfo> GetImageEncoders();

// The coverage (8-bit alpha) of a filled path, made once and painted many times: the text path keeps
// one per glyph and size, since filling a glyph's outline costs far more than painting its mask.
class TGPCoverageMask {
public:
    ~TGPCoverageMask();
    TGPCoverageMask(const TGPCoverageMask&) = delete;
    TGPCoverageMask& operator=(const TGPCoverageMask&) = delete;
    int32_t Width() const { return Width_; }
    int32_t Height() const { return Height_; }
    // Bytes of pixel memory held.
    size_t ByteSize() const;

private:
    friend class TGPGraphics;
    TGPCoverageMask() = default;
    std::unique_ptr<cairolayer::TMaskSurface> Surface_;
    int32_t Width_ = 0;
    int32_t Height_ = 0;
};

// A drawing surface on a canvas. The canvas must outlive it.
class TGPGraphics {
public:
    // GdiplusNotInitialized before GdiplusStartup.
    static TGPStatus FromCanvas(TCanvas& Canvas, std::unique_ptr<TGPGraphics>& Graphics);
    ~TGPGraphics();
    TGPGraphics(const TGPGraphics&) = delete;
    TGPGraphics& operator=(const TGPGraphics&) = delete;

    // Anti-aliasing is on for AntiAlias and HighQuality.
    TGPStatus SetSmoothingMode(TGPSmoothingMode Mode);
    TGPStatus SetInterpolationMode(TGPInterpolationMode Mode);
    // Pens thinner than this many pixels are drawn this wide (a quarter pixel unless set).
    void SetThinnestPen(double Width) { ThinnestPen_ = Width > 0 ? Width : ThinnestPen_; }
    double ThinnestPen() const { return ThinnestPen_; }
    // Without anti-aliasing, draws shapes of whole pixels that lose no part thinner than a pixel, as
    // two-colour output needs: fills and coverage masks ink a pixel whose centre lies inside and, where a
    // part falls between pixel centres, the nearest pixel; lines are at least a pixel wide. Off by default
    // (plain aliased drawing ink pixel centres only); no effect with anti-aliasing.
    void SetWholePixels(bool On) { WholePixels_ = On; }
    bool WholePixels() const { return WholePixels_; }
    bool IsAntiAliased() const {
        return Smoothing_ == TGPSmoothingMode::AntiAlias || Smoothing_ == TGPSmoothingMode::HighQuality;
    }
    // Every drawing call from now on mixes with the surface by Mode (Normal unless set).
    void SetBlendMode(TGPBlendMode Mode) { Blend_ = Mode; }
    TGPBlendMode BlendMode() const { return Blend_; }
    // Half (Cairo's own grid) and None (pixel centres on integers) are told apart; the others act as None.
    TGPStatus SetPixelOffsetMode(TGPPixelOffsetMode Mode);
    // Only pixels are supported; others give NotImplemented.
    TGPStatus SetPageUnit(TGPUnit Unit);
    TGPSmoothingMode SmoothingMode() const { return Smoothing_; }
    TGPInterpolationMode InterpolationMode() const { return Interpolation_; }
    TGPPixelOffsetMode PixelOffsetMode() const { return PixelOffset_; }

    TGPStatus FillPath(const TGPBrush& Brush, const TGPPath& Path);
    TGPStatus DrawPath(const TGPPen& Pen, const TGPPath& Path);
    // Fills Path (in mask pixels, origin at the mask's upper-left corner) into a Width x Height mask, with
    // the smoothing and pixel offset FillPath would use and the winding rule. Null when no mask can be made.
    std::unique_ptr<TGPCoverageMask> MakeCoverageMask(const TGPPath& Path, int32_t Width, int32_t Height) const;
    // Paints Color through the mask placed with its upper-left corner at the pixel (X, Y), inside the clip.
    TGPStatus FillCoverageMask(TGPARGB Color, const TGPCoverageMask& Mask, int32_t X, int32_t Y);
    // A pen whose lines are painted with a brush (GDI+'s pen from a brush).
    TGPStatus DrawPath(const TGPPen& Pen, const TGPBrush& Brush, const TGPPath& Path);
    // Fills the whole clip area (the surface when there is no clip).
    TGPStatus Clear(TGPARGB Color);

    // Replace and Intersect are supported; the other combine modes give NotImplemented.
    TGPStatus SetClipPath(const TGPPath& Path, TGPCombineMode Mode);
    TGPStatus SetClipRegion(const TGPRegion& Region, TGPCombineMode Mode);
    TGPStatus ResetClip();
    TGPStatus GetClip(TGPRegion& Region) const;
    // The clip's bounding box within the surface.
    TGPStatus GetVisibleClipBounds(TGPRectF& Rect) const;

    TGPStatus DrawImageRect(const TGPImage& Image, double X, double Y, double Width, double Height);
    // Points: the destination's upper-left, upper-right and lower-left corners.
    TGPStatus DrawImagePoints(const TGPImage& Image, const TGPPointF* Points, int32_t Count);
    // The source rectangle (in pixels) of the image onto the parallelogram, with optional colour keys.
    TGPStatus DrawImagePointsRect(const TGPImage& Image, const TGPPointF* Points, int32_t Count, TGPRectF Source,
                                  const TGPImageAttributes* Attributes);

private:
    struct TState;
    explicit TGPGraphics(TCanvas& Canvas);
    // Strokes Path with a pen of the ellipse given by its axes (pixels across) and the angle of the major
    // one (radians), each axis at least Thinnest; dashes measured through the inverse of Pen's transform.
    TGPStatus DrawFlooredPen(const TGPPen& Pen, const TGPBrush& Brush, const TGPPath& Path, double Major, double Minor,
                             double Angle, double Thinnest, double DashUnit);
    // Strokes the current path with the current source at Alpha; Thin: every pixel touched gets at least
    // the thinnest pen's share, times FloorShare.
    void StrokeWithAlpha(bool Thin, double Alpha, double FloorShare = 1);
    std::unique_ptr<TState> State_;
    TGPSmoothingMode Smoothing_ = TGPSmoothingMode::None;
    TGPInterpolationMode Interpolation_ = TGPInterpolationMode::Bilinear;
    double ThinnestPen_ = 0.25;
    bool WholePixels_ = false;
    TGPPixelOffsetMode PixelOffset_ = TGPPixelOffsetMode::None;
    TGPBlendMode Blend_ = TGPBlendMode::Normal;
};

}  // namespace brinvale
