/*
 * Checks the little-endian TIFF wrapper built around CCITT fax data, the blank Group 4 data maker
 * and the libtiff-based reader. Helpers read the wrapper's directory without the code under test.
 * PBMRows supplies each fixture's reference rows. Tests compare the directory entries with fixed
 * layouts and compression tags for each coding, then read the wrapped fixtures back through
 * tiffcp, tiff2pdf with pdfimages and our own reader. The reader must return pixels as 0xAARRGGBB
 * and refuse bad or oversized input without printing.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "pdf/image/DravikCCITT.h"
#include "pdf/image/DravikTIFF.h"

namespace brinvale {
namespace {

using testsupport::ReadFileBytes;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TTempDir;

const std::string kDir = std::string(BRINVALE_FIXTURES) + "/image-codecs/ccitt/";

// Little-endian 16-bit read at the given offset.
uint32_t U16(const std::string& file, size_t at) {
    return static_cast<uint8_t>(file[at]) | static_cast<uint8_t>(file[at + 1]) << 8;
}
// Little-endian 32-bit read built from two 16-bit halves.
uint32_t U32(const std::string& file, size_t at) { return U16(file, at) | U16(file, at + 2) << 16; }

// The directory of a little-endian TIFF as tag -> value (first two bytes for SHORTs).
std::vector<std::pair<uint32_t, uint32_t>> Directory(const std::string& file) {
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    // The first directory's offset is at byte 4. Its entry count comes first, then 12-byte
    // entries.
    const size_t at = U32(file, 4);
    for (uint32_t i = 0; i < U16(file, at); ++i) {
        const size_t e = at + 2 + 12 * i;
        // A field of type 3 (SHORT) keeps its value in the first two bytes of the value field; any
        // other type is read as 32 bits.
        entries.emplace_back(U16(file, e), U16(file, e + 2) == 3 ? U16(file, e + 8) : U32(file, e + 8));
    }
    return entries;
}

// UINT32_MAX stands for an absent tag, which the tests below compare against.
uint32_t TagValue(const std::string& file, uint32_t tag) {
    for (const auto& [t, v] : Directory(file))
        if (t == tag) return v;
    return UINT32_MAX;
}

// Reads the magic word, width and height as whitespace-separated tokens. Everything after the one
// byte following the height is returned as the packed rows.
std::string PBMRows(const std::string& path, int& width, int& height) {
    const std::string file = ReadFileBytes(path);
    std::istringstream header(file);
    std::string magic;
    header >> magic >> width >> height;
    return file.substr(static_cast<size_t>(header.tellg()) + 1);
}

TEST(DravikTIFF, LayoutWithoutAndWithResolution) {
    TPDFTIFFMaker maker;
    maker.StripData = std::string(100, 'x');
    maker.Columns = 40;
    maker.Rows = 20;
    // Coding 1 gives compression 4 and a T6Options entry of 0, as the expected directory shows.
    maker.Coding = 1;
    maker.XResolution = maker.YResolution = 0;
    std::string file = maker.SaveToString();
    EXPECT_EQ(file.substr(0, 4), std::string("II*\0", 4));
    // The 100-byte strip sits at offset 128 and the directory at 288. Eleven 12-byte entries, the
    // count and a zero next-directory offset make the file 426 bytes long.
    EXPECT_EQ(U32(file, 4), 288u);
    EXPECT_EQ(U16(file, 288), 11u);
    EXPECT_EQ(file.size(), 288u + 2 + 11 * 12 + 4);
    EXPECT_EQ(U32(file, file.size() - 4), 0u);
    EXPECT_EQ(file.substr(128, 100), maker.StripData);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {256, 40}, {257, 20}, {258, 1}, {259, 4}, {262, 0}, {266, 1}, {273, 128}, {277, 1}, {278, 20}, {279, 100}, {293, 0}};
    EXPECT_EQ(Directory(file), expected);

    maker.XResolution = maker.YResolution = 96;
    file = maker.SaveToString();
    // Resolution adds three entries (282, 283, 296) and moves the directory to 320. The two
    // rationals 96/1 are stored at 256 and 264.
    EXPECT_EQ(U32(file, 4), 320u);
    EXPECT_EQ(U16(file, 320), 14u);
    EXPECT_EQ(TagValue(file, 282), 256u);
    EXPECT_EQ(TagValue(file, 283), 264u);
    EXPECT_EQ(TagValue(file, 296), 2u);
    EXPECT_EQ(U32(file, 256), 96u);
    EXPECT_EQ(U32(file, 260), 1u);
    EXPECT_EQ(U32(file, 264), 96u);
    EXPECT_EQ(U32(file, 268), 1u);
    // The gaps are zero.
    EXPECT_EQ(file.substr(8, 120), std::string(120, '\0'));

    // The stream starts out longer than the file. SaveToStream must leave exactly the file's bytes
    // in it, with nothing of the old content after it.
    TMemoryStream stream("stale bytes that are longer than nothing at all, and then some more of them..................."
                         "................................................................................................"
                         "................................................................................................"
                         "................................................................................................");
    maker.SaveToStream(stream);
    EXPECT_EQ(stream.Bytes(), file);
}

TEST(DravikTIFF, CompressionAndOptionsPerCoding) {
    struct TCase {
        uint8_t Coding;
        bool ByteAlign;
        uint32_t Compression, T4Options, T6Options;
    };
    // Coding 1 gives compression 4 with T6Options 0. Coding 4 gives 3 with T4Options 0, and coding
    // 5 gives 3 with T4Options 1; ByteAlign adds 4 to either. Coding 3 gives 5 with no options.
    // Coding 0 writes no compression tag.
    const TCase cases[] = {{1, false, 4, UINT32_MAX, 0}, {1, true, 4, UINT32_MAX, 0}, {4, false, 3, 0, UINT32_MAX},
                           {4, true, 3, 4, UINT32_MAX},  {5, false, 3, 1, UINT32_MAX}, {5, true, 3, 5, UINT32_MAX},
                           {3, false, 5, UINT32_MAX, UINT32_MAX}, {0, false, UINT32_MAX, UINT32_MAX, UINT32_MAX}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Coding) * 10 + c.ByteAlign);
        TPDFTIFFMaker maker;
        maker.StripData = "ab";
        maker.Coding = c.Coding;
        maker.ByteAlign = c.ByteAlign;
        maker.Photometric = true;
        const std::string file = maker.SaveToString();
        EXPECT_EQ(TagValue(file, 259), c.Compression);
        EXPECT_EQ(TagValue(file, 292), c.T4Options);
        EXPECT_EQ(TagValue(file, 293), c.T6Options);
        // Photometric set gives PhotometricInterpretation 1 in every case.
        EXPECT_EQ(TagValue(file, 262), 1u);
    }
}

TEST(DravikTIFF, BlankGroup4Data) {
    // The first argument has no effect: 10 rows give two 0xFF bytes, and 0 or negative rows give
    // one.
    EXPECT_EQ(MakeBlankGroup4Data("ignored", 10, 1728), "\xFF\xFF");
    EXPECT_EQ(MakeBlankGroup4Data("", 0, 0), "\xFF");
    EXPECT_EQ(MakeBlankGroup4Data("", -5, 0), "\xFF");
    // Our own decoder reads it as white rows.
    TDVKCCITTDecoder decoder(1728, 100, 1, false, false);
    TCCITTByteArray output;
    EXPECT_TRUE(decoder.DecodeGroup4(output, MakeBlankGroup4Data("", 100, 1728)));
    // 1728 columns pack into 216 bytes a row, so 100 rows decode to 21600 zero bytes.
    EXPECT_EQ(output, TCCITTByteArray(100 * 216, 0));
}

// The wrapped fixtures, read back by libtiff's own tools and by our libtiff reader, give the fixture's
// picture; BlackIsZero reads it inverted.
TEST(DravikTIFF, WrappedFaxDataReadsBackThroughLibtiff) {
    // The tiffcp comparison runs only where the tool exists; the reader check always runs.
    const bool haveTools = testsupport::HaveTool("command -v tiffcp");
    struct TCase {
        const char* File;
        uint8_t Coding;
    };
    TTempDir dir;
    for (const TCase& c : {TCase{"text-tiffcp-g4.fax", 1}, TCase{"noise-tiffcp-g3-1d.fax", 4},
                           TCase{"noise-tiffcp-g3-2d.fax", 5}, TCase{"text-gs-k-1.fax", 1}}) {
        SCOPED_TRACE(c.File);
        int width = 0, height = 0;
        const std::string name = std::string(c.File);
        // The text before the first '-' names the reference, so "text-tiffcp-g4.fax" reads
        // "text.pbm".
        const std::string expected = PBMRows(kDir + name.substr(0, name.find('-')) + ".pbm", width, height);
        TPDFTIFFMaker maker;
        maker.StripData = ReadFileBytes(kDir + c.File);
        maker.Columns = static_cast<uint32_t>(width);
        maker.Rows = static_cast<uint32_t>(height);
        maker.Coding = c.Coding;
        maker.XResolution = maker.YResolution = 0;
        const std::string file = maker.SaveToString();

        if (haveTools) {
            const std::string in = dir.Write("wrapped.tif", file), out = dir.File("plain.tif");
            // tiffcp -c none rewrites the file uncompressed, so its strip (found through tag 273)
            // can be compared with the reference rows byte for byte.
            ASSERT_EQ(RunCommand("tiffcp -c none " + ShellQuote(in) + " " + ShellQuote(out) + " 2>&1").ExitCode, 0);
            const std::string plain = ReadFileBytes(out);
            const size_t strip = TagValue(plain, 273);
            EXPECT_TRUE(plain.substr(strip, expected.size()) == expected);
        }

        for (bool blackIsZero : {false, true}) {
            maker.Photometric = blackIsZero;
            TTIFFImage image;
            std::vector<std::string> messages;
            ASSERT_TRUE(ReadTIFFImage(maker.SaveToString(), image, &messages));
            ASSERT_EQ(image.Width, width);
            ASSERT_EQ(image.Height, height);
            // Rows are packed to whole bytes, so a 100-pixel row takes (100 + 7) / 8 = 13 bytes.
            const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
            int wrong = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // Bit 7 - x % 8 of the row's byte x / 8 holds pixel x, most significant bit
                    // first.
                    const bool black = (static_cast<uint8_t>(expected[y * rowBytes + x / 8]) >> (7 - x % 8)) & 1;
                    // A set PBM bit is black. With BlackIsZero it reads as white instead, hence
                    // the comparison against blackIsZero.
                    const uint32_t expectedPixel = (black != blackIsZero) ? 0xFF000000u : 0xFFFFFFFFu;
                    wrong += image.Pixels[static_cast<size_t>(y) * width + x] != expectedPixel;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// Our wrapper around the fixtures' code bytes, made into a PDF by tiff2pdf (which passes the fax data
// through with its parameters) and decoded by poppler's pdfimages: the picture our own decoder makes.
TEST(DravikTIFF, Tiff2pdfAndPdfimagesAgreeWithTheDecoder) {
    struct TCase {
        const char* File;
        uint8_t Coding;
        int K;
    };
    TTempDir dir;
    for (const TCase& c : {TCase{"text-tiffcp-g4.fax", 1, -1}, TCase{"text-tiffcp-g3-1d.fax", 4, 0},
                           TCase{"noise-tiffcp-g3-2d.fax", 5, 1}, TCase{"runs-tiffcp-g4.fax", 1, -1}}) {
        SCOPED_TRACE(c.File);
        const std::string name(c.File);
        int width = 0, height = 0;
        PBMRows(kDir + name.substr(0, name.find('-')) + ".pbm", width, height);
        TPDFTIFFMaker maker;
        maker.StripData = ReadFileBytes(kDir + name);
        maker.Columns = static_cast<uint32_t>(width);
        maker.Rows = static_cast<uint32_t>(height);
        maker.Coding = c.Coding;
        maker.XResolution = maker.YResolution = 0;
        const std::string tif = dir.Write("in.tif", maker.SaveToString());
        const std::string pdf = dir.File("out.pdf"), prefix = dir.File("img");
        ASSERT_EQ(RunCommand("tiff2pdf -o " + ShellQuote(pdf) + " " + ShellQuote(tif) + " 2>&1").ExitCode, 0);
        ASSERT_EQ(RunCommand("pdfimages " + ShellQuote(pdf) + " " + ShellQuote(prefix)).ExitCode, 0);
        int w = 0, h = 0;
        std::string poppler = PBMRows(prefix + "-000.pbm", w, h);
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);

        TDVKCCITTDecoder decoder(width, height, 1, false, false);
        TCCITTByteArray ours;
        // K picks the decoder: negative for Group 4, 0 for one-dimensional Group 3, positive for
        // two-dimensional Group 3.
        if (c.K < 0)
            EXPECT_TRUE(decoder.DecodeGroup4(ours, maker.StripData));
        else if (c.K == 0)
            decoder.DecodeGroup3OneD(ours, maker.StripData);
        else
            decoder.DecodeGroup3TwoD(ours, maker.StripData);
        // pdfimages sets the padding bits after the last column; they carry no pixel.
        const size_t rowBytes = decoder.RowBytes();
        // For a width of 100, 100 % 8 = 4 gives 0xFF >> 4 = 0x0F: the four low bits of each row's
        // last byte lie past the last column. A width divisible by 8 has no padding.
        const auto pad = static_cast<uint8_t>(width % 8 ? 0xFF >> (width % 8) : 0);
        ASSERT_EQ(poppler.size(), ours.size());
        // (r + 1) * rowBytes - 1 is the last byte of row r; its padding bits are cleared before
        // comparing.
        for (size_t r = 0; r < static_cast<size_t>(height); ++r) poppler[(r + 1) * rowBytes - 1] &= static_cast<char>(~pad);
        EXPECT_TRUE(poppler == std::string(ours.begin(), ours.end()));
    }
}

TEST(DravikTIFF, ReaderGivesBlueGreenRedAlphaInMemory) {
    TTIFFImage image;
    ASSERT_TRUE(ReadTIFFImage(ReadFileBytes(kDir + "rgb-4x1.tif"), image));
    ASSERT_EQ(image.Width, 4);
    ASSERT_EQ(image.Height, 1);
    // Pixels are 0xAARRGGBB values: red, green, blue and white, all opaque.
    EXPECT_EQ(image.Pixels, (std::vector<uint32_t>{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}));
    const auto* bytes = reinterpret_cast<const uint8_t*>(image.Pixels.data());
    // On a little-endian host the red pixel's bytes lie in memory as blue, green, red, alpha: 00
    // 00 ff ff.
    EXPECT_EQ(testsupport::ToHex(std::string(bytes, bytes + 4)), "0000ffff");  // blue, green, red, alpha of red
}

TEST(DravikTIFF, ReaderRefusesBadDataQuietly) {
    TPDFTIFFMaker huge;
    huge.StripData = MakeBlankGroup4Data("", 8, 0);
    huge.Coding = 1;
    // 100000 x 100000 is 10^10 pixels, over the reader's default pixel limit.
    huge.Columns = 100000;
    huge.Rows = 100000;
    TPDFTIFFMaker empty = huge;
    empty.Columns = 0;
    TPDFTIFFMaker damaged;
    // Nine zero bytes as the strip: a picture that still reads, as its case expects.
    damaged.StripData = "\x00\x00\x00\x00\x00\x00\x00\x00\x00";
    damaged.Coding = 1;
    damaged.Columns = 64;
    damaged.Rows = 64;
    struct TCase {
        const char* Name;
        std::string Data;
        bool Readable;
    };
    const TCase cases[] = {{"empty", "", false},
                           {"not a TIFF", "GIF89a and some more bytes", false},
                           {"cut header", std::string("II*\0\x08\0\0", 7), false},
                           {"over the pixel limit", huge.SaveToString(), false},
                           {"no width", empty.SaveToString(), false},
                           {"damaged strip", damaged.SaveToString(), true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTIFFImage image;
        std::vector<std::string> messages;
        testing::internal::CaptureStderr();
        // Every case must leave the standard error empty. An unreadable one must also leave the
        // image without width or pixels.
        const bool read = ReadTIFFImage(c.Data, image, &messages);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(read, c.Readable);
        if (!c.Readable) {
            EXPECT_EQ(image.Width, 0);
            EXPECT_TRUE(image.Pixels.empty());
        }
    }
    // libtiff refuses strip tables shorter than the picture's size announces: a file of 122 bytes naming
    // 16,777,216 strips of one row makes it allocate nothing for them. Tables of every strip read.
    const std::string hostile = std::string(BRINVALE_FIXTURES) + "/image-codecs/hostile/";
    TTIFFImage strips;
    std::vector<std::string> messages;
    EXPECT_FALSE(ReadTIFFImage(ReadFileBytes(hostile + "strips-16m.tif"), strips, &messages));
    ASSERT_FALSE(messages.empty());
    // The first message carries libtiff's "Incorrect count" for the too-short strip table.
    EXPECT_NE(messages[0].find("Incorrect count"), std::string::npos) << messages[0];
    ASSERT_TRUE(ReadTIFFImage(ReadFileBytes(hostile + "strips-40.tif"), strips));
    ASSERT_EQ(strips.Height, 40);
    for (int y : {0, 17, 39})
        for (int x = 0; x < 4; ++x) {
            // The 40-strip file holds grey x * 60 + y * 5 mod 256. For x = 3, y = 39 that is 375
            // mod 256 = 119, giving 0xFF777777.
            const uint32_t v = static_cast<uint32_t>(x * 60 + y * 5) % 256;
            EXPECT_EQ(strips.Pixels[static_cast<size_t>(y) * 4 + x], 0xFF000000u | v << 16 | v << 8 | v);
        }
    // The pixel limit is the caller's.
    TTIFFImage image;
    // The fourth argument is the pixel limit: 64 * 64 - 1 = 4095 refuses the 4096-pixel picture,
    // and 4096 admits it.
    EXPECT_FALSE(ReadTIFFImage(damaged.SaveToString(), image, nullptr, 64 * 64 - 1));
    EXPECT_TRUE(ReadTIFFImage(damaged.SaveToString(), image, nullptr, 64 * 64));
}

}  // namespace
}  // namespace brinvale
