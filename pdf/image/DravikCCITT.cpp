#include "pdf/image/DravikCCITT.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

namespace brinvale {
namespace {

constexpr char kInvalidCode[] = "Invalid code encountered.";
constexpr char kEOLInWhite[] = "EOL code word encountered in White run.";
constexpr char kEOLInBlack[] = "EOL code word encountered in Black run.";
constexpr char kFirstRowOneD[] = "First scanline must be 1D encoded.";
constexpr char kInvalidGroup3[] = "Invalid code encountered while decoding 2D group 3 compressed data.";
constexpr char kInvalidGroup4[] = "Invalid code encountered while decoding 2D group 4 compressed data.";
constexpr char kBadFillOrder[] = "tag must be either 1 or 2.";
constexpr char kNoEOL[] = "EOL not found";
constexpr char kNoZeroFill[] = "0 bits expected before EOL";
constexpr char kBadSize[] = "Invalid CCITT image size.";

// The longest code of the run and mode tables; a read that fails closer than this to the end of the data
// has met the zero bits that stand in for the missing ones.
constexpr size_t kLongestCode = 13;
constexpr int kEOLBits = 12;
// EOL codes read after the last row as the close of the data: Group 3's RTC has six, Group 4's EOFB two.
// No more are read: the zero bits that end data and the white space after it can look like one more.
constexpr int kClosingEOLsGroup3 = 6;
constexpr int kClosingEOLsGroup4 = 2;
// Changes a row's lists make room for at first; more are added as codes are read.
constexpr size_t kReservedChanges = size_t{1} << 12;

// Run codes of ITU-T T.4, terminating codes for the runs 0..63 in order, then the make-up codes for
// 64, 128, ..., 1728 in order.
constexpr const char* kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};
constexpr const char* kWhiteMakeUp[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};
constexpr const char* kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};
constexpr const char* kBlackMakeUp[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",  "000000110100",
    "000000110101",  "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
    "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
    "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
    "0000001011011", "0000001100100", "0000001100101"};
// Make-up codes for 1792, 1856, ..., 2560, the same for both colours.
constexpr const char* kExtendedMakeUp[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};
constexpr char kEOLCode[] = "000000000001";

enum class TMode : uint8_t { Invalid, Pass, Horizontal, Vertical, Extension };

struct TModeEntry {
    TMode Mode = TMode::Invalid;
    uint8_t Bits = 0;
    int8_t Offset = 0;  // vertical modes: a1 - b1
};

template <typename Entry, size_t N>
void AddCode(std::array<Entry, N>& table, int indexBits, const char* code, const Entry& entry) {
    const int length = static_cast<int>(std::strlen(code));
    uint32_t value = 0;
    for (int i = 0; i < length; ++i) value = (value << 1) | static_cast<uint32_t>(code[i] == '1');
    const uint32_t first = value << (indexBits - length);
    const uint32_t last = (value + 1) << (indexBits - length);
    for (uint32_t i = first; i < last; ++i) {
        // Two codes sharing a prefix would be a typing error in the lists above.
        if (table[i].Bits != 0) throw std::logic_error(std::string("CCITT code table clash at ") + code);
        table[i] = entry;
    }
}

struct TRunEntry {
    int16_t Run = 0;
    uint8_t Bits = 0;
    uint8_t Kind = 0;  // a TDVKCCITTDecoder::TCodeKind
};

constexpr int kWhiteIndexBits = 12;
constexpr int kBlackIndexBits = 13;
constexpr int kModeIndexBits = 7;

using TWhiteTable = std::array<TRunEntry, size_t{1} << kWhiteIndexBits>;
using TBlackTable = std::array<TRunEntry, size_t{1} << kBlackIndexBits>;
using TModeTable = std::array<TModeEntry, size_t{1} << kModeIndexBits>;

// Kinds as stored in the tables (the decoder's enum is private).
constexpr uint8_t kInvalidKind = 0, kTerminatingKind = 1, kMakeUpKind = 2, kEOLKind = 3;

template <size_t N>
std::array<TRunEntry, N> BuildRunTable(int indexBits, const char* const (&terminating)[64],
                                       const char* const (&makeUp)[27]) {
    std::array<TRunEntry, N> table{};
    const auto entry = [](int run, const char* code, uint8_t kind) {
        return TRunEntry{static_cast<int16_t>(run), static_cast<uint8_t>(std::strlen(code)), kind};
    };
    for (int run = 0; run < 64; ++run)
        AddCode(table, indexBits, terminating[run], entry(run, terminating[run], kTerminatingKind));
    for (int i = 0; i < 27; ++i) AddCode(table, indexBits, makeUp[i], entry(64 * (i + 1), makeUp[i], kMakeUpKind));
    for (int i = 0; i < 13; ++i)
        AddCode(table, indexBits, kExtendedMakeUp[i], entry(1792 + 64 * i, kExtendedMakeUp[i], kMakeUpKind));
    AddCode(table, indexBits, kEOLCode, entry(0, kEOLCode, kEOLKind));
    return table;
}

const TWhiteTable& WhiteTable() {
    static const TWhiteTable table =
        BuildRunTable<TWhiteTable{}.size()>(kWhiteIndexBits, kWhiteTerminating, kWhiteMakeUp);
    return table;
}

const TBlackTable& BlackTable() {
    static const TBlackTable table =
        BuildRunTable<TBlackTable{}.size()>(kBlackIndexBits, kBlackTerminating, kBlackMakeUp);
    return table;
}

const TModeTable& ModeTable() {
    static const TModeTable table = [] {
        TModeTable t{};
        const auto add = [&t](const char* code, TMode mode, int offset) {
            AddCode(t, kModeIndexBits, code,
                    TModeEntry{mode, static_cast<uint8_t>(std::strlen(code)), static_cast<int8_t>(offset)});
        };
        add("1", TMode::Vertical, 0);
        add("011", TMode::Vertical, 1);
        add("000011", TMode::Vertical, 2);
        add("0000011", TMode::Vertical, 3);
        add("010", TMode::Vertical, -1);
        add("000010", TMode::Vertical, -2);
        add("0000010", TMode::Vertical, -3);
        add("001", TMode::Horizontal, 0);
        add("0001", TMode::Pass, 0);
        add("0000001", TMode::Extension, 0);
        return t;
    }();
    return table;
}

constexpr uint8_t ReverseBits(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

}  // namespace

TDVKCCITTDecoder::TDVKCCITTDecoder(int32_t Columns, int32_t Rows, int32_t FillOrder, bool EncodedByteAlign,
                                   bool PaddedEOL, size_t MaxOutputBytes)
    : FColumns(Columns), FRows(Rows), FFillOrder(FillOrder), FEncodedByteAlign(EncodedByteAlign),
      FPaddedEOL(PaddedEOL) {
    if (!ValidGeometry(Columns, Rows, MaxOutputBytes)) throw EInvalidOperation(kBadSize);
    FRowBytes = (static_cast<size_t>(Columns) + 7) / 8;
    // A row holds at most a change a pixel, and one or two a code read: a wide row of little data holds
    // few, so the lists grow as codes are read rather than being sized by the width.
    const size_t room = std::min(static_cast<size_t>(Columns) + 3, kReservedChanges);
    FCurrent.reserve(room);
    FReference.reserve(room);
}

bool TDVKCCITTDecoder::ValidGeometry(int32_t Columns, int32_t Rows, size_t MaxOutputBytes) {
    if (Columns < 1 || Columns > kCCITTMaxColumns || Rows < 0) return false;
    const size_t rowBytes = (static_cast<size_t>(Columns) + 7) / 8;
    return static_cast<size_t>(Rows) <= MaxOutputBytes / rowBytes;
}

void TDVKCCITTDecoder::Start(TCCITTByteArray& Output, std::string_view Data) {
    Output.assign(FMeasureOnly ? 0 : static_cast<size_t>(FRows) * FRowBytes, 0);
    FRow = Output.data();
    FData = reinterpret_cast<const uint8_t*>(Data.data());
    if (FFillOrder == 2) {
        FReversed.resize(Data.size());
        std::transform(FData, FData + Data.size(), FReversed.begin(), ReverseBits);
        FData = FReversed.data();
    }
    FSize = Data.size();
    FBitCount = FSize * 8;
    FBitPos = 0;
    FRowsDecoded = 0;
    FListFull = false;
    StartRow();
    // Above the first row lies an all-white row: no change, then the three end markers.
    FReference.assign(3, FColumns);
}

void TDVKCCITTDecoder::CheckFillOrder() const {
    if (FFillOrder != 1 && FFillOrder != 2) throw EInvalidOperation(kBadFillOrder);
}

uint32_t TDVKCCITTDecoder::Peek(int bits) const {
    const size_t byte = FBitPos >> 3;
    uint32_t window;
    if (byte + 4 <= FSize) {
        window = uint32_t{FData[byte]} << 24 | uint32_t{FData[byte + 1]} << 16 | uint32_t{FData[byte + 2]} << 8 |
                 FData[byte + 3];
    } else {
        window = 0;
        for (size_t i = 0; i < 4; ++i) window = window << 8 | (byte + i < FSize ? FData[byte + i] : 0u);
    }
    return (window << (FBitPos & 7)) >> (32 - bits);
}

uint32_t TDVKCCITTDecoder::ReadBits(int bits) {
    const uint32_t value = Peek(bits);
    Skip(bits);
    return value;
}

bool TDVKCCITTDecoder::RanPastEnd() const { return FBitPos + kLongestCode > FBitCount; }

bool TDVKCCITTDecoder::OnlyZerosLeft() const {
    for (size_t bit = FBitPos; bit < FBitCount; ++bit) {
        if (bit % 8 == 0 && FBitCount - bit >= 8) {
            if (FData[bit / 8] != 0) return false;
            bit += 7;
        } else if ((FData[bit / 8] >> (7 - bit % 8)) & 1) {
            return false;
        }
    }
    return true;
}

size_t TDVKCCITTDecoder::EOLLength() const {
    size_t p = FBitPos;
    while (p < FBitCount && ((FData[p >> 3] >> (7 - (p & 7))) & 1) == 0) {
        // Whole zero bytes at once: fill before an EOL may be long.
        if ((p & 7) == 0 && FData[p >> 3] == 0) {
            p += 8;
            continue;
        }
        ++p;
    }
    if (p >= FBitCount || p - FBitPos < kEOLBits - 1) return 0;
    return p - FBitPos + 1;
}

int32_t TDVKCCITTDecoder::ReadRun(bool black) {
    int32_t total = 0;
    for (;;) {
        FCodeStart = FBitPos;
        const TRunEntry& entry =
            black ? BlackTable()[Peek(kBlackIndexBits)] : WhiteTable()[Peek(kWhiteIndexBits)];
        if (entry.Kind == kEOLKind) return -1;
        if (entry.Kind == kInvalidKind) {
            if (EOLLength() > 0) return -1;  // zero fill bits before an EOL
            throw EInvalidOperation(kInvalidCode);
        }
        Skip(entry.Bits);
        // Everything is cut at the row's end, so the sum never needs to grow past it.
        total = std::min(total + entry.Run, FColumns);
        if (entry.Kind == kTerminatingKind) return total;
    }
}

void TDVKCCITTDecoder::SetBlack(size_t rowStart, int32_t from, int32_t to) {
    if (from >= to || FMeasureOnly) return;
    uint8_t* row = FRow + rowStart;
    const size_t first = static_cast<size_t>(from) >> 3;
    const size_t last = static_cast<size_t>(to - 1) >> 3;
    const uint8_t head = static_cast<uint8_t>(0xFF >> (from & 7));
    const uint8_t tail = static_cast<uint8_t>(0xFF << (7 - ((to - 1) & 7)));
    if (first == last) {
        row[first] |= head & tail;
        return;
    }
    row[first] |= head;
    std::memset(row + first + 1, 0xFF, last - first - 1);
    row[last] |= tail;
}

bool TDVKCCITTDecoder::Record(int32_t position) {
    if (FCurrentCount >= static_cast<size_t>(FColumns)) {
        FListFull = true;
        return false;
    }
    FCurrent.push_back(position);
    ++FCurrentCount;
    return true;
}

void TDVKCCITTDecoder::StartRow() {
    FCurrent.clear();
    FCurrentCount = 0;
}

void TDVKCCITTDecoder::FinishRow() {
    // The row becomes the reference of the next one, closed by the markers the b1 search stops at.
    FCurrent.insert(FCurrent.end(), 3, FColumns);
    std::swap(FCurrent, FReference);
    StartRow();
    ++FRowsDecoded;
}

void TDVKCCITTDecoder::DecodeOneDRow(size_t rowStart, bool align) {
    StartRow();
    int32_t position = 0;
    bool black = false;
    while (position < FColumns) {
        const int32_t run = ReadRun(black);
        if (run < 0) break;  // an EOL: the rest of the row is white, the EOL stays for the next row
        const int32_t end = std::min(position + run, FColumns);
        if (black) SetBlack(rowStart, position, end);
        position = end;
        if (position < FColumns && !Record(position)) break;
        black = !black;
    }
    if (align) AlignToByte();
}

TDVKCCITTDecoder::TRowEnd TDVKCCITTDecoder::DecodeTwoDRow(size_t rowStart, bool group4) {
    StartRow();
    const int32_t* reference = FReference.data();
    size_t b1Index = 0;
    int32_t a0 = -1;  // before the first pixel
    bool black = false;
    const auto badCode = [group4]() -> TRowEnd {
        // Group 4 ends the picture at a code it does not know (end-of-block included); Group 3 refuses it.
        if (!group4) throw EInvalidOperation(kInvalidGroup3);
        return TRowEnd::EndImage;
    };

    while (a0 < FColumns) {
        // b1: the first change of the reference row right of a0 to the colour opposite a0's.
        while (b1Index > 0 && reference[b1Index - 1] > a0) --b1Index;
        while (reference[b1Index] <= a0) ++b1Index;
        if ((b1Index & 1) != static_cast<size_t>(black)) ++b1Index;
        const int32_t b1 = reference[b1Index];
        const int32_t b2 = reference[b1Index + 1];
        const int32_t start = std::max(a0, 0);

        FCodeStart = FBitPos;
        const TModeEntry& mode = ModeTable()[Peek(kModeIndexBits)];
        switch (mode.Mode) {
            case TMode::Pass:
                Skip(mode.Bits);
                if (black) SetBlack(rowStart, start, b2);
                a0 = b2;
                break;
            case TMode::Horizontal: {
                Skip(mode.Bits);
                const int32_t run1 = ReadRun(black);
                if (run1 < 0) throw EInvalidOperation(black ? kEOLInBlack : kEOLInWhite);
                const int32_t run2 = ReadRun(!black);
                if (run2 < 0) throw EInvalidOperation(black ? kEOLInWhite : kEOLInBlack);
                const int32_t a1 = std::min(start + run1, FColumns);
                const int32_t a2 = std::min(a1 + run2, FColumns);
                SetBlack(rowStart, black ? start : a1, black ? a1 : a2);
                if (a1 < FColumns && !Record(a1)) return TRowEnd::EndImage;
                if (a2 < FColumns && !Record(a2)) return TRowEnd::EndImage;
                a0 = a2;
                break;
            }
            case TMode::Vertical: {
                const int32_t a1 = std::min(b1 + mode.Offset, FColumns);
                // A change left of a0 cannot be drawn: the data is damaged.
                if (a1 < start) return badCode();
                Skip(mode.Bits);
                if (black) SetBlack(rowStart, start, a1);
                if (a1 < FColumns && !Record(a1)) return TRowEnd::EndImage;
                black = !black;
                a0 = a1;
                break;
            }
            case TMode::Extension: {
                if (!group4) throw EInvalidOperation(kInvalidGroup3);
                Skip(mode.Bits);
                if (ReadBits(3) != 7) throw EInvalidOperation(kInvalidGroup4);
                // Uncompressed mode (T.4 Annex B): k zeros and a 1 are k white pixels and one black for
                // k < 5, five white pixels for k = 5, and for 6..10 the exit with k - 6 white pixels and
                // a bit naming the colour of the run that follows.
                int32_t position = start;
                bool last = black;  // colour of the pixel before position
                const auto emit = [&](bool pixelBlack, int32_t count) {
                    for (int32_t i = 0; i < count && position < FColumns; ++i, ++position) {
                        if (pixelBlack != last) {
                            if (!Record(position)) return false;
                            last = pixelBlack;
                        }
                        if (pixelBlack) SetBlack(rowStart, position, position + 1);
                    }
                    return true;
                };
                for (;;) {
                    const uint32_t window = Peek(12);
                    int zeros = 0;
                    while (zeros < 12 && (window & (0x800u >> zeros)) == 0) ++zeros;
                    if (zeros > 10) throw EInvalidOperation(kInvalidGroup4);
                    Skip(static_cast<size_t>(zeros) + 1);
                    if (zeros < 5) {
                        if (!emit(false, zeros) || !emit(true, 1)) return TRowEnd::EndImage;
                    } else if (zeros == 5) {
                        if (!emit(false, 5)) return TRowEnd::EndImage;
                    } else {
                        if (!emit(false, zeros - 6)) return TRowEnd::EndImage;
                        black = ReadBits(1) == 1;
                        if (black != last && position < FColumns && !Record(position)) return TRowEnd::EndImage;
                        break;
                    }
                }
                a0 = position;
                break;
            }
            case TMode::Invalid:
                return badCode();
        }
    }
    return TRowEnd::Done;
}

void TDVKCCITTDecoder::DecodeGroup3OneD(TCCITTByteArray& Output, std::string_view Data) {
    Start(Output, Data);
    if (FRows == 0 || (FFillOrder != 1 && FFillOrder != 2)) return;
    // Data with EOLs and byte alignment puts its fill bits in front of each EOL, so that the row after it
    // begins on a byte boundary; stepping to the boundary at a row's end could land inside that EOL.
    const bool align = FEncodedByteAlign && EOLLength() == 0;
    try {
        for (int32_t row = 0; row < FRows && !FListFull; ++row) {
            if (const size_t eol = EOLLength()) Skip(eol);
            if (AtDataEnd()) break;
            DecodeOneDRow(static_cast<size_t>(row) * FRowBytes, align);
            FinishRow();
        }
    } catch (const EInvalidOperation&) {
        // The rows decoded so far stay; the rest of the picture stays white.
    }
}

bool TDVKCCITTDecoder::NextEOLTag(bool First) {
    // Up to the next 11 zeros followed by a 1; whatever lies before them is skipped.
    size_t zeros = 0;
    size_t p = FBitPos;
    for (;; ++p) {
        if (p >= FBitCount) {
            if (First) throw EInvalidOperation(kNoEOL);
            return false;
        }
        if ((FData[p >> 3] >> (7 - (p & 7))) & 1) {
            if (zeros >= kEOLBits - 1) break;
            zeros = 0;
        } else {
            ++zeros;
        }
    }
    FBitPos = p + 1 - kEOLBits;  // the start of the EOL code
    if (!FPaddedEOL) {
        Skip(kEOLBits);
        return true;
    }
    // A padded EOL ends on a byte boundary: step to the boundary after its start (eight bits when it starts
    // on one), and one byte further when fewer than four of its bits were left in the first byte.
    const size_t left = 8 - (FBitPos & 7);
    Skip(left < 4 ? left + 8 : left);
    const uint32_t byte = ReadBits(8);
    if (First && (byte >> 4) == 1) {
        // The first EOL began on a byte boundary: this data is not padded after all.
        FPaddedEOL = false;
        FBitPos -= 4;
        return true;
    }
    for (uint32_t b = byte; b != 1; b = ReadBits(8)) {
        if (b != 0) throw EInvalidOperation(kNoZeroFill);
        if (AtDataEnd()) {
            if (First) throw EInvalidOperation(kNoEOL);
            return false;
        }
    }
    return true;
}

void TDVKCCITTDecoder::DecodeGroup3TwoD(TCCITTByteArray& Output, std::string_view Data) {
    Start(Output, Data);
    if (FRows == 0) return;
    CheckFillOrder();
    if (!NextEOLTag(true) || ReadBits(1) != 1) throw EInvalidOperation(kFirstRowOneD);
    // No byte alignment here: the search for each row's EOL passes over any fill bits, and stepping to a
    // byte boundary could skip into an EOL that begins in the same byte.
    try {
        DecodeOneDRow(0, false);
        FinishRow();
        for (int32_t row = 1; row < FRows && !FListFull; ++row) {
            // No EOL left: the data has ended, and so has the picture.
            if (!NextEOLTag(false)) break;
            const size_t rowStart = static_cast<size_t>(row) * FRowBytes;
            if (ReadBits(1) == 1) {
                DecodeOneDRow(rowStart, false);
            } else if (DecodeTwoDRow(rowStart, false) == TRowEnd::EndImage) {
                FinishRow();
                break;
            }
            FinishRow();
        }
    } catch (const EInvalidOperation&) {
        // Data cut short inside a row ends the picture there; other damage reaches the caller.
        if (!RanPastEnd()) throw;
    }
}

bool TDVKCCITTDecoder::DecodeGroup4(TCCITTByteArray& Output, std::string_view Data) {
    Start(Output, Data);
    if (FRows == 0) return true;
    if (FFillOrder != 1 && FFillOrder != 2) {
        std::fill(Output.begin(), Output.end(), 0);
        return false;
    }
    try {
        for (int32_t row = 0; row < FRows && !AtDataEnd(); ++row) {
            const size_t rowBit = FBitPos;
            const TRowEnd end = DecodeTwoDRow(static_cast<size_t>(row) * FRowBytes, true);
            if (end == TRowEnd::EndImage && FBitPos == rowBit) break;  // the end-of-block code, no row
            FinishRow();
            if (end == TRowEnd::EndImage || FListFull) break;
            if (FEncodedByteAlign) AlignToByte();
        }
    } catch (const EInvalidOperation&) {
        // Data cut short inside a row keeps what was decoded; damage blanks the picture.
        if (RanPastEnd()) return true;
        std::fill(Output.begin(), Output.end(), 0);
        return false;
    }
    return true;
}

TCodedEnd TDVKCCITTDecoder::CodedEnd(std::string_view Data, int32_t K) {
    TCCITTByteArray none;
    FMeasureOnly = true;
    try {
        if (K < 0) {
            DecodeGroup4(none, Data);
        } else {
            K == 0 ? DecodeGroup3OneD(none, Data) : DecodeGroup3TwoD(none, Data);
        }
    } catch (const EInvalidOperation&) {
        // Where it failed tells the rest.
    }
    FMeasureOnly = false;
    TCodedEnd end;
    end.Produced = static_cast<uint64_t>(FRowsDecoded);
    const bool all = FRowsDecoded == FRows;
    // Fewer rows end the data where EOL codes close it (Group 4's end-of-block code, Group 3's RTC).
    const bool closedEarly = !all && !AtDataEnd() && EOLLength() > 0;
    if (all || closedEarly) {
        const int closing = K < 0 ? kClosingEOLsGroup4 : kClosingEOLsGroup3;
        int eols = 0;
        for (; eols < closing && !AtDataEnd(); ++eols) {
            const size_t eol = EOLLength();
            if (eol == 0) break;
            Skip(eol);
            if (K > 0 && !AtDataEnd() && Peek(1) == 1) Skip(1);  // the tag bit after each EOL of mixed data
        }
        end.Stop = all ? TCodedStop::Complete : TCodedStop::Marked;
        end.Read = std::min((FBitPos + 7) / 8, FSize);
        // Rows that no EOL codes close: readers have taken the bytes that hold as many bits past where they
        // began the last code as the longest code has, having loaded them to read it.
        if (eols == 0) end.Read = std::max(end.Read, std::min((FCodeStart + kLongestCode + 7) / 8, FSize));
    } else if (AtDataEnd() || RanPastEnd() || OnlyZerosLeft()) {
        end.Stop = TCodedStop::RanOut;
        end.Read = FSize;
    } else {
        end.Stop = TCodedStop::Broken;
        end.Read = std::min((FBitPos + 7) / 8, FSize);
    }
    return end;
}

}  // namespace brinvale
