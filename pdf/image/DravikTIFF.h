// The fax fall-back: coded bilevel data wrapped unchanged into a one-strip TIFF file, and TIFF data decoded
// through libtiff, for the fax data the engine's own decoder rejects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PlatformStream.h"

namespace brinvale {

// One directory entry of the file being written.
struct TTIFFEntry {
    uint16_t Tag = 0;
    uint16_t FieldType = 0;  // 3 SHORT, 4 LONG, 5 RATIONAL
    uint32_t Count = 0;
    uint32_t Value = 0;  // the value, or the offset of a RATIONAL
};

// Writes a minimal little-endian TIFF file with one strip holding StripData as it is.
class TPDFTIFFMaker {
public:
    // The strip is written at this offset.
    static constexpr uint32_t kStripOffset = 128;

    std::string StripData;
    uint32_t Columns = 0;  // ImageWidth
    uint32_t Rows = 0;     // ImageLength and RowsPerStrip
    // 1 Group 4, 3 LZW, 4 one-dimensional Group 3, 5 two-dimensional Group 3; anything else writes no
    // Compression tag.
    uint8_t Coding = 0;
    bool Photometric = false;  // PhotometricInterpretation 1 (black is zero) when set, else 0 (white is zero)
    int32_t XResolution = 96;  // both above 0: written in dots per inch
    int32_t YResolution = 96;
    bool ByteAlign = false;  // Group 3 rows begin on byte boundaries

    // Replaces the stream's content by the file; the stream stands at its end afterwards. Raises EWriteError
    // when the strip is too long for a TIFF file's 32-bit offsets.
    void SaveToStream(TMemoryStream& Stream);
    // The file's bytes.
    std::string SaveToString();

    // The directory the last save wrote, in order.
    const std::vector<TTIFFEntry>& Entries() const { return FEntries; }

private:
    std::vector<TTIFFEntry> FEntries;
};

// A Group 4 code stream of an all-white picture of at least Rows rows, of any width: Rows div 8 + 1 bytes
// FF, each 1 bit a vertical-mode code 0 repeating the all-white row above. Data and Columns are not read.
std::string MakeBlankGroup4Data(std::string_view Data, int32_t Rows, int32_t Columns);

// A picture decoded from TIFF data: rows top to bottom, one value a pixel, 0xAARRGGBB, so that in memory
// (little-endian) its bytes are blue, green, red, alpha: the platform bitmap's 32-bit layout.
struct TTIFFImage {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint32_t> Pixels;
};

// The largest picture ReadTIFFImage decodes: 2^28 pixels, a gigabyte as four bytes a pixel (the platform
// bitmap's own limit), half an A0 page at 600 dpi. A file that names a larger size is refused before anything is allocated for it.
inline constexpr uint64_t kTIFFMaxPixels = uint64_t{1} << 28;

// Decodes the first image of TIFF data held in memory (libtiff, opened over the buffer) to BGRA. False
// when libtiff refuses the data or the picture is larger than MaxPixels; libtiff's errors and warnings go to
// Messages (when given), never to the standard error.
bool ReadTIFFImage(std::string_view Data, TTIFFImage& Image, std::vector<std::string>* Messages = nullptr,
                   uint64_t MaxPixels = kTIFFMaxPixels);

}  // namespace brinvale
