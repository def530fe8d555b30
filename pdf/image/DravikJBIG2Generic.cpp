// Generic and generic refinement region decoding (T.88 6.2 and 6.3) over bit-packed bitmaps.
#include <algorithm>
#include <cstring>
#include <vector>

#include "pdf/image/DravikJBIG2Internal.h"

namespace brinvale::jbig2 {
namespace {

// Bits of a row for the pixels col .. col + n - 1 (n at most 16), the first in the highest bit; pixels
// left of the row or right of its bytes read as 0 (those right of the width within them are 0 anyway).
uint32_t RowBits(const uint8_t* row, size_t stride, int64_t col, int n) {
    if (!row) return 0;
    const int64_t first = col >> 3;  // floor, also for negative columns
    auto byteAt = [&](int64_t i) -> uint32_t { return i >= 0 && i < int64_t(stride) ? row[i] : 0u; };
    const uint32_t window = byteAt(first) << 16 | byteAt(first + 1) << 8 | byteAt(first + 2);
    return (window >> (24 - n - (col & 7))) & ((1u << n) - 1);
}

// ---------------------------------------------------------------------------------------------------
// Generic region decoding. The context is kept in a register: each pixel shifts it left by one, and the
// pixels entering from the rows above are taken from registers that are fed a byte of those rows every
// eight pixels. Adaptive pixels away from their nominal places are added to it pixel by pixel.

// A run of context bits taken from one row: pixels x + XMin .. x + XMax, the leftmost in the highest
// bit, the rightmost in bit Shift.
struct TWindow {
    int XMin;
    int XMax;
    int Shift;
    constexpr uint32_t Mask() const { return ((1u << (XMax - XMin + 1)) - 1) << Shift; }
    // The row register holds the row's bytes shifted left by Lead, so that shifting it right by k + Drop
    // brings the pixel entering the window at pixel j of a byte (k = 7 - j) to bit Shift.
    constexpr int Lead() const { return std::max(0, Shift + XMax - 7); }
    constexpr int Drop() const { return 7 + Lead() - Shift - XMax; }
};

struct TTemplateLayout {
    bool HasRow2;
    TWindow Row2;  // row y - 2
    TWindow Row1;  // row y - 1
    TWindow Row0;  // row y, left of x (its Shift is 0)
    int ATCount;
    int ATBit[4];
};

// [template][nominal]: with the adaptive pixels at their nominal places they fall inside the windows.
constexpr TTemplateLayout kLayouts[4][2] = {
    {{true, {-1, 1, 12}, {-2, 2, 5}, {-4, -1, 0}, 4, {4, 10, 11, 15}},
     {true, {-2, 2, 11}, {-3, 3, 4}, {-4, -1, 0}, 0, {}}},
    {{true, {-1, 2, 9}, {-2, 2, 4}, {-3, -1, 0}, 1, {3}}, {true, {-1, 2, 9}, {-2, 3, 3}, {-3, -1, 0}, 0, {}}},
    {{true, {-1, 1, 7}, {-2, 1, 3}, {-2, -1, 0}, 1, {2}}, {true, {-1, 1, 7}, {-2, 2, 2}, {-2, -1, 0}, 0, {}}},
    {{false, {}, {-3, 1, 5}, {-4, -1, 0}, 1, {4}}, {false, {}, {-3, 2, 4}, {-4, -1, 0}, 0, {}}},
};

// The context of the row-duplication bit (TPGDON) of each template.
constexpr uint32_t kSLTPContext[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};

bool NominalAT(const TGenericParams& params) {
    const auto& at = params.AT;
    switch (params.Template) {
    case 0:
        return at[0] == 3 && at[1] == -1 && at[2] == -3 && at[3] == -1 && at[4] == 2 && at[5] == -2 &&
               at[6] == -2 && at[7] == -2;
    case 1:
        return at[0] == 3 && at[1] == -1;
    default:
        return at[0] == 2 && at[1] == -1;
    }
}

// Where an adaptive pixel comes from in a row: nowhere (a pixel not decoded yet, or outside the bitmap,
// reads 0), a row in memory, read a byte per eight pixels (rows above, and the current row at least
// eight pixels back, which is already stored), or the current row's last pixels, still in the register.
enum class TATSource { Zero, Memory, Recent };

struct TATPixel {
    TATSource Source = TATSource::Zero;
    const uint8_t* Row = nullptr;
    int64_t X = 0;
    uint32_t Byte = 0;  // Memory: the pixels under this byte's eight pixels
};

// The decoding of one row, eight pixels (a byte) at a time.
template <int T, bool Nominal, bool Skip>
struct TGenericRow {
    static constexpr TTemplateLayout layout = kLayouts[T][Nominal ? 1 : 0];
    static constexpr TWindow w2 = layout.Row2, w1 = layout.Row1, w0 = layout.Row0;
    static constexpr uint32_t entry2 = layout.HasRow2 ? 1u << w2.Shift : 0, entry1 = 1u << w1.Shift;
    static constexpr uint32_t mask2 = layout.HasRow2 ? w2.Mask() : 0, mask1 = w1.Mask();
    // After the shift each window keeps all but its lowest bit, which the entering pixel fills.
    static constexpr uint32_t keep = (mask2 & ~entry2) | (mask1 & ~entry1) | (w0.Mask() & ~1u);
    static constexpr int lead2 = layout.HasRow2 ? w2.Lead() : 0, drop2 = layout.HasRow2 ? w2.Drop() : 0;
    static constexpr int lead1 = w1.Lead(), drop1 = w1.Drop();

    TMQRegisters mq;
    TContextState* stats;
    const uint8_t* line2;
    const uint8_t* line1;
    const uint8_t* skipRow;
    TATPixel* at;
    uint32_t r2 = 0, r1 = 0, context = 0, out = 0, previous = 0, skipByte = 0;

    void Start() {
        if constexpr (layout.HasRow2) r2 = uint32_t{line2[0]} << lead2;
        r1 = uint32_t{line1[0]} << lead1;
        context = ((r2 >> drop2) & mask2) | ((r1 >> drop1) & mask1);
        previous = 0;
    }
    // Feeds the registers the byte right of byte cc (0 past the row) and clears the output byte.
    [[gnu::always_inline]] void Enter(size_t cc, bool last, size_t stride) {
        if constexpr (layout.HasRow2) r2 = (r2 << 8) | (last ? 0u : uint32_t{line2[cc + 1]} << lead2);
        r1 = (r1 << 8) | (last ? 0u : uint32_t{line1[cc + 1]} << lead1);
        if constexpr (!Nominal) {
            for (int k = 0; k < layout.ATCount; ++k)
                if (at[k].Source == TATSource::Memory) at[k].Byte = RowBits(at[k].Row, stride, int64_t(8 * cc) + at[k].X, 8);
        }
        if constexpr (Skip) skipByte = skipRow[cc];
        out = 0;
    }
    // Decodes the eight pixels of a byte at once when they are sure to come out white: the context is all
    // white and stays so (no black pixel enters from the rows above), its MPS is white, and eight MPS
    // decodings fit in A and C without renormalisation. The registers end as eight decodings leave them;
    // on a text page most bytes go this way.
    [[gnu::always_inline]] bool WhiteByte() {
        static constexpr uint32_t entering1 = 0xFFu << (drop1 + w1.Shift);
        static constexpr uint32_t entering2 = layout.HasRow2 ? 0xFFu << (drop2 + w2.Shift) : 0;
        if (context != 0 || (r1 & entering1) != 0 || (r2 & entering2) != 0) return false;
        const TContextState state = stats[0];
        const uint32_t qe8 = (state >> 8) * 8;
        if ((state & 1) != 0 || (mq.C >> 16) < qe8 || mq.A < 0x8000 + qe8) return false;
        mq.A -= qe8;
        mq.C -= qe8 << 16;
        return true;
    }

    // Pixel 7 - k of the byte.
    [[gnu::always_inline]] void Pixel(int k) {
        uint32_t full = context;
        if constexpr (!Nominal) {
            for (int a = 0; a < layout.ATCount; ++a) {
                uint32_t pixel = 0;
                if (at[a].Source == TATSource::Memory) {
                    pixel = (at[a].Byte >> k) & 1;
                } else if (at[a].Source == TATSource::Recent) {
                    pixel = ((previous << 8 | out) >> (k - at[a].X)) & 1;
                }
                full |= pixel << layout.ATBit[a];
            }
        }
        uint32_t bit = 0;
        if (!Skip || !((skipByte >> k) & 1)) bit = static_cast<uint32_t>(mq.Decode(stats[full]));
        out |= bit << k;
        context = ((context << 1) & keep) | bit | ((r1 >> (k + drop1)) & entry1);
        if constexpr (layout.HasRow2) context |= (r2 >> (k + drop2)) & entry2;
    }
};

template <int T, bool Nominal, bool Skip>
void DecodeGenericArith(TJBIG2Bitmap& bitmap, const TGenericParams& params, TArithmeticDecoder& decoder) {
    using TRow = TGenericRow<T, Nominal, Skip>;
    const int32_t width = bitmap.Width;
    const size_t stride = bitmap.Stride();
    const size_t lastByte = stride - 1;
    const int lastPixels = width - int(8 * lastByte);
    // Rows above the bitmap read as white.
    const std::vector<uint8_t> white(stride, 0);
    TATPixel at[4];
    TRow r{decoder.Registers(), decoder.Generic.Data(), nullptr, nullptr, nullptr, at};
    bool ltp = false;
    for (int32_t y = 0; y < bitmap.Height; ++y) {
        uint8_t* row = bitmap.Row(y);
        if (params.TPGDON) {
            ltp ^= r.mq.Decode(r.stats[kSLTPContext[T]]) != 0;
            if (ltp) {
                if (y > 0) std::memcpy(row, bitmap.Row(y - 1), stride);
                continue;
            }
        }
        r.skipRow = Skip ? params.Skip->Row(y) : nullptr;
        r.line2 = y >= 2 ? bitmap.Row(y - 2) : white.data();
        r.line1 = y >= 1 ? bitmap.Row(y - 1) : white.data();
        if constexpr (!Nominal) {
            for (int k = 0; k < TRow::layout.ATCount; ++k) {
                const int64_t ax = params.AT[size_t(2 * k)], ay = params.AT[size_t(2 * k + 1)];
                at[k] = TATPixel{};
                at[k].X = ax;
                if (ay < 0 || (ay == 0 && ax <= -8)) {
                    const int64_t ry = int64_t{y} + ay;
                    if (ry >= 0) {
                        at[k].Source = TATSource::Memory;
                        at[k].Row = bitmap.Row(static_cast<int32_t>(ry));
                    }
                } else if (ay == 0 && ax < 0) {
                    at[k].Source = TATSource::Recent;
                }
            }
        }
        r.Start();
        for (size_t cc = 0; cc < lastByte; ++cc) {
            r.Enter(cc, false, stride);
            if (Nominal && !Skip && r.WhiteByte()) {
                row[cc] = 0;
                r.previous = 0;
                continue;
            }
            r.Pixel(7), r.Pixel(6), r.Pixel(5), r.Pixel(4), r.Pixel(3), r.Pixel(2), r.Pixel(1), r.Pixel(0);
            row[cc] = static_cast<uint8_t>(r.out);
            r.previous = r.out;
        }
        r.Enter(lastByte, true, stride);
        for (int j = 0; j < lastPixels; ++j) r.Pixel(7 - j);
        row[lastByte] = static_cast<uint8_t>(r.out);
    }
    decoder.SetRegisters(r.mq);
}

template <int T>
void DecodeGenericTemplate(TJBIG2Bitmap& bitmap, const TGenericParams& params, TArithmeticDecoder& decoder) {
    const bool nominal = NominalAT(params);
    if (params.Skip) {
        if (nominal) {
            DecodeGenericArith<T, true, true>(bitmap, params, decoder);
        } else {
            DecodeGenericArith<T, false, true>(bitmap, params, decoder);
        }
    } else if (nominal) {
        DecodeGenericArith<T, true, false>(bitmap, params, decoder);
    } else {
        DecodeGenericArith<T, false, false>(bitmap, params, decoder);
    }
}

}  // namespace

void DecodeGeneric(TJBIG2Bitmap& bitmap, const TGenericParams& params, TArithmeticDecoder& decoder) {
    if (bitmap.Width == 0 || bitmap.Height == 0) return;
    if (params.Skip && (params.Skip->Width != bitmap.Width || params.Skip->Height < bitmap.Height))
        throw std::logic_error("skip bitmap of the wrong size");
    switch (params.Template & 3) {
    case 0:
        DecodeGenericTemplate<0>(bitmap, params, decoder);
        break;
    case 1:
        DecodeGenericTemplate<1>(bitmap, params, decoder);
        break;
    case 2:
        DecodeGenericTemplate<2>(bitmap, params, decoder);
        break;
    default:
        DecodeGenericTemplate<3>(bitmap, params, decoder);
        break;
    }
}

// ---------------------------------------------------------------------------------------------------
// Generic refinement region decoding: contexts from the row above and the row being decoded, and from three
// rows of the reference around the pixel (x - DX, y - DY), each as a three-pixel window. Every eight pixels
// the windows' pixels are fetched from those rows, ten at a time.
namespace {

// An offset past this reaches no pixel of any bitmap; clamping keeps the column arithmetic far from
// overflow.
constexpr int64_t kFarOffset = int64_t{1} << 40;

const uint8_t* RowOrNull(const TJBIG2Bitmap& bitmap, int64_t row) {
    return row >= 0 && row < bitmap.Height ? bitmap.Row(static_cast<int32_t>(row)) : nullptr;
}

uint32_t PixelOf(const uint8_t* row, int32_t width, int64_t x) {
    return row && x >= 0 && x < width ? (row[x >> 3] >> (7 - (x & 7))) & 1u : 0u;
}

// The decoding of one row of a refinement region, eight pixels (a byte) at a time.
template <bool Template0, bool Nominal>
struct TRefinementRow {
    TMQRegisters mq;
    TContextState* stats;
    // Pixels x0 - 1 .. x0 + 8 of the row above and of the three reference rows (x0 - DX - 1 ..): pixel
    // 7 - k's window is bits k + 2 .. k of them.
    uint32_t above = 0, refAbove = 0, refRow = 0, refBelow = 0;
    uint32_t out = 0, left = 0;
    bool ltp = false;
    // Adaptive pixels away from their nominal places (template 0): read from the bitmaps as they stand.
    const uint8_t* atCurrent = nullptr;
    const uint8_t* atReference = nullptr;
    uint8_t* outByte = nullptr;
    int32_t width = 0, referenceWidth = 0;
    int64_t x0 = 0, dx = 0;
    int atX = 0, atReferenceX = 0;

    [[gnu::always_inline]] void Pixel(int k) {
        const uint32_t c1 = (above >> k) & 7, r0 = (refAbove >> k) & 7, r1 = (refRow >> k) & 7, r2 = (refBelow >> k) & 7;
        uint32_t pixel;
        if (ltp && (r0 & r1 & r2) == 7) {
            pixel = 1;
        } else if (ltp && (r0 | r1 | r2) == 0) {
            pixel = 0;
        } else {
            uint32_t context;
            if constexpr (Template0) {
                context = left | (c1 & 3) << 1 | (r2 << 4) | (r1 << 7) | (r0 & 3) << 10;
                if constexpr (Nominal) {
                    context |= (c1 >> 2) << 3 | (r0 >> 2) << 12;
                } else {
                    const int64_t x = x0 + (7 - k);
                    context |= PixelOf(atCurrent, width, x + atX) << 3 |
                               PixelOf(atReference, referenceWidth, x - dx + atReferenceX) << 12;
                }
            } else {
                context = left | c1 << 1 | (r2 & 3) << 4 | r1 << 6 | ((r0 >> 1) & 1) << 9;
            }
            pixel = static_cast<uint32_t>(mq.Decode(stats[context]));
        }
        out |= pixel << k;
        left = pixel;
        // An adaptive pixel may read this row to the left: keep it in step.
        if constexpr (!Nominal) *outByte = static_cast<uint8_t>(out);
    }
};

template <bool Template0, bool Nominal>
void DecodeRefinementRows(TJBIG2Bitmap& bitmap, const TRefinementParams& params, TArithmeticDecoder& decoder) {
    const TJBIG2Bitmap& reference = *params.Reference;
    const size_t stride = bitmap.Stride(), referenceStride = reference.Stride();
    const size_t lastByte = stride - 1;
    const int lastPixels = bitmap.Width - int(8 * lastByte);
    const auto& at = params.AT;
    const int64_t dx = std::clamp<int64_t>(params.DX, -kFarOffset, kFarOffset);
    const int64_t dy = std::clamp<int64_t>(params.DY, -kFarOffset, kFarOffset);
    // The row-flag bit's context: only the reference pixel at the centre set.
    const uint32_t sltpContext = Template0 ? 0x100 : 0x080;
    TRefinementRow<Template0, Nominal> r{decoder.Registers(), decoder.Refinement.Data()};
    r.width = bitmap.Width;
    r.referenceWidth = reference.Width;
    r.dx = dx;
    r.atX = at[0];
    r.atReferenceX = at[2];
    for (int32_t y = 0; y < bitmap.Height; ++y) {
        if (params.TPGRON) r.ltp ^= r.mq.Decode(r.stats[sltpContext]) != 0;
        uint8_t* row = bitmap.Row(y);
        const uint8_t* above = RowOrNull(bitmap, int64_t{y} - 1);
        const int64_t ry = int64_t{y} - dy;
        const uint8_t* refAbove = RowOrNull(reference, ry - 1);
        const uint8_t* refRow = RowOrNull(reference, ry);
        const uint8_t* refBelow = RowOrNull(reference, ry + 1);
        // Rows below and pixels right of x are still 0, as a fresh bitmap holds them.
        r.atCurrent = RowOrNull(bitmap, int64_t{y} + at[1]);
        r.atReference = RowOrNull(reference, ry + at[3]);
        r.left = 0;
        for (size_t cc = 0; cc <= lastByte; ++cc) {
            const int64_t x0 = int64_t(8 * cc);
            r.x0 = x0;
            r.above = RowBits(above, stride, x0 - 1, 10);
            r.refAbove = RowBits(refAbove, referenceStride, x0 - dx - 1, 10);
            r.refRow = RowBits(refRow, referenceStride, x0 - dx - 1, 10);
            r.refBelow = RowBits(refBelow, referenceStride, x0 - dx - 1, 10);
            r.out = 0;
            r.outByte = row + cc;
            if (cc < lastByte) {
                r.Pixel(7), r.Pixel(6), r.Pixel(5), r.Pixel(4), r.Pixel(3), r.Pixel(2), r.Pixel(1), r.Pixel(0);
            } else {
                for (int j = 0; j < lastPixels; ++j) r.Pixel(7 - j);
            }
            row[cc] = static_cast<uint8_t>(r.out);
        }
    }
    decoder.SetRegisters(r.mq);
}

}  // namespace

void DecodeRefinement(TJBIG2Bitmap& bitmap, const TRefinementParams& params, TArithmeticDecoder& decoder) {
    if (bitmap.Width == 0 || bitmap.Height == 0) return;
    const auto& at = params.AT;
    if (params.Template != 0) {
        DecodeRefinementRows<false, true>(bitmap, params, decoder);
    } else if (at[0] == -1 && at[1] == -1 && at[2] == -1 && at[3] == -1) {
        DecodeRefinementRows<true, true>(bitmap, params, decoder);
    } else {
        DecodeRefinementRows<true, false>(bitmap, params, decoder);
    }
}

}  // namespace brinvale::jbig2
