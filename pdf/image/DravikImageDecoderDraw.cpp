// Drawing of the image decoder: the encoded output (an RGBA PNG when there is a mask, else a BMP; stencils
// as a palette PNG), the palette edit that paints a stencil in the fill colour, and the drawing itself.
#include <zlib.h>

#include <algorithm>
#include <cmath>

#include "pdf/image/DravikImageDecoder.h"
#include "pdf/image/DravikImageDecoderInternal.h"
#include "pdf/image/DravikPNG.h"
#include "pdf/render/DravikPicasso.h"
#include "platform/PlatformPNG.h"

namespace brinvale {

namespace imagedecoder {

namespace {

uint32_t GetBE32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint8_t(s[at + 3]);
}

void PutBE32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>(v >> shift));
}

std::string TransparencyChunk(const std::string& Alpha) {
    std::string chunk;
    PutBE32(chunk, static_cast<uint32_t>(Alpha.size()));
    chunk += "tRNS";
    chunk += Alpha;
    PutBE32(chunk, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4),
                                               static_cast<uInt>(chunk.size() - 4))));
    return chunk;
}

}  // namespace

void EditPalettePNG(TMemoryStream& Stream, std::string_view Command, uint32_t Color, std::string& Saved) {
    Stream.SetPosition(0);
    TPNGReader reader;
    reader.ChunkPositionsOnly = true;
    reader.LoadFromStream(Stream);
    Stream.SetPosition(0);
    const int32_t count = reader.PaletteCount;
    if ((count != 2 && count != 256) || reader.PaletteStart <= 0) return;
    const size_t start = static_cast<size_t>(reader.PaletteStart);
    const size_t size = static_cast<size_t>(count) * 3;
    if (start + size > Stream.Bytes().size()) return;
    char* palette = Stream.Memory() + start;

    if (Command == "Swap") {
        Saved.assign(palette, size);
        for (int32_t i = 0; i < count / 2; ++i) std::swap_ranges(palette + 3 * i, palette + 3 * i + 3, palette + size - 3 * (i + 1));
        return;
    }
    if (Command == "Reset") {
        if (Saved.size() == size) std::copy(Saved.begin(), Saved.end(), palette);
        return;
    }
    if (Command != "SetTrans") return;
    Saved.assign(palette, size);
    const bool firstBlack = palette[0] == 0 && palette[1] == 0 && palette[2] == 0;
    const char rgb[3] = {static_cast<char>(Color & 0xFF), static_cast<char>((Color >> 8) & 0xFF),
                         static_cast<char>((Color >> 16) & 0xFF)};
    std::string alpha(static_cast<size_t>(count), '\0');
    for (int32_t i = 0; i < count; ++i) {
        const int32_t ramp = i * 255 / (count - 1);
        alpha[static_cast<size_t>(i)] = static_cast<char>(firstBlack ? ramp : 255 - ramp);
        // Two entries: only the opaque one takes the colour. A coverage ramp: all of them.
        const bool opaque = firstBlack ? i == count - 1 : i == 0;
        if (count == 256 || opaque) std::copy(rgb, rgb + 3, palette + 3 * i);
    }
    const std::string chunk = TransparencyChunk(alpha);
    std::string bytes = Stream.TakeBytes();
    if (reader.TransparencyStart > 0) {
        const size_t at = static_cast<size_t>(reader.TransparencyStart);
        if (at + 8 <= bytes.size() && GetBE32(bytes, at) == alpha.size() && at + chunk.size() <= bytes.size())
            bytes.replace(at, chunk.size(), chunk);
    } else if (reader.DataStart > 0 && static_cast<size_t>(reader.DataStart) <= bytes.size()) {
        bytes.insert(static_cast<size_t>(reader.DataStart), chunk);
    }
    Stream.Clear();
    Stream.WriteString(bytes);
    Stream.SetPosition(0);
}

}  // namespace imagedecoder

void TPDFImageDecoder::EditStencilPalette(std::string_view Command, TColor Color) {
    imagedecoder::EditPalettePNG(Output_, Command, static_cast<uint32_t>(Color), SavedPalette_);
}

void TPDFImageDecoder::StencilToOutput() {
    if (!Bitmap_) return;
    Output_.Clear();
    Output_.WriteString(EncodePNG(*Bitmap_, false, 0, 1));
    HasOutput_ = true;
    StencilOutput_ = true;
    Bitmap_.reset();
}

bool TPDFImageDecoder::MaskInverted() const {
    return (MaskKind_ == MaskStencil || MaskKind_ == MaskImage || MaskKind_ == MaskSoft) &&
           imagedecoder::BeginsInverted(MaskDecodeText_);
}

void TPDFImageDecoder::MakeOutput() {
    if (!Bitmap_) return;
    Output_.Clear();
    if (MaskBitmap_) {
        // Picture and mask at one size, the larger of each side.
        const int32_t w = std::max(Bitmap_->Width(), MaskBitmap_->Width());
        const int32_t h = std::max(Bitmap_->Height(), MaskBitmap_->Height());
        const TBitmap image = imagedecoder::ResizeTo24Bit(*Bitmap_, w, h);
        const TBitmap mask = imagedecoder::ResizeTo24Bit(*MaskBitmap_, w, h);
        TPNGWriter writer(image);
        // Stored, not compressed: it is read back at once, and compressing it cost more than drawing it.
        writer.LevelIndex = 0;
        const bool invert = MaskInverted();
        writer.SetAlphaMask(&mask, invert);
        writer.SaveToStream(Output_);
    } else {
        Bitmap_->SaveToStream(Output_);
    }
    HasOutput_ = true;
    Bitmap_.reset();
    MaskBitmap_.reset();
}

bool TPDFImageDecoder::MakeDrawImage() {
    if (!Bitmap_ || StencilOutput_) return false;
    if (!MaskBitmap_) {
        // Other formats keep the encoded way, whose reading back may change their palette.
        if (Bitmap_->PixelFormat() != TPixelFormat::pf24bit) return false;
        DrawImage_ = TGPImage::FromBitmap(std::move(*Bitmap_));
        Bitmap_.reset();
        return true;
    }
    // As MakeOutput: picture and mask at one size, the mask's blue byte the alpha, complemented for the
    // masks that begin inverted.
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
    const bool invert = MaskInverted();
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
    TPDFPoint bottomLeft = TransformPoint(Matrix, {0, 0});
    CoverPartialPixels(topLeft, topRight, bottomLeft);
    try {
        if (!HasOutput_ && !DrawImage_) MakeDrawImage();
        if (DrawImage_) {
            Canvas.DrawImageTransformed(*DrawImage_, topLeft.x, topLeft.y, topRight.x, topRight.y, bottomLeft.x,
                                        bottomLeft.y, true);
            return;
        }
        if (!HasOutput_) MakeOutput();
        if (!HasOutput_) return;
        Output_.SetPosition(0);
        if (StencilOutput_) {
            EditStencilPalette("SetTrans", FillColor);
            Canvas.DrawImageDataTransformed(Output_, topLeft.x, topLeft.y, topRight.x, topRight.y, bottomLeft.x,
                                            bottomLeft.y);
            EditStencilPalette("Reset", FillColor);
        } else {
            Canvas.DrawImageDataTransformed(Output_, topLeft.x, topLeft.y, topRight.x, topRight.y, bottomLeft.x,
                                            bottomLeft.y, true);
        }
    } catch (const std::exception& e) {
        Warn(std::string("the image could not be drawn: ") + e.what());
    }
    Output_.SetPosition(0);
}

}  // namespace brinvale
