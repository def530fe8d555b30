/*
 * Keeps in-memory bitmaps and converts them to and from the BMP file format. A bitmap stores its
 * rows top to bottom, each padded to a 4-byte boundary, in one of five pixel formats. The 1-, 4-
 * and 8-bit formats are indexed through a palette and the others store blue, green, red bytes.
 * SetSize, AdoptPixels, SetPixelFormat and LoadFromStream build the new pixel block completely
 * before they swap it in, so a throw leaves the bitmap as it was. A per-thread spare block lets a
 * reusable bitmap hand its memory to the next allocation on the same thread.
 */
#include "platform/PlatformBitmap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "platform/PlatformMemory.h"
#include "platform/PlatformStream.h"

namespace brinvale {

namespace {

// Compression codes from the BMP info header: uncompressed, and pixels split into channels by bit
// masks.
constexpr uint32_t kBI_RGB = 0;
constexpr uint32_t kBI_BITFIELDS = 3;
// The file header is 14 bytes and the info header this writer emits is 40 bytes, so pixel data
// begins at byte 54 plus the palette.
constexpr int32_t kFileHeaderSize = 14;
constexpr int32_t kInfoHeaderSize = 40;

// Colors are packed with red in the low byte, green in the middle byte and blue in the third byte.
constexpr uint8_t ColorRed(uint32_t Color) { return static_cast<uint8_t>(Color); }
constexpr uint8_t ColorGreen(uint32_t Color) { return static_cast<uint8_t>(Color >> 8); }
constexpr uint8_t ColorBlue(uint32_t Color) { return static_cast<uint8_t>(Color >> 16); }
constexpr uint32_t MakeColor(uint8_t Red, uint8_t Green, uint8_t Blue) {
    return Red | (uint32_t{Green} << 8) | (uint32_t{Blue} << 16);
}

const char* const kTooLarge = "Not enough storage is available to process this command";
const char* const kInvalidBitmap = "Bitmap image is not valid";

// Weights 77, 150 and 29 add up to 256, and the added 128 rounds the division by 256; white gives
// (255*256+128)>>8 = 255.
uint8_t Luminance(uint32_t Color) {
    return static_cast<uint8_t>((ColorRed(Color) * 77 + ColorGreen(Color) * 150 + ColorBlue(Color) * 29 + 128) >> 8);
}

void PutLE16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetLE16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }
uint32_t GetLE32(const uint8_t* p) {
    return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The bytes of a stream from its position, read whole: BMP offsets are relative to the file's start and
// the pixel data may lie anywhere after the headers.
std::string ReadRest(TStream& Stream, size_t Limit) {
    // Offsets in the file count from the stream's current position, so only the bytes from here
    // onward are taken.
    const int64_t remaining = Stream.GetSize() - Stream.GetPosition();
    if (remaining <= 0) return {};
    const size_t n = static_cast<size_t>(std::min<int64_t>(remaining, static_cast<int64_t>(Limit)));
    std::string bytes(n, '\0');
    size_t done = 0;
    while (done < n) {
        // Stream reads take an int32 count, so a large file is read in pieces of at most 2^30
        // bytes.
        const int32_t step = static_cast<int32_t>(std::min<size_t>(n - done, size_t{1} << 30));
        const int32_t got = Stream.Read(bytes.data() + done, step);
        // A short or failed read ends the loop, and the string is cut to what actually arrived;
        // callers check the sizes they need.
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

// One channel of a bit-field pixel scaled to 0..255.
struct TBitField {
    uint32_t Mask = 0;
    int Shift = 0;
    uint32_t Max = 0;

    // A zero mask leaves Max at 0 so Get returns 0, and it returns before __builtin_ctz, which has
    // no defined result for 0.
    explicit TBitField(uint32_t mask) : Mask(mask) {
        if (mask == 0) return;
        Shift = __builtin_ctz(mask);
        Max = mask >> Shift;
    }
    // Scales the masked value to 0..255; for mask 0x7C00, Shift is 10 and Max is 31, so a field
    // value of 16 gives 16*255/31 = 131.
    uint8_t Get(uint32_t pixel) const {
        if (Max == 0) return 0;
        const uint64_t v = (pixel & Mask) >> Shift;
        return static_cast<uint8_t>(v * 255 / Max);
    }
};

}  // namespace

int32_t TBitmap::BitsPerPixel(TPixelFormat Format) {
    switch (Format) {
        case TPixelFormat::pf1bit: return 1;
        case TPixelFormat::pf4bit: return 4;
        case TPixelFormat::pf8bit: return 8;
        case TPixelFormat::pf24bit: return 24;
        case TPixelFormat::pf32bit: return 32;
    }
    // A value outside the five enumerators is treated as 24 bits.
    return 24;
}

int64_t TBitmap::BytesPerScanLine(int32_t Width, TPixelFormat Format) {
    // Rounds the row up to whole 32-bit words; 3 pixels at 24 bits give (72+31)/32 = 3 words,
    // which is 12 bytes. A negative width counts as 0.
    return ((int64_t{std::max(Width, 0)} * BitsPerPixel(Format) + 31) / 32) * 4;
}

// Returns an even grey ramp from black to white for indexed formats, for example 0 and 255 at 1
// bit or steps of 17 at 4 bits, and an empty palette for direct formats.
std::vector<TPaletteEntry> TBitmap::DefaultPalette(TPixelFormat Format) {
    std::vector<TPaletteEntry> palette;
    const int bits = BitsPerPixel(Format);
    if (bits > 8) return palette;
    const int count = 1 << bits;
    palette.reserve(count);
    for (int i = 0; i < count; ++i) {
        const auto level = static_cast<uint8_t>(i * 255 / (count - 1));
        palette.push_back({level, level, level});
    }
    return palette;
}

TBitmap::TBitmap(int32_t Width, int32_t Height, TPixelFormat Format) : Format_(Format) {
    // The palette is set first, so it is already in place when SetSize fills the new block with
    // white.
    Palette_ = DefaultPalette(Format);
    SetSize(Width, Height);
}

void TBitmap::SetSize(int32_t Width, int32_t Height) {
    // Negative sizes are clamped to 0 rather than rejected.
    Width = std::max(Width, 0);
    Height = std::max(Height, 0);
    // The stride check also counts as a change when the format changed after the block was sized.
    if (Width == Width_ && Height == Height_ && Stride_ == BytesPerScanLine(Width, Format_)) return;
    if (Width > MaxSide || Height > MaxSide) throw EOutOfResources(kTooLarge);
    const int64_t stride = BytesPerScanLine(Width, Format_);
    // The byte limit is tested by dividing instead of multiplying, so stride times height cannot
    // overflow.
    if (Height != 0 && static_cast<uint64_t>(stride) > MaxBytes / static_cast<uint64_t>(Height))
        throw EOutOfResources(kTooLarge);
    TPixelMemory pixels;
    ReservePixelMemory(pixels, static_cast<size_t>(stride) * static_cast<size_t>(Height));
    // Every byte is set to 0xFF: white for direct formats and the last palette index for indexed
    // ones, which is white in the default ramp. The area outside the kept part shows this.
    pixels.assign(static_cast<size_t>(stride) * static_cast<size_t>(Height), 0xFF);
    // The top-left rectangle shared by the old and new sizes is copied row by row. Each copy reads
    // the old Pixels_ and Stride_, so these are replaced only after the loop.
    const int32_t rows = std::min(Height, Height_);
    const int64_t keepBits = int64_t{std::min(Width, Width_)} * BitsPerPixel(Format_);
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* from = Pixels_.data() + static_cast<size_t>(y) * Stride_;
        uint8_t* to = pixels.data() + static_cast<size_t>(y) * stride;
        if (keepBits >= 8) std::memcpy(to, from, static_cast<size_t>(keepBits / 8));
        if (const int rest = static_cast<int>(keepBits % 8)) {
            // The shared part ends inside a byte: keep its leading bits, leave the others white.
            const uint8_t keep = static_cast<uint8_t>(0xFF << (8 - rest));
            // For a 1-bit image growing from width 10 to 13, keepBits is 10: one whole byte is
            // copied, then rest is 2 and keep is 0xC0.
            to[keepBits / 8] = static_cast<uint8_t>((from[keepBits / 8] & keep) | (0xFF & ~keep));
        }
    }
    Pixels_ = std::move(pixels);
    Width_ = Width;
    Height_ = Height;
    Stride_ = static_cast<int32_t>(stride);
}

namespace {
// Each thread holds at most one spare block, so blocks never pass between threads through this
// slot.
thread_local TPixelMemory SparePixelMemory;
}  // namespace

void KeepSparePixelMemory(TPixelMemory&& Memory) {
    // The old block goes before the new one is held, so at most one is kept.
    SparePixelMemory = TPixelMemory();
    SparePixelMemory = std::move(Memory);
}

// Hands over the spare block and leaves the slot empty, so two callers can never get the same
// block.
TPixelMemory TakeSparePixelMemory() { return std::exchange(SparePixelMemory, TPixelMemory()); }

void ReservePixelMemory(TPixelMemory& Memory, size_t Bytes) {
    // A block that is already large enough is kept as it stands, including its contents.
    if (Memory.capacity() >= Bytes) return;
    // The old block is freed before the larger one is reserved, so the two are never held at once.
    Memory = TPixelMemory();
    Memory.reserve(Bytes);
    // Blocks of their own come mapped (see AllocatePixelBlock); heap blocks are mapped ahead here.
    if (!PixelBlockOfItsOwn(Bytes)) MapAhead(Memory.data(), Bytes);
}

TBitmap::~TBitmap() {
    // Only pixels marked reusable by AdoptPixels, and with a real allocation, go to the thread's
    // spare slot; otherwise they are freed as usual.
    if (ReusablePixels_.Value && Pixels_.capacity() > 0) KeepSparePixelMemory(std::move(Pixels_));
}

void TBitmap::AdoptPixels(TPixelMemory&& Pixels, int32_t Width, int32_t Height, TPixelFormat Format,
                          bool Reusable) {
    // Unlike SetSize, negative sizes are an error here, because the block's length must match them
    // exactly.
    if (Width < 0 || Height < 0) throw EInvalidGraphicOperation("Invalid bitmap size");
    if (Width > MaxSide || Height > MaxSide) throw EOutOfResources(kTooLarge);
    const int64_t stride = BytesPerScanLine(Width, Format);
    // The block must be exactly stride times height bytes, padding included; for example 3 by 2
    // pixels at 24 bits need 12*2 = 24 bytes.
    if (uint64_t(stride) * uint64_t(Height) != Pixels.size()) throw EInvalidGraphicOperation("Invalid bitmap size");
    Pixels_ = std::move(Pixels);
    ReusablePixels_.Value = Reusable;
    Width_ = Width;
    Height_ = Height;
    Stride_ = static_cast<int32_t>(stride);
    // The palette is reset only when the format changes; adopting pixels in the same format keeps
    // the current palette.
    if (Format != Format_) Palette_ = DefaultPalette(Format);
    Format_ = Format;
}

void TBitmap::SetPixelFormat(TPixelFormat Format) {
    if (Format == Format_) return;
    // The target is built at zero size and grown afterwards, so it gets its default palette before
    // any pixel is stored.
    TBitmap converted(0, 0, Format);
    converted.SetSize(Width_, Height_);
    for (int32_t y = 0; y < Height_; ++y) {
        const uint8_t* from = ScanLine(y);
        uint8_t* to = converted.ScanLine(y);
        for (int32_t x = 0; x < Width_; ++x) {
            uint32_t color = ColorAt(from, x);
            if (Format == TPixelFormat::pf1bit) {
                // At 1 bit each pixel is set by a luminance threshold: below 128 it becomes black,
                // otherwise white.
                color = Luminance(color) < 128 ? 0 : 0xFFFFFF;
            } else if (Format == TPixelFormat::pf4bit || Format == TPixelFormat::pf8bit) {
                // At 4 and 8 bits the pixel is turned to grey first, and StoreAt then picks the
                // nearest entry of the grey ramp.
                const uint8_t grey = Luminance(color);
                color = MakeColor(grey, grey, grey);
            }
            // In direct formats the colour passes through unchanged, and 32-bit targets get alpha
            // 0 from StoreAt.
            converted.StoreAt(to, x, color);
            if (Format == TPixelFormat::pf32bit && Format_ == TPixelFormat::pf32bit) to[x * 4 + 3] = from[x * 4 + 3];
        }
    }
    *this = std::move(converted);
}

uint8_t* TBitmap::ScanLine(int32_t Row) {
    // Rows are checked and throw when out of range; columns are not checked by ScanLine, ColorAt
    // or StoreAt.
    if (Row < 0 || Row >= Height_) throw EInvalidGraphicOperation("Scan line index out of range");
    return Pixels_.data() + static_cast<size_t>(Row) * Stride_;
}

const uint8_t* TBitmap::ScanLine(int32_t Row) const {
    if (Row < 0 || Row >= Height_) throw EInvalidGraphicOperation("Scan line index out of range");
    return Pixels_.data() + static_cast<size_t>(Row) * Stride_;
}

void TBitmap::SetPalette(std::vector<TPaletteEntry> Palette) {
    const int bits = BitsPerPixel(Format_);
    // Direct formats have no palette, so the call is ignored for them.
    if (bits > 8) return;
    // Extra entries beyond 2^bits are dropped. A shorter palette is kept, and indices past its end
    // read as black.
    if (Palette.size() > (size_t{1} << bits)) Palette.resize(size_t{1} << bits);
    Palette_ = std::move(Palette);
}

uint32_t TBitmap::ColorAt(const uint8_t* Row, int32_t X) const {
    int32_t index = 0;
    switch (Format_) {
        // Direct pixels are stored blue, green, red; a 32-bit pixel's fourth byte is not read.
        case TPixelFormat::pf24bit: return MakeColor(Row[X * 3 + 2], Row[X * 3 + 1], Row[X * 3]);
        case TPixelFormat::pf32bit: return MakeColor(Row[X * 4 + 2], Row[X * 4 + 1], Row[X * 4]);
        // Packed indices are read from the most significant bits first: pixel 0 is bit 7, and at 4
        // bits it is the high nibble.
        case TPixelFormat::pf1bit: index = (Row[X >> 3] >> (7 - (X & 7))) & 1; break;
        case TPixelFormat::pf4bit: index = (Row[X >> 1] >> ((X & 1) ? 0 : 4)) & 15; break;
        case TPixelFormat::pf8bit: index = Row[X]; break;
    }
    // An index without a palette entry gives black (0).
    if (index >= static_cast<int32_t>(Palette_.size())) return 0;
    const TPaletteEntry& e = Palette_[index];
    return MakeColor(e.Red, e.Green, e.Blue);
}

// Finds the entry with the smallest squared RGB distance; on a tie the lower index wins because
// the comparison is strict, and an empty palette gives 0.
int32_t TBitmap::NearestIndex(uint32_t Color) const {
    int32_t best = 0;
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < Palette_.size(); ++i) {
        const int dr = Palette_[i].Red - ColorRed(Color);
        const int dg = Palette_[i].Green - ColorGreen(Color);
        const int db = Palette_[i].Blue - ColorBlue(Color);
        const int64_t d = int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int32_t>(i);
        }
    }
    return best;
}

void TBitmap::StoreAt(uint8_t* Row, int32_t X, uint32_t Color) {
    switch (Format_) {
        case TPixelFormat::pf24bit:
            Row[X * 3] = ColorBlue(Color);
            Row[X * 3 + 1] = ColorGreen(Color);
            Row[X * 3 + 2] = ColorRed(Color);
            return;
        case TPixelFormat::pf32bit:
            Row[X * 4] = ColorBlue(Color);
            Row[X * 4 + 1] = ColorGreen(Color);
            Row[X * 4 + 2] = ColorRed(Color);
            // The alpha byte is always written as 0.
            Row[X * 4 + 3] = 0;
            return;
        case TPixelFormat::pf1bit: {
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (X & 7));
            // Any entry other than index 0 sets the bit, so a palette with more than two entries
            // still yields only index 0 or 1.
            if (NearestIndex(Color) != 0)
                Row[X >> 3] |= bit;
            else
                Row[X >> 3] &= static_cast<uint8_t>(~bit);
            return;
        }
        case TPixelFormat::pf4bit: {
            const int shift = (X & 1) ? 0 : 4;
            // Only this pixel's nibble is replaced; its neighbour in the same byte is kept.
            Row[X >> 1] = static_cast<uint8_t>((Row[X >> 1] & ~(15 << shift)) | (NearestIndex(Color) << shift));
            return;
        }
        case TPixelFormat::pf8bit: Row[X] = static_cast<uint8_t>(NearestIndex(Color)); return;
    }
}

uint32_t TBitmap::GetPixel(int32_t X, int32_t Y) const {
    // Outside the bitmap, GetPixel returns black and SetPixel does nothing, instead of throwing
    // the way ScanLine does.
    if (X < 0 || Y < 0 || X >= Width_ || Y >= Height_) return 0;
    return ColorAt(ScanLine(Y), X);
}

void TBitmap::SetPixel(int32_t X, int32_t Y, uint32_t Color) {
    if (X < 0 || Y < 0 || X >= Width_ || Y >= Height_) return;
    // The top byte is masked off, so only the red, green and blue bytes reach StoreAt.
    StoreAt(ScanLine(Y), X, Color & 0xFFFFFF);
}

void TBitmap::Fill(uint32_t Color) {
    if (Empty()) return;
    // One row is built pixel by pixel, the others are copies of it.
    uint8_t* first = ScanLine(0);
    for (int32_t x = 0; x < Width_; ++x) StoreAt(first, x, Color & 0xFFFFFF);
    // The whole stride is copied, so padding bytes match the first row too.
    for (int32_t y = 1; y < Height_; ++y) std::memcpy(ScanLine(y), first, static_cast<size_t>(Stride_));
}

void WriteBitmapFileHeader(TStream& Stream, int32_t Width, int32_t Height, TPixelFormat Format,
                           const std::vector<TPaletteEntry>& Palette) {
    const bool indexed = TBitmap::BitsPerPixel(Format) <= 8;
    // Indexed formats write each palette entry as 4 bytes (blue, green, red and a zero byte). An
    // 8-bit bitmap with 256 entries puts its pixels at 54 + 1024 = 1078.
    const uint32_t paletteBytes = indexed ? static_cast<uint32_t>(Palette.size()) * 4 : 0;
    const uint64_t imageBytes =
        static_cast<uint64_t>(TBitmap::BytesPerScanLine(Width, Format)) * static_cast<uint64_t>(Height);
    const uint32_t offBits = kFileHeaderSize + kInfoHeaderSize + paletteBytes;
    const uint64_t fileSize = offBits + imageBytes;

    std::vector<uint8_t> head(offBits, 0);
    head[0] = 'B';
    head[1] = 'M';
    // Size fields that do not fit in 32 bits are written as 0.
    PutLE32(&head[2], fileSize > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(fileSize));
    PutLE32(&head[10], offBits);
    uint8_t* info = &head[kFileHeaderSize];
    PutLE32(info, kInfoHeaderSize);
    PutLE32(info + 4, static_cast<uint32_t>(Width));
    // A positive height marks bottom-up rows, which is the order in which SaveToStream writes
    // them.
    PutLE32(info + 8, static_cast<uint32_t>(Height));
    PutLE16(info + 12, 1);
    PutLE16(info + 14, static_cast<uint32_t>(TBitmap::BitsPerPixel(Format)));
    PutLE32(info + 16, kBI_RGB);
    PutLE32(info + 20, imageBytes > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(imageBytes));
    // The colours-used field is the actual palette length, so a short palette is written as short
    // as it is.
    PutLE32(info + 32, indexed ? static_cast<uint32_t>(Palette.size()) : 0);
    for (size_t i = 0; indexed && i < Palette.size(); ++i) {
        uint8_t* q = &head[kFileHeaderSize + kInfoHeaderSize + i * 4];
        q[0] = Palette[i].Blue;
        q[1] = Palette[i].Green;
        q[2] = Palette[i].Red;
    }
    // A memory stream gets room for the whole file first, so it does not grow by copying as the rows come
    // (room only: zeroing bytes that the rows overwrite would cost as much as writing them).
    if (auto* memory = dynamic_cast<TMemoryStream*>(&Stream))
        memory->Reserve(static_cast<size_t>(memory->GetPosition()) + static_cast<size_t>(fileSize));
    // Only the headers and the palette are written here; the caller writes the rows right after
    // them.
    Stream.WriteBuffer(head.data(), static_cast<int32_t>(head.size()));
}

void TBitmap::SaveToStream(TStream& Stream) const {
    WriteBitmapFileHeader(Stream, Width_, Height_, Format_, Palette_);
    // Rows go bottom first, each at full padded stride, and that stride is the one the header's
    // format implies.
    for (int32_t y = Height_ - 1; y >= 0; --y) Stream.WriteBuffer(ScanLine(y), Stride_);
}

void TBitmap::LoadFromStream(TStream& Stream) {
    // Everything beyond the largest bitmap and its headers cannot belong to a bitmap we accept.
    const std::string file = ReadRest(Stream, MaxBytes + 4096);
    const auto* data = reinterpret_cast<const uint8_t*>(file.data());
    const size_t size = file.size();
    // At least the file header and a 12-byte core header must be present, and the file must start
    // with 'BM'.
    if (size < kFileHeaderSize + 12 || data[0] != 'B' || data[1] != 'M') throw EInvalidGraphic(kInvalidBitmap);
    const uint32_t offBits = GetLE32(data + 10);
    const uint8_t* info = data + kFileHeaderSize;
    const uint32_t infoSize = GetLE32(info);
    const bool core = infoSize == 12;
    // Only the known info header lengths are accepted: 12 (core), 40, 52, 56, 108 and 124.
    if (!core && infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124)
        throw EInvalidGraphic(kInvalidBitmap);
    if (size < kFileHeaderSize + size_t{infoSize}) throw EInvalidGraphic(kInvalidBitmap);

    int64_t width = 0;
    int64_t height = 0;
    uint32_t bits = 0;
    uint32_t compression = kBI_RGB;
    uint32_t colorsUsed = 0;
    if (core) {
        // Core headers have unsigned 16-bit sizes, so they cannot mark top-down rows.
        width = GetLE16(info + 4);
        height = GetLE16(info + 6);
        bits = GetLE16(info + 10);
    } else {
        // Other headers have signed 32-bit sizes, and a negative height means the rows run top to
        // bottom.
        width = static_cast<int32_t>(GetLE32(info + 4));
        height = static_cast<int32_t>(GetLE32(info + 8));
        bits = GetLE16(info + 14);
        compression = GetLE32(info + 16);
        colorsUsed = GetLE32(info + 32);
    }
    const bool topDown = height < 0;
    height = std::abs(height);
    if (width < 0 || width > MaxSide || height > MaxSide) throw EInvalidGraphic(kInvalidBitmap);

    size_t cursor = kFileHeaderSize + infoSize;
    uint32_t masks[4] = {0, 0, 0, 0};
    if (compression == kBI_BITFIELDS) {
        // Bit-field pixels are accepted only at 16 or 32 bits, and both become direct pixels
        // below.
        if (bits != 16 && bits != 32) throw EInvalidGraphic(kInvalidBitmap);
        if (infoSize == 40) {
            // The three masks follow the short header.
            if (size < cursor + 12) throw EInvalidGraphic(kInvalidBitmap);
            for (int i = 0; i < 3; ++i) masks[i] = GetLE32(data + cursor + 4 * i);
            cursor += 12;
        } else {
            // Longer headers carry the masks themselves at offset 40, and the alpha mask only from
            // 56 bytes on.
            for (int i = 0; i < (infoSize >= 56 ? 4 : 3); ++i) masks[i] = GetLE32(info + 40 + 4 * i);
        }
    } else if (compression == kBI_RGB && bits == 16) {
        // Uncompressed 16 bits are five bits a channel.
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    } else if (compression != kBI_RGB || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)) {
        throw EInvalidGraphic(kInvalidBitmap);
    }
    const bool useMasks = masks[0] != 0 || masks[1] != 0 || masks[2] != 0;
    if (compression == kBI_BITFIELDS && !useMasks) throw EInvalidGraphic(kInvalidBitmap);

    TPixelFormat format = TPixelFormat::pf24bit;
    if (bits == 1) format = TPixelFormat::pf1bit;
    if (bits == 4) format = TPixelFormat::pf4bit;
    if (bits == 8) format = TPixelFormat::pf8bit;
    // 16-bit files become 24-bit bitmaps, because the default format stays pf24bit.
    if (bits == 32) format = TPixelFormat::pf32bit;

    std::vector<TPaletteEntry> palette;
    if (bits <= 8) {
        // A colours-used value of 0, or one larger than the index range, means the full 2^bits
        // entries.
        uint32_t count = (colorsUsed == 0 || colorsUsed > (1u << bits)) ? (1u << bits) : colorsUsed;
        const size_t entrySize = core ? 3 : 4;
        // A palette cut short by the pixel offset keeps the entries that are there.
        const size_t end = offBits >= cursor ? std::min<size_t>(offBits, size) : size;
        count = static_cast<uint32_t>(std::min<size_t>(count, (end > cursor ? end - cursor : 0) / entrySize));
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* q = data + cursor + i * entrySize;
            palette.push_back({q[2], q[1], q[0]});
        }
        cursor += size_t{count} * entrySize;
    }

    // Pixel data at the header's offset; an offset inside the headers means "right after them".
    const size_t pixelsAt = offBits >= cursor ? offBits : cursor;
    const int64_t fileStride = ((width * bits + 31) / 32) * 4;
    // Every row must lie inside the file; the test divides instead of multiplying, so a huge
    // stride times height cannot overflow.
    if (pixelsAt > size || (height != 0 && static_cast<uint64_t>(fileStride) > (size - pixelsAt) / height))
        throw EInvalidGraphic(kInvalidBitmap);

    TBitmap loaded(0, 0, format);
    loaded.SetSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
    // The file's palette replaces the default ramp, even when it has fewer entries.
    if (bits <= 8) loaded.Palette_ = std::move(palette);
    const TBitField red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    // A bitmap without width has rows of no bytes: nothing to copy.
    for (int64_t row = 0; width > 0 && row < height; ++row) {
        const uint8_t* from = data + pixelsAt + static_cast<size_t>(row * fileStride);
        // Bottom-up files put their first row at the last scan line.
        uint8_t* to = loaded.ScanLine(static_cast<int32_t>(topDown ? row : height - 1 - row));
        if (!useMasks) {
            // Unmasked rows already have the bitmap's layout and are copied as bytes, including
            // the fourth byte of 32-bit pixels.
            std::memcpy(to, from, static_cast<size_t>(std::min<int64_t>(fileStride, loaded.Stride_)));
            continue;
        }
        for (int64_t x = 0; x < width; ++x) {
            const uint32_t pixel = bits == 16 ? GetLE16(from + x * 2) : GetLE32(from + x * 4);
            // 16-bit input is widened to 3 bytes per pixel to fit the pf24bit target; 32-bit input
            // keeps 4 bytes.
            uint8_t* px = to + x * (bits == 16 ? 3 : 4);
            px[0] = blue.Get(pixel);
            px[1] = green.Get(pixel);
            px[2] = red.Get(pixel);
            // Without an alpha mask, alpha.Get returns 0.
            if (bits == 32) px[3] = alpha.Get(pixel);
        }
    }
    *this = std::move(loaded);
}

}  // namespace brinvale
