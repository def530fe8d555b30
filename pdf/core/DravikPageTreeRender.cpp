// The page tree's bridge to the renderer: one page into a stream, in the output format asked for.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

#include "pdf/core/DravikDocument.h"
#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikPageTree.h"
#include "pdf/core/DravikMath.h"
#include "pdf/image/DravikJPEG.h"
#include "pdf/image/DravikPNG.h"
#include "pdf/render/DravikGDIPlus.h"
#include "pdf/render/DravikFontRasterizer.h"
#include "pdf/render/DravikGlyphCache.h"
#include "pdf/render/DravikRenderer.h"
#include "platform/PlatformErrors.h"
#include "platform/PlatformGdiPlus.h"
#include "platform/PlatformStream.h"

namespace brinvale {

namespace {

// Output formats of the page tree.
constexpr int32_t FormatBMP = 0;
constexpr int32_t FormatJPEG = 1;
constexpr int32_t FormatWMF = 2;
constexpr int32_t FormatEMF = 3;
constexpr int32_t FormatEPS = 4;
constexpr int32_t FormatPNG = 5;
constexpr int32_t FormatGIF = 6;
constexpr int32_t FormatTIFF = 7;
constexpr int32_t FormatGDIPlusMetafile = 8;
constexpr int32_t FormatCanvasScript = 9;
constexpr int32_t FormatBilevelTIFF = 10;

uint8_t TargetFor(int32_t format) {
    switch (format) {
        case FormatWMF: return TPDFRenderer::TargetMetafile;
        case FormatEMF: return TPDFRenderer::TargetEnhancedMetafile;
        case FormatEPS: return TPDFRenderer::TargetEPS;
        case FormatGDIPlusMetafile: return TPDFRenderer::TargetGDIPlusMetafile;
        case FormatCanvasScript: return TPDFRenderer::TargetCanvasScript;
        default: return TPDFRenderer::TargetBitmap;
    }
}

void PutLE32(TStream& stream, int64_t at, uint32_t value) {
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    stream.SetPosition(at);
    stream.WriteBuffer(bytes, 4);
}

bool IsKnownFormat(int32_t format) { return format >= FormatBMP && format <= FormatBilevelTIFF; }

bool WritesBitmap(int32_t format) {
    return format == FormatBMP || format == FormatJPEG || format == FormatPNG || format == FormatGIF ||
           format == FormatTIFF || format == FormatBilevelTIFF;
}

// Through the GDI+ stand-in's encoder of MimeType, with the resolution.
void SaveWithEncoder(const TBitmap& bitmap, std::string_view mimeType, double resolution, TStream& stream) {
    TGPClsid clsid{};
    if (!FindGDIPlusEncoder(mimeType, clsid)) throw EWriteError("no encoder for " + std::string(mimeType));
    std::unique_ptr<TGPImage> image = TGPImage::FromBitmap(bitmap);
    image->DpiX = image->DpiY = resolution;
    const TGPStatus status = image->Save(stream, clsid);
    if (status != TGPStatus::Ok)
        throw EWriteError("the " + std::string(mimeType) + " encoder failed with status " +
                          ByteIntToStr(static_cast<int32_t>(status)));
}

}  // namespace

TPDFGlyphMaskCache& TPDFPageTree::GlyphMasks() {
    if (!GlyphMasks_) GlyphMasks_ = std::make_unique<TPDFGlyphMaskCache>();
    return *GlyphMasks_;
}

bool TPDFPageTree::RenderPage(int32_t Page, int32_t Format, const std::vector<TDVKOCGState>& OCGStates,
                              int32_t PageBoxIndex, std::string& ErrorText, TStream& Stream,
                              const TGDIPlusSettings& Settings, int32_t JPEGQuality, double Resolution,
                              std::vector<std::string>* Warnings) {
    ErrorText.clear();
    if (Warnings) Warnings->clear();
    // Nothing can be written for these: a failure with its reason, not an empty success.
    if (!IsKnownFormat(Format)) {
        ErrorText = "Rendering exception: Output format " + ByteIntToStr(Format) + " is unknown";
        return false;
    }
    if (!(Resolution > 0) || !std::isfinite(Resolution)) {
        ErrorText = "Rendering exception: A resolution of " + ByteFloatToStr(Resolution) +
                    " dpi cannot be rendered; it must be above 0";
        return false;
    }
    // A page that is not there has no picture: a blank one of the default size would pass for it.
    TPDFDictionary* pageDict = GetPageDict(Page);
    if (!pageDict) {
        const int32_t count = GetPageCount();
        ErrorText = "Rendering exception: Page " + ByteIntToStr(Page) + " does not exist; the document has " +
                    ByteIntToStr(count) + (count == 1 ? " page" : " pages");
        return false;
    }
    // A fresh font collection per page; only the glyph masks and the decoded font streams of the
    // document's fonts are kept from one render to the next.
    TPDFFontCollection fonts;
    fonts.CreateGlyphDrawers = true;
    if (Structure_) fonts.CMapLimits = Structure_->Limits.CMap;
    fonts.SharedGlyphMasks = &GlyphMasks();
    if (!FontStreams_) FontStreams_ = std::make_unique<TPDFFontStreamCache>();
    fonts.SharedFontStreams = FontStreams_.get();
    TPDFRenderer renderer(&fonts);
    renderer.GDIPlusSettings = Settings;
    // Two colours take no anti-aliasing: thresholded, a stroke thinner than a pixel would be lost. Aliased
    // drawing keeps a pixel of every one.
    if (Format == FormatBilevelTIFF) renderer.GDIPlusSettings.AntiAlias = false;
    renderer.Resolution = Resolution;
    renderer.PageBoxIndex = PageBoxIndex;
    renderer.OCGStates = OCGStates;
    renderer.Target = TargetFor(Format);
    renderer.PageDictionary = pageDict;
    if (Format == FormatGDIPlusMetafile) renderer.SetImageStreamTarget(&Stream);
    if (Format == FormatCanvasScript) renderer.SetScriptStreamTarget(&Stream);
    renderer.RenderPage();
    ErrorText = renderer.ErrorText();
    if (Warnings) {
        auto located = [](uint32_t Object, const std::string& Text) {
            return Object != 0 ? "object " + ByteIntToStr(int64_t{Object}) + ": " + Text : Text;
        };
        for (const TPDFRenderWarning& w : renderer.Warnings())
            Warnings->push_back(located(static_cast<uint32_t>(std::max(w.ObjectNumber, 0)), w.Text));
        for (const TPDFFontWarning& w : fonts.Warnings()) Warnings->push_back(located(w.ObjectNumber, w.Text));
    }
    // A page that could not be drawn at all (too large, no area) has no picture to write.
    if (renderer.OutputWidth() == 0) return false;
    if (Format == FormatWMF || Format == FormatEMF || Format == FormatEPS) {
        if (Format == FormatEPS ? renderer.EPSOutput().empty() : renderer.Metafile().Data.empty()) return false;
        try {
            if (Format == FormatEPS)
                Stream.WriteString(renderer.EPSOutput());
            else
                renderer.Metafile().SaveToStream(Stream);
        } catch (const Exception& e) {
            ErrorText = std::string("Rendering exception: The image could not be written: ") + e.what();
            return false;
        }
        return true;
    }
    if (!WritesBitmap(Format)) return true;

    const int64_t start = Stream.GetPosition();
    try {
        if (Format == FormatPNG) {
            TPNGWriter writer(renderer.Bitmap());
            writer.Resolution = static_cast<int32_t>(std::lround(Resolution));
            writer.SaveToStream(Stream);
            return true;
        }
        if (Format == FormatJPEG) {
            TPDFJPEGImage jpeg;
            jpeg.Assign(renderer.Bitmap());
            jpeg.Quality = std::clamp(JPEGQuality, 1, 100);
            jpeg.DensityDPI = static_cast<uint16_t>(std::clamp<double>(RoundHalfEven(Resolution), 1, 65535));
            jpeg.SaveToStream(Stream);
            return true;
        }
        if (Format == FormatGIF) {
            SaveWithEncoder(renderer.Bitmap(), "image/gif", Resolution, Stream);
            return true;
        }
        if (Format == FormatTIFF) {
            SaveWithEncoder(renderer.Bitmap(), "image/tiff", Resolution, Stream);
            return true;
        }
        if (Format == FormatBilevelTIFF) {
            // Black below mid-grey by luminance, white above: the pixels are whole, so this is their colour.
            TBitmap bilevel = renderer.Bitmap();
            bilevel.SetPixelFormat(TPixelFormat::pf1bit);
            SaveWithEncoder(bilevel, "image/tiff", Resolution, Stream);
            return true;
        }
        renderer.SavePicture(Stream);
        // The resolution fields of the information header, in pixels per metre (72 dpi gives 2834).
        if (Stream.GetSize() - start >= 48) {
            const double ppm = std::trunc(Resolution * 1000 / 25.4);
            const uint32_t value = ppm > 0 && ppm < 4294967295.0 ? static_cast<uint32_t>(ppm) : 0;
            const int64_t end = Stream.GetPosition();
            PutLE32(Stream, start + 38, value);
            PutLE32(Stream, start + 42, value);
            Stream.SetPosition(end);
        }
    } catch (const Exception& e) {
        // A stream that takes fewer bytes than given (a full disk) is a failure to report, not a picture.
        Stream.SetPosition(start);
        ErrorText = std::string("Rendering exception: The image could not be written: ") + e.what();
        return false;
    }
    return true;
}

}  // namespace brinvale
