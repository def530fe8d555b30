// Images of the GDI+ stand-in: decoding, encoding, frames and the encoder list.
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/PlatformGdiPlus.h"
#include "platform/PlatformImageCodecs.h"
#include "platform/PlatformPNG.h"
#include "platform/PlatformStream.h"

namespace brinvale {

namespace {

// GDI+'s built-in encoders are {557CF40x-1A04-11D3-9A73-0000F81EF32E}: x = 0 BMP, 2 GIF, 5 TIFF, 6 PNG.
std::array<uint8_t, 16> MakeClsid(uint8_t last) {
    // Data1 557CF4xx little-endian, then 1A04, 11D3 and the eight bytes 9A 73 00 00 F8 1E F3 2E.
    return {last, 0xF4, 0x7C, 0x55, 0x04, 0x1A, 0xD3, 0x11, 0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E};
}

// Each constant differs from the others only in its first byte; Save compares the caller's encoder
// id against these four, and GetImageEncoders hands out the same four.
const std::array<uint8_t, 16> kBmpEncoder = MakeClsid(0x00);
const std::array<uint8_t, 16> kGifEncoder = MakeClsid(0x02);
const std::array<uint8_t, 16> kTiffEncoder = MakeClsid(0x05);
const std::array<uint8_t, 16> kPngEncoder = MakeClsid(0x06);

// Maps a bitmap's storage depth to the reported pixel format. Only 32-bit storage can report ARGB,
// and only when the caller says alpha is meaningful, so pf32bit with alpha false reports
// Format32bppRGB.
TGPPixelFormat FormatOf(const TBitmap& bmp, bool alpha) {
    switch (bmp.PixelFormat()) {
        case TPixelFormat::pf1bit: return TGPPixelFormat::Format1bppIndexed;
        case TPixelFormat::pf4bit: return TGPPixelFormat::Format4bppIndexed;
        case TPixelFormat::pf8bit: return TGPPixelFormat::Format8bppIndexed;
        case TPixelFormat::pf24bit: return TGPPixelFormat::Format24bppRGB;
        case TPixelFormat::pf32bit: return alpha ? TGPPixelFormat::Format32bppARGB : TGPPixelFormat::Format32bppRGB;
    }
    // Reached only for a pixel format value outside the five cases above.
    return TGPPixelFormat::Format24bppRGB;
}

// Reads the whole rest of the stream; images are decoded from memory.
std::string ReadAll(TStream& stream) {
    // Counts from the current position, so bytes before it are never decoded; a stream already at
    // or past its end yields an empty string.
    const int64_t remaining = stream.GetSize() - stream.GetPosition();
    if (remaining <= 0) return {};
    // Beyond the largest bitmap an image file cannot be one this stand-in decodes.
    const size_t n = static_cast<size_t>(std::min<int64_t>(remaining, int64_t{TBitmap::MaxBytes} + 4096));
    std::string bytes(n, '\0');
    size_t done = 0;
    while (done < n) {
        // Each read asks for at most 1 << 30 bytes so the count fits the int32_t parameter; a
        // short or failed read ends the loop and the string is shrunk to what arrived.
        const int32_t got = stream.Read(bytes.data() + done, static_cast<int32_t>(std::min<size_t>(n - done, 1 << 30)));
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace

TGPImage::TGPImage() = default;
TGPImage::~TGPImage() = default;
TGPImage::TGPImage(const TGPImage&) = default;

TGPStatus TGPImage::LoadFromStream(TStream& Stream, bool UseEmbeddedColorProfile, std::unique_ptr<TGPImage>& Image,
                                   const TImageDecodeLimits* Limits) {
    (void)UseEmbeddedColorProfile;
    // A null limits pointer means the default-constructed limits apply.
    const TImageDecodeLimits limits = Limits ? *Limits : TImageDecodeLimits();
    if (!GdiplusStarted()) return TGPStatus::GdiplusNotInitialized;
    // A memory stream is read where it lies: an image drawn from memory is not copied before decoding.
    auto* memory = dynamic_cast<TMemoryStream*>(&Stream);
    std::string owned;
    std::string_view data;
    if (memory) {
        // The position is clamped into [0, size] so substr never starts past the end; a memory
        // stream at its end gives an empty view, which matches no signature and is then rejected
        // by the JPEG/TIFF probe.
        const int64_t at = std::clamp<int64_t>(memory->GetPosition(), 0, memory->GetSize());
        data = std::string_view(memory->Bytes()).substr(static_cast<size_t>(at));
    } else {
        owned = ReadAll(Stream);
        data = owned;
    }
    auto image = std::make_unique<TGPImage>();
    // The format is chosen by signature: two bytes for BMP, eight for PNG, and anything else is
    // offered to the JPEG and TIFF decoders.
    if (data.size() >= 2 && data[0] == 'B' && data[1] == 'M') {
        TFrame frame;
        try {
            if (memory) {
                frame.Pixels.LoadFromStream(*memory);
            } else {
                // The bytes read from a non-memory stream are moved into a temporary memory stream
                // so the bitmap loader can read them from offset zero.
                TMemoryStream copy(std::move(owned));
                frame.Pixels.LoadFromStream(copy);
            }
            // The pixel budget is checked only after the bitmap is loaded, and exceeding it
            // reports OutOfMemory rather than a format error; for example 10000 × 10000 =
            // 100000000 pixels fails whenever MaxPixels is smaller.
            if (int64_t{frame.Pixels.Width()} * frame.Pixels.Height() > limits.MaxPixels) return TGPStatus::OutOfMemory;
        } catch (const Exception&) {
            // Any loader exception, such as a malformed header, is reported as an unknown format.
            return TGPStatus::UnknownImageFormat;
        }
        frame.Format = FormatOf(frame.Pixels, false);
        image->Frames_.push_back(std::move(frame));
    } else if (data.size() >= 8 && static_cast<uint8_t>(data[0]) == 0x89 && data.compare(1, 3, "PNG") == 0) {
        TPNGDecoded png;
        try {
            // A false return means the bytes are not a PNG the decoder accepts; an exception
            // thrown by the decoder is reported as OutOfMemory instead.
            if (!DecodePNG(data, png, limits)) return TGPStatus::UnknownImageFormat;
        } catch (const Exception&) {
            return TGPStatus::OutOfMemory;
        }
        image->DpiX = png.DpiX;
        image->DpiY = png.DpiY;
        // The Format field is overwritten on the next line from the moved-in pixels and the PNG's
        // alpha flag.
        image->Frames_.push_back({std::move(png.Pixels), png.Alpha, TGPPixelFormat::Format24bppRGB});
        image->Frames_.back().Format = FormatOf(image->Frames_.back().Pixels, png.Alpha);
    } else {
        std::vector<TDecodedFrame> frames;
        // An empty frame list counts as a decode failure, so a returned image always holds at
        // least one frame.
        if (!DecodeJPEGOrTIFF(data, frames, limits) || frames.empty()) return TGPStatus::UnknownImageFormat;
        for (TDecodedFrame& f : frames) {
            // Every frame overwrites the image-wide resolution, so the last decoded page's DPI is
            // the one reported.
            image->DpiX = f.DpiX;
            image->DpiY = f.DpiY;
            image->Frames_.push_back({std::move(f.Pixels), false, TGPPixelFormat::Format24bppRGB});
            image->Frames_.back().Format = FormatOf(image->Frames_.back().Pixels, false);
        }
    }
    // Image is assigned only on success; every failure return leaves the caller's pointer as it
    // was.
    Image = std::move(image);
    return TGPStatus::Ok;
}

// Copies the bitmap and hands the copy to the move overload.
std::unique_ptr<TGPImage> TGPImage::FromBitmap(const TBitmap& Bitmap, bool Alpha) { return FromBitmap(TBitmap(Bitmap), Alpha); }

std::unique_ptr<TGPImage> TGPImage::FromBitmap(TBitmap&& Bitmap, bool Alpha) {
    auto image = std::make_unique<TGPImage>();
    // Alpha is kept only for 32-bit bitmaps: a pf24bit bitmap passed with Alpha true gives
    // Format24bppRGB and HasAlpha false.
    const bool alpha = Alpha && Bitmap.PixelFormat() == TPixelFormat::pf32bit;
    const TGPPixelFormat format = FormatOf(Bitmap, alpha);
    image->Frames_.push_back({std::move(Bitmap), alpha, format});
    return image;
}

TGPStatus TGPImage::Save(TStream& Stream, const std::array<uint8_t, 16>& Encoder) const {
    if (Frames_.empty()) return TGPStatus::InvalidParameter;
    // Only the active frame is written, so a multi-page image saves the page last chosen with
    // SelectActiveFrame.
    const TFrame& frame = Frames_[Active_];
    try {
        if (Encoder == kBmpEncoder) {
            frame.Pixels.SaveToStream(Stream);
            return TGPStatus::Ok;
        }
        if (Encoder == kPngEncoder) {
            // Only the horizontal resolution is passed to the PNG and TIFF encoders.
            Stream.WriteString(EncodePNG(frame.Pixels, frame.Alpha, DpiX));
            return TGPStatus::Ok;
        }
        if (Encoder == kTiffEncoder) {
            Stream.WriteString(EncodeTIFF(frame.Pixels, DpiX));
            return TGPStatus::Ok;
        }
        if (Encoder == kGifEncoder) {
            Stream.WriteString(EncodeGIF(frame.Pixels));
            return TGPStatus::Ok;
        }
    } catch (const Exception&) {
        // Any encoder exception is reported as Win32Error.
        return TGPStatus::Win32Error;
    }
    return TGPStatus::FileNotFound;  // GDI+'s answer for an encoder it does not have
}

// Width, Height, PixelFormat and Pixels all answer for the active frame, and fall back to zero,
// 24-bit RGB or an empty bitmap when there are no frames.
int32_t TGPImage::Width() const { return Frames_.empty() ? 0 : Frames_[Active_].Pixels.Width(); }
int32_t TGPImage::Height() const { return Frames_.empty() ? 0 : Frames_[Active_].Pixels.Height(); }
TGPPixelFormat TGPImage::PixelFormat() const {
    return Frames_.empty() ? TGPPixelFormat::Format24bppRGB : Frames_[Active_].Format;
}
double TGPImage::HorizontalResolution() const { return DpiX; }
double TGPImage::VerticalResolution() const { return DpiY; }
int32_t TGPImage::FrameCount() const { return static_cast<int32_t>(Frames_.size()); }

TGPStatus TGPImage::SelectActiveFrame(int32_t Index) {
    // Valid indexes run from 0 to FrameCount() - 1; an out-of-range index leaves the active frame
    // unchanged.
    if (Index < 0 || Index >= FrameCount()) return TGPStatus::InvalidParameter;
    Active_ = Index;
    return TGPStatus::Ok;
}

const TBitmap& TGPImage::Pixels() const {
    // A function-local static gives a reference that outlives the call when the image has no
    // frames.
    static const TBitmap kEmpty;
    return Frames_.empty() ? kEmpty : Frames_[Active_].Pixels;
}

bool TGPImage::HasAlpha() const { return !Frames_.empty() && Frames_[Active_].Alpha; }

void TGPImageAttributes::SetColorKeys(TGPARGB Low, TGPARGB High) {
    // The key is a Low..High range; ClearColorKey only drops the flag, so KeyLow and KeyHigh keep
    // their last values.
    HasColorKey = true;
    KeyLow = Low;
    KeyHigh = High;
}

void TGPImageAttributes::ClearColorKey() { HasColorKey = false; }

std::vector<TGPImageCodecInfo> GetImageEncoders() {
    // Lists the four encoders that Save recognises, in this order.
    return {{kBmpEncoder, "image/bmp", "BMP"},
            {kGifEncoder, "image/gif", "GIF"},
            {kTiffEncoder, "image/tiff", "TIFF"},
            {kPngEncoder, "image/png", "PNG"}};
}

}  // namespace brinvale
