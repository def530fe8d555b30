// Sample conversion of the image decoder: raw samples of every supported colour space and bit depth, with
// their Decode array, to grey or blue-green-red rows; colour keys turned into masks; the pictures of the
// codecs taken through the same conversion.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikMath.h"
#include "pdf/image/DravikICC.h"
#include "pdf/image/DravikImageDecoder.h"
#include "pdf/image/DravikImageDecoderInternal.h"
#include "platform/PlatformPNG.h"

namespace brinvale {

namespace imagedecoder {

// Converts the samples of one colour space (its Decode array applied) to colours. Tables are built once
// per image by sample level, so a pixel costs a few lookups; spaces that need a function per colour
// (CMYK, Lab, DeviceN) remember the colours they have already worked out.
class TSampleConverter {
public:
    TSampleConverter(TPDFImageDecoder& Decoder, const std::string& Space, int32_t Bits, bool UseDecode)
        : D(Decoder), Space_(Space), Bits_(Bits) {
        Components_ = Space == "DeviceRGB" || Space == "Lab"       ? 3
                      : Space == "DeviceCMYK"                     ? 4
                      : Space == "DeviceN" && Decoder.DeviceN_    ? std::max(Decoder.DeviceN_->ColourantCount(), 1)
                                                                  : 1;
        Usable_ = Space == "DeviceGray" || Space == "DeviceRGB" || Space == "DeviceCMYK" || Space == "Lab" ||
                  Space == "Separation" || Space == "DeviceN" || (Space == "Indexed" && !Decoder.BaseName_.empty());
        if (Space == "Indexed" && Bits > 8) Usable_ = false;
        if (!Usable_) return;
        Levels_ = Bits >= 16 ? 256 : (1 << Bits);
        const double max = Bits >= 16 ? 255.0 : double((1 << Bits) - 1);
        // Default Decode ranges; a Decode array of the wrong length is not used.
        std::vector<double> ranges;
        for (int32_t c = 0; c < Components_; ++c) ranges.insert(ranges.end(), {0.0, 1.0});
        if (Space == "Indexed") ranges = {0.0, max};
        if (Space == "Lab") {
            const TPDFLabColorSpace defaults;
            const TPDFLabColorSpace* lab = Decoder.Lab_ ? Decoder.Lab_.get() : &defaults;
            ranges = {0.0, 100.0, lab->AMin, lab->AMax, lab->BMin, lab->BMax};
        }
        if (UseDecode)
            std::copy_n(Decoder.Decode_.begin(), std::min(Decoder.Decode_.size(), ranges.size()), ranges.begin());
        Values_.assign(static_cast<size_t>(Components_), std::vector<double>(static_cast<size_t>(Levels_)));
        Bytes_.assign(static_cast<size_t>(Components_), std::vector<uint8_t>(static_cast<size_t>(Levels_)));
        for (int32_t c = 0; c < Components_; ++c) {
            const double lo = ranges[static_cast<size_t>(2 * c)], hi = ranges[static_cast<size_t>(2 * c + 1)];
            for (int32_t level = 0; level < Levels_; ++level) {
                const double v = lo + level * (hi - lo) / max;
                Values_[c][level] = v;
                Bytes_[c][level] = static_cast<uint8_t>(std::clamp<int64_t>(RoundHalfEven(std::clamp(v, 0.0, 1.0) * 255), 0, 255));
            }
        }
        // The embedded profile converts the samples (or an Indexed lookup's entries) when it is made for
        // as many components as they have.
        const int32_t iccComponents = Space == "Indexed" ? Decoder.BaseComponents_ : Components_;
        if (UseDecode && Decoder.ICC_ && Decoder.ICC_->Components() == iccComponents &&
            (Space == "DeviceGray" || Space == "DeviceRGB" || Space == "DeviceCMYK" ||
             (Space == "Indexed" && (Decoder.BaseName_ == "DeviceGray" || Decoder.BaseName_ == "DeviceRGB" ||
                                     Decoder.BaseName_ == "DeviceCMYK"))))
            ICC_ = Decoder.ICC_.get();
        // CalGray and CalRGB samples go through the space's own conversion (a Decode is already in the values).
        if (UseDecode && Decoder.Cal_ && !ICC_) Cal_ = Decoder.Cal_.get();
        if (Cal_ && Space == "DeviceGray") {
            // Grey stays grey: the white point is adapted to sRGB's.
            for (int32_t level = 0; level < Levels_; ++level)
                Bytes_[0][static_cast<size_t>(level)] = ColorGreen(Cal_->ToColor(&Values_[0][static_cast<size_t>(level)], 1));
        }
        if (Space == "Indexed") BuildIndexed();
        if (Space == "Separation") BuildSeparation();
        if (Space == "Lab") LabComponentsToColor(D.Lab_.get(), 0, 0, 0, D.ColorManager_);
    }

    bool Usable() const { return Usable_; }
    // True when pictures of this format convert to themselves: 24-bit RGB, or 8-bit grey through an identity
    // palette, with no Decode array in effect.
    bool IdentityFor(TPixelFormat Format, const std::vector<TPaletteEntry>& Palette) const {
        if (ICC_ || (Cal_ && Space_ == "DeviceRGB")) return false;
        for (const auto& bytes : Bytes_)
            for (int32_t level = 0; level < Levels_; ++level)
                if (Bits_ != 8 || bytes[static_cast<size_t>(level)] != level) return false;
        if (Space_ == "DeviceRGB") return Format == TPixelFormat::pf24bit;
        if (Space_ != "DeviceGray" || Format != TPixelFormat::pf8bit || Palette.size() != 256) return false;
        for (size_t i = 0; i < 256; ++i)
            if (Palette[i].Red != i || Palette[i].Green != i || Palette[i].Blue != i) return false;
        return true;
    }
    int32_t Components() const { return Components_; }
    // One grey byte a pixel, else blue, green, red.
    bool Gray() const {
        return !ICC_ && (Space_ == "DeviceGray" || (Space_ == "Indexed" && D.BaseName_ == "DeviceGray"));
    }

    // Level of a raw sample (16-bit samples by their high byte).
    int32_t Level(uint32_t Raw) const { return Bits_ >= 16 ? static_cast<int32_t>(Raw >> 8) : static_cast<int32_t>(Raw); }

    void Convert(const uint16_t* Raw, int32_t Count, uint8_t* Out) {
        const int32_t n = Components_;
        if (ICC_ && Space_ != "Indexed") {
            // The samples as bytes with their Decode applied, then through the profile.
            Work_.resize(static_cast<size_t>(Count) * n);
            for (int32_t i = 0; i < Count; ++i)
                for (int32_t c = 0; c < n; ++c)
                    Work_[static_cast<size_t>(i) * n + c] = Bytes_[c][Level(Raw[static_cast<size_t>(i) * n + c])];
            ICC_->Apply(Work_.data(), Out, Count);
            return;
        }
        if (Space_ == "DeviceGray") {
            const uint8_t* t = Bytes_[0].data();
            for (int32_t i = 0; i < Count; ++i) Out[i] = t[Level(Raw[i])];
        } else if (Space_ == "Indexed") {
            const bool gray = Gray();
            for (int32_t i = 0; i < Count; ++i) {
                const TColor c = IndexColor_[static_cast<size_t>(Index(Raw[i]))];
                if (gray) {
                    Out[i] = ColorRed(c);
                } else {
                    Out[3 * i] = ColorBlue(c), Out[3 * i + 1] = ColorGreen(c), Out[3 * i + 2] = ColorRed(c);
                }
            }
        } else if (Space_ == "DeviceRGB" && !Cal_) {
            for (int32_t i = 0; i < Count; ++i, Raw += 3, Out += 3) {
                Out[0] = Bytes_[2][Level(Raw[2])];
                Out[1] = Bytes_[1][Level(Raw[1])];
                Out[2] = Bytes_[0][Level(Raw[0])];
            }
        } else if (Space_ == "Separation") {
            for (int32_t i = 0; i < Count; ++i, Out += 3) Store(SeparationColor_[static_cast<size_t>(Level(Raw[i]))], Out);
        } else {
            // CMYK, Lab, CalRGB, DeviceN: a colour per distinct sample combination.
            for (int32_t i = 0; i < Count; ++i, Raw += n, Out += 3) Store(Combined(Raw), Out);
        }
    }

    TColor ColorOf(const uint16_t* Raw) {
        uint8_t out[3];
        Convert(Raw, 1, out);
        if (Gray()) return out[0] | (out[0] << 8) | (out[0] << 16);
        return out[2] | (out[1] << 8) | (out[0] << 16);
    }

private:
    static void Store(TColor C, uint8_t* Out) {
        Out[0] = ColorBlue(C);
        Out[1] = ColorGreen(C);
        Out[2] = ColorRed(C);
    }

    int32_t Index(uint32_t Raw) const {
        const double v = Values_[0][static_cast<size_t>(std::min<int32_t>(Level(Raw), Levels_ - 1))];
        // A decoded index between two entries takes the lower one, as readers take it.
        return static_cast<int32_t>(std::clamp<double>(std::floor(v + 1e-9), 0, std::max(D.Hival_, 0)));
    }

    TColor Combined(const uint16_t* Raw) {
        const int32_t n = Components_;
        uint64_t key = 0;
        const bool keyed = n <= 8;
        for (int32_t c = 0; c < n && keyed; ++c) key = key << 8 | static_cast<uint64_t>(Level(Raw[c]));
        if (keyed) {
            if (HaveLast_ && key == LastKey_) return LastColor_;
            if (auto it = Memo_.find(key); it != Memo_.end()) return Remember(key, it->second);
        }
        TColor color = 0;
        TPDFSimpleColorManager* m = D.ColorManager_;
        if (Space_ == "DeviceCMYK") {
            color = m->RGBToColor(m->CMYKToRGB({Value(0, Raw), Value(1, Raw), Value(2, Raw), Value(3, Raw)}));
        } else if (Space_ == "Lab") {
            color = m->RGBToColor(m->LabToRGB(Value(0, Raw), Value(1, Raw), Value(2, Raw)));
        } else if (Space_ == "DeviceRGB" && Cal_) {
            const double v[3] = {Value(0, Raw), Value(1, Raw), Value(2, Raw)};
            color = Cal_->ToColor(v, 3);
        } else if (Space_ == "DeviceN" && D.DeviceN_) {
            TPDFDeviceNColor tints(static_cast<size_t>(n));
            for (int32_t c = 0; c < n; ++c) tints[static_cast<size_t>(c)] = Value(c, Raw);
            D.DeviceN_->SetTints(tints);
            color = D.DeviceN_->CurrentColor();
        }
        if (keyed) {
            // Photographs have millions of colours: the memo is a cache, not a table of all of them.
            if (Memo_.size() >= kMaxMemo) Memo_.clear();
            Memo_.emplace(key, color);
            return Remember(key, color);
        }
        return color;
    }

    TColor Remember(uint64_t Key, TColor Color) {
        HaveLast_ = true;
        LastKey_ = Key;
        LastColor_ = Color;
        return Color;
    }

    double Value(int32_t C, const uint16_t* Raw) const { return Values_[C][static_cast<size_t>(Level(Raw[C]))]; }

    void BuildIndexed() {
        TPDFSimpleColorManager* m = D.ColorManager_;
        const std::string& base = D.BaseName_;
        const int32_t n = std::max(D.BaseComponents_, 1);
        IndexColor_.assign(256, 0);
        if (base == "Lab") LabComponentsToColor(D.Lab_.get(), 0, 0, 0, m);
        for (int32_t i = 0; i <= std::max(D.Hival_, 0) && i < 256; ++i) {
            const size_t at = static_cast<size_t>(i) * n;
            if (at + n > D.Lookup_.size()) break;  // beyond the table: black
            auto b = [&](int32_t k) { return static_cast<uint8_t>(D.Lookup_[at + k]); };
            TColor c = 0;
            if (ICC_) {
                uint8_t bgr[3];
                ICC_->Apply(reinterpret_cast<const uint8_t*>(D.Lookup_.data() + at), bgr, 1);
                c = bgr[2] | (bgr[1] << 8) | (bgr[0] << 16);
            } else if (D.Cal_ && (base == "DeviceGray" || base == "DeviceRGB") && D.Cal_->Components() == n) {
                double v[3] = {};
                for (int32_t k = 0; k < n && k < 3; ++k) v[k] = b(k) / 255.0;
                c = D.Cal_->ToColor(v, static_cast<size_t>(n));
            } else if (base == "DeviceGray") {
                c = b(0) | (b(0) << 8) | (b(0) << 16);
            } else if (base == "DeviceRGB") {
                c = b(0) | (b(1) << 8) | (b(2) << 16);
            } else if (base == "DeviceCMYK") {
                c = m->RGBToColor(m->CMYKToRGB({b(0) / 255.0, b(1) / 255.0, b(2) / 255.0, b(3) / 255.0}));
            } else if (base == "Lab") {
                const TPDFLabColorSpace defaults;
                const TPDFLabColorSpace* lab = D.Lab_ ? D.Lab_.get() : &defaults;
                c = m->RGBToColor(m->LabToRGB(b(0) * 100.0 / 255, lab->ScaleAStar(b(1), 255), lab->ScaleBStar(b(2), 255)));
            } else if (base == "Separation" && D.Separation_) {
                D.Separation_->SetTint(b(0) / 255.0);
                c = D.Separation_->CurrentColor();
            } else if (base == "DeviceN" && D.DeviceN_) {
                TPDFDeviceNColor tints(static_cast<size_t>(n));
                for (int32_t k = 0; k < n; ++k) tints[static_cast<size_t>(k)] = b(k) / 255.0;
                D.DeviceN_->SetTints(tints);
                c = D.DeviceN_->CurrentColor();
            }
            IndexColor_[static_cast<size_t>(i)] = c;
        }
        // Indexes above hival are lowered to it.
        for (int32_t i = std::max(D.Hival_, 0) + 1; i < 256; ++i)
            IndexColor_[static_cast<size_t>(i)] = IndexColor_[static_cast<size_t>(std::max(D.Hival_, 0))];
    }

    void BuildSeparation() {
        SeparationColor_.assign(static_cast<size_t>(Levels_), 0);
        if (!D.Separation_) return;
        for (int32_t level = 0; level < Levels_; ++level) {
            D.Separation_->SetTint(Values_[0][static_cast<size_t>(level)]);
            SeparationColor_[static_cast<size_t>(level)] = D.Separation_->CurrentColor();
        }
    }

    static constexpr size_t kMaxMemo = size_t{1} << 16;

    TPDFImageDecoder& D;
    std::string Space_;
    int32_t Bits_;
    int32_t Components_ = 1;
    int32_t Levels_ = 256;
    bool Usable_ = false;
    std::vector<std::vector<double>> Values_;
    std::vector<std::vector<uint8_t>> Bytes_;
    std::vector<TColor> IndexColor_;
    std::vector<TColor> SeparationColor_;
    const TPDFICCTransform* ICC_ = nullptr;
    TPDFColorSpaceConverter* Cal_ = nullptr;
    std::vector<uint8_t> Work_;
    std::unordered_map<uint64_t, TColor> Memo_;
    bool HaveLast_ = false;
    uint64_t LastKey_ = 0;
    TColor LastColor_ = 0;
};

void PixelSamples(const uint8_t* Row, int32_t X, TPixelFormat Format, int32_t Channels,
                  const std::vector<TPaletteEntry>& Palette, uint8_t* Out) {
    if (Channels == 1) {
        const uint8_t v = Row[X];
        Out[0] = Format == TPixelFormat::pf8bit && v < Palette.size() ? Palette[v].Blue : v;
    } else if (Channels == 4) {
        const uint8_t* p = Row + 4 * X;
        for (int32_t c = 0; c < 4; ++c) Out[c] = p[3 - c];
    } else {
        const uint8_t* p = Row + (Format == TPixelFormat::pf32bit ? 4 : 3) * X;
        Out[0] = p[2], Out[1] = p[1], Out[2] = p[0];
    }
}

int32_t PictureChannels(TPixelFormat Format, bool CMYK) {
    return Format == TPixelFormat::pf24bit ? 3 : Format == TPixelFormat::pf32bit ? (CMYK ? 4 : 3) : 1;
}

std::string PictureSamples(const TBitmap& Picture, bool CMYK) {
    const TPixelFormat format = Picture.PixelFormat();
    const int32_t channels = PictureChannels(format, CMYK);
    const int32_t w = Picture.Width(), h = Picture.Height();
    std::string out(size_t(w) * size_t(h) * size_t(channels), '\0');
    auto* o = reinterpret_cast<uint8_t*>(out.data());
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = Picture.ScanLine(y);
        for (int32_t x = 0; x < w; ++x, o += channels) PixelSamples(row, x, format, channels, Picture.Palette(), o);
    }
    return out;
}

// Reads the samples of one row, most significant bits first; bytes past the data read as zero.
void UnpackRow(std::string_view Data, uint64_t Offset, int32_t Count, int32_t Bits, uint16_t* Out) {
    const auto byteAt = [&](uint64_t i) -> uint32_t { return i < Data.size() ? static_cast<uint8_t>(Data[i]) : 0; };
    if (Bits == 8) {
        for (int32_t i = 0; i < Count; ++i) Out[i] = static_cast<uint16_t>(byteAt(Offset + i));
    } else if (Bits == 16) {
        for (int32_t i = 0; i < Count; ++i)
            Out[i] = static_cast<uint16_t>(byteAt(Offset + 2 * uint64_t(i)) << 8 | byteAt(Offset + 2 * uint64_t(i) + 1));
    } else {
        const uint32_t mask = (1u << Bits) - 1;
        for (int32_t i = 0; i < Count; ++i) {
            const uint64_t bit = uint64_t(i) * Bits;
            const uint32_t b = byteAt(Offset + bit / 8);
            Out[i] = static_cast<uint16_t>((b >> (8 - Bits - bit % 8)) & mask);
        }
    }
}

}  // namespace imagedecoder

using imagedecoder::TRowSink;
using imagedecoder::TSampleConverter;

namespace {

TPaletteEntry EntryOf(TColor C) { return {ColorRed(C), ColorGreen(C), ColorBlue(C)}; }

constexpr TPaletteEntry kBlack{0, 0, 0};
constexpr TPaletteEntry kWhite{255, 255, 255};

}  // namespace

void TPDFImageDecoder::ConvertSamples() {
    Decoded_ = true;
    const bool stencil = MaskKind_ == MaskStencil;
    if (Bits_ != 1 && Bits_ != 2 && Bits_ != 4 && Bits_ != 8 && Bits_ != 16) {
        Warn("an image of " + ByteIntToStr(Bits_) + " bits per component is not drawn");
        Decoded_ = false;
        return;
    }
    std::unique_ptr<TSampleConverter> converter;
    if (!stencil) {
        PrepareICC(ColorSpace_ == "Indexed" ? BaseComponents_ : ComponentCount());
        converter = std::make_unique<TSampleConverter>(*this, ColorSpace_, Bits_, true);
        if (!converter->Usable()) {
            Warn("an image in the colour space \"" + ColorSpace_ + "\" is not drawn");
            Decoded_ = false;
            return;
        }
    }
    const int32_t n = stencil ? 1 : converter->Components();
    const uint64_t rowBytes = (uint64_t(Width_) * uint64_t(n) * uint64_t(Bits_) + 7) / 8;
    // Rows the data holds in full are drawn; the rest of the image is not painted, so what lies below shows
    // (as readers leave it). The picture is made of the rows there are and covers the top of the image.
    const auto rows = static_cast<int32_t>(std::min<uint64_t>(uint64_t(Height_), Data_.size() / rowBytes));
    if (rows == 0) {
        Warn("the image has no data for its first row; it is not drawn");
        Decoded_ = false;
        NoDataRows_ = true;
        return;
    }
    if (rows < Height_) {
        Warn("the image data ends after " + ByteIntToStr(rows) + " of " + ByteIntToStr(Height_) +
             " rows; the rest is not drawn");
        Coverage_ = double(rows) / Height_;
    }
    const int32_t targetWidth = imagedecoder::ReducedSide(Width_, DisplayWidth_);
    const int32_t targetHeight = imagedecoder::ReducedSide(rows, DisplayHeight_ * Coverage_);

    // A colour key needs a range (two numbers) for each component.
    const bool keyed = MaskKind_ == MaskColorKey && !stencil;
    if (MaskKind_ == MaskColorKey && ColorKey_.size() != size_t(2 * n)) {
        Warn("the /Mask array needs " + ByteIntToStr(2 * n) + " numbers; the colour key is ignored");
        MaskKind_ = MaskNone;
    }
    const bool useKey = keyed && MaskKind_ == MaskColorKey;

    // Bilevel pictures keep one bit a pixel (or their coverage when reduced), coloured by a palette.
    if (Bits_ == 1 && n == 1 && !useKey && (stencil || converter->Gray() || ColorSpace_ == "Indexed" ||
                                            ColorSpace_ == "Separation" || ColorSpace_ == "DeviceN")) {
        TPaletteEntry entries[2];
        for (uint16_t s = 0; s < 2; ++s) {
            if (stencil) {
                // Painted samples white: 0 with Decode [0 1], 1 with [1 0].
                const bool painted = (s == 0) != StencilInverted();
                entries[s] = painted ? kWhite : kBlack;
            } else {
                entries[s] = EntryOf(converter->ColorOf(&s));
            }
        }
        TRowSink sink(TRowSink::TKind::Bits1, Width_, rows, targetWidth, targetHeight, WantsBMP(stencil));
        for (int32_t y = 0; y < rows; ++y) {
            uint8_t* row = sink.Row();
            std::memcpy(row, Data_.data() + uint64_t(y) * rowBytes, rowBytes);
            std::memset(row + rowBytes, 0, static_cast<size_t>(sink.BytesPerRow() - rowBytes));
            sink.Commit();
        }
        Reduced_ = Reduced_ || sink.Reduced();
        TakeSink(sink, {entries[0], entries[1]});
        DecodeText_ = imagedecoder::IdentityDecodeText(1);
        if (stencil && !IsMask_) StencilToOutput();
        return;
    }

    const TRowSink::TKind kind = converter->Gray() ? TRowSink::TKind::Gray8 : TRowSink::TKind::BGR24;
    TRowSink sink(kind, Width_, rows, targetWidth, targetHeight, WantsBMP(useKey) && kind != TRowSink::TKind::BGR24);
    std::unique_ptr<TRowSink> keySink;
    if (useKey) keySink = std::make_unique<TRowSink>(TRowSink::TKind::Gray8, Width_, rows, targetWidth, targetHeight);
    std::vector<uint16_t> raw(static_cast<size_t>(Width_) * n);
    try {
        for (int32_t y = 0; y < rows; ++y) {
            imagedecoder::UnpackRow(Data_, uint64_t(y) * rowBytes, Width_ * n, Bits_, raw.data());
            converter->Convert(raw.data(), Width_, sink.Row());
            sink.Commit();
            if (keySink) {
                uint8_t* mask = keySink->Row();
                for (int32_t x = 0; x < Width_; ++x) {
                    bool inside = true;
                    for (int32_t c = 0; c < n && inside; ++c) {
                        const double v = raw[static_cast<size_t>(x) * n + c];
                        inside = v >= ColorKey_[static_cast<size_t>(2 * c)] && v <= ColorKey_[static_cast<size_t>(2 * c + 1)];
                    }
                    mask[x] = inside ? 0 : 255;
                }
                keySink->Commit();
            }
        }
    } catch (const Exception& e) {
        // A colour function that fails: the picture keeps the rows converted so far.
        Warn(std::string("the image's colours could not be converted: ") + e.what());
    }
    Reduced_ = Reduced_ || sink.Reduced();
    TakeSink(sink, {});
    DecodeText_ = imagedecoder::IdentityDecodeText(n);
    if (keySink) {
        MaskBitmap_ = keySink->Finish({});
        MaskKind_ = MaskImage;
        MaskDecodeText_.clear();
        MaskCoverage_ = Coverage_;
    }
}

bool TPDFImageDecoder::CodecSamplesDiffer(int32_t PictureWidth, int32_t PictureHeight, int32_t Components,
                                          int32_t Bits) const {
    if (MaskKind_ == MaskStencil || Width_ <= 0 || Height_ <= 0) return false;
    if (Bits != 1 && Bits != 2 && Bits != 4 && Bits != 8 && Bits != 16) return false;
    const bool known = ColorSpace_ == "DeviceGray" || ColorSpace_ == "DeviceRGB" || ColorSpace_ == "DeviceCMYK" ||
                       ColorSpace_ == "Lab" || ColorSpace_ == "Separation" || ColorSpace_ == "DeviceN" ||
                       (ColorSpace_ == "Indexed" && !BaseName_.empty());
    return known && (PictureWidth != Width_ || PictureHeight != Height_ || Components != ComponentCount() || Bits != 8);
}

void TPDFImageDecoder::TakeCodecSamples(const TBitmap& Picture, bool CMYK, int32_t Bits) {
    Warn("the decoded picture is not what the image dictionary describes; its samples are read as the dictionary's");
    Data_ = imagedecoder::PictureSamples(Picture, CMYK);
    Bits_ = Bits;
    ConvertSamples();
    Data_.clear();
    Data_.shrink_to_fit();
}

// Grey and one-bit pictures are drawn from the BMP they are written as. (A 24-bit picture is drawn straight
// from its bitmap: the sinks of 24-bit kinds are not asked for a BMP.)
bool TPDFImageDecoder::WantsBMP(bool MakesMask) const {
    return !IsMask_ && !MakesMask && MaskKind_ == MaskNone;
}

void TPDFImageDecoder::TakeSink(TRowSink& Sink, std::vector<TPaletteEntry> Palette) {
    if (!Sink.WritesBMP()) {
        Bitmap_ = Sink.Finish(std::move(Palette));
        return;
    }
    // A picture without masks is kept as the BMP it is drawn from.
    Output_ = TMemoryStream(Sink.FinishBMP(std::move(Palette)));
    HasOutput_ = true;
    Bitmap_.reset();
}

// A codec's picture (grey, palette, 24-bit or 32-bit) taken through the colour space as 8-bit samples:
// Decode arrays, Indexed lookups, Lab, Separation and DeviceN apply to codec output as to raw samples.
// Alpha in the fourth byte (JPEG 2000) becomes a soft mask when KeepAlpha is set; CMYK says that the four
// bytes are C, M, Y, K in the order 3, 2, 1, 0.
void TPDFImageDecoder::TakeCodecPicture(const TBitmap& Picture, bool CMYK, bool KeepAlpha) {
    const int32_t w = Picture.Width(), h = Picture.Height();
    if (w <= 0 || h <= 0) {
        Decoded_ = false;
        return;
    }
    const TPixelFormat format = Picture.PixelFormat();
    const int32_t channels = imagedecoder::PictureChannels(format, CMYK);
    // The colour space decides when it matches what the codec gives; otherwise the picture's own colours.
    std::string space = ColorSpace_;
    std::unique_ptr<TSampleConverter> converter = std::make_unique<TSampleConverter>(*this, space, 8, true);
    if (!converter->Usable() || (converter->Components() != channels && !(space == "DeviceN" && channels == 1))) {
        space = channels == 1 ? "DeviceGray" : channels == 4 ? "DeviceCMYK" : "DeviceRGB";
        converter = std::make_unique<TSampleConverter>(*this, space, 8, false);
    }
    const int32_t n = converter->Components();
    NativeWidth_ = w;
    NativeHeight_ = h;
    const int32_t targetWidth = imagedecoder::ReducedSide(w, DisplayWidth_);
    const int32_t targetHeight = imagedecoder::ReducedSide(h, DisplayHeight_);
    // Colour keys on what the codec decoded, one range per component.
    const bool useKey = MaskKind_ == MaskColorKey && ColorKey_.size() == size_t(2 * n);
    if (MaskKind_ == MaskColorKey && !useKey) {
        Warn("the colour key of this image is ignored");
        MaskKind_ = MaskNone;
    }
    const bool alpha = KeepAlpha && format == TPixelFormat::pf32bit && !CMYK && MaskKind_ == MaskNone;
    const TRowSink::TKind kind = converter->Gray() ? TRowSink::TKind::Gray8 : TRowSink::TKind::BGR24;
    TRowSink sink(kind, w, h, targetWidth, targetHeight, WantsBMP(useKey || alpha) && kind != TRowSink::TKind::BGR24);
    std::unique_ptr<TRowSink> maskSink;
    if (useKey || alpha) maskSink = std::make_unique<TRowSink>(TRowSink::TKind::Gray8, w, h, targetWidth, targetHeight);

    std::vector<uint16_t> raw(static_cast<size_t>(w) * std::max(n, 1));
    const std::vector<TPaletteEntry>& palette = Picture.Palette();
    // Rows that already are what the output holds (RGB or grey as decoded, no Decode) go in as they are.
    bool asDecoded = !maskSink && converter->IdentityFor(format, palette);
    for (int32_t y = 0; y < h && asDecoded; ++y) sink.CommitRow(Picture.ScanLine(y));
    for (int32_t y = 0; y < h && !asDecoded; ++y) {
        const uint8_t* in = Picture.ScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            uint16_t* r = raw.data() + static_cast<size_t>(x) * n;
            std::fill(r, r + n, uint16_t{0});
            uint8_t samples[4];
            imagedecoder::PixelSamples(in, x, format, channels, palette, samples);
            for (int32_t c = 0; c < channels && c < n; ++c) r[c] = samples[c];
        }
        converter->Convert(raw.data(), w, sink.Row());
        sink.Commit();
        if (maskSink) {
            uint8_t* m = maskSink->Row();
            for (int32_t x = 0; x < w; ++x) {
                if (alpha) {
                    m[x] = in[4 * x + 3];
                    continue;
                }
                bool inside = true;
                for (int32_t c = 0; c < n && inside; ++c) {
                    const double v = raw[static_cast<size_t>(x) * n + c];
                    inside = v >= ColorKey_[static_cast<size_t>(2 * c)] && v <= ColorKey_[static_cast<size_t>(2 * c + 1)];
                }
                m[x] = inside ? 0 : 255;
            }
            maskSink->Commit();
        }
    }
    Reduced_ = Reduced_ || sink.Reduced();
    TakeSink(sink, {});
    DecodeText_ = imagedecoder::IdentityDecodeText(n);
    if (maskSink) {
        MaskBitmap_ = maskSink->Finish({});
        MaskKind_ = alpha ? MaskSoft : MaskImage;
        MaskDecodeText_.clear();
    }
    Decoded_ = true;
}

// The colour of each of the two values of a bilevel codec (CCITT, JBIG2), bit 1 being black: the sample
// is 0 for black unless BlackIs1. A stencil gets white for the painted value and black for the other.
void TPDFImageDecoder::BilevelPalette(bool BlackIs1, TPaletteEntry& Entry0, TPaletteEntry& Entry1) {
    TPaletteEntry entries[2];
    if (MaskKind_ == MaskStencil && !IsMask_) {
        const bool inverted = StencilInverted();
        for (int bit = 0; bit < 2; ++bit) {
            const uint16_t sample = static_cast<uint16_t>(BlackIs1 ? bit : 1 - bit);
            const bool painted = (sample == 0) != inverted;
            entries[bit] = painted ? kWhite : kBlack;
        }
    } else {
        auto converter = std::make_unique<TSampleConverter>(*this, ColorSpace_, 1, true);
        // The codec gives one sample a pixel: a space of more components (a forged /DeviceCMYK) would be
        // read past it.
        if (converter->Usable() && converter->Components() != 1) {
            Warn("a bilevel image cannot be in " + ColorSpace_ + "; it is drawn as DeviceGray");
            converter.reset();
        }
        if (!converter || !converter->Usable())
            converter = std::make_unique<TSampleConverter>(*this, "DeviceGray", 1, false);
        for (int bit = 0; bit < 2; ++bit) {
            const uint16_t sample = static_cast<uint16_t>(BlackIs1 ? bit : 1 - bit);
            entries[bit] = EntryOf(converter->ColorOf(&sample));
        }
    }
    Entry0 = entries[0];
    Entry1 = entries[1];
}

}  // namespace brinvale
