// JBIG2 bitmaps: making them within the limits, and combining them a 64-bit word at a time.
#include <algorithm>
#include <cstring>
#include <new>

#include "pdf/image/DravikJBIG2Internal.h"

namespace brinvale::jbig2 {

// Every size failure in CheckSize goes through here as an EJBIG2Error, which unwinds the decoding
// instead of returning a code.
void Fail(const std::string& message) { throw EJBIG2Error(message); }

namespace {

// The 64 pixels of a row from pixel bit on; what lies past the row is whatever follows it (callers mask).
uint64_t BitsAt(const uint8_t* row, uint64_t bit) {
    // Reads the word at the byte that holds the bit and pulls the low bits from the ninth byte.
    // For bit 13: p is row + 1, shift is 5, and the result is v << 5 | p[8] >> 3.
    const uint8_t* p = row + (bit >> 3);
    const unsigned shift = bit & 7;
    const uint64_t v = LoadPixels64(p);
    return shift ? (v << shift) | (p[8] >> (8 - shift)) : v;
}

// One operator over the clipped rectangle: each destination row in words, the first one starting at the
// destination's first pixel, the rest on byte boundaries; the source shifted into place under a mask.
template <int Op>
void ComposeRows(const TJBIG2Bitmap& source, uint64_t sx, int32_t sy, TJBIG2Bitmap& target, uint64_t dx, int32_t dy,
                 uint64_t w, int32_t h) {
    for (int32_t row = 0; row < h; ++row) {
        const uint8_t* s = source.Row(sy + row);
        uint8_t* d = target.Row(dy + row);
        uint64_t sbit = sx, dbit = dx, left = w;
        while (left > 0) {
            uint8_t* p = d + (dbit >> 3);
            const unsigned lead = dbit & 7;
            // The first chunk runs from lead to the end of the word, so dbit lands on a byte
            // boundary and later chunks have lead 0.
            const unsigned n = static_cast<unsigned>(std::min<uint64_t>(64 - lead, left));
            // Selects n bits starting lead bits from the top. With lead 3 and n 10, ~0 >> 3 meets
            // ~0 << 51, which leaves bits 60..51.
            const uint64_t mask = (~uint64_t{0} >> lead) & (~uint64_t{0} << (64 - lead - n));
            const uint64_t old = LoadPixels64(p);
            // The low bits shifted out here are read again by the next chunk, since sbit advances
            // only by n.
            const uint64_t bits = BitsAt(s, sbit) >> lead;
            // Bits outside the mask keep their old values, including neighbours in the same word
            // and bytes past the row.
            StorePixels64(p, (old & ~mask) | (CombinePixels<Op>(old, bits) & mask));
            sbit += n;
            dbit += n;
            left -= n;
        }
    }
}

}  // namespace

// The stride rounds the width up to whole bytes, and negative sizes act as 0. kSlack zeroed bytes
// follow the last row.
TJBIG2Bitmap::TJBIG2Bitmap(int32_t width, int32_t height)
    : Width(width), Height(height), FStride((size_t(std::max(width, 0)) + 7) / 8),
      FBits(FStride * size_t(std::max(height, 0)) + kSlack, 0) {}

// Cuts the vector to ByteCount() and leaves this bitmap 0 x 0 and empty.
std::vector<uint8_t> TJBIG2Bitmap::TakeBytes() {
    FBits.resize(ByteCount());
    Width = Height = 0;
    FStride = 0;
    return std::move(FBits);
}

// Coordinates outside the bitmap are ignored. The most significant bit is the leftmost pixel: x =
// 10 is byte 1, mask 0x20.
void TJBIG2Bitmap::SetPixel(int64_t x, int64_t y, uint8_t v) {
    if (x < 0 || y < 0 || x >= Width || y >= Height) return;
    uint8_t& byte = Row(static_cast<int32_t>(y))[x >> 3];
    const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
    byte = v ? byte | bit : byte & ~bit;
}

// Sets pixels x0 .. x1 - 1 after clipping and never clears any. For x0 = 3 and x1 = 13, byte 0
// gets 0x1F and byte 1 gets 0xF8, and the memset is of length 0.
void TJBIG2Bitmap::SetSpan(int32_t row, int64_t x0, int64_t x1) {
    x0 = std::max<int64_t>(x0, 0);
    x1 = std::min<int64_t>(x1, Width);
    if (x0 >= x1 || row < 0 || row >= Height) return;
    uint8_t* bytes = Row(row);
    const size_t first = size_t(x0) >> 3, last = size_t(x1 - 1) >> 3;
    const auto head = static_cast<uint8_t>(0xFF >> (x0 & 7));
    const auto tail = static_cast<uint8_t>(0xFF00 >> (((x1 - 1) & 7) + 1));
    if (first == last) {
        bytes[first] |= head & tail;
        return;
    }
    bytes[first] |= head;
    std::memset(bytes + first + 1, 0xFF, last - first - 1);
    bytes[last] |= tail;
}

bool TJBIG2Bitmap::PaddingIsClear() const {
    if (Width == 0) return true;
    const auto padding = static_cast<uint8_t>(~LastByteMask());
    for (int32_t y = 0; y < Height; ++y)
        if (Row(y)[FStride - 1] & padding) return false;
    return true;
}

// Fills rows first .. last - 1 whole. When setting, it rewrites each last byte to LastByteMask()
// so that PaddingIsClear still holds afterwards.
void TJBIG2Bitmap::FillRows(int32_t first, int32_t last, uint8_t value) {
    if (first >= last || FStride == 0) return;
    uint8_t* begin = Row(first);
    std::memset(begin, value ? 0xFF : 0, FStride * size_t(last - first));
    if (value && (Width & 7))
        for (int32_t y = first; y < last; ++y) Row(y)[FStride - 1] = LastByteMask();
}

void TJBIG2Bitmap::Fill(uint8_t value) { FillRows(0, Height, value); }

// Never shrinks. Rows are contiguous with an unchanged stride, so existing rows keep their pixels
// and only the new rows get fillValue.
void TJBIG2Bitmap::GrowTo(int32_t height, uint8_t fillValue) {
    if (height <= Height) return;
    FBits.resize(FStride * size_t(height) + kSlack, 0);
    const int32_t oldHeight = Height;
    Height = height;
    FillRows(oldHeight, height, fillValue);
}

// Returns the number of pixels touched for work accounting, or 0 when nothing overlaps or op is
// outside 0..4. A 10 x 10 source at (-3, 2) on a 20 x 5 bitmap gives sx 3, dy 2, w 7, h 3, and
// returns 21.
uint64_t TJBIG2Bitmap::Compose(const TJBIG2Bitmap& source, int64_t x, int64_t y, int op) {
    // Clip the source to this bitmap: a negative offset cuts the source's left or top part.
    const int64_t sx = std::max<int64_t>(0, -x);
    const int64_t sy = std::max<int64_t>(0, -y);
    const int64_t dx = std::max<int64_t>(0, x);
    const int64_t dy = std::max<int64_t>(0, y);
    const int64_t w = std::min<int64_t>(source.Width - sx, Width - dx);
    const int64_t h = std::min<int64_t>(source.Height - sy, Height - dy);
    if (w <= 0 || h <= 0 || op < 0 || op > 4) return 0;
    const auto sy32 = static_cast<int32_t>(sy), dy32 = static_cast<int32_t>(dy), h32 = static_cast<int32_t>(h);
    switch (op) {
    case 0: ComposeRows<0>(source, uint64_t(sx), sy32, *this, uint64_t(dx), dy32, uint64_t(w), h32); break;
    case 1: ComposeRows<1>(source, uint64_t(sx), sy32, *this, uint64_t(dx), dy32, uint64_t(w), h32); break;
    case 2: ComposeRows<2>(source, uint64_t(sx), sy32, *this, uint64_t(dx), dy32, uint64_t(w), h32); break;
    case 3: ComposeRows<3>(source, uint64_t(sx), sy32, *this, uint64_t(dx), dy32, uint64_t(w), h32); break;
    default: ComposeRows<4>(source, uint64_t(sx), sy32, *this, uint64_t(dx), dy32, uint64_t(w), h32); break;
    }
    return uint64_t(w) * uint64_t(h);
}

// Zero sizes pass. Two values up to INT32_MAX multiply without overflow in uint64_t. Under the
// default limit of 2^28, a 20000 x 20000 bitmap fails.
void TJBIG2BitmapFactory::CheckSize(int64_t width, int64_t height) const {
    if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX)
        Fail("bitmap size " + std::to_string(width) + " x " + std::to_string(height) + " is out of range");
    if (uint64_t(width) * uint64_t(height) > FContext.Limits.MaxBitmapPixels)
        Fail("bitmap of " + std::to_string(width) + " x " + std::to_string(height) + " pixels exceeds the limit");
}

TBitmapPtr TJBIG2BitmapFactory::Create(int64_t width, int64_t height) {
    CheckSize(width, height);
    // The cost is charged before allocating, and the + 1 makes even an empty bitmap cost
    // something.
    FContext.Spend(uint64_t(width) * uint64_t(height) + 1);
    return std::make_unique<TJBIG2Bitmap>(static_cast<int32_t>(width), static_cast<int32_t>(height));
}

TBitmapPtr TJBIG2BitmapFactory::CopyArea(const TJBIG2Bitmap& source, int64_t x, int64_t y, int64_t width,
                                         int64_t height) {
    TBitmapPtr copy = Create(width, height);
    // REPLACE the source into the copy at (-x, -y): the same clipping as every composition.
    copy->Compose(source, -x, -y, 4);
    // A fresh bitmap is zeroed, so any part of the area outside the source stays white.
    return copy;
}

}  // namespace brinvale::jbig2
