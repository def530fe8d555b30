/*
 * Writes and scans PNG files without a general image library. TPNGWriter turns a 24-bit copy of a
 * bitmap, an optional alpha mask sampled to the image's size and an optional compressed ICC
 * profile into framed chunks, all passing through WriteChunk. TPNGReader walks an existing file
 * chunk by chunk, keeping the header fields and the palette and transparency bytes and recording
 * where chunks begin, so pixels are never inflated.
 */
#include "pdf/image/DravikPNG.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "pdf/core/DravikFlate.h"
#include "platform/PlatformStream.h"

namespace brinvale {

namespace {

constexpr char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};

void PutBE32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

uint32_t GetBE32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Length, type, data and the CRC-32 of type and data (PNG's CRC is zlib's).
void WriteChunk(TStream& stream, const char* type, const std::string& data) {
    std::string chunk;
    PutBE32(chunk, static_cast<uint32_t>(data.size()));
    chunk.append(type, 4);
    chunk += data;
    // The CRC skips the four length bytes already in chunk, so it covers type and data only.
    PutBE32(chunk, static_cast<uint32_t>(
                       crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(chunk.size() - 4))));
    stream.WriteString(chunk);
}

// Every later byte offset assumes three bytes a pixel, blue first, whatever the source's format
// was.
TBitmap As24Bit(const TBitmap& bitmap) {
    TBitmap copy(bitmap);
    copy.SetPixelFormat(TPixelFormat::pf24bit);
    return copy;
}

}  // namespace

TPNGWriter::TPNGWriter(const TBitmap& Bitmap) : Bitmap_(As24Bit(Bitmap)) {}

void TPNGWriter::SetAlphaMask(const TBitmap* Mask, bool Invert) {
    if (!Mask) return;
    const TBitmap mask = As24Bit(*Mask);
    MaskWidth_ = mask.Width();
    MaskHeight_ = mask.Height();
    AlphaRows_.assign(static_cast<size_t>(MaskHeight_), {});
    for (int32_t y = 0; y < MaskHeight_; ++y) {
        const uint8_t* row = mask.ScanLine(y);
        auto& alpha = AlphaRows_[static_cast<size_t>(y)];
        alpha.resize(static_cast<size_t>(MaskWidth_));
        for (int32_t x = 0; x < MaskWidth_; ++x) alpha[x] = Invert ? static_cast<uint8_t>(255 - row[x * 3]) : row[x * 3];
    }
    HasAlpha_ = true;
}

void TPNGWriter::SetICCProfile(const std::string& Profile) { ICCProfile_ = FlateCompressString(Profile); }

void TPNGWriter::SaveToStream(TStream& Stream) const {
    const int32_t width = Bitmap_.Width(), height = Bitmap_.Height();
    Stream.WriteBuffer(kSignature, 8);

    std::string ihdr;
    PutBE32(ihdr, static_cast<uint32_t>(width));
    PutBE32(ihdr, static_cast<uint32_t>(height));
    // Bit depth 8, colour type 6 (RGBA) or 2 (RGB), then compression, filter and interlace methods
    // 0: deflate, adaptive filtering, no interlacing.
    ihdr += {8, static_cast<char>(HasAlpha_ ? 6 : 2), 0, 0, 0};
    WriteChunk(Stream, "IHDR", ihdr);

    std::string phys;
    // 72 dpi gives 720000 div 254 = 2834, plus 1 = 2835 pixels a metre; the unit byte 1 below
    // marks metres. A Resolution of 0 still writes 1.
    const uint32_t perMetre = static_cast<uint32_t>(int64_t{Resolution} * 10000 / 254 + 1);
    PutBE32(phys, perMetre);
    PutBE32(phys, perMetre);
    phys.push_back(1);
    WriteChunk(Stream, "pHYs", phys);

    // The keyword, its zero terminator and compression method 0 (deflate) precede the profile,
    // which is already compressed.
    if (!ICCProfile_.empty()) WriteChunk(Stream, "iCCP", std::string("DVKProfile\0\0", 12) + ICCProfile_);

    // HasAlpha_ with an empty mask still writes four bytes a pixel, each alpha 255, so rows keep
    // the size IHDR announced.
    const bool alpha = HasAlpha_ && MaskWidth_ > 0 && MaskHeight_ > 0;
    std::string rows;
    rows.reserve(static_cast<size_t>(height) * (1 + static_cast<size_t>(width) * (HasAlpha_ ? 4 : 3)));
    for (int32_t y = 0; y < height; ++y) {
        // Filter type 0 (none) starts each row.
        rows.push_back('\0');
        const uint8_t* src = Bitmap_.ScanLine(y);
        // A mask of another size is sampled: its corners meet the image's corners.
        const int64_t my = height > 1 ? int64_t{y} * (MaskHeight_ - 1) / (height - 1) : 0;
        for (int32_t x = 0; x < width; ++x) {
            // The bitmap holds blue, green, red; PNG wants red first.
            rows.push_back(static_cast<char>(src[x * 3 + 2]));
            rows.push_back(static_cast<char>(src[x * 3 + 1]));
            rows.push_back(static_cast<char>(src[x * 3]));
            if (HasAlpha_) {
                // Example: a mask 3 wide on an image 5 wide maps x 0..4 to 0, 0, 1, 1, 2.
                const int64_t mx = width > 1 ? int64_t{x} * (MaskWidth_ - 1) / (width - 1) : 0;
                rows.push_back(alpha ? static_cast<char>(AlphaRows_[static_cast<size_t>(my)][static_cast<size_t>(mx)])
                                     : '\xFF');
            }
        }
    }
    // One IDAT holds everything, so the whole unfiltered image sits in memory before compression.
    WriteChunk(Stream, "IDAT", FlateCompress(rows, LevelIndex));
    WriteChunk(Stream, "IEND", std::string());
}

void TPNGReader::LoadFromStream(TStream& Stream) {
    char signature[8];
    if (Stream.Read(signature, 8) != 8 || std::memcmp(signature, kSignature, 8) != 0) return;
    const int64_t size = Stream.GetSize();
    bool first = true;
    for (;;) {
        uint8_t head[8];
        const int64_t chunkStart = Stream.GetPosition();
        if (Stream.Read(head, 8) != 8) return;
        const uint32_t length = GetBE32(head);
        const std::string type(reinterpret_cast<const char*>(head + 4), 4);
        if (first && type != "IHDR") return;
        first = false;
        if (type == "IEND") return;
        // A chunk whose data would run past the stream's end, or longer than PNG's 2^31-1 limit,
        // ends the walk before anything is allocated for it.
        if (int64_t{length} > size - Stream.GetPosition() || length > 0x7FFFFFFF) return;
        const int64_t dataStart = Stream.GetPosition();
        // Only these three are read into memory; every other chunk, IDAT included, is passed by
        // seeking.
        const bool keep = type == "IHDR" || type == "PLTE" || type == "tRNS";
        std::string data;
        if (keep) {
            data.resize(length);
            if (length && Stream.Read(data.data(), static_cast<int32_t>(length)) != static_cast<int32_t>(length)) return;
        } else {
            Stream.SetPosition(dataStart + length);
        }
        if (type == "IHDR" && data.size() >= 13) {
            const auto* d = reinterpret_cast<const uint8_t*>(data.data());
            Width = GetBE32(d);
            Height = GetBE32(d + 4);
            BitDepth = d[8];
            ColorType = d[9];
            Compression = d[10];
            Filter = d[11];
            Interlace = d[12];
        } else if (type == "PLTE") {
            PaletteStart = dataStart;
            Palette = std::move(data);
            PaletteCount = static_cast<int32_t>(Palette.size() / 3);
        } else if (type == "tRNS") {
            TransparencyStart = chunkStart;
            Transparency = std::move(data);
        } else if (type == "IDAT" && DataStart == 0) {
            DataStart = chunkStart;
        }
        // The four CRC bytes are read and discarded; not getting them ends the walk.
        uint8_t crc[4];
        if (Stream.Read(crc, 4) != 4) return;
    }
}

}  // namespace brinvale
