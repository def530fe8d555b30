// Drawing of the image decoder: the image drawn (the picture with its mask as alpha; a stencil in the fill
// colour), the BMP output of pictures kept in their palette form, and the drawing itself.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "pdf/image/DravikImageDecoder.h"
#include "pdf/image/DravikImageDecoderInternal.h"
#include "pdf/render/DravikPicasso.h"

namespace brinvale {

namespace imagedecoder {

TBitmap StencilPixels(const TBitmap& Stencil, uint32_t Color) {
    const std::vector<TPaletteEntry>& palette = Stencil.Palette();
    const size_t count = palette.size();
    // The side of entry 0 is the painted one unless entry 0 is black; a coverage ramp runs between them.
    uint8_t alpha[256];
    const bool ramp = count == 2 || count == 256;
    const bool firstBlack = count > 0 && palette[0] == TPaletteEntry{0, 0, 0};
    uint32_t colors[256];
    for (size_t i = 0; i < 256; ++i) {
        const TPaletteEntry entry = i < count ? palette[i] : TPaletteEntry{};
        const auto level = static_cast<uint8_t>(ramp ? i * 255 / (count - 1) : 255);
        alpha[i] = i >= count ? 0 : !ramp ? 255 : firstBlack ? level : static_cast<uint8_t>(255 - level);
        // Another palette is drawn in its own colours.
        colors[i] = ramp ? Color : uint32_t{entry.Red} | uint32_t{entry.Green} << 8 | uint32_t{entry.Blue} << 16;
    }
    const int32_t w = Stencil.Width(), h = Stencil.Height();
    TBitmap pixels(w, h, TPixelFormat::pf32bit);
    const bool oneBit = Stencil.PixelFormat() == TPixelFormat::pf1bit;
    const bool fourBit = Stencil.PixelFormat() == TPixelFormat::pf4bit;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* in = Stencil.ScanLine(y);
        uint8_t* out = pixels.ScanLine(y);
        for (int32_t x = 0; x < w; ++x, out += 4) {
            const uint8_t index = oneBit    ? uint8_t((in[x >> 3] >> (7 - (x & 7))) & 1)
                                  : fourBit ? uint8_t((in[x >> 1] >> (x & 1 ? 0 : 4)) & 15)
                                            : in[x];
            const uint32_t c = colors[index];
            out[0] = static_cast<uint8_t>(c >> 16);
            out[1] = static_cast<uint8_t>(c >> 8);
            out[2] = static_cast<uint8_t>(c);
            out[3] = alpha[index];
        }
    }
    return pixels;
}

}  // namespace imagedecoder

void TPDFImageDecoder::StencilToOutput() {
    if (!Bitmap_) return;
    // The stencil keeps its pixels: it is painted in each draw's fill colour, as an image of that colour
    // made once for every colour change.
    Stencil_ = true;
}

bool TPDFImageDecoder::MaskInverted() const {
    return (MaskKind_ == MaskStencil || MaskKind_ == MaskImage || MaskKind_ == MaskSoft) &&
           imagedecoder::BeginsInverted(MaskDecodeText_);
}

void TPDFImageDecoder::MakeOutput() {
    if (!Bitmap_) return;
    // Only pictures without a mask come here (MakeDrawImage takes the others): the BMP they are drawn from.
    Output_.Clear();
    Bitmap_->SaveToStream(Output_);
    HasOutput_ = true;
    Bitmap_.reset();
}

bool TPDFImageDecoder::MakeDrawImage() {
    if (!Bitmap_ || Stencil_) return false;
    if (!MaskBitmap_) {
        // Other formats keep the encoded way, whose reading back may change their palette.
        if (Bitmap_->PixelFormat() != TPixelFormat::pf24bit) return false;
        DrawImage_ = TGPImage::FromBitmap(std::move(*Bitmap_));
        Bitmap_.reset();
        return true;
    }
    // As MakeOutput: picture and mask at one size, the mask's blue byte the alpha, complemented for the
    // masks that begin inverted.
    const bool invert = MaskInverted();
    // The mask's rows over the part of the image the picture covers; where the mask's data ended, nothing
    // is painted.
    if (Coverage_ != MaskCoverage_) {
        const int32_t mw = MaskBitmap_->Width(), mh = MaskBitmap_->Height();
        const auto rows = static_cast<int32_t>(
            std::clamp(std::lround(mh / MaskCoverage_ * Coverage_), 1L, long(TBitmap::MaxSide)));
        const TBitmap source = imagedecoder::ResizeTo24Bit(*MaskBitmap_, mw, mh);
        TBitmap cut(mw, rows, TPixelFormat::pf24bit);
        for (int32_t y = 0; y < rows; ++y) {
            uint8_t* out = cut.ScanLine(y);
            if (y < mh)
                std::memcpy(out, source.ScanLine(y), size_t(mw) * 3);
            else
                std::memset(out, invert ? 255 : 0, size_t(mw) * 3);
        }
        *MaskBitmap_ = std::move(cut);
        MaskCoverage_ = Coverage_;
    }
    const int32_t w = std::max(Bitmap_->Width(), MaskBitmap_->Width());
    const int32_t h = std::max(Bitmap_->Height(), MaskBitmap_->Height());
    const auto fits = [&](const TBitmap& b) {
        return b.PixelFormat() == TPixelFormat::pf24bit && b.Width() == w && b.Height() == h;
    };
    TBitmap resizedImage, resizedMask;
    if (!fits(*Bitmap_)) resizedImage = imagedecoder::ResizeTo24Bit(*Bitmap_, w, h);
    if (!fits(*MaskBitmap_)) resizedMask = imagedecoder::ResizeTo24Bit(*MaskBitmap_, w, h);
    const TBitmap& image = fits(*Bitmap_) ? *Bitmap_ : resizedImage;
    const TBitmap& mask = fits(*MaskBitmap_) ? *MaskBitmap_ : resizedMask;
    TBitmap pixels(w, h, TPixelFormat::pf32bit);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* colour = image.ScanLine(y);
        const uint8_t* alpha = mask.ScanLine(y);
        uint8_t* out = pixels.ScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            out[x * 4] = colour[x * 3];
            out[x * 4 + 1] = colour[x * 3 + 1];
            out[x * 4 + 2] = colour[x * 3 + 2];
            out[x * 4 + 3] = invert ? static_cast<uint8_t>(255 - alpha[x * 3]) : alpha[x * 3];
        }
    }
    DrawImage_ = TGPImage::FromBitmap(std::move(pixels), true);
    Bitmap_.reset();
    MaskBitmap_.reset();
    return true;
}

namespace {

// An upright picture (turned by a multiple of 90 degrees or not at all) is widened to the whole pixels its
// edges touch, as other readers draw it; otherwise a pixel row half covered at an edge stays empty.
void CoverPartialPixels(TPDFPoint& TopLeft, TPDFPoint& TopRight, TPDFPoint& BottomLeft) {
    constexpr double kSlack = 1e-3;
    const bool upright = (TopLeft.y == TopRight.y && TopLeft.x == BottomLeft.x) ||
                         (TopLeft.x == TopRight.x && TopLeft.y == BottomLeft.y);
    if (!upright) return;
    const TPDFPoint bottomRight{TopRight.x + BottomLeft.x - TopLeft.x, TopRight.y + BottomLeft.y - TopLeft.y};
    const double x0 = std::min({TopLeft.x, TopRight.x, BottomLeft.x, bottomRight.x});
    const double x1 = std::max({TopLeft.x, TopRight.x, BottomLeft.x, bottomRight.x});
    const double y0 = std::min({TopLeft.y, TopRight.y, BottomLeft.y, bottomRight.y});
    const double y1 = std::max({TopLeft.y, TopRight.y, BottomLeft.y, bottomRight.y});
    // Pictures under a pixel, and coordinates far off the page, are left as they are.
    if (!(x1 - x0 >= 1) || !(y1 - y0 >= 1) || !(std::fabs(x0) < 1e9 && std::fabs(x1) < 1e9) ||
        !(std::fabs(y0) < 1e9 && std::fabs(y1) < 1e9))
        return;
    const auto widen = [](double lo, double hi, double& v) {
        v = v - lo < hi - v ? std::floor(lo + kSlack) : std::ceil(hi - kSlack);
    };
    for (TPDFPoint* p : {&TopLeft, &TopRight, &BottomLeft}) {
        widen(x0, x1, p->x);
        widen(y0, y1, p->y);
    }
}

}  // namespace

void TPDFImageDecoder::DrawOnCanvas(TPDFPicasso& Canvas, const TPDFMatrix& Matrix, TColor FillColor) {
    if (!Decoded_) return;
    // The first row is the top: the unit square's corners (0, 1), (1, 1) and (0, 0).
    TPDFPoint topLeft = TransformPoint(Matrix, {0, 1});
    TPDFPoint topRight = TransformPoint(Matrix, {1, 1});
    // A picture of fewer rows than the image (its data ended early) covers the image's top only.
    TPDFPoint bottomLeft = TransformPoint(Matrix, {0, 1 - Coverage_});
    CoverPartialPixels(topLeft, topRight, bottomLeft);
    try {
        if (Stencil_) {
            if (!Bitmap_) return;
            if (!DrawImage_ || StencilColor_ != FillColor) {
                DrawImage_.reset();
                TBitmap pixels = imagedecoder::StencilPixels(*Bitmap_, static_cast<uint32_t>(FillColor));
                DrawImage_ = TGPImage::FromBitmap(std::move(pixels), true);
                StencilColor_ = FillColor;
            }
            Canvas.DrawImageTransformed(*DrawImage_, topLeft.x, topLeft.y, topRight.x, topRight.y, bottomLeft.x,
                                        bottomLeft.y);
            return;
        }
        if (!HasOutput_ && !DrawImage_) MakeDrawImage();
        if (DrawImage_) {
            Canvas.DrawImageTransformed(*DrawImage_, topLeft.x, topLeft.y, topRight.x, topRight.y, bottomLeft.x,
                                        bottomLeft.y, true);
            return;
        }
        if (!HasOutput_) MakeOutput();
        if (!HasOutput_) return;
        Output_.SetPosition(0);
        Canvas.DrawImageDataTransformed(Output_, topLeft.x, topLeft.y, topRight.x, topRight.y, bottomLeft.x,
                                        bottomLeft.y, true);
    } catch (const std::exception& e) {
        Warn(std::string("the image could not be drawn: ") + e.what());
    }
    Output_.SetPosition(0);
}

}  // namespace brinvale
