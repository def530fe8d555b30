// JBIG2: the published conformance streams against their expected bitmaps, the T.89 halftone streams and
// made streams against jbig2dec's output, and small streams built here for the faults a file can carry.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "pdf/crypto/DravikDigest.h"
#include "pdf/image/DravikJBIG2.h"
#include "pdf/image/DravikJBIG2Internal.h"

namespace brinvale {
namespace {

using testsupport::ReadFileBytes;

const std::string kFixtures = std::string(BRINVALE_FIXTURES) + "/jbig2/";

std::string Fixture(const std::string& leaf) {
    std::string bytes = ReadFileBytes(kFixtures + leaf);
    if (bytes.empty()) ADD_FAILURE() << "missing fixture " << leaf;
    return bytes;
}

std::string Gunzip(const std::string& data) {
    z_stream z{};
    inflateInit2(&z, 15 + 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[65536];
    int status;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    } while (status == Z_OK);
    inflateEnd(&z);
    return out;
}

struct TPbm {
    int32_t Width = 0;
    int32_t Height = 0;
    std::string Raster;
};

TPbm ParsePbm(const std::string& data) {
    TPbm pbm;
    std::istringstream in(data);
    std::string magic;
    in >> magic >> pbm.Width >> pbm.Height;
    in.get();
    EXPECT_EQ(magic, "P4");
    pbm.Raster = data.substr(size_t(in.tellg()));
    return pbm;
}

std::string Raster(const TJBIG2PackedPage& page) { return std::string(page.Bits.begin(), page.Bits.end()); }

// How many pixels differ, for messages.
size_t DifferentPixels(const std::string& a, const std::string& b) {
    size_t count = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) count += size_t(__builtin_popcount(uint8_t(a[i] ^ b[i])));
    return count;
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::string AllWarnings(const std::vector<std::string>& warnings) {
    std::string all;
    for (const std::string& warning : warnings) all += warning + "\n";
    return all;
}

void ExpectPage(const TJBIG2PackedPage& page, const TPbm& expected, const std::string& name) {
    ASSERT_TRUE(page.Ok) << name << ": " << AllWarnings(page.Warnings);
    ASSERT_EQ(page.Width, expected.Width) << name;
    ASSERT_EQ(page.Height, expected.Height) << name;
    EXPECT_TRUE(Raster(page) == expected.Raster)
        << name << ": " << DifferentPixels(Raster(page), expected.Raster) << " pixels differ";
}

// ---------------------------------------------------------------------------------------------------
// Published and made streams.

TEST(JBIG2Conformance, EveryStreamDecodesToItsExpectedBitmap) {
    const TPbm page042 = ParsePbm(Gunzip(Fixture("conformance/042.pbm.gz")));
    const TPbm pageAmb = ParsePbm(Gunzip(Fixture("conformance/amb.pbm.gz")));
    // Generic regions (MQ templates 0-3, adaptive pixels, TPGDON, stripes, MMR), symbol dictionaries and
    // text regions (Huffman, refinement, strips, corners, transposition, DS offset, inversion), generic
    // refinement (templates, adaptive pixels, TPGRON), halftone regions (MQ and MMR); random-access and
    // sequential files.
    for (int n = 1; n <= 25; ++n) {
        if (n == 13 || n == 14) continue;
        const std::string name = "042_" + std::to_string(n) + ".jb2";
        ExpectPage(DecodeJBIG2Page(Fixture("conformance/" + name)), page042, name);
    }
    for (const char* name : {"amb_1.jb2", "amb_2.jb2"})
        ExpectPage(DecodeJBIG2Page(Fixture(std::string("conformance/") + name)), pageAmb, name);
}

TEST(JBIG2Conformance, DamagedStreamsFailWithAWarningAsInJbig2dec) {
    // 042_13 decodes an out-of-band refinement offset, 042_14 a symbol ID past the symbols (the set's
    // README lists both as damaged; jbig2dec refuses them too).
    for (const char* name : {"042_13.jb2", "042_14.jb2"}) {
        const TJBIG2PackedPage page = DecodeJBIG2Page(Fixture(std::string("conformance/") + name));
        EXPECT_FALSE(page.Ok) << name;
        ASSERT_FALSE(page.Warnings.empty()) << name;
        EXPECT_NE(page.Warnings.front().find("segment 3 (symbol dictionary)"), std::string::npos)
            << page.Warnings.front();
    }
}

TEST(JBIG2Conformance, HalftoneStreamsDecodeAsJbig2decDoes) {
    std::istringstream list(Fixture("t89/expected.txt"));
    std::string name, digest;
    int32_t width = 0, height = 0;
    int count = 0;
    while (list >> name >> width >> height >> digest) {
        ++count;
        const TJBIG2PackedPage page = DecodeJBIG2Page(Fixture("t89/" + name));
        ASSERT_TRUE(page.Ok) << name << ": " << AllWarnings(page.Warnings);
        EXPECT_EQ(page.Width, width) << name;
        EXPECT_EQ(page.Height, height) << name;
        const std::string kept = kFixtures + "t89/" + name.substr(0, name.size() - 4) + ".pbm.gz";
        if (std::ifstream(kept).good()) ExpectPage(page, ParsePbm(Gunzip(ReadFileBytes(kept))), name);
        EXPECT_EQ(Hex(SHA256OfBytes(Raster(page))), digest) << name;
    }
    EXPECT_EQ(count, 40);
}

TEST(JBIG2Streams, CustomHuffmanTablesWithGlobalsAndAsAFile) {
    const TPbm expected = ParsePbm(Gunzip(Fixture("made/custom-tables.pbm.gz")));
    const std::string globals = Fixture("made/custom-tables.globals.jb2");
    const std::string page = Fixture("made/custom-tables.page.jb2");
    ExpectPage(DecodeJBIG2Page(page, globals), expected, "embedded with globals");
    ExpectPage(DecodeJBIG2Page(Fixture("made/custom-tables.jb2")), expected, "stand-alone file");

    // Without its globals the text region refers to a dictionary that is not there.
    const TJBIG2PackedPage alone = DecodeJBIG2Page(page);
    EXPECT_FALSE(alone.Ok);
    ASSERT_FALSE(alone.Warnings.empty());
    EXPECT_NE(alone.Warnings.front().find("refers to segment 2, which is missing"), std::string::npos)
        << alone.Warnings.front();
}

TEST(JBIG2Streams, MMRDataWrittenByLibtiff) {
    const TPbm expected = ParsePbm(Gunzip(Fixture("made/mmr-libtiff.pbm.gz")));
    ExpectPage(DecodeJBIG2Page(Fixture("made/mmr-libtiff.jb2")), expected, "generic region");

    // The strip alone through the MMR decoder.
    const std::string strip = Fixture("made/mmr-libtiff.g4");
    jbig2::TJBIG2Bitmap bitmap(expected.Width, expected.Height);
    jbig2::TMMRDecoder(strip).DecodeBitmap(bitmap);
    std::string packed(size_t((expected.Width + 7) / 8) * size_t(expected.Height), '\0');
    for (int32_t y = 0; y < bitmap.Height; ++y)
        for (int32_t x = 0; x < bitmap.Width; ++x)
            if (bitmap.Pixel(x, y)) packed[size_t(y) * size_t((expected.Width + 7) / 8) + size_t(x / 8)] |= char(0x80 >> (x & 7));
    EXPECT_TRUE(packed == expected.Raster) << DifferentPixels(packed, expected.Raster) << " pixels differ";
}

TEST(JBIG2Streams, EveryCutOfAStreamFailsCleanly) {
    // Truncated data anywhere (headers, tables, symbol data, the text region) is a failure with a
    // warning, never a crash or a read outside the data.
    const std::string globals = Fixture("made/custom-tables.globals.jb2");
    const std::string page = Fixture("made/custom-tables.page.jb2");
    for (size_t cut = 1; cut < page.size(); ++cut) {
        const TJBIG2PackedPage result = DecodeJBIG2Page(page.substr(0, cut), globals);
        if (!result.Ok) {
            EXPECT_FALSE(result.Warnings.empty()) << "cut at " << cut;
        }
    }
    for (size_t cut = 1; cut < globals.size(); ++cut) {
        const TJBIG2PackedPage result = DecodeJBIG2Page(page, globals.substr(0, cut));
        EXPECT_FALSE(result.Ok) << "globals cut at " << cut;
    }
}

// ---------------------------------------------------------------------------------------------------
// Streams built here.

std::string U32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string U16(uint16_t v) { return {char(v >> 8), char(v)}; }

// Bytes from a text of '0' and '1' (other characters ignored), padded with 0 bits.
std::string Bits(std::string_view text) {
    std::string out;
    int count = 0;
    for (char c : text) {
        if (c != '0' && c != '1') continue;
        if (count % 8 == 0) out.push_back(0);
        if (c == '1') out.back() = char(out.back() | (0x80 >> (count % 8)));
        ++count;
    }
    return out;
}

std::string Segment(uint32_t number, uint8_t type, const std::string& data, std::vector<uint32_t> referred = {},
                    uint32_t page = 1, std::optional<uint32_t> length = {}) {
    std::string out = U32(number) + char(type) + char(referred.size() << 5);
    for (uint32_t r : referred) out += char(r);
    out += char(page);
    out += U32(length.value_or(uint32_t(data.size())));
    return out + data;
}

std::string PageInfo(uint32_t width, uint32_t height, uint8_t flags = 0, uint16_t striping = 0) {
    return U32(width) + U32(height) + U32(0) + U32(0) + char(flags) + U16(striping);
}

std::string RegionInfo(uint32_t width, uint32_t height, int32_t x, int32_t y, uint8_t op) {
    return U32(width) + U32(height) + U32(uint32_t(x)) + U32(uint32_t(y)) + char(op);
}

// A generic region coded with MMR whose rows are all white: one vertical-0 code per row.
std::string WhiteMMRRegion(uint32_t width, uint32_t height, int32_t x, int32_t y, uint8_t op) {
    return RegionInfo(width, height, x, y, op) + char(1) + Bits(std::string(height, '1'));
}

constexpr uint8_t kXNOR = 3;  // a white region combined with XNOR paints its area black on a white page

std::string Picture(const TDVKJBIG2Decoder& decoder) {
    std::string text;
    for (int32_t y = 0; y < decoder.Height; ++y) {
        for (int32_t x = 0; x < decoder.Width; ++x)
            text += decoder.Scanlines[size_t(y) * size_t(decoder.Width) + size_t(x)] ? '#' : '.';
        text += '\n';
    }
    return text;
}

TDVKJBIG2Decoder DecodeString(const std::string& data, const std::string& globals = {}) {
    TDVKJBIG2Decoder decoder;
    decoder.DecodeWithGlobals(std::string_view(data), std::string_view(globals));
    return decoder;
}

TEST(JBIG2Decoder, PageWithoutRegionsHasTheDefaultPixelAndScanlinesOutsideAreZero) {
    for (uint8_t flags : {0x00, 0x04}) {
        TDVKJBIG2Decoder decoder;
        const std::string stream = Segment(0, 48, PageInfo(5, 3, flags));
        ASSERT_TRUE(decoder.Decode(TJBIG2ByteArray(stream.begin(), stream.end())));
        EXPECT_EQ(decoder.Width, 5);
        EXPECT_EQ(decoder.Height, 3);
        TJBIG2ByteArray line;
        EXPECT_TRUE(decoder.GetScanline(2, line));
        EXPECT_EQ(line, TJBIG2ByteArray(5, flags ? 1 : 0));
        for (int32_t row : {-1, 3}) {
            EXPECT_FALSE(decoder.GetScanline(row, line));
            EXPECT_EQ(line, TJBIG2ByteArray(5, 0));
        }
    }
    TDVKJBIG2Decoder empty;
    EXPECT_FALSE(empty.Decode({}));
    EXPECT_EQ(empty.Width, 0);
    EXPECT_EQ(empty.Height, 0);
    EXPECT_FALSE(empty.Warnings().empty());
}

TEST(JBIG2Decoder, RegionsAreClippedToThePage) {
    struct TCase {
        int32_t X, Y;
        const char* Expected;
    } cases[] = {
        {1, 1, "......\n.####.\n.####.\n......\n"},
        {-2, -1, "##....\n......\n......\n......\n"},  // the part left of and above the page is cut
        {4, 2, "......\n......\n....##\n....##\n"},    // the part right of and below it is cut
        {-5, 0, "......\n......\n......\n......\n"},   // wholly outside: nothing
        {6, 0, "......\n......\n......\n......\n"},
    };
    for (const TCase& c : cases) {
        const TDVKJBIG2Decoder decoder =
            DecodeString(Segment(0, 48, PageInfo(6, 4)) + Segment(1, 38, WhiteMMRRegion(4, 2, c.X, c.Y, kXNOR)));
        EXPECT_EQ(Picture(decoder), c.Expected) << c.X << ", " << c.Y << "\n" << AllWarnings(decoder.Warnings());
    }
}

TEST(JBIG2Decoder, EachSegmentEndsWhereItsDataLengthSays) {
    // The page information carries six extra bytes, an extension segment bytes nobody reads, a region
    // trailing bytes after its coded rows: the next header is found all the same.
    const std::string stream = Segment(0, 48, PageInfo(4, 3) + "junk!!") + Segment(1, 62, "\x80\x00\x00\x01xyz") +
                               Segment(2, 38, WhiteMMRRegion(2, 1, 0, 0, kXNOR) + "\xFF\xFF\xFF\xFF") +
                               Segment(3, 38, WhiteMMRRegion(1, 2, 3, 1, kXNOR)) + Segment(4, 49, "");
    const TDVKJBIG2Decoder decoder = DecodeString(stream);
    EXPECT_EQ(Picture(decoder), "##..\n...#\n...#\n") << AllWarnings(decoder.Warnings());
}

TEST(JBIG2Decoder, GenericRegionOfUnknownLengthEndsAtItsMarker) {
    // MMR data, the end sequence 00 00 and the count of rows; then a second region that must be found.
    const std::string region = WhiteMMRRegion(3, 5, 0, 0, kXNOR) + std::string("\0\0", 2) + U32(2);
    const std::string stream = Segment(0, 48, PageInfo(4, 4)) + Segment(1, 38, region, {}, 1, 0xFFFFFFFF) +
                               Segment(2, 38, WhiteMMRRegion(1, 1, 3, 3, kXNOR));
    const TDVKJBIG2Decoder decoder = DecodeString(stream);
    EXPECT_EQ(Picture(decoder), "###.\n###.\n....\n...#\n") << AllWarnings(decoder.Warnings());

    // Only immediate generic regions may leave their length open.
    const TDVKJBIG2Decoder text = DecodeString(Segment(0, 48, PageInfo(4, 4)) + Segment(1, 6, "", {}, 1, 0xFFFFFFFF));
    EXPECT_EQ(text.Width, 0);
    EXPECT_NE(AllWarnings(text.Warnings()).find("has no data length"), std::string::npos);
}

TEST(JBIG2Decoder, PageOfUnknownHeightGrowsWithRegionsAndStripes) {
    const uint16_t striping = 0x8000 | 4;  // striped, at most 4 rows a stripe
    const std::string start = Segment(0, 48, PageInfo(3, 0xFFFFFFFF, 0, striping));
    EXPECT_EQ(Picture(DecodeString(start)), "...\n...\n...\n...\n");
    const TDVKJBIG2Decoder grown = DecodeString(start + Segment(1, 38, WhiteMMRRegion(2, 3, 1, 5, kXNOR)) +
                                                Segment(2, 50, U32(9)));
    EXPECT_EQ(Picture(grown), "...\n...\n...\n...\n...\n.##\n.##\n.##\n...\n...\n") << AllWarnings(grown.Warnings());
}

// A pattern dictionary of 2 x 2 patterns coded with MMR; rows of the collective bitmap as MMR codes.
std::string PatternDictionary(uint32_t grayMax, const std::string& mmrBits) {
    return std::string("\x01\x02\x02", 3) + U32(grayMax) + Bits(mmrBits);
}

std::string Halftone(uint32_t width, uint32_t height, int32_t gridX, int32_t gridY, uint16_t vectorX,
                     uint16_t vectorY, const std::string& planes) {
    return RegionInfo(width, height, 0, 0, 0) + char(0x01) + U32(4) + U32(4) + U32(uint32_t(gridX)) +
           U32(uint32_t(gridY)) + U16(vectorX) + U16(vectorY) + planes;
}

const char* const kEOFB = "000000000001 000000000001";
// A 4 x 4 plane all black: horizontal mode (white 0, black 4), then two vertical-0 codes per row.
const std::string kBlackPlane = Bits(std::string("001 00110101 011 11 11 11 ") + kEOFB);

TEST(JBIG2Decoder, HalftoneGridPlacesCellsWithSignedArithmetic) {
    // Patterns: 0 white, 1 black (collective rows "0011": horizontal white 2 black 2; then V0 V0).
    const std::string dictionary = PatternDictionary(1, "001 0111 11  1 1");
    // Grid origin x = -1.5 pixels, cells 2 pixels apart: columns at floor(-1.5 + 2n) = -2, 0, 2, 4.
    const std::string stream = Segment(0, 16, dictionary, {}, 1) + Segment(1, 48, PageInfo(8, 8)) +
                               Segment(2, 22, Halftone(8, 8, -384, 0, 512, 0, kBlackPlane), {0});
    const TDVKJBIG2Decoder decoder = DecodeString(stream);
    EXPECT_EQ(Picture(decoder), "######..\n######..\n######..\n######..\n"
                                                          "######..\n######..\n######..\n######..\n")
        << AllWarnings(decoder.Warnings());

    // A grid with its origin above the region: the first row of cells is half outside.
    const std::string above = Segment(0, 16, dictionary, {}, 1) + Segment(1, 48, PageInfo(8, 8)) +
                              Segment(2, 22, Halftone(8, 8, 0, -256, 512, 0, kBlackPlane), {0});
    EXPECT_EQ(Picture(DecodeString(above)), "########\n########\n########\n########\n"
                                            "########\n########\n########\n........\n");
}

TEST(JBIG2Decoder, GrayValueWithoutAPatternPlacesNothing) {
    // Three white patterns, so two planes; the planes decode to gray value 3 everywhere.
    const std::string dictionary = PatternDictionary(2, "1 1");
    const std::string planes = kBlackPlane + Bits(std::string("1111 ") + kEOFB);
    const std::string stream = Segment(0, 16, dictionary, {}, 1) + Segment(1, 48, PageInfo(8, 8)) +
                               Segment(2, 22, Halftone(8, 8, 0, 0, 512, 0, planes), {0});
    const TDVKJBIG2Decoder decoder = DecodeString(stream);
    // The page still decodes, white where the cells had no pattern, and the damage is named once.
    EXPECT_EQ(decoder.Width, 8);
    EXPECT_EQ(decoder.Height, 8);
    EXPECT_NE(AllWarnings(decoder.Warnings()).find("gray value 3 has no pattern"), std::string::npos)
        << AllWarnings(decoder.Warnings());
}

// An MQ encoder (T.88 Annex E, the encoder side of the standard's software conventions) with the integer
// and symbol ID procedures of Annex A, for arithmetic-coded text regions built here.
class TMQEncoder {
public:
    // Integer contexts by procedure, 512 each; the symbol ID contexts.
    enum TProcedure { IADT, IAFS, IADS, IAIT, IARI, kProcedures };

    explicit TMQEncoder(int SymbolCodeLength)
        : States_(kProcedures * 512 + (size_t(2) << SymbolCodeLength)), CodeLength_(SymbolCodeLength) {}

    void Integer(TProcedure Which, std::optional<int64_t> Value) {  // nullopt: out-of-band
        uint32_t prev = 1;
        auto bit = [&](int d) {
            Encode(size_t(Which) * 512 + prev, d);
            prev = prev < 256 ? (prev << 1 | d) : (((prev << 1 | d) & 511) | 256);
        };
        auto bits = [&](uint64_t v, int n) {
            for (int i = n - 1; i >= 0; --i) bit(int(v >> i & 1));
        };
        if (!Value) {
            bits(0b100, 3);  // sign 1, prefix 0, value 0 in two bits
            bits(0, 2);
            return;
        }
        const int64_t v = *Value;
        const uint64_t m = uint64_t(v < 0 ? -v : v);
        bit(v < 0);
        struct TClass {
            int Prefix, PrefixBits, ValueBits;
            uint64_t Offset;
        };
        for (const TClass& c : {TClass{0b0, 1, 2, 0}, TClass{0b10, 2, 4, 4}, TClass{0b110, 3, 6, 20},
                                TClass{0b1110, 4, 8, 84}, TClass{0b11110, 5, 12, 340}, TClass{0b11111, 5, 32, 4436}}) {
            if (c.ValueBits < 32 && m >= c.Offset + (uint64_t(1) << c.ValueBits)) continue;
            bits(uint64_t(c.Prefix), c.PrefixBits);
            bits(m - c.Offset, c.ValueBits);
            return;
        }
    }

    void SymbolID(uint32_t ID) {
        uint32_t prev = 1;
        for (int i = CodeLength_ - 1; i >= 0; --i) {
            const int d = int(ID >> i & 1);
            Encode(size_t(kProcedures) * 512 + prev, d);
            prev = prev << 1 | uint32_t(d);
        }
    }

    std::string Finish() {
        const uint32_t temp = C_ + A_;
        C_ |= 0xFFFF;
        if (C_ >= temp) C_ -= 0x8000;
        C_ <<= CT_;
        ByteOut();
        C_ <<= CT_;
        ByteOut();
        if (B_ != 0xFF) Emit();
        return Out_ + "\xFF\xAC";
    }

private:
    struct TState {
        uint8_t Index = 0;
        int MPS = 0;
    };
    struct TQe {
        uint16_t Qe;
        uint8_t NMPS, NLPS;
        bool Switch;
    };
    static constexpr TQe kTable[47] = {
        {0x5601, 1, 1, true},    {0x3401, 2, 6, false},   {0x1801, 3, 9, false},   {0x0AC1, 4, 12, false},
        {0x0521, 5, 29, false},  {0x0221, 38, 33, false}, {0x5601, 7, 6, true},    {0x5401, 8, 14, false},
        {0x4801, 9, 14, false},  {0x3801, 10, 14, false}, {0x3001, 11, 17, false}, {0x2401, 12, 18, false},
        {0x1C01, 13, 20, false}, {0x1601, 29, 21, false}, {0x5601, 15, 14, true},  {0x5401, 16, 14, false},
        {0x5101, 17, 15, false}, {0x4801, 18, 16, false}, {0x3801, 19, 17, false}, {0x3401, 20, 18, false},
        {0x3001, 21, 19, false}, {0x2801, 22, 19, false}, {0x2401, 23, 20, false}, {0x2201, 24, 21, false},
        {0x1C01, 25, 22, false}, {0x1801, 26, 23, false}, {0x1601, 27, 24, false}, {0x1401, 28, 25, false},
        {0x1201, 29, 26, false}, {0x1101, 30, 27, false}, {0x0AC1, 31, 28, false}, {0x09C1, 32, 29, false},
        {0x08A1, 33, 30, false}, {0x0521, 34, 31, false}, {0x0441, 35, 32, false}, {0x02A1, 36, 33, false},
        {0x0221, 37, 34, false}, {0x0141, 38, 35, false}, {0x0111, 39, 36, false}, {0x0085, 40, 37, false},
        {0x0049, 41, 38, false}, {0x0025, 42, 39, false}, {0x0015, 43, 40, false}, {0x0009, 44, 41, false},
        {0x0005, 45, 42, false}, {0x0001, 45, 43, false}, {0x5601, 46, 46, false},
    };

    void Encode(size_t Context, int D) {
        TState& s = States_[Context];
        const TQe& q = kTable[s.Index];
        A_ -= q.Qe;
        if (D == s.MPS) {
            if ((A_ & 0x8000) != 0) {
                C_ += q.Qe;
                return;
            }
            if (A_ < q.Qe)
                A_ = q.Qe;
            else
                C_ += q.Qe;
            s.Index = q.NMPS;
        } else {
            if (A_ < q.Qe)
                C_ += q.Qe;
            else
                A_ = q.Qe;
            if (q.Switch) s.MPS = 1 - s.MPS;
            s.Index = q.NLPS;
        }
        do {
            A_ <<= 1;
            C_ <<= 1;
            if (--CT_ == 0) ByteOut();
        } while ((A_ & 0x8000) == 0);
    }

    void Emit() {
        if (Started_) Out_ += char(B_);
        Started_ = true;
    }

    void ByteOut() {
        if (B_ == 0xFF) {
            Emit();
            B_ = C_ >> 20;
            C_ &= 0xFFFFF;
            CT_ = 7;
            return;
        }
        if (C_ < 0x8000000) {
            Emit();
            B_ = C_ >> 19;
            C_ &= 0x7FFFF;
            CT_ = 8;
            return;
        }
        ++B_;
        if (B_ == 0xFF) {
            C_ &= 0x7FFFFFF;
            Emit();
            B_ = C_ >> 20;
            C_ &= 0xFFFFF;
            CT_ = 7;
        } else {
            Emit();
            B_ = C_ >> 19;
            C_ &= 0x7FFFF;
            CT_ = 8;
        }
    }

    std::vector<TState> States_;
    int CodeLength_;
    uint32_t A_ = 0x8000, C_ = 0, B_ = 0;
    int CT_ = 12;
    bool Started_ = false;  // the byte before the data is never written
    std::string Out_;
};

// One instance of an arithmetic text region in one strip, top-left corner: its S, its symbol and, when the
// region refines, its refinement flag.
struct TInstance {
    int64_t S;
    uint32_t ID;
    int Refine = 0;
};

// A text region of Width x Height at (0, 0) whose instances stand in one strip at T = 0. Widths gives each
// symbol's width; an instance whose symbol is not there leaves S where it was.
std::string ArithmeticTextRegion(uint32_t Width, uint32_t Height, const std::vector<TInstance>& Instances,
                                 const std::vector<int64_t>& Widths, int CodeLength, bool Refine) {
    TMQEncoder mq(CodeLength);
    mq.Integer(TMQEncoder::IADT, 0);  // the first strip T
    mq.Integer(TMQEncoder::IADT, 0);
    int64_t s = 0;
    for (size_t i = 0; i < Instances.size(); ++i) {
        const TInstance& inst = Instances[i];
        if (i == 0)
            mq.Integer(TMQEncoder::IAFS, inst.S);
        else
            mq.Integer(TMQEncoder::IADS, inst.S - s);
        mq.SymbolID(inst.ID);
        if (Refine) mq.Integer(TMQEncoder::IARI, inst.Refine);
        s = inst.S + (inst.ID < Widths.size() ? Widths[inst.ID] - 1 : 0);
    }
    mq.Integer(TMQEncoder::IADS, std::nullopt);
    // Flags: arithmetic, REFCORNER top-left, refinement template 1 (no adaptive pixels) when refining.
    const uint16_t flags = uint16_t((Refine ? 0x0002 | 0x8000 : 0) | 1 << 4);
    return RegionInfo(Width, Height, 0, 0, 0) + U16(flags) + U32(uint32_t(Instances.size())) + mq.Finish();
}

// A symbol ID beyond the symbols places nothing and the instances after it are still placed: the page is
// the one without that instance. A refinement of such a symbol cannot be decoded; the region keeps what was
// placed before it. The symbols are the ten of custom-tables.globals.jb2 (segment 2), 3 and 4 pixels wide
// first.
TEST(JBIG2Decoder, TextRegionSymbolBeyondTheSymbolsPlacesNothing) {
    const std::string globals = Fixture("made/custom-tables.globals.jb2");
    const std::vector<int64_t> widths = {3, 4, 7, 20, 16, 10, 6, 8, 9, 12};
    auto page = [&](const std::vector<TInstance>& instances, bool refine) {
        return Segment(10, 48, PageInfo(60, 20)) +
               Segment(11, 6, ArithmeticTextRegion(60, 20, instances, widths, 4, refine), {2});
    };
    const TDVKJBIG2Decoder without = DecodeString(page({{0, 0}, {40, 1}}, false), globals);
    ASSERT_EQ(without.Width, 60) << AllWarnings(without.Warnings());
    ASSERT_NE(Picture(without).find('#'), std::string::npos);
    const TDVKJBIG2Decoder with = DecodeString(page({{0, 0}, {20, 12}, {40, 1}}, false), globals);
    ASSERT_EQ(with.Width, 60) << AllWarnings(with.Warnings());
    EXPECT_EQ(Picture(with), Picture(without));
    EXPECT_NE(AllWarnings(with.Warnings()).find("symbol ID 12 is beyond the 10 symbols"), std::string::npos)
        << AllWarnings(with.Warnings());

    const TDVKJBIG2Decoder first = DecodeString(page({{0, 0}}, true), globals);
    const TDVKJBIG2Decoder refined = DecodeString(page({{0, 0}, {20, 15, 1}, {40, 1}}, true), globals);
    ASSERT_EQ(refined.Width, 60) << AllWarnings(refined.Warnings());
    EXPECT_EQ(Picture(refined), Picture(first));
    EXPECT_NE(AllWarnings(refined.Warnings()).find("ends the text region"), std::string::npos);
    // An instance that is not refined goes on as without refinement.
    EXPECT_EQ(Picture(DecodeString(page({{0, 0}, {20, 14, 0}, {40, 1}}, true), globals)), Picture(without));
}

TEST(JBIG2Decoder, RefinementReferences) {
    const std::string page = Segment(0, 48, PageInfo(4, 4));
    const std::string intermediate = Segment(1, 36, WhiteMMRRegion(2, 2, 0, 0, 0)) +
                                     Segment(2, 36, WhiteMMRRegion(2, 2, 0, 0, 0));
    // Template 1, no adaptive pixels; its coded data is never reached in the failing cases.
    const std::string refinement = RegionInfo(2, 2, 0, 0, 0) + char(0x01) + std::string(4, '\0');
    struct TCase {
        std::vector<uint32_t> Referred;
        bool Decodes;
        const char* Message;
    } cases[] = {
        {{1, 2}, true, "refers to more than one segment; nothing decoded"},
        {{0}, false, "holds no intermediate region"},
        {{7}, false, "refers to segment 7, which is missing"},
    };
    for (const TCase& c : cases) {
        const TDVKJBIG2Decoder decoder = DecodeString(page + intermediate + Segment(3, 42, refinement, c.Referred));
        EXPECT_EQ(decoder.Width > 0, c.Decodes);
        EXPECT_NE(AllWarnings(decoder.Warnings()).find(c.Message), std::string::npos) << AllWarnings(decoder.Warnings());
    }
}

TEST(JBIG2Decoder, ForgedCountsAndSizesAreRefused) {
    struct TCase {
        const char* Name;
        std::string Stream;
        const char* Message;
    } cases[] = {
        {"page of 100000 x 100000 pixels", Segment(0, 48, PageInfo(100000, 100000)), "exceeds the limit"},
        {"region of 2^32 - 1 rows", Segment(0, 48, PageInfo(4, 4)) + Segment(1, 38, RegionInfo(4, 0xFFFFFFFF, 0, 0, 0) + "\x01\xFF"),
         "out of range"},
        {"half a billion referred-to segments",
         U32(1) + char(0) + std::string("\xFF\xFF\xFF\xFF", 4) + std::string(64, '\0'), "referred-to segments"},
        {"unknown segment type", Segment(0, 48, PageInfo(4, 4)) + Segment(1, 33, ""), "unknown type 33"},
        {"region without a page", Segment(1, 38, WhiteMMRRegion(2, 2, 0, 0, 0)), "has no page information"},
        {"no page 1", Segment(0, 48, PageInfo(4, 4), {}, 2), "no page 1"},
        {"symbol dictionary of 4 billion symbols", Segment(0, 0, std::string("\x00\x01", 2) + U32(0) + U32(0xFFFFFFFF)),
         "more symbols than the limit allows"},
        {"text region of 4 billion instances",
         Segment(0, 48, PageInfo(4, 4)) + Segment(1, 6, RegionInfo(4, 4, 0, 0, 0) + std::string("\x00\x00", 2) + U32(0xFFFFFFFF)),
         "more symbol instances than the limit allows"},
    };
    // Refused by the limits before any work: the warnings say so (no clock, which a busy machine would fail).
    for (const TCase& c : cases) {
        const TDVKJBIG2Decoder decoder = DecodeString(c.Stream);
        EXPECT_EQ(decoder.Width, 0) << c.Name;
        EXPECT_NE(AllWarnings(decoder.Warnings()).find(c.Message), std::string::npos)
            << c.Name << ": " << AllWarnings(decoder.Warnings());
    }
    // A tighter pixel limit refuses what the default allows.
    TJBIG2Limits limits;
    limits.MaxBitmapPixels = 100;
    EXPECT_FALSE(DecodeJBIG2Page(Segment(0, 48, PageInfo(20, 20)), {}, limits).Ok);
    EXPECT_TRUE(DecodeJBIG2Page(Segment(0, 48, PageInfo(10, 10)), {}, limits).Ok);
}

// ---------------------------------------------------------------------------------------------------
// The coders.

TEST(JBIG2Coders, ArithmeticDecoderReadsOxFFPastTheEnd) {
    // Data that stops early decodes exactly like the same data followed by 0xFF bytes.
    const std::string shortData("\x5A\x13\xC4", 3);
    const std::string padded = shortData + std::string(64, '\xFF');
    jbig2::TArithmeticDecoder a(shortData), b(padded);
    a.InitDec(0);
    b.InitDec(0);
    jbig2::TArithmeticDecoderStats statsA(4), statsB(4);
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(a.DecodeBit(statsA, uint32_t(i & 3)), b.DecodeBit(statsB, uint32_t(i & 3))) << i;
    // Integer decoding of the same data, out-of-band included, stays in step too.
    jbig2::TArithmeticDecoder c(shortData), d(padded);
    c.InitDec(0);
    d.InitDec(0);
    for (int i = 0; i < 500; ++i) {
        int64_t x = 0, y = 0;
        ASSERT_EQ(c.DecodeInteger(jbig2::IADT, x), d.DecodeInteger(jbig2::IADT, y));
        ASSERT_EQ(x, y);
    }
}

TEST(JBIG2Coders, StandardHuffmanTablesAreCompleteCodesOverOneRange) {
    // A wrong prefix length breaks the code's completeness, a wrong range start leaves a gap or overlap.
    for (int n = 1; n <= 15; ++n) {
        const jbig2::THuffmanTable& table = jbig2::StandardHuffmanTable(n);
        double kraft = 0;
        std::vector<std::pair<int64_t, int64_t>> ranges;
        int64_t lowest = INT64_MAX;
        for (const jbig2::THuffmanLine& line : table.Lines()) {
            kraft += 1.0 / double(int64_t{1} << line.PrefixLength);
            if (line.Kind == jbig2::THuffmanLineKind::Normal && line.RangeLength < 32)
                ranges.emplace_back(line.RangeLow, line.RangeLow + (int64_t{1} << line.RangeLength));
            if (line.Kind == jbig2::THuffmanLineKind::Normal) lowest = std::min(lowest, line.RangeLow);
        }
        EXPECT_DOUBLE_EQ(kraft, 1.0) << "B." << n;
        std::sort(ranges.begin(), ranges.end());
        for (size_t i = 1; i < ranges.size(); ++i) EXPECT_EQ(ranges[i - 1].second, ranges[i].first) << "B." << n;
        for (const jbig2::THuffmanLine& line : table.Lines()) {
            if (line.Kind == jbig2::THuffmanLineKind::Lower) {
                EXPECT_EQ(line.RangeLow, lowest - 1) << "B." << n;
            }
            if (line.Kind == jbig2::THuffmanLineKind::Normal && line.RangeLength == 32) {
                EXPECT_EQ(line.RangeLow, ranges.back().second) << "B." << n;
            }
        }
    }
    // Codes as T.88 lists them for B.1 (0, 10, 110, 111) and the out-of-band code of B.8 (01).
    const auto& b1 = jbig2::StandardHuffmanTable(1).Lines();
    EXPECT_EQ(b1[0].Code, 0u);
    EXPECT_EQ(b1[1].Code, 2u);
    EXPECT_EQ(b1[2].Code, 6u);
    EXPECT_EQ(b1[3].Code, 7u);
    EXPECT_EQ(jbig2::StandardHuffmanTable(8).Lines().back().Code, 1u);
}

}  // namespace
}  // namespace brinvale
