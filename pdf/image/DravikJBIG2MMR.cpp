// MMR: the two-dimensional coding of ITU-T T.6, each row coded against the one above (the first row
// against an imaginary white row).
#include <algorithm>
#include <cstring>

#include "pdf/image/DravikJBIG2Internal.h"

namespace brinvale::jbig2 {
namespace {

struct TCode {
    const char* Bits;
    int32_t Value;
};

// Run codes of T.4: terminating codes 0..63, make-up codes, and the extended make-up codes both
// colours share.
constexpr TCode kWhiteCodes[] = {
    {"00110101", 0},    {"000111", 1},      {"0111", 2},        {"1000", 3},        {"1011", 4},
    {"1100", 5},        {"1110", 6},        {"1111", 7},        {"10011", 8},       {"10100", 9},
    {"00111", 10},      {"01000", 11},      {"001000", 12},     {"000011", 13},     {"110100", 14},
    {"110101", 15},     {"101010", 16},     {"101011", 17},     {"0100111", 18},    {"0001100", 19},
    {"0001000", 20},    {"0010111", 21},    {"0000011", 22},    {"0000100", 23},    {"0101000", 24},
    {"0101011", 25},    {"0010011", 26},    {"0100100", 27},    {"0011000", 28},    {"00000010", 29},
    {"00000011", 30},   {"00011010", 31},   {"00011011", 32},   {"00010010", 33},   {"00010011", 34},
    {"00010100", 35},   {"00010101", 36},   {"00010110", 37},   {"00010111", 38},   {"00101000", 39},
    {"00101001", 40},   {"00101010", 41},   {"00101011", 42},   {"00101100", 43},   {"00101101", 44},
    {"00000100", 45},   {"00000101", 46},   {"00001010", 47},   {"00001011", 48},   {"01010010", 49},
    {"01010011", 50},   {"01010100", 51},   {"01010101", 52},   {"00100100", 53},   {"00100101", 54},
    {"01011000", 55},   {"01011001", 56},   {"01011010", 57},   {"01011011", 58},   {"01001010", 59},
    {"01001011", 60},   {"00110010", 61},   {"00110011", 62},   {"00110100", 63},   {"11011", 64},
    {"10010", 128},     {"010111", 192},    {"0110111", 256},   {"00110110", 320},  {"00110111", 384},
    {"01100100", 448},  {"01100101", 512},  {"01101000", 576},  {"01100111", 640},  {"011001100", 704},
    {"011001101", 768}, {"011010010", 832}, {"011010011", 896}, {"011010100", 960}, {"011010101", 1024},
    {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280}, {"011011010", 1344},
    {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536}, {"010011010", 1600}, {"011000", 1664},
    {"010011011", 1728},
};

constexpr TCode kBlackCodes[] = {
    {"0000110111", 0},     {"010", 1},            {"11", 2},             {"10", 3},             {"011", 4},
    {"0011", 5},           {"0010", 6},           {"00011", 7},          {"000101", 8},         {"000100", 9},
    {"0000100", 10},       {"0000101", 11},       {"0000111", 12},       {"00000100", 13},      {"00000111", 14},
    {"000011000", 15},     {"0000010111", 16},    {"0000011000", 17},    {"0000001000", 18},    {"00001100111", 19},
    {"00001101000", 20},   {"00001101100", 21},   {"00000110111", 22},   {"00000101000", 23},   {"00000010111", 24},
    {"00000011000", 25},   {"000011001010", 26},  {"000011001011", 27},  {"000011001100", 28},  {"000011001101", 29},
    {"000001101000", 30},  {"000001101001", 31},  {"000001101010", 32},  {"000001101011", 33},  {"000011010010", 34},
    {"000011010011", 35},  {"000011010100", 36},  {"000011010101", 37},  {"000011010110", 38},  {"000011010111", 39},
    {"000001101100", 40},  {"000001101101", 41},  {"000011011010", 42},  {"000011011011", 43},  {"000001010100", 44},
    {"000001010101", 45},  {"000001010110", 46},  {"000001010111", 47},  {"000001100100", 48},  {"000001100101", 49},
    {"000001010010", 50},  {"000001010011", 51},  {"000000100100", 52},  {"000000110111", 53},  {"000000111000", 54},
    {"000000100111", 55},  {"000000101000", 56},  {"000001011000", 57},  {"000001011001", 58},  {"000000101011", 59},
    {"000000101100", 60},  {"000001011010", 61},  {"000001100110", 62},  {"000001100111", 63},  {"0000001111", 64},
    {"000011001000", 128}, {"000011001001", 192}, {"000001011011", 256}, {"000000110011", 320}, {"000000110100", 384},
    {"000000110101", 448}, {"0000001101100", 512}, {"0000001101101", 576}, {"0000001001010", 640},
    {"0000001001011", 704}, {"0000001001100", 768}, {"0000001001101", 832}, {"0000001110010", 896},
    {"0000001110011", 960}, {"0000001110100", 1024}, {"0000001110101", 1088}, {"0000001110110", 1152},
    {"0000001110111", 1216}, {"0000001010010", 1280}, {"0000001010011", 1344}, {"0000001010100", 1408},
    {"0000001010101", 1472}, {"0000001011010", 1536}, {"0000001011011", 1600}, {"0000001100100", 1664},
    {"0000001100101", 1728},
};

constexpr TCode kExtendedMakeUpCodes[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},  {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

enum TMode : int { ModePass, ModeHorizontal, ModeV0, ModeVR1, ModeVR2, ModeVR3, ModeVL1, ModeVL2, ModeVL3,
                   ModeInvalid };

constexpr TCode kModeCodes[] = {
    {"0001", ModePass},   {"001", ModeHorizontal}, {"1", ModeV0},        {"011", ModeVR1},
    {"000011", ModeVR2},  {"0000011", ModeVR3},    {"010", ModeVL1},     {"000010", ModeVL2},
    {"0000010", ModeVL3},
};

constexpr int kRunBits = 13;   // the longest run code
constexpr int kModeBits = 7;   // the longest mode code
// Changing elements a row's lists make room for at first; more are added as codes are read.
constexpr size_t kMaxReservedChangingElements = size_t{1} << 16;

struct TEntry {
    int32_t Value = -1;  // -1: no code
    int32_t Length = 0;
};

template <size_t N>
void AddCodes(std::vector<TEntry>& table, int tableBits, const TCode (&codes)[N]) {
    for (const TCode& code : codes) {
        const int length = static_cast<int>(std::strlen(code.Bits));
        uint32_t bits = 0;
        for (int i = 0; i < length; ++i) bits = bits << 1 | uint32_t(code.Bits[i] == '1');
        const uint32_t first = bits << (tableBits - length);
        const uint32_t count = uint32_t{1} << (tableBits - length);
        for (uint32_t i = 0; i < count; ++i) table[first + i] = TEntry{code.Value, length};
    }
}

struct TTables {
    std::vector<TEntry> White = std::vector<TEntry>(size_t{1} << kRunBits);
    std::vector<TEntry> Black = std::vector<TEntry>(size_t{1} << kRunBits);
    std::vector<TEntry> Mode = std::vector<TEntry>(size_t{1} << kModeBits);
    TTables() {
        AddCodes(White, kRunBits, kWhiteCodes);
        AddCodes(White, kRunBits, kExtendedMakeUpCodes);
        AddCodes(Black, kRunBits, kBlackCodes);
        AddCodes(Black, kRunBits, kExtendedMakeUpCodes);
        AddCodes(Mode, kModeBits, kModeCodes);
    }
};

const TTables& MMRTables() {
    static const TTables tables;
    return tables;
}

constexpr uint32_t kEOFB = 0x001001;  // two EOL codes

}  // namespace

uint32_t TMMRDecoder::Peek24() const {
    // Bits past the end of the data read as 0; taking them is refused in Skip.
    const uint64_t byte = FBitPos >> 3;
    uint32_t window = 0;
    for (uint64_t i = 0; i < 4; ++i) {
        const uint64_t at = byte + i;
        window = window << 8 | (at < FData.size() ? static_cast<uint8_t>(FData[size_t(at)]) : 0u);
    }
    return (window >> (8 - (FBitPos & 7))) & 0xFFFFFF;
}

void TMMRDecoder::Skip(uint32_t bits) {
    const uint64_t end = uint64_t(FData.size()) * 8;
    if (bits > end - FBitPos) {
        FBitPos = end;
        Fail("MMR data ends early");
    }
    FBitPos += bits;
}

int TMMRDecoder::ModeCode() {
    const TEntry& entry = MMRTables().Mode[Peek24() >> (24 - kModeBits)];
    if (entry.Value < 0) return ModeInvalid;
    Skip(uint32_t(entry.Length));
    return entry.Value;
}

int32_t TMMRDecoder::Run(bool black) {
    const std::vector<TEntry>& table = black ? MMRTables().Black : MMRTables().White;
    int64_t run = 0;
    for (;;) {
        const TEntry& entry = table[Peek24() >> (24 - kRunBits)];
        if (entry.Value < 0) {
            // A code that matches nothing: one bit dropped, a run of 1.
            Skip(1);
            return static_cast<int32_t>(std::min<int64_t>(run + 1, INT32_MAX));
        }
        Skip(uint32_t(entry.Length));
        run += entry.Value;
        if (entry.Value < 64) return static_cast<int32_t>(std::min<int64_t>(run, INT32_MAX));
        if (run > INT32_MAX) run = INT32_MAX;
    }
}

bool TMMRDecoder::SkipEOFB() {
    if (Peek24() != kEOFB) return false;
    Skip(24);
    return true;
}

void TMMRDecoder::DecodeBitmap(TJBIG2Bitmap& bitmap) {
    const int32_t width = bitmap.Width;
    // Changing elements: positions where the colour changes, starting with white; two sentinels at the
    // row's width end every list, so searches stop there.
    std::vector<int32_t> reference = {width, width};
    std::vector<int32_t> coding;
    // A row holds at most a changing element per pixel, and per code read: a wide row of little data
    // holds few, so the lists grow with what is read rather than being sized by the width.
    const size_t expected = std::min<size_t>(size_t(width) + 4, kMaxReservedChangingElements);
    coding.reserve(expected);
    reference.reserve(expected);
    for (int32_t y = 0; y < bitmap.Height; ++y) {
        coding.clear();
        int32_t a0 = -1;
        int colour = 0;  // 0 white, 1 black
        size_t i = 0;    // search start in reference
        while (a0 < width) {
            // b1: the first changing element right of a0 (at or right of 0 at the row's start) whose
            // colour change is to the opposite of the current colour; even indexes change to black.
            while (i > 0 && reference[i - 1] > a0) --i;
            while (reference[i] <= a0 && reference[i] < width) ++i;
            if ((i & 1) != size_t(colour)) ++i;
            const int32_t b1 = reference[std::min(i, reference.size() - 1)];
            const int32_t b2 = reference[std::min(i + 1, reference.size() - 1)];
            const int mode = ModeCode();
            const int32_t start = std::max(a0, 0);
            switch (mode) {
            case ModePass:
                a0 = std::max(b2, start);
                break;
            case ModeHorizontal: {
                const int64_t a1 = std::min<int64_t>(int64_t{start} + Run(colour == 1), width);
                const int64_t a2 = std::min<int64_t>(a1 + Run(colour == 0), width);
                coding.push_back(static_cast<int32_t>(a1));
                coding.push_back(static_cast<int32_t>(a2));
                a0 = static_cast<int32_t>(a2);
                break;
            }
            case ModeInvalid:
                Fail("invalid MMR code in row " + std::to_string(y));
            default: {
                static constexpr int kOffsets[] = {0, 0, 0, 1, 2, 3, -1, -2, -3};
                // A changing element never moves left of a0 nor past the row's end.
                const int64_t a1 = std::clamp<int64_t>(int64_t{b1} + kOffsets[mode], start, width);
                coding.push_back(static_cast<int32_t>(a1));
                a0 = static_cast<int32_t>(a1);
                colour ^= 1;
                break;
            }
            }
            if (coding.size() > size_t(width) + 2) Fail("MMR row has more changes than pixels");
        }
        // Black runs lie between the odd and the next even changing element (a last odd one: to the end).
        for (size_t k = 0; k + 1 < coding.size(); k += 2) bitmap.SetSpan(y, coding[k], coding[k + 1]);
        if (coding.size() & 1) bitmap.SetSpan(y, coding.back(), width);
        coding.push_back(width);
        coding.push_back(width);
        std::swap(reference, coding);
    }
}

}  // namespace brinvale::jbig2
