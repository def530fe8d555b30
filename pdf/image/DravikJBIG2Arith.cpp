// The MQ arithmetic decoder of T.88 Annex E and the integer and symbol-ID procedures of Annex A.
#include <algorithm>

#include "pdf/image/DravikJBIG2Internal.h"

namespace brinvale::jbig2 {
namespace {

// One row of Table E.1. Qe is the less probable symbol's estimate on the scale where A starts at
// 0x8000; NMPS and NLPS are row indices into kQeTable, and every one of them lies in 0..46.
struct TQeRow {
    uint32_t Qe;
    uint8_t NMPS;
    uint8_t NLPS;
    uint8_t Switch;
};

// Table E.1: Qe, next index after an MPS, after an LPS, and whether an LPS switches the MPS.
constexpr TQeRow kQeTable[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

// Expands the 47 rows into 94 states numbered index * 2 + MPS, with both successors already
// carrying their MPS. For example, row 0 has Switch set, so state 0 moves to state 2 after an MPS
// and to state 3 (row 1, MPS 1) after an LPS.
constexpr std::array<TQeEntry, 94> MakeStates() {
    std::array<TQeEntry, 94> states{};
    for (int index = 0; index < 47; ++index) {
        for (int mps = 0; mps < 2; ++mps) {
            const TQeRow& row = kQeTable[index];
            // Only an LPS in a row with Switch set flips the MPS of the next state; an MPS never
            // does.
            const int lpsMps = row.Switch ? 1 - mps : mps;
            states[index * 2 + mps] = TQeEntry{row.Qe, static_cast<uint8_t>(row.NMPS * 2 + mps),
                                               static_cast<uint8_t>(row.NLPS * 2 + lpsMps)};
        }
    }
    return states;
}

// Context bits of each generic template and of each refinement template.
constexpr int kGenericContextBits[4] = {16, 13, 10, 10};
constexpr int kRefinementContextBits[2] = {13, 10};

}  // namespace

constexpr std::array<TQeEntry, 94> kQeStates = MakeStates();

// Each context state packs Qe above bit 8 and the state number below it, so the lowest bit is the
// MPS. State 3, for example, is 0x5601 << 8 | 3, and readers take Qe as state >> 8 and the MPS as
// state & 1.
constexpr std::array<TContextState, 94> kContextStates = [] {
    const std::array<TQeEntry, 94> entries = MakeStates();
    std::array<TContextState, 94> states{};
    for (uint32_t state = 0; state < 94; ++state) states[state] = entries[state].Qe << 8 | state;
    return states;
}();

// BYTEIN of Annex E, returning the next position, the bits the byte adds to C and the new bit
// count. After 0xFF, a byte above 0x8F is a marker: the position stays put and 0xFF00 is fed from
// then on. A lower byte is stuffed and gives only seven bits (0xFF 0x7F adds 0xFE00, count 7).
// Bytes past the end read as 0xFF, so the end of the data acts as a marker.
TByteIn ByteInAt(const uint8_t* data, size_t size, size_t pos) {
    auto byteAt = [&](size_t i) -> uint32_t { return i < size ? data[i] : 0xFFu; };
    if (byteAt(pos) == 0xFF) {
        if (byteAt(pos + 1) > 0x8F) return TByteIn{pos, 0xFF00, 8};
        return TByteIn{pos + 1, byteAt(pos + 1) << 9, 7};
    }
    return TByteIn{pos + 1, byteAt(pos + 1) << 8, 8};
}

// Copies only as many contexts as the shorter table has. The Prepare methods call it only when the
// sizes are equal.
void TArithmeticDecoderStats::CopyFrom(const TArithmeticDecoderStats& other) {
    const size_t count = std::min(FEntries.size(), other.FEntries.size());
    std::copy_n(other.FEntries.begin(), count, FEntries.begin());
}

// Generic, Refinement and IAID start as two-entry placeholders that the Prepare methods resize.
// Each integer table gets 512 contexts because DecodeInteger's prev stays within 1..511.
TArithmeticDecoder::TArithmeticDecoder(std::string_view data) : Generic(2), Refinement(2), IAID(2) {
    for (auto& stats : Integers) stats = TArithmeticDecoderStats(512);
    SetData(data);
}

// Only the pointer and size are kept, so the bytes must outlive the decoding.
void TArithmeticDecoder::SetData(std::string_view data) {
    FR.Data = reinterpret_cast<const uint8_t*>(data.data());
    FR.Size = data.size();
}

void TArithmeticDecoder::InitDec(size_t start) {
    FR.Pos = start;
    FR.C = uint32_t{FR.ByteAt(FR.Pos)} << 16;
    FR.ByteIn();
    FR.C <<= 7;
    FR.CT -= 7;
    FR.A = 0x8000;
}

// Once prev passes 255, it keeps bit 8 set and only its low eight bits move, so it never reaches
// 512. The prefix picks the range: bits 1,0 then 0101 with sign 0 give 5 + 4 = 9. The 32-bit case
// reaches at most 2^32 - 1 + 4436, which int64_t holds.
bool TArithmeticDecoder::DecodeInteger(TIntegerContext which, int64_t& value) {
    TContextState* stats = Integers[which].Data();
    uint32_t prev = 1;
    auto bit = [&] {
        const uint32_t d = static_cast<uint32_t>(DecodeBit(stats[prev]));
        prev = prev < 256 ? (prev << 1 | d) : (((prev << 1 | d) & 511) | 256);
        return d;
    };
    const uint32_t sign = bit();
    int bits;
    int64_t offset;
    if (!bit()) {
        bits = 2, offset = 0;
    } else if (!bit()) {
        bits = 4, offset = 4;
    } else if (!bit()) {
        bits = 6, offset = 20;
    } else if (!bit()) {
        bits = 8, offset = 84;
    } else if (!bit()) {
        bits = 12, offset = 340;
    } else {
        bits = 32, offset = 4436;
    }
    int64_t v = 0;
    for (int i = 0; i < bits; ++i) v = v << 1 | bit();
    v += offset;
    // A set sign with magnitude 0 is the out-of-band value: the result is false and value is left
    // as it was.
    if (sign && v == 0) return false;
    value = sign ? -v : v;
    return true;
}

// The prefix with a leading 1 indexes the contexts, and subtracting 1 << SymbolCodeLength drops
// that 1. With length 3 and bits 1,0,1, prev goes 1, 3, 6, 13, and 13 - 8 gives 5.
uint32_t TArithmeticDecoder::DecodeSymbolID() {
    TContextState* stats = IAID.Data();
    uint32_t prev = 1;
    for (int i = 0; i < SymbolCodeLength; ++i) prev = prev << 1 | static_cast<uint32_t>(DecodeBit(stats[prev]));
    return prev - (uint32_t{1} << SymbolCodeLength);
}

// Template & 3 gives 65536, 8192, 1024 or 1024 contexts. The table is reallocated only when its
// size changes. It copies Previous when the sizes match; otherwise it starts from reset.
void TArithmeticDecoder::PrepareGenericContexts(int Template, const TArithmeticDecoderStats* Previous) {
    const size_t size = size_t{1} << kGenericContextBits[Template & 3];
    if (Generic.ContextSize() != size) Generic = TArithmeticDecoderStats(size);
    if (Previous && Previous->ContextSize() == size) {
        Generic.CopyFrom(*Previous);
    } else {
        Generic.Reset();
    }
}

void TArithmeticDecoder::PrepareRefinementContexts(int Template, const TArithmeticDecoderStats* Previous) {
    const size_t size = size_t{1} << kRefinementContextBits[Template & 1];
    if (Refinement.ContextSize() != size) Refinement = TArithmeticDecoderStats(size);
    if (Previous && Previous->ContextSize() == size) {
        Refinement.CopyFrom(*Previous);
    } else {
        Refinement.Reset();
    }
}

// IAID gets 2^(length + 1) contexts, which covers every prefix DecodeSymbolID can form; length 0
// gives 2.
void TArithmeticDecoder::PrepareIntegerContexts(int symbolCodeLength) {
    for (auto& stats : Integers) stats.Reset();
    SymbolCodeLength = symbolCodeLength;
    IAID = TArithmeticDecoderStats(size_t{1} << (symbolCodeLength + 1));
}

// The smallest n with 2^n >= count, capped at 64: counts 0 and 1 give 0, 5 gives 3, 8 gives 3 and
// 9 gives 4.
int CeilLog2(uint64_t count) {
    int n = 0;
    while (n < 64 && (uint64_t{1} << n) < count) ++n;
    return n;
}

}  // namespace brinvale::jbig2
