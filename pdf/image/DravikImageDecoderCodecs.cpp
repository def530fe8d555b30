// The codec paths of the image decoder: DCT (JPEG), JPX (JPEG 2000), CCITT fax with its TIFF fall-back, and
// JBIG2. Each hands the codec's picture to the sample conversion, reduced to the size it is drawn at.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "pdf/core/DravikExtra.h"
#include "pdf/image/DravikCCITT.h"
#include "pdf/image/DravikICC.h"
#include "pdf/image/DravikImageDecoder.h"
#include "pdf/image/DravikImageDecoderInternal.h"
#include "pdf/image/DravikJBIG2.h"
#include "pdf/image/DravikJPEG.h"
#include "pdf/image/DravikJpeg2000Bitmap.h"
#include "pdf/image/DravikTIFF.h"

namespace brinvale {

using imagedecoder::TRowSink;

int32_t TPDFImageDecoder::CodecInteger(std::string_view Key, int32_t Default) const {
    for (const auto& [key, value] : CodecParms_)
        if (key == Key && IsPDFNumber(value))
            return static_cast<int32_t>(std::clamp<double>(PDFStrToFloat(value), INT32_MIN, INT32_MAX));
    return Default;
}

bool TPDFImageDecoder::CodecFlag(std::string_view Key) const {
    for (const auto& [key, value] : CodecParms_)
        if (key == Key) return value == "true";
    return false;
}

template <typename TFill>
void TPDFImageDecoder::TakeBilevel(int32_t PictureWidth, int32_t PictureHeight, TPaletteEntry Entry0,
                                   TPaletteEntry Entry1, uint16_t Sample1, TFill&& Fill) {
    NativeWidth_ = PictureWidth;
    NativeHeight_ = PictureHeight;
    // A colour key masks the pixels whose sample (0 or 1, before Decode) lies in its one range.
    bool keyed[2] = {false, false};
    if (MaskKind_ == MaskColorKey) {
        if (ColorKey_.size() != 2) {
            Warn("the /Mask array needs 2 numbers; the colour key is ignored");
        } else {
            for (uint16_t bit = 0; bit < 2; ++bit) {
                const double sample = bit ? Sample1 : 1 - Sample1;
                keyed[bit] = sample >= ColorKey_[0] && sample <= ColorKey_[1];
            }
        }
        MaskKind_ = MaskNone;
    }
    const bool useKey = keyed[0] || keyed[1];
    const bool stencil = MaskKind_ == MaskStencil && !IsMask_;
    const int32_t targetWidth = imagedecoder::ReducedSide(PictureWidth, DisplayWidth_);
    const int32_t targetHeight = imagedecoder::ReducedSide(PictureHeight, DisplayHeight_);
    TRowSink sink(TRowSink::TKind::Bits1, PictureWidth, PictureHeight, targetWidth, targetHeight,
                  WantsBMP(stencil || useKey));
    // The key's mask takes the same rows: black where a pixel is masked, white where it is painted.
    std::unique_ptr<TRowSink> keySink;
    if (useKey)
        keySink = std::make_unique<TRowSink>(TRowSink::TKind::Bits1, PictureWidth, PictureHeight, targetWidth, targetHeight);
    for (int32_t y = 0; y < PictureHeight; ++y) {
        uint8_t* row = sink.Row();
        std::memset(row, 0, static_cast<size_t>(sink.BytesPerRow()));
        Fill(y, row, sink.BytesPerRow());
        if (keySink) keySink->CommitRow(row);
        sink.Commit();
    }
    Reduced_ = Reduced_ || sink.Reduced();
    TakeSink(sink, {Entry0, Entry1});
    DecodeText_ = imagedecoder::IdentityDecodeText(1);
    Decoded_ = true;
    if (keySink) {
        const TPaletteEntry masked{0, 0, 0}, painted{255, 255, 255};
        MaskBitmap_ = keySink->Finish({keyed[0] ? masked : painted, keyed[1] ? masked : painted});
        MaskKind_ = MaskImage;
        MaskDecodeText_.clear();
    }
    if (stencil) StencilToOutput();
}

// ---- DCT ----

void TPDFImageDecoder::DecodeDCT() {
    Decoded_ = true;
    if (Data_.size() >= 3 && Data_[0] == '\n' && static_cast<uint8_t>(Data_[1]) == 0xFF &&
        static_cast<uint8_t>(Data_[2]) == 0xD8)
        Data_.erase(0, 1);
    std::string ownProfile = ICCProfile_.empty() && !IsMask_ ? JPEGEmbeddedICCProfile(Data_) : std::string();
    TPDFJPEGImage jpeg;
    jpeg.SetColorManager(ColorManager_);
    jpeg.Limits.MaxPixels = std::min<uint64_t>(jpeg.Limits.MaxPixels, uint64_t(Limits().MaxImagePixels));
    jpeg.LoadFromBytes(std::move(Data_));
    Data_.clear();
    const int32_t w = jpeg.Data().Width, h = jpeg.Data().Height;
    if (jpeg.GetEmpty() || w <= 0 || h <= 0) {
        Warn("the JPEG data is empty");
        Decoded_ = false;
        return;
    }
    const int32_t components = jpeg.Data().Components;
    if (CodecSamplesDiffer(w, h, components, Bits_)) {
        // Decoded whole, CMYK as stored.
        jpeg.KeepCMYK = true;
        const TBitmap& picture = jpeg.Bitmap();
        for (const std::string& m : jpeg.Warnings()) Warn("JPEG: " + m);
        TakeCodecSamples(picture, picture.PixelFormat() == TPixelFormat::pf32bit, Bits_);
        return;
    }
    // The JPEG's own profile stands in when the colour space brings none.
    if (ICCProfile_.empty()) ICCProfile_ = std::move(ownProfile);
    // libjpeg scales by 1/2, 1/4 or 1/8 while decoding: the largest step that keeps the size it is drawn at.
    const int32_t tw = imagedecoder::ReducedSide(w, DisplayWidth_), th = imagedecoder::ReducedSide(h, DisplayHeight_);
    int32_t shift = 0;
    while (shift < 3 && (w + (2 << shift) - 1) / (2 << shift) >= tw && (h + (2 << shift) - 1) / (2 << shift) >= th)
        ++shift;
    jpeg.ScaleShift = shift;
    // CMYK samples as stored, unless the Decode array inverts them (Adobe's inverted CMYK).
    const bool cmyk = ColorSpace_ == "DeviceCMYK";
    bool identity = Decode_.empty();
    if (Decode_.size() == 8) {
        identity = true;
        for (size_t i = 0; i < 8; ++i) identity = identity && Decode_[i] == double(i % 2);
    }
    // A CMYK profile needs the samples themselves: they go through the Decode array (which undoes Adobe's
    // inversion) and then the profile. A profile that cannot be used leaves the colour manager's conversion.
    bool cmykProfile = false;
    if (cmyk && !ICCProfile_.empty()) {
        PrepareICC(4);
        cmykProfile = ICC_ != nullptr;
    }
    // A colour key compares the CMYK samples themselves as well.
    const bool cmykKey = cmyk && MaskKind_ == MaskColorKey && ColorKey_.size() == 8;
    if (cmykProfile || cmykKey)
        jpeg.KeepCMYK = true;
    else if (cmyk && identity)
        jpeg.UseStoredCMYK();
    const TBitmap& picture = jpeg.Bitmap();
    for (const std::string& w : jpeg.Warnings()) Warn("JPEG: " + w);
    if (cmykProfile || cmykKey) {
        // Four components here: a picture of another count was read as samples above.
        TakeCodecPicture(picture, picture.PixelFormat() == TPixelFormat::pf32bit, false);
    } else {
        // Grey and RGB profiles apply to the decoded picture when it has their number of components.
        if (!ICCProfile_.empty() && (cmyk || jpeg.Data().GrayFile != (ColorSpace_ == "DeviceGray"))) {
            Warn("the ICC profile of a JPEG image in " + ColorSpace_ + " is not applied");
            ICCProfile_.clear();
        }
        PrepareICC(ComponentCount());
        TakeCodecPicture(picture, false, false);
    }
    NativeWidth_ = w;
    NativeHeight_ = h;
    Reduced_ = Reduced_ || shift > 0;
}

// ---- JPEG 2000 ----

// OpenJPEG's errors and warnings become the render's warnings; its progress notes ("info: ...") do not.
void TPDFImageDecoder::WarnCodecMessages(const std::vector<std::string>& Messages) {
    for (const std::string& m : Messages)
        if (!m.starts_with("info: ")) Warn("JPEG 2000: " + m);
}

void TPDFImageDecoder::DecodeJPX() {
    TJpeg2000Bitmap picture;
    bool cmyk = ColorSpace_ == "DeviceCMYK";
    picture.SetNoAlpha(cmyk);
    picture.Limits.MaxPixels = std::min<uint64_t>(picture.Limits.MaxPixels, uint64_t(Limits().MaxImagePixels));
    picture.Limits.MaxTileComponents =
        std::min<uint64_t>(picture.Limits.MaxTileComponents, uint64_t(Limits().MaxJpeg2000TileComponents));
    picture.Limits.MaxComponents =
        std::min<uint32_t>(picture.Limits.MaxComponents, uint32_t(Limits().MaxJpeg2000Components));
    TMemoryStream stream(std::move(Data_));
    Data_.clear();
    try {
        picture.LoadFromStream(stream);
    } catch (const EJpeg2000Error& e) {
        Warn(std::string("JPEG 2000: ") + e.what());
        WarnCodecMessages(picture.Messages());
        Decoded_ = false;
        return;
    }
    WarnCodecMessages(picture.Messages());
    // The file's own profile counts only when the dictionary names no colour space; it then also says
    // what the components are.
    const std::string& own = picture.ICCProfile();
    if (ColorSpace_.empty() && ICCProfile_.empty() && !IsMask_ && own.size() >= 20) {
        const std::string_view space = std::string_view(own).substr(16, 4);
        const TPixelFormat format = picture.PixelFormat();
        if (space == "GRAY" && format == TPixelFormat::pf8bit)
            ColorSpace_ = "DeviceGray";
        else if (space == "RGB " && (format == TPixelFormat::pf24bit || format == TPixelFormat::pf32bit))
            ColorSpace_ = "DeviceRGB";
        else if (space == "CMYK" && format == TPixelFormat::pf32bit)
            ColorSpace_ = "DeviceCMYK", cmyk = true;
        if (ColorSpace_.empty())
            Warn("the ICC profile of the JPEG 2000 data does not fit its components; it is not applied");
        else
            ICCProfile_ = own;
    }
    const bool cmykPicture = cmyk && picture.PixelFormat() == TPixelFormat::pf32bit;
    if (CodecSamplesDiffer(picture.Width(), picture.Height(),
                           imagedecoder::PictureChannels(picture.PixelFormat(), cmykPicture), 8)) {
        // JPEG 2000 samples are 8 bits whatever the dictionary says.
        if (CheckSize()) TakeCodecSamples(picture, cmykPicture, 8);
        return;
    }
    PrepareICC(ColorSpace_ == "Indexed" ? BaseComponents_ : ComponentCount());
    // Alpha in the data is the image's soft mask when /SMaskInData asks for it.
    TakeCodecPicture(picture, cmykPicture, picture.AlphaDefined() && !cmyk && SMaskInData_ != 0);
}

// ---- CCITT fax ----

void TPDFImageDecoder::DecodeCCITT() {
    Decoded_ = true;
    const int32_t k = CodecInteger("K", 0);
    const bool align = CodecFlag("EncodedByteAlign");
    const bool blackIs1 = CodecFlag("BlackIs1");
    const int32_t columns = CodecInteger("Columns", 1728);
    const size_t maxOutput = static_cast<size_t>(std::min<int64_t>(int64_t(kCCITTMaxOutputBytes), Limits().MaxImagePixels / 8 + 1));
    if (!TDVKCCITTDecoder::ValidGeometry(columns, Height_, maxOutput)) {
        Warn("CCITT fax data of " + ByteIntToStr(columns) + " columns and " + ByteIntToStr(Height_) +
             " rows is not decoded");
        Decoded_ = false;
        return;
    }
    TDVKCCITTDecoder decoder(columns, Height_, 1, align, false, maxOutput);
    TCCITTByteArray rows;
    if (k < 0) {
        if (!decoder.DecodeGroup4(rows, Data_)) {
            CCITTFallback(k, align, columns, blackIs1);
            return;
        }
    } else if (k == 0) {
        decoder.DecodeGroup3OneD(rows, Data_);
    } else {
        decoder.DecodeGroup3TwoD(rows, Data_);  // its EInvalidOperation passes to the interpreter
    }
    TPaletteEntry e0, e1;
    BilevelPalette(blackIs1, e0, e1);
    const size_t rowBytes = decoder.RowBytes();
    // Rows are Columns wide; the picture is /Width wide, cut or filled with white. A set bit is black:
    // sample 1 with BlackIs1, else 0.
    TakeBilevel(Width_, Height_, e0, e1, blackIs1 ? 1 : 0, [&](int32_t y, uint8_t* row, int32_t bytes) {
        const size_t at = static_cast<size_t>(y) * rowBytes;
        if (at + rowBytes > rows.size()) return;
        std::memcpy(row, rows.data() + at, std::min<size_t>(rowBytes, static_cast<size_t>(bytes)));
        if (columns < Width_ && columns % 8) row[columns / 8] &= static_cast<uint8_t>(0xFF00 >> (columns % 8));
    });
}

// Data the fax decoder rejects goes through libtiff, wrapped as a one-strip TIFF file.
void TPDFImageDecoder::CCITTFallback(int32_t K, bool ByteAlign, int32_t Columns, bool BlackIs1) {
    TPDFTIFFMaker maker;
    maker.Coding = K < 0 ? 1 : K == 0 ? 4 : 5;
    maker.ByteAlign = ByteAlign;
    maker.Rows = static_cast<uint32_t>(Height_);
    maker.Columns = static_cast<uint32_t>(Columns);
    // libtiff has no byte-aligned Group 4: such data is drawn as a blank page.
    maker.StripData = K < 0 && ByteAlign ? MakeBlankGroup4Data(Data_, Height_, Columns) : Data_;
    const bool stencil = MaskKind_ == MaskStencil && !IsMask_;
    const bool inverted = StencilInverted();
    maker.Photometric = (BlackIs1 != inverted) != stencil;
    maker.XResolution = maker.YResolution = 0;
    TTIFFImage image;
    std::vector<std::string> messages;
    const bool ok = ReadTIFFImage(maker.SaveToString(), image, &messages, uint64_t(Limits().MaxImagePixels));
    for (const std::string& m : messages) Warn("CCITT fax (TIFF): " + m);
    if (!ok || image.Width <= 0 || image.Height <= 0) {
        Warn("the CCITT fax data could not be decoded");
        Decoded_ = false;
        return;
    }
    Warn("the CCITT fax data was decoded through the TIFF fall-back");
    // libtiff gives black and white: a set bit is white (a stencil's painted samples), the sample that
    // Decode takes to 1.
    TakeBilevel(image.Width, image.Height, {0, 0, 0}, {255, 255, 255}, inverted ? 0 : 1,
                [&](int32_t y, uint8_t* row, int32_t) {
        const uint32_t* px = image.Pixels.data() + static_cast<size_t>(y) * image.Width;
        for (int32_t x = 0; x < image.Width; ++x) {
            const uint32_t p = px[x];
            const uint32_t luma = ((p >> 16) & 0xFF) * 30 + ((p >> 8) & 0xFF) * 59 + (p & 0xFF) * 11;
            if (luma >= 128 * 100) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
    });
}

// ---- JBIG2 ----

void TPDFImageDecoder::DecodeJBIG2() {
    TJBIG2Limits limits;
    limits.MaxBitmapPixels = std::min<uint64_t>(limits.MaxBitmapPixels, uint64_t(Limits().MaxImagePixels));
    TDVKJBIG2Decoder decoder(limits);
    const bool ok = Globals_.empty() ? decoder.Decode(TJBIG2ByteArray(Data_.begin(), Data_.end()))
                                     : decoder.DecodeWithGlobals(Data_, Globals_);
    for (const std::string& w : decoder.Warnings()) Warn("JBIG2: " + w);
    if (!ok || decoder.Width <= 0 || decoder.Height <= 0) {
        Decoded_ = false;
        return;
    }
    TPaletteEntry e0, e1;
    // A JBIG2 set pixel is black, sample 0.
    BilevelPalette(false, e0, e1);
    const int32_t width = decoder.Width;
    const uint8_t* pixels = decoder.Scanlines.data();
    TakeBilevel(width, decoder.Height, e0, e1, 0, [&](int32_t y, uint8_t* row, int32_t) {
        const uint8_t* in = pixels + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < width; ++x)
            if (in[x]) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    });
}

}  // namespace brinvale
