// The image decoder: decoded samples against poppler's pdfimages, and hostile image dictionaries (huge sizes,
// short data, broken Indexed spaces, colour keys, masks of another size) drawn on small pages.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>

#include "../image/ImageTestSupport.h"
#include "RenderTestSupport.h"
#include "pdf/core/DravikDocument.h"
#include "pdf/image/DravikImageDecoder.h"
#include "pdf/image/DravikInlineImage.h"

namespace brinvale {
namespace {

using imagetest::AsRGB;
using imagetest::ReadPNM;
using imagetest::RGBOf;
using imagetest::TPicture;
using rendertest::PixelText;
using rendertest::RenderBitmap;
using rendertest::TTestDocument;
using testsupport::ReadFileBytes;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TTempDir;

const std::string kImageFixtures = std::string(BRINVALE_FIXTURES) + "/render-images/";

// What the decoder made of an image as R, G, B samples: the picture it holds, or the BMP it keeps for
// drawing; no samples when it holds neither.
TPicture Picture(const TPDFImageDecoder& Decoder) {
    if (Decoder.Bitmap()) return RGBOf(*Decoder.Bitmap());
    const std::string bytes = Decoder.EncodedOutput().Bytes();
    if (bytes.rfind("BM", 0) != 0) return {};
    TMemoryStream stream(bytes);
    TBitmap bitmap;
    bitmap.LoadFromStream(stream);
    return RGBOf(bitmap);
}

bool AnyWarningHas(const TPDFRenderer& R, const std::string& Text) {
    for (const TPDFRenderWarning& w : R.Warnings())
        if (w.Text.find(Text) != std::string::npos) return true;
    return false;
}

// Raw and codec images of the fixtures decode to the samples pdfimages writes: exactly where nothing is
// lost (a grey JPEG keeps every level), within 40 dB for colour JPEG and JPEG 2000 (another build of the
// codec may round otherwise).
TEST(DravikImageDecoder, DecodedSamplesMatchPdfimages) {
    struct TCase {
        const char* File;
        int32_t Object;
        int Index;  // pdfimages' number of the image on page 1
        bool Exact;
    };
    const TCase cases[] = {
        {"raw-colour.pdf", 10, 0, true},  {"raw-colour.pdf", 12, 2, true}, {"raw-colour.pdf", 13, 3, true},
        {"raw-grey.pdf", 10, 0, true},    {"raw-grey.pdf", 11, 1, true},   {"raw-grey.pdf", 12, 2, true},
        {"raw-grey.pdf", 13, 3, true},    {"raw-grey.pdf", 19, 9, true},   {"jpeg.pdf", 10, 0, false},
        {"jpeg.pdf", 11, 1, true},        {"jpeg.pdf", 12, 2, false},      {"jpeg.pdf", 13, 3, false},
        {"jpeg.pdf", 17, 7, false},       {"jpx.pdf", 10, 0, false},       {"jpx.pdf", 11, 1, false},
    };
    TTempDir dir("image-decoder");
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " object " + std::to_string(c.Object));
        const std::string pdf = kImageFixtures + c.File;
        const std::string prefix = dir.File(std::string(c.File) + "-img");
        ASSERT_EQ(RunCommand("pdfimages -f 1 -l 1 " + ShellQuote(pdf) + " " + ShellQuote(prefix)).ExitCode, 0);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%03d", c.Index);
        std::string oracleFile = prefix + suffix + ".ppm";
        if (!std::filesystem::exists(oracleFile)) oracleFile = prefix + suffix + ".pgm";
        if (!std::filesystem::exists(oracleFile)) oracleFile = prefix + suffix + ".pbm";
        ASSERT_TRUE(std::filesystem::exists(oracleFile));
        TPicture oracle;
        if (oracleFile.ends_with(".pbm")) {
            // P4: 1 = black, rows padded to bytes.
            const std::string file = ReadFileBytes(oracleFile);
            std::istringstream header(file);
            std::string magic;
            header >> magic >> oracle.Width >> oracle.Height;
            const size_t start = static_cast<size_t>(header.tellg()) + 1;
            const size_t rowBytes = (static_cast<size_t>(oracle.Width) + 7) / 8;
            oracle.Channels = 1;
            for (int y = 0; y < oracle.Height; ++y)
                for (int x = 0; x < oracle.Width; ++x) {
                    const uint8_t byte = static_cast<uint8_t>(file[start + y * rowBytes + x / 8]);
                    oracle.Samples.push_back((byte >> (7 - x % 8)) & 1 ? 0 : 255);
                }
        } else {
            oracle = ReadPNM(oracleFile);
        }

        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromString(ReadFileBytes(pdf), u""), TPDFDocument::LoadOK);
        TPDFIndObj* object = doc.FindIndirectObject(c.Object);
        ASSERT_NE(object, nullptr);
        auto* stream = PDFCast<TPDFStream>(object->GetObject());
        ASSERT_NE(stream, nullptr);
        TPDFImageDecoder decoder;
        decoder.DecodeImageObject(stream);
        ASSERT_TRUE(decoder.Decoded());
        for (const std::string& w : decoder.Warnings()) ADD_FAILURE() << w;
        const TPicture ours = Picture(decoder);
        const TPicture theirs = AsRGB(oracle);
        ASSERT_EQ(ours.Width, theirs.Width);
        ASSERT_EQ(ours.Height, theirs.Height);
        if (c.Exact)
            EXPECT_TRUE(ours.Samples == theirs.Samples);
        else
            EXPECT_GE(imagetest::PSNR(ours, theirs), 40.0);
    }
}

// One image XObject drawn over a page of Width x Height points at 72 dpi, ten device pixels an image pixel,
// over a blue background (so what is masked out shows blue).
struct TDrawn {
    std::unique_ptr<TPDFRenderer> Renderer;
    std::string At(int32_t X, int32_t Y) const { return PixelText(Renderer->Bitmap(), X * 10 + 5, Y * 10 + 5); }
};

TDrawn DrawImage(TTestDocument& Doc, int32_t Width, int32_t Height, std::string_view Dict, std::string_view Data) {
    Doc.AddStream(10, "/Type /XObject /Subtype /Image " + std::string(Dict), Data);
    const std::string w = std::to_string(Width * 10), h = std::to_string(Height * 10);
    TPDFDictionary* page = Doc.AddPage("<< /MediaBox [0 0 " + w + " " + h + "] /Resources << /XObject << /Im 10 0 R >> >> >>",
                                       "0 0 1 rg 0 0 " + w + " " + h + " re f " + w + " 0 0 " + h + " 0 0 cm /Im Do");
    return {RenderBitmap(page)};
}

std::string Bytes(std::initializer_list<int> Values) {
    std::string s;
    for (int v : Values) s.push_back(static_cast<char>(v));
    return s;
}

// A forged size is refused before anything is allocated for it; the page draws without the image.
TEST(DravikImageDecoder, ImpossibleSizesSkipTheImageWithAWarning) {
    struct TCase {
        const char* Dict;
        const char* Warning;
    };
    for (const TCase& c : {TCase{"/Width 100000 /Height 100000 /ColorSpace /DeviceRGB /BitsPerComponent 8", "larger than"},
                           TCase{"/Width 65536 /Height 65537 /ColorSpace /DeviceGray /BitsPerComponent 1", "larger than"},
                           TCase{"/Width 2147483647 /Height 2 /ColorSpace /DeviceCMYK /BitsPerComponent 16", "larger than"},
                           TCase{"/Width 0 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8", "no /Width"},
                           TCase{"/Width -3 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8", "no /Width"},
                           TCase{"/Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8", "no /Width"}}) {
        SCOPED_TRACE(c.Dict);
        TTestDocument doc;
        const TDrawn d = DrawImage(doc, 2, 2, c.Dict, "\xFF\xFF\xFF\xFF");
        EXPECT_EQ(d.Renderer->ErrorText(), "");
        EXPECT_TRUE(AnyWarningHas(*d.Renderer, c.Warning));
        EXPECT_EQ(d.At(0, 0), "0000FF");
        EXPECT_EQ(d.At(1, 1), "0000FF");
    }
}

// Zeros deflated by zlib, a megabyte at a time: a few hundred kilobytes for Bytes of samples.
std::string DeflatedZeros(size_t Bytes) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    const std::string zeros(size_t{1} << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    for (size_t done = 0;;) {
        const size_t take = std::min(zeros.size(), Bytes - done);
        done += take;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = static_cast<uInt>(take);
        const int flush = done == Bytes ? Z_FINISH : Z_NO_FLUSH;
        int rc;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            rc = deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        if (flush == Z_FINISH) break;
    }
    deflateEnd(&z);
    return out;
}

long PeakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A picture over the pixel limit is refused before its data is inflated: 600 KB of Flate data holding
// 600 MB of samples cost the reader no more than a picture of the right size would.
TEST(DravikImageDecoder, OversizedPicturesAreRefusedBeforeTheirDataIsInflated) {
    const std::string data = DeflatedZeros(size_t{600} << 20);
    for (const char* dict : {"/Width 20000 /Height 30000 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                             "/Width 20000 /Height 30000 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter [/Fl /DCT]",
                             "/Width 80000 /Height 60000 /ImageMask true /Filter /FlateDecode"}) {
        SCOPED_TRACE(dict);
        const long before = PeakResidentKilobytes();
        TTestDocument doc;
        const TDrawn d = DrawImage(doc, 2, 2, dict, data);
        EXPECT_EQ(d.Renderer->ErrorText(), "");
        EXPECT_TRUE(AnyWarningHas(*d.Renderer, "larger than"));
        EXPECT_EQ(d.At(1, 1), "0000FF");
        EXPECT_LT(PeakResidentKilobytes() - before, 200L * 1024);
    }
}

// Codec data that cannot be decoded loses the image with a warning, never the page: the outside readers skip
// such an image and draw the rest, and so is the square painted after it (twice, the second use taken from
// the cache without decoding again).
TEST(DravikImageDecoder, BrokenCodecDataSkipsTheImageAndTheContentGoesOn) {
    struct TCase {
        const char* Dict;
        std::string Data;
    };
    const TCase cases[] = {
        {"/Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", Bytes({0xFF, 0xD8, 0xFF, 0xC0, 0, 0})},
        {"/Width 8 /Height 8 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode", "not a JPEG"},
        {"/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode", "not a JPEG"},
        {"/Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode", "\x00\x00\x00\x0CjP  \r\n"},
        {"/Width 8 /Height 8 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /JBIG2Decode", "not JBIG2"},
        {"/Width 8 /Height 8 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /CCITTFaxDecode /DecodeParms << /Columns 0 /K -1 >>", "\x26\xA0"},
        {"/Width 8 /Height 8 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /CCITTFaxDecode /DecodeParms << /Columns 2000000000 /K -1 >>", "\x26\xA0"},
        {"/Width 8 /Height 8 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /CCITTFaxDecode /DecodeParms << /Columns -5 /K 0 >>", "\x00\x01"},
        // Two-dimensional Group 3 data without its first EOL, and a stencil of it.
        {"/Width 8 /Height 8 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /CCITTFaxDecode /DecodeParms << /Columns 8 /K 1 >>", "\xFF\xFF"},
        {"/Width 8 /Height 8 /ImageMask true /Filter /CCITTFaxDecode /DecodeParms << /Columns 8 /K 1 >>", "\xFF\xFF"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Dict);
        TTestDocument doc;
        doc.AddStream(10, "/Type /XObject /Subtype /Image " + std::string(c.Dict), c.Data);
        TPDFDictionary* page = doc.AddPage("<< /MediaBox [0 0 80 80] /Resources << /XObject << /Im 10 0 R >> >> >>",
                                           "0 0 1 rg 0 0 80 80 re f q 80 0 0 80 0 0 cm /Im Do Q "
                                           "q 80 0 0 80 0 0 cm /Im Do Q 0 1 0 rg 60 60 20 20 re f");
        const std::unique_ptr<TPDFRenderer> r = RenderBitmap(page);
        EXPECT_EQ(r->ErrorText(), "");
        EXPECT_FALSE(r->Warnings().empty());
        EXPECT_EQ(PixelText(r->Bitmap(), 5, 75), "0000FF");
        EXPECT_EQ(PixelText(r->Bitmap(), 75, 5), "00FF00");
    }
}

// The same for inline images: the content after EI is drawn.
TEST(DravikInlineImage, BrokenCodecDataSkipsTheImageAndTheContentGoesOn) {
    for (const char* image : {"BI /W 8 /H 8 /CS /RGB /BPC 8 /F /DCT ID not a JPEG EI",
                              "BI /W 8 /H 8 /BPC 1 /CS /G /F /CCF /DP << /Columns 8 /K 1 >> ID \xFF\xFF EI"}) {
        SCOPED_TRACE(image);
        TTestDocument doc;
        TPDFDictionary* page = doc.AddPage("<< /MediaBox [0 0 80 80] >>", "0 0 1 rg 0 0 80 80 re f q 80 0 0 80 0 0 cm " +
                                                                             std::string(image) +
                                                                             " Q 0 1 0 rg 60 60 20 20 re f");
        const std::unique_ptr<TPDFRenderer> r = RenderBitmap(page);
        EXPECT_EQ(r->ErrorText(), "");
        EXPECT_TRUE(AnyWarningHas(*r, "could not be decoded"));
        EXPECT_EQ(PixelText(r->Bitmap(), 5, 75), "0000FF");
        EXPECT_EQ(PixelText(r->Bitmap(), 75, 5), "00FF00");
    }
}

// An inline image met again is decoded once, yet every use draws what its own dictionary, resources and fill
// colour say: one stencil in three colours and again after other images, the same bytes inverted by /Decode
// and read as a grey picture, and one dictionary whose colour-space name two forms' resources tell apart.
TEST(DravikInlineImage, RepeatedImagesDrawAsEachUseSays) {
    TTestDocument doc;
    const std::string stencil = "BI /IM true /W 1 /H 1 /F /AHx ID 00> EI";
    const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /ColorSpace << /C0 ";
    doc.AddStream(20, form + "/DeviceRGB >> >>", "BI /W 1 /H 1 /BPC 8 /CS /C0 /F /AHx ID 00FF00> EI");
    doc.AddStream(21, form + "/DeviceGray >> >>", "BI /W 1 /H 1 /BPC 8 /CS /C0 /F /AHx ID 00FF00> EI");
    const std::string images[] = {
        "1 0 0 rg " + stencil, "0 1 0 rg " + stencil, "0 0 1 rg " + stencil,
        "1 0 0 rg BI /IM true /W 1 /H 1 /D [1 0] /F /AHx ID 00> EI",
        "1 0 0 rg BI /W 1 /H 1 /CS /G /BPC 1 /F /AHx ID 00> EI",
        "0 1 0 rg " + stencil, "/F1 Do", "/F2 Do", "/F1 Do",
    };
    const char* expected[] = {"FF0000", "00FF00", "0000FF", "FFFFFF", "000000", "00FF00", "00FF00", "000000", "00FF00"};
    std::string content;
    for (size_t i = 0; i < std::size(images); ++i)
        content += "q 10 0 0 10 " + std::to_string(i * 10) + " 0 cm " + images[i] + " Q\n";
    const auto r = RenderBitmap(doc.AddPage(
        "<< /MediaBox [0 0 90 10] /Resources << /XObject << /F1 20 0 R /F2 21 0 R >> >> >>", content));
    EXPECT_EQ(r->ErrorText(), "");
    for (size_t i = 0; i < std::size(images); ++i)
        EXPECT_EQ(PixelText(r->Bitmap(), int32_t(i * 10 + 5), 5), expected[i]) << images[i];
}

// Fax data gives one sample a pixel whatever /ColorSpace claims; a space of more components is not read
// past that sample.
TEST(DravikImageDecoder, BilevelCodecDataInAColourSpaceOfMoreComponentsIsGrey) {
    for (const char* space : {"/DeviceCMYK", "/DeviceRGB", "[/Lab << /WhitePoint [0.95 1 1.09] >>]"}) {
        SCOPED_TRACE(space);
        TTestDocument doc;
        const TDrawn d = DrawImage(doc, 8, 2,
                                   std::string("/Width 8 /Height 2 /BitsPerComponent 1 /Filter /CCITTFaxDecode "
                                               "/DecodeParms << /Columns 8 /K 0 >> /ColorSpace ") + space,
                                   "");
        EXPECT_EQ(d.Renderer->ErrorText(), "");
        EXPECT_TRUE(AnyWarningHas(*d.Renderer, "drawn as DeviceGray"));
    }
}

// Rows the data holds in full are drawn; the rest of the image is not painted, so the background shows
// (as pdftoppm and Ghostscript leave it on a white page): raw data, data whose inflation ends part-way, a
// row cut short, 1-bit rows that start on a byte, and a soft mask whose data ends early.
TEST(DravikImageDecoder, RowsWithoutDataAreNotPainted) {
    struct TCase {
        const char* Name;
        int32_t Width, Height;
        std::string Dict;
        std::string Data;
        std::vector<const char*> Rows;  // the pixels at x = 0 and at the last x, row by row
    };
    const std::string rgb = "/ColorSpace /DeviceRGB /BitsPerComponent 8";
    const std::vector<TCase> cases = {
        {"a row cut short", 2, 2, rgb, Bytes({0xFF, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0}), {"FF0000", "00FF00", "0000FF", "0000FF"}},
        {"no data", 2, 2, rgb, "", {"0000FF", "0000FF", "0000FF", "0000FF"}},
        // A zlib stream of one stored block of twelve bytes cut after the first row's six (white).
        {"inflation ends part-way", 2, 2, rgb + " /Filter /FlateDecode",
         Bytes({0x78, 0x01, 0x01, 0x0C, 0x00, 0xF3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
         {"FFFFFF", "FFFFFF", "0000FF", "0000FF"}},
        // 9 pixels a row: row 0 black, row 1 white (its ninth pixel in the second byte), row 2 missing.
        {"1-bit rows", 9, 3, "/ColorSpace /DeviceGray /BitsPerComponent 1", Bytes({0x00, 0x00, 0xFF, 0x80}),
         {"000000", "000000", "FFFFFF", "FFFFFF", "0000FF", "0000FF"}},
        // Object 20: an 8-bit soft mask with only its first row, opaque.
        {"soft mask cut short", 2, 2, rgb + " /SMask 20 0 R", std::string(12, '\xFF'),
         {"FFFFFF", "FFFFFF", "0000FF", "0000FF"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestDocument doc;
        doc.AddStream(20, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                      Bytes({0xFF, 0xFF}));
        const TDrawn d = DrawImage(
            doc, c.Width, c.Height,
            "/Width " + std::to_string(c.Width) + " /Height " + std::to_string(c.Height) + " " + c.Dict, c.Data);
        EXPECT_EQ(d.Renderer->ErrorText(), "");
        for (int32_t y = 0; y < c.Height; ++y) {
            EXPECT_EQ(d.At(0, y), c.Rows[2 * y]) << y;
            EXPECT_EQ(d.At(c.Width - 1, y), c.Rows[2 * y + 1]) << y;
        }
    }
}

// Indexed spaces from a file: hival clamped to 0..255, indexes past hival take the last entry, decoded
// indexes rounded down (as mutool and Ghostscript take them), a lookup
// stream shorter than hival needs reads black for its missing entries while a lookup string that short
// leaves the image undrawn (as pdftoppm and Ghostscript leave it), and an Indexed base that refers back to
// itself ends.
TEST(DravikImageDecoder, IndexedLookupsStayWithinTheirTable) {
    struct TCase {
        std::string Space;
        std::string Samples;  // three 8-bit indexes
        const char* Expected[3];
    };
    const std::string fullTable = "<FF000000FF00" + std::string(254 * 6, '0') + ">";
    const TCase cases[] = {
        {"[/Indexed /DeviceRGB 1 <FF000000FF00>]", Bytes({0, 1, 200}), {"FF0000", "00FF00", "00FF00"}},
        {"[/Indexed /DeviceRGB 300 " + fullTable + "]", Bytes({0, 1, 255}), {"FF0000", "00FF00", "000000"}},
        {"[/Indexed /DeviceRGB -4 <FF000000FF00>]", Bytes({0, 1, 2}), {"FF0000", "FF0000", "FF0000"}},
        {"[/Indexed /DeviceRGB 2 21 0 R]", Bytes({0, 1, 2}), {"FF0000", "000000", "000000"}},
        {"[/Indexed /DeviceRGB 2 <FF0000>]", Bytes({0, 1, 2}), {"0000FF", "0000FF", "0000FF"}},
        {"[/Indexed /DeviceRGB 300 <FF000000FF00>]", Bytes({0, 1, 2}), {"0000FF", "0000FF", "0000FF"}},
        {"[/Indexed /DeviceGray 1 <00FF>]", Bytes({1, 0, 9}), {"FFFFFF", "000000", "FFFFFF"}},
        // A decoded index between two entries takes the lower one (3 - 3/255 is entry 2).
        {"[/Indexed /DeviceRGB 3 <FF000000FF000000FFFFFFFF>] /Decode [3 0]", Bytes({0, 1, 255}),
         {"FFFFFF", "0000FF", "FF0000"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Space);
        TTestDocument doc;
        doc.AddStream(21, "", Bytes({0xFF, 0, 0}));
        const TDrawn d = DrawImage(doc, 3, 1, "/Width 3 /Height 1 /BitsPerComponent 8 /ColorSpace " + c.Space, c.Samples);
        EXPECT_EQ(d.Renderer->ErrorText(), "");
        for (int x = 0; x < 3; ++x) EXPECT_EQ(d.At(x, 0), c.Expected[x]) << x;
    }
    for (const char* loop : {"[/Indexed 20 0 R 1 <0000000000FF>]", "[/Indexed [/Indexed 20 0 R 0 <00>] 0 <00>]"}) {
        SCOPED_TRACE(loop);
        TTestDocument doc;
        doc.Add(20, loop);
        const TDrawn d = DrawImage(doc, 3, 1, "/Width 3 /Height 1 /BitsPerComponent 8 /ColorSpace 20 0 R", Bytes({0, 1, 1}));
        EXPECT_EQ(d.Renderer->ErrorText(), "");
    }
}

// A colour key needs a range for every component; a shorter array masks nothing.
TEST(DravikImageDecoder, ColourKeyNeedsTwoEntriesPerComponent) {
    const std::string redGreen = Bytes({0xFF, 0, 0, 0, 0xFF, 0});
    {
        TTestDocument doc;
        const TDrawn d = DrawImage(doc, 2, 1,
                                   "/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [250 255 0 5 0 5]",
                                   redGreen);
        EXPECT_EQ(d.At(0, 0), "0000FF");
        EXPECT_EQ(d.At(1, 0), "00FF00");
    }
    for (const char* mask : {"[250 255]", "[250 255 0 5 0]", "[]"}) {
        SCOPED_TRACE(mask);
        TTestDocument doc;
        const TDrawn d = DrawImage(
            doc, 2, 1, std::string("/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask ") + mask, redGreen);
        EXPECT_EQ(d.Renderer->ErrorText(), "");
        EXPECT_EQ(d.At(0, 0), "FF0000");
        EXPECT_EQ(d.At(1, 0), "00FF00");
    }
}

// Soft and explicit masks of another size than the image are scaled over it.
TEST(DravikImageDecoder, MasksOfAnotherSizeCoverTheWholeImage) {
    std::string redData;
    for (int i = 0; i < 16; ++i) redData += Bytes({0xFF, 0, 0});
    for (const char* kind : {"/SMask 11 0 R", "/Mask 11 0 R"}) {
        SCOPED_TRACE(kind);
        TTestDocument doc;
        // Top left and bottom right opaque. An explicit mask paints where its samples are 0 (rows of one byte).
        if (std::string(kind).find("SMask") != std::string::npos)
            doc.AddStream(11, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                          Bytes({0xFF, 0x00, 0x00, 0xFF}));
        else
            doc.AddStream(11, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ImageMask true", Bytes({0x40, 0x80}));
        const TDrawn d = DrawImage(doc, 4, 4,
                                   std::string("/Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 ") + kind, redData);
        EXPECT_EQ(d.Renderer->ErrorText(), "");
        EXPECT_EQ(d.At(0, 0), "FF0000");
        EXPECT_EQ(d.At(3, 3), "FF0000");
        EXPECT_EQ(d.At(3, 0), "0000FF");
        EXPECT_EQ(d.At(0, 3), "0000FF");
    }
}

// An image placed twice is decoded once and kept: the second placement draws the very same pixels, for a
// picture with a soft mask (drawn with alpha) and for a JPEG (drawn as it decodes).
TEST(DravikImageDecoder, AnImagePlacedTwiceDrawsTheSameBothTimes) {
    std::string rgb;
    for (int i = 0; i < 4; ++i) rgb += Bytes({0xFF, 0x80, 0});
    const std::string jpeg = ReadFileBytes(std::string(BRINVALE_FIXTURES) + "/icc/rgb-bars.jpg");
    struct TCase {
        std::string Dict, Data, Size;  // the placement's width and height: whole pixels for every image pixel
    };
    for (const TCase& c : {TCase{"/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 11 0 R", rgb, "40 0 0 40"},
                           TCase{"/Width 16 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", jpeg,
                                 "32 0 0 16"}}) {
        SCOPED_TRACE(c.Dict);
        TTestDocument doc;
        doc.AddStream(11, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                      Bytes({0xFF, 0x00, 0x80, 0xFF}));
        doc.AddStream(10, "/Type /XObject /Subtype /Image " + c.Dict, c.Data);
        TPDFDictionary* page = doc.AddPage("<< /MediaBox [0 0 80 40] /Resources << /XObject << /Im 10 0 R >> >> >>",
                                           "0 0 1 rg 0 0 80 40 re f q " + c.Size + " 0 0 cm /Im Do Q q " + c.Size + " 40 0 cm /Im Do Q");
        const auto renderer = RenderBitmap(page);
        EXPECT_EQ(renderer->ErrorText(), "");
        const TBitmap& b = renderer->Bitmap();
        bool painted = false;
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                ASSERT_EQ(PixelText(b, x, y), PixelText(b, x + 40, y)) << x << "," << y;
                painted = painted || PixelText(b, x, y) != "0000FF";
            }
        EXPECT_TRUE(painted);
    }
    // Under the soft mask the transparent quarter shows the blue page, the opaque ones the orange picture.
    TTestDocument doc;
    doc.AddStream(11, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                  Bytes({0xFF, 0x00, 0x80, 0xFF}));
    const TDrawn d = DrawImage(doc, 2, 2, "/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 11 0 R", rgb);
    EXPECT_EQ(d.At(0, 0), "FF8000");
    EXPECT_EQ(d.At(1, 0), "0000FF");
    EXPECT_EQ(d.At(1, 1), "FF8000");
}

// An embedded profile converts the samples after their Decode array, and an Indexed base's lookup; a profile that cannot serve the samples leaves the alternate colours and a warning.
TEST(DravikImageDecoder, EmbeddedProfilesConvertTheSamplesOrLeaveTheAlternate) {
    const std::string icc = std::string(BRINVALE_FIXTURES) + "/render-icc/";
    const std::string swap = ReadFileBytes(icc + "swap-rgb.icc"), grey = ReadFileBytes(icc + "grey-light.icc");
    const std::string red = Bytes({255, 0, 0, 0, 0, 255});
    struct TCase {
        std::string Dict;
        std::string Data;
        std::string Profile;  // object 20, /N 3 unless Dict says otherwise
        std::string Left, Right;
        std::string Warning;
    };
    const std::string rgb = "/Width 2 /Height 1 /BitsPerComponent 8 ";
    const std::vector<TCase> cases = {
        {rgb + "/ColorSpace [/ICCBased 20 0 R]", red, swap, "0000FF", "FF0000", ""},
        {rgb + "/ColorSpace [/ICCBased 20 0 R] /Decode [1 0 1 0 1 0]", red, swap, "FFFF00", "00FFFF", ""},
        {"/Width 2 /Height 1 /BitsPerComponent 4 /ColorSpace [/Indexed [/ICCBased 20 0 R] 1 <FF00000000FF>]",
         Bytes({0x01}), swap, "0000FF", "FF0000", ""},
        {"/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace [/ICCBased 21 0 R]", Bytes({0, 255}), grey,
         "000000", "FFFFFF", ""},
        // Unusable profiles: damaged, of another space than /N says, too short.
        {rgb + "/ColorSpace [/ICCBased 20 0 R]", red, std::string(600, 'x'), "FF0000", "0000FF", "cannot be read"},
        {rgb + "/ColorSpace [/ICCBased 20 0 R]", red, grey, "FF0000", "0000FF", "does not have 3 components"},
        {rgb + "/ColorSpace [/ICCBased 20 0 R]", red, "tiny", "FF0000", "0000FF", "too short"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Dict + " " + c.Warning);
        TTestDocument doc;
        doc.AddStream(20, "/N 3", c.Profile);
        doc.AddStream(21, "/N 1", c.Profile);
        const TDrawn d = DrawImage(doc, 2, 1, c.Dict, c.Data);
        EXPECT_EQ(d.Renderer->ErrorText(), "");
        EXPECT_EQ(d.At(0, 0), c.Left);
        EXPECT_EQ(d.At(1, 0), c.Right);
        if (c.Warning.empty())
            EXPECT_TRUE(d.Renderer->Warnings().empty());
        else
            EXPECT_TRUE(AnyWarningHas(*d.Renderer, c.Warning) &&
                        AnyWarningHas(*d.Renderer, "the image is drawn in its alternate colours"));
    }
    // A grey level of 64 under gamma 0.5 comes out light.
    TTestDocument doc;
    doc.AddStream(21, "/N 1", grey);
    const TDrawn d = DrawImage(doc, 1, 1, "/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/ICCBased 21 0 R]",
                               Bytes({64}));
    EXPECT_GT(std::stoi(d.At(0, 0).substr(0, 2), nullptr, 16), 128) << d.At(0, 0);
}


// JPEG and JPEG 2000 pictures take a CMYK profile through their samples (after the Decode array that undoes
// Adobe's inversion), and a JP2 file's own profile when the dictionary names no colour space; a profile
// that does not fit or cannot be read leaves the alternate colours, with a warning.
TEST(DravikImageDecoder, CodecPicturesTakeTheirProfilesOrLeaveTheAlternate) {
    const std::string dir = std::string(BRINVALE_FIXTURES) + "/icc/";
    const std::string cmykProfile = ReadFileBytes(dir + "swap-cmyk.icc");
    std::string damaged = cmykProfile;
    damaged.replace(36, 4, "xxxx");  // no "acsp"
    const std::string cmykJpeg = ReadFileBytes(dir + "cmyk-bars.jpg");
    const std::string jp2 = ReadFileBytes(dir + "swap-rgb.jp2");
    std::string damagedJp2 = jp2;
    damagedJp2.replace(jp2.find("acsp"), 4, "xxxx");
    struct TCase {
        std::string Dict;
        std::string Data;
        std::string Profile;  // object 20, /N 4
        std::string Colour;   // of the first bar (cyan ink, or red)
        std::string Warning;
    };
    const std::string dct = "/Width 16 /Height 8 /BitsPerComponent 8 /Filter /DCTDecode /Decode [1 0 1 0 1 0 1 0] ";
    const std::string jpx = "/Width 16 /Height 8 /Filter /JPXDecode ";
    const std::vector<TCase> cases = {
        {dct + "/ColorSpace [/ICCBased 20 0 R]", cmykJpeg, cmykProfile, "FFFF00", ""},
        {dct + "/ColorSpace [/ICCBased 20 0 R]", cmykJpeg, damaged, "00ADEF", "cannot be read"},
        {jpx, jp2, "", "0000FF", ""},
        {jpx + "/ColorSpace /DeviceRGB", jp2, "", "FF0000", ""},  // the dictionary's space wins
        {jpx, damagedJp2, "", "FF0000", "cannot be read"},
        {jpx, ReadFileBytes(dir + "cmyk-profile-rgb.jp2"), "", "FF0000", "does not fit"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Dict + " " + c.Colour);
        TTestDocument doc;
        doc.AddStream(20, "/N 4", c.Profile);
        const TDrawn d = DrawImage(doc, 16, 8, c.Dict, c.Data);
        EXPECT_EQ(d.Renderer->ErrorText(), "");
        // JPEG pictures within a few levels.
        const std::string got = d.At(0, 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(std::stoi(got.substr(2 * i, 2), nullptr, 16), std::stoi(c.Colour.substr(2 * i, 2), nullptr, 16), 6)
                << got;
        if (c.Warning.empty())
            EXPECT_TRUE(d.Renderer->Warnings().empty());
        else
            EXPECT_TRUE(AnyWarningHas(*d.Renderer, c.Warning));
    }
}


// A codec's picture that is not what the dictionary describes (other components, another size) is read as
// the outside readers read it: its samples, in order, are the image's raw samples, and rows they do not
// fill are not painted. The oracles are the decoders' own outputs of the codec fixtures: djpeg's picture,
// Ghostscript's CMYK samples (as stored) and opj_decompress's samples.
TEST(DravikImageDecoder, CodecPicturesOfAnotherShapeAreReadAsRawSamples) {
    const std::string dir = std::string(BRINVALE_FIXTURES) + "/image-codecs/";
    struct TCase {
        const char* File;
        std::string Dict;  // besides the filter
        TPicture Samples;  // what the codec decodes, in order
        int32_t Width, Height, Components;
    };
    const std::string dct = "/Filter /DCTDecode /BitsPerComponent 8 ", jpx = "/Filter /JPXDecode ";
    const TCase cases[] = {
        {"jpeg/rgb.jpg", dct + "/ColorSpace /DeviceGray", ReadPNM(dir + "jpeg/rgb.ppm"), 64, 48, 1},
        {"jpeg/rgb.jpg", dct + "/ColorSpace /DeviceRGB", ReadPNM(dir + "jpeg/rgb.ppm"), 32, 96, 3},
        {"jpeg/grey.jpg", dct + "/ColorSpace /DeviceRGB", ReadPNM(dir + "jpeg/grey.pgm"), 64, 48, 3},
        {"jpeg/cmyk-gs.jpg", dct + "/ColorSpace /DeviceRGB", imagetest::RawPicture(dir + "jpeg/cmyk-gs.cmyk", 64, 48, 4), 64, 48, 3},
        {"jpx/rgb.jp2", jpx + "/ColorSpace /DeviceGray", imagetest::RawPicture(dir + "jpx/rgb.raw", 64, 48, 3), 64, 48, 1},
        {"jpx/grey.jp2", jpx + "/ColorSpace /DeviceRGB", imagetest::RawPicture(dir + "jpx/grey.raw", 64, 48, 1), 64, 48, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " " + c.Dict);
        TTestDocument doc;
        TPDFStream* stream = doc.AddStream(10, "/Type /XObject /Subtype /Image /Width " + std::to_string(c.Width) +
                                                   " /Height " + std::to_string(c.Height) + " " + c.Dict,
                                           ReadFileBytes(dir + c.File));
        TPDFImageDecoder decoder;
        decoder.DecodeImageObject(stream);
        ASSERT_TRUE(decoder.Decoded());
        const TPicture ours = Picture(decoder);
        const size_t rowSamples = size_t(c.Width) * c.Components;
        const int32_t rows = std::min<int32_t>(c.Height, int32_t(c.Samples.Samples.size() / rowSamples));
        ASSERT_EQ(ours.Width, c.Width);
        ASSERT_EQ(ours.Height, rows);
        int worst = 0;
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < c.Width; ++x)
                for (int32_t k = 0; k < 3; ++k) {
                    const size_t at = y * rowSamples + size_t(x) * c.Components + (c.Components == 1 ? 0 : k);
                    const uint8_t expected = c.Samples.Samples[at];
                    worst = std::max(worst, std::abs(int(ours.At(x, y, k)) - int(expected)));
                }
        EXPECT_LE(worst, 2);
    }
}

// Where raw inline data ends follows from the colour space the resources give, not from the first "EI".
TEST(DravikInlineImage, RawDataSizeComesFromTheResolvedColourSpace) {
    TTestDocument doc;
    auto* resources = PDFCast<TPDFDictionary>(
        doc.Add(30, "<< /ColorSpace << /CS0 /DeviceRGB /CS1 [/ICCBased 31 0 R] /CS2 [/Indexed /DeviceRGB 1 <FF000000FF00>] >> >>"));
    doc.AddStream(31, "/N 3", "profile");
    const std::string data = " EI \n\x01";  // six bytes: two RGB pixels
    for (const char* space : {"/CS0", "/CS1"}) {
        SCOPED_TRACE(space);
        const std::string content = std::string(" /W 2 /H 1 /BPC 8 /CS ") + space + " ID " + data + "\nEI Q";
        int32_t position = 1;
        TPDFInlineImage image;
        ASSERT_TRUE(ParseInlineImage(content, position, image, nullptr, resources));
        EXPECT_EQ(image.Data.substr(0, data.size()), data);
        EXPECT_LE(image.Data.size(), data.size() + 1);  // the white space before EI may stay with the data
        EXPECT_EQ(content.substr(static_cast<size_t>(position - 1)), " Q");
    }
    // One component a sample for the Indexed space: two bytes.
    const std::string content(" /W 2 /H 1 /BPC 8 /CS /CS2 ID \x01\x00 EI Q", 37);
    int32_t position = 1;
    TPDFInlineImage image;
    ASSERT_TRUE(ParseInlineImage(content, position, image, nullptr, resources));
    EXPECT_EQ(image.Data.substr(0, 2), std::string("\x01\x00", 2));
    EXPECT_EQ(content.substr(static_cast<size_t>(position - 1)), " Q");
}

// The data of the inline image whose dictionary begins Content (just after BI), and the content after its EI.
std::pair<std::string, std::string> InlineDataAndAfter(const std::string& Content) {
    int32_t position = 1;
    TPDFInlineImage image;
    EXPECT_TRUE(ParseInlineImage(Content, position, image, nullptr, nullptr));
    return {image.Data, Content.substr(std::min(static_cast<size_t>(position - 1), Content.size()))};
}

// Where the data ends: at the first EI followed by white space, whatever precedes it ("00>EI"); at the end
// marker of ASCIIHex and RunLength data when EI follows it, so that "EI " inside RunLength data stays data;
// comments in the dictionary are skipped.
TEST(DravikInlineImage, DataEndsAtTheFirstEIFollowedByWhiteSpace) {
    struct TCase {
        const char* Name;
        std::string Content;  // from just after BI
        std::string Data;     // as read, up to EI
    };
    const std::string run = "\x03" "AEI " "\xFE" "Z" "\x80";  // "AEI ", then "ZZZ", then the end
    const TCase cases[] = {
        {"hex data right before EI", " /W 8 /H 1 /BPC 1 /CS /G /F /AHx ID 00FF00FF>EI Q", "00FF00FF>"},
        {"hex data with blanks before EI", " /W 8 /H 1 /BPC 1 /CS /G /F /AHx ID 00FF00FF> \nEI Q", "00FF00FF> \n"},
        {"hex data with no end marker", " /W 8 /H 1 /BPC 1 /CS /G /F /AHx ID 00FF00FFEI Q", "00FF00FF"},
        {"binary data right before EI", " /W 2 /H 1 /BPC 8 /CS /G /F /JBIG2 ID \x01\x02" "EI Q", "\x01\x02"},
        {"RunLength data holding EI", " /W 7 /H 1 /BPC 8 /CS /G /F /RL ID " + run + " EI Q", run + " "},
        {"RunLength data without its end", " /W 2 /H 1 /BPC 8 /CS /G /F /RL ID \x01" "AB\nEI Q", "\x01" "AB\n"},
        {"comments in the dictionary", " /W 1 /H 1 % /W 9\n/BPC 8%comment\r/CS /G ID zEI Q", "z"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto [data, after] = InlineDataAndAfter(c.Content);
        EXPECT_EQ(data, c.Data);
        EXPECT_EQ(after.substr(0, 2), " Q");
    }
    // Comments do not hide keys that follow them on the next line.
    int32_t position = 1;
    TPDFInlineImage image;
    ASSERT_TRUE(ParseInlineImage(" /W 3 % /W 9\n/H 2 /BPC 8 /CS /G ID 123456 EI Q", position, image, nullptr, nullptr));
    EXPECT_EQ(image.Width, 3);
    EXPECT_EQ(image.Height, 2);
}

// An EI followed by white space ends the data only where content follows it (operators, operands, or the
// end of the stream): an "EI " among coded bytes, with more bytes after it, stays data. Whatever stands
// before EI counts, so hexadecimal data may end right before it.
TEST(DravikInlineImage, DataEndsAtTheFirstEIThatContentFollows) {
    struct TCase {
        const char* Name;
        std::string Content;  // from just after BI
        std::string Data;     // as read, up to EI
        std::string After;    // the content after EI
    };
    const std::string dict = " /W 8 /H 1 /BPC 8 /CS /G /F /JBIG2 ID ";
    const TCase cases[] = {
        {"EI in the data before more data", dict + "\x01" "EI \x80\x02\x03" "EI Q", "\x01" "EI \x80\x02\x03", " Q"},
        {"EI before operators", dict + "\x01\x02" "EI 0 0 m 1 1 l S", "\x01\x02", " 0 0 m 1 1 l S"},
        {"EI before a string, a name and an array", dict + "\x01" "EI (a) /F1 [1] TJ", "\x01", " (a) /F1 [1] TJ"},
        {"EI before words that are no operators", dict + "\x01" "EI ab cd EI Q", "\x01" "EI ab cd ", " Q"},
        {"EI before zero bytes", dict + std::string("\x01" "EI \0\0\0\0" "EI Q", 12), std::string("\x01" "EI \0\0\0\0", 8),
         " Q"},
        {"EI at the end of the stream", dict + "\x01\x02" "EI", "\x01\x02", ""},
        {"EI and white space at the end", dict + "\x01" "EI \n", "\x01", " \n"},
        {"data right before EI", dict + "00>EI Q", "00>", " Q"},
        {"hex data right before EI", " /W 8 /H 1 /BPC 1 /CS /G /F /AHx ID 00>EI Q", "00>", " Q"},
        // LZW data ends with its end-of-data code: clear, "A", end (9 bits each); then nine bytes read as
        // eight codes, among them "EI Q ", and the end code.
        {"LZW data", " /W 1 /H 1 /BPC 8 /CS /G /F /LZW ID \x80\x10\x60\x20 \nEI Q", "\x80\x10\x60\x20 \n", " Q"},
        {"LZW data holding EI before content", " /W 1 /H 1 /BPC 8 /CS /G /F /LZW ID \x01" "EI Q \x01\x02\x03\x80\x80\nEI Q",
         "\x01" "EI Q \x01\x02\x03\x80\x80\n", " Q"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto [data, after] = InlineDataAndAfter(c.Content);
        EXPECT_EQ(data, c.Data);
        EXPECT_EQ(after, c.After);
    }
}

// Content after EI that is not an operator still ends the data there: a comment, a long run of white space.
// An EI followed by a zero byte is taken when no EI that content follows comes before the next image; the
// image after it keeps its own data.
TEST(DravikInlineImage, CommentsAndWhiteSpaceAfterEIAreContent) {
    struct TCase {
        const char* Name;
        std::string Content;  // from just after BI
        std::string Data;     // as read, up to EI
        std::string After;    // the content after EI, its first bytes
    };
    const std::string dict = " /W 8 /H 1 /BPC 8 /CS /G /F /JBIG2 ID ";
    const std::string next = "BI /W 1 /H 1 /BPC 8 /CS /G /F /JBIG2 ID \x02" "EI Q";
    const std::string zero(1, '\0');
    const TCase cases[] = {
        {"a comment", dict + "\x01" "EI % the end\nQ 1 0 0 rg\n" + next, "\x01", " % the end\nQ"},
        {"a comment, then the end", dict + "\x01" "EI %", "\x01", " %"},
        {"a comment longer than what is read", dict + "\x01" "EI %" + std::string(400, 'x') + "\n" + next, "\x01", " %x"},
        {"a comment in the data", dict + "\x01" "EI %\x80\n\x81\x82" "EI Q", "\x01" "EI %\x80\n\x81\x82", " Q"},
        {"much white space", dict + "\x01" "EI" + std::string(600, ' ') + "Q\n" + next, "\x01", "  "},
        {"a zero byte, then the next image", dict + "\x01" "EI " + zero + " q " + next, "\x01", " " + zero},
        {"a zero byte, then data", dict + "\x01" "EI " + zero + "\x80\x81" "EI Q", "\x01" "EI " + zero + "\x80\x81", " Q"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto [data, after] = InlineDataAndAfter(c.Content);
        EXPECT_EQ(data, c.Data);
        EXPECT_EQ(after.substr(0, c.After.size()), c.After);
    }
}

// Filters written as arrays find the data's end as their bare names do; Flate data of no known size, or
// under a second filter, ends where its own stream ends; JPEG data may start a byte after ID's white space.
TEST(DravikInlineImage, FilterArraysAndFlateDataFindTheirEnd) {
    // A stored (level 0) zlib stream keeps its bytes as they are: "EI" and operators among them stay data.
    std::string samples(64, '\x40');
    samples.replace(10, 10, "\x01" "EI Q Q Q ");
    std::string flate(compressBound(samples.size()), '\0');
    uLongf flateSize = flate.size();
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(flate.data()), &flateSize,
                        reinterpret_cast<const Bytef*>(samples.data()), samples.size(), 0), Z_OK);
    flate.resize(flateSize);
    ASSERT_NE(flate.find("EI Q Q Q"), std::string::npos);
    // A JPEG whose comment segment holds "EI" and operators, after a stray byte.
    const std::string jpeg = std::string("\xFF\xD8\xFF\xFE\x00\x0B" "EI Q Q Q " "\xFF\xDA\x00\x02" "ab" "\xFF\xD9", 23);
    struct TCase {
        const char* Name;
        std::string Content;  // from just after BI
        std::string Data;     // as read, up to EI
    };
    const TCase cases[] = {
        {"Flate in an array", " /W 8 /H 8 /BPC 8 /CS /G /F [/Fl] ID " + flate + "\nEI Q", flate + "\n"},
        {"Flate of no known size", " /W 8 /H 8 /BPC 8 /CS /Unknown /F /Fl ID " + flate + "\nEI Q", flate + "\n"},
        {"Flate under a second filter", " /W 8 /H 8 /BPC 8 /CS /G /F [/Fl /CCF] ID " + flate + "\nEI Q", flate + "\n"},
        {"run-length data in an array", " /W 3 /H 1 /BPC 8 /CS /G /F [/RL] ID \x01" "EI\x80 EI Q", "\x01" "EI\x80 "},
        {"JPEG after a stray byte", " /W 1 /H 1 /BPC 8 /CS /G /F [/DCT] ID \n" + jpeg + " EI Q", jpeg + " "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto [data, after] = InlineDataAndAfter(c.Content);
        EXPECT_EQ(data, c.Data);
        EXPECT_EQ(after.substr(0, 2), " Q");
    }
}

// A stored (level 0) zlib stream of Samples: its bytes stay as they are, "EI" and operators among them.
std::string StoredFlate(const std::string& Samples) {
    std::string flate(compressBound(Samples.size()), '\0');
    uLongf size = flate.size();
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(flate.data()), &size, reinterpret_cast<const Bytef*>(Samples.data()),
                        Samples.size(), 0),
              Z_OK);
    flate.resize(size);
    return flate;
}

// Bytes written as ASCIIHex text, a line break after every 16 digits, with its end marker.
std::string HexText(const std::string& Bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < Bytes.size(); ++i) {
        text += kDigits[static_cast<uint8_t>(Bytes[i]) >> 4];
        text += kDigits[static_cast<uint8_t>(Bytes[i]) & 15];
        if (i % 8 == 7) text += '\n';
    }
    return text + ">";
}

// Data that can tell its own end ends there, whatever it holds: each coded stretch below holds an "EI" that
// content follows, or its real EI is followed by a zero byte, so that no search for EI finds the end; the
// last ones hold two "BI" tokens too, so that no look-ahead to the next image reaches the end either.
TEST(DravikInlineImage, CodedDataEndsWhereDecodingItEnds) {
    // PNG-predicted rows of 4 bytes, each after its tag byte; the last row begins "EI" and reads on as a fill.
    std::string rows;
    for (int y = 0; y < 3; ++y) rows += std::string("\x00\x10\x20\x30\x40", 5);
    rows += std::string("\x00" "EI 1", 5);
    const std::string predicted = StoredFlate(rows + " 0 0 rg 0 0 9 9 re f");
    // Modified Huffman rows (K 0, 64 columns): eight white rows, then a row that codes to "EI\n".
    const std::string fax("\xD9\xAE\xCD\x76\x6B\xB3\x5D\x9A\xEC\xD7\x66\xBB\x35\x45\x49\x0A\x01\x41\xA8\x1E\x1B\x9A"
                          "\x81\xE1\xB8",
                          25);
    const std::string jpeg = std::string("\xFF\xD8\xFF\xFE\x00\x0B" "EI Q Q Q " "\xFF\xDA\x00\x02" "ab" "\xFF\xD9", 23);
    const std::string holdingBI = " BI EI Q BI /W 1 ID ";  // 20 bytes
    const std::string zero(1, '\0');
    struct TCase {
        const char* Name;
        std::string Dictionary;  // from just after BI up to ID
        std::string Coded;       // the data as written, up to its own end
    };
    const TCase cases[] = {
        {"CCITT rows", " /W 64 /H 11 /BPC 1 /CS /G /F /CCF /DP << /K 0 /Columns 64 >>", fax},
        // Two white rows, then the six EOLs that close the data.
        {"CCITT rows and their RTC", " /W 8 /H 2 /BPC 1 /CS /G /F /CCF /DP << /Columns 8 >>",
         std::string("\x9C\xC0\x04\x00\x40\x04\x00\x40\x04\x00\x40", 11)},
        // Eight white rows (one vertical code each) of sixteen, then the end-of-block code.
        {"CCITT Group 4 ended by its end-of-block code", " /W 8 /H 16 /BPC 1 /CS /G /F /CCF /DP << /K -1 /Columns 8 >>",
         std::string("\xFF\x00\x10\x01", 4)},
        {"Flate with predictors", " /W 4 /H 4 /BPC 8 /CS /G /F /Fl /DP << /Predictor 15 /Columns 4 >>",
         StoredFlate(rows)},
        {"Flate of an unknown space", " /W 4 /H 4 /BPC 8 /CS /CS9 /F [/Fl]", predicted},
        {"Flate holding BI", " /W 5 /H 5 /BPC 8 /CS /G /F /Fl", StoredFlate("\x01\x02 BI /W EI Q 1 2 3 4 5 6")},
        {"LZW", " /W 9 /H 1 /BPC 8 /CS /G /F /LZW", "\x01" "EI Q \x01\x02\x03\x80\x80"},
        {"RunLength", " /W 5 /H 1 /BPC 8 /CS /G /F /RL", "\x04" "EI Q " "\x80"},
        {"ASCIIHex", " /W 2 /H 1 /BPC 8 /CS /G /F /AHx", "0 e\t0A >"},
        {"ASCII85", " /W 4 /H 1 /BPC 8 /CS /G /F /A85", "EI Q 9~>"},
        {"DCT", " /W 1 /H 1 /BPC 8 /CS /G /F /DCT", jpeg},
        {"unfiltered", " /W 6 /H 1 /BPC 8 /CS /G", "EI Q 1"},
        {"ASCII85 holding BI", " /W 9 /H 1 /BPC 8 /CS /G /F /A85", ")BI) EI Q ]BI) 9~>"},
        {"ASCII85 holding BI, under Flate", " /W 9 /H 1 /BPC 8 /CS /G /F [/A85 /Fl]", "GhQ)BI) EI Q >BI< 9~>"},
        {"ASCIIHex of RunLength runs", " /W 20 /H 1 /BPC 8 /CS /G /F [/AHx /RL]", HexText("\x13" + holdingBI + "\x80")},
        {"Flate holding BI twice", " /W 8 /H 4 /BPC 8 /CS /G /F /Fl", StoredFlate("\x01" + holdingBI + "\x02 EI Q")},
        // Sixteen nine-bit codes in 18 bytes, none an end or clear code, then the end code 257.
        {"LZW holding BI", " /W 23 /H 1 /BPC 8 /CS /G /F /LZW", std::string(" BI  EI Q BI /W 1 ") + "\x80\x80"},
        {"RunLength holding BI", " /W 20 /H 1 /BPC 8 /CS /G /F /RL", "\x13" + holdingBI + "\x80"},
        {"DCT holding BI in a comment", " /W 1 /H 1 /BPC 8 /CS /G /F /DCT",
         std::string("\xFF\xD8\xFF\xFE\x00\x16", 6) + holdingBI + std::string("\xFF\xDA\x00\x02" "ab" "\xFF\xD9", 8)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string content = c.Dictionary + " ID " + c.Coded + "\nEI" + zero + "Q";
        int32_t position = 1;
        TPDFInlineImage image;
        ASSERT_TRUE(ParseInlineImage(content, position, image, nullptr, nullptr));
        EXPECT_EQ(image.Data, c.Coded + "\n");
        EXPECT_EQ(content.substr(static_cast<size_t>(position - 1)), zero + "Q");
        EXPECT_EQ(image.EndWarning, "");
    }
}

// Flate and RunLength data are read only until the image has its samples: a bomb for a 4 x 4 image is read
// a few bytes in, and the EI after it is looked for from there, said to be a guess; the same data for an
// image that uses all of it ends where it ends.
TEST(DravikInlineImage, FindingTheEndDecodesNoFurtherThanTheImageCanUse) {
    std::string zeros(size_t{64} << 20, '\0');
    std::string bomb(compressBound(zeros.size()), '\0');
    uLongf size = bomb.size();
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(bomb.data()), &size, reinterpret_cast<const Bytef*>(zeros.data()),
                        zeros.size(), 9),
              Z_OK);
    bomb.resize(size);
    zeros = {};
    std::string runs;
    for (int i = 0; i < 100000; ++i) runs += std::string("\x81\x00", 2);  // 128 zeros each
    runs += "\x80";
    struct TCase {
        const char* Name;
        std::string Dictionary;  // from just after BI up to ID
        std::string Coded;
        bool Guessed;
    };
    const TCase cases[] = {
        {"a Flate bomb for 4 x 4 samples", " /W 4 /H 4 /BPC 8 /CS /G /F /Fl", bomb, true},
        {"a Flate bomb for 8192 x 8192 samples", " /W 8192 /H 8192 /BPC 8 /CS /G /F /Fl", bomb, false},
        {"RunLength runs for 4 x 4 samples", " /W 4 /H 4 /BPC 8 /CS /G /F /RL", runs, true},
        {"RunLength runs for all of them", " /W 12800 /H 1000 /BPC 8 /CS /G /F /RL", runs, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(c.Coded.find("EI"), std::string::npos);
        const std::string content = c.Dictionary + " ID " + c.Coded + "\nEI Q 0 0 1 rg";
        int32_t position = 1;
        TPDFInlineImage image;
        ASSERT_TRUE(ParseInlineImage(content, position, image, nullptr, nullptr));
        EXPECT_EQ(image.Data, c.Coded + "\n");
        EXPECT_EQ(content.substr(static_cast<size_t>(position - 1)), " Q 0 0 1 rg");
        const bool guessed = image.EndWarning.find("no EI follows the end of its data") != std::string::npos;
        EXPECT_EQ(guessed, c.Guessed) << image.EndWarning;
    }
}

// Data that gives every sample but lacks its filter's end mark, with another image after it whose bytes
// hold a chance LZW end code and ">" and "~>": it ends where the image has its samples, so the EI right
// after is its own and the next image keeps its data. Flate data flushed without a last block is read as
// readers that inflate a few kilobytes at a time read it, on into the content up to where it is damage.
TEST(DravikInlineImage, DataWithoutItsEndMarkEndsWithItsSamples) {
    std::string samples;
    for (int i = 0; i < 48; ++i) samples += static_cast<char>(i * 5 + 7);  // 4 x 4 RGB
    std::string runs;  // literal runs, no end byte
    for (size_t i = 0; i < samples.size(); i += 16) runs += static_cast<char>(15) + samples.substr(i, 16);
    std::string lzw;  // a clear code, then one 9-bit code a byte; no end code
    {
        uint32_t acc = 0;
        int bits = 0;
        auto put = [&](uint32_t code) {
            acc = acc << 9 | code;
            bits += 9;
            while (bits >= 8) lzw += static_cast<char>(acc >> (bits -= 8));
            acc &= (1u << bits) - 1;
        };
        put(256);
        for (char c : samples) put(static_cast<uint8_t>(c));
        if (bits) lzw += static_cast<char>(acc << (8 - bits));
    }
    std::string hex;
    for (char c : samples) hex += "0123456789ABCDEF"[static_cast<uint8_t>(c) >> 4], hex += "0123456789ABCDEF"[c & 15];
    std::string a85;  // twelve whole groups
    for (size_t i = 0; i < samples.size(); i += 4) {
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<uint8_t>(samples[i + k]);
        char group[5];
        for (int k = 4; k >= 0; --k, v /= 85) group[k] = static_cast<char>('!' + v % 85);
        a85.append(group, 5);
    }
    std::string sync(compressBound(samples.size()) + 16, '\0');
    {
        z_stream z{};
        ASSERT_EQ(deflateInit(&z, 6), Z_OK);
        z.next_in = reinterpret_cast<Bytef*>(samples.data());
        z.avail_in = static_cast<uInt>(samples.size());
        z.next_out = reinterpret_cast<Bytef*>(sync.data());
        z.avail_out = static_cast<uInt>(sync.size());
        ASSERT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
        sync.resize(sync.size() - z.avail_out);
        deflateEnd(&z);
    }
    // Nine-bit codes over a run of 0x80 bytes meet 257, the end code, whatever their alignment.
    const std::string nextData = std::string(16, '\x80') + ">~>";
    const std::string next = "BI /W 19 /H 1 /BPC 8 /CS /G ID " + nextData + "\nEI Q 0 0 1 rg 0 0 9 9 re f";
    const struct {
        const char* Name;
        std::string Dictionary;  // after BI, up to ID
        std::string Coded;
        bool Exact;              // else only the data's start is known
    } cases[] = {
        {"RunLength without its end byte", "/W 4 /H 4 /BPC 8 /CS /RGB /F /RL", runs, true},
        {"LZW without its end code", "/W 4 /H 4 /BPC 8 /CS /RGB /F /LZW", lzw, true},
        {"ASCIIHex without its >", "/W 4 /H 4 /BPC 8 /CS /RGB /F /AHx", hex, true},
        {"ASCII85 without its ~>", "/W 4 /H 4 /BPC 8 /CS /RGB /F /A85", a85, true},
        {"Flate flushed, without a last block", "/W 4 /H 4 /BPC 8 /CS /RGB /F /Fl", sync, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string content = c.Dictionary + " ID " + c.Coded + "\nEI Q " + next;
        int32_t position = 1;
        TPDFInlineImage image;
        ASSERT_TRUE(ParseInlineImage(content, position, image, nullptr, nullptr));
        EXPECT_TRUE(image.Data.starts_with(c.Coded));
        if (!c.Exact) continue;
        EXPECT_EQ(image.Data, c.Coded + "\n");
        EXPECT_EQ(image.EndWarning, "");
        ASSERT_EQ(content.substr(static_cast<size_t>(position - 1)), " Q " + next);
        position += 5;  // past " Q BI"
        TPDFInlineImage second;
        ASSERT_TRUE(ParseInlineImage(content, position, second, nullptr, nullptr));
        EXPECT_EQ(second.Data, nextData + "\n");
    }
}

// An image whose data lacks its end mark costs only its own bytes: JPEG data without end markers, many of
// them, leave a later image that tells its end all it needs, even when its samples spell "EI" and content.
// A Flate stream that inflates to much more than an image declares is counted, not inflated, and its end
// is the stream's end however many images seem to open inside its stored blocks.
TEST(DravikInlineImage, AnImagesEndCostsItsOwnBytes) {
    const std::string jpeg = ReadFileBytes(std::string(BRINVALE_FIXTURES) + "/image-codecs/jpeg/grey.jpg");
    std::string content;
    for (int k = 0; k < 200; ++k)
        content += "q 9 0 0 9 0 0 cm BI /W 64 /H 48 /BPC 8 /CS /G /F /DCT ID " + jpeg.substr(0, jpeg.size() - 2) + "\nEI Q\n";
    std::string samples(32 * 32, '\x40');
    const std::string spelled = " EI Q 1 0 0 rg 0 0 200 200 re f ";
    samples.replace(400, spelled.size(), spelled);
    std::string runs;
    for (size_t i = 0; i < samples.size(); i += 128) runs += static_cast<char>(127) + samples.substr(i, 128);
    runs += '\x80';
    content += "q 9 0 0 9 0 0 cm BI /W 32 /H 32 /BPC 8 /CS /G /F /RL ID " + runs + "\nEI Q\n0 0 1 rg 0 0 9 9 re f\n";
    // A stored zlib block that holds the next image's opening, then one deflate stream of 64 MB of zeros.
    const std::string opening = "q 100 0 0 100 10 10 cm BI /W 70000 /H 70000 /BPC 8 /CS /G /F /Fl ID \x78\x9c";
    std::string stored = "\nEI Q\n" + opening;
    std::string common(compressBound(64 << 20), '\0');
    {
        const std::string zeros(64 << 20, '\0');
        z_stream z{};
        ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = static_cast<uInt>(zeros.size());
        z.next_out = reinterpret_cast<Bytef*>(common.data());
        z.avail_out = static_cast<uInt>(common.size());
        ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        common.resize(common.size() - z.avail_out);
        deflateEnd(&z);
    }
    std::string block = std::string(1, '\0') + static_cast<char>(stored.size() & 255) + static_cast<char>(stored.size() >> 8) +
                        static_cast<char>(~stored.size() & 255) + static_cast<char>((~stored.size() >> 8) & 255) + stored;
    std::string bomb = opening;
    for (int k = 0; k < 5; ++k) bomb += block;
    content += bomb + common + "\nEI Q\n0 0 1 rg 0 0 9 9 re f\n";

    TInlineImageScan scan(content);
    std::vector<std::string> data;
    int32_t position = 1;
    for (size_t bi = content.find("BI "); bi != std::string::npos; bi = content.find("BI ", static_cast<size_t>(position - 1))) {
        position = static_cast<int32_t>(bi + 3);
        TPDFInlineImage image;
        ASSERT_TRUE(ParseInlineImage(content, position, image, nullptr, nullptr, &scan)) << data.size();
        data.push_back(image.Data);
    }
    // The JPEG data is read as a decoder reads it, a few bytes past each picture's last block; what it
    // takes after them is no later image's concern.
    ASSERT_GE(data.size(), 3u);
    EXPECT_EQ(data[data.size() - 2], runs + "\n");
    EXPECT_EQ(data.back().size(), bomb.size() - opening.size() + 2 + common.size() + 1);
}

// CCITT data of the case pages whose coded rows hold "EI %" with no line end after it, and "EI" and a
// line end: the image ends after its rows, where its own EI stands.
TEST(DravikInlineImage, CCITTDataHoldingEIEndsAfterItsRows) {
    for (const char* file : {"inline_ccitt_percent_in_data.pdf", "inline_ccitt_ei_in_data.pdf"}) {
        SCOPED_TRACE(file);
        const std::string pdf = ReadFileBytes(std::string(BRINVALE_FIXTURES) + "/cases/" + file);
        const size_t bi = pdf.find("BI "), id = pdf.find(" ID ", bi);
        const size_t stray = pdf.find("EI", id);
        const size_t ei = pdf.find("EI", pdf.find_first_of("\n ", stray + 3) + 1);
        ASSERT_NE(ei, std::string::npos);
        ASSERT_LT(stray, ei - 1) << "the coded rows hold EI";
        const std::string content = pdf.substr(bi + 2, pdf.find("endstream", ei) - bi - 2);
        int32_t position = 1;
        TPDFInlineImage image;
        ASSERT_TRUE(ParseInlineImage(content, position, image, nullptr, nullptr));
        EXPECT_EQ(image.Data, pdf.substr(id + 4, ei - id - 4));
        EXPECT_EQ(image.EndWarning, "");
    }
}

// Data that cannot tell its end (a filter not known here) ends at the first EI that content follows,
// looked for before the next image: "%" straight after EI starts a comment, and a comment is content only
// when content follows its line's end; "BI/W" begins the next image. The guess is said.
TEST(DravikInlineImage, DataOfUnknownEndEndsAtTheEIThatContentFollows) {
    struct TCase {
        const char* Name;
        std::string Data;   // after ID and its blank
        std::string Image;  // the data as read, up to EI
    };
    const std::string zero(1, '\0');
    const std::string binary = "\x80\x81\x82" + std::string(300, '\x90');  // no line end in reach of the lookahead
    const TCase cases[] = {
        {"a comment straight after EI", "\x01" "EI% the end\nQ", "\x01"},
        {"a comment, then content", "\x01" "EI %c\nQ", "\x01"},
        {"a comment, then data", "\x01" "EI %c\n\x80\x81" "EI Q", "\x01" "EI %c\n\x80\x81"},
        {"comment lines, then content", "\x01" "EI %c\n %d\r\n\nQ", "\x01"},
        {"comment lines, then data", "\x01" "EI%c\n%d\n\x80" "EI Q", "\x01" "EI%c\n%d\n\x80"},
        {"a long comment, then EI", "\x01" "EI %" + binary + "\nEI\nQ", "\x01" "EI %" + binary + "\n"},
        {"a zero byte, then BI/W", "\x01" "EI" + zero + "\nQ 1 0 0 rg BI/W 1/H 1/BPC 8/CS/G/F/JBIG2 ID \x02" "EI Q",
         "\x01"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string content = " /W 8 /H 1 /BPC 1 /CS /G /F /JBIG2 ID " + c.Data;
        int32_t position = 1;
        TPDFInlineImage image;
        ASSERT_TRUE(ParseInlineImage(content, position, image, nullptr, nullptr));
        EXPECT_EQ(image.Data, c.Image);
        EXPECT_EQ(static_cast<size_t>(position - 1), content.find("ID ") + 3 + c.Image.size() + 2);
        EXPECT_NE(image.EndWarning.find("taken to end at"), std::string::npos) << image.EndWarning;
    }
}

// Where an inline image's end is a guess, or no EI ends it, the render warns; data that tells its end
// draws without a word. The fills after each image are drawn.
TEST(DravikInlineImage, AGuessedEndIsAWarning) {
    struct TCase {
        const char* Name;
        std::string Image;
        const char* Warning;  // empty: none
    };
    const TCase cases[] = {
        {"data that tells its end", "BI /W 1 /H 1 /BPC 8 /CS /G /F /AHx ID 00> EI", ""},
        {"data that does not", "BI /W 1 /H 1 /BPC 8 /CS /G /F /JBIG2 ID \x01 EI", "taken to end at the EI that content"},
        {"no EI after the end", "BI /W 1 /H 1 /BPC 8 /CS /G /F /AHx ID 00> x EI", "no EI follows the end of its data"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestDocument doc;
        const auto r = RenderBitmap(doc.AddPage("<< /MediaBox [0 0 20 10] >>",
                                                "q 10 0 0 10 0 0 cm " + c.Image + " Q 0 0 1 rg 10 0 10 10 re f"));
        EXPECT_EQ(r->ErrorText(), "");
        EXPECT_EQ(PixelText(r->Bitmap(), 15, 5), "0000FF");
        EXPECT_EQ(AnyWarningHas(*r, "Inline image: "), *c.Warning != '\0');
        if (*c.Warning) EXPECT_TRUE(AnyWarningHas(*r, c.Warning));
    }
    TTestDocument doc;
    const auto r = RenderBitmap(doc.AddPage("<< /MediaBox [0 0 20 10] >>", "BI /W 1 /H 1 /BPC 8 /CS /G /F /JBIG2 ID \x01\x02"));
    EXPECT_TRUE(AnyWarningHas(*r, "and no EI follows"));
}

// LZW data written by make_faults.py whose coded bytes hold "EI" and white space after another byte: the
// whole of it is the image's.
TEST(DravikInlineImage, LZWDataHoldingEIEndsWithItsEndCode) {
    const std::string pdf = ReadFileBytes(std::string(BRINVALE_FIXTURES) + "/cases/inline_ei_in_binary.pdf");
    const size_t bi = pdf.find("BI "), id = pdf.find("ID\n", bi), ei = pdf.find("\nEI Q", id);
    ASSERT_NE(ei, std::string::npos);
    const std::string coded = pdf.substr(id + 3, ei - id - 3);
    size_t stray = coded.find("EI");
    while (stray != std::string::npos && stray + 2 < coded.size() && !IsPDFWhiteSpace(uint8_t(coded[stray + 2])))
        stray = coded.find("EI", stray + 1);
    ASSERT_LT(stray + 2, coded.size()) << "the coded bytes hold EI and white space";
    const std::string content = pdf.substr(bi + 2, pdf.find("endstream", ei) - bi - 2);
    int32_t position = 1;
    TPDFInlineImage image;
    ASSERT_TRUE(ParseInlineImage(content, position, image, nullptr, nullptr));
    EXPECT_EQ(image.Data, coded + "\n");
    EXPECT_EQ(content.substr(static_cast<size_t>(position - 1), 2), " Q");
}

}  // namespace
}  // namespace brinvale
