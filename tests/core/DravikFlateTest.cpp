#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <random>
#include <string>

#include "core/FilterFixtures.h"
#include "pdf/core/DravikFlate.h"

namespace brinvale {
namespace {

using namespace filtertest;

// zlib itself, not the engine, makes and checks the compressed data of these tests.
std::string ZlibDeflate(const std::string& data, int level = 6) {
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                        data.size(), level),
              Z_OK);
    out.resize(size);
    return out;
}

std::string ZlibInflate(const std::string& data, size_t expectedSize) {
    uLongf size = expectedSize;
    std::string out(size + 1, '\0');
    size = out.size();
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                         data.size()),
              Z_OK);
    out.resize(size);
    return out;
}

// Two deflate parts: the first ends with a full flush, so it is whole bytes that decode on their own.
struct TFlushedStream {
    std::string FirstPart, FirstBytes, Whole;
};

TFlushedStream DeflateInTwoParts(const std::string& first, const std::string& second) {
    z_stream s{};
    EXPECT_EQ(deflateInit(&s, 6), Z_OK);
    std::string out(compressBound(first.size() + second.size()) + 64, '\0');
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(first.data()));
    s.avail_in = static_cast<uInt>(first.size());
    EXPECT_EQ(deflate(&s, Z_FULL_FLUSH), Z_OK);
    const size_t firstBytes = s.total_out;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(second.data()));
    s.avail_in = static_cast<uInt>(second.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return {first, out.substr(0, firstBytes), out};
}

std::string Text(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    const char* words[] = {"stream ", "endobj ", "0 0 1 rg ", "BT ", "(Hello) Tj ", "\n"};
    std::string out;
    while (out.size() < n) out += words[random() % 6];
    out.resize(n);
    return out;
}

std::string Noise(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

TEST(FlateCompress, LevelIndexPicksTheZlibLevel) {
    const std::string text = Text(20000, 1);
    // The zlib header's FLEVEL field records the level class: 0 for levels 0-1, 2 for the default, 3 for 9.
    const struct { int index; int flevel; } cases[] = {{0, 0}, {1, 0}, {2, 2}, {3, 3}};
    for (const auto& c : cases) {
        const std::string packed = FlateCompress(text, c.index);
        ASSERT_GE(packed.size(), 2u);
        EXPECT_EQ((static_cast<uint8_t>(packed[1]) >> 6), c.flevel) << c.index;
        EXPECT_EQ(ZlibInflate(packed, text.size()), text) << c.index;
    }
    EXPECT_GT(FlateCompress(text, 0).size(), text.size());  // stored blocks
    EXPECT_LT(FlateCompress(text, 3).size(), FlateCompress(text, 1).size());
}

TEST(FlateCompress, LargeIncompressibleAndEmptyData) {
    const std::string noise = Noise(3 << 20, 2);
    EXPECT_EQ(ZlibInflate(FlateCompress(noise, 3), noise.size()), noise);
    EXPECT_EQ(ZlibInflate(FlateCompress(noise, 0), noise.size()), noise);
    EXPECT_EQ(ZlibInflate(FlateCompress("", 2), 0), "");  // a whole, empty zlib stream
    EXPECT_EQ(FlateCompressString(""), "");
    EXPECT_EQ(ZlibInflate(FlateCompressString("abc"), 3), "abc");
}

TEST(FlateCompress, UnknownLevelIndexRaises) {
    EXPECT_THROW(FlateCompress("abc", 4), EFlateError);
    EXPECT_THROW(FlateCompress("abc", -1), EFlateError);
}

TEST(FlateDecompress, InflatesZlibData) {
    for (const std::string& data : {Text(100000, 3), Noise(5000, 4), std::string(1, 'x')}) {
        for (int level : {0, 1, 9}) {
            EXPECT_EQ(FlateDecompress(ZlibDeflate(data, level), kNoCap), data);
            EXPECT_EQ(FlateDecompressString(ZlibDeflate(data, level), kNoCap), data);
        }
    }
}

TEST(FlateDecompress, TruncatedStreamGivesTheBytesItHeld) {
    const auto parts = DeflateInTwoParts(Text(5000, 5), Text(5000, 6));
    EXPECT_EQ(FlateDecompress(parts.FirstBytes, kNoCap), parts.FirstPart);
    // Cut inside the second part: some of it comes out, all of it a prefix of the whole.
    const std::string whole = parts.FirstPart + Text(5000, 6);
    const std::string cut = parts.Whole.substr(0, parts.FirstBytes.size() + (parts.Whole.size() - parts.FirstBytes.size()) / 2);
    const std::string partial = FlateDecompress(cut, kNoCap);
    EXPECT_GT(partial.size(), parts.FirstPart.size());
    EXPECT_LT(partial.size(), whole.size());
    EXPECT_EQ(whole.compare(0, partial.size(), partial), 0);
    // A stream cut inside its two header bytes holds nothing.
    EXPECT_EQ(FlateDecompress(parts.Whole.substr(0, 1), kNoCap), "");
}

TEST(FlateDecompress, DamagedDataGivesWhatCameBeforeWithoutRaising) {
    const auto parts = DeflateInTwoParts(Text(3000, 7), Text(3000, 8));
    // 0x07: a final block of the reserved type 3.
    const std::string damaged = parts.FirstBytes + "\x07" + "more bytes";
    EXPECT_EQ(FlateDecompress(damaged, kNoCap), parts.FirstPart);
    EXPECT_EQ(FlateDecompressString(damaged, kNoCap), parts.FirstPart);
    EXPECT_EQ(FlateDecompress("not zlib at all", kNoCap), "");  // header check fails
    EXPECT_EQ(FlateDecompressString("", kNoCap), "");
}

TEST(FlateDecompress, BytesAfterTheStreamAreIgnored) {
    const std::string text = Text(4000, 9);
    EXPECT_EQ(FlateDecompress(ZlibDeflate(text) + "\r\nendstream garbage", kNoCap), text);
    EXPECT_EQ(FlateDecompress(ZlibDeflate(text) + ZlibDeflate("second stream"), kNoCap), text);
}

TEST(FlateDecompress, PresetDictionaryStreamGivesNothing) {
    z_stream s{};
    ASSERT_EQ(deflateInit(&s, 6), Z_OK);
    const std::string dict = "dictionary words";
    deflateSetDictionary(&s, reinterpret_cast<const Bytef*>(dict.data()), static_cast<uInt>(dict.size()));
    std::string data = "dictionary words again", out(256, '\0');
    s.next_in = reinterpret_cast<Bytef*>(data.data());
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    EXPECT_EQ(FlateDecompressString(out, kNoCap), "");
}

TEST(FlateDecompress, OutputStopsAtTheCap) {
    // 64 MB of zeros in about 64 KB: a small zip bomb.
    const std::string bomb = ZlibDeflate(std::string(64 << 20, '\0'), 9);
    ASSERT_LT(bomb.size(), 100000u);
    EXPECT_EQ(FlateDecompress(bomb, 1000), std::string(1000, '\0'));
    EXPECT_EQ(FlateDecompressString(bomb, 1 << 20).size(), size_t{1} << 20);
    EXPECT_EQ(FlateDecompress(bomb, 0), "");
    // The whole stream with a cap above it; the buffer grows by doubling, so this stays quick.
    EXPECT_EQ(FlateDecompress(bomb, kNoCap).size(), size_t{64} << 20);
    EXPECT_EQ(FlateDecompress(bomb, size_t{64} << 20).size(), size_t{64} << 20);
}

// Where a zlib stream's data ends for a use: at the code that gives the last byte asked for (with the
// block ends, stream end and checksum that follow at once), else at the stream's end whatever follows;
// a bomb of which little is asked is read only a little way in; damage and a cut stream are said so.
TEST(FlateCodedEnd, EndsWithTheOutputAskedOrAtTheStreamsEnd) {
    const std::string bomb = ZlibDeflate(std::string(64 << 20, '\0'), 9);
    const std::string text = ZlibDeflate(Text(20000, 3), 0);
    const std::string after = "\nEI Q BI /W 1 /H 1 ID x EI";
    struct TCase {
        const char* Name;
        std::string Data;
        uint64_t Asked;
        TCodedStop Stop;
        size_t Read;  // npos: not checked here
    };
    constexpr size_t npos = std::string_view::npos;
    const TCase cases[] = {
        {"a stream, all of it asked", text + after, kToTheDataEnd, TCodedStop::Marked, text.size()},
        {"a stream that gives just what is asked", text + after, 20000, TCodedStop::Complete, text.size()},
        {"a stream that gives less than is asked", text + after, 20001, TCodedStop::Marked, text.size()},
        {"a stored stream of which little is asked", text + after, 64, TCodedStop::Complete, 2 + 5 + 64},
        {"a bomb, all of it asked", bomb + after, kToTheDataEnd, TCodedStop::Marked, bomb.size()},
        {"a bomb of which little is asked", bomb + after, 64, TCodedStop::Complete, npos},
        {"a cut stream", bomb.substr(0, bomb.size() / 2), kToTheDataEnd, TCodedStop::RanOut, bomb.size() / 2},
        {"a block of no type", "\x78\x9c\x07" + after, kToTheDataEnd, TCodedStop::Broken, 2},
        {"no zlib header", "not zlib at all", kToTheDataEnd, TCodedStop::Broken, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TCodedEnd end = FlateCodedEnd(c.Data, c.Asked);
        EXPECT_EQ(end.Stop, c.Stop);
        if (c.Read != npos) EXPECT_EQ(end.Read, c.Read);
        EXPECT_LE(end.Read, c.Data.size());
        // What was read is data enough for what was asked: inflated, it gives that much.
        if (end.Stop == TCodedStop::Complete) {
            if (c.Asked < 100) EXPECT_LT(end.Read, 100u);
            EXPECT_GE(FlateDecompress(c.Data.substr(0, end.Read), kNoCap).size(), c.Asked);
        }
    }
    // The stream's checksum is its end's trailer, which some writers leave out.
    EXPECT_EQ(FlateCodedEnd(text, kToTheDataEnd).Trailer, 4u);
}

// The codes are counted as zlib inflates them, whatever blocks the compressor chose: the count and the
// stream's end agree with zlib's for stored, fixed and dynamic blocks, and for each part asked for, the
// bytes read inflate to at least that much.
TEST(FlateCodedEnd, CountsAsZlibInflates) {
    std::string mixed = Text(30000, 7);
    for (size_t i = 0; i < mixed.size(); i += 97) mixed[i] = static_cast<char>(i * 31);
    for (int level : {0, 1, 6, 9}) {
        for (const std::string& plain : {mixed, std::string(100000, 'x'), std::string("a")}) {
            SCOPED_TRACE(std::to_string(level) + " " + std::to_string(plain.size()));
            const std::string coded = ZlibDeflate(plain, level);
            const TCodedEnd whole = FlateCodedEnd(coded + "trailing", kToTheDataEnd);
            EXPECT_EQ(whole.Stop, TCodedStop::Marked);
            EXPECT_EQ(whole.Read, coded.size());
            EXPECT_EQ(whole.Produced, plain.size());
            for (uint64_t asked : {uint64_t{1}, uint64_t{plain.size() / 3}, uint64_t{plain.size() - 1}}) {
                if (asked == 0) continue;
                const TCodedEnd part = FlateCodedEnd(coded, asked);
                EXPECT_EQ(part.Stop, TCodedStop::Complete) << asked;
                EXPECT_GE(FlateDecompress(coded.substr(0, part.Read), kNoCap).size(), asked) << asked;
            }
        }
    }
}

TEST(PaethPredictor, PicksTheNearestNeighbourWithTiesInOrder) {
    const struct { int a, b, c, expected; } cases[] = {
        {0, 0, 0, 0},     {10, 20, 10, 20},   {10, 20, 20, 10}, {10, 20, 15, 15}, {255, 0, 0, 255},
        {0, 255, 255, 0}, {100, 100, 0, 100}, {3, 8, 200, 3},   {200, 3, 8, 200}, {50, 60, 55, 55},
        {50, 60, 70, 50}, {60, 50, 40, 60},   {5, 9, 7, 7},     {250, 250, 5, 250},
        {0, 3, 2, 0},  // Left and UpperLeft tie: Left wins
        {0, 3, 1, 3},  // Above and UpperLeft tie: Above wins
    };
    for (const auto& c : cases)
        EXPECT_EQ(PaethPredictor(c.a, c.b, c.c), c.expected) << c.a << " " << c.b << " " << c.c;
}

TEST(FlateDecodePredicted, PngRowsWithAPartialLastRowDropped) {
    // Columns 5: two rows of tag + 5 bytes and one stray byte.
    const std::string inflated = Bytes({2, 1, 2, 3, 4, 5, 2, 1, 1, 1, 1, 1, 9});
    const TPDFFlateParms parms{12, 1, 8, 5};
    EXPECT_EQ(FlateDecodePredicted(ZlibDeflate(inflated), parms, kNoCap), Bytes({1, 2, 3, 4, 5, 2, 3, 4, 5, 6}));
}

TEST(FlateDecodePredicted, RowFiltersOnHandMadeRows) {
    const struct {
        const char* what;
        TPDFFlateParms parms;
        std::string inflated, expected;
    } cases[] = {
        // (Left + Above) / 2 without 8-bit overflow: (100 + 250) / 2 = 175.
        {"average", {12, 1, 8, 2}, Bytes({0, 200, 250, 3, 0, 0}), Bytes({200, 250, 100, 175})},
        {"unknown tag", {12, 1, 8, 2}, Bytes({7, 5, 6, 200, 1, 2}), Bytes({5, 6, 1, 2})},
        {"sub with 2 bytes a pixel", {12, 2, 8, 2}, Bytes({1, 1, 2, 3, 4}), Bytes({1, 2, 4, 6})},
        {"predictor 5 keeps rows", {5, 1, 8, 2}, Bytes({7, 8, 9, 10, 11}), Bytes({7, 8, 9, 10})},
        {"tiff 8 bit", {2, 2, 8, 3}, Bytes({1, 2, 1, 1, 1, 1, 9}), Bytes({1, 2, 2, 3, 3, 4})},
        {"tiff 16 bit", {2, 1, 16, 3}, Bytes({0x00, 0xFF, 0x00, 0x01, 0x00, 0x01}),
         Bytes({0x00, 0xFF, 0x01, 0x00, 0x01, 0x01})},
        {"tiff 4 bit", {2, 1, 4, 4}, Bytes({0xF1, 0x11}), Bytes({0xF0, 0x12})},
        {"tiff 1 bit, pad bits kept", {2, 1, 1, 3}, Bytes({0xA5}), Bytes({0xC5})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FlateDecodePredicted(ZlibDeflate(c.inflated), c.parms, kNoCap), c.expected) << c.what;
        EXPECT_EQ(UndoPredictor(c.inflated, c.parms), c.expected) << c.what;
    }
}

TEST(FlateDecodePredicted, HostileParametersGiveNeutralResults) {
    const std::string inflated = Noise(64, 10);
    const std::string packed = ZlibDeflate(inflated);
    const int32_t big = INT32_MAX;
    const struct { TPDFFlateParms parms; size_t size; } cases[] = {
        {{12, 1, 8, 0}, 0},       {{12, 0, 8, 4}, 0},      {{12, 1, 0, 4}, 0},         {{12, -3, 8, 4}, 0},
        {{2, 1, -8, 4}, 0},       {{2, 1, 8, -1}, 0},      {{12, big, big, big}, 0},   {{2, big, 8, 1}, 0},
        {{12, 1, 8, big}, 0},     {{2, 4, big, big}, 0},   {{2, 1, 16, 3}, 60},        {{12, 1, 16, 3}, 54},
        {{2, 3, 32, 1}, 60},      {{2, 1, 1, 1}, 64},      {{12, 1, 1, 1}, 32},        {{-5, 1, 8, 1}, 64},
        {{big, 1, 8, 1}, 32},     {{12, 1, 8, 63}, 63},    {{12, 1, 8, 64}, 0},        {{2, 1, 3, 7}, 63},
    };
    for (const auto& c : cases) {
        const auto& p = c.parms;
        EXPECT_EQ(FlateDecodePredicted(packed, p, kNoCap).size(), c.size)
            << p.Predictor << " " << p.Colors << " " << p.BitsPerComponent << " " << p.Columns;
    }
    EXPECT_EQ(FlateDecodePredicted("", {12, 1, 8, 4}, kNoCap), "");
    EXPECT_EQ(FlateDecodePredicted("garbage", {2, 1, 8, 4}, kNoCap), "");
}

TEST(FlateDecodePredicted, CapCutsTheInflatedDataBeforeTheRows) {
    std::string rows;
    for (int r = 0; r < 1000; ++r) rows += Bytes({2, 1, 1, 1});  // each row adds one to the row above
    const std::string out = FlateDecodePredicted(ZlibDeflate(rows), {12, 1, 8, 3}, 10);
    EXPECT_EQ(out, Bytes({1, 1, 1, 2, 2, 2}));  // 10 inflated bytes hold two whole rows
}

TEST(FlateAgainstQpdf, StreamsDecodeAsQpdfDecodesThem) {
    if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    const int checked = ExpectAgreementWithQpdf([](const TFixtureStream& s) { return s.Only("FlateDecode"); });
    EXPECT_GE(checked, 20);  // plain, five PNG tags, PNG at 1/4/16 bits, TIFF at 1/2/4/8/16 bits, qpdf's own
}

TEST(FilterChainsAgainstQpdf, ChainsDecodeAsQpdfDecodesThem) {
    if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    const int checked = ExpectAgreementWithQpdf([](const TFixtureStream& s) { return s.Filters.size() > 1; });
    EXPECT_GE(checked, 5);
}

}  // namespace
}  // namespace brinvale
