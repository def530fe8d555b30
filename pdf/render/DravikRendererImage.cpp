// Images in content: image XObjects (Do) and inline images (BI ... ID ... EI), decoded by the image decoder
// and drawn under the current matrix. Decoded XObjects, and inline images met again, are kept in the
// renderer's image caches for every further use in the render. Inline image data is always stepped over,
// also in hidden optional content, so that its bytes are never read as operators.
#include <algorithm>
#include <cmath>

#include "pdf/core/DravikStructure.h"
#include "pdf/image/DravikImageDecoder.h"
#include "pdf/image/DravikInlineImage.h"
#include "pdf/render/DravikPatterns.h"
#include "pdf/render/DravikPicasso.h"
#include "pdf/render/DravikRendererInternal.h"
#include "platform/PlatformCanvas.h"

namespace brinvale {

namespace {

// The device pixels the image's width and height cover: the two sides of its parallelogram.
void DisplaySize(const TPDFMatrix& M, double& Width, double& Height) {
    Width = std::hypot(M.a, M.b);
    Height = std::hypot(M.c, M.d);
}

// A stencil mask whose fill is a pattern: the pattern is painted over the stencil's box on a surface of its
// own, the stencil's coverage (drawn there in white) becomes its alpha, and the result is drawn in place.
// A pattern that is not there paints nothing, on every output. False when this does not apply (no
// pattern, another kind of image, no GDI+), so that the plain fill colour paints the stencil as before.
bool PaintStencilWithPattern(TPDFContentRun& Run, TPDFImageDecoder& Decoder) {
    TDVKPattern* pattern = Run.State.FillPattern;
    TPDFPicasso& canvas = Run.Canvas;
    TPDFRenderer& r = Run.Renderer;
    if (!pattern || Decoder.MaskKind() != TPDFImageDecoder::MaskStencil) return false;
    if (pattern->Kind() == TDVKPattern::KindNone) return true;
    if (!Decoder.Decoded() || canvas.Mode() != TPDFPicasso::ModeGDIPlus) return false;
    const TPDFMatrix& m = r.CurrentMatrix;
    double xs[4], ys[4];
    int k = 0;
    for (const TPDFPoint& corner : {TPDFPoint{0, 0}, TPDFPoint{1, 0}, TPDFPoint{0, 1}, TPDFPoint{1, 1}}) {
        const TPDFPoint p = TransformPoint(m, corner);
        xs[k] = p.x;
        ys[k++] = p.y;
    }
    // The box in whole device pixels, within the page.
    const double x0 = std::max(std::floor(*std::min_element(xs, xs + 4)), 0.0);
    const double y0 = std::max(std::floor(*std::min_element(ys, ys + 4)), 0.0);
    const double x1 = std::min(std::ceil(*std::max_element(xs, xs + 4)), double(r.OutputWidth()));
    const double y1 = std::min(std::ceil(*std::max_element(ys, ys + 4)), double(r.OutputHeight()));
    if (!(x1 > x0) || !(y1 > y0)) return true;  // nothing of it on the page
    if ((x1 - x0) * (y1 - y0) > double(r.Limits().MaxRenderPixels)) return false;
    const auto w = static_cast<int32_t>(x1 - x0), h = static_cast<int32_t>(y1 - y0);
    const TPDFMatrix shift{1, 0, 0, 1, -x0, -y0};
    auto surface = [&](auto&& Draw) {
        TBitmap bitmap(w, h, TPixelFormat::pf32bit);
        std::fill(bitmap.Bits(), bitmap.Bits() + size_t(bitmap.BytesPerScanLine()) * size_t(h), uint8_t{0});
        {
            // The drawing surface ends (and writes its pixels back) before the bitmap is handed on.
            TCanvas target(bitmap, true);
            TPDFPicasso painter;
            painter.CellPainter = canvas.CellPainter;
            painter.AttachGDIPlus(&target, canvas.Settings());
            Draw(painter);
        }
        return bitmap;
    };
    TBitmap paint = surface([&](TPDFPicasso& painter) {
        painter.SetFillAlpha(Run.State.FillAlpha);
        painter.SetFillColor(Run.State.FillColor);  // an uncoloured pattern's colour
        painter.SetMatrix(MultiplyMatrix(MultiplyMatrix(pattern->Matrix(), Run.PatternBase), shift));
        painter.SetFillPattern(pattern);
        painter.FillClipBounds();
    });
    const TBitmap coverage = surface([&](TPDFPicasso& painter) {
        Decoder.DrawOnCanvas(painter, MultiplyMatrix(m, shift), 0x00FFFFFF);
    });
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = paint.ScanLine(y);
        const uint8_t* cover = coverage.ScanLine(y);
        for (int32_t x = 0; x < w; ++x) out[4 * x + 3] = static_cast<uint8_t>((out[4 * x + 3] * cover[4 * x + 3] + 127) / 255);
    }
    const std::unique_ptr<TGPImage> image = TGPImage::FromBitmap(std::move(paint), true);
    canvas.DrawImageTransformed(*image, x0, y0, x1, y0, x0, y1);
    return true;
}

}  // namespace

namespace {

// The caches are emptied when what they hold passes their limit, before a new entry joins them.
void MakeRoomInImageCaches(TPDFRenderer& R) {
    uint64_t held = 0;
    for (const auto& entry : R.ImageCache) held += entry.Decoder->GetDecodedSize();
    R.ImageCacheSize = held;
    for (const auto& [hash, entry] : R.InlineImageCache)
        held += entry.Decoder->GetDecodedSize() + entry.Image->Data.size();
    if (held > TPDFRenderer::MaxImageCacheBytes) {
        R.ImageCache.clear();
        R.ImageCacheSize = 0;
        R.InlineImageCache.clear();
        R.InlineImagesSeen.clear();
    }
}

uint64_t InlineImageHash(const TPDFInlineImage& I, const TPDFDictionary* Resources) {
    const std::hash<std::string_view> text;
    uint64_t h = text(I.Data);
    for (std::string_view part : {std::string_view(I.ColorSpaceText), std::string_view(I.FilterText),
                                  std::string_view(I.ParametersText), std::string_view(I.DecodeText)})
        h = h * 1099511628211u ^ text(part);
    for (uint64_t v : {uint64_t(uint32_t(I.Width)), uint64_t(uint32_t(I.Height)),
                       uint64_t(uint32_t(I.BitsPerComponent)), uint64_t(I.ImageMask),
                       uint64_t(reinterpret_cast<uintptr_t>(I.ColorSpaceObject)),
                       uint64_t(reinterpret_cast<uintptr_t>(Resources))})
        h = h * 1099511628211u ^ v;
    return h;
}

bool SameInlineImage(const TPDFInlineImage& A, const TPDFInlineImage& B) {
    return A.Width == B.Width && A.Height == B.Height && A.BitsPerComponent == B.BitsPerComponent &&
           A.ImageMask == B.ImageMask && A.ColorSpaceObject == B.ColorSpaceObject &&
           A.ColorSpaceText == B.ColorSpaceText && A.FilterText == B.FilterText &&
           A.ParametersText == B.ParametersText && A.DecodeText == B.DecodeText && A.Data == B.Data;
}

}  // namespace

// A decoder set up as the renderer hands it out: its colour manager, resolve event, fill colour, the
// image's extent and the size it is drawn at.
static std::shared_ptr<TPDFImageDecoder> NewDecoder(TPDFRenderer& R, const TPDFGraphicsState& State) {
    auto decoder = std::make_shared<TPDFImageDecoder>();
    decoder->SetColorManager(&R.ColorManager());
    decoder->OnResolveObject = R.OnResolveObject;
    decoder->FillColor = State.FillColor;
    const TPDFPoint topLeft = R.ToDevice({0, 1}), topRight = R.ToDevice({1, 1}), bottomLeft = R.ToDevice({0, 0});
    decoder->ExtentX = std::fabs(topLeft.x - topRight.x) / R.Resolution;
    decoder->ExtentY = std::fabs(topLeft.y - bottomLeft.y) / R.Resolution;
    double width = 0, height = 0;
    DisplaySize(R.CurrentMatrix, width, height);
    decoder->SetDisplaySize(width, height);
    return decoder;
}

void TPDFContentRun::DrawImageXObject(TPDFStream* Image, TPDFIndRef* ImageReference) {
    TPDFRenderer& r = Renderer;
    double width = 0, height = 0;
    DisplaySize(r.CurrentMatrix, width, height);
    std::shared_ptr<TPDFImageDecoder> decoder;
    if (ImageReference) {
        auto& cache = r.ImageCache;
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if (it->ObjectNumber != ImageReference->GetObjNum() || it->Generation != ImageReference->GetGenNum())
                continue;
            // A picture decoded small for an earlier use is decoded again for a larger one.
            if (it->Decoder->NeedsFinerDecode(width, height))
                cache.erase(it);
            else
                decoder = it->Decoder;
            break;
        }
    }
    Canvas.SetMatrix(r.CurrentMatrix);
    if (!decoder) {
        decoder = NewDecoder(r, State);
        if (r.OnStreamDecodeStart) r.OnStreamDecodeStart(Image, ImageReference);
        try {
            decoder->DecodeImageObject(Image);
        } catch (const Exception& e) {
            // Data a codec cannot decode loses this image, not the rest of the page. A decoder that has
            // decoded nothing stands in for it, so further uses draw nothing without decoding again.
            for (std::string& w : decoder->TakeWarnings()) r.Warn("Image: " + w, Image);
            r.Warn(std::string("Image: the image could not be decoded and is not drawn: ") + e.what(), Image);
            decoder = std::make_shared<TPDFImageDecoder>();
        } catch (...) {
            if (r.OnStreamDecodeEnd) r.OnStreamDecodeEnd(Image, ImageReference);
            for (std::string& w : decoder->TakeWarnings()) r.Warn("Image: " + w, Image);
            throw;
        }
        if (r.OnStreamDecodeEnd) r.OnStreamDecodeEnd(Image, ImageReference);
        MakeRoomInImageCaches(r);
        if (ImageReference) {
            r.ImageCache.push_back({ImageReference->GetGenNum(), ImageReference->GetObjNum(), ImageReference, decoder});
            r.ImageCacheSize += decoder->GetDecodedSize();
        }
    }
    if (!PaintStencilWithPattern(*this, *decoder)) decoder->DrawOnCanvas(Canvas, r.CurrentMatrix, State.FillColor);
    for (std::string& w : decoder->TakeWarnings()) r.Warn("Image: " + w, Image);
}

void TPDFContentRun::InlineImage() {
    TPDFRenderer& r = Renderer;
    TPDFInlineImage image;
    const std::string_view text(Text.data(), static_cast<size_t>(Length));
    if (!InlineScan) InlineScan = std::make_unique<TInlineImageScan>(text);
    const bool parsed = ParseInlineImage(text, Position, image, r.OnResolveObject, Resources, InlineScan.get());
    if (!image.EndWarning.empty()) r.Warn("Inline image: " + image.EndWarning, ContentObject);
    if (!parsed) return;
    if (!Visible) return;
    double width = 0, height = 0;
    DisplaySize(r.CurrentMatrix, width, height);
    const uint64_t hash = InlineImageHash(image, Resources);
    std::shared_ptr<TPDFImageDecoder> decoder;
    auto [first, last] = r.InlineImageCache.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        const auto& entry = it->second;
        if (entry.Resources != Resources || entry.Structure != r.Structure || !SameInlineImage(*entry.Image, image))
            continue;
        // As for XObjects: decoded small for an earlier use, it is decoded again for a larger one.
        if (entry.Decoder->NeedsFinerDecode(width, height))
            r.InlineImageCache.erase(it);
        else
            decoder = entry.Decoder;
        break;
    }
    if (!decoder) {
        decoder = NewDecoder(r, State);
        try {
            decoder->DecodeInlineImage(image, r.Structure);
        } catch (const Exception& e) {
            // As for image XObjects: the image is lost, the content goes on after it.
            for (std::string& w : decoder->TakeWarnings()) r.Warn("Inline image: " + w, ContentObject);
            r.Warn(std::string("Inline image: the image could not be decoded and is not drawn: ") + e.what(),
                   ContentObject);
            return;
        } catch (...) {
            for (std::string& w : decoder->TakeWarnings()) r.Warn("Inline image: " + w, ContentObject);
            throw;
        }
        if (!r.InlineImagesSeen.insert(hash).second) {
            MakeRoomInImageCaches(r);
            TPDFRenderer::TInlineImageCacheEntry entry{std::make_unique<TPDFInlineImage>(std::move(image)), Resources,
                                                       r.Structure, decoder};
            r.InlineImageCache.emplace(hash, std::move(entry));
        }
    }
    Canvas.SetMatrix(r.CurrentMatrix);
    if (!PaintStencilWithPattern(*this, *decoder)) decoder->DrawOnCanvas(Canvas, r.CurrentMatrix, State.FillColor);
    for (std::string& w : decoder->TakeWarnings()) r.Warn("Inline image: " + w, ContentObject);
}

}  // namespace brinvale
