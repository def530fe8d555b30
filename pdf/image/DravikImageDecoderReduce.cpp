// The row sink of the image decoder: rows into a bitmap, pictures reduced to the size they are drawn at.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "pdf/image/DravikImageDecoderInternal.h"

namespace brinvale::imagedecoder {

// A Display that is not a positive finite number keeps Native, and so does a wanted side at or
// above it. For example, Native 2500 and Display 299.2 give ceil 300, so 300.
int32_t ReducedSide(int32_t Native, double Display) {
    if (!(Display > 0) || !std::isfinite(Display)) return Native;
    const double wanted = std::ceil(Display);
    if (wanted >= Native) return Native;
    return std::max<int32_t>(1, static_cast<int32_t>(wanted));
}

namespace {

// Writes the low 16 bits little-endian at byte At; the string must already reach At + 1.
void PutLE16(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void PutLE32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The 14-byte BMP file header followed by the 40-byte info header; the palette, then the rows,
// come after them.
constexpr size_t kBMPHeaders = 14 + 40;

}  // namespace

// Sides below 1 become 1 and targets are clamped into [1, side], so a target can never enlarge.
// Bits1 rows are packed, so width 10 takes (10 + 7) / 8 = 2 bytes. The sink is Reduced when either
// side shrinks.
TRowSink::TRowSink(TKind Kind, int32_t Width, int32_t Height, int32_t TargetWidth, int32_t TargetHeight, bool AsBMP)
    : Kind_(Kind),
      Width_(std::max(Width, 1)),
      Height_(std::max(Height, 1)),
      TargetWidth_(std::clamp(TargetWidth, 1, std::max(Width, 1))),
      TargetHeight_(std::clamp(TargetHeight, 1, std::max(Height, 1))),
      Channels_(Kind == TKind::BGR24 ? 3 : 1),
      RowBytes_(Kind == TKind::Bits1 ? (std::max(Width, 1) + 7) / 8 : std::max(Width, 1) * (Kind == TKind::BGR24 ? 3 : 1)),
      Reduced_(TargetWidth_ < Width_ || TargetHeight_ < Height_) {
    OutWidth_ = Reduced_ ? TargetWidth_ : Width_;
    OutHeight_ = Reduced_ ? TargetHeight_ : Height_;
    // A reduced Bits1 picture becomes pf8bit because each target pixel then holds a share of set
    // pixels (0..255), not a bit.
    OutFormat_ = Kind == TKind::BGR24                ? TPixelFormat::pf24bit
                 : Kind == TKind::Bits1 && !Reduced_ ? TPixelFormat::pf1bit
                                                     : TPixelFormat::pf8bit;
    if (AsBMP) {
        // The headers and palette of TBitmap::SaveToStream, the rows bottom-up in the bitmap's row length.
        const int64_t stride = TBitmap::BytesPerScanLine(OutWidth_, OutFormat_);
        const uint64_t rows = static_cast<uint64_t>(stride) * static_cast<uint64_t>(OutHeight_);
        // The size is checked before the file's memory is assigned, so an oversized picture throws
        // instead of allocating.
        if (rows > TBitmap::MaxBytes) throw EOutOfResources("Out of system resources");
        // Palette entry count: none for 24-bit, 2 for 1-bit, 256 for 8-bit; each entry takes 4
        // bytes before the rows.
        const size_t palette = OutFormat_ == TPixelFormat::pf24bit ? 0 : OutFormat_ == TPixelFormat::pf1bit ? 2 : 256;
        BMPRows_ = kBMPHeaders + palette * 4;
        BMPStride_ = static_cast<size_t>(stride);
        BMP_.assign(BMPRows_ + static_cast<size_t>(rows), '\0');
        BMP_[0] = 'B';
        BMP_[1] = 'M';
        // A file too large for the 32-bit size field gets 0 there.
        PutLE32(BMP_, 2, BMP_.size() > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(BMP_.size()));
        PutLE32(BMP_, 10, static_cast<uint32_t>(BMPRows_));
        PutLE32(BMP_, 14, 40);
        PutLE32(BMP_, 18, static_cast<uint32_t>(OutWidth_));
        // A positive height marks the rows as stored bottom-up, which TargetRow follows.
        PutLE32(BMP_, 22, static_cast<uint32_t>(OutHeight_));
        PutLE16(BMP_, 26, 1);
        PutLE16(BMP_, 28, static_cast<uint32_t>(TBitmap::BitsPerPixel(OutFormat_)));
        PutLE32(BMP_, 34, rows > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(rows));
        PutLE32(BMP_, 46, static_cast<uint32_t>(palette));
    } else {
        Bitmap_ = std::make_unique<TBitmap>(OutWidth_, OutHeight_, OutFormat_);
    }
    // Without reduction, rows are written straight into the target, so the sums and the row buffer
    // are never used.
    if (!Reduced_) return;
    RowBuffer_.assign(static_cast<size_t>(RowBytes_), 0);
    // Source column i spans [i·TW, (i+1)·TW) and target column x spans [x·W, (x+1)·W) in units of 1/(W·TW)
    // of the picture's width; TW <= W, so a source column meets at most two target columns, and at least one
    // source column starts in each target column.
    const uint64_t w = static_cast<uint64_t>(Width_), tw = static_cast<uint64_t>(TargetWidth_);
    if (Kind == TKind::Bits1) {
        FirstColumn_.resize(static_cast<size_t>(TargetWidth_) + 1);
        // FirstColumn_[x] = ceil(x·W / TW). With W 5 and TW 2 this gives 0, 3, 5: source columns
        // 0–2 start in target 0 and columns 3–4 in target 1.
        for (uint64_t x = 0; x <= tw; ++x) FirstColumn_[x] = static_cast<int32_t>((x * w + tw - 1) / tw);
    }
    // One extra slot per channel takes the part of a source column that spills past the last
    // target column.
    const size_t sums = static_cast<size_t>(TargetWidth_ + 1) * Channels_;
    RowSums_.assign(sums, 0);
    Current_.assign(sums, 0);
    Next_.assign(sums, 0);
}

TRowSink::~TRowSink() = default;

// BMP rows are stored bottom-up, so target row Y sits OutHeight_ - 1 - Y strides after the
// palette.
uint8_t* TRowSink::TargetRow(int32_t Y) {
    if (Bitmap_) return Bitmap_->ScanLine(Y);
    return reinterpret_cast<uint8_t*>(BMP_.data()) + BMPRows_ + static_cast<size_t>(OutHeight_ - 1 - Y) * BMPStride_;
}

// When reduced, every row shares one buffer, so each row must be committed before Row is asked for
// the next.
uint8_t* TRowSink::Row() {
    if (RowsIn_ >= Height_) return nullptr;
    if (!Reduced_) return TargetRow(RowsIn_);
    return RowBuffer_.data();
}

// Takes in the row written through Row; rows past Height are ignored.
void TRowSink::Commit() {
    if (RowsIn_ >= Height_) return;
    if (Reduced_) {
        if (Kind_ == TKind::Bits1)
            SumBits(RowBuffer_.data());
        else
            SumValues(RowBuffer_.data());
        Accumulate();
    }
    ++RowsIn_;
}

void TRowSink::CommitRow(const uint8_t* Source) {
    if (RowsIn_ >= Height_) return;
    if (!Reduced_) {
        std::memcpy(TargetRow(RowsIn_), Source, static_cast<size_t>(RowBytes_));
    } else {
        if (Kind_ == TKind::Bits1)
            SumBits(Source);
        else
            SumValues(Source);
        Accumulate();
    }
    ++RowsIn_;
}

namespace {

// Set bits among bits [From, To) of a row packed most significant bit first.
uint64_t CountBits(const uint8_t* Bits, uint64_t From, uint64_t To) {
    // Example From 3, To 13: head 0x1F keeps bits 3–7 of byte 0, and tail 0xF8 keeps bits 8–12 in
    // byte 1.
    if (From >= To) return 0;
    const uint64_t first = From >> 3, last = (To - 1) >> 3;
    const uint8_t head = static_cast<uint8_t>(0xFFu >> (From & 7));
    const uint8_t tail = static_cast<uint8_t>(0xFFu << (7 - ((To - 1) & 7)));
    if (first == last) return static_cast<uint64_t>(std::popcount(static_cast<uint8_t>(Bits[first] & head & tail)));
    uint64_t count = static_cast<uint64_t>(std::popcount(static_cast<uint8_t>(Bits[first] & head))) +
                     static_cast<uint64_t>(std::popcount(static_cast<uint8_t>(Bits[last] & tail)));
    uint64_t k = first + 1;
    // Whole 8-byte words are copied to avoid unaligned reads. A population count does not depend
    // on byte order.
    for (; k + 8 <= last; k += 8) {
        uint64_t word;
        std::memcpy(&word, Bits + k, 8);
        count += static_cast<uint64_t>(std::popcount(word));
    }
    for (; k < last; ++k) count += static_cast<uint64_t>(std::popcount(Bits[k]));
    return count;
}

}  // namespace

// SumBits overwrites every entry, index TW included, so RowSums_ needs no clearing first.
void TRowSink::SumBits(const uint8_t* Bits) {
    // A set bit counts 255. The source columns starting in target column x give it their whole width but the
    // last, which may reach into x + 1 and gives each its share.
    const uint64_t w = static_cast<uint64_t>(Width_), tw = static_cast<uint64_t>(TargetWidth_);
    uint64_t carry = 0;
    for (uint64_t x = 0; x < tw; ++x) {
        const uint64_t from = static_cast<uint64_t>(FirstColumn_[x]), last = static_cast<uint64_t>(FirstColumn_[x + 1]) - 1;
        // The last source column spans [last·TW, last·TW + TW), and the part of it below (x+1)·W
        // belongs to x. With W 5 and TW 2, column 2 gives 1 to target 0 and carries 1 into target
        // 1.
        const uint64_t share = std::min(tw, (x + 1) * w - last * tw);
        const uint64_t lastSet = (Bits[last >> 3] >> (7 - (last & 7))) & 1u;
        RowSums_[x] = 255 * (carry + tw * CountBits(Bits, from, last) + share * lastSet);
        carry = (tw - share) * lastSet;
    }
    RowSums_[tw] = 255 * carry;
}

namespace {

// Walks the source columns and the target column each starts in; a source column reaching past its target
// column gives the next what lies past it.
template <size_t Channels>
void SumColumns(const uint8_t* Values, uint64_t Width, uint64_t TargetWidth, uint64_t* Sums) {
    // Start is source column i's left edge and end is the right edge of the target column being
    // filled, both in units of 1/(W·TW).
    uint64_t start = 0, end = Width;
    uint64_t* x = Sums;
    for (uint64_t i = 0; i < Width; ++i, start += TargetWidth, Values += Channels) {
        if (start >= end) {
            end += Width;
            x += Channels;
        }
        // W1 is the spill into the next target column. For the last column it lands in the extra
        // slot.
        const uint64_t w0 = std::min(start + TargetWidth, end) - start, w1 = TargetWidth - w0;
        for (size_t c = 0; c < Channels; ++c) {
            x[c] += w0 * Values[c];
            x[Channels + c] += w1 * Values[c];
        }
    }
}

}  // namespace

// The sums are cleared first because SumColumns only adds to them.
void TRowSink::SumValues(const uint8_t* Values) {
    std::fill(RowSums_.begin(), RowSums_.end(), uint64_t{0});
    const uint64_t w = static_cast<uint64_t>(Width_), tw = static_cast<uint64_t>(TargetWidth_);
    if (Channels_ == 1)
        SumColumns<1>(Values, w, tw, RowSums_.data());
    else
        SumColumns<3>(Values, w, tw, RowSums_.data());
}

// Example H 5, TH 2: source row 2 spans [4, 6) and gives weight 1 to target row 0 and 1 to row 1.
// Row 0 is then emitted, and its carried share becomes Current_ after the swap.
void TRowSink::Accumulate() {
    // Source row j spans [j·TH, (j+1)·TH), target row y spans [y·H, (y+1)·H).
    const uint64_t h = static_cast<uint64_t>(Height_), th = static_cast<uint64_t>(TargetHeight_);
    const uint64_t start = static_cast<uint64_t>(RowsIn_) * th;
    const uint64_t y = start / h;
    const uint64_t end = (y + 1) * h;
    const uint64_t w0 = std::min(start + th, end) - start, w1 = th - w0;
    const size_t n = static_cast<size_t>(TargetWidth_) * Channels_;
    for (size_t k = 0; k < n; ++k) Current_[k] += w0 * RowSums_[k];
    if (w1)
        for (size_t k = 0; k < n; ++k) Next_[k] += w1 * RowSums_[k];
    // The source row reaches the end of target row y, so that row's sums are complete.
    if (start + th >= end) {
        EmitRow(static_cast<int32_t>(y));
        std::swap(Current_, Next_);
        std::fill(Next_.begin(), Next_.end(), uint64_t{0});
    }
}

// Each target pixel's weights total W horizontally times H vertically, so dividing by W·H gives
// the average. A set bit's 255 is already included in its sums.
void TRowSink::EmitRow(int32_t Y) {
    if (Y < 0 || Y >= TargetHeight_) return;
    const uint64_t total = static_cast<uint64_t>(Width_) * static_cast<uint64_t>(Height_);
    uint8_t* out = TargetRow(Y);
    const size_t n = static_cast<size_t>(TargetWidth_) * Channels_;
    // Adding total / 2 rounds to nearest; the cap at 255 keeps the value in a byte.
    for (size_t k = 0; k < n; ++k) out[k] = static_cast<uint8_t>(std::min<uint64_t>(255, (Current_[k] + total / 2) / total));
}

// Going through Row and Commit means a reduced sink also averages the zero rows into its last
// target rows.
void TRowSink::FillMissingRows() {
    // Rows that never came (a conversion that failed part-way) read as zero bytes.
    while (RowsIn_ < Height_) {
        std::memset(Row(), 0, static_cast<size_t>(RowBytes_));
        Commit();
    }
}

// The sums of a reduced Bits1 picture run from 0 (no set pixels) to 255 (all set), which matches
// the 256-entry blend from entry 0 to entry 1.
std::vector<TPaletteEntry> TRowSink::FinalPalette(std::vector<TPaletteEntry> Palette) const {
    if (Kind_ == TKind::Bits1) {
        Palette.resize(2);
        return Reduced_ ? BlendPalette(Palette[0], Palette[1]) : Palette;
    }
    if (Kind_ == TKind::Gray8) return Palette.empty() ? GrayPalette() : Palette;
    return {};
}

// Finish returns null when the sink writes a BMP. It also returns null after a first Finish, since
// the bitmap has been moved out.
std::unique_ptr<TBitmap> TRowSink::Finish(std::vector<TPaletteEntry> Palette) {
    FillMissingRows();
    if (!Bitmap_) return nullptr;
    if (Kind_ != TKind::BGR24) Bitmap_->SetPalette(FinalPalette(std::move(Palette)));
    return std::move(Bitmap_);
}

// Only blue, green and red are written. The fourth byte of each entry keeps the zero it was
// assigned.
std::string TRowSink::FinishBMP(std::vector<TPaletteEntry> Palette) {
    FillMissingRows();
    const std::vector<TPaletteEntry> palette = FinalPalette(std::move(Palette));
    // The bound stops a palette longer than the space reserved in the file, such as more than 2
    // entries for a 1-bit picture.
    for (size_t i = 0; i < palette.size() && kBMPHeaders + i * 4 + 3 <= BMPRows_; ++i) {
        char* q = BMP_.data() + kBMPHeaders + i * 4;
        q[0] = static_cast<char>(palette[i].Blue);
        q[1] = static_cast<char>(palette[i].Green);
        q[2] = static_cast<char>(palette[i].Red);
    }
    return std::move(BMP_);
}

std::vector<TPaletteEntry> BlendPalette(TPaletteEntry A, TPaletteEntry B) {
    std::vector<TPaletteEntry> palette(256);
    // Adding 127 before dividing rounds. Entry 0 is A and entry 255 is B exactly.
    auto mix = [](uint8_t a, uint8_t b, int i) { return static_cast<uint8_t>((a * (255 - i) + b * i + 127) / 255); };
    for (int i = 0; i < 256; ++i)
        palette[static_cast<size_t>(i)] = {mix(A.Red, B.Red, i), mix(A.Green, B.Green, i), mix(A.Blue, B.Blue, i)};
    return palette;
}

std::vector<TPaletteEntry> GrayPalette() { return BlendPalette({0, 0, 0}, {255, 255, 255}); }

// The source is copied and converted to 24-bit, so the caller's bitmap is left unchanged.
TBitmap ResizeTo24Bit(const TBitmap& Source, int32_t Width, int32_t Height) {
    TBitmap source(Source);
    source.SetPixelFormat(TPixelFormat::pf24bit);
    const int32_t sw = source.Width(), sh = source.Height();
    if (sw == Width && sh == Height) return source;
    // Each axis: area averages down to the smaller side, then the nearest pixel up to the target.
    const int32_t rw = std::min(sw, Width), rh = std::min(sh, Height);
    TRowSink sink(TRowSink::TKind::BGR24, sw, sh, rw, rh);
    for (int32_t y = 0; y < sh; ++y) {
        std::memcpy(sink.Row(), source.ScanLine(y), static_cast<size_t>(sw) * 3);
        sink.Commit();
    }
    std::unique_ptr<TBitmap> reduced = sink.Finish({});
    if (rw == Width && rh == Height) return std::move(*reduced);
    TBitmap result(Width, Height, TPixelFormat::pf24bit);
    std::vector<int32_t> columns(static_cast<size_t>(Width));
    for (int32_t x = 0; x < Width; ++x)
        columns[static_cast<size_t>(x)] = static_cast<int32_t>((2 * int64_t{x} + 1) * rw / (2 * int64_t{Width}));
    for (int32_t y = 0; y < Height; ++y) {
        const int32_t sy = static_cast<int32_t>((2 * int64_t{y} + 1) * rh / (2 * int64_t{Height}));
        const uint8_t* in = reduced->ScanLine(sy);
        uint8_t* out = result.ScanLine(y);
        for (int32_t x = 0; x < Width; ++x) std::memcpy(out + x * 3, in + columns[static_cast<size_t>(x)] * 3, 3);
    }
    return result;
}

}  // namespace brinvale::imagedecoder
