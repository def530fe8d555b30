// Images in content: image XObjects (Do) and inline images (BI ... ID ... EI), decoded by the image decoder
// and drawn under the current matrix. Decoded XObjects are kept in the renderer's image cache for every
// further use in the render. Inline image data is always stepped over, also in hidden optional content,
// so that its bytes are never read as operators.
#include <algorithm>
#include <cmath>

#include "pdf/core/DravikStructure.h"
#include "pdf/image/DravikImageDecoder.h"
#include "pdf/image/DravikInlineImage.h"
#include "pdf/render/DravikPicasso.h"
#include "pdf/render/DravikRendererInternal.h"

namespace brinvale {

namespace {

// The device pixels the image's width and height cover: the two sides of its parallelogram.
void DisplaySize(const TPDFMatrix& M, double& Width, double& Height) {
    Width = std::hypot(M.a, M.b);
    Height = std::hypot(M.c, M.d);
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
        } catch (...) {
            if (r.OnStreamDecodeEnd) r.OnStreamDecodeEnd(Image, ImageReference);
            for (std::string& w : decoder->TakeWarnings()) r.Warn("Image: " + w, Image);
            throw;
        }
        if (r.OnStreamDecodeEnd) r.OnStreamDecodeEnd(Image, ImageReference);
        // The cache is emptied when what it holds passes its limit, then the new entry joins it.
        uint64_t held = 0;
        for (const auto& entry : r.ImageCache) held += entry.Decoder->GetDecodedSize();
        r.ImageCacheSize = held;
        if (held > TPDFRenderer::MaxImageCacheBytes) {
            r.ImageCache.clear();
            r.ImageCacheSize = 0;
        }
        if (ImageReference) {
            r.ImageCache.push_back({ImageReference->GetGenNum(), ImageReference->GetObjNum(), ImageReference, decoder});
            r.ImageCacheSize += decoder->GetDecodedSize();
        }
    }
    decoder->DrawOnCanvas(Canvas, r.CurrentMatrix, State.FillColor);
    for (std::string& w : decoder->TakeWarnings()) r.Warn("Image: " + w, Image);
}

void TPDFContentRun::InlineImage() {
    TPDFRenderer& r = Renderer;
    TPDFInlineImage image;
    if (!ParseInlineImage(std::string_view(Text.data(), static_cast<size_t>(Length)), Position, image,
                          r.OnResolveObject, Resources))
        return;
    if (!Visible) return;
    std::shared_ptr<TPDFImageDecoder> decoder = NewDecoder(r, State);
    try {
        decoder->DecodeInlineImage(image, r.Structure);
    } catch (...) {
        for (std::string& w : decoder->TakeWarnings()) r.Warn("Inline image: " + w, ContentObject);
        throw;
    }
    Canvas.SetMatrix(r.CurrentMatrix);
    decoder->DrawOnCanvas(Canvas, r.CurrentMatrix, State.FillColor);
    for (std::string& w : decoder->TakeWarnings()) r.Warn("Inline image: " + w, ContentObject);
}

}  // namespace brinvale
