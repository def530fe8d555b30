// JBIG2 bitmaps: making them within the limits, combining them, and the generic and generic refinement
// region decoding procedures (T.88 6.2 and 6.3).
#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "pdf/image/DravikJBIG2Internal.h"

namespace brinvale::jbig2 {

void Fail(const std::string& message) { throw EJBIG2Error(message); }

// ---------------------------------------------------------------------------------------------------
namespace {

// One operator over the clipped rows, eight pixels at a time (pixels are 0 or 1, so XNOR is XOR with 1).
template <int Op>
uint64_t Combine(uint64_t d, uint64_t s) {
    if constexpr (Op == 0) return d | s;
    if constexpr (Op == 1) return d & s;
    if constexpr (Op == 2) return d ^ s;
    if constexpr (Op == 3) return d ^ s ^ 0x0101010101010101ull;
    return s;
}

template <int Op>
void ComposeRows(const uint8_t* s, size_t sourceStride, uint8_t* d, size_t stride, size_t w, size_t h) {
    for (size_t row = 0; row < h; ++row, s += sourceStride, d += stride) {
        size_t i = 0;
        for (; i + 8 <= w; i += 8) {
            uint64_t a, b;
            std::memcpy(&a, d + i, 8);
            std::memcpy(&b, s + i, 8);
            a = Combine<Op>(a, b);
            std::memcpy(d + i, &a, 8);
        }
        for (; i < w; ++i) d[i] = static_cast<uint8_t>(Combine<Op>(d[i], s[i]) & 1);
    }
}

}  // namespace

uint64_t TJBIG2Bitmap::Compose(const TJBIG2Bitmap& source, int64_t x, int64_t y, int op) {
    // Clip the source to this bitmap: a negative offset cuts the source's left or top part.
    const int64_t sx = std::max<int64_t>(0, -x);
    const int64_t sy = std::max<int64_t>(0, -y);
    const int64_t dx = std::max<int64_t>(0, x);
    const int64_t dy = std::max<int64_t>(0, y);
    const int64_t w = std::min<int64_t>(source.Width - sx, Width - dx);
    const int64_t h = std::min<int64_t>(source.Height - sy, Height - dy);
    if (w <= 0 || h <= 0 || op < 0 || op > 4) return 0;
    const uint8_t* s = source.RowBytes(static_cast<int32_t>(sy)) + sx;
    uint8_t* d = RowBytes(static_cast<int32_t>(dy)) + dx;
    const size_t sw = size_t(source.Width), dw = size_t(Width);
    switch (op) {
    case 0: ComposeRows<0>(s, sw, d, dw, size_t(w), size_t(h)); break;
    case 1: ComposeRows<1>(s, sw, d, dw, size_t(w), size_t(h)); break;
    case 2: ComposeRows<2>(s, sw, d, dw, size_t(w), size_t(h)); break;
    case 3: ComposeRows<3>(s, sw, d, dw, size_t(w), size_t(h)); break;
    default: ComposeRows<4>(s, sw, d, dw, size_t(w), size_t(h)); break;
    }
    return uint64_t(w) * uint64_t(h);
}

TJBIG2Bitmap::TJBIG2Bitmap(int32_t width, int32_t height)
    : Width(width), Height(height), FPixels(static_cast<uint8_t*>(std::calloc(std::max<size_t>(PixelCount(), 1), 1))) {
    if (!FPixels) throw std::bad_alloc();
}

void TJBIG2Bitmap::Fill(uint8_t value) { std::memset(FPixels.get(), value, PixelCount()); }

void TJBIG2Bitmap::GrowTo(int32_t height, uint8_t fillValue) {
    if (height <= Height) return;
    const size_t oldSize = PixelCount();
    const size_t newSize = size_t(height) * size_t(Width);
    auto* grown = static_cast<uint8_t*>(std::realloc(FPixels.get(), std::max<size_t>(newSize, 1)));
    if (!grown) throw std::bad_alloc();
    FPixels.release();
    FPixels.reset(grown);
    std::memset(grown + oldSize, fillValue, newSize - oldSize);
    Height = height;
}

void TJBIG2BitmapFactory::CheckSize(int64_t width, int64_t height) const {
    if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX)
        Fail("bitmap size " + std::to_string(width) + " x " + std::to_string(height) + " is out of range");
    if (uint64_t(width) * uint64_t(height) > FContext.Limits.MaxBitmapPixels)
        Fail("bitmap of " + std::to_string(width) + " x " + std::to_string(height) + " pixels exceeds the limit");
}

TBitmapPtr TJBIG2BitmapFactory::Create(int64_t width, int64_t height) {
    CheckSize(width, height);
    FContext.Spend(uint64_t(width) * uint64_t(height) + 1);
    return std::make_unique<TJBIG2Bitmap>(static_cast<int32_t>(width), static_cast<int32_t>(height));
}

TBitmapPtr TJBIG2BitmapFactory::CopyArea(const TJBIG2Bitmap& source, int64_t x, int64_t y, int64_t width,
                                         int64_t height) {
    TBitmapPtr copy = Create(width, height);
    // REPLACE the source into the copy at (-x, -y): the same clipping as every composition.
    copy->Compose(source, -x, -y, 4);
    return copy;
}

// ---------------------------------------------------------------------------------------------------
// Generic region decoding. The context is formed from sliding windows over the rows above and the row
// being decoded; the adaptive pixels at their nominal places fall inside the windows, elsewhere they are
// read one by one.
namespace {

struct TWindow {
    int DY;     // row offset (-2, -1, 0)
    int XMin;   // leftmost pixel, relative to x
    int XMax;   // rightmost pixel, in bit Shift of the context
    int Shift;
};

struct TTemplateLayout {
    int Windows;
    TWindow Window[3];
    int ATCount;
    int ATBit[4];
};

// [template][nominal]
constexpr TTemplateLayout kLayouts[4][2] = {
    {{3, {{-2, -1, 1, 12}, {-1, -2, 2, 5}, {0, -4, -1, 0}}, 4, {4, 10, 11, 15}},
     {3, {{-2, -2, 2, 11}, {-1, -3, 3, 4}, {0, -4, -1, 0}}, 0, {}}},
    {{3, {{-2, -1, 2, 9}, {-1, -2, 2, 4}, {0, -3, -1, 0}}, 1, {3}},
     {3, {{-2, -1, 2, 9}, {-1, -2, 3, 3}, {0, -3, -1, 0}}, 0, {}}},
    {{3, {{-2, -1, 1, 7}, {-1, -2, 1, 3}, {0, -2, -1, 0}}, 1, {2}},
     {3, {{-2, -1, 1, 7}, {-1, -2, 2, 2}, {0, -2, -1, 0}}, 0, {}}},
    {{2, {{-1, -3, 1, 5}, {0, -4, -1, 0}}, 1, {4}},
     {2, {{-1, -3, 2, 4}, {0, -4, -1, 0}}, 0, {}}},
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

constexpr int kPad = 8;  // zero pixels on either side of a padded row copy

template <int T, bool Nominal>
void DecodeGenericArith(TJBIG2Bitmap& bitmap, const TGenericParams& params, TArithmeticDecoder& decoder) {
    static constexpr TTemplateLayout layout = kLayouts[T][Nominal ? 1 : 0];
    // The windows: rows y-2 (absent in template 3), y-1 and y.
    static constexpr bool hasRow2 = layout.Windows == 3;
    static constexpr TWindow w2Spec = hasRow2 ? layout.Window[0] : TWindow{-2, 0, 0, 0};
    static constexpr TWindow w1Spec = layout.Window[hasRow2 ? 1 : 0];
    static constexpr TWindow w0Spec = layout.Window[hasRow2 ? 2 : 1];
    static constexpr uint32_t mask2 = (1u << (w2Spec.XMax - w2Spec.XMin + 1)) - 1;
    static constexpr uint32_t mask1 = (1u << (w1Spec.XMax - w1Spec.XMin + 1)) - 1;
    static constexpr uint32_t mask0 = (1u << (w0Spec.XMax - w0Spec.XMin + 1)) - 1;

    const int32_t width = bitmap.Width;
    uint8_t* stats = decoder.Generic.Data();
    // Rows above the bitmap read as white.
    const std::vector<uint8_t> white(size_t(width) + kPad, 0);
    int atX[4] = {}, atY[4] = {};
    for (int k = 0; k < layout.ATCount; ++k) {
        atX[k] = params.AT[size_t(2 * k)];
        atY[k] = params.AT[size_t(2 * k + 1)];
    }
    // Pixels right of the row read as 0: before safeEnd the windows' next pixels lie inside the row.
    static constexpr int reach = std::max(w2Spec.XMax, w1Spec.XMax) + 1;
    const int32_t safeEnd = std::max(0, width - reach);
    TMQRegisters mq = decoder.Registers();
    bool ltp = false;
    for (int32_t y = 0; y < bitmap.Height; ++y) {
        uint8_t* row = bitmap.RowBytes(y);
        if (params.TPGDON) {
            ltp ^= mq.Decode(stats[kSLTPContext[T]]) != 0;
            if (ltp) {
                if (y > 0) std::memcpy(row, bitmap.RowBytes(y - 1), size_t(width));
                continue;
            }
        }
        const uint8_t* skipRow = params.Skip ? params.Skip->RowBytes(y) : nullptr;
        const uint8_t* line2 = y >= 2 ? bitmap.RowBytes(y - 2) : white.data();
        const uint8_t* line1 = y >= 1 ? bitmap.RowBytes(y - 1) : white.data();
        auto at = [width](const uint8_t* line, int64_t x) -> uint32_t { return x >= 0 && x < width ? line[x] : 0; };
        uint32_t w2 = 0, w1 = 0, w0 = 0;
        if constexpr (hasRow2)
            for (int i = w2Spec.XMin; i <= w2Spec.XMax; ++i) w2 = w2 << 1 | at(line2, i);
        for (int i = w1Spec.XMin; i <= w1Spec.XMax; ++i) w1 = w1 << 1 | at(line1, i);
        const uint8_t* atRows[4] = {};
        if constexpr (!Nominal) {
            for (int k = 0; k < layout.ATCount; ++k) {
                const int64_t ry = int64_t{y} + atY[k];
                atRows[k] = ry >= 0 && ry < bitmap.Height ? bitmap.RowBytes(static_cast<int32_t>(ry)) : nullptr;
            }
        }
        auto pixelAt = [&](int32_t x, auto inside) {
            uint32_t context = (w1 << w1Spec.Shift) | (w0 << w0Spec.Shift);
            if constexpr (hasRow2) context |= w2 << w2Spec.Shift;
            if constexpr (!Nominal) {
                for (int k = 0; k < layout.ATCount; ++k) {
                    const int64_t ax = int64_t{x} + atX[k];
                    if (atRows[k] && ax >= 0 && ax < width) context |= uint32_t{atRows[k][ax]} << layout.ATBit[k];
                }
            }
            uint32_t pixel = 0;
            if (!skipRow || !skipRow[x]) pixel = static_cast<uint32_t>(mq.Decode(stats[context]));
            row[x] = static_cast<uint8_t>(pixel);
            if constexpr (decltype(inside)::value) {
                if constexpr (hasRow2) w2 = ((w2 << 1) | line2[x + w2Spec.XMax + 1]) & mask2;
                w1 = ((w1 << 1) | line1[x + w1Spec.XMax + 1]) & mask1;
            } else {
                if constexpr (hasRow2) w2 = ((w2 << 1) | at(line2, int64_t{x} + w2Spec.XMax + 1)) & mask2;
                w1 = ((w1 << 1) | at(line1, int64_t{x} + w1Spec.XMax + 1)) & mask1;
            }
            w0 = ((w0 << 1) | pixel) & mask0;
        };
        int32_t x = 0;
        for (; x < safeEnd; ++x) pixelAt(x, std::true_type{});
        for (; x < width; ++x) pixelAt(x, std::false_type{});
    }
    decoder.SetRegisters(mq);
}

template <int T>
void DecodeGenericTemplate(TJBIG2Bitmap& bitmap, const TGenericParams& params, TArithmeticDecoder& decoder) {
    if (NominalAT(params)) {
        DecodeGenericArith<T, true>(bitmap, params, decoder);
    } else {
        DecodeGenericArith<T, false>(bitmap, params, decoder);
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
// rows of the reference around the pixel (x - DX, y - DY), each as a three-pixel window.
namespace {

class TRowReader {
public:
    TRowReader(const TJBIG2Bitmap& bitmap, int64_t row) : FWidth(bitmap.Width) {
        FRow = row >= 0 && row < bitmap.Height ? bitmap.RowBytes(static_cast<int32_t>(row)) : nullptr;
    }
    uint32_t operator()(int64_t x) const { return FRow && x >= 0 && x < FWidth ? FRow[x] : 0; }

private:
    const uint8_t* FRow;
    int64_t FWidth;
};

}  // namespace

void DecodeRefinement(TJBIG2Bitmap& bitmap, const TRefinementParams& params, TArithmeticDecoder& decoder) {
    if (bitmap.Width == 0 || bitmap.Height == 0) return;
    const TJBIG2Bitmap& reference = *params.Reference;
    uint8_t* stats = decoder.Refinement.Data();
    const bool template0 = params.Template == 0;
    const auto& at = params.AT;
    const bool nominal = !template0 || (at[0] == -1 && at[1] == -1 && at[2] == -1 && at[3] == -1);
    // The row-flag bit's context: only the reference pixel at the centre set.
    const uint32_t sltpContext = template0 ? 0x100 : 0x080;
    bool ltp = false;
    for (int32_t y = 0; y < bitmap.Height; ++y) {
        if (params.TPGRON) ltp ^= decoder.DecodeBit(stats[sltpContext]) != 0;
        uint8_t* row = bitmap.RowBytes(y);
        const TRowReader above(bitmap, int64_t{y} - 1);
        const int64_t ry = int64_t{y} - params.DY;
        const TRowReader refAbove(reference, ry - 1), refRow(reference, ry), refBelow(reference, ry + 1);
        const TRowReader atCurrent(bitmap, int64_t{y} + at[1]);
        const TRowReader atReference(reference, ry + at[3]);
        // Windows of pixels x-1..x+1 (reference: rx-1..rx+1), leftmost in the highest bit.
        int64_t rx = -params.DX;
        uint32_t c1 = above(0) << 1 | above(1);
        uint32_t r0 = refAbove(rx - 1) << 2 | refAbove(rx) << 1 | refAbove(rx + 1);
        uint32_t r1 = refRow(rx - 1) << 2 | refRow(rx) << 1 | refRow(rx + 1);
        uint32_t r2 = refBelow(rx - 1) << 2 | refBelow(rx) << 1 | refBelow(rx + 1);
        uint32_t left = 0;
        for (int32_t x = 0; x < bitmap.Width; ++x, ++rx) {
            uint8_t pixel;
            if (ltp && (r0 & r1 & r2) == 7) {
                pixel = 1;
            } else if (ltp && (r0 | r1 | r2) == 0) {
                pixel = 0;
            } else {
                uint32_t context;
                if (template0) {
                    context = left | (c1 & 3) << 1 | (r2 << 4) | (r1 << 7) | (r0 & 3) << 10;
                    if (nominal) {
                        context |= (c1 >> 2) << 3 | (r0 >> 2) << 12;
                    } else {
                        context |= atCurrent(int64_t{x} + at[0]) << 3 | atReference(rx + at[2]) << 12;
                    }
                } else {
                    context = left | c1 << 1 | (r2 & 3) << 4 | r1 << 6 | ((r0 >> 1) & 1) << 9;
                }
                pixel = static_cast<uint8_t>(decoder.DecodeBit(stats[context]));
            }
            row[x] = pixel;
            left = pixel;
            c1 = ((c1 << 1) | above(int64_t{x} + 2)) & 7;
            r0 = ((r0 << 1) | refAbove(rx + 2)) & 7;
            r1 = ((r1 << 1) | refRow(rx + 2)) & 7;
            r2 = ((r2 << 1) | refBelow(rx + 2)) & 7;
        }
    }
}

}  // namespace brinvale::jbig2
