// The page renderer: turns one page of a loaded document into a 24-bit bitmap (target 0), a Windows
// metafile (1), an enhanced metafile (2), Encapsulated PostScript (4), an EMF+ recording written to a
// stream (7) or an HTML page with a canvas script (target 9). It chooses and clips the page box, applies
// the rotation, sizes the output, paints the white background, builds the page-to-device matrix, runs the
// content-stream interpreter on the page and its annotation appearances, and keeps the text of a failure.
// It also renders tiling-pattern cells for the canvas, and owns what lives for one render: colour spaces,
// patterns, decoded images.
//
// Seams for the work that comes later:
// - Text: the font collection (TPDFFontCollection) is handed to the constructor and may be null; the text
//   operators live in DravikRendererText.cpp, where showing text plugs in.
// - Images: image XObjects and inline images go through DravikRendererImage.cpp, where the image decoder
//   plugs in; until then they are skipped (inline image data is stepped over).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "pdf/core/DravikDocument.h"
#include "pdf/core/DravikLimits.h"
#include "pdf/render/DravikColorManagement.h"
#include "pdf/render/DravikGDIPlus.h"
#include "pdf/render/DravikPicasso.h"
#include "platform/PlatformBitmap.h"
#include "platform/PlatformMetafile.h"

namespace brinvale {

class TPDFObject;
class TPDFDictionary;
class TPDFStream;
class TPDFIndRef;
class TPDFStructure;
class TPDFPicasso;
class TDVKPattern;
class TPDFFontCollection;
class TPDFImageDecoder;
struct TPDFInlineImage;
class TStream;
class TMemoryStream;
class TCanvas;
class TPDFContentRun;

// The interpreter's graphics state. Forms and Type 3 glyph procedures start from a copy of the caller's.
struct TPDFGraphicsState {
    double CurrentX = 110;  // last path point, device pixels
    double CurrentY = 700;
    TColor FillColor = 0;
    TDVKPattern* FillPattern = nullptr;  // not owned
    TColor StrokeColor = 0;
    std::string FillColorSpace = "DeviceGray";
    std::string StrokeColorSpace = "DeviceGray";
    TDVKPattern* StrokePattern = nullptr;
    double LineWidth = 1.0;  // user units
    int32_t LineCap = 0;
    int32_t LineJoin = 0;
    double MiterLimit = 10.0;
    TPDFMatrix MatrixCopy;  // the current matrix as of the last cm; restored by Q
    TPDFMatrix TextMatrix;
    TPDFMatrix TextLineMatrix;
    double HorizontalScaling = 100.0;
    double FontSize = 12.0;
    std::string FontName;  // with its "/", or the PDF text of a reference set by an ExtGState
    // A font an ExtGState gives as a dictionary rather than a reference (FontName then empty); not owned.
    TPDFDictionary* FontDictionary = nullptr;
    double Leading = 0;
    double CharacterSpacing = 0;
    double WordSpacing = 0;
    double Rise = 0;
    int32_t RenderMode = 0;
    double StrokeAlpha = 1.0;
    double FillAlpha = 1.0;
    uint8_t BlendMode = 0;
    int32_t ClipSnapshot = 0;
    double DashPhase = 0;
    std::vector<double> DashArray;  // user units
};

// A warning of one render: content that was skipped on purpose (nesting too deep, a stream that draws
// itself) rather than failing.
struct TPDFRenderWarning {
    std::string Text;
    int32_t ObjectNumber = 0;  // 0 when the content is not an indirect object
};

class TPDFRenderer {
public:
    static constexpr uint8_t TargetBitmap = 0;
    static constexpr uint8_t TargetMetafile = 1;
    static constexpr uint8_t TargetEnhancedMetafile = 2;
    static constexpr uint8_t TargetEPS = 4;
    static constexpr uint8_t TargetGDIPlusMetafile = 7;
    static constexpr uint8_t TargetCanvasScript = 9;

    // Called before and after a content or image stream is decoded, when set.
    using TStreamHookEvent = std::function<void(TPDFStream* Stream, TPDFIndRef* Reference)>;
    // A colour-space object handed out by GetObjectID.
    using TRendererObject =
        std::variant<std::monostate, TPDFSeparationColorSpace*, TPDFDeviceNColorSpace*, TPDFLabColorSpace*,
                     TPDFColorSpaceConverter*>;

    static constexpr int32_t ObjectIDBase = 0x58000000;

    // FontCollection is borrowed (null: no text is drawn).
    explicit TPDFRenderer(TPDFFontCollection* FontCollection);
    ~TPDFRenderer();
    TPDFRenderer(const TPDFRenderer&) = delete;
    TPDFRenderer& operator=(const TPDFRenderer&) = delete;

    // ---- set by the caller ----
    double Resolution = 0;  // dots per inch; 0 renders as 1
    uint8_t Target = TargetBitmap;
    TPDFDictionary* PageDictionary = nullptr;
    int32_t PageBoxIndex = 2;  // 1 MediaBox, 2 CropBox, 3 BleedBox, 4 TrimBox, 5 ArtBox
    TDVKOCGStateList OCGStates;
    TGDIPlusSettings GDIPlusSettings;
    TResolveObjectEvent OnResolveObject;
    TStreamHookEvent OnStreamDecodeStart;
    TStreamHookEvent OnStreamDecodeEnd;

    void SetImageStreamTarget(TStream* Stream) { RecordStream_ = Stream; }
    void SetScriptStreamTarget(TStream* Stream) { ScriptStream_ = Stream; }

    // Renders the page dictionary into the target. Afterwards OutputWidth, OutputHeight, the bitmap and
    // ErrorText are valid. Failures inside content become the error text; a page that cannot be rendered
    // at all (no extent, too large, a target this platform does not write) gives an error text too.
    void RenderPage();
    // Renders Content into the bitmap so that the user-space rectangle X, Y, Width, Height fills it
    // exactly (no background). PixelWidth and PixelHeight, when positive, give the bitmap's size instead
    // of the resolution.
    void RenderTile(TPDFStream* Content, TPDFIndRef* Reference, double X, double Y, double Width, double Height,
                    int32_t PixelWidth = 0, int32_t PixelHeight = 0);
    // Renders one tiling cell of Pattern through a child renderer into the pattern's cell image: the pixels
    // with alpha of the cell's XStep x YStep pattern units, at the resolution of Matrix (pattern space to
    // device pixels), capped in size. Scale is 1. The canvas asks for it when it first paints with the
    // pattern and does not run the cell's content in place (TPDFPicasso::CellPainter).
    void RenderTileToStream(TDVKPattern& Pattern, TPDFIndRef* Reference, const TPDFMatrix& Matrix, double& Scale);

    // ---- lookups ----
    TPDFObject* ResolveObject(TPDFObject* Obj);
    // Dict[Key] (resolved; a null value counts as absent), else the same lookup up the /Parent chain; null
    // at the end of the chain, on a loop, or beyond the page-tree depth limit.
    TPDFObject* GetInheritedValue(TPDFDictionary* Dict, std::string_view Key);
    // The page's box Name, corners ordered; a CropBox falls back on the MediaBox, the other boxes on the
    // CropBox, then the MediaBox. A box that is no usable box (see ReadPageBox) counts as absent. False,
    // the outputs unchanged, when none is found.
    bool GetPageBox(std::string_view Name, double& X1, double& Y1, double& X2, double& Y2);
    // 0 for no object (also a null pointer of any kind); else the object's ID, given on first use.
    int32_t GetObjectID(TRendererObject Obj);
    TRendererObject GetObjectByID(int32_t ID) const;
    TPDFPoint ToDevice(TPDFPoint P) const { return TransformPoint(CurrentMatrix, P); }

    // Interprets one content object: a page dictionary, a content stream or a Type 3 font dictionary
    // with ContentText. Nested runs (forms, glyphs, appearances, tiles) come through here too.
    void RunContent(TPDFPicasso& Canvas, TPDFObject* ContentObject, const std::string& ContentText,
                    TPDFIndRef* Reference);

    // The pattern (or shading) named Name ("/P1") in Resources' /Pattern, else /Shading, read once per
    // render. A tiling pattern's cells are drawn when the canvas paints with it. Null when there is none.
    TDVKPattern* FindPattern(TPDFDictionary* Resources, std::string_view Name, const TPDFMatrix& PatternBase,
                             TPDFPicasso& Canvas);
    // A pattern that paints nothing (kind 0), owned by the renderer: what a pattern name that finds no
    // pattern paints with, so that the area keeps what lies below it.
    TDVKPattern* EmptyPattern();

    // ---- results and state ----
    const std::string& ErrorText() const { return ErrorText_; }
    int32_t OutputWidth() const { return OutputWidth_; }
    int32_t OutputHeight() const { return OutputHeight_; }
    // The page's picture (the drawing surface of a page render is turned into it when first asked for).
    TBitmap& Bitmap();
    // Writes the picture as a BMP file, straight from the drawing surface when the page's picture has not
    // been asked for; the picture is not kept then (Bitmap() is empty until the next render).
    void SavePicture(TStream& Stream);
    // Targets 1 and 2: the recorded metafile (empty after a failed render).
    const TMetafile& Metafile() const { return Metafile_; }
    // Target 4: the Encapsulated PostScript file.
    const std::string& EPSOutput() const { return EPSOutput_; }
    const std::vector<TPDFRenderWarning>& Warnings() const { return Warnings_->List; }
    TPDFSimpleColorManager& ColorManager() { return ColorManager_; }
    TPDFFontCollection* FontCollection() const { return FontCollection_; }
    const TPDFLimits& Limits() const { return Limits_; }

    TPDFMatrix CurrentMatrix;
    TPDFMatrix BaseMatrix;
    // Resources for a stream that has none of its own.
    TPDFDictionary* FallbackResources = nullptr;
    TPDFStructure* Structure = nullptr;
    // Handed to the next interpreter run when the flag is set.
    TPDFGraphicsState CarriedState;
    bool CarriedStateSet = false;

private:
    friend class TPDFContentRun;

    // What nested runs share, also with child renderers of tiling cells: the streams being interpreted
    // and the depth, so content that draws itself ends instead of recursing.
    struct TNesting {
        std::vector<const TPDFObject*> InProgress;
        int32_t Depth = 0;
        int64_t Runs = 0;  // nested runs of this page so far
    };
    struct TWarnings {
        std::vector<TPDFRenderWarning> List;
    };

    // Takes the limits of the content's document.
    void PrepareRender(const TPDFObject* Content);
    // The render's colour-space objects, made on first use with the resolve event set by then.
    TPDFColorSpaceCache& ColorSpaces();
    void Warn(std::string Text, const TPDFObject* Obj);
    // Fails with the page error text; the output stays empty.
    void FailPage(const std::string& Message);
    // The output size for an extent in points: rounded, and one more when that falls short.
    int32_t PixelSize(double Points) const;
    // Rounded to the nearest pixel (the metafiles' size), at least one.
    int32_t RoundedPixelSize(double Points) const;
    // The appearances of the page's annotations, drawn by the page's run at its end.
    void DrawAnnotations(TPDFContentRun& Run);
    void BindCanvas(TPDFPicasso& Canvas, TCanvas* Target);
    // What the canvases of this renderer paint tiling cells with: this renderer's cell images and runs.
    TPDFPicasso::TCellPainter CellPainter();

    TBitmap Bitmap_;
    // A page render's drawing surface over Bitmap_, kept until the picture is asked for or saved.
    std::unique_ptr<TCanvas> Surface_;
    TMetafile Metafile_;
    std::string EPSOutput_;
    TPDFFontCollection* FontCollection_;
    TPDFSimpleColorManager ColorManager_;
    TPDFLimits Limits_;
    std::unique_ptr<TPDFColorSpaceCache> ColorSpaces_;
    std::vector<std::unique_ptr<TDVKPattern>> Patterns_;
    // Bytes of the cell images the patterns hold (MaxCellCacheBytes).
    uint64_t CellCacheBytes_ = 0;
    // Patterns_ by the dictionary they were read from: a page may hold thousands of shadings.
    std::unordered_map<const TPDFDictionary*, TDVKPattern*> PatternsByDictionary_;
    TDVKPattern* EmptyPattern_ = nullptr;  // one of Patterns_, made on first use
    std::vector<TRendererObject> Objects_;
    int32_t OutputWidth_ = 0;
    int32_t OutputHeight_ = 0;
    std::string ErrorText_;
    TStream* RecordStream_ = nullptr;
    TStream* ScriptStream_ = nullptr;
    std::shared_ptr<TNesting> Nesting_;
    std::shared_ptr<TWarnings> Warnings_;

public:
    // The image cache of the image decoder (filled from DravikRendererImage.cpp): decoded image XObjects
    // by reference, reused for every further use in the render, emptied when it holds more than
    // MaxImageCacheBytes.
    static constexpr uint64_t MaxImageCacheBytes = 100000000;
    // Tiling cell images are kept as pixels (a megapixel cell is 4 MB): when the cells drawn in a render
    // would hold more than this, the other patterns' cells are dropped and drawn again when next used.
    static constexpr uint64_t MaxCellCacheBytes = 100000000;
    struct TImageCacheEntry {
        int32_t Generation = 0;
        int32_t ObjectNumber = 0;
        TPDFIndRef* Reference = nullptr;
        std::shared_ptr<TPDFImageDecoder> Decoder;
    };
    std::vector<TImageCacheEntry> ImageCache;
    uint64_t ImageCacheSize = 0;
    // Inline images met more than once in the render (a Type 3 glyph drawn from one, a pattern cell run
    // again), decoded once: an image is kept from its second use on, found by a hash of what it holds and
    // taken only when the whole record, its resources and structure are the same. Its bytes count towards
    // MaxImageCacheBytes with the image cache's, and both are emptied together.
    struct TInlineImageCacheEntry {
        std::unique_ptr<TPDFInlineImage> Image;
        TPDFDictionary* Resources = nullptr;
        TPDFStructure* Structure = nullptr;
        std::shared_ptr<TPDFImageDecoder> Decoder;
    };
    std::unordered_multimap<uint64_t, TInlineImageCacheEntry> InlineImageCache;
    // Hashes of inline images seen once, not kept yet.
    std::unordered_set<uint64_t> InlineImagesSeen;
};

}  // namespace brinvale
