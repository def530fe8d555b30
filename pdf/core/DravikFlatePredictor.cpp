// The PNG and TIFF predictors of FlateDecode and LZWDecode.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

#include "pdf/core/DravikFlate.h"
#include "pdf/core/DravikMath.h"

namespace brinvale {
namespace {

struct TRowLayout {
    size_t RowBytes;       // bytes of one row without the PNG tag byte
    size_t BytesPerPixel;  // the distance a PNG or 8-bit TIFF predictor looks back
};

// Sizes come from the file: any of them zero or negative, or a row too long to count, gives no layout and the
// caller an empty result. A row merely longer than the data gives no rows later on.
std::optional<TRowLayout> GetRowLayout(const TPDFFlateParms& parms) {
    if (parms.Colors <= 0 || parms.BitsPerComponent <= 0 || parms.Columns <= 0) return std::nullopt;
    const int64_t bitsPerPixel = int64_t{parms.Colors} * parms.BitsPerComponent;  // below 2^62
    const auto bitsPerRow = CheckedMul<int64_t>(bitsPerPixel, parms.Columns);
    if (!bitsPerRow || *bitsPerRow > INT64_MAX - 7) return std::nullopt;
    // A pixel of 12 bits (3 colours of 4 bits) or 20 bits reaches into two or three bytes; PNG looks back
    // by the whole bytes a pixel touches.
    return TRowLayout{static_cast<size_t>((*bitsPerRow + 7) / 8), static_cast<size_t>((bitsPerPixel + 7) / 8)};
}

void UndoPngRow(uint8_t tag, uint8_t* row, const uint8_t* above, size_t rowBytes, size_t bpp) {
    switch (tag) {
        case 1:  // Sub
            for (size_t i = bpp; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
            break;
        case 2:  // Up
            if (above)
                for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + above[i]);
            break;
        case 3:  // Average
            for (size_t i = 0; i < rowBytes; ++i) {
                const unsigned left = (i >= bpp) ? row[i - bpp] : 0;
                const unsigned up = above ? above[i] : 0;
                row[i] = static_cast<uint8_t>(row[i] + (left + up) / 2);
            }
            break;
        case 4:  // Paeth
            for (size_t i = 0; i < rowBytes; ++i) {
                const uint8_t left = (i >= bpp) ? row[i - bpp] : 0;
                const uint8_t up = above ? above[i] : 0;
                const uint8_t upLeft = (above && i >= bpp) ? above[i - bpp] : 0;
                row[i] = static_cast<uint8_t>(row[i] + PaethPredictor(left, up, upLeft));
            }
            break;
        default:  // None, or a tag PNG does not define: the row stays as it is
            break;
    }
}

std::string UndoPng(const std::string& data, const TRowLayout& layout) {
    const size_t rows = data.size() / (layout.RowBytes + 1);
    std::string result(rows * layout.RowBytes, '\0');
    auto* out = reinterpret_cast<uint8_t*>(result.data());
    const auto* in = reinterpret_cast<const uint8_t*>(data.data());
    for (size_t r = 0; r < rows; ++r) {
        const uint8_t* source = in + r * (layout.RowBytes + 1);
        uint8_t* row = out + r * layout.RowBytes;
        std::copy(source + 1, source + 1 + layout.RowBytes, row);
        UndoPngRow(source[0], row, r ? row - layout.RowBytes : nullptr, layout.RowBytes, layout.BytesPerPixel);
    }
    return result;
}

// Samples of any width up to 16 bits, packed most significant bit first; one spans at most three bytes.
uint32_t ReadWindow(const uint8_t* row, size_t rowBytes, size_t byte) {
    uint32_t window = 0;
    for (size_t i = 0; i < 3; ++i) window = (window << 8) | (byte + i < rowBytes ? row[byte + i] : 0);
    return window;
}

uint32_t GetSample(const uint8_t* row, size_t rowBytes, size_t index, int bits) {
    const size_t bit = index * static_cast<size_t>(bits);
    const unsigned shift = 24 - static_cast<unsigned>(bit % 8) - static_cast<unsigned>(bits);
    return (ReadWindow(row, rowBytes, bit / 8) >> shift) & ((uint32_t{1} << bits) - 1);
}

void PutSample(uint8_t* row, size_t rowBytes, size_t index, int bits, uint32_t value) {
    const size_t bit = index * static_cast<size_t>(bits);
    const size_t byte = bit / 8;
    const unsigned shift = 24 - static_cast<unsigned>(bit % 8) - static_cast<unsigned>(bits);
    const uint32_t sampleMask = (uint32_t{1} << bits) - 1;
    const uint32_t mask = sampleMask << shift;
    const uint32_t window = (ReadWindow(row, rowBytes, byte) & ~mask) | ((value & sampleMask) << shift);
    for (size_t i = 0; i < 3 && byte + i < rowBytes; ++i) row[byte + i] = static_cast<uint8_t>(window >> (16 - 8 * i));
}

// TIFF predictor 2: each sample adds the same colour's sample of the pixel before, modulo its width.
void UndoTiffRow(uint8_t* row, const TPDFFlateParms& parms, const TRowLayout& layout) {
    const int bits = parms.BitsPerComponent;
    if (bits == 8 || bits > 16) {
        // Byte-wise; exact for 8-bit samples, and all that is done for widths PDF does not allow.
        for (size_t i = layout.BytesPerPixel; i < layout.RowBytes; ++i)
            row[i] = static_cast<uint8_t>(row[i] + row[i - layout.BytesPerPixel]);
        return;
    }
    const size_t colors = static_cast<size_t>(parms.Colors);
    const size_t samples = colors * static_cast<size_t>(parms.Columns);
    for (size_t s = colors; s < samples; ++s)
        PutSample(row, layout.RowBytes, s, bits,
                  GetSample(row, layout.RowBytes, s, bits) + GetSample(row, layout.RowBytes, s - colors, bits));
}

std::string UndoRows(std::string data, const TPDFFlateParms& parms, const TRowLayout& layout) {
    const size_t rows = data.size() / layout.RowBytes;
    data.resize(rows * layout.RowBytes);  // a partial last row is dropped
    if (parms.Predictor == 2) {
        auto* bytes = reinterpret_cast<uint8_t*>(data.data());
        for (size_t r = 0; r < rows; ++r) UndoTiffRow(bytes + r * layout.RowBytes, parms, layout);
    }
    return data;
}

}  // namespace

uint8_t PaethPredictor(uint8_t left, uint8_t above, uint8_t upperLeft) {
    const int p = int{left} + above - upperLeft;
    const int pa = std::abs(p - left);
    const int pb = std::abs(p - above);
    const int pc = std::abs(p - upperLeft);
    if (pa <= pb && pa <= pc) return left;
    if (pb <= pc) return above;
    return upperLeft;
}

std::string UndoPredictor(std::string data, const TPDFFlateParms& parms) {
    if (parms.Predictor < 2) return data;
    const auto layout = GetRowLayout(parms);
    if (!layout) return {};
    if (parms.Predictor >= 10) return UndoPng(data, *layout);
    return UndoRows(std::move(data), parms, *layout);
}

}  // namespace brinvale
