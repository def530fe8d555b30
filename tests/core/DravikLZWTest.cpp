#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "core/FilterFixtures.h"
#include "pdf/core/DravikLZW.h"

namespace brinvale {
namespace {

using namespace filtertest;

constexpr uint32_t kClear = 256;
constexpr uint32_t kEnd = 257;

struct TCode {
    uint32_t Value;
    int Width;
};

// Packs codes into bytes, most or least significant bit first, the last byte padded with zero bits.
std::string PackCodes(const std::vector<TCode>& codes, bool msbFirst = true) {
    std::string out;
    uint64_t acc = 0;
    int bits = 0;
    for (const auto& code : codes) {
        if (msbFirst) {
            acc = (acc << code.Width) | code.Value;
            bits += code.Width;
            while (bits >= 8) out.push_back(static_cast<char>(acc >> (bits -= 8)));
        } else {
            acc |= uint64_t{code.Value} << bits;
            bits += code.Width;
            for (; bits >= 8; bits -= 8, acc >>= 8) out.push_back(static_cast<char>(acc));
        }
    }
    if (bits > 0) out.push_back(static_cast<char>(msbFirst ? acc << (8 - bits) : acc));
    return out;
}

std::vector<TCode> NineBit(std::initializer_list<uint32_t> values) {
    std::vector<TCode> codes;
    for (uint32_t v : values) codes.push_back({v, 9});
    return codes;
}

std::string Decode(const std::string& data, bool earlyChange = true, size_t cap = kNoCap) {
    TPDFLZWDecompressor lzw;
    lzw.SetEarlyChange(earlyChange);
    return lzw.DecodeData(data, cap);
}

// Literal codes only (each still makes a table entry), with the code widths a PDF decoder expects: after k
// codes since a clear, the next free table index is 257 + k, and the next code is wide enough for that index
// (for the index + 1 with early change), from 9 up to 12 bits. Starts with a clear code, has no end code.
struct TLiteralStream {
    std::vector<TCode> Codes;
    std::string Plain;
    int Width = 9;  // of the code that would come next
};

TLiteralStream LiteralCodes(int count, bool earlyChange, int clearEvery = 0) {
    TLiteralStream stream;
    stream.Codes.push_back({kClear, 9});
    int k = 0;
    auto width = [&] {
        return (k == 0) ? 9 : std::clamp<int>(std::bit_width(257u + k + (earlyChange ? 1 : 0)), 9, 12);
    };
    for (int i = 0; i < count; ++i) {
        const uint32_t byte = (i * 7 + i / 256) % 256;
        stream.Codes.push_back({byte, width()});
        stream.Plain.push_back(static_cast<char>(byte));
        ++k;
        if (clearEvery && k == clearEvery) {
            stream.Codes.push_back({kClear, width()});
            k = 0;
        }
    }
    stream.Width = width();
    return stream;
}

std::string PackWithEnd(TLiteralStream stream) {
    stream.Codes.push_back({kEnd, stream.Width});
    return PackCodes(stream.Codes);
}

TEST(LZWDecode, ExampleOfThePdfReference) {
    const std::string data = PackCodes(NineBit({256, 45, 258, 258, 65, 259, 66, 257}));
    EXPECT_EQ(Decode(data, true), "-----A---B");
    EXPECT_EQ(Decode(data, false), "-----A---B");
}

TEST(LZWDecode, CodesDefinedByTheirOwnUse) {
    // 258 and 259 each arrive before the decoder has made them: previous string plus its first byte.
    EXPECT_EQ(Decode(PackCodes(NineBit({256, 'a', 258, 259, 257}))), "aaaaaa");
}

TEST(LZWDecode, CodeWidthGrowsFrom9To12WithAndWithoutEarlyChange) {
    const struct { int count; int clearEvery; } cases[] = {
        {253, 0}, {254, 0}, {255, 0}, {256, 0}, {800, 0}, {1790, 0}, {1791, 0}, {1792, 0}, {3837, 0},
        {5000, 0},  // past a full table without a clear code: codes stay 12 bits wide
        {3000, 700}, {6000, 2000},  // clear codes take the width back to 9 bits
    };
    for (bool early : {true, false}) {
        for (const auto& c : cases) {
            const auto stream = LiteralCodes(c.count, early, c.clearEvery);
            const std::string packed = PackWithEnd(stream);
            EXPECT_EQ(Decode(packed, early), stream.Plain) << c.count << " early " << early;
            // The other setting reads the code after the switch at the wrong width.
            if (c.count > 256) {
                EXPECT_NE(Decode(packed, !early), stream.Plain) << c.count;
            }
        }
    }
}

TEST(LZWDecode, ClearCodeStartsANewTable) {
    // After the clear, 258 is defined afresh by "C" and no longer means "AB".
    EXPECT_EQ(Decode(PackCodes(NineBit({256, 'A', 'B', 256, 'C', 258, 257}))), "ABCCC");
    // Several clear codes at the start are one reset.
    EXPECT_EQ(Decode(PackCodes(NineBit({256, 256, 256, 'A', 'B', 258, 257}))), "ABAB");
    // Data need not start with a clear code.
    EXPECT_EQ(Decode(PackCodes(NineBit({'A', 'B', 258, 257}))), "ABAB");
}

TEST(LZWDecode, DataWithoutEndCodeEndsAfterItsLastWholeCode) {
    const struct { std::vector<TCode> codes; const char* plain; } cases[] = {
        {NineBit({256, 'A'}), "A"},                                 // 18 bits, 6 pad bits
        {NineBit({256, 'A', 'B', 'C'}), "ABC"},                     // 36 bits, 4 pad bits
        {NineBit({256, 'A', 'B', 'C', 'D', 'E', 'F', 'G'}), "ABCDEFG"},  // 72 bits, no padding
        {NineBit({'x'}), "x"},
        {NineBit({256, 'a', 258, 259, 260}), "aaaaaaaaaa"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Decode(PackCodes(c.codes)), c.plain);
        // A code cut short by the end of the data is not a code either.
        std::string cut = PackCodes(c.codes);
        cut.pop_back();
        const std::string plain = c.plain;
        const std::string decoded = Decode(cut);
        EXPECT_LT(decoded.size(), plain.size());
        EXPECT_EQ(plain.compare(0, decoded.size(), decoded), 0);
    }
}

TEST(LZWDecode, LeastSignificantBitFirst) {
    const std::vector<TCode> codes = NineBit({256, 45, 258, 258, 65, 259, 66, 257});
    TPDFLZWDecompressor lzw;
    lzw.SetFillOrder(false);
    lzw.SetEarlyChange(true);
    EXPECT_EQ(lzw.DecodeData(PackCodes(codes, false), kNoCap), "-----A---B");
    EXPECT_EQ(lzw.DecodeData(PackCodes(NineBit({256, 'A', 'B', 'C'}), false), kNoCap), "ABC");
    EXPECT_NE(Decode(PackCodes(codes, false)), "-----A---B");
}

TEST(LZWDecode, OutputStopsAtTheCap) {
    std::vector<TCode> codes = NineBit({256, 'a'});
    for (uint32_t c = 258; c < 500; ++c) codes.push_back({c, 9});  // strings of 2, 3, ... 243 bytes
    const std::string data = PackCodes(codes);
    EXPECT_EQ(Decode(data).size(), 243u * 244 / 2);
    EXPECT_EQ(Decode(data, true, 10), std::string(10, 'a'));
    EXPECT_EQ(Decode(data, true, 1), "a");
    EXPECT_EQ(Decode(data, true, 0), "");
}

TEST(LZWDecode, SettingsAndReuse) {
    TPDFLZWDecompressor lzw;
    for (int bits : {0, 1, 13, -9, 100}) lzw.SetInitialCodeSize(bits);  // ignored
    const std::string data = PackCodes(NineBit({256, 45, 258, 258, 65, 259, 66, 257}));
    EXPECT_EQ(lzw.DecodeData(data, kNoCap), "-----A---B");
    EXPECT_EQ(lzw.DecodeData(data, kNoCap), "-----A---B");  // every call starts afresh
    EXPECT_EQ(lzw.DecodeData("", kNoCap), "");
    EXPECT_EQ(lzw.Decode(data, TPDFLZWParms{}, kNoCap), "-----A---B");
}

TEST(LZWDecode, CodesBeyondTheTable) {
    // Codes far above the next free entry give some output, never a crash.
    EXPECT_NO_THROW(Decode(PackCodes(NineBit({256, 'A', 300, 511, 400, 'B', 257}))));
    // A full table without a clear code: each new string overwrites entry 4095.
    auto stream = LiteralCodes(3900, true);
    for (uint32_t code : {4095u, 4095u, 4095u, 4094u, 4095u, kEnd}) stream.Codes.push_back({code, 12});
    const std::string& p = stream.Plain;
    const char last = p.back();
    const std::string entry4094 = p.substr(3836, 2);  // made when the 3838th code came, from the code before it
    const std::string tail = std::string(2, last) + std::string(3, last) + std::string(4, last) + entry4094 +
                             entry4094 + entry4094[0];
    EXPECT_EQ(Decode(PackCodes(stream.Codes)), p + tail);
}

// Where data ends is found from its codes alone, their widths and the lengths of the strings they stand
// for: once they give what is asked (with an end code straight after), else at its end code, whatever it
// decodes to, whether it grows a byte a code or by longer and longer strings.
TEST(LZWCodedEnd, EndsWithTheOutputAskedOrAtTheEndCode) {
    std::vector<TCode> growing = NineBit({256, 'a'});
    for (uint32_t c = 258; c < 500; ++c) growing.push_back({c, 9});  // strings of 2, 3, ... 243 bytes
    growing.push_back({kEnd, 9});
    struct TCase {
        const char* Name;
        std::string Data;
        bool EarlyChange;
        size_t Output;  // what the codes decode to
    };
    const TCase cases[] = {
        {"literals, early change", PackWithEnd(LiteralCodes(3000, true)), true, 3000},
        {"literals, late change", PackWithEnd(LiteralCodes(3000, false)), false, 3000},
        {"literals and clear codes", PackWithEnd(LiteralCodes(3000, true, 700)), true, 3000},
        {"strings growing a byte a code", PackCodes(growing), true, 243 * 244 / 2},
        {"codes beyond the table", PackCodes(NineBit({256, 'A', 300, 511, 400, 'B', 257})), true, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPDFLZWDecompressor lzw;
        lzw.SetEarlyChange(c.EarlyChange);
        const std::string tail = "\nEI Q";
        const TCodedEnd whole = lzw.CodedEnd(c.Data + tail, kToTheDataEnd);
        EXPECT_EQ(whole.Stop, TCodedStop::Marked);
        EXPECT_EQ(whole.Read, c.Data.size());
        if (c.Output == 0) continue;
        EXPECT_EQ(lzw.DecodeData(c.Data, kNoCap).size(), c.Output);
        // All of it asked: complete, its end code with it.
        const TCodedEnd all = lzw.CodedEnd(c.Data + tail, c.Output);
        EXPECT_EQ(all.Stop, TCodedStop::Complete);
        EXPECT_EQ(all.Read, c.Data.size());
        // A tenth asked: it stops after the codes that give it, all of them data.
        const TCodedEnd part = lzw.CodedEnd(c.Data + tail, c.Output / 10);
        EXPECT_EQ(part.Stop, TCodedStop::Complete);
        EXPECT_GE(lzw.DecodeData(c.Data.substr(0, part.Read), kNoCap).size(), c.Output / 10);
        EXPECT_LT(part.Read, c.Data.size() / 2);
        // Decoding for a further filter stops at the same place.
        TCodedEnd decoded;
        EXPECT_EQ(lzw.DecodeDataEnd(c.Data + tail, c.Output / 10, decoded).size(), c.Output / 10);
        EXPECT_EQ(decoded.Stop, TCodedStop::Complete);
        EXPECT_EQ(decoded.Read, part.Read);
    }
    // Data without an end code runs out; the bytes read are all there is.
    TPDFLZWDecompressor lzw;
    const std::string open = PackCodes(LiteralCodes(100, true).Codes);
    const TCodedEnd end = lzw.CodedEnd(open, kToTheDataEnd);
    EXPECT_EQ(end.Stop, TCodedStop::RanOut);
    EXPECT_EQ(end.Read, open.size());
}

TEST(LZWAgainstQpdf, StreamsDecodeAsQpdfDecodesThem) {
    if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    const int checked = ExpectAgreementWithQpdf([](const TFixtureStream& s) { return s.Only("LZWDecode"); });
    EXPECT_GE(checked, 15);  // early change on and off, full tables, clear codes, no end code, predictors
}

}  // namespace
}  // namespace brinvale
