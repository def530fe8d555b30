#include "pdf/core/DravikLZW.h"

#include <algorithm>
#include <utility>

namespace brinvale {
namespace {

constexpr uint32_t kTableSize = 4096;
constexpr uint32_t kMaxCodeSize = 12;

}  // namespace

TPDFLZWDecompressor::TPDFLZWDecompressor() = default;

void TPDFLZWDecompressor::SetFillOrder(bool msbFirst) { FFillOrder = msbFirst; }

void TPDFLZWDecompressor::SetEarlyChange(bool on) { FEarlyChange = on; }

void TPDFLZWDecompressor::SetInitialCodeSize(int32_t bits) {
    // Wider codes would put the clear code outside the table, narrower ones have no room for it.
    if (bits >= 2 && bits <= static_cast<int32_t>(kMaxCodeSize)) FInitialCodeSize = bits;
}

void TPDFLZWDecompressor::SetCodeSize(uint32_t bits) {
    FCodeSize = bits;
    FBitMask = (uint32_t{1} << bits) - 1;
    FChangeCode = FEarlyChange ? (uint32_t{1} << bits) - 2 : (uint32_t{1} << bits) - 1;
}

void TPDFLZWDecompressor::ResetTable() {
    FOutput.clear();
    FBitPosition = 0;
    SetCodeSize(static_cast<uint32_t>(FInitialCodeSize));
    FClearCode = uint32_t{1} << (FInitialCodeSize - 1);
    FEndCode = FClearCode + 1;
    FNextCode = FClearCode + 2;
    FStringTable.assign(kTableSize, TEntry{});
    for (uint32_t i = 0; i < 256; ++i) FStringTable[i] = TEntry{0, 1, true, static_cast<uint8_t>(i)};
}

uint32_t TPDFLZWDecompressor::ReadCode() {
    // A code must lie wholly inside the data: the pad bits after the last code are not a code, and data
    // without an end-of-data code ends there.
    const size_t totalBits = FInput.size() * 8;
    if (FBitPosition > totalBits || totalBits - FBitPosition < FCodeSize) return FEndCode;
    const size_t index = FBitPosition / 8;
    const unsigned shift = FBitPosition % 8;
    uint32_t window = 0;
    for (size_t i = 0; i < 3; ++i) {
        const uint32_t byte = (index + i < FInput.size()) ? static_cast<uint8_t>(FInput[index + i]) : 0;
        window |= FFillOrder ? byte << (16 - 8 * i) : byte << (8 * i);
    }
    FBitPosition += FCodeSize;
    if (FFillOrder) return (window >> (24 - shift - FCodeSize)) & FBitMask;
    return (window >> shift) & FBitMask;
}

bool TPDFLZWDecompressor::AppendSpan(size_t start, size_t length) {
    const size_t room = FMaxOutput - FOutput.size();
    const size_t count = std::min(length, room);
    // Room first, so copying a span of the output onto its own end never reads a freed buffer.
    if (FOutput.capacity() - FOutput.size() < count)
        FOutput.reserve(std::min(std::max(FOutput.size() + count, std::max<size_t>(FOutput.capacity() * 2, 4096)),
                                 FMaxOutput));
    FOutput.append(FOutput.data() + start, count);
    return count == length && FOutput.size() < FMaxOutput;
}

bool TPDFLZWDecompressor::AppendOutput(const TEntry& entry) {
    if (!entry.Literal) return AppendSpan(entry.Start, entry.Length);
    if (FOutput.size() >= FMaxOutput) return false;
    FOutput.push_back(static_cast<char>(entry.Byte));
    return FOutput.size() < FMaxOutput;
}

void TPDFLZWDecompressor::GrowthStep() {
    if (FNextCode == FChangeCode && FCodeSize < kMaxCodeSize) SetCodeSize(FCodeSize + 1);
    // A full table keeps overwriting its last entry until a clear code comes.
    if (FNextCode < kTableSize - 1) ++FNextCode;
}

std::string TPDFLZWDecompressor::DecodeData(std::string_view data, size_t maxOutput) {
    FInput = data;
    FMaxOutput = maxOutput;
    ResetTable();
    if (maxOutput == 0) return {};

    uint32_t code = ReadCode();
    while (code == FClearCode) code = ReadCode();
    if (code == FEndCode) return {};
    // The previous code's string, always the span of output just before the current one.
    size_t previousStart = FOutput.size();
    bool going = AppendOutput(FStringTable[code]);
    size_t previousLength = FOutput.size() - previousStart;

    while (going) {
        code = ReadCode();
        if (code == FEndCode) break;
        if (code == FClearCode) {
            SetCodeSize(static_cast<uint32_t>(FInitialCodeSize));
            // The entry made for the next code lands on the end code's index, which is never read.
            FNextCode = FClearCode + 1;
            continue;
        }
        const size_t start = FOutput.size();
        if (code < FNextCode) {
            going = AppendOutput(FStringTable[code]);
            if (FOutput.size() > start) FStringTable[FNextCode] = TEntry{previousStart, previousLength + 1};
        } else {
            // The code being defined right now: the previous string plus its own first byte.
            going = AppendSpan(previousStart, previousLength);
            if (going && previousLength > 0) going = AppendSpan(previousStart, 1);
            FStringTable[FNextCode] = TEntry{start, FOutput.size() - start};
        }
        GrowthStep();
        previousStart = start;
        previousLength = FOutput.size() - start;
    }
    FOutput.shrink_to_fit();
    return std::exchange(FOutput, {});
}

TCodedEnd TPDFLZWDecompressor::CodedEnd(std::string_view data, uint64_t need) {
    FInput = data;
    FBitPosition = 0;
    SetCodeSize(static_cast<uint32_t>(FInitialCodeSize));
    FClearCode = uint32_t{1} << (FInitialCodeSize - 1);
    FEndCode = FClearCode + 1;
    FNextCode = FClearCode + 2;
    TCodedEnd end;
    const size_t totalBits = data.size() * 8;
    // Only the lengths of the table's strings are kept, enough to count the output. They change as in
    // DecodeData: every code but the first grows the table, clear codes before the first change nothing,
    // and a code that adds no output (one not defined yet) defines nothing.
    std::vector<size_t> lengths(kTableSize, 0);
    std::fill_n(lengths.begin(), std::min<uint32_t>(256, kTableSize), 1);
    size_t previous = 0;
    bool started = false;
    while (totalBits - FBitPosition >= FCodeSize) {
        const size_t before = FBitPosition;
        const uint32_t code = ReadCode();
        if (code == FEndCode) {
            end.Read = (FBitPosition + 7) / 8;
            end.Stop = end.Produced >= need ? TCodedStop::Complete : TCodedStop::Marked;
            return end;
        }
        // Enough came out: what follows, but for an end code, is not the use's.
        if (end.Produced >= need) {
            FBitPosition = before;
            break;
        }
        if (code == FClearCode) {
            if (started) {
                SetCodeSize(static_cast<uint32_t>(FInitialCodeSize));
                FNextCode = FClearCode + 1;
            }
            continue;
        }
        size_t length = lengths[code];
        if (started) {
            if (code >= FNextCode) {
                length = previous > 0 ? previous + 1 : 0;
                lengths[FNextCode] = length;
            } else if (length > 0) {
                lengths[FNextCode] = previous + 1;
            }
            GrowthStep();
        }
        started = true;
        end.Produced += length;
        previous = length;
    }
    end.Read = std::min((FBitPosition + 7) / 8, data.size());
    end.Stop = end.Produced >= need ? TCodedStop::Complete : TCodedStop::RanOut;
    return end;
}

std::string TPDFLZWDecompressor::DecodeDataEnd(std::string_view data, size_t maxOutput, TCodedEnd& end) {
    std::string output = DecodeData(data, maxOutput);
    end = TCodedEnd();
    end.Produced = output.size();
    const size_t totalBits = data.size() * 8;
    const bool exhausted = FBitPosition > totalBits || totalBits - FBitPosition < FCodeSize;
    if (output.size() >= maxOutput) {
        end.Stop = TCodedStop::Complete;
        // The end code straight after the last code that was needed belongs to the data.
        if (!exhausted && ReadCode() != FEndCode) FBitPosition -= FCodeSize;
    } else {
        end.Stop = exhausted ? TCodedStop::RanOut : TCodedStop::Marked;
    }
    end.Read = std::min((FBitPosition + 7) / 8, data.size());
    return output;
}

std::string TPDFLZWDecompressor::Decode(std::string_view data, const TPDFLZWParms& parms, size_t maxOutput) {
    std::string result = DecodeData(data, maxOutput);
    // PNG predictors apply to LZW data as they do to Flate data.
    if (parms.Predictor == 2 || parms.Predictor >= 10) return UndoPredictor(std::move(result), parms);
    return result;
}

}  // namespace brinvale
