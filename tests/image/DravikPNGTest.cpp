// The PNG writer and chunk reader, checked byte by byte and against Pillow.
#include <gtest/gtest.h>
#include <zlib.h>

#include "TestSupport.h"
#include "pdf/core/DravikFlate.h"
#include "pdf/image/DravikPNG.h"
#include "platform/PlatformStream.h"

namespace brinvale {
namespace {

using testsupport::FromHex;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TTempDir;

// Reads a big-endian 32-bit value at the given offset; the caller keeps it within the string.
uint32_t BE32(const std::string& s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint8_t(s[at + 3]);
}

// CrcOk records whether the stored CRC matches the one computed here.
struct TChunk {
    std::string Type;
    std::string Data;
    bool CrcOk;
};

// The chunks of a PNG file, read here independently of the reader under test.
std::vector<TChunk> Chunks(const std::string& png) {
    std::vector<TChunk> chunks;
    // Walking starts past the 8-byte signature and continues while a 12-byte frame (length, type,
    // CRC) still fits.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = BE32(png, at);
        TChunk c{png.substr(at + 4, 4), png.substr(at + 8, length), false};
        // The CRC covers the type and the data, not the length field.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4);
        c.CrcOk = crc == BE32(png, at + 8 + length);
        chunks.push_back(c);
        // The next chunk starts after its 4-byte length, 4-byte type, data and 4-byte CRC.
        at += 12 + length;
    }
    return chunks;
}

std::string Written(TPNGWriter& writer) {
    TMemoryStream stream;
    writer.SaveToStream(stream);
    return stream.Bytes();
}

// The default output for a 1 x 1 bitmap is exactly IHDR, pHYs, IDAT and IEND, with every CRC
// correct.
TEST(DravikPNG, AOneWhitePixelFileHasEveryChunkInPlace) {
    TBitmap white(1, 1);
    TPNGWriter writer(white);
    const std::string png = Written(writer);
    EXPECT_EQ(png.substr(0, 8), FromHex("89504E470D0A1A0A"));
    const std::vector<TChunk> chunks = Chunks(png);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].Type, "IHDR");
    // Width 1, height 1, bit depth 8, colour type 2, then zero compression, filter and interlace
    // bytes.
    EXPECT_EQ(chunks[0].Data, FromHex("00000001 00000001 08 02 00 00 00"));
    EXPECT_EQ(chunks[1].Type, "pHYs");
    EXPECT_EQ(chunks[1].Data, FromHex("00000001 00000001 01"));  // resolution 0: 1 pixel per metre
    EXPECT_EQ(chunks[2].Type, "IDAT");
    // A row is a filter byte 0 followed by three bytes of white.
    EXPECT_EQ(FlateDecompressString(chunks[2].Data, 100), FromHex("00FFFFFF"));
    EXPECT_EQ(chunks[3].Type, "IEND");
    EXPECT_EQ(chunks[3].Data, "");
    for (const TChunk& c : chunks) EXPECT_TRUE(c.CrcOk) << c.Type;
}

TEST(DravikPNG, ResolutionProfileAndMaskGoIntoTheirChunks) {
    TBitmap image(4, 2);
    image.Fill(0x0000FF);
    // With Fill(0x0000FF), the picture's pixels appear in the file as FF 00 00, red first.
    TBitmap mask(2, 1);  // a smaller mask is sampled from its corners
    mask.SetPixel(0, 0, 0x000000);
    mask.SetPixel(1, 0, 0xFFFFFF);
    TPNGWriter writer(image);
    writer.Resolution = 72;
    writer.SetAlphaMask(&mask, true);
    writer.SetICCProfile("profile bytes");
    const std::vector<TChunk> chunks = Chunks(Written(writer));
    ASSERT_EQ(chunks.size(), 5u);
    EXPECT_EQ(chunks[0].Data[9], 6);                            // RGBA
    // 72 dpi is 720000 / 254 = 2834 after truncation, plus 1 gives 2835 pixels per metre, written
    // for both axes.
    EXPECT_EQ(BE32(chunks[1].Data, 0), 72u * 10000 / 254 + 1);  // 2835
    EXPECT_EQ(chunks[2].Type, "iCCP");
    // iCCP holds the profile name, its terminating zero and a zero compression byte before the
    // deflated profile.
    EXPECT_EQ(chunks[2].Data.substr(0, 12), std::string("DVKProfile\0\0", 12));
    EXPECT_EQ(FlateDecompressString(chunks[2].Data.substr(12), 100), "profile bytes");
    const std::string rows = FlateDecompressString(chunks[3].Data, 100);
    // Each RGBA row is one filter byte plus 4 pixels of 4 bytes, 17 bytes, so two rows make 34.
    ASSERT_EQ(rows.size(), 2u * (1 + 4 * 4));
    // Bytes 1 to 4 are pixel 0 of row 0 and bytes 13 to 16 are pixel 3. They take the mask's left
    // and right corners.
    EXPECT_EQ(rows.substr(1, 4), FromHex("FF0000FF"));   // black mask, inverted: opaque
    EXPECT_EQ(rows.substr(13, 4), FromHex("FF000000"));  // white mask, inverted: transparent
    // An all-black mask inverted is opaque everywhere.
    TBitmap black(4, 2);
    black.Fill(0);
    TPNGWriter opaque(image);
    opaque.SetAlphaMask(&black, true);
    // Without a profile there is no iCCP, so IDAT is chunk 2.
    const std::string all = FlateDecompressString(Chunks(Written(opaque))[2].Data, 100);
    ASSERT_EQ(all.size(), 2u * 17);
    for (size_t row = 0; row < 2; ++row)
        for (size_t x = 0; x < 4; ++x) EXPECT_EQ(uint8_t(all[row * 17 + 1 + x * 4 + 3]), 255) << row << " " << x;
}

TEST(DravikPNG, PillowReadsWhatIsWritten) {
    if (!testsupport::HaveTool("/usr/bin/python3 -c 'import PIL'")) GTEST_SKIP() << "Pillow is not installed";
    TBitmap image(3, 2);
    image.SetPixel(0, 0, 0x0000FF);
    image.SetPixel(2, 1, 0xFF0000);
    TPNGWriter writer(image);
    TTempDir dir;
    const std::string path = dir.Write("out.png", Written(writer));
    const auto pil = RunCommand("/usr/bin/python3 -c \"import sys; from PIL import Image; im=Image.open(sys.argv[1]); "
                                "print(im.mode, im.size, im.getpixel((0, 0)), im.getpixel((2, 1)))\" " +
                                ShellQuote(path));
    // Pillow must see three-channel RGB, with 0x0000FF read as red and 0xFF0000 as blue.
    EXPECT_EQ(pil.Output, "RGB (3, 2) (255, 0, 0) (0, 0, 255)\n");
}

TEST(DravikPNG, TheReaderFindsTheChunksItIsAskedFor) {
    // A palette image made here with correct lengths (CRCs are not checked).
    auto chunk = [](const std::string& type, const std::string& data) {
        std::string c;
        // The length is written big-endian, one byte per shift of 24, 16, 8 and 0.
        for (int s = 24; s >= 0; s -= 8) c += char(data.size() >> s);
        return c + type + data + "CRC!";
    };
    // 8 x 2 pixels at bit depth 1, colour type 3: a palette picture.
    const std::string ihdr = chunk("IHDR", FromHex("00000008 00000002 01 03 00 00 00"));
    const std::string plte = chunk("PLTE", FromHex("000000 FFFFFF"));
    const std::string file = FromHex("89504E470D0A1A0A") + ihdr + chunk("tEXt", "a comment") + plte +
                             chunk("IDAT", "data") + chunk("IDAT", "more") + chunk("IEND", "");
    TMemoryStream stream(file);
    TPNGReader reader;
    reader.LoadFromStream(stream);
    EXPECT_EQ(reader.Width, 8u);
    EXPECT_EQ(reader.Height, 2u);
    EXPECT_EQ(reader.BitDepth, 1);
    EXPECT_EQ(reader.ColorType, 3);
    EXPECT_EQ(reader.PaletteCount, 2);
    // Two palette entries of three bytes each: black, then white.
    EXPECT_EQ(reader.Palette, FromHex("000000FFFFFF"));
    // TransparencyStart stays 0 when there is no tRNS chunk.
    EXPECT_EQ(reader.TransparencyStart, 0);
    // PaletteStart points at the PLTE data just after its type. DataStart points at the first
    // IDAT's length field, 4 bytes before its type.
    EXPECT_EQ(reader.PaletteStart, int64_t(file.find("PLTE") + 4));
    EXPECT_EQ(reader.DataStart, int64_t(file.find("IDAT") - 4));

    const struct {
        const char* what;
        std::string bytes;
    } damaged[] = {
        {"no signature", "GIF89a.." + plte + chunk("IDAT", "x")},
        {"no IHDR first", FromHex("89504E470D0A1A0A") + plte + ihdr + chunk("IDAT", "x")},
        {"a chunk longer than the file", FromHex("89504E470D0A1A0A") + ihdr + FromHex("7FFFFFF0") + "PLTE"},
        {"cut CRC", FromHex("89504E470D0A1A0A") + ihdr + plte.substr(0, plte.size() - 2) + chunk("IDAT", "x")},
    };
    // Each damaged file loads without raising and leaves DataStart at 0.
    for (const auto& d : damaged) {
        TMemoryStream s(d.bytes);
        TPNGReader r;
        r.LoadFromStream(s);
        EXPECT_EQ(r.DataStart, 0) << d.what;
    }
}

// A mask without pixels leaves the picture opaque; a larger mask than the picture is sampled, never read
// past its rows.
TEST(DravikPNG, EmptyAndLargerMasksStayInRange) {
    TBitmap image(3, 1);
    image.Fill(0x00FF00);
    TBitmap empty(0, 0);
    TPNGWriter opaque(image);
    // The mask is not inverted here: white is opaque and black transparent.
    opaque.SetAlphaMask(&empty, false);
    const std::string rows = FlateDecompressString(Chunks(Written(opaque))[2].Data, 100);
    ASSERT_EQ(rows.size(), 1u + 3 * 4);
    for (size_t x = 0; x < 3; ++x) EXPECT_EQ(uint8_t(rows[1 + x * 4 + 3]), 255) << x;

    TBitmap large(7, 5);
    large.Fill(0xFFFFFF);
    // Pixel x of the 3-wide picture samples mask column 6 for x = 2.
    large.SetPixel(6, 0, 0);  // what the last pixel samples: a picture of one row reads the first
    TPNGWriter sampled(image);
    sampled.SetAlphaMask(&large, false);
    const std::string more = FlateDecompressString(Chunks(Written(sampled))[2].Data, 100);
    ASSERT_EQ(more.size(), 1u + 3 * 4);
    // Pixel 0 samples white, so its alpha is 255; pixel 2 samples the black column, so it is 0.
    EXPECT_EQ(uint8_t(more[1 + 3]), 255);
    EXPECT_EQ(uint8_t(more[1 + 2 * 4 + 3]), 0);
}

}  // namespace
}  // namespace brinvale
