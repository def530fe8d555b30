#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "pdf/image/DravikCCITT.h"

namespace brinvale {
namespace {

using testsupport::ReadFileBytes;

const std::string kDir = std::string(BRINVALE_FIXTURES) + "/image-codecs/ccitt/";

enum class TCoding { Group3OneD, Group3TwoD, Group4 };

TCoding CodingOfK(int k) { return k < 0 ? TCoding::Group4 : (k == 0 ? TCoding::Group3OneD : TCoding::Group3TwoD); }

struct TDecoded {
    TCCITTByteArray Output;
    bool Result = true;
    int32_t RowsDecoded = 0;
};

TDecoded Decode(TCoding coding, const std::string& data, int32_t columns, int32_t rows, bool byteAlign = false,
                int32_t fillOrder = 1, bool paddedEOL = false) {
    TDVKCCITTDecoder decoder(columns, rows, fillOrder, byteAlign, paddedEOL);
    TDecoded decoded;
    switch (coding) {
        case TCoding::Group3OneD: decoder.DecodeGroup3OneD(decoded.Output, data); break;
        case TCoding::Group3TwoD: decoder.DecodeGroup3TwoD(decoded.Output, data); break;
        case TCoding::Group4: decoded.Result = decoder.DecodeGroup4(decoded.Output, data); break;
    }
    decoded.RowsDecoded = decoder.RowsDecoded();
    return decoded;
}

// The pixel rows of a binary PBM (1 = black, rows padded to whole bytes: the decoder's own layout).
std::string PBMRows(const std::string& path) {
    const std::string file = ReadFileBytes(path);
    std::istringstream header(file);
    std::string magic;
    int width = 0, height = 0;
    header >> magic >> width >> height;
    const size_t start = static_cast<size_t>(header.tellg()) + 1;
    return file.substr(start, static_cast<size_t>(height) * ((width + 7) / 8));
}

std::string AsString(const TCCITTByteArray& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct TFixture {
    std::string File;
    int K = 0;
    bool ByteAlign = false;
    int32_t Columns = 0;
    int32_t Rows = 0;
    std::string Expected;
};

std::vector<TFixture> Manifest() {
    std::vector<TFixture> cases;
    std::ifstream in(kDir + "manifest.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        TFixture f;
        int align = 0;
        fields >> f.File >> f.K >> align >> f.Columns >> f.Rows >> f.Expected;
        f.ByteAlign = align != 0;
        cases.push_back(f);
    }
    return cases;
}

TFixture FixtureNamed(const std::string& file) {
    for (const auto& f : Manifest())
        if (f.File == file) return f;
    ADD_FAILURE() << "no fixture " << file;
    return {};
}

// Bytes from a text of 0s and 1s (spaces ignored), the last byte padded with zero bits.
std::string Bits(std::string_view text) {
    std::string out;
    int count = 0;
    unsigned acc = 0;
    for (char c : text) {
        if (c != '0' && c != '1') continue;
        acc = acc << 1 | static_cast<unsigned>(c == '1');
        if (++count % 8 == 0) {
            out.push_back(static_cast<char>(acc));
            acc = 0;
        }
    }
    if (count % 8) out.push_back(static_cast<char>(acc << (8 - count % 8)));
    return out;
}

// Bit offsets of every EOL code (eleven or more zeros and a 1: the offset of the twelve-bit code).
std::vector<size_t> EOLOffsets(const std::string& data) {
    std::vector<size_t> offsets;
    size_t zeros = 0;
    for (size_t p = 0; p < data.size() * 8; ++p) {
        const bool one = (static_cast<uint8_t>(data[p / 8]) >> (7 - p % 8)) & 1;
        if (one && zeros >= 11) offsets.push_back(p - 11);
        zeros = one ? 0 : zeros + 1;
    }
    return offsets;
}

// The data up to a bit offset, followed by the given bits.
std::string SpliceBits(const std::string& data, size_t bitOffset, std::string_view tail) {
    std::string bits;
    for (size_t p = 0; p < bitOffset; ++p) bits += ((static_cast<uint8_t>(data[p / 8]) >> (7 - p % 8)) & 1) ? '1' : '0';
    return Bits(bits + std::string(tail));
}

TEST(DravikCCITT, EveryFixtureDecodesToThePictureLibtiffAndGhostscriptDecode) {
    const auto cases = Manifest();
    ASSERT_GE(cases.size(), 30u);
    for (const auto& f : cases) {
        SCOPED_TRACE(f.File);
        const std::string data = ReadFileBytes(kDir + f.File);
        const TDecoded decoded = Decode(CodingOfK(f.K), data, f.Columns, f.Rows, f.ByteAlign);
        EXPECT_TRUE(decoded.Result);
        EXPECT_EQ(decoded.RowsDecoded, f.Rows);
        EXPECT_TRUE(AsString(decoded.Output) == PBMRows(kDir + f.Expected));
    }
}

TEST(DravikCCITT, FillOrderTwoReadsBitReversedBytes) {
    for (const char* file : {"text-tiffcp-g4.fax", "text-tiffcp-g3-1d.fax", "noise-tiffcp-g3-2d.fax"}) {
        SCOPED_TRACE(file);
        const TFixture f = FixtureNamed(file);
        std::string data = ReadFileBytes(kDir + f.File);
        for (char& c : data) {
            uint8_t b = static_cast<uint8_t>(c), r = 0;
            for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
            c = static_cast<char>(r);
        }
        const TDecoded decoded = Decode(CodingOfK(f.K), data, f.Columns, f.Rows, false, 2);
        EXPECT_TRUE(AsString(decoded.Output) == PBMRows(kDir + f.Expected));
    }
}

TEST(DravikCCITT, PaddedEOLReadsFilledGroup3AndSwitchesOffForUnpaddedData) {
    for (const char* file : {"text-tiffcp-g3-2d-fill.fax", "runs-tiffcp-g3-2d-fill.fax", "text-tiffcp-g3-2d.fax"}) {
        SCOPED_TRACE(file);
        const TFixture f = FixtureNamed(file);
        const TDecoded decoded =
            Decode(TCoding::Group3TwoD, ReadFileBytes(kDir + f.File), f.Columns, f.Rows, false, 1, true);
        EXPECT_TRUE(AsString(decoded.Output) == PBMRows(kDir + f.Expected));
    }
}

TEST(DravikCCITT, OutputHoldsRowsOfColumnsWhateverTheData) {
    const TFixture f = FixtureNamed("text-tiffcp-g4.fax");
    const std::string data = ReadFileBytes(kDir + f.File);
    // More rows than the data holds: they stay white and decoding stops at the data's end.
    const TDecoded tall = Decode(TCoding::Group4, data, f.Columns, 100000);
    EXPECT_TRUE(tall.Result);
    EXPECT_EQ(tall.RowsDecoded, f.Rows);
    ASSERT_EQ(tall.Output.size(), 100000u * 26);
    EXPECT_TRUE(AsString(tall.Output).substr(0, 61 * 26) == PBMRows(kDir + f.Expected));
    EXPECT_TRUE(std::all_of(tall.Output.begin() + 61 * 26, tall.Output.end(), [](uint8_t b) { return b == 0; }));
    // Fewer rows than the data holds.
    const TDecoded shortRows = Decode(TCoding::Group4, data, f.Columns, 10);
    EXPECT_TRUE(AsString(shortRows.Output) == PBMRows(kDir + f.Expected).substr(0, 10 * 26));
    // Columns wider than the picture (a /Columns larger than /Width): the buffer has room for every column.
    TDVKCCITTDecoder wide(4000, 61, 1, false, false);
    TCCITTByteArray output;
    wide.DecodeGroup4(output, data);
    EXPECT_EQ(output.size(), 61u * 500);
}

TEST(DravikCCITT, UnusableSizesAreRefusedUpFront) {
    struct TCase {
        int32_t Columns, Rows;
        bool Valid;
    };
    for (const TCase& c : {TCase{1, 0, true}, TCase{1728, 2200, true}, TCase{kCCITTMaxColumns, 1, true},
                           TCase{0, 10, false}, TCase{-1728, 10, false}, TCase{kCCITTMaxColumns + 1, 1, false},
                           TCase{1728, -1, false}, TCase{1728, INT32_MAX, false}, TCase{INT32_MAX, INT32_MAX, false}}) {
        SCOPED_TRACE(std::to_string(c.Columns) + " x " + std::to_string(c.Rows));
        EXPECT_EQ(TDVKCCITTDecoder::ValidGeometry(c.Columns, c.Rows), c.Valid);
        if (c.Valid)
            EXPECT_NO_THROW(TDVKCCITTDecoder(c.Columns, c.Rows, 1, false, false));
        else
            EXPECT_THROW(TDVKCCITTDecoder(c.Columns, c.Rows, 1, false, false), EInvalidOperation);
    }
    EXPECT_FALSE(TDVKCCITTDecoder::ValidGeometry(1728, 1000, 1000 * 216 - 1));
    EXPECT_TRUE(TDVKCCITTDecoder::ValidGeometry(1728, 1000, 1000 * 216));
}

// Measuring where coded rows end costs what the codes read do: a row a million columns wide coded in one
// bit, rows by the billion of which the data holds one, measured by a decoder given no output limit.
TEST(DravikCCITT, CodedEndFollowsTheCodesReadNotTheSizeGiven) {
    // One white row (a vertical code), then the end-of-block code; a comment after it.
    const std::string row("\x80\x08\x00\x80", 4);
    struct TCase {
        int32_t Columns, Rows;
    };
    for (const TCase& c : {TCase{kCCITTMaxColumns, 1}, TCase{kCCITTMaxColumns, 1 << 30}, TCase{8, INT32_MAX}}) {
        SCOPED_TRACE(std::to_string(c.Columns) + " x " + std::to_string(c.Rows));
        TDVKCCITTDecoder measure(c.Columns, c.Rows, 1, false, false, SIZE_MAX);
        const TCodedEnd end = measure.CodedEnd(row + "\nEI %", -1);
        EXPECT_EQ(end.Stop, c.Rows == 1 ? TCodedStop::Complete : TCodedStop::Marked);
        EXPECT_EQ(end.Read, row.size());
        EXPECT_EQ(measure.RowsDecoded(), 1);
    }
    // Rows that are not all there run out.
    TDVKCCITTDecoder measure(8, 4, 1, false, false, SIZE_MAX);
    EXPECT_EQ(measure.CodedEnd(std::string("\x80\x00", 2), -1).Stop, TCodedStop::RanOut);
}

// Rows that no EOL codes close end where readers have read: they load the bits of the longest code before
// they read one, so the bytes holding 13 bits from where the last code began are taken, "EI" among them
// when it follows closely. Rows that EOL codes close end after them.
TEST(DravikCCITT, RowsThatNoEOLCodesCloseEndWhereReadersHaveRead) {
    const struct {
        const char* Name;
        std::string Data;
        int32_t K;
        size_t Read;
    } cases[] = {
        // Group 4, one white row of 8: its V0 code is bit 0; bits 0..12 are the first two bytes.
        {"Group 4, then EI", "\x80" "EI Q", -1, 2},
        // Two rows (V0 V0), the second code at bit 1: bits 1..13 are still the first two bytes.
        {"Group 4, two rows, then EI", "\xC0" "EI Q", -1, 2},
        // Modified Huffman, white 3 (1000) then black 5 (0011, from bit 4): bits 4..16 reach byte 2.
        {"one-dimensional, then EI", "\x83" "EI Q", 0, 3},
        // Group 4, one row closed by its end-of-block code: nothing is taken past it.
        {"Group 4 and its end-of-block code", std::string("\x80\x08\x00\x80", 4) + "EI Q", -1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const int32_t rows = std::string_view(c.Name).find("two rows") != std::string_view::npos ? 2 : 1;
        TDVKCCITTDecoder measure(8, rows, 1, false, false, SIZE_MAX);
        const TCodedEnd end = measure.CodedEnd(c.Data, c.K);
        EXPECT_EQ(end.Stop, TCodedStop::Complete);
        EXPECT_EQ(end.Read, c.Read);
    }
}

TEST(DravikCCITT, Group4EndOfBlockLeavesTheRestWhite) {
    // 8 columns, 4 rows: a black row (H: white 0, black 8), the same again (V0 V0), then EOFB.
    const std::string data = Bits("001 00110101 000101  1 1  000000000001 000000000001");
    const TDecoded decoded = Decode(TCoding::Group4, data, 8, 4);
    EXPECT_TRUE(decoded.Result);
    EXPECT_EQ(testsupport::ToHex(AsString(decoded.Output)), "ffff0000");
    EXPECT_EQ(decoded.RowsDecoded, 2);
}

TEST(DravikCCITT, Group4BadExtensionBlanksEverythingAndFails) {
    // A black row, then an extension code other than uncompressed mode.
    const std::string data = Bits("001 00110101 000101  0000001 010 11111111 11111111");
    const TDecoded decoded = Decode(TCoding::Group4, data, 8, 3);
    EXPECT_FALSE(decoded.Result);
    ASSERT_EQ(decoded.Output.size(), 3u);
    EXPECT_EQ(testsupport::ToHex(AsString(decoded.Output)), "000000");
}

TEST(DravikCCITT, Group4HorizontalRunErrorsFail) {
    // An EOL where the white run of a horizontal code should be, and an invalid white code; data follows
    // both, so neither is the end of the data.
    for (const char* bits : {"001 000000000001 11111111 11111111", "001 00000000 1111 11111111 11111111"}) {
        SCOPED_TRACE(bits);
        const TDecoded decoded = Decode(TCoding::Group4, Bits(bits), 16, 2);
        EXPECT_FALSE(decoded.Result);
    }
}

TEST(DravikCCITT, Group4UncompressedMode) {
    // Enter; "1" black; "001" two white and a black; "000001" five white; "00000001" + 1: one white, exit,
    // next run black; then H with black 3 and white 3. Second row: seven V0 codes repeat the first.
    const std::string data = Bits("0000001 111  1  001  000001  00000001 1  001 10 1000   1111111");
    const TDecoded decoded = Decode(TCoding::Group4, data, 16, 2);
    EXPECT_TRUE(decoded.Result);
    EXPECT_EQ(testsupport::ToHex(AsString(decoded.Output)), "90389038");
}

TEST(DravikCCITT, Group4CutShortKeepsTheRowsBeforeTheCut) {
    const TFixture f = FixtureNamed("text-tiffcp-g4.fax");
    const std::string data = ReadFileBytes(kDir + f.File);
    const std::string expected = PBMRows(kDir + f.Expected);
    for (size_t keep : {size_t{0}, size_t{1}, data.size() / 3, data.size() / 2, data.size() - 1}) {
        SCOPED_TRACE(keep);
        const TDecoded decoded = Decode(TCoding::Group4, data.substr(0, keep), f.Columns, f.Rows);
        EXPECT_TRUE(decoded.Result);
        // Every row before the one the data ended in is exact.
        const size_t whole = static_cast<size_t>(std::max(decoded.RowsDecoded - 1, 0)) * 26;
        EXPECT_TRUE(AsString(decoded.Output).substr(0, whole) == expected.substr(0, whole));
    }
}

TEST(DravikCCITT, OneDimensionalDataTurningInvalidKeepsTheRowsBefore) {
    const TFixture f = FixtureNamed("text-tiffcp-g3-1d.fax");
    const std::string data = ReadFileBytes(kDir + f.File);
    const auto eols = EOLOffsets(data);
    ASSERT_GT(eols.size(), 11u);
    // Row 10 begins with eight zeros and 1111: no white code, no EOL. Plenty of data follows.
    const std::string damaged = SpliceBits(data, eols[10] + 12, "00000000 1111 11111111 11111111 11111111");
    const TDecoded decoded = Decode(TCoding::Group3OneD, damaged, f.Columns, f.Rows);
    const std::string expected = PBMRows(kDir + f.Expected);
    EXPECT_TRUE(AsString(decoded.Output).substr(0, 10 * 26) == expected.substr(0, 10 * 26));
    EXPECT_TRUE(std::all_of(decoded.Output.begin() + 10 * 26, decoded.Output.end(), [](uint8_t b) { return b == 0; }));
}

TEST(DravikCCITT, TwoDimensionalGroup3Errors) {
    struct TCase {
        const char* Bits;
        const char* Message;
    };
    // Columns 8. "10011" is a white run of 8: a whole white row.
    const TCase cases[] = {
        {"000000000001 0 1 11111111", "First scanline must be 1D encoded."},
        {"11111111 11111111", "EOL not found"},
        {"", "EOL not found"},
        {"000000000001 1 10011 000000000001 0 0000001 111 11111111 11111111", 
         "Invalid code encountered while decoding 2D group 3 compressed data."},
        {"000000000001 1 10011 000000000001 0 001 000000000001 11111111 11111111",
         "EOL code word encountered in White run."},
        {"000000000001 1 10011 000000000001 0 001 0111 000000000001 11111111 11111111",
         "EOL code word encountered in Black run."},
        {"000000000001 1 00000000 1111 11111111 11111111", "Invalid code encountered."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Bits);
        try {
            Decode(TCoding::Group3TwoD, Bits(c.Bits), 8, 4);
            ADD_FAILURE() << "no error";
        } catch (const EInvalidOperation& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
}

TEST(DravikCCITT, TwoDimensionalGroup3EndsQuietlyWhereTheDataEnds) {
    const TFixture f = FixtureNamed("text-tiffcp-g3-2d.fax");
    const std::string data = ReadFileBytes(kDir + f.File);
    const std::string expected = PBMRows(kDir + f.Expected);
    // Taller than the data: the trailing EOLs give white rows, then no EOL is left.
    const TDecoded tall = Decode(TCoding::Group3TwoD, data, f.Columns, 500);
    EXPECT_TRUE(AsString(tall.Output).substr(0, expected.size()) == expected);
    // Cut anywhere after the first row.
    for (size_t keep : {data.size() / 4, data.size() / 2, data.size() - 3}) {
        SCOPED_TRACE(keep);
        TDecoded cut;
        EXPECT_NO_THROW(cut = Decode(TCoding::Group3TwoD, data.substr(0, keep), f.Columns, f.Rows));
        const size_t whole = static_cast<size_t>(std::max(cut.RowsDecoded - 1, 0)) * 26;
        EXPECT_TRUE(AsString(cut.Output).substr(0, whole) == expected.substr(0, whole));
    }
}

TEST(DravikCCITT, FillOrderOtherThanOneOrTwo) {
    const TFixture f = FixtureNamed("text-tiffcp-g4.fax");
    const std::string data = ReadFileBytes(kDir + f.File);
    const TDecoded group4 = Decode(TCoding::Group4, data, f.Columns, f.Rows, false, 3);
    EXPECT_FALSE(group4.Result);
    EXPECT_TRUE(std::all_of(group4.Output.begin(), group4.Output.end(), [](uint8_t b) { return b == 0; }));
    const TDecoded oneD = Decode(TCoding::Group3OneD, data, f.Columns, f.Rows, false, 0);
    EXPECT_EQ(oneD.RowsDecoded, 0);
    try {
        Decode(TCoding::Group3TwoD, data, f.Columns, f.Rows, false, 3);
        ADD_FAILURE() << "no error";
    } catch (const EInvalidOperation& e) {
        EXPECT_STREQ(e.what(), "tag must be either 1 or 2.");
    }
}

TEST(DravikCCITT, RowsThatMakeNoProgressEndTheImage) {
    // Horizontal codes with two empty runs never move a0: the changing-element list fills and decoding
    // ends instead of looping; the same for one-dimensional rows of empty runs.
    std::string bits;
    for (int i = 0; i < 64; ++i) bits += "001 00110101 0000110111 ";
    const TDecoded group4 = Decode(TCoding::Group4, Bits(bits), 8, 4);
    EXPECT_TRUE(group4.Result);
    bits.clear();
    for (int i = 0; i < 64; ++i) bits += "00110101 0000110111 ";
    const TDecoded oneD = Decode(TCoding::Group3OneD, Bits(bits), 8, 4);
    EXPECT_EQ(oneD.RowsDecoded, 1);
}

}  // namespace
}  // namespace brinvale
