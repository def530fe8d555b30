// The drawing canvas of the renderer: builds the current path in device pixels and paints it on one of
// three back-ends: plain GDI on a platform canvas (mode 1, no anti-aliasing, no clips), GDI+ on a platform
// canvas (mode 2: anti-aliased, pens, dashes, clips, gradient and texture brushes, images), or an HTML page
// with a canvas script written to a stream (mode 3). It keeps the drawing parameters the interpreter sets
// before each painting, applies clips and takes and restores clip snapshots for q and Q.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pdf/render/DravikGDIPlus.h"
#include "pdf/render/DravikGenericCanvas.h"

namespace brinvale {

class TCanvas;
class TStream;
class TDVKPattern;
class TVectorRecorder;

class TPDFPicasso : public TPDFGenericCanvas {
public:
    static constexpr uint8_t ModeUnbound = 0;
    static constexpr uint8_t ModeGDI = 1;
    static constexpr uint8_t ModeGDIPlus = 2;
    static constexpr uint8_t ModeScript = 3;

    // A clip snapshot taken by SaveClip: 0 is none, others name a snapshot of this canvas.
    using TClipHandle = int32_t;

    TPDFPicasso();
    ~TPDFPicasso() override;
    TPDFPicasso(const TPDFPicasso&) = delete;
    TPDFPicasso& operator=(const TPDFPicasso&) = delete;

    // ---- binding ----
    void AttachGDI(TCanvas* Canvas);
    // Binds to GDI+ on Canvas; when GDI+ does not load, does not start, or there is no canvas, the canvas
    // draws with plain GDI instead (nothing is reported).
    void AttachGDIPlus(TCanvas* Canvas, const TGDIPlusSettings& Settings);
    // Records into a vector recorder (a metafile or EPS) instead of drawing pixels: mode 2 with the GDI+
    // drawing rules, its paths, pens, clips and images handed to the recorder. The recorder must outlive
    // the canvas.
    void AttachRecorder(TVectorRecorder* Recorder, const TGDIPlusSettings& Settings);
    // Records an EMF+ recording of Width x Height pixels for Stream; AttachGDIPlus then binds to the
    // recording. EndStreamTarget writes the finished recording to the stream (false when there is none).
    void SetStreamTarget(int32_t Width, int32_t Height, TStream* Stream);
    bool EndStreamTarget();
    // The HTML page: BeginCanvasScript writes its head, EndCanvasScript its end with the canvas element.
    void BeginCanvasScript(TStream* Stream);
    void EndCanvasScript(int32_t Width, int32_t Height);

    // ---- drawing parameters (stored; used at the next painting) ----
    void SetFillColor(TColor Color);    // also clears the fill pattern
    void SetStrokeColor(TColor Color);  // also clears the stroke pattern
    void SetFillPattern(TDVKPattern* Pattern);
    void SetStrokePattern(TDVKPattern* Pattern);
    void SetFillAlpha(double Alpha);
    void SetStrokeAlpha(double Alpha);
    void SetLineWidth(double Width);  // device pixels
    // The pen's shape on the device, the line width's circle drawn through it (its offset is not used):
    // the identity for a round pen, else the user space's stretch scaled so that the vertical vector the
    // width is measured along keeps its length.
    void SetPenTransform(const TPDFMatrix& Transform);
    void SetLineCap(int32_t Cap);     // PDF values
    void SetLineJoin(int32_t Join);
    void SetMiterLimit(double Limit);
    // Dash lengths in units of the line width; empty for a solid line.
    void SetDash(const TGPDashArray& Dashes, double Phase);
    void SetBlendMode(uint8_t Mode);
    // Whether a blend mode was set under which white below changes what is painted (all but Normal,
    // Multiply and Darken), on a canvas drawn through GDI+: on a page that starts white it mixes with the
    // page, which a PDF page's backdrop is not.
    bool BlendedOverBackdrop() const { return BlendedOverBackdrop_; }
    // Maps pattern space to device pixels for the patterns painted next.
    void SetMatrix(const TPDFMatrix& Matrix);
    // 1 nonzero winding, 2 even-odd; other values leave the path's mode as it is.
    void SetFillRule(uint8_t Rule);

    // ---- the generic canvas ----
    void BeginPath() override;
    void MoveTo(double X, double Y) override;
    void LineTo(double X, double Y) override;
    void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override;
    void QuadCurveTo(double X1, double Y1, double X2, double Y2) override;
    void ClosePath() override;
    void StrokePath() override;
    void FillPath() override;
    void FillStrokePath() override;
    void DrawGraphic(const TGraphic& Graphic, double X1, double Y1, double X2, double Y2, double X3, double Y3) override;

    // ---- path end and clipping ----
    // Ends the path without painting; a clip mark then clips when the settings' clipping flag is set.
    void EndPath();
    // The current path becomes the clip when it is next painted or ended.
    void MarkPathAsClip(uint8_t Rule);
    TClipHandle SaveClip();
    void RestoreClip(TClipHandle Region);
    // Fills the bounds of the clip (the whole canvas when nothing clips) with the fill settings.
    void FillClipBounds();
    // Lines thinner than a pixel drawn a whole pixel wide (tiling cells, whose hatching readers draw solid).
    void KeepThinLinesWhole();

    // ---- tiling cells ----
    // What paints a tiling pattern's cells, set by the renderer: RenderCell gives the pattern its cell image
    // for cells that Matrix maps to the device (the canvas asks once, when it first needs the image);
    // RunCell runs the pattern's content on the canvas, pattern space mapped to the device by Matrix, inside
    // the clip the canvas has set. A fill that meets only a few cells of a pattern runs them in place rather
    // than painting a cell image, which for a cell the size of the page costs a page of pixels. Without a
    // painter a tiling pattern paints nothing.
    struct TCellPainter {
        std::function<void(TDVKPattern& Pattern, const TPDFMatrix& Matrix)> RenderCell;
        std::function<void(TPDFPicasso& Canvas, TDVKPattern& Pattern, const TPDFMatrix& Matrix)> RunCell;
    };
    TCellPainter CellPainter;

    // ---- images (GDI+ only, DrawBitmap in GDI mode too) ----
    void DrawBitmap(const TBitmap& Bitmap, double X, double Y, double Width, double Height);
    void DrawImageData(TStream& Stream, uint32_t FrameNumber, bool UseEmbeddedColorProfile, double X, double Y,
                       double Width, double Height);
    // The points are the destination's upper-left, upper-right and lower-left corners.
    // Smooth: a picture enlarged up to twice its pixels on both sides is drawn interpolated, as other readers
    // draw it; larger enlargements keep sharp pixels.
    void DrawImageDataTransformed(TStream& Stream, double X1, double Y1, double X2, double Y2, double X3, double Y3,
                                  bool Smooth = false);
    // The same for an image already in memory.
    void DrawImageTransformed(const TGPImage& Image, double X1, double Y1, double X2, double Y2, double X3, double Y3,
                              bool Smooth = false);
    // KeyLow and KeyHigh are ARGB; pixels whose channels all lie between them are not painted.
    void DrawImageDataColorKeyed(TStream& Stream, int32_t SourceWidth, int32_t SourceHeight, uint32_t KeyLow,
                                 uint32_t KeyHigh, double X1, double Y1, double X2, double Y2, double X3, double Y3);
    // Loads an image from Source and saves it to Dest with the encoder; needs GDI+ loaded and started.
    bool TranscodeImage(TStream& Source, TStream& Dest, const TGPClsid& Encoder);

    // ---- coverage masks (GDI+ only; glyphs) ----
    // Whether a fill with the current settings may be painted through a coverage mask: GDI+, an opaque
    // plain colour, and no clip waiting for the path.
    bool CanFillWithCoverageMask() const;
    // Tells masks made under different smoothing or pixel grids apart.
    uint8_t CoverageMaskVariant() const;
    std::unique_ptr<TGPCoverageMask> MakeCoverageMask(const TGPPath& Path, int32_t Width, int32_t Height) const;
    // Paints the fill colour through the mask, its upper-left corner at the pixel (X, Y).
    void FillCoverageMask(const TGPCoverageMask& Mask, int32_t X, int32_t Y);

    // ---- state, for the renderer and the tests ----
    uint8_t Mode() const { return Mode_; }
    const TGDIPlusSettings& Settings() const { return Settings_; }
    TColor FillColor() const { return FillColor_; }
    TColor StrokeColor() const { return StrokeColor_; }
    double LineWidth() const { return LineWidth_; }
    const TGPDashArray& DashArray() const { return Dashes_; }
    uint8_t FillRule() const { return FillRule_; }
    uint8_t BlendMode() const { return BlendMode_; }
    bool ClipMark() const { return ClipMark_; }
    TClipHandle CurrentSnapshot() const { return CurrentSnapshot_; }
    int32_t SnapshotCount() const { return static_cast<int32_t>(Snapshots_.size()); }
    bool HasPath() const { return Path_ != nullptr; }
    bool Recording() const { return Recorder_ != nullptr; }
    TDVKPattern* FillPattern() const { return FillPattern_; }
    const TGPClsid& BMPEncoder() const { return BMPEncoder_; }
    const TGPClsid& PNGEncoder() const { return PNGEncoder_; }

    // ARGB of a colour: round(alpha × 255) in the top byte, then red, green, blue.
    static uint32_t ColorToARGB(TColor Color, double Alpha);

private:
    void Paint(bool Fill, bool Stroke);
    void AddTwoPointSegment();
    // Patterns are painted with the side's opacity, as solid colours are.
    // Tint colours the cell of an uncoloured tiling pattern.
    std::unique_ptr<TGPBrush> PatternBrush(TDVKPattern& Pattern, double Alpha, TColor Tint = 0) const;
    // Function-based and mesh shadings drawn at device resolution over the clip's bounds, as a texture.
    std::unique_ptr<TGPBrush> ShadingImageBrush(TDVKPattern& Pattern, double Alpha) const;
    // Fills (Pen null) or strokes the path with a pattern: its background first, within its /BBox.
    void PaintPattern(TDVKPattern& Pattern, double Alpha, const TGPPen* Pen);
    // Fills the path with a tiling pattern by running the content of the few cells it meets; false (nothing
    // done) where the cell image is to be painted instead.
    bool PaintCellsInPlace(TDVKPattern& Pattern, double Alpha);
    // Has the renderer draw the cell image of a tiling pattern that has none yet.
    void EnsureCellImage(TDVKPattern& Pattern);
    std::unique_ptr<TGPPen> MakePen() const;
    void ApplyQuality();
    void LowImageQuality();
    std::unique_ptr<TGPImage> LoadImage(TStream& Stream, bool UseEmbeddedColorProfile) const;
    void Script(std::string_view Statement);
    void ScriptColor(const char* Property, TColor Color);
    void GdiPaint(bool Fill, bool Stroke);
    void ScriptPaint(bool Fill, bool Stroke);
    // Whether the script draws the pattern: axial and radial shadings; others paint nothing there.
    static bool ScriptDraws(const TDVKPattern& Pattern);
    void ScriptPaintPattern(TDVKPattern& Pattern, const char* Property, const char* Paint);
    std::string ScriptGradient(TDVKPattern& Pattern, const char* Property, bool PatternSpace) const;
    void ScriptClip();
    void ScriptSetting(std::string& Last, const std::string& Statement);

    double CurrentX_ = 0;
    double CurrentY_ = 0;
    TGDIPlusSettings Settings_;
    TColor FillColor_ = 0;
    TColor StrokeColor_ = 0;
    double LineWidth_ = 1;
    TPDFMatrix PenTransform_;
    int32_t LineCap_ = 0;
    int32_t LineJoin_ = 0;
    double MiterLimit_ = 10;
    TGPDashArray Dashes_;
    double DashPhase_ = 0;
    uint8_t Mode_ = ModeUnbound;
    TCanvas* Canvas_ = nullptr;
    double StrokeAlpha_ = 1.0;
    double FillAlpha_ = 1.0;
    uint8_t BlendMode_ = 0;
    bool BlendedOverBackdrop_ = false;
    uint8_t FillRule_ = 1;
    bool ClipMark_ = false;
    bool ClipChanged_ = true;
    TClipHandle CurrentSnapshot_ = 0;
    TDVKPattern* FillPattern_ = nullptr;
    TDVKPattern* StrokePattern_ = nullptr;
    TPDFMatrix Matrix_;
    std::unique_ptr<TGPGraphics> Graphics_;
    uint32_t Token_ = 0;
    std::unique_ptr<TGPPath> Path_;
    std::vector<TGPRegion> Snapshots_;
    TGPClsid BMPEncoder_{};
    TGPClsid PNGEncoder_{};
    TStream* ScriptStream_ = nullptr;
    // The script's last settings as written (empty: the browser's defaults, which equal the canvas's).
    struct TScriptState {
        std::string Alpha = "ctx.globalAlpha = 1;";
        std::string Width = "ctx.lineWidth = 1;";
        std::string Cap = "ctx.lineCap = \"butt\";";
        std::string Join = "ctx.lineJoin = \"miter\";";
        std::string Miter = "ctx.miterLimit = 10;";
        std::string Dash = "ctx.setLineDash([]);ctx.lineDashOffset = 0;";
    } ScriptState_;
    int32_t ScriptDepth_ = 0;
    // Recording: the recorder, the one made for a stream target, and the clip as a list of paths with
    // the snapshots of that list.
    TVectorRecorder* Recorder_ = nullptr;
    std::unique_ptr<TVectorRecorder> StreamRecorder_;
    TStream* RecordStream_ = nullptr;
    std::vector<std::shared_ptr<const TGPPath>> ClipPaths_;
    std::vector<std::vector<std::shared_ptr<const TGPPath>>> RecordedSnapshots_;
    void RecordPaint(bool Fill, bool Stroke);
    void RecordClip();
    void RecordImage(const TGPImage& Image, const TGPPointF Points[3], const TGPImageAttributes* Attributes);
    // GDI mode: whether a path bracket is open on the platform canvas.
    bool GdiPathOpen_ = false;
};

}  // namespace brinvale
