// JBIG2 (ITU-T T.88) decoding for JBIG2Decode images: the embedded form used in PDF, with or without the
// /JBIG2Globals stream, and the stand-alone file form with its header. Only page 1 is handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brinvale {

using TJBIG2ByteArray = std::vector<uint8_t>;

// Every limit the decoder puts on a stream. Counts and sizes come from the file and are checked against
// these before anything is allocated or looped over.
struct TJBIG2Limits {
    // One bitmap (page, region, symbol, collective bitmap) holds at most this many pixels, 32 MiB at one bit
    // each. A4 at 600 dpi is 35 million; a forged page height must not allocate gigabytes.
    uint64_t MaxBitmapPixels = uint64_t{1} << 28;

    // Pixels allocated, decoded and composed over the whole stream. Every step of the decoder costs at
    // least one unit per pixel it touches, so this bounds the time a stream can take (a few seconds), also
    // for a text region placing one large symbol a million times.
    uint64_t MaxPixelWork = uint64_t{1} << 33;

    // New symbols of one dictionary, symbols one text region sees, instances of one text region and
    // patterns of one dictionary. Real pages have some thousands of symbols and tens of thousands of
    // instances; in arithmetic coding a count is not bounded by the bytes that are there.
    uint32_t MaxSymbols = uint32_t{1} << 20;
    uint32_t MaxSymbolInstances = uint32_t{1} << 24;
    uint32_t MaxPatterns = uint32_t{1} << 16;

    // Segments of one stream (each costs a header record) and referred-to segments of one segment.
    uint32_t MaxSegments = uint32_t{1} << 20;
    uint32_t MaxReferredSegments = uint32_t{1} << 16;

    // Lines of a custom Huffman table; a real table has a few dozen.
    uint32_t MaxHuffmanTableLines = 4096;

    // Warnings kept per decoding.
    uint32_t MaxWarnings = 100;

    // The same checks, small enough that a fuzzer reaches the paths behind them quickly.
    static TJBIG2Limits ForFuzzing() {
        TJBIG2Limits limits;
        limits.MaxBitmapPixels = uint64_t{1} << 22;
        limits.MaxPixelWork = uint64_t{1} << 26;
        limits.MaxSymbols = 1 << 12;
        limits.MaxSymbolInstances = 1 << 14;
        limits.MaxPatterns = 1 << 10;
        limits.MaxSegments = 1 << 12;
        limits.MaxReferredSegments = 1 << 10;
        limits.MaxHuffmanTableLines = 1024;
        limits.MaxWarnings = 20;
        return limits;
    }
};

// The entry object the image decoder calls. After a successful decoding the page is Width x Height pixels,
// one byte per pixel: 1 is a set (black) pixel, 0 white.
class TDVKJBIG2Decoder {
public:
    TDVKJBIG2Decoder();
    explicit TDVKJBIG2Decoder(const TJBIG2Limits& limits);

    // Decodes Data (a JBIG2Decode stream, or a stand-alone file) with the segments of Globals read first.
    // False, with Width and Height 0 and a warning, when Data is empty, cannot be decoded or has no page 1.
    bool DecodeWithGlobals(const TJBIG2ByteArray& Data, const TJBIG2ByteArray& Globals);
    bool DecodeWithGlobals(std::string_view Data, std::string_view Globals);
    bool Decode(const TJBIG2ByteArray& Data);

    // Row Row (0-based) of the page, Width bytes; false and Width zero bytes outside 0..Height - 1.
    bool GetScanline(int32_t Row, TJBIG2ByteArray& Line) const;

    int32_t Width = 0;
    int32_t Height = 0;
    // Height rows of Width bytes, one after another.
    TJBIG2ByteArray Scanlines;

    // Why the last decoding failed, and damage met on the way ("segment 3 (text region): ...").
    const std::vector<std::string>& Warnings() const { return FWarnings; }

private:
    TJBIG2Limits FLimits;
    std::vector<std::string> FWarnings;
};

// Page 1 of a JBIG2 stream packed one bit per pixel, most significant bit first, rows padded to whole
// bytes, 1 = black: the layout of a PBM (P4) raster.
struct TJBIG2PackedPage {
    bool Ok = false;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Stride = 0;  // bytes per row
    std::vector<uint8_t> Bits;
    std::vector<std::string> Warnings;
};

// Decodes Data (embedded or stand-alone; Globals may be empty) into a packed 1-bit page.
TJBIG2PackedPage DecodeJBIG2Page(std::string_view Data, std::string_view Globals = {},
                                 const TJBIG2Limits& Limits = TJBIG2Limits{});

}  // namespace brinvale
