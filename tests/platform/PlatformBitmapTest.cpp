/*
 * Tests TBitmap's BMP reading and writing, its row layout, resizing, format changes and refusals.
 * Reading is compared with text dumps stored beside each fixture, and writing is read back through
 * TMemoryStream and, where python3 can import PIL, by Pillow through a shell command. PixelsAsText
 * writes each pixel as RRGGBB hex, one line per row, so the two sides compare as strings. Header
 * builds a file header by hand, so damaged files can be made with each field chosen. The last test
 * uses a stream that takes only 60 bytes to check that a short write throws.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/PlatformBitmap.h"
#include "platform/PlatformStream.h"

namespace brinvale {
namespace {

using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TTempDir;

// Red goes in the low byte, then green, then blue: the 0x00BBGGRR order that GetPixel returns, so
// MakeColor(255, 0, 0) is 0x0000FF.
constexpr uint32_t MakeColor(uint8_t r, uint8_t g, uint8_t b) { return r | (uint32_t{g} << 8) | (uint32_t{b} << 16); }

const std::string kFixtures = std::string(BRINVALE_FIXTURES) + "/bitmap/";

std::string PixelsAsText(const TBitmap& bmp) {
    std::string text;
    char buffer[8];
    for (int32_t y = 0; y < bmp.Height(); ++y) {
        for (int32_t x = 0; x < bmp.Width(); ++x) {
            const uint32_t c = bmp.GetPixel(x, y);
            // The low byte is printed first, so red comes first: 0x0000FF prints as "FF0000".
            std::snprintf(buffer, sizeof buffer, "%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
            if (x > 0) text += ' ';
            text += buffer;
        }
        text += '\n';
    }
    return text;
}

TBitmap LoadBytes(std::string bytes) {
    TMemoryStream stream(std::move(bytes));
    TBitmap bmp;
    bmp.LoadFromStream(stream);
    return bmp;
}

// Our reader against Pillow's on files in every layout it takes (made by Pillow or by hand, see the script).
TEST(PlatformBitmap, ReadsEveryLayoutAsPillowDoes) {
    const struct {
        const char* name;
        TPixelFormat format;
    } cases[] = {
        {"rgb24", TPixelFormat::pf24bit},     {"mono1", TPixelFormat::pf1bit},
        {"grey8", TPixelFormat::pf8bit},      {"palette8", TPixelFormat::pf8bit},
        {"rgba32", TPixelFormat::pf32bit},    {"pal4", TPixelFormat::pf4bit},
        {"topdown24", TPixelFormat::pf24bit}, {"bitfields565", TPixelFormat::pf24bit},
        {"core8", TPixelFormat::pf8bit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TBitmap bmp = LoadBytes(testsupport::ReadFileBytes(kFixtures + c.name + ".bmp"));
        EXPECT_EQ(bmp.Width(), 13);
        EXPECT_EQ(bmp.Height(), 5);
        // The bit-field 565 file comes back as pf24bit, so the expected format is not always the
        // file's own depth.
        EXPECT_EQ(bmp.PixelFormat(), c.format);
        EXPECT_EQ(PixelsAsText(bmp), testsupport::ReadFileBytes(kFixtures + c.name + ".txt"));
    }
}

// For pf8bit, pixel index i = y * 7 + x picks one of 21 palette entries, so each entry is used
// once. Other formats take a colour through SetPixel, and the round trip compares against the
// bitmap's own GetPixel, not the colours given.
TBitmap Sample(TPixelFormat format) {
    TBitmap bmp(7, 3, format);
    if (format == TPixelFormat::pf8bit) {
        std::vector<TPaletteEntry> palette;
        for (int i = 0; i < 21; ++i) palette.push_back({uint8_t(i * 12), uint8_t(255 - i * 12), uint8_t(i * 5)});
        bmp.SetPalette(palette);
    }
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 7; ++x) {
            const int i = y * 7 + x;
            if (format == TPixelFormat::pf8bit)
                bmp.ScanLine(y)[x] = static_cast<uint8_t>(i);
            else
                bmp.SetPixel(x, y, MakeColor(uint8_t(i * 11), uint8_t(i * 3), uint8_t(255 - i)));
        }
    return bmp;
}

// What we write reads back the same here and in Pillow.
TEST(PlatformBitmap, WritesFilesThatReadBackHereAndInPillow) {
    TTempDir dir;
    // Without Pillow only the round trip within this process runs for each format.
    const bool pillow = testsupport::HaveTool("/usr/bin/python3 -c 'import PIL'");
    for (TPixelFormat format : {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit,
                                TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
        SCOPED_TRACE(TBitmap::BitsPerPixel(format));
        const TBitmap bmp = Sample(format);
        TMemoryStream stream;
        bmp.SaveToStream(stream);
        const TBitmap back = LoadBytes(stream.Bytes());
        EXPECT_EQ(back.PixelFormat(), format);
        EXPECT_EQ(PixelsAsText(back), PixelsAsText(bmp));
        if (!pillow) continue;
        const std::string path = dir.Write("out.bmp", stream.Bytes());
        // The script prints the same RRGGBB layout as PixelsAsText; chr(10) stands in for the
        // newline inside the quoted command, and end='' stops a second newline at the end.
        const auto pil = RunCommand(
            "/usr/bin/python3 -c \"import sys; from PIL import Image; im=Image.open(sys.argv[1]).convert('RGB');"
            "print(''.join(' '.join('%02X%02X%02X' % im.getpixel((x, y)) for x in range(im.width)) + chr(10) "
            "for y in range(im.height)), end='')\" " +
            ShellQuote(path));
        EXPECT_EQ(pil.Output, PixelsAsText(bmp));
    }
}

TEST(PlatformBitmap, ScanLinesArePaddedToFourBytesAndCheckedForRange) {
    const struct {
        TPixelFormat format;
        int32_t width;
        int32_t stride;
    } cases[] = {
        {TPixelFormat::pf1bit, 33, 8},  {TPixelFormat::pf4bit, 9, 8},  {TPixelFormat::pf8bit, 5, 8},
        {TPixelFormat::pf24bit, 5, 16}, {TPixelFormat::pf32bit, 5, 20}, {TPixelFormat::pf24bit, 4, 12},
    };
    for (const auto& c : cases) {
        TBitmap bmp(c.width, 2, c.format);
        // A pf1bit row of 33 bits takes 5 bytes, padded to 8; pf24bit at width 5 is 15 bytes
        // padded to 16, and at width 4 it is exactly 12.
        EXPECT_EQ(bmp.BytesPerScanLine(), c.stride);
        EXPECT_EQ(bmp.ScanLine(1) - bmp.ScanLine(0), c.stride);
        // Row 2 of a 2-row bitmap and row -1 throw instead of giving a pointer outside the pixels.
        EXPECT_THROW(bmp.ScanLine(2), EInvalidGraphicOperation);
        EXPECT_THROW(bmp.ScanLine(-1), EInvalidGraphicOperation);
    }
}

TEST(PlatformBitmap, NewPixelsAreWhiteAndResizingKeepsTheSharedPart) {
    TBitmap bmp(3, 2);
    EXPECT_EQ(bmp.GetPixel(2, 1), 0xFFFFFFu);
    bmp.SetPixel(1, 1, 0x123456);
    bmp.SetSize(5, 4);
    EXPECT_EQ(bmp.GetPixel(1, 1), 0x123456u);
    EXPECT_EQ(bmp.GetPixel(4, 3), 0xFFFFFFu);
    // Shrinking to 1 by 1 keeps the white at (0, 0); GetPixel outside the bitmap returns 0 rather
    // than throwing.
    bmp.SetSize(1, 1);
    EXPECT_EQ(bmp.GetPixel(0, 0), 0xFFFFFFu);
    EXPECT_EQ(bmp.GetPixel(1, 1), 0u);  // outside

    TBitmap mono(10, 1, TPixelFormat::pf1bit);
    mono.Fill(0);
    // Widening within the same byte must make the two new bits white, not keep what the padding
    // bits held.
    mono.SetSize(12, 1);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(mono.GetPixel(x, 0), 0u) << x;
    for (int x = 10; x < 12; ++x) EXPECT_EQ(mono.GetPixel(x, 0), 0xFFFFFFu) << x;
}

TEST(PlatformBitmap, FormatChangesConvertThePixels) {
    TBitmap bmp(2, 1);
    bmp.SetPixel(0, 0, MakeColor(200, 200, 200));
    bmp.SetPixel(1, 0, MakeColor(10, 20, 30));
    bmp.SetPixelFormat(TPixelFormat::pf1bit);
    EXPECT_EQ(bmp.GetPixel(0, 0), 0xFFFFFFu);
    EXPECT_EQ(bmp.GetPixel(1, 0), 0u);
    bmp.SetPixelFormat(TPixelFormat::pf32bit);
    EXPECT_EQ(bmp.GetPixel(0, 0), 0xFFFFFFu);
    // The byte at 4 + 2 is the third byte of pixel 1 in a 4-byte layout; the dark pixel made black
    // by pf1bit stays 0 there.
    EXPECT_EQ(bmp.ScanLine(0)[4 + 2], 0);

    TBitmap grey(1, 1);
    grey.SetPixel(0, 0, MakeColor(255, 0, 0));
    grey.SetPixelFormat(TPixelFormat::pf8bit);
    EXPECT_EQ(grey.ScanLine(0)[0], 77);  // luminance of pure red
}

// Sizes come from files and from render requests: past the limits nothing is allocated and the bitmap stays.
TEST(PlatformBitmap, RefusesSizesPastTheLimits) {
    TBitmap bmp(4, 4);
    // Both throw EOutOfResources and leave the bitmap at 4 by 4; a negative side instead empties
    // it without throwing.
    EXPECT_THROW(bmp.SetSize(TBitmap::MaxSide + 1, 1), EOutOfResources);
    EXPECT_THROW(bmp.SetSize(100000, 100000), EOutOfResources);
    EXPECT_EQ(bmp.Width(), 4);
    EXPECT_EQ(bmp.Height(), 4);
    bmp.SetSize(-3, 2);
    EXPECT_TRUE(bmp.Empty());
}

// Bytes are written low byte first. After "BM" come the file size and reserved words as 0 and the
// pixel offset, then a 40-byte info header: its size, width, height, one plane, bit count,
// compression and five zero words. That makes 54 bytes, so an offBits of 54 puts the pixels right
// after it.
std::string Header(int32_t width, int32_t height, int bits, uint32_t compression, uint32_t offBits) {
    std::string h = "BM";
    auto put = [&h](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) h += static_cast<char>(v >> (8 * i));
    };
    put(0, 4);
    put(0, 4);
    put(offBits, 4);
    put(40, 4);
    put(static_cast<uint32_t>(width), 4);
    put(static_cast<uint32_t>(height), 4);
    put(1, 2);
    put(static_cast<uint32_t>(bits), 2);
    put(compression, 4);
    for (int i = 0; i < 5; ++i) put(0, 4);
    return h;
}

// Hostile files: what the header promises must be there; nothing is allocated on a header's word alone.
TEST(PlatformBitmap, RefusesDamagedFilesWithoutChangingTheBitmap) {
    const std::string pixels(16, '\x7F');
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"no signature", "XY" + Header(1, 1, 24, 0, 54).substr(2) + pixels},
        {"cut header", Header(1, 1, 24, 0, 54).substr(0, 30)},
        {"rows missing", Header(2, 3, 24, 0, 54) + std::string(8, '\0')},
        {"huge size, few bytes", Header(60000, 60000, 24, 0, 54) + pixels},
        {"RLE8", Header(1, 1, 8, 1, 54) + pixels},
        {"bit fields without masks", Header(1, 1, 32, 3, 66) + std::string(16, '\0')},
        {"12 bits", Header(1, 1, 12, 0, 54) + pixels},
        {"negative width", Header(-1, 1, 24, 0, 54) + pixels},
        {"pixels past the end", Header(1, 1, 24, 0, 4000) + pixels},
    };
    // Each case starts from a 2 by 2 bitmap with a marked pixel, and after the throw both its
    // width and that pixel must be unchanged. "rows missing" gives 8 bytes where 3 padded rows of
    // 8 are needed.
    for (const auto& c : cases) {
        TBitmap bmp(2, 2);
        bmp.SetPixel(0, 0, 0x010203);
        TMemoryStream stream(c.bytes);
        EXPECT_ANY_THROW(bmp.LoadFromStream(stream)) << c.what;
        EXPECT_EQ(bmp.Width(), 2) << c.what;
        EXPECT_EQ(bmp.GetPixel(0, 0), 0x010203u) << c.what;
    }
}

// A short write is an error, not a saved image.
class TFullStream : public TMemoryStream {
public:
    int32_t Write(const void* buffer, int32_t count) override {
        // Each write is cut so the size never passes 60, and the count returned is what was kept.
        const int32_t room = std::max<int32_t>(0, 60 - static_cast<int32_t>(GetSize()));
        return TMemoryStream::Write(buffer, std::min(count, room));
    }
};

TEST(PlatformBitmap, SaveReportsAStreamThatTakesTooFewBytes) {
    TBitmap bmp(10, 10);
    TFullStream stream;
    EXPECT_THROW(bmp.SaveToStream(stream), EWriteError);
}

}  // namespace
}  // namespace brinvale
