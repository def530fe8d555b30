/*
 * Builds a minimal little-endian TIFF around one already coded strip, and reads TIFF data through
 * libtiff. TPDFTIFFMaker::SaveToString lays out header, strip, optional resolution rationals and
 * one image directory in a single buffer; SaveToStream replaces a memory stream's contents with
 * it. ReadTIFFImage opens the data read-only from memory through the callbacks below, routes
 * libtiff's messages into a capped list, checks size and convertibility, and reorders the decoded
 * raster into blue-green-red-alpha pixels.
 */
#include "pdf/image/DravikTIFF.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/PlatformErrors.h"

namespace brinvale {
namespace {

constexpr uint16_t kShort = 3, kLong = 4, kRational = 5;

// Aligns to 32 bytes: 100 becomes 128, 128 stays 128.
uint64_t RoundUp32(uint64_t value) { return (value + 31) & ~uint64_t{31}; }

// Little-endian, matching the "II" byte order in the header; file must already hold at + 2 bytes.
void PutU16(std::string& file, uint64_t at, uint32_t value) {
    file[at] = static_cast<char>(value & 0xFF);
    file[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void PutU32(std::string& file, uint64_t at, uint32_t value) {
    PutU16(file, at, value & 0xFFFF);
    PutU16(file, at + 2, value >> 16);
}

// libtiff reads the file through these, from a buffer it never writes.
struct TMemoryFile {
    // Points into the caller's data, which must outlive the TIFF handle.
    const char* Data = nullptr;
    uint64_t Size = 0;
    uint64_t Position = 0;
};

tmsize_t ReadMemory(thandle_t handle, void* buffer, tmsize_t count) {
    auto* file = static_cast<TMemoryFile*>(handle);
    // A read at or past the end returns 0 bytes, which libtiff takes as end of data.
    if (count <= 0 || file->Position >= file->Size) return 0;
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), file->Size - file->Position);
    std::memcpy(buffer, file->Data + file->Position, n);
    file->Position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteNothing(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<TMemoryFile*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = file->Position;
    else if (whence == SEEK_END)
        base = file->Size;
    else if (whence != SEEK_SET)
        return static_cast<toff_t>(-1);
    // Offsets are unsigned here; a "negative" one wraps and is refused by the range check.
    if (offset > std::numeric_limits<uint64_t>::max() - base) return static_cast<toff_t>(-1);
    // A position beyond Size is accepted; the next read there returns 0.
    file->Position = base + offset;
    return file->Position;
}

int CloseNothing(thandle_t) { return 0; }

toff_t SizeOfMemory(thandle_t handle) { return static_cast<TMemoryFile*>(handle)->Size; }

int MapNothing(thandle_t, void**, toff_t*) { return 0; }

void UnmapNothing(thandle_t, void*, toff_t) {}

// A damaged strip can warn once a row; the list keeps the first ones.
constexpr size_t kMaxTIFFMessages = 100;

// Anything libtiff allocates in one piece beyond this is refused: the picture itself is sized by the
// caller's pixel limit, and libtiff's own buffers (a strip, its tables) stay far below.
constexpr tmsize_t kTIFFMaxSingleAllocation = tmsize_t{256} << 20;

// Serves as both error and warning handler; a null list drops messages, and vsnprintf cuts each to
// 511 characters.
int CollectMessage(TIFF*, void* userData, const char* module, const char* format, va_list arguments) {
    auto* messages = static_cast<std::vector<std::string>*>(userData);
    if (messages != nullptr && messages->size() < kMaxTIFFMessages) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        messages->push_back(module != nullptr ? std::string(module) + ": " + text : std::string(text));
    }
    return 1;  // handled: libtiff's own handlers, which print to the standard error, stay silent
}

struct TTIFFCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct TOptionsFreer {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

std::string TPDFTIFFMaker::SaveToString() {
    const uint64_t stripLength = StripData.size();
    // The strip starts at kStripOffset; after it, aligned to 32 bytes, come the two resolution
    // rationals of 8 bytes each (when both resolutions are positive), then, after a 32-byte gap
    // and aligned again, the directory.
    uint64_t next = RoundUp32(kStripOffset + stripLength);
    const bool resolution = XResolution > 0 && YResolution > 0;
    const uint64_t xOffset = next, yOffset = next + 8;
    if (resolution) next += 16;
    const uint64_t directory = RoundUp32(next + 32);

    FEntries.clear();
    // Each entry holds one value; TIFF wants entries in ascending tag order, which the calls below
    // keep.
    const auto add = [this](uint16_t tag, uint16_t type, uint32_t value) { FEntries.push_back({tag, type, 1, value}); };
    add(256, kLong, Columns);
    add(257, kLong, Rows);
    add(258, kShort, 1);
    // Coding 1 writes compression 4 (CCITT Group 4), 3 writes 5 (LZW), 4 and 5 write 3 (CCITT
    // Group 3); other values omit the tag, which readers take as uncompressed.
    switch (Coding) {
        case 1: add(259, kShort, 4); break;
        case 3: add(259, kShort, 5); break;
        case 4:
        case 5: add(259, kShort, 3); break;
        default: break;
    }
    // 1 means black is zero, 0 white is zero.
    add(262, kShort, Photometric ? 1 : 0);
    add(266, kShort, 1);
    // One strip holds the image: rows per strip equals Rows, with one offset and one byte count.
    add(273, kLong, kStripOffset);
    add(277, kShort, 1);
    add(278, kLong, Rows);
    add(279, kLong, static_cast<uint32_t>(std::min<uint64_t>(stripLength, UINT32_MAX)));
    if (resolution) {
        add(282, kRational, static_cast<uint32_t>(xOffset));
        add(283, kRational, static_cast<uint32_t>(yOffset));
    }
    // Group 3 options: bit 0 for two-dimensional coding when Coding is 5, bit 2 for fill bits
    // before each EOL when ByteAlign.
    if (Coding == 4 || Coding == 5) add(292, kLong, (Coding == 5 ? 1u : 0u) | (ByteAlign ? 4u : 0u));
    if (Coding == 1) add(293, kLong, 0);
    // Unit 2 makes the rationals dots per inch, each stored as value/1.
    if (resolution) add(296, kShort, 2);

    // Count of 2 bytes, 12 bytes an entry, next-directory offset of 4; 12 entries take 150 bytes.
    const uint64_t size = directory + 2 + 12 * FEntries.size() + 4;
    // Every offset in the file is 32-bit, so nothing past 4 GB can be addressed.
    if (size > UINT32_MAX) throw EWriteError("The strip is too long for a TIFF file");
    std::string file(size, '\0');
    file[0] = 'I';
    file[1] = 'I';
    PutU16(file, 2, 42);
    PutU32(file, 4, static_cast<uint32_t>(directory));
    std::memcpy(file.data() + kStripOffset, StripData.data(), StripData.size());
    if (resolution) {
        PutU32(file, xOffset, static_cast<uint32_t>(XResolution));
        PutU32(file, xOffset + 4, 1);
        PutU32(file, yOffset, static_cast<uint32_t>(YResolution));
        PutU32(file, yOffset + 4, 1);
    }
    PutU16(file, directory, static_cast<uint32_t>(FEntries.size()));
    uint64_t at = directory + 2;
    for (const TTIFFEntry& entry : FEntries) {
        PutU16(file, at, entry.Tag);
        PutU16(file, at + 2, entry.FieldType);
        PutU32(file, at + 4, entry.Count);
        if (entry.FieldType == kShort)
            PutU16(file, at + 8, entry.Value);  // a SHORT sits in the first two bytes of the value field
        else
            PutU32(file, at + 8, entry.Value);
        at += 12;
    }
    return file;  // the next-directory offset after the entries stays 0
}

void TPDFTIFFMaker::SaveToStream(TMemoryStream& Stream) {
    const std::string file = SaveToString();
    Stream.SetSize(0);
    Stream.SetPosition(0);
    Stream.WriteString(file);
}

std::string MakeBlankGroup4Data(std::string_view, int32_t Rows, int32_t) {
    // Depends only on Rows: Rows div 8 plus one bytes, all 0xFF; 20 rows give 3 bytes.
    return std::string(static_cast<size_t>(std::max(Rows, 0)) / 8 + 1, '\xFF');
}

bool ReadTIFFImage(std::string_view Data, TTIFFImage& Image, std::vector<std::string>* Messages, uint64_t MaxPixels) {
    // Reset first, so every false return leaves an empty image.
    Image = TTIFFImage{};
    std::unique_ptr<TIFFOpenOptions, TOptionsFreer> options(TIFFOpenOptionsAlloc());
    if (!options) return false;
    // libtiff refuses any single allocation over 256 MB.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kTIFFMaxSingleAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), CollectMessage, Messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), CollectMessage, Messages);

    TMemoryFile file{Data.data(), Data.size(), 0};
    // "m": no memory mapping, every read goes through ReadMemory.
    std::unique_ptr<TIFF, TTIFFCloser> tiff(TIFFClientOpenExt("image", "rm", &file, ReadMemory, WriteNothing,
                                                               SeekMemory, CloseNothing, SizeOfMemory, MapNothing,
                                                               UnmapNothing, options.get()));
    if (!tiff) return false;
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
        return false;
    // The sizes must fit Image's int32 fields, and their product is checked against MaxPixels
    // before the raster is allocated.
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX ||
        uint64_t{width} * height > MaxPixels)
        return false;
    char reason[1024];
    // Refuses encodings libtiff's RGBA interface cannot convert; its reason joins the messages
    // under the same cap.
    if (!TIFFRGBAImageOK(tiff.get(), reason)) {
        if (Messages != nullptr && Messages->size() < kMaxTIFFMessages) Messages->push_back(reason);
        return false;
    }
    std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
    // Damaged strips give what libtiff could read of them rather than nothing.
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) return false;
    // libtiff packs red in the low byte; the bitmap wants blue there. Converted in place: one buffer only.
    for (uint32_t& pixel : raster)
        pixel = TIFFGetA(pixel) << 24 | TIFFGetR(pixel) << 16 | TIFFGetG(pixel) << 8 | TIFFGetB(pixel);
    Image.Width = static_cast<int32_t>(width);
    Image.Height = static_cast<int32_t>(height);
    Image.Pixels = std::move(raster);
    return true;
}

}  // namespace brinvale
