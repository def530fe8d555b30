// JPEG 2000 images through OpenJPEG: a bitmap that loads a JP2 file or a raw codestream into its own pixels,
// placing each component by the channel role its JP2 channel definition gives it, and saves itself as JP2.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/DravikLimits.h"
#include "platform/PlatformBitmap.h"
#include "platform/PlatformStream.h"

namespace brinvale {

// "Unknown JPEG 2000 file type", "JPEG 2000 image decoding failed" and the two saving failures.
class EJpeg2000Error : public EInvalidGraphic {
public:
    using EInvalidGraphic::EInvalidGraphic;
};

// What one file may make the decoder do; a bitmap carries its own copy.
struct TJpeg2000Limits {
    // Larger pictures are refused after the header, before OpenJPEG decodes (and allocates) anything:
    // 2^28 pixels are 1 GB as 32-bit pixels, and the header of a few bytes can name 2^32 x 2^32.
    uint64_t MaxPixels = uint64_t{1} << 28;
    // Tiles x components, and components, the main header may announce; checked before OpenJPEG reads it
    // (it allocates for each tile and component at once). The reasons are in TPDFLimits.
    uint64_t MaxTileComponents = static_cast<uint64_t>(TPDFLimits{}.MaxJpeg2000TileComponents);
    uint32_t MaxComponents = static_cast<uint32_t>(TPDFLimits{}.MaxJpeg2000Components);
    // The codec's messages kept; a damaged file can warn once a code-block.
    size_t MaxMessages = 100;

    static TJpeg2000Limits ForFuzzing() {
        TJpeg2000Limits limits;
        limits.MaxPixels = uint64_t{1} << 20;
        limits.MaxTileComponents = static_cast<uint64_t>(TPDFLimits::ForFuzzing().MaxJpeg2000TileComponents);
        limits.MaxComponents = static_cast<uint32_t>(TPDFLimits::ForFuzzing().MaxJpeg2000Components);
        limits.MaxMessages = 20;
        return limits;
    }
};

// One entry of a JP2 channel definition box: component, type (0 colour, 1 opacity, 2 premultiplied
// opacity), association (0 the whole image, 1.. a colour, 65535 none).
struct TJP2Channel {
    uint16_t Cn = 0;
    uint16_t Typ = 0;
    uint16_t Asoc = 0;
};

// What a JP2 file's header box says about colour: the enumerated colour space or the ICC profile of its
// first colour specification box (0 and empty when it has none) and its channel definition box.
struct TJP2ColourBoxes {
    uint32_t EnumeratedColorSpace = 0;  // 16 sRGB, 17 greyscale, 18 sYCC, ...
    std::string ICCProfile;
    bool HasChannelDefinition = false;
    std::vector<TJP2Channel> Channels;
};

// Reads those boxes, bounded by the data; a raw codestream or damaged boxes give an empty result.
TJP2ColourBoxes ReadJP2ColourBoxes(std::string_view File);

// The role of each component (0..7): 0 unspecified, 1 red, 2 green, 3 blue, 4 grey or luminance, 5 Cb,
// 6 Cr, 7 alpha. Without a channel definition box every role is 0.
std::vector<uint8_t> JP2ChannelRoles(const TJP2ColourBoxes& Boxes, uint32_t Components);

// The byte of a blue-green-red-alpha pixel that component Index of Count with this role fills.
int32_t JP2DestinationByte(uint8_t Role, uint32_t Index, uint32_t Count, bool SYCC);

class TJpeg2000Bitmap : public TBitmap {
public:
    TJpeg2000Bitmap() = default;

    // True: a four-component image is not marked as carrying alpha (CMYK images).
    void SetNoAlpha(bool Value) { FNoAlpha = Value; }

    // Replaces the pixels by the decoded image of a JP2 file or a raw codestream read from the stream's
    // position to its end; the stream then stands just after the bytes the codec consumed. Raises
    // EJpeg2000Error with "Unknown JPEG 2000 file type" or "JPEG 2000 image decoding failed" (also for a
    // picture over the size limit, and for a main header without a readable size segment or announcing
    // more tiles x components or components than the limits, refused before OpenJPEG reads anything); the
    // pixels are then as they were. 3 components give 24 bits a pixel,
    // 4 give 32, any other count 8 bits with a grey palette holding the first component.
    void LoadFromStream(TStream& Stream);
    // Writes the pixels as a JP2 file: red, green, blue (and alpha from a 32-bit bitmap), with a channel
    // definition box. Raises EJpeg2000Error when OpenJPEG cannot build or encode the image.
    void SaveToStream(TStream& Stream) const;

    // The last load made a 32-bit picture whose fourth byte is alpha (four components, NoAlpha off).
    bool AlphaDefined() const { return FAlphaDefined; }
    // The ICC profile of the last loaded JP2 file's colour specification, empty when it has none (OpenJPEG
    // does not pass it on while the channel boxes are left to this class).
    const std::string& ICCProfile() const { return FICCProfile; }
    // OpenJPEG's errors, warnings and information of the last load or save, first ones only; nothing of it
    // reaches the standard error.
    const std::vector<std::string>& Messages() const { return FMessages; }

    // The compression ratio of the single quality layer a save at Quality writes.
    static float CompressionRate(int32_t Width, int32_t Height, int32_t Components, uint8_t Quality);

    bool LosslessSave = false;
    uint8_t SaveQuality = 80;  // 1..100, the caller keeps it there
    TJpeg2000Limits Limits;

private:
    bool FNoAlpha = false;
    bool FAlphaDefined = false;
    std::string FICCProfile;
    mutable std::vector<std::string> FMessages;
};

}  // namespace brinvale
