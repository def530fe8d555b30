/*
 * Reads PNG files into TBitmap pixels and writes TBitmap pixels out as PNG, using zlib for each
 * chunk's CRC and for inflating and deflating the image data. DecodePNG walks the chunks once,
 * collecting the header, palette, transparency and the joined IDAT bytes, and checks the header
 * against the bitmap limits. It then inflates everything into one buffer sized from the pass
 * geometry, and for each pass undoes the row filters and scatters the pixels into scanlines.
 * EncodePNG writes the signature, IHDR, an optional pHYs, PLTE for indexed formats, one IDAT of
 * unfiltered rows compressed in a single call, and IEND.
 */
#include "platform/PlatformPNG.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace brinvale {

namespace {

// The eight bytes every PNG starts with; DecodePNG refuses data that does not begin with them, and
// EncodePNG starts its output with them.
constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Big-endian 32-bit read, the order PNG uses for lengths, sizes and CRCs; the caller makes sure
// four bytes are there.
uint32_t GetBE32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Appends v as four big-endian bytes, most significant first.
void PutBE32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

// The length field counts the data only, while the CRC-32 covers the type and data together, which
// is why start marks where the type begins.
void WriteChunk(std::string& out, const char* type, std::string_view data) {
    PutBE32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.append(type, 4);
    out.append(data);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + start), static_cast<uInt>(out.size() - start));
    PutBE32(out, static_cast<uint32_t>(crc));
}

// Paeth predictor of filter type 4: picks whichever of left (a), above (b) and upper-left (c) is
// nearest to a + b - c, preferring a and then b on ties. For a=10, b=20, c=15 the estimate is 15
// and the distances are 5, 5 and 0, so c is returned.
uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    if (pb <= pc) return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(c);
}

// Undoes the row filters in place; false for an unknown filter type.
bool Unfilter(uint8_t* rows, size_t rowCount, size_t rowBytes, size_t bpp) {
    // Stands in for the row above the first row, so filters 2 to 4 see zeros there.
    std::vector<uint8_t> zero(rowBytes, 0);
    for (size_t y = 0; y < rowCount; ++y) {
        // Each filtered row is one filter-type byte followed by rowBytes of data, so rows sit
        // rowBytes + 1 apart.
        uint8_t* row = rows + y * (rowBytes + 1);
        const uint8_t type = row[0];
        uint8_t* cur = row + 1;
        // prev points into the previous row after it has already been unfiltered, which is why the
        // rows must be done top to bottom.
        const uint8_t* prev = y == 0 ? zero.data() : rows + (y - 1) * (rowBytes + 1) + 1;
        for (size_t i = 0; i < rowBytes; ++i) {
            // a and c are the bytes bpp positions back, the same channel of the previous pixel,
            // and are zero within the first pixel; for sub-byte depths bpp is 1, so this is simply
            // the previous byte.
            const int a = i >= bpp ? cur[i - bpp] : 0;
            const int b = prev[i];
            const int c = i >= bpp ? prev[i - bpp] : 0;
            switch (type) {
                case 0: break;
                case 1: cur[i] = static_cast<uint8_t>(cur[i] + a); break;
                case 2: cur[i] = static_cast<uint8_t>(cur[i] + b); break;
                // The sum a + b is taken in int before halving, so it does not wrap at 8 bits.
                case 3: cur[i] = static_cast<uint8_t>(cur[i] + ((a + b) >> 1)); break;
                case 4: cur[i] = static_cast<uint8_t>(cur[i] + Paeth(a, b, c)); break;
                default: return false;
            }
        }
    }
    return true;
}

// The IHDR fields as read; DecodePNG validates them only after the whole chunk walk.
struct THeader {
    uint32_t Width = 0, Height = 0;
    int Depth = 0, ColorType = 0, Interlace = 0;
    // Samples per pixel for each colour type; 0 for an unknown type, which DecodePNG's depth check
    // rejects before this is relied on.
    int Channels() const {
        switch (ColorType) {
            case 0: return 1;
            case 2: return 3;
            case 3: return 1;
            case 4: return 2;
            case 6: return 4;
        }
        return 0;
    }
    // Bytes of one unfiltered row of width pixels, rounded up to whole bytes; for example, 5
    // pixels of 2-bit grey take (5*1*2+7)/8 = 2 bytes.
    size_t RowBytes(uint32_t width) const { return (size_t{width} * Channels() * Depth + 7) / 8; }
};

// Sample of channel ch at pixel x of an unfiltered row, scaled to 8 bits (palette indexes unscaled).
int Sample(const THeader& h, const uint8_t* row, uint32_t x, int ch, bool scale) {
    const int channels = h.Channels();
    if (h.Depth == 8) return row[size_t{x} * channels + ch];
    // A 16-bit sample gives only its high byte (PNG stores it first), which is already on the
    // 8-bit scale.
    if (h.Depth == 16) return row[(size_t{x} * channels + ch) * 2];
    // Sub-byte samples are packed most significant bit first: at depth 2, grey pixel x=5 starts at
    // bit 10, so it is byte 1 shifted right by 8-2-2=4 and masked with 3; scaling then maps 3 to
    // 255 and 1 to 85.
    const size_t bit = (size_t{x} * channels + ch) * h.Depth;
    const int v = (row[bit / 8] >> (8 - h.Depth - bit % 8)) & ((1 << h.Depth) - 1);
    return scale ? v * 255 / ((1 << h.Depth) - 1) : v;
}

// The full 16-bit sample, used only where tRNS keys are compared against exact sample values.
int Sample16(const THeader& h, const uint8_t* row, uint32_t x, int ch) {
    const size_t i = (size_t{x} * h.Channels() + ch) * 2;
    return (row[i] << 8) | row[i + 1];
}

}  // namespace

// Out.DpiX and Out.DpiY are written as soon as a pHYs chunk is met, so they can change even when
// decoding fails later.
bool DecodePNG(std::string_view Data, TPNGDecoded& Out, const TImageDecodeLimits& Limits) {
    const auto* d = reinterpret_cast<const uint8_t*>(Data.data());
    if (Data.size() < 8 || std::memcmp(d, kSignature, 8) != 0) return false;
    THeader h;
    std::string palette, trns, idat;
    bool seenHeader = false;
    size_t pos = 8;
    // Each chunk is length (4), type (4), body and CRC (4); the loop ends when fewer than 8 bytes
    // remain, and the CRC is skipped by the step of length + 12.
    while (pos + 8 <= Data.size()) {
        const uint32_t length = GetBE32(d + pos);
        const std::string_view type(Data.data() + pos + 4, 4);
        // The test is written as a subtraction so that a huge length cannot overflow pos; it
        // guarantees that the body fits, while a missing CRC only ends the loop.
        if (length > Data.size() - pos - 8) return false;
        const uint8_t* body = d + pos + 8;
        // The first chunk must be IHDR; any later IHDR overwrites the header.
        if (!seenHeader && type != "IHDR") return false;
        if (type == "IHDR") {
            // Bytes 10 and 11 of the 13 (compression and filter method) are not read.
            if (length < 13) return false;
            h.Width = GetBE32(body);
            h.Height = GetBE32(body + 4);
            h.Depth = body[8];
            h.ColorType = body[9];
            h.Interlace = body[12];
            seenHeader = true;
        } else if (type == "PLTE") {
            palette.assign(reinterpret_cast<const char*>(body), length);
        } else if (type == "tRNS") {
            trns.assign(reinterpret_cast<const char*>(body), length);
        } else if (type == "IDAT") {
            // IDAT bodies are joined in file order into one zlib stream.
            idat.append(reinterpret_cast<const char*>(body), length);
        } else if (type == "pHYs" && length >= 9 && body[8] == 1) {
            Out.DpiX = GetBE32(body) * 0.0254;
            Out.DpiY = GetBE32(body + 4) * 0.0254;
        } else if (type == "IEND") {
            // Chunks after IEND are never read.
            break;
        }
        pos += size_t{length} + 12;
    }
    // Interlace 0 means none and 1 means Adam7; any other value is refused.
    if (!seenHeader || h.Width == 0 || h.Height == 0 || h.Interlace > 1) return false;
    // These are the colour-type and depth pairs PNG allows; any other colour type fails here, so
    // Channels() is never 0 below.
    const bool depthOk = (h.ColorType == 0 && (h.Depth == 1 || h.Depth == 2 || h.Depth == 4 || h.Depth == 8 || h.Depth == 16)) ||
                         (h.ColorType == 3 && (h.Depth == 1 || h.Depth == 2 || h.Depth == 4 || h.Depth == 8)) ||
                         ((h.ColorType == 2 || h.ColorType == 4 || h.ColorType == 6) && (h.Depth == 8 || h.Depth == 16));
    if (!depthOk || h.Width > uint32_t(TBitmap::MaxSide) || h.Height > uint32_t(TBitmap::MaxSide)) return false;
    // A palette image needs at least one 3-byte entry; tRNS is not checked against the palette
    // length.
    if (h.ColorType == 3 && palette.size() < 3) return false;

    // The sizes of the (sub-)images; the inflated data must hold exactly their filtered rows.
    struct TPass {
        uint32_t X0, Y0, DX, DY;
    };
    // Adam7 passes as (first column, first row, column step, row step); a non-interlaced image is
    // a single pass that covers every pixel.
    const std::vector<TPass> passes = h.Interlace ? std::vector<TPass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                                                  : std::vector<TPass>{{0, 0, 1, 1}};
    uint64_t expected = 0;
    for (const TPass& p : passes) {
        // Columns of the pass are ceil((Width - X0) / DX), or zero when the image is no wider than
        // X0: width 10 in the second pass (X0 4, DX 8) gives (10-4+7)/8 = 1.
        const uint64_t w = h.Width > p.X0 ? (h.Width - p.X0 + p.DX - 1) / p.DX : 0;
        const uint64_t rows = h.Height > p.Y0 ? (h.Height - p.Y0 + p.DY - 1) / p.DY : 0;
        // PNG leaves empty passes out entirely, filter bytes included, so they add nothing here.
        if (w && rows) expected += rows * (1 + h.RowBytes(static_cast<uint32_t>(w)));
    }
    // Checked against the limits, and against what the compressed bytes can expand to, before anything of
    // that size is allocated.
    if (expected > TBitmap::MaxBytes || int64_t{h.Width} * h.Height > Limits.MaxPixels) return false;
    // For example, a 100-byte IDAT allows at most 100*1032+64 = 103264 filtered bytes.
    if (expected > uint64_t{idat.size()} * 1032 + 64) return false;
    // The buffer starts zero-filled, so rows that a truncated stream never reaches decode as
    // filter type 0 with zero samples.
    std::vector<uint8_t> raw(static_cast<size_t>(expected));
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    zs.next_in = reinterpret_cast<Bytef*>(idat.data());
    zs.avail_in = static_cast<uInt>(std::min<size_t>(idat.size(), UINT32_MAX));
    zs.next_out = raw.data();
    zs.avail_out = static_cast<uInt>(raw.size());
    // A single inflate call with Z_FINISH is enough, because the output buffer already has room
    // for the whole image.
    const int rc = raw.empty() ? Z_STREAM_END : inflate(&zs, Z_FINISH);
    const size_t produced = raw.size() - zs.avail_out;
    inflateEnd(&zs);
    // A stream cut short still gives the rows it holds; the rest stay zero.
    if (rc != Z_STREAM_END && rc != Z_BUF_ERROR && rc != Z_OK) return false;
    (void)produced;

    // Only palette images without tRNS stay indexed; with tRNS they go through case 3 below into
    // 32-bit pixels.
    const bool indexed = h.ColorType == 3 && trns.empty();
    const bool alpha = h.ColorType == 4 || h.ColorType == 6 || !trns.empty();
    TPixelFormat format = TPixelFormat::pf24bit;
    if (alpha) format = TPixelFormat::pf32bit;
    // Depth 2 lands in pf4bit, whose 4-bit slots hold the 2-bit indexes unchanged.
    if (indexed) format = h.Depth == 1 ? TPixelFormat::pf1bit : (h.Depth == 8 ? TPixelFormat::pf8bit : TPixelFormat::pf4bit);
    TBitmap bmp(static_cast<int32_t>(h.Width), static_cast<int32_t>(h.Height), format);
    if (indexed) {
        std::vector<TPaletteEntry> entries;
        // At most 256 entries are kept, and a trailing partial entry is dropped.
        for (size_t i = 0; i + 2 < palette.size() && entries.size() < 256; i += 3)
            entries.push_back({uint8_t(palette[i]), uint8_t(palette[i + 1]), uint8_t(palette[i + 2])});
        bmp.SetPalette(entries);
    }
    // Bytes per whole pixel for the filters, at least 1 for sub-byte depths; 16-bit RGBA gives
    // 4*16/8 = 8.
    const size_t bpp = std::max<size_t>(1, (size_t(h.Channels()) * h.Depth) / 8);
    // The number of entries case 3 may index; indexes at or beyond it keep black.
    const size_t entries = palette.size() / 3;
    size_t offset = 0;
    // The pass buffers sit back to back in raw in pass order, so offset may advance only for
    // passes counted in expected, which is why the zero test repeats the one above.
    for (const TPass& p : passes) {
        const uint32_t w = h.Width > p.X0 ? (h.Width - p.X0 + p.DX - 1) / p.DX : 0;
        const uint32_t rows = h.Height > p.Y0 ? (h.Height - p.Y0 + p.DY - 1) / p.DY : 0;
        if (!w || !rows) continue;
        const size_t rowBytes = h.RowBytes(w);
        uint8_t* pass = raw.data() + offset;
        offset += size_t{rows} * (rowBytes + 1);
        if (!Unfilter(pass, rows, rowBytes, bpp)) return false;
        for (uint32_t r = 0; r < rows; ++r) {
            const uint8_t* row = pass + size_t{r} * (rowBytes + 1) + 1;
            // Row r of a pass lands on image row Y0 + r*DY, and its pixel i lands on column X0 +
            // i*DX.
            uint8_t* dest = bmp.ScanLine(static_cast<int32_t>(p.Y0 + r * p.DY));
            for (uint32_t i = 0; i < w; ++i) {
                const uint32_t x = p.X0 + i * p.DX;
                if (indexed) {
                    const int v = Sample(h, row, i, 0, false);
                    // Indexes go into the scanline's own packing, most significant bits first: in
                    // pf1bit, x=10 is bit 5 of byte 1, and in pf4bit an even x takes the high
                    // nibble. The target bits are cleared before the index is ORed in.
                    if (format == TPixelFormat::pf8bit) dest[x] = static_cast<uint8_t>(v);
                    else if (format == TPixelFormat::pf1bit) dest[x >> 3] = static_cast<uint8_t>((dest[x >> 3] & ~(0x80 >> (x & 7))) | (v << (7 - (x & 7))));
                    else dest[x >> 1] = static_cast<uint8_t>((dest[x >> 1] & ~(0xF0 >> ((x & 1) * 4))) | (v << ((x & 1) ? 0 : 4)));
                    continue;
                }
                int r8 = 0, g8 = 0, b8 = 0, a8 = 255;
                switch (h.ColorType) {
                    case 0: {
                        r8 = g8 = b8 = Sample(h, row, i, 0, true);
                        // The grey tRNS key is one 16-bit value compared with the unscaled sample,
                        // so only pixels exactly equal to it become transparent.
                        if (trns.size() >= 2) {
                            const int key = ((uint8_t(trns[0]) << 8) | uint8_t(trns[1]));
                            const int raw16 = h.Depth == 16 ? Sample16(h, row, i, 0) : Sample(h, row, i, 0, false);
                            if (raw16 == key) a8 = 0;
                        }
                        break;
                    }
                    case 2: {
                        r8 = Sample(h, row, i, 0, true);
                        g8 = Sample(h, row, i, 1, true);
                        b8 = Sample(h, row, i, 2, true);
                        // For RGB the key is three 16-bit values, and every channel must match for
                        // the pixel to become transparent.
                        if (trns.size() >= 6) {
                            bool match = true;
                            for (int ch = 0; ch < 3; ++ch) {
                                const int key = (uint8_t(trns[2 * ch]) << 8) | uint8_t(trns[2 * ch + 1]);
                                const int v = h.Depth == 16 ? Sample16(h, row, i, ch) : Sample(h, row, i, ch, false);
                                match = match && v == key;
                            }
                            if (match) a8 = 0;
                        }
                        break;
                    }
                    case 3: {
                        const int v = Sample(h, row, i, 0, false);
                        if (size_t(v) < entries) {
                            r8 = uint8_t(palette[v * 3]);
                            g8 = uint8_t(palette[v * 3 + 1]);
                            b8 = uint8_t(palette[v * 3 + 2]);
                        }
                        // tRNS holds one alpha per palette index; indexes past its end stay
                        // opaque.
                        if (size_t(v) < trns.size()) a8 = uint8_t(trns[v]);
                        break;
                    }
                    case 4:
                        r8 = g8 = b8 = Sample(h, row, i, 0, true);
                        a8 = Sample(h, row, i, 1, true);
                        break;
                    case 6:
                        r8 = Sample(h, row, i, 0, true);
                        g8 = Sample(h, row, i, 1, true);
                        b8 = Sample(h, row, i, 2, true);
                        a8 = Sample(h, row, i, 3, true);
                        break;
                }
                // Pixels are stored as blue, green, red and then alpha, in 3 or 4 bytes each; the
                // alpha is stored as read, not premultiplied.
                uint8_t* px = dest + x * (alpha ? 4 : 3);
                px[0] = static_cast<uint8_t>(b8);
                px[1] = static_cast<uint8_t>(g8);
                px[2] = static_cast<uint8_t>(r8);
                if (alpha) px[3] = static_cast<uint8_t>(a8);
            }
        }
    }
    Out.Pixels = std::move(bmp);
    Out.Alpha = alpha;
    return true;
}

std::string EncodePNG(const TBitmap& Bitmap, bool Alpha, double Dpi, int Level) {
    const int bits = TBitmap::BitsPerPixel(Bitmap.PixelFormat());
    // Formats of 8 bits or fewer are written as palette images of that bit depth.
    const bool indexed = bits <= 8;
    // Alpha is ignored for any bitmap that is not pf32bit.
    const bool rgba = Alpha && Bitmap.PixelFormat() == TPixelFormat::pf32bit;
    std::string out(reinterpret_cast<const char*>(kSignature), 8);
    std::string ihdr;
    PutBE32(ihdr, static_cast<uint32_t>(Bitmap.Width()));
    PutBE32(ihdr, static_cast<uint32_t>(Bitmap.Height()));
    ihdr.push_back(static_cast<char>(indexed ? bits : 8));
    ihdr.push_back(static_cast<char>(indexed ? 3 : (rgba ? 6 : 2)));
    // Compression, filter method and interlace are all 0: deflate, adaptive filtering and no
    // interlace.
    ihdr.append(3, '\0');
    WriteChunk(out, "IHDR", ihdr);
    if (Dpi > 0) {
        std::string phys;
        // Rounded pixels per metre, the same on both axes; 96 dpi gives 3780.
        const auto ppm = static_cast<uint32_t>(Dpi / 0.0254 + 0.5);
        PutBE32(phys, ppm);
        PutBE32(phys, ppm);
        phys.push_back(1);
        WriteChunk(out, "pHYs", phys);
    }
    if (indexed) {
        std::string plte;
        for (const TPaletteEntry& e : Bitmap.Palette()) {
            plte.push_back(static_cast<char>(e.Red));
            plte.push_back(static_cast<char>(e.Green));
            plte.push_back(static_cast<char>(e.Blue));
        }
        // PLTE may not be empty, so a bitmap without a palette gets one black entry.
        if (plte.empty()) plte.assign(3, '\0');
        WriteChunk(out, "PLTE", plte);
    }
    // Indexed rows copy the scanline bytes as they are, already packed the way PNG expects; RGB
    // and RGBA rows are rebuilt pixel by pixel.
    const size_t rowBytes = indexed ? (size_t(Bitmap.Width()) * bits + 7) / 8 : size_t(Bitmap.Width()) * (rgba ? 4 : 3);
    std::string rows;
    rows.reserve((rowBytes + 1) * Bitmap.Height());
    for (int32_t y = 0; y < Bitmap.Height(); ++y) {
        // Every row uses filter type 0 (none); no other filter is tried.
        rows.push_back('\0');
        const uint8_t* src = Bitmap.ScanLine(y);
        if (indexed) {
            rows.append(reinterpret_cast<const char*>(src), rowBytes);
            continue;
        }
        // The source step is the bitmap's own bytes per pixel, so a pf32bit bitmap written as RGB
        // skips its fourth byte.
        const int step = bits / 8;
        for (int32_t x = 0; x < Bitmap.Width(); ++x) {
            const uint8_t* px = src + x * step;
            rows.push_back(static_cast<char>(px[2]));
            rows.push_back(static_cast<char>(px[1]));
            rows.push_back(static_cast<char>(px[0]));
            if (rgba) rows.push_back(static_cast<char>(px[3]));
        }
    }
    // compressBound gives a size that compress2 cannot overrun; the buffer is then shrunk to the
    // size actually produced.
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
              static_cast<uLong>(rows.size()), Level);
    packed.resize(size);
    WriteChunk(out, "IDAT", packed);
    // IEND has an empty body, so its CRC covers the type alone.
    WriteChunk(out, "IEND", "");
    return out;
}

}  // namespace brinvale
