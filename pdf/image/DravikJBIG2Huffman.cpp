// Huffman tables of T.88 Annex B: canonical code assignment, the fifteen standard tables, custom tables
// from table segments, and decoding.
#include <algorithm>

#include "pdf/image/DravikJBIG2Internal.h"

namespace brinvale::jbig2 {
namespace {

using K = THuffmanLineKind;

// A standard table line in narrow fields. BuildStandard widens it into a THuffmanLine with Code 0,
// and the table's constructor assigns the code.
struct TStandardLine {
    int32_t RangeLow;
    int8_t PrefixLength;
    int8_t RangeLength;  // 32 for the upper and lower range lines
    K Kind;
};

// Tables B.1 to B.15 (range low, prefix length, range length). The lower-range line decodes
// RangeLow - (32 bits), the upper-range line RangeLow + (32 bits).
const std::vector<TStandardLine> kStandardTables[15] = {
    // B.1
    {{0, 1, 4, K::Normal}, {16, 2, 8, K::Normal}, {272, 3, 16, K::Normal}, {65808, 3, 32, K::Normal}},
    // B.2
    {{0, 1, 0, K::Normal}, {1, 2, 0, K::Normal}, {2, 3, 0, K::Normal}, {3, 4, 3, K::Normal},
     {11, 5, 6, K::Normal}, {75, 6, 32, K::Normal}, {0, 6, 0, K::OOB}},
    // B.3
    {{-256, 8, 8, K::Normal}, {0, 1, 0, K::Normal}, {1, 2, 0, K::Normal}, {2, 3, 0, K::Normal},
     {3, 4, 3, K::Normal}, {11, 5, 6, K::Normal}, {-257, 8, 32, K::Lower}, {75, 7, 32, K::Normal},
     {0, 6, 0, K::OOB}},
    // B.4
    {{1, 1, 0, K::Normal}, {2, 2, 0, K::Normal}, {3, 3, 0, K::Normal}, {4, 4, 3, K::Normal},
     {12, 5, 6, K::Normal}, {76, 5, 32, K::Normal}},
    // B.5
    {{-255, 7, 8, K::Normal}, {1, 1, 0, K::Normal}, {2, 2, 0, K::Normal}, {3, 3, 0, K::Normal},
     {4, 4, 3, K::Normal}, {12, 5, 6, K::Normal}, {-256, 7, 32, K::Lower}, {76, 6, 32, K::Normal}},
    // B.6
    {{-2048, 5, 10, K::Normal}, {-1024, 4, 9, K::Normal}, {-512, 4, 8, K::Normal}, {-256, 4, 7, K::Normal},
     {-128, 5, 6, K::Normal}, {-64, 5, 5, K::Normal}, {-32, 4, 5, K::Normal}, {0, 2, 7, K::Normal},
     {128, 3, 7, K::Normal}, {256, 3, 8, K::Normal}, {512, 4, 9, K::Normal}, {1024, 4, 10, K::Normal},
     {-2049, 6, 32, K::Lower}, {2048, 6, 32, K::Normal}},
    // B.7
    {{-1024, 4, 9, K::Normal}, {-512, 3, 8, K::Normal}, {-256, 4, 7, K::Normal}, {-128, 5, 6, K::Normal},
     {-64, 5, 5, K::Normal}, {-32, 4, 5, K::Normal}, {0, 4, 5, K::Normal}, {32, 5, 5, K::Normal},
     {64, 5, 6, K::Normal}, {128, 4, 7, K::Normal}, {256, 3, 8, K::Normal}, {512, 3, 9, K::Normal},
     {1024, 3, 10, K::Normal}, {-1025, 5, 32, K::Lower}, {2048, 5, 32, K::Normal}},
    // B.8
    {{-15, 8, 3, K::Normal}, {-7, 9, 1, K::Normal}, {-5, 8, 1, K::Normal}, {-3, 9, 0, K::Normal},
     {-2, 7, 0, K::Normal}, {-1, 4, 0, K::Normal}, {0, 2, 1, K::Normal}, {2, 5, 0, K::Normal},
     {3, 6, 0, K::Normal}, {4, 3, 4, K::Normal}, {20, 6, 1, K::Normal}, {22, 4, 4, K::Normal},
     {38, 4, 5, K::Normal}, {70, 5, 6, K::Normal}, {134, 5, 7, K::Normal}, {262, 6, 7, K::Normal},
     {390, 7, 8, K::Normal}, {646, 6, 10, K::Normal}, {-16, 9, 32, K::Lower}, {1670, 9, 32, K::Normal},
     {0, 2, 0, K::OOB}},
    // B.9
    {{-31, 8, 4, K::Normal}, {-15, 9, 2, K::Normal}, {-11, 8, 2, K::Normal}, {-7, 9, 1, K::Normal},
     {-5, 7, 1, K::Normal}, {-3, 4, 1, K::Normal}, {-1, 3, 1, K::Normal}, {1, 3, 1, K::Normal},
     {3, 5, 1, K::Normal}, {5, 6, 1, K::Normal}, {7, 3, 5, K::Normal}, {39, 6, 2, K::Normal},
     {43, 4, 5, K::Normal}, {75, 4, 6, K::Normal}, {139, 5, 7, K::Normal}, {267, 5, 8, K::Normal},
     {523, 6, 8, K::Normal}, {779, 7, 9, K::Normal}, {1291, 6, 11, K::Normal}, {-32, 9, 32, K::Lower},
     {3339, 9, 32, K::Normal}, {0, 2, 0, K::OOB}},
    // B.10
    {{-21, 7, 4, K::Normal}, {-5, 8, 0, K::Normal}, {-4, 7, 0, K::Normal}, {-3, 5, 0, K::Normal},
     {-2, 2, 2, K::Normal}, {2, 5, 0, K::Normal}, {3, 6, 0, K::Normal}, {4, 7, 0, K::Normal},
     {5, 8, 0, K::Normal}, {6, 2, 6, K::Normal}, {70, 5, 5, K::Normal}, {102, 6, 5, K::Normal},
     {134, 6, 6, K::Normal}, {198, 6, 7, K::Normal}, {326, 6, 8, K::Normal}, {582, 6, 9, K::Normal},
     {1094, 6, 10, K::Normal}, {2118, 7, 11, K::Normal}, {-22, 8, 32, K::Lower}, {4166, 8, 32, K::Normal},
     {0, 2, 0, K::OOB}},
    // B.11
    {{1, 1, 0, K::Normal}, {2, 2, 1, K::Normal}, {4, 4, 0, K::Normal}, {5, 4, 1, K::Normal},
     {7, 5, 1, K::Normal}, {9, 5, 2, K::Normal}, {13, 6, 2, K::Normal}, {17, 7, 2, K::Normal},
     {21, 7, 3, K::Normal}, {29, 7, 4, K::Normal}, {45, 7, 5, K::Normal}, {77, 7, 6, K::Normal},
     {141, 7, 32, K::Normal}},
    // B.12
    {{1, 1, 0, K::Normal}, {2, 2, 0, K::Normal}, {3, 3, 1, K::Normal}, {5, 5, 0, K::Normal},
     {6, 5, 1, K::Normal}, {8, 6, 1, K::Normal}, {10, 7, 0, K::Normal}, {11, 7, 1, K::Normal},
     {13, 7, 2, K::Normal}, {17, 7, 3, K::Normal}, {25, 7, 4, K::Normal}, {41, 8, 5, K::Normal},
     {73, 8, 32, K::Normal}},
    // B.13
    {{1, 1, 0, K::Normal}, {2, 3, 0, K::Normal}, {3, 4, 0, K::Normal}, {4, 5, 0, K::Normal},
     {5, 4, 1, K::Normal}, {7, 3, 3, K::Normal}, {15, 6, 1, K::Normal}, {17, 6, 2, K::Normal},
     {21, 6, 3, K::Normal}, {29, 6, 4, K::Normal}, {45, 6, 5, K::Normal}, {77, 7, 6, K::Normal},
     {141, 7, 32, K::Normal}},
    // B.14
    {{-2, 3, 0, K::Normal}, {-1, 3, 0, K::Normal}, {0, 1, 0, K::Normal}, {1, 3, 0, K::Normal},
     {2, 3, 0, K::Normal}},
    // B.15
    {{-24, 7, 4, K::Normal}, {-8, 6, 2, K::Normal}, {-4, 5, 1, K::Normal}, {-2, 4, 0, K::Normal},
     {-1, 3, 0, K::Normal}, {0, 1, 0, K::Normal}, {1, 3, 0, K::Normal}, {2, 4, 0, K::Normal},
     {3, 5, 1, K::Normal}, {5, 6, 2, K::Normal}, {9, 7, 4, K::Normal}, {-25, 7, 32, K::Lower},
     {25, 7, 32, K::Normal}},
};

// n is 1-based and comes only from StandardHuffmanTable's 1..15.
THuffmanTable BuildStandard(int n) {
    std::vector<THuffmanLine> lines;
    for (const TStandardLine& line : kStandardTables[n - 1])
        lines.push_back(THuffmanLine{line.RangeLow, line.PrefixLength, line.RangeLength, line.Kind, 0});
    return THuffmanTable(std::move(lines));
}

}  // namespace

// Counts lines per prefix length, derives each length's first canonical code, then hands out codes
// in line order within each length. For example, B.1 has lengths 1, 2, 3, 3. The first codes are
// 0, (0 + 1) << 1 = 2 and (2 + 1) << 1 = 6, so the codes are 0, 10, 110 and 111.
THuffmanTable::THuffmanTable(std::vector<THuffmanLine> lines) : FLines(std::move(lines)) {
    int maxLength = 0;
    for (const THuffmanLine& line : FLines) maxLength = std::max(maxLength, line.PrefixLength);
    // Index 0 stays unused: lines of length 0 get no code. An empty line list leaves one entry and
    // an empty ByCode, and DecodeValue then always fails.
    Lengths.assign(size_t(maxLength) + 1, TLength{});
    for (const THuffmanLine& line : FLines)
        if (line.PrefixLength > 0) ++Lengths[size_t(line.PrefixLength)].Count;
    // Annex B.3: FIRSTCODE[n] = (FIRSTCODE[n - 1] + LENCOUNT[n - 1]) * 2, with LENCOUNT[0] = 0.
    uint64_t firstCode = 0;
    uint32_t start = 0;
    for (int length = 1; length <= maxLength; ++length) {
        firstCode = (firstCode + (length > 1 ? Lengths[size_t(length) - 1].Count : 0)) << 1;
        Lengths[size_t(length)].FirstCode = static_cast<uint32_t>(firstCode);
        // Start counts the coded lines of all shorter lengths, so each length's lines are
        // contiguous in ByCode.
        Lengths[size_t(length)].Start = start;
        start += Lengths[size_t(length)].Count;
    }
    ByCode.assign(start, 0);
    std::vector<uint32_t> next(Lengths.size(), 0);
    for (uint32_t i = 0; i < FLines.size(); ++i) {
        THuffmanLine& line = FLines[i];
        if (line.PrefixLength <= 0) continue;
        const size_t length = size_t(line.PrefixLength);
        // next[length] counts the lines of that length already coded, so their codes follow line
        // order.
        line.Code = Lengths[length].FirstCode + next[length];
        ByCode[Lengths[length].Start + next[length]] = i;
        ++next[length];
    }
}

const THuffmanTable& StandardHuffmanTable(int n) {
    // Built once, on first call, as a function-local static.
    static const std::array<THuffmanTable, 15> tables = [] {
        std::array<THuffmanTable, 15> all;
        for (int i = 1; i <= 15; ++i) all[size_t(i) - 1] = BuildStandard(i);
        return all;
    }();
    // logic_error is not an EJBIG2Error, so a wrong table number is not handled as bad stream
    // data.
    if (n < 1 || n > 15) throw std::logic_error("no standard Huffman table B." + std::to_string(n));
    return tables[size_t(n) - 1];
}

bool THuffmanDecoder::DecodeValue(const THuffmanTable& table, int64_t& value) {
    uint64_t code = 0;
    for (size_t length = 1; length < table.Lengths.size(); ++length) {
        code = code << 1 | FReader.ReadBit();
        const THuffmanTable::TLength& entry = table.Lengths[length];
        // Canonical codes of one length are consecutive from FirstCode.
        if (entry.Count == 0 || code < entry.FirstCode || code - entry.FirstCode >= entry.Count) continue;
        const THuffmanLine& line = table.Lines()[table.ByCode[entry.Start + (code - entry.FirstCode)]];
        if (line.Kind == THuffmanLineKind::OOB) return false;
        // RangeLength 0 means the line stands for the single value RangeLow.
        const int64_t offset = line.RangeLength > 0 ? int64_t{FReader.ReadBits(line.RangeLength)} : 0;
        // For example, B.3's lower line with offset 5 gives -257 - 5 = -262.
        value = line.Kind == THuffmanLineKind::Lower ? line.RangeLow - offset : line.RangeLow + offset;
        return true;
    }
    // Reached once every prefix length has been tried without a match.
    Fail("a Huffman code matches no line of its table");
}

THuffmanTable ReadCustomHuffmanTable(TStreamReader& reader, const TJBIG2Limits& limits) {
    const uint8_t flags = reader.ReadByte();
    const bool hasOOB = flags & 1;
    // For example, flags 0x25 give OOB present, prefixBits (0x12 & 7) + 1 = 3 and rangeBits (2 &
    // 7) + 1 = 3.
    const int prefixBits = ((flags >> 1) & 7) + 1;
    const int rangeBits = ((flags >> 4) & 7) + 1;
    const int64_t low = reader.ReadS32();
    const int64_t high = reader.ReadS32();
    if (high <= low) Fail("a custom Huffman table's range is empty");
    std::vector<THuffmanLine> lines;
    int64_t current = low;
    // Lines cover low upwards, 2^RangeLength values each, until high is reached or passed. For
    // example, low 0, high 10 and range lengths 2, 3 give lines for 0..3 and 4..11.
    while (current < high) {
        // Every line takes prefixBits + rangeBits bits, so the data bounds the count as well.
        if (lines.size() >= limits.MaxHuffmanTableLines) Fail("a custom Huffman table has too many lines");
        THuffmanLine line;
        line.RangeLow = current;
        line.PrefixLength = static_cast<int32_t>(reader.ReadBits(prefixBits));
        line.RangeLength = static_cast<int32_t>(reader.ReadBits(rangeBits));
        // Three range bits allow values up to 255. These checks keep the shift below within int64
        // and every code within the 32 bits that decoding assumes.
        if (line.RangeLength > 32) Fail("a custom Huffman table line is wider than 32 bits");
        if (line.PrefixLength > 32) Fail("a custom Huffman table code is longer than 32 bits");
        lines.push_back(line);
        current += int64_t{1} << line.RangeLength;
    }
    // The lower line decodes low - 1 minus a 32-bit offset; the upper line decodes high plus one.
    // Their prefix lengths are read in this order, before the OOB one.
    THuffmanLine lower{low - 1, static_cast<int32_t>(reader.ReadBits(prefixBits)), 32, THuffmanLineKind::Lower, 0};
    THuffmanLine upper{high, static_cast<int32_t>(reader.ReadBits(prefixBits)), 32, THuffmanLineKind::Normal, 0};
    if (lower.PrefixLength > 32 || upper.PrefixLength > 32) Fail("a custom Huffman table code is longer than 32 bits");
    lines.push_back(lower);
    lines.push_back(upper);
    if (hasOOB) {
        const int32_t length = static_cast<int32_t>(reader.ReadBits(prefixBits));
        if (length > 32) Fail("a custom Huffman table code is longer than 32 bits");
        // A length of 0 gives the OOB line no code, so it can never be decoded.
        lines.push_back(THuffmanLine{0, length, 0, THuffmanLineKind::OOB, 0});
    }
    return THuffmanTable(std::move(lines));
}

}  // namespace brinvale::jbig2
