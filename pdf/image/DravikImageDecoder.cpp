// The image decoder: the decoder object, the image dictionary with its colour space and masks, and the
// filter chain. Sample conversion, the codec paths and drawing live in the DravikImageDecoder*.cpp units.
#include "pdf/image/DravikImageDecoder.h"

#include <algorithm>
#include <cmath>

#include "pdf/core/DravikAscii85.h"
#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikFlate.h"
#include "pdf/core/DravikLZW.h"
#include "pdf/core/DravikRunLength.h"
#include "pdf/core/DravikStructure.h"
#include "pdf/image/DravikCCITT.h"
#include "pdf/image/DravikICC.h"
#include "pdf/image/DravikImageDecoderInternal.h"
#include "pdf/image/DravikJPEG.h"

namespace brinvale {

using imagedecoder::BeginsInverted;

namespace {

// Warnings one decoder keeps; a damaged image must not become thousands of lines.
constexpr size_t kMaxDecoderWarnings = 20;

int32_t RoundedInteger(TPDFObject* Obj) {
    auto* n = PDFCast<TPDFNumeric>(Obj);
    if (!n) return 0;
    return static_cast<int32_t>(std::clamp<int64_t>(n->GetInteger(), INT32_MIN, INT32_MAX));
}

std::string NameValue(TPDFObject* Obj) {
    auto* name = PDFCast<TPDFName>(Obj);
    return name ? name->Value() : std::string();
}

// The device space a family or ICC alternate stands for.
std::string DeviceNameOf(const std::string& Family) {
    if (Family == "DeviceGray" || Family == "CalGray" || Family == "G") return "DeviceGray";
    if (Family == "DeviceRGB" || Family == "CalRGB" || Family == "RGB") return "DeviceRGB";
    if (Family == "DeviceCMYK" || Family == "CMYK") return "DeviceCMYK";
    return {};
}

bool IsImageCodec(const std::string& Name) {
    return Name == "DCTDecode" || Name == "DCT" || Name == "JPEGDecode" || Name == "CCITTFaxDecode" ||
           Name == "CCF" || Name == "JBIG2Decode" || Name == "JPXDecode";
}

}  // namespace

namespace imagedecoder {

bool BeginsInverted(std::string_view DecodeText) {
    // "[ 1 0 ..." in whatever spacing and number form: the first pair is 1, 0.
    size_t i = DecodeText.find('[');
    if (i == std::string_view::npos) return false;
    double values[2];
    for (double& v : values) {
        while (++i < DecodeText.size() && IsPDFWhiteSpace(static_cast<unsigned char>(DecodeText[i]))) {
        }
        const size_t start = i;
        while (i < DecodeText.size() && !IsPDFWhiteSpace(static_cast<unsigned char>(DecodeText[i])) &&
               !IsPDFDelimiter(static_cast<unsigned char>(DecodeText[i])))
            ++i;
        if (start == i || !IsPDFNumber(DecodeText.substr(start, i - start))) return false;
        v = PDFStrToFloat(DecodeText.substr(start, i - start));
        --i;
    }
    return values[0] == 1 && values[1] == 0;
}

std::string IdentityDecodeText(int32_t Components) {
    std::string text = "[ ";
    for (int32_t i = 0; i < std::max(Components, 1); ++i) text += "0 1 ";
    return text + "]";
}

}  // namespace imagedecoder

TPDFImageDecoder::TPDFImageDecoder()
    : OwnColorManager_(std::make_unique<TPDFSimpleColorManager>()), ColorManager_(OwnColorManager_.get()) {
    GDIPlusSettings_.LibraryName = u"gdiplus.dll";
}

TPDFImageDecoder::~TPDFImageDecoder() = default;

void TPDFImageDecoder::SetColorManager(TPDFSimpleColorManager* Manager) {
    if (!Manager) return;
    OwnColorManager_.reset();
    OwnsColorManager_ = false;
    ColorManager_ = Manager;
}

void TPDFImageDecoder::SetDisplaySize(double Width, double Height) {
    DisplayWidth_ = std::isfinite(Width) && Width > 0 ? Width : 0;
    DisplayHeight_ = std::isfinite(Height) && Height > 0 ? Height : 0;
}

const TPDFLimits& TPDFImageDecoder::Limits() const {
    static const TPDFLimits kDefaults;
    return Structure_ ? Structure_->Limits : kDefaults;
}

void TPDFImageDecoder::PrepareICC(int32_t Components) {
    const std::string profile = std::exchange(ICCProfile_, {});
    ICC_.reset();
    if (profile.empty() || IsMask_) return;
    auto icc = std::make_unique<TPDFICCTransform>();
    std::string error;
    if (icc->Load(profile, Components, Limits().MaxICCProfileBytes, error))
        ICC_ = std::move(icc);
    else
        Warn(error + "; the image is drawn in its alternate colours");
}

void TPDFImageDecoder::Warn(std::string Text) {
    if (Warnings_.size() < kMaxDecoderWarnings) Warnings_.push_back(std::move(Text));
}

uint64_t TPDFImageDecoder::GetDecodedSize() const {
    if (HasOutput_) return Output_.Bytes().size();
    uint64_t size = 0;
    // A stencil keeps its pixels beside the image of them in the last fill colour.
    const TBitmap* held[] = {Bitmap_.get(), MaskBitmap_.get(), DrawImage_ ? &DrawImage_->Pixels() : nullptr};
    for (const TBitmap* b : held)
        if (b) size += static_cast<uint64_t>(b->BytesPerScanLine()) * static_cast<uint64_t>(b->Height());
    return size ? size : Data_.size();
}

bool TPDFImageDecoder::NeedsFinerDecode(double Width, double Height) const {
    if (!Reduced_) return false;
    return imagedecoder::ReducedSide(NativeWidth_, Width) > imagedecoder::ReducedSide(NativeWidth_, DisplayWidth_) ||
           imagedecoder::ReducedSide(NativeHeight_, Height) > imagedecoder::ReducedSide(NativeHeight_, DisplayHeight_);
}

// ---- the image dictionary ----

void TPDFImageDecoder::DecodeImageObject(TPDFStream* ImageStream) {
    ImageStream_ = ImageStream;
    Structure_ = ImageStream ? ImageStream->Owner() : nullptr;
    LoadImageDictionary();
}

void TPDFImageDecoder::LoadImageDictionary() {
    if (!ImageStream_ || !ImageStream_->Dictionary()) return;
    TPDFDictionary* dict = ImageStream_->Dictionary();
    // Image XObjects written with the abbreviations of inline images are read as readers read them; the
    // full key wins when both are there.
    auto value = [&](std::string_view key, std::string_view abbreviation = {}) {
        TPDFObject* v = ResolvePDFObject(dict->GetValue(key), OnResolveObject);
        if (!v && !abbreviation.empty()) v = ResolvePDFObject(dict->GetValue(abbreviation), OnResolveObject);
        return v;
    };

    Width_ = RoundedInteger(value("Width", "W"));
    Height_ = RoundedInteger(value("Height", "H"));
    TPDFObject* decode = value("Decode", "D");
    DecodeText_ = PDFCast<TPDFArray>(decode) ? decode->SaveToString() : std::string();
    TPDFObject* parms = value("DecodeParms", "DP");
    if (PDFCast<TPDFDictionary>(parms))
        ParametersText_ = "[ " + parms->SaveToString() + " ]";
    else if (PDFCast<TPDFArray>(parms))
        ParametersText_ = parms->SaveToString();
    ColorSpace_ = ColorSpaceNameOf(value("ColorSpace", "CS"));
    TPDFObject* bits = value("BitsPerComponent", "BPC");
    Bits_ = RoundedInteger(bits);
    if (auto* smaskInData = PDFCast<TPDFNumeric>(value("SMaskInData"))) SMaskInData_ = static_cast<int32_t>(smaskInData->GetInteger());

    auto* imageMask = PDFCast<TPDFBoolean>(value("ImageMask", "IM"));
    // An image mask may leave out /BitsPerComponent, which is then 1.
    if (imageMask && imageMask->GetValue() && !bits) Bits_ = 1;
    const bool stencil = Bits_ == 1 && imageMask && imageMask->GetValue();
    if (stencil && !IsMask_) MaskKind_ = MaskStencil;
    ReadDecodeArray(decode);
    if (stencil && IsMask_) {
        // Read as grey with the painted samples white.
        ColorSpace_ = "DeviceGray";
        const bool inverted = StencilInverted();
        DecodeText_ = inverted ? std::string() : std::string("[ 1 0 ]");
        Decode_ = inverted ? std::vector<double>{} : std::vector<double>{1, 0};
    }

    // /F is a file specification unless it names filters.
    TPDFObject* filter = value("Filter");
    if (!filter)
        if (TPDFObject* f = value("F"); PDFCast<TPDFName>(f) || PDFCast<TPDFArray>(f)) filter = f;
    FilterText_ = filter ? filter->SaveToString() : std::string();
    Data_ = ImageStream_->Data();

    if (!IsMask_) LoadMasks(dict);
    DecodeFilters();
}

void TPDFImageDecoder::ReadDecodeArray(TPDFObject* Decode) {
    Decode_.clear();
    TPDFStructure temporary(Limits());
    auto* arr = PDFCast<TPDFArray>(Decode);
    if (!arr && !DecodeText_.empty()) arr = PDFCast<TPDFArray>(temporary.ParseObject(DecodeText_));
    if (!arr) return;
    // The pairs the samples need: more are ignored, fewer leave the rest at their defaults (as readers
    // read them). A needed entry that is no number leaves the image undrawn, and so does a stencil's empty
    // array; other images draw as if an empty array were not there.
    const bool stencil = MaskKind_ == MaskStencil;
    // Without a colour space (a JPEG 2000 picture names its own) the count is not known here.
    const int32_t needed = stencil ? 2 : ColorSpace_.empty() ? arr->Count() : 2 * ComponentCount();
    const std::string refusal = "the image's /Decode array cannot be used; the image is not drawn";
    if (stencil && arr->Count() == 0 && !IsMask_) Refusal_ = refusal;
    for (int32_t i = 0; i < std::min(arr->Count(), needed); ++i) {
        auto* n = PDFCast<TPDFNumeric>(ResolvePDFObject(arr->GetItem(i), OnResolveObject));
        if (!n || !std::isfinite(n->GetValue())) {
            if (!IsMask_) Refusal_ = refusal;
            Decode_.clear();
            return;
        }
        Decode_.push_back(n->GetValue());
    }
    // A stencil whose two samples decode alike paints nothing.
    if (stencil && Decode_.size() == 2 && Decode_[0] == Decode_[1] && !IsMask_) Refusal_ = refusal;
}

bool TPDFImageDecoder::StencilInverted() const {
    if (Decode_.empty()) return false;
    return Decode_[0] > (Decode_.size() >= 2 ? Decode_[1] : 1 - Decode_[0]);
}

void TPDFImageDecoder::LoadMasks(TPDFDictionary* Dict) {
    auto decodeMask = [this](TPDFStream* stream, uint8_t kind) {
        TPDFImageDecoder mask;
        mask.IsMask_ = true;
        mask.OnResolveObject = OnResolveObject;
        mask.SetColorManager(ColorManager_);
        mask.DisplayWidth_ = DisplayWidth_;
        mask.DisplayHeight_ = DisplayHeight_;
        mask.DecodeImageObject(stream);
        for (std::string& w : mask.Warnings_) Warn("mask: " + w);
        // A mask without a row of data masks the whole image.
        if (mask.NoDataRows_) Refusal_ = "the image's mask has no data; the image is not drawn";
        if (!mask.Bitmap_) return;
        MaskBitmap_ = std::move(mask.Bitmap_);
        MaskDecodeText_ = mask.DecodeText_;
        MaskCoverage_ = mask.Coverage_;
        MaskKind_ = kind;
        Reduced_ = Reduced_ || mask.Reduced_;
    };
    if (MaskKind_ == MaskNone)
        if (auto* smask = PDFCast<TPDFStream>(ResolvePDFObject(Dict->GetValue("SMask"), OnResolveObject)))
            decodeMask(smask, MaskSoft);
    if (MaskKind_ != MaskNone || !Refusal_.empty()) return;
    TPDFObject* mask = ResolvePDFObject(Dict->GetValue("Mask"), OnResolveObject);
    if (auto* stream = PDFCast<TPDFStream>(mask)) {
        decodeMask(stream, MaskImage);
    } else if (auto* arr = PDFCast<TPDFArray>(mask)) {
        ColorKey_.clear();
        for (int32_t i = 0; i < arr->Count(); ++i) {
            auto* n = PDFCast<TPDFNumeric>(ResolvePDFObject(arr->GetItem(i), OnResolveObject));
            ColorKey_.push_back(n ? n->GetValue() : 0);
        }
        MaskKind_ = MaskColorKey;
    }
}

std::string TPDFImageDecoder::ColorSpaceNameOf(TPDFObject* Space, int32_t Depth) {
    Space = ResolvePDFObject(Space, OnResolveObject);
    if (auto* name = PDFCast<TPDFName>(Space)) {
        // The abbreviations of inline images stand for the device spaces here too.
        const std::string& n = name->Value();
        return n == "G" ? "DeviceGray" : n == "RGB" ? "DeviceRGB" : n == "CMYK" ? "DeviceCMYK" : n;
    }
    auto* arr = PDFCast<TPDFArray>(Space);
    if (!arr || arr->Count() == 0) return {};
    const std::string family = NameValue(ResolvePDFObject(arr->GetItem(0), OnResolveObject));
    if ((family == "CalGray" || family == "CalRGB") && !IsMask_) {
        // Samples are read as the device space's; the space's own gamma, matrix and white point convert them.
        auto cal = std::make_unique<TPDFColorSpaceConverter>(ColorManager_, OnResolveObject);
        if (cal->Load(arr) && cal->Family() == family) Cal_ = std::move(cal);
    }
    if (const std::string device = DeviceNameOf(family); !device.empty()) return device;
    if (family == "Indexed" || family == "I") {
        // An Indexed base never is another Indexed space, so references that loop end here.
        TPDFIndexedColorSpace indexed(OnResolveObject);
        if (Depth > 0 || !indexed.LoadFromArray(arr)) {
            Warn("the Indexed colour space is not usable");
            return "Indexed";
        }
        // A lookup string shorter than its entries leaves the image undrawn, as readers leave it; a short
        // stream reads zeros for the entries it lacks.
        auto* table = PDFCast<TPDFString>(ResolvePDFObject(arr->GetItem(3), OnResolveObject));
        if (table && table->GetValue().size() < size_t(indexed.Hival() + 1) * size_t(indexed.BaseComponents()))
            Refusal_ = "the Indexed lookup string is shorter than its entries; the image is not drawn";
        BaseName_ = indexed.BaseName();
        Hival_ = indexed.Hival();
        Lookup_ = indexed.Lookup();
        BaseComponents_ = indexed.BaseComponents();
        // The base's own objects (Lab, Separation, DeviceN, CalGray, CalRGB) convert the lookup entries, and
        // so does an ICC-based base's profile.
        auto* base = PDFCast<TPDFArray>(ResolvePDFObject(indexed.BaseSpace(), OnResolveObject));
        const std::string baseFamily =
            base && base->Count() > 0 ? NameValue(ResolvePDFObject(base->GetItem(0), OnResolveObject)) : std::string();
        const bool ownBase = baseFamily == "ICCBased" || baseFamily == "CalGray" || baseFamily == "CalRGB";
        if (BaseName_ == "Lab" || BaseName_ == "Separation" || BaseName_ == "DeviceN" || ownBase)
            ColorSpaceNameOf(indexed.BaseSpace(), Depth + 1);
        return "Indexed";
    }
    if (family == "ICCBased") {
        auto* profile = PDFCast<TPDFStream>(ResolvePDFObject(arr->GetItem(1), OnResolveObject));
        if (!profile) return {};
        ICCProfile_ = profile->GetDecodedData();
        std::string name = DeviceNameOf(ICCBasedAlternateName(profile, OnResolveObject));
        // /N tells how many components the samples have; an alternate that disagrees is not used.
        const int32_t n = profile->Dictionary()->GetInteger("N", 0);
        if ((n == 1 || n == 3 || n == 4) && ColorSpaceComponentCount(name) != n)
            name = n == 1 ? "DeviceGray" : n == 3 ? "DeviceRGB" : "DeviceCMYK";
        return name;
    }
    if (family == "Lab") {
        Lab_ = std::make_unique<TPDFLabColorSpace>(OnResolveObject);
        Lab_->LoadFromArray(arr);
        return "Lab";
    }
    if (family == "Separation") {
        Separation_ = std::make_unique<TPDFSeparationColorSpace>(ColorManager_, OnResolveObject);
        Separation_->LoadFromArray(arr, "");
        return "Separation";
    }
    if (family == "DeviceN") {
        DeviceN_ = std::make_unique<TPDFDeviceNColorSpace>(ColorManager_, OnResolveObject);
        DeviceN_->LoadFromArray(arr, "");
        return "DeviceN";
    }
    return {};
}

int32_t TPDFImageDecoder::ComponentCount() const {
    if (ColorSpace_ == "DeviceRGB" || ColorSpace_ == "Lab") return 3;
    if (ColorSpace_ == "DeviceCMYK") return 4;
    if (ColorSpace_ == "DeviceN") return DeviceN_ ? std::max(DeviceN_->ColourantCount(), 1) : 1;
    return 1;
}

// Width x height within the pixel limit; a picture without size paints nothing.
bool TPDFImageDecoder::CheckSize() {
    if (Width_ <= 0 || Height_ <= 0) {
        Warn("the image has no /Width or /Height");
        return false;
    }
    if (int64_t{Width_} * int64_t{Height_} > Limits().MaxImagePixels || Width_ > TBitmap::MaxSide ||
        Height_ > TBitmap::MaxSide) {
        Warn("the image of " + ByteIntToStr(Width_) + " x " + ByteIntToStr(Height_) + " pixels is larger than " +
             ByteIntToStr(Limits().MaxImagePixels) + " pixels");
        return false;
    }
    return true;
}

// ---- filters ----

std::string TPDFImageDecoder::RunLengthDecode(std::string_view Data, size_t MaxOutput) {
    return RunLengthDecodeData(Data, MaxOutput);
}

void TPDFImageDecoder::DecodeFilters() {
    NativeWidth_ = Width_;
    NativeHeight_ = Height_;
    std::string text = FilterText_;
    if (text.find('[') == std::string::npos) text = "[ " + TrimByteString(text) + " ]";
    TPDFStructure temporary(Limits());
    if (Structure_) temporary.OnLookup = Structure_->OnLookup;
    std::vector<std::string> filters;
    if (auto* arr = PDFCast<TPDFArray>(temporary.ParseObject(text)))
        for (int32_t i = 0; i < arr->Count(); ++i)
            filters.push_back(NameValue(ResolvePDFObject(arr->GetItem(i), OnResolveObject)));
    auto* parmsArray = PDFCast<TPDFArray>(temporary.ParseObject(ParametersText_));

    // A picture larger than the pixel limit is refused before its data is inflated: a kilobyte of Flate
    // data can hold a gigabyte of samples, all of them thrown away. JBIG2 and JPEG 2000 pictures are
    // measured by their own codestreams.
    const bool ownSize = std::any_of(filters.begin(), filters.end(), [](const std::string& Name) {
        return Name == "JBIG2Decode" || Name == "JPXDecode";
    });
    if (!ownSize && !CheckSize()) {
        Data_.clear();
        Data_.shrink_to_fit();
        return;
    }

    // Raw samples need height rows of their row length; the general filters are not allowed to produce
    // much more than that (a few kilobytes of Flate data can inflate to the stream limit).
    const bool codec = std::any_of(filters.begin(), filters.end(), IsImageCodec);
    size_t maxOutput = Limits().MaxDecodedStreamBytes;
    if (!codec && Width_ > 0 && Height_ > 0 && Bits_ > 0 && Bits_ <= 16) {
        const uint64_t row = (uint64_t(Width_) * uint64_t(ComponentCount()) * uint64_t(Bits_) + 7) / 8;
        const uint64_t need = row * uint64_t(Height_);
        maxOutput = static_cast<size_t>(std::min<uint64_t>(maxOutput, 2 * need + (uint64_t{1} << 20)));
    }

    for (size_t i = 0; i < filters.size(); ++i) {
        const std::string& name = filters[i];
        auto* parms = PDFCast<TPDFDictionary>(
            parmsArray ? ResolvePDFObject(parmsArray->GetItem(static_cast<int32_t>(i)), OnResolveObject) : nullptr);
        auto integer = [&](std::string_view key, int32_t def) {
            auto* n = parms ? PDFCast<TPDFNumeric>(ResolvePDFObject(parms->GetValue(key), OnResolveObject)) : nullptr;
            return n ? RoundedInteger(n) : def;
        };
        auto predictor = [&]() {
            TPDFFlateParms p;
            p.Predictor = integer("Predictor", 1);
            p.Colors = integer("Colors", 1);
            p.BitsPerComponent = integer("BitsPerComponent", 8);
            p.Columns = integer("Columns", 1);
            return p;
        };
        if (name == "LZWDecode" || name == "LZW") {
            TPDFLZWDecompressor lzw;
            lzw.SetEarlyChange(integer("EarlyChange", 1) == 1);
            Data_ = lzw.Decode(Data_, predictor(), maxOutput);
        } else if (name == "RunLengthDecode" || name == "RL") {
            Data_ = RunLengthDecode(Data_, maxOutput);
        } else if (name == "FlateDecode" || name == "Fl") {
            try {
                Data_ = parms ? FlateDecodePredicted(Data_, predictor(), maxOutput) : FlateDecompress(Data_, maxOutput);
            } catch (const EFlateError&) {
                Data_.clear();
            }
        } else if (name == "ASCIIHexDecode" || name == "AHx") {
            Data_ = HexStringToBytes("<" + Data_ + ">");
        } else if (name == "ASCII85Decode" || name == "A85") {
            Data_ = ASCII85DecodeData(Data_, maxOutput);
        } else if (IsImageCodec(name)) {
            Codec_ = name == "CCITTFaxDecode" || name == "CCF" ? TCodec::CCITT
                     : name == "JBIG2Decode"                  ? TCodec::JBIG2
                     : name == "JPXDecode"                    ? TCodec::JPX
                                                              : TCodec::DCT;
            CodecParms_.clear();
            Globals_.clear();
            for (int32_t k = 0; parms && k < parms->Count(); ++k) {
                const TPDFDictionaryEntry entry = parms->GetEntry(k);
                if (!entry.Key || !entry.Value) continue;
                if (Codec_ == TCodec::JBIG2 && entry.Key->Value() == "JBIG2Globals") {
                    if (auto* globals = PDFCast<TPDFStream>(ResolvePDFObject(entry.Value, OnResolveObject)))
                        Globals_ = globals->GetDecodedData();
                    continue;
                }
                TPDFObject* v = ResolvePDFObject(entry.Value, OnResolveObject);
                CodecParms_.emplace_back(entry.Key->Value(), v ? v->SaveToString() : std::string());
            }
        }
    }
    Data_.shrink_to_fit();

    if (!CheckSize() && Codec_ != TCodec::JBIG2 && Codec_ != TCodec::JPX) return;
    if (!Refusal_.empty()) {
        Warn(Refusal_);
        return;
    }
    try {
        switch (Codec_) {
            case TCodec::None: ConvertSamples(); break;
            case TCodec::DCT: DecodeDCT(); break;
            case TCodec::CCITT: DecodeCCITT(); break;
            case TCodec::JPX: DecodeJPX(); break;
            case TCodec::JBIG2: DecodeJBIG2(); break;
        }
    } catch (const EJPEGError&) {
        throw;
    } catch (const EInvalidOperation&) {
        throw;
    } catch (const std::exception& e) {
        // Anything else (a bitmap over the platform's limits, a colour-space function that fails) leaves
        // what was converted, or nothing.
        Warn(std::string("the image could not be decoded: ") + e.what());
        if (!Bitmap_ && !HasOutput_) Decoded_ = false;
    }
    Data_.clear();
    Data_.shrink_to_fit();
}

}  // namespace brinvale
