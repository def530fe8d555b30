// The image decoder: turns one PDF image (an image XObject or an inline image) into something the drawing
// canvas paints. It reads the image dictionary, undoes the general filters, hands the image filters to the
// codecs (JPEG, JPEG 2000, CCITT fax, JBIG2), converts the samples of every supported colour space to RGB,
// applies Decode arrays, builds masks from /ImageMask, /Mask and /SMask, and draws the result under the
// image matrix. The decoded picture is kept in memory as the image it is drawn as (a BMP for palette
// pictures without a mask), so a decoder can be drawn any number of times; the renderer keeps one per image
// XObject and per repeated inline image for the whole render.
//
// A picture larger than the device pixels it is drawn on is reduced to those (area averages) while it is
// decoded: set the display size first. JPEG data is then decoded at a fraction of its size by libjpeg.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/core/DravikLimits.h"
#include "pdf/render/DravikColorManagement.h"
#include "pdf/render/DravikGDIPlus.h"
#include "platform/PlatformBitmap.h"
#include "platform/PlatformStream.h"

namespace brinvale {

class TPDFObject;
class TPDFArray;
class TPDFDictionary;
class TPDFStream;
class TPDFStructure;
class TPDFPicasso;
class TPDFICCTransform;
struct TPDFInlineImage;
namespace imagedecoder {
class TSampleConverter;
class TRowSink;
}

class TPDFImageDecoder {
public:
    // Mask kinds.
    static constexpr uint8_t MaskNone = 0;
    static constexpr uint8_t MaskStencil = 1;   // /ImageMask true: painted in the fill colour
    static constexpr uint8_t MaskImage = 2;     // a /Mask stream, or a colour key turned into a mask
    static constexpr uint8_t MaskSoft = 3;      // /SMask
    static constexpr uint8_t MaskColorKey = 4;  // a /Mask array not turned into a mask

    // The image filter the data is handed to, if any.
    enum class TCodec : uint8_t { None, DCT, CCITT, JBIG2, JPX };

    TPDFImageDecoder();
    ~TPDFImageDecoder();
    TPDFImageDecoder(const TPDFImageDecoder&) = delete;
    TPDFImageDecoder& operator=(const TPDFImageDecoder&) = delete;

    // Uses the caller's manager (borrowed) instead of the decoder's own.
    void SetColorManager(TPDFSimpleColorManager* Manager);
    // The device pixels the image's width and height cover when drawn (the lengths of the two sides of its
    // parallelogram); 0 when not known. A larger picture is decoded at about this size.
    void SetDisplaySize(double Width, double Height);

    // Decodes an image XObject. Errors of the JPEG codec (EJPEGError) and of two-dimensional Group 3 fax
    // data (EInvalidOperation) pass out; every other failure leaves nothing to draw and a warning.
    void DecodeImageObject(TPDFStream* ImageStream);
    // Decodes an inline image read by ParseInlineImage; Structure resolves references and strings.
    void DecodeInlineImage(const TPDFInlineImage& Image, TPDFStructure* Structure);
    // Paints the decoded image: Matrix maps the unit square onto the page (device pixels); stencil masks
    // are painted in FillColor (0x00BBGGRR). Errors while drawing are swallowed.
    void DrawOnCanvas(TPDFPicasso& Canvas, const TPDFMatrix& Matrix, TColor FillColor);
    // Bytes the decoder holds: the encoded output, else the bitmaps, else the data.
    uint64_t GetDecodedSize() const;
    // True when the picture was decoded smaller than Width x Height device pixels need (decoded at a
    // reduced size for a smaller use); the caller then decodes it again for this use.
    bool NeedsFinerDecode(double Width, double Height) const;

    // ---- set by the caller before decoding ----
    TResolveObjectEvent OnResolveObject;
    // The image's extent in inches as the interpreter measures it, and the fill colour at the time.
    double ExtentX = 0;
    double ExtentY = 0;
    TColor FillColor = 0;

    // ---- results ----
    bool Decoded() const { return Decoded_; }
    int32_t Width() const { return Width_; }
    int32_t Height() const { return Height_; }
    int32_t BitsPerComponent() const { return Bits_; }
    // "DeviceGray", "DeviceRGB", "DeviceCMYK", "Indexed", "Lab", "Separation", "DeviceN", another name as
    // it stands, or empty.
    const std::string& ColorSpaceName() const { return ColorSpace_; }
    const std::string& BaseName() const { return BaseName_; }
    int32_t Hival() const { return Hival_; }
    const std::string& Lookup() const { return Lookup_; }
    const std::string& FilterText() const { return FilterText_; }
    const std::string& ParametersText() const { return ParametersText_; }
    const std::string& DecodeText() const { return DecodeText_; }
    const std::string& MaskDecodeText() const { return MaskDecodeText_; }
    uint8_t MaskKind() const { return MaskKind_; }
    TCodec Codec() const { return Codec_; }
    const std::vector<double>& ColorKey() const { return ColorKey_; }
    // The picture before it becomes the encoded output or the image drawn (null afterwards; a stencil keeps
    // it), and the mask as a grey picture.
    const TBitmap* Bitmap() const { return Bitmap_.get(); }
    const TBitmap* MaskBitmap() const { return MaskBitmap_.get(); }
    // The encoded BMP of a palette picture without a mask (empty until made, and for every other picture).
    const TMemoryStream& EncodedOutput() const { return Output_; }
    // What went wrong or was skipped, for the render's warnings; TakeWarnings hands them over once.
    const std::vector<std::string>& Warnings() const { return Warnings_; }
    std::vector<std::string> TakeWarnings() { return std::exchange(Warnings_, {}); }

    // RunLengthDecode: a length byte n of 0..127 copies n + 1 bytes, 128 ends, 129..255 repeat the next
    // byte 257 - n times. At most MaxOutput bytes are produced.
    static std::string RunLengthDecode(std::string_view Data, size_t MaxOutput);

private:
    friend class imagedecoder::TSampleConverter;

    // ---- dictionary and filters (DravikImageDecoder.cpp) ----
    void LoadImageDictionary();
    std::string ColorSpaceNameOf(TPDFObject* Space, int32_t Depth = 0);
    void LoadMasks(TPDFDictionary* Dict);
    void DecodeFilters();
    // /Decode as numbers into Decode_ (from the array given, else from the Decode text).
    void ReadDecodeArray(TPDFObject* Decode = nullptr);
    // A stencil paints its 1 samples (Decode [1 0]) rather than its 0 samples.
    bool StencilInverted() const;
    void Warn(std::string Text);
    bool CheckSize();
    int32_t ComponentCount() const;
    const TPDFLimits& Limits() const;
    // Turns the embedded profile into the transform for samples of Components, or drops it with a warning
    // (the alternate colours stay); the profile bytes are released either way.
    void PrepareICC(int32_t Components);

    // ---- samples (DravikImageDecoderSamples.cpp) ----
    void ConvertSamples();
    void TakeCodecPicture(const TBitmap& Picture, bool CMYK, bool KeepAlpha);
    // Readers read a codec's picture that is not what the dictionary describes (another size or number
    // of components, samples of other than 8 bits) as the dictionary's raw samples: the picture's samples
    // in order. True when that applies (a usable colour space, not a stencil).
    bool CodecSamplesDiffer(int32_t PictureWidth, int32_t PictureHeight, int32_t Components, int32_t Bits) const;
    void TakeCodecSamples(const TBitmap& Picture, bool CMYK, int32_t Bits);
    void BilevelPalette(bool BlackIs1, TPaletteEntry& Entry0, TPaletteEntry& Entry1);
    // Whether a picture (with no mask of its own to come, MakesMask false) goes straight into the output.
    bool WantsBMP(bool MakesMask) const;
    void TakeSink(imagedecoder::TRowSink& Sink, std::vector<TPaletteEntry> Palette);

    // ---- codecs (DravikImageDecoderCodecs.cpp) ----
    void DecodeDCT();
    void DecodeJPX();
    void WarnCodecMessages(const std::vector<std::string>& Messages);
    void DecodeCCITT();
    void DecodeJBIG2();
    void CCITTFallback(int32_t K, bool ByteAlign, int32_t Columns, bool BlackIs1);
    // Rows of one bit a pixel, each filled by Fill into a zeroed buffer; a set bit is Entry1 and stands for
    // the sample Sample1 (a colour key tests the samples).
    template <typename TFill>
    void TakeBilevel(int32_t PictureWidth, int32_t PictureHeight, TPaletteEntry Entry0, TPaletteEntry Entry1,
                     uint16_t Sample1, TFill&& Fill);
    int32_t CodecInteger(std::string_view Key, int32_t Default) const;
    bool CodecFlag(std::string_view Key) const;

    // ---- drawing (DravikImageDecoderDraw.cpp) ----
    void MakeOutput();
    // Whether the mask's samples begin inverted (its alpha is their complement).
    bool MaskInverted() const;
    // The picture and its mask as the image to draw, the same pixels the encoded output gives once read
    // back; false (nothing changed) for the pictures that keep the encoded way.
    bool MakeDrawImage();
    void StencilToOutput();

    // ---- fields ----
    TPDFStream* ImageStream_ = nullptr;
    TPDFStructure* Structure_ = nullptr;
    int32_t Width_ = 0;
    int32_t Height_ = 0;
    std::string ColorSpace_;
    std::unique_ptr<TBitmap> Bitmap_;
    std::string FilterText_;
    int32_t Bits_ = 0;
    std::string BaseName_;
    std::string Lookup_;
    int32_t Hival_ = -1;
    int32_t BaseComponents_ = 0;
    std::string Data_;
    std::string ParametersText_;
    std::string DecodeText_;
    TGDIPlusSettings GDIPlusSettings_;
    bool Decoded_ = false;
    std::unique_ptr<TBitmap> MaskBitmap_;
    std::string MaskDecodeText_;
    std::vector<double> ColorKey_;
    bool OwnsColorManager_ = true;
    std::unique_ptr<TPDFSimpleColorManager> OwnColorManager_;
    TPDFSimpleColorManager* ColorManager_;
    uint8_t MaskKind_ = MaskNone;
    bool IsMask_ = false;
    TMemoryStream Output_;
    bool HasOutput_ = false;
    std::unique_ptr<TGPImage> DrawImage_;
    // The picture is a stencil painted in the fill colour; DrawImage_ holds it in StencilColor_.
    bool Stencil_ = false;
    TColor StencilColor_ = 0;
    std::string ICCProfile_;
    std::unique_ptr<TPDFICCTransform> ICC_;
    std::unique_ptr<TPDFLabColorSpace> Lab_;
    // CalGray or CalRGB (the image's space or its Indexed base), whose samples are otherwise device ones.
    std::unique_ptr<TPDFColorSpaceConverter> Cal_;
    std::unique_ptr<TPDFSeparationColorSpace> Separation_;
    std::unique_ptr<TPDFDeviceNColorSpace> DeviceN_;

    // What the dictionary's filters left for the codec, and their parameters as name=value texts.
    TCodec Codec_ = TCodec::None;
    std::vector<std::pair<std::string, std::string>> CodecParms_;
    std::string Globals_;
    // /Decode as numbers (empty when absent or not numbers); /SMaskInData of JPEG 2000 images.
    std::vector<double> Decode_;
    // Why the image is not drawn at all (a /Decode array that cannot be used, a mask without data, an
    // Indexed lookup string too short), empty when it is drawn.
    std::string Refusal_;
    // The share of the image, from its top, that the picture covers (the rows its data holds), and the
    // same for the mask's picture; the rest is not painted. No row at all: nothing is drawn, and an image
    // whose mask has no row is not drawn either.
    double Coverage_ = 1;
    double MaskCoverage_ = 1;
    bool NoDataRows_ = false;
    int32_t SMaskInData_ = 0;
    bool Interpolate_ = false;

    // Reduction: the display size asked for, and the picture's own and decoded sizes.
    double DisplayWidth_ = 0;
    double DisplayHeight_ = 0;
    int32_t NativeWidth_ = 0;
    int32_t NativeHeight_ = 0;
    bool Reduced_ = false;

    std::vector<std::string> Warnings_;
    // The arena an inline image's colour-space array was read into; the colour-space objects made from it
    // live as long as the decoder.
    std::unique_ptr<TPDFStructure> InlineStructure_;
};

}  // namespace brinvale
