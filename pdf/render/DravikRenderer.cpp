/*
 * Draws a PDF page onto one of several targets: a bitmap, a canvas script, a WMF, EMF or EPS
 * recording, or a GDI+ stream recording. RenderPage sets the limits through PrepareRender and
 * picks the page box. It cuts that box to the MediaBox, turns it by /Rotate and checks the pixel
 * size against the limits. It then builds the point-to-device matrix and hands the page to
 * RunContent. RunContent guards against deep, runaway and self-drawing content before a
 * TPDFContentRun executes the operators. Pattern cells are drawn by a child renderer that shares
 * the nesting counters and warning list, and the cells are cached within a byte budget. Annotation
 * appearances are placed by DrawAnnotations, and GetObjectID hands out IDs for renderer objects.
 */
#include "pdf/render/DravikRenderer.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <unordered_set>
#include <variant>

#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikMath.h"
#include "pdf/core/DravikPageTree.h"
#include "pdf/core/DravikStructure.h"
#include "pdf/image/DravikImageDecoder.h"
#include "pdf/image/DravikInlineImage.h"
#include "pdf/render/DravikPatterns.h"
#include "pdf/render/DravikPicasso.h"
#include "pdf/render/DravikRendererInternal.h"
#include "platform/PlatformCanvas.h"

namespace brinvale {

namespace {

// Indexed by PageBoxIndex minus one, so 1 is the MediaBox and the default index 2 is the CropBox.
constexpr const char* kPageBoxNames[] = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};

// Resolves the item first, so an indirect number counts. On failure v is left untouched.
bool NumberAt(TPDFArray* arr, int32_t i, double& v, TPDFRenderer& r) {
    if (auto* n = PDFCast<TPDFNumeric>(r.ResolveObject(arr->GetItem(i)))) {
        v = n->GetValue();
        return true;
    }
    return false;
}

// The limits of the document being rendered, or the defaults for content without an arena.
TPDFLimits LimitsOf(const TPDFObject* Obj) { return Obj && Obj->Owner() ? Obj->Owner()->Limits : TPDFLimits(); }

// A 32-bit picture with coverage in its fourth byte laid on white, as a 24-bit picture.
void LayOnWhite(TBitmap& Picture) {
    // Each colour channel is mixed with white by its coverage, rounded to nearest. For example,
    // channel 200 at coverage 128 gives (200*128 + 255*127 + 127)/255 = 227, and coverage 0 gives
    // 255.
    TBitmap out(Picture.Width(), Picture.Height(), TPixelFormat::pf24bit);
    for (int32_t y = 0; y < Picture.Height(); ++y) {
        const uint8_t* from = Picture.ScanLine(y);
        uint8_t* to = out.ScanLine(y);
        for (int32_t x = 0; x < Picture.Width(); ++x) {
            const uint32_t a = from[x * 4 + 3];
            for (int c = 0; c < 3; ++c)
                to[x * 3 + c] = static_cast<uint8_t>((from[x * 4 + c] * a + 255 * (255 - a) + 127) / 255);
        }
    }
    Picture = std::move(out);
}

}  // namespace

// Nesting and warnings are held by shared pointers so that a child renderer for pattern cells can
// share them. The output starts as a 24-bit bitmap with GDI+ off.
TPDFRenderer::TPDFRenderer(TPDFFontCollection* FontCollection)
    : FontCollection_(FontCollection),
      Nesting_(std::make_shared<TNesting>()),
      Warnings_(std::make_shared<TWarnings>()) {
    Bitmap_.SetPixelFormat(TPixelFormat::pf24bit);
    GDIPlusSettings.UseGDIPlus = false;
}

TPDFRenderer::~TPDFRenderer() = default;

// Every lookup goes through the OnResolveObject callback, so the caller decides how references
// load.
TPDFObject* TPDFRenderer::ResolveObject(TPDFObject* Obj) { return ResolvePDFObject(Obj, OnResolveObject); }

TPDFObject* TPDFRenderer::GetInheritedValue(TPDFDictionary* Dict, std::string_view Key) {
    // The /Parent chain of a damaged file may loop: a visited set ends it, the depth limit ends long
    // chains of distinct nodes.
    std::unordered_set<const TPDFDictionary*> visited;
    // Allows at most MaxPageTreeDepth + 1 dictionaries, so Limits_ must already be set by
    // PrepareRender. A /Parent that is not a dictionary ends the walk.
    for (int32_t depth = 0; Dict && depth <= Limits_.MaxPageTreeDepth; ++depth) {
        if (!visited.insert(Dict).second) return nullptr;
        // A null value is no value: the key counts as absent there.
        if (TPDFObject* value = ResolveObject(Dict->GetValue(Key)); value && !PDFCast<TPDFNull>(value)) return value;
        Dict = PDFCast<TPDFDictionary>(ResolveObject(Dict->GetValue("Parent")));
    }
    return nullptr;
}

bool TPDFRenderer::GetPageBox(std::string_view Name, double& X1, double& Y1, double& X2, double& Y2) {
    // The nearest entry of a box decides; one that is no usable box (no area, no numbers) counts as absent,
    // so the box it falls back on is taken, as readers do.
    TPDFPageBox box;
    const auto read = [&](std::string_view Key) {
        return ReadPageBox(GetInheritedValue(PageDictionary, Key), box,
                           [this](TPDFObject* Obj) { return ResolveObject(Obj); });
    };
    // The fallback chain goes from CropBox to MediaBox, and from BleedBox, TrimBox or ArtBox to
    // CropBox and then MediaBox. When nothing is found the outputs keep the caller's defaults.
    bool found = read(Name);
    if (!found && Name == "CropBox") found = read("MediaBox");
    if (!found && (Name == "BleedBox" || Name == "TrimBox" || Name == "ArtBox"))
        found = read("CropBox") || read("MediaBox");
    if (!found) return false;
    X1 = box.Left;
    Y1 = box.Bottom;
    X2 = box.Right;
    Y2 = box.Top;
    return true;
}

int32_t TPDFRenderer::GetObjectID(TRendererObject Obj) {
    // No object (a space the cache refused, or one that did not load) has no ID: ID 0 finds nothing.
    if (std::visit([](auto p) {
            // Alternatives that are not pointers count as no object, just like null pointers.
            if constexpr (std::is_pointer_v<decltype(p)>) return p == nullptr;
            return true;
        }, Obj))
        return 0;
    // A linear search gives an object that is already known its old ID. For example, the third
    // distinct object gets ObjectIDBase + 2.
    for (size_t i = 0; i < Objects_.size(); ++i)
        if (Objects_[i] == Obj) return ObjectIDBase + static_cast<int32_t>(i);
    Objects_.push_back(Obj);
    return ObjectIDBase + static_cast<int32_t>(Objects_.size() - 1);
}

TPDFRenderer::TRendererObject TPDFRenderer::GetObjectByID(int32_t ID) const {
    // An ID lacking any bit of ObjectIDBase, or whose masked index is beyond the list, yields an
    // empty object.
    if ((ID & ObjectIDBase) != ObjectIDBase) return {};
    const int32_t index = ID & 0x7FFFFFF;
    if (index < 0 || index >= static_cast<int32_t>(Objects_.size())) return {};
    return Objects_[static_cast<size_t>(index)];
}

void TPDFRenderer::Warn(std::string Text, const TPDFObject* Obj) {
    // Bounded like the document's load warnings: a page that repeats a bad form a million times keeps one
    // list entry per kind of trouble at most this many times.
    if (Warnings_->List.size() >= static_cast<size_t>(Limits_.MaxLoadWarnings)) return;
    // A warning without an object is recorded with object number 0.
    Warnings_->List.push_back({std::move(Text), Obj ? Obj->ObjNum() : 0});
}

void TPDFRenderer::FailPage(const std::string& Message) { ErrorText_ = "Rendering exception: " + Message; }

int32_t TPDFRenderer::RoundedPixelSize(double Points) const {
    const double exact = Points * Resolution / 72;
    // Sizes at or above the limit, and NaN, come back as MaxRenderSide + 1, which RenderPage then
    // rejects. The result is rounded half-even and is never below 1.
    if (!(exact < double(Limits_.MaxRenderSide) + 1)) return Limits_.MaxRenderSide + 1;
    return static_cast<int32_t>(std::max<int64_t>(1, RoundHalfEven(exact)));
}

int32_t TPDFRenderer::PixelSize(double Points) const {
    const double exact = Points * Resolution / 72;
    if (!(exact < double(Limits_.MaxRenderSide) + 1)) return Limits_.MaxRenderSide + 1;
    int64_t n = RoundHalfEven(exact);
    // Rounds up whenever rounding fell short of the exact size. For example, 595 points at 96 dpi
    // is 793.33, so PixelSize gives 794 while RoundedPixelSize gives 793.
    if (double(n) * 72 < Points * Resolution) ++n;
    return static_cast<int32_t>(n);
}

TPDFPicasso::TCellPainter TPDFRenderer::CellPainter() {
    TPDFPicasso::TCellPainter painter;
    // RenderCell rasterises the cell into a cached image.
    painter.RenderCell = [this](TDVKPattern& Pattern, const TPDFMatrix& Matrix) {
        double scale = 1;
        RenderTileToStream(Pattern, Pattern.CellReference, Matrix, scale);
        Pattern.CellScale = scale;
    };
    // RunCell plays the cell's content straight onto the canvas under the given matrix, then puts
    // the renderer's matrix back.
    painter.RunCell = [this](TPDFPicasso& Canvas, TDVKPattern& Pattern, const TPDFMatrix& Matrix) {
        const TPDFMatrix saved = CurrentMatrix;
        CurrentMatrix = Matrix;
        RunContent(Canvas, Pattern.Stream(), std::string(), Pattern.CellReference);
        CurrentMatrix = saved;
    };
    return painter;
}

void TPDFRenderer::BindCanvas(TPDFPicasso& Canvas, TCanvas* Target) {
    if (GDIPlusSettings.UseGDIPlus)
        Canvas.AttachGDIPlus(Target, GDIPlusSettings);
    else
        Canvas.AttachGDI(Target);
}

// Must run before any limit is consulted, since every size, depth and count check reads Limits_.
void TPDFRenderer::PrepareRender(const TPDFObject* Content) { Limits_ = LimitsOf(Content); }

TPDFColorSpaceCache& TPDFRenderer::ColorSpaces() {
    // Created on first use and kept for the renderer's lifetime.
    if (!ColorSpaces_) ColorSpaces_ = std::make_unique<TPDFColorSpaceCache>(&ColorManager_, OnResolveObject);
    return *ColorSpaces_;
}

TBitmap& TPDFRenderer::Bitmap() {
    // Drops the drawing surface before the bitmap is handed out, so any surface that RenderPage
    // built on it is finished first.
    Surface_.reset();
    return Bitmap_;
}

void TPDFRenderer::SavePicture(TStream& Stream) {
    if (!Surface_) {
        Bitmap_.SaveToStream(Stream);
        return;
    }
    // A live surface writes the picture itself and is then dropped. Without a surface the bitmap
    // is saved as it stands.
    Surface_->SavePicture(Stream);
    Surface_.reset();
}

void TPDFRenderer::RenderPage() {
    Surface_.reset();
    PrepareRender(PageDictionary);
    // The run budget counts over the whole page, including pattern cells drawn by child renderers
    // that share Nesting_.
    Nesting_->Runs = 0;
    CarriedStateSet = false;
    ErrorText_.clear();
    OutputWidth_ = OutputHeight_ = 0;
    // A zero resolution becomes 1 so sizes stay nonzero. Negative or non-finite values are
    // rejected below.
    if (Resolution == 0) Resolution = 1;
    Metafile_.Clear();
    EPSOutput_.clear();
    const bool metafile = Target == TargetMetafile || Target == TargetEnhancedMetafile;
    if (Target != TargetBitmap && Target != TargetCanvasScript && !metafile && Target != TargetEPS &&
        Target != TargetGDIPlusMetafile) {
        FailPage("Rendering target " + ByteIntToStr(Target) + " is not supported on this platform");
        return;
    }

    // The defaults, 612 by 792 points (US Letter), stand when the page has no usable box.
    double x1 = 0, y1 = 0, x2 = 612, y2 = 792;
    // Any index outside 1 to 5 falls back to 2, the CropBox.
    const int32_t boxIndex = PageBoxIndex >= 1 && PageBoxIndex <= 5 ? PageBoxIndex : 2;
    GetPageBox(kPageBoxNames[boxIndex - 1], x1, y1, x2, y2);
    double mx1 = 0, my1 = 0, mx2 = 612, my2 = 792;
    GetPageBox("MediaBox", mx1, my1, mx2, my2);
    // The page box is cut to the MediaBox; one that does not meet it is taken as it stands, as readers
    // draw it, rather than leaving nothing to draw on.
    if (std::max(x1, mx1) < std::min(x2, mx2) && std::max(y1, my1) < std::min(y2, my2)) {
        x1 = std::max(x1, mx1);
        y1 = std::max(y1, my1);
        x2 = std::min(x2, mx2);
        y2 = std::min(y2, my2);
    }
    double w = x2 - x1, h = y2 - y1;
    // A zero-width or zero-height box becomes one point so it still renders. An inverted box stays
    // negative and fails the check below.
    if (w == 0) w = 1;
    if (h == 0) h = 1;
    // A page box outside the MediaBox has no extent: there is nothing to draw on.
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h) || !(Resolution > 0) || !std::isfinite(Resolution)) {
        FailPage("The page has no area to render");
        return;
    }

    int32_t rotation = 0;
    if (auto* rotate = PDFCast<TPDFNumeric>(GetInheritedValue(PageDictionary, "Rotate"))) {
        const int64_t r = rotate->GetInteger();
        // Keeps whole quarter turns, truncated toward zero, folded into 0 to 270. For example, -90
        // gives 270, 450 gives 90 and 45 gives 0.
        rotation = static_cast<int32_t>(((r / 90) % 4) * 90);
        if (rotation < 0) rotation += 360;
    }
    // From here w and h are the sizes of the turned output, which the turn matrices below rely on.
    if (rotation == 90 || rotation == 270) std::swap(w, h);

    // Metafiles take the rounded size; the other targets never fall short of the exact one.
    const int32_t width = metafile ? RoundedPixelSize(w) : PixelSize(w);
    const int32_t height = metafile ? RoundedPixelSize(h) : PixelSize(h);
    // The sentinel MaxRenderSide + 1 from the size helpers fails here, as does any area over
    // MaxRenderPixels.
    if (width > Limits_.MaxRenderSide || height > Limits_.MaxRenderSide ||
        int64_t{width} * height > Limits_.MaxRenderPixels) {
        FailPage("The page is too large to render at " + FormatPDFNumber(2, Resolution) + " dpi (" +
                 FormatPDFNumber(0, w * Resolution / 72) + " x " + FormatPDFNumber(0, h * Resolution / 72) +
                 " pixels; at most " + ByteIntToStr(Limits_.MaxRenderPixels) + " pixels)");
        return;
    }
    OutputWidth_ = width;
    OutputHeight_ = height;

    TPDFMatrix m;
    // Converts points to pixels and flips y, because PDF y grows upward and rows grow downward. A
    // point at y = 0 lands on row height.
    const TPDFMatrix scale{Resolution / 72, 0, 0, -Resolution / 72, 0, double(height)};
    TPDFMatrix turn;
    // Each turn maps the box, already moved to the origin, back into 0..w by 0..h in points. For
    // 90 degrees, (x, y) goes to (y, h - x).
    if (rotation == 90) turn = {0, -1, 1, 0, 0, h};
    if (rotation == 180) turn = {-1, 0, 0, -1, w, h};
    if (rotation == 270) turn = {0, 1, -1, 0, w, 0};
    // MultiplyMatrix applies its first argument first, so a point is moved by -x1, -y1, then
    // turned, then scaled.
    m = MultiplyMatrix(scale, m);
    m = MultiplyMatrix(turn, m);
    m = MultiplyMatrix({1, 0, 0, 1, -x1, -y1}, m);
    CurrentMatrix = m;

    if (Target == TargetBitmap) {
        // The white background: the drawing surface starts white; the bitmap takes the picture at the end.
        Bitmap_ = TBitmap();
        // The surface is built over Bitmap_ and filled white, 0xFFFFFF.
        Surface_ = std::make_unique<TCanvas>(Bitmap_, width, height, uint32_t{0xFFFFFF});
    }
    std::unique_ptr<TVectorRecorder> recorder;
    if (metafile || Target == TargetEPS) {
        // Both metafile targets and EPS share one recorder. The enhanced metafile is recorded as
        // EMF and the plain one as WMF.
        const TVectorFormat format = Target == TargetMetafile ? TVectorFormat::WMF
                                     : Target == TargetEPS    ? TVectorFormat::EPS
                                                              : TVectorFormat::EMF;
        recorder = CreateVectorRecorder(format, width, height, Resolution);
        if (!recorder) {
            FailPage("The page is too large to record");
            return;
        }
        // The white background, as the bitmap has it.
        TGPPath page(TGPFillMode::Winding);
        page.AddLine(0, 0, width, 0);
        page.AddLine(width, 0, width, height);
        page.AddLine(width, height, 0, height);
        page.CloseFigure();
        // Fills the whole page with opaque white before any content is drawn.
        recorder->FillPath(page, 0xFFFFFFFF);
    }
    // Remembered so that a second pass can drop the warnings the first pass already raised.
    const size_t warnings = Warnings_->List.size();
    bool blended = false;
    {
        // The canvas lives in this block, so it is gone before the second pass and before the
        // recording is finished.
        TPDFPicasso canvas;
        canvas.CellPainter = CellPainter();
        if (Target == TargetGDIPlusMetafile) canvas.SetStreamTarget(width, height, RecordStream_);
        if (Target == TargetCanvasScript)
            canvas.BeginCanvasScript(ScriptStream_);
        else if (recorder)
            canvas.AttachRecorder(recorder.get(), GDIPlusSettings);
        else if (Target == TargetGDIPlusMetafile)
            // The recording is made with the GDI+ rules whatever the settings ask: plain GDI has no
            // recording to draw into.
            canvas.AttachGDIPlus(nullptr, GDIPlusSettings);
        else
            BindCanvas(canvas, Surface_.get());
        // BaseMatrix keeps the page's device matrix for annotations and for a second pass.
        BaseMatrix = CurrentMatrix;
        RunContent(canvas, PageDictionary, std::string(), nullptr);
        if (Target == TargetCanvasScript) canvas.EndCanvasScript(width, height);
        if (Target == TargetGDIPlusMetafile) canvas.EndStreamTarget();
        blended = canvas.BlendedOverBackdrop();
    }
    if (Target == TargetBitmap && blended) {
        // A blend mode mixed what it painted with the white page, which a PDF page is not: it lies on
        // white only once it is done. Such a page is drawn again on a transparent picture, then laid on white.
        Warnings_->List.resize(std::min(Warnings_->List.size(), warnings));
        Surface_.reset();
        Bitmap_ = TBitmap(width, height, TPixelFormat::pf32bit);
        // A zero fill gives a fully transparent start for the layer.
        std::fill(Bitmap_.Bits(), Bitmap_.Bits() + size_t(Bitmap_.BytesPerScanLine()) * height, uint8_t{0});
        {
            TCanvas layer(Bitmap_, true);
            TPDFPicasso canvas;
            canvas.CellPainter = CellPainter();
            BindCanvas(canvas, &layer);
            // The run budget restarts so the second pass may draw as much as the first.
            Nesting_->Runs = 0;
            CurrentMatrix = BaseMatrix;
            RunContent(canvas, PageDictionary, std::string(), nullptr);
        }
        LayOnWhite(Bitmap_);
    }
    // The finished recording goes to EPSOutput_ for EPS and to Metafile_ with the page size
    // otherwise.
    if (recorder) {
        std::string data = recorder->Finish();
        if (Target == TargetEPS) {
            EPSOutput_ = std::move(data);
        } else {
            Metafile_.Enhanced = Target == TargetEnhancedMetafile;
            Metafile_.Width = width;
            Metafile_.Height = height;
            Metafile_.Data = std::move(data);
        }
    }
}

void TPDFRenderer::RenderTile(TPDFStream* Content, TPDFIndRef* Reference, double X, double Y, double Width,
                              double Height, int32_t PixelWidth, int32_t PixelHeight) {
    Surface_.reset();
    // Runs.
    PrepareRender(Content);
    CarriedStateSet = false;
    if (Resolution == 0) Resolution = 1;
    CurrentMatrix = TPDFMatrix();
    // An explicit pixel size wins; otherwise it is derived from the point size.
    const int32_t width = PixelWidth > 0 ? PixelWidth : PixelSize(Width);
    const int32_t height = PixelHeight > 0 ? PixelHeight : PixelSize(Height);
    // A bad size returns without drawing, leaving the bitmap as it was.
    if (!(Width > 0) || !(Height > 0) || width > Limits_.MaxRenderSide || height > Limits_.MaxRenderSide ||
        int64_t{width} * height > Limits_.MaxRenderPixels)
        return;
    // A cell keeps its transparency where the content paints nothing, so the page shows through it.
    Bitmap_ = TBitmap(width, height, TPixelFormat::pf32bit);
    std::fill(Bitmap_.Bits(), Bitmap_.Bits() + size_t(Bitmap_.BytesPerScanLine()) * height, uint8_t{0});
    OutputWidth_ = width;
    OutputHeight_ = height;
    // Maps the rectangle from X, Y onto the pixels with y flipped. For example, a 10 by 20 area at
    // 40 by 80 pixels sends (0, 20) to (0, 0) and (10, 0) to (40, 80).
    CurrentMatrix = MultiplyMatrix({1, 0, 0, 1, -X, -Y}, {width / Width, 0, 0, -height / Height, 0, double(height)});
    TCanvas surface(Bitmap_, true);
    TPDFPicasso canvas;
    canvas.CellPainter = CellPainter();
    BindCanvas(canvas, &surface);
    canvas.KeepThinLinesWhole();
    // BaseMatrix is set the same way as for a page, so annotations and nested content see the
    // tile's own device matrix.
    BaseMatrix = CurrentMatrix;
    RunContent(canvas, Content, std::string(), Reference);
}

void TPDFRenderer::RenderTileToStream(TDVKPattern& Pattern, TPDFIndRef* Reference, const TPDFMatrix& Matrix,
                                      double& Scale) {
    Scale = 1.0;
    // Marked as rendered even when it returns early with no image.
    Pattern.CellRendered = true;
    Pattern.CellImage.reset();
    Pattern.TintedCell.reset();
    const double xStep = Pattern.GetStep(0), yStep = Pattern.GetStep(1);
    if (!Pattern.Stream() || !(xStep > 0) || !(yStep > 0) || !std::isfinite(xStep) || !std::isfinite(yStep)) return;
    // The cell's size in device pixels; beyond the tile limit it is drawn smaller and stretched.
    double pw = std::ceil(xStep * std::hypot(Matrix.a, Matrix.b));
    double ph = std::ceil(yStep * std::hypot(Matrix.c, Matrix.d));
    if (!std::isfinite(pw) || !std::isfinite(ph)) return;
    pw = std::max(pw, 1.0);
    ph = std::max(ph, 1.0);
    const double maxPixels = double(Limits_.MaxTilePixels);
    if (pw * ph > maxPixels) {
        // Both sides shrink by the same factor to fit the pixel limit. For example, 4000 by 4000
        // against a limit of 4,000,000 shrinks by 0.5 to 2000 by 2000.
        const double shrink = std::sqrt(maxPixels / (pw * ph));
        pw = std::max(1.0, std::floor(pw * shrink));
        ph = std::max(1.0, std::floor(ph * shrink));
    }

    TPDFRenderer child(FontCollection_);
    child.GDIPlusSettings = GDIPlusSettings;
    child.Resolution = Resolution;
    child.Target = TargetBitmap;
    child.PageDictionary = PageDictionary;
    child.OCGStates = OCGStates;
    child.OnResolveObject = OnResolveObject;
    child.OnStreamDecodeStart = OnStreamDecodeStart;
    child.OnStreamDecodeEnd = OnStreamDecodeEnd;
    // Sharing Nesting_ and Warnings_ makes depth, run budget and warnings count across the page
    // and all its cells.
    child.Nesting_ = Nesting_;
    child.Warnings_ = Warnings_;
    // The tile starts at the box's lower-left corner and spans exactly one step each way.
    child.RenderTile(Pattern.Stream(), Reference, Pattern.GetBBox(0), Pattern.GetBBox(1), xStep, yStep,
                     static_cast<int32_t>(pw), static_cast<int32_t>(ph));
    TBitmap& cell = child.Bitmap();
    if (cell.Empty()) return;
    // The content is clipped to the pattern's box: a box smaller than the steps leaves the rest transparent.
    const int32_t w = cell.Width(), h = cell.Height();
    // right counts the pixel columns inside the box, and top counts the rows above the box's top
    // edge. For example, BBox 0 0 5 10, steps of 10 and a 100 by 100 cell give right = 50 and top
    // = 0, so columns 50 to 99 are cleared on every row.
    const double right = std::clamp((Pattern.GetBBox(2) - Pattern.GetBBox(0)) / xStep * w, 0.0, double(w));
    const double top = std::clamp((Pattern.GetBBox(1) + yStep - Pattern.GetBBox(3)) / yStep * h, 0.0, double(h));
    const auto keepColumns = static_cast<int32_t>(RoundHalfEven(right));
    const auto firstRow = static_cast<int32_t>(RoundHalfEven(top));
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = cell.ScanLine(y);
        // Rows above the box are cleared whole; the other rows lose the columns past the box.
        const int32_t from = y < firstRow ? 0 : keepColumns;
        std::fill(row + size_t(from) * 4, row + size_t(w) * 4, uint8_t{0});
    }
    // Room for the cell (and a tinted copy of it): the others' cells go when the cache would pass its limit.
    const uint64_t bytes = 2 * uint64_t(cell.BytesPerScanLine()) * uint64_t(h);
    if (CellCacheBytes_ + bytes > MaxCellCacheBytes) {
        // Every other pattern's cached cells are dropped at once, and the count restarts with just
        // this cell.
        for (const auto& p : Patterns_)
            if (p.get() != &Pattern && p->CellRendered) {
                p->CellImage.reset();
                p->TintedCell.reset();
                p->CellRendered = false;
            }
        CellCacheBytes_ = 0;
    }
    CellCacheBytes_ += bytes;
    Pattern.CellImage = TGPImage::FromBitmap(std::move(cell), true);
}

void TPDFRenderer::RunContent(TPDFPicasso& Canvas, TPDFObject* ContentObject, const std::string& ContentText,
                              TPDFIndRef* Reference) {
    // The error text is cleared on every run, nested ones included.
    ErrorText_.clear();
    if (!ContentObject) return;
    if (Nesting_->Depth >= Limits_.MaxContentNesting) {
        Warn("Content nested deeper than " + ByteIntToStr(Limits_.MaxContentNesting) + " levels is not drawn",
             ContentObject);
        return;
    }
    // Once the budget is spent, the post-increment warns only on the first overflow. For example,
    // with a budget of 1000, the call seeing 1000 warns and moves the count to 1001, and later
    // calls stay silent.
    if (Nesting_->Runs >= Limits_.MaxContentRuns) {
        if (Nesting_->Runs++ == Limits_.MaxContentRuns)
            Warn("The page runs more than " + ByteIntToStr(Limits_.MaxContentRuns) +
                     " nested contents; the rest are not drawn",
                 ContentObject);
        return;
    }
    ++Nesting_->Runs;
    // A glyph procedure runs on its font's dictionary: the font showing itself is the same loop.
    if (std::find(Nesting_->InProgress.begin(), Nesting_->InProgress.end(), ContentObject) !=
        Nesting_->InProgress.end()) {
        Warn("Content that draws itself is not drawn again", ContentObject);
        return;
    }
    // Pops and decrements in its destructor, so InProgress and Depth stay balanced even when a run
    // throws.
    struct TGuard {
        TNesting& N;
        TGuard(TNesting& n, const TPDFObject* obj) : N(n) {
            N.InProgress.push_back(obj);
            ++N.Depth;
        }
        ~TGuard() {
            N.InProgress.pop_back();
            --N.Depth;
        }
    } guard(*Nesting_, ContentObject);
    TPDFContentRun run(*this, Canvas, ContentObject, ContentText, Reference);
    run.Run();
}

TDVKPattern* TPDFRenderer::FindPattern(TPDFDictionary* Resources, std::string_view Name,
                                       const TPDFMatrix& /*PatternBase*/, TPDFPicasso& /*Canvas*/) {
    if (!Resources || Name.empty()) return nullptr;
    // The first character, the name's leading mark, is dropped before the lookup.
    const std::string key(Name.substr(1));
    TPDFObject* entry = nullptr;
    // /Pattern resources are searched first, then /Shading under the same key.
    if (auto* patterns = PDFCast<TPDFDictionary>(ResolveObject(Resources->GetValue("Pattern"))))
        entry = patterns->GetValue(key);
    if (!entry)
        if (auto* shadings = PDFCast<TPDFDictionary>(ResolveObject(Resources->GetValue("Shading"))))
            entry = shadings->GetValue(key);
    auto* reference = PDFCast<TPDFIndRef>(entry);
    TPDFObject* value = ResolveObject(entry);
    TPDFStream* stream = PDFCast<TPDFStream>(value);
    TPDFDictionary* dict = stream ? stream->Dictionary() : PDFCast<TPDFDictionary>(value);
    if (!dict) return nullptr;
    // The cache is keyed by the resolved dictionary, so one pattern reached by several names or
    // resource sets is loaded only once.
    if (auto found = PatternsByDictionary_.find(dict); found != PatternsByDictionary_.end()) return found->second;
    auto pattern = std::make_unique<TDVKPattern>(&ColorManager_, TPDFFunctionLimits(), Limits_.MaxShadingPatches);
    pattern->OnResolveObject = OnResolveObject;
    TDVKPattern* result = pattern.get();
    // Kept before loading, so a load that raises still leaves the pattern owned.
    Patterns_.push_back(std::move(pattern));
    PatternsByDictionary_.emplace(dict, result);
    // Holds the indirect reference when the entry was one, and null when the pattern was written
    // inline.
    result->CellReference = reference;
    result->Load(dict, stream);
    return result;
}

TDVKPattern* TPDFRenderer::EmptyPattern() {
    // Created once on first request and owned by Patterns_ like every other pattern.
    if (!EmptyPattern_) {
        Patterns_.push_back(std::make_unique<TDVKPattern>(&ColorManager_));
        EmptyPattern_ = Patterns_.back().get();
    }
    return EmptyPattern_;
}

// ---- annotation appearances ----

void TPDFRenderer::DrawAnnotations(TPDFContentRun& Run) {
    TPDFPicasso& Canvas = Run.Canvas;
    auto* annots = PDFCast<TPDFArray>(ResolveObject(PageDictionary ? PageDictionary->GetValue("Annots") : nullptr));
    if (!annots) return;
    for (int32_t i = 0; i < annots->Count(); ++i) {
        // Only annotations given by indirect reference are drawn; inline dictionaries in /Annots
        // are skipped.
        if (!PDFCast<TPDFIndRef>(annots->GetItem(i))) continue;
        auto* annot = PDFCast<TPDFDictionary>(ResolveObject(annots->GetItem(i)));
        if (!annot) continue;
        int32_t flags = 0;
        if (auto* f = PDFCast<TPDFNumeric>(ResolveObject(annot->GetValue("F"))))
            flags = static_cast<int32_t>(static_cast<uint32_t>(f->GetInteger()));
        if (flags & (2 | 32)) continue;
        // Each annotation starts from the page's base matrix, whatever the page content left
        // behind.
        CurrentMatrix = BaseMatrix;
        auto* rect = PDFCast<TPDFArray>(ResolveObject(annot->GetValue("Rect")));
        double r[4];
        if (!rect || rect->Count() != 4 || !NumberAt(rect, 0, r[0], *this) || !NumberAt(rect, 1, r[1], *this) ||
            !NumberAt(rect, 2, r[2], *this) || !NumberAt(rect, 3, r[3], *this))
            continue;
        // Orders the corners so a rectangle written in reverse still gives a positive size.
        const double ax1 = std::min(r[0], r[2]), ax2 = std::max(r[0], r[2]);
        const double ay1 = std::min(r[1], r[3]), ay2 = std::max(r[1], r[3]);
        auto* ap = PDFCast<TPDFDictionary>(ResolveObject(annot->GetValue("AP")));
        if (!ap) continue;
        TPDFObject* n = ap->GetValue("N");
        TPDFIndRef* streamRef = nullptr;
        // With a state dictionary, /AS picks the stream, so no /AS means no appearance. Only an
        // indirect reference is taken as the stream.
        if (auto* states = PDFCast<TPDFDictionary>(ResolveObject(n))) {
            auto* as = PDFCast<TPDFName>(ResolveObject(annot->GetValue("AS")));
            if (as) streamRef = PDFCast<TPDFIndRef>(states->GetValue(as->Value()));
        } else {
            streamRef = PDFCast<TPDFIndRef>(n);
        }
        auto* stream = PDFCast<TPDFStream>(ResolveObject(streamRef));
        if (!stream) continue;
        TPDFDictionary* sd = stream->Dictionary();
        auto* bbox = PDFCast<TPDFArray>(ResolveObject(sd->GetValue("BBox")));
        double b[4];
        if (!bbox || bbox->Count() != 4 || !NumberAt(bbox, 0, b[0], *this) || !NumberAt(bbox, 1, b[1], *this) ||
            !NumberAt(bbox, 2, b[2], *this) || !NumberAt(bbox, 3, b[3], *this))
            continue;
        TPDFMatrix formMatrix;
        // Fewer than six entries, or any entry that is not a number, keeps the identity matrix.
        if (auto* mm = PDFCast<TPDFArray>(ResolveObject(sd->GetValue("Matrix"))); mm && mm->Count() >= 6) {
            double v[6];
            bool ok = true;
            for (int32_t k = 0; k < 6; ++k) ok = ok && NumberAt(mm, k, v[k], *this);
            if (ok) formMatrix = {v[0], v[1], v[2], v[3], v[4], v[5]};
        }
        // A turned or skewed /Matrix moves every corner of the box: the appearance fills the box around all four.
        double bx1 = HUGE_VAL, bx2 = -HUGE_VAL, by1 = HUGE_VAL, by2 = -HUGE_VAL;
        for (const auto& [x, y] : {std::pair{b[0], b[1]}, {b[0], b[3]}, {b[2], b[3]}, {b[2], b[1]}}) {
            const TPDFPoint c = TransformPoint(formMatrix, {x, y});
            bx1 = std::min(bx1, c.x), bx2 = std::max(bx2, c.x);
            by1 = std::min(by1, c.y), by2 = std::max(by2, c.y);
        }
        if (!(bx2 - bx1 > 0) || !(by2 - by1 > 0)) continue;
        // Stretches the transformed box onto the rectangle. For example, box 0 0 100 50 and Rect
        // 200 300 400 400 give sx = sy = 2, and place moves (0, 0) to (200, 300) and (100, 50) to
        // (400, 400).
        const double sx = (ax2 - ax1) / (bx2 - bx1), sy = (ay2 - ay1) / (by2 - by1);
        const TPDFMatrix place{sx, 0, 0, sy, ax1 - bx1 * sx, ay1 - by1 * sy};
        // The form matrix is applied first, then placement on the page.
        const TPDFMatrix appearance = MultiplyMatrix(formMatrix, place);

        // Clip to the annotation's rectangle in a saved state of the page's run.
        Run.SaveGraphicsState();
        if (!Run.PathOpen) Canvas.BeginPath();
        for (const auto& [x, y] : {std::pair{ax1, ay1}, {ax1, ay2}, {ax2, ay2}, {ax2, ay1}}) {
            // The corners go through the base matrix, since CurrentMatrix was set to it above.
            const TPDFPoint p = ToDevice({x, y});
            if (x == ax1 && y == ay1)
                Canvas.MoveTo(p.x, p.y);
            else
                Canvas.LineTo(p.x, p.y);
        }
        Canvas.ClosePath();
        Canvas.MarkPathAsClip(2);
        Canvas.EndPath();
        // The clip path has been consumed, so the run is told that no path is pending.
        Run.PathOpen = false;
        const TPDFMatrix saved = CurrentMatrix;
        CurrentMatrix = MultiplyMatrix(appearance, CurrentMatrix);
        // The page run's resources are passed on as FallbackResources before the appearance stream
        // runs.
        FallbackResources = Run.Resources;
        RunContent(Canvas, stream, std::string(), streamRef);
        CurrentMatrix = saved;
        // Restoring the saved state removes the annotation's clip before the next annotation.
        Run.RestoreGraphicsState(true);
    }
}

}  // namespace brinvale
