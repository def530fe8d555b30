#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "TestSupport.h"
#include "pdf/image/DravikJPEG.h"

#include <jpeglib.h>

#include <csetjmp>

namespace brinvale {
namespace {

using imagetest::AsRGB;
using imagetest::PSNR;
using imagetest::ReadPNM;
using imagetest::RGBOf;
using imagetest::TPicture;
using testsupport::ReadFileBytes;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TTempDir;

const std::string kDir = std::string(BRINVALE_FIXTURES) + "/image-codecs/jpeg/";

// R = (1 - C)(1 - K) and so on: with inverted samples this is djpeg's own CMYK conversion, so the two
// decoders can be compared. Counts its calls.
class TNaiveCMYK : public TPDFSimpleColorManager {
public:
    TPDFRGBColor CMYKToRGB(const TPDFCMYKColor& c) const override {
        ++Calls;
        return {(1 - c[0]) * (1 - c[3]), (1 - c[1]) * (1 - c[3]), (1 - c[2]) * (1 - c[3])};
    }
    mutable int Calls = 0;
};

TPicture NaiveRGBOfSamples(const TPicture& cmyk) {
    TPicture p{cmyk.Width, cmyk.Height, 3, {}};
    for (size_t i = 0; i < cmyk.Samples.size(); i += 4) {
        const double k = 1 - cmyk.Samples[i + 3] / 255.0;
        for (int c = 0; c < 3; ++c)
            p.Samples.push_back(static_cast<uint8_t>(std::lround((1 - cmyk.Samples[i + c] / 255.0) * k * 255)));
    }
    return p;
}

TEST(DravikJPEG, ColourAndGreyFilesMatchDjpeg) {
    struct TCase {
        const char* File;
        const char* Oracle;
        TPixelFormat Format;
    };
    for (const TCase& c : {TCase{"rgb.jpg", "rgb.ppm", TPixelFormat::pf24bit},
                           TCase{"rgb-progressive.jpg", "rgb-progressive.ppm", TPixelFormat::pf24bit},
                           TCase{"rgb-odd-420.jpg", "rgb-odd-420.ppm", TPixelFormat::pf24bit},
                           TCase{"rgb-restart.jpg", "rgb-restart.ppm", TPixelFormat::pf24bit},
                           TCase{"grey.jpg", "grey.pgm", TPixelFormat::pf8bit}}) {
        SCOPED_TRACE(c.File);
        const TPicture oracle = ReadPNM(kDir + c.Oracle);
        TPDFJPEGImage image;
        image.LoadFromBytes(ReadFileBytes(kDir + c.File));
        // Known from the header, before decoding.
        EXPECT_FALSE(image.Decoded());
        EXPECT_EQ(image.GetWidth(), oracle.Width);
        EXPECT_EQ(image.GetHeight(), oracle.Height);
        EXPECT_EQ(image.Data().GrayFile, oracle.Channels == 1);
        EXPECT_EQ(image.MultiScan(), std::string(c.File) == "rgb-progressive.jpg");
        image.SetWidth(5);
        EXPECT_EQ(image.GetWidth(), oracle.Width);

        const TBitmap& bitmap = image.Bitmap();
        EXPECT_EQ(bitmap.PixelFormat(), c.Format);
        if (c.Format == TPixelFormat::pf8bit) {
            // Every grey level kept, as djpeg writes it: nothing is quantized away.
            EXPECT_EQ(bitmap.Palette().size(), 256u);
            EXPECT_TRUE(RGBOf(bitmap).Samples == AsRGB(oracle).Samples);
        }
        EXPECT_GE(PSNR(RGBOf(bitmap), AsRGB(oracle)), 40.0);
        EXPECT_EQ(image.WarningCount(), 0);
    }
}

TEST(DravikJPEGCMYK, InvertedByDefaultStoredOnRequest) {
    for (const char* name : {"cmyk-adobe", "cmyk-gs", "ycck-gs"}) {
        SCOPED_TRACE(name);
        const std::string file = kDir + name;
        TNaiveCMYK manager;
        TPDFJPEGImage image;
        image.SetColorManager(&manager);
        image.LoadFromBytes(ReadFileBytes(file + ".jpg"));
        // Inverted samples through the naive conversion: djpeg's reading of CMYK.
        EXPECT_EQ(image.Bitmap().PixelFormat(), TPixelFormat::pf24bit);
        EXPECT_GE(PSNR(RGBOf(image.Bitmap()), ReadPNM(file + ".ppm")), 40.0);
        // Stored samples: Ghostscript's raw samples through the same conversion.
        image.UseStoredCMYK();
        EXPECT_TRUE(image.StoredCMYK());
        const TPicture raw = imagetest::RawPicture(file + ".cmyk", 64, 48, 4);
        EXPECT_GE(PSNR(RGBOf(image.Bitmap()), NaiveRGBOfSamples(raw)), 40.0);
        const int calls = manager.Calls;
        EXPECT_GT(calls, 0);
        image.UseStoredCMYK();
        EXPECT_EQ(manager.Calls, calls);
    }
}

TEST(DravikJPEGCMYK, OwnColourManagerConvertsEveryPixel) {
    TPDFJPEGImage image;
    image.LoadFromBytes(ReadFileBytes(kDir + "cmyk-gs.jpg"));
    image.UseStoredCMYK();
    const TPicture raw = imagetest::RawPicture(kDir + "cmyk-gs.cmyk", 64, 48, 4);
    TPDFSimpleColorManager manager;
    TPicture expected{64, 48, 3, {}};
    for (size_t i = 0; i < raw.Samples.size(); i += 4) {
        const TColor color = manager.RGBToColor(manager.CMYKToRGB(
            {raw.Samples[i] / 255.0, raw.Samples[i + 1] / 255.0, raw.Samples[i + 2] / 255.0, raw.Samples[i + 3] / 255.0}));
        expected.Samples.insert(expected.Samples.end(), {ColorRed(color), ColorGreen(color), ColorBlue(color)});
    }
    EXPECT_GE(PSNR(RGBOf(image.Bitmap()), expected), 40.0);
}

TEST(DravikJPEGCMYK, EightBitOutputConvertsThePaletteNotThePixels) {
    TNaiveCMYK manager;
    TPDFJPEGImage full, eight;
    for (TPDFJPEGImage* image : {&full, &eight}) {
        image->SetColorManager(&manager);
        image->LoadFromBytes(ReadFileBytes(kDir + "cmyk-gs.jpg"));
    }
    eight.OutputDepth = TJPEGPixelFormat::jf8Bit;
    const TBitmap& quantized = eight.Bitmap();
    ASSERT_EQ(quantized.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_GT(quantized.Palette().size(), 1u);
    EXPECT_LE(quantized.Palette().size(), 236u);
    EXPECT_LE(manager.Calls, 236);  // one conversion per palette entry, none per pixel
    // Close to the 24-bit result: a palette of 236 CMYK colours with dithering.
    const TPicture a = RGBOf(quantized), b = RGBOf(full.Bitmap());
    double sum = 0;
    for (size_t i = 0; i < a.Samples.size(); ++i) sum += std::abs(a.Samples[i] - b.Samples[i]);
    EXPECT_LT(sum / static_cast<double>(a.Samples.size()), 12.0);
}

TEST(DravikJPEG, EightBitColourOutputHasAPalette) {
    TPDFJPEGImage image;
    image.OutputDepth = TJPEGPixelFormat::jf8Bit;
    image.LoadFromBytes(ReadFileBytes(kDir + "rgb.jpg"));
    const TBitmap& bitmap = image.Bitmap();
    ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_GE(PSNR(RGBOf(bitmap), ReadPNM(kDir + "rgb.ppm")), 25.0);
    EXPECT_TRUE(image.PaletteModified());
}

TEST(DravikJPEG, ScalingAndSpeedSettings) {
    TPDFJPEGImage image;
    image.ScaleShift = 2;
    image.SpeedMode = TJPEGPerformance::jpBestSpeed;
    image.LoadFromBytes(ReadFileBytes(kDir + "rgb.jpg"));
    EXPECT_EQ(image.GetWidth(), 64);
    EXPECT_EQ(image.Bitmap().Width(), 16);
    EXPECT_EQ(image.GetHeight(), 12);
}

TEST(DravikJPEG, BadDataIsAnErrorOrAPictureNeverACrash) {
    const std::string good = ReadFileBytes(kDir + "rgb.jpg");
    // Not JPEG at all: the header is refused at once.
    for (const std::string& bad : {std::string("GIF89a"), std::string("\xFF\xD8", 2), std::string(100, '\0')}) {
        TPDFJPEGImage image;
        testing::internal::CaptureStderr();
        EXPECT_THROW(image.LoadFromBytes(bad), EJPEGError);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(image.GetEmpty());
    }
    // Zero bytes: an empty image, no error.
    TPDFJPEGImage empty;
    empty.LoadFromBytes("");
    EXPECT_TRUE(empty.GetEmpty());
    EXPECT_TRUE(empty.Bitmap().Empty());
    // Every cut of a real file: either libjpeg's error, or a picture of the full size with what the data
    // held (libjpeg warns and fills the rest), and nothing on the standard error.
    int pictures = 0, errors = 0;
    for (size_t keep = 1; keep < good.size(); keep += 7) {
        SCOPED_TRACE(keep);
        TPDFJPEGImage image;
        testing::internal::CaptureStderr();
        try {
            image.LoadFromBytes(good.substr(0, keep));
            const TBitmap& bitmap = image.Bitmap();
            EXPECT_EQ(bitmap.Width(), 64);
            EXPECT_EQ(bitmap.Height(), 48);
            EXPECT_GT(image.WarningCount(), 0);
            EXPECT_FALSE(image.Warnings().empty());
            ++pictures;
        } catch (const EJPEGError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("JPEG error: ", 0), 0u);
            ++errors;
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    EXPECT_GT(pictures, 0);
    EXPECT_GT(errors, 0);
}

TEST(DravikJPEG, LimitsRefuseHugePicturesAndEndlessScans) {
    // The frame header says 60000 x 60000: refused before libjpeg allocates for it.
    std::string huge = ReadFileBytes(kDir + "rgb.jpg");
    const size_t sof = huge.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    huge.replace(sof + 5, 4, "\xEA\x60\xEA\x60");
    TPDFJPEGImage image;
    image.LoadFromBytes(huge);
    EXPECT_EQ(image.GetWidth(), 60000);
    try {
        image.Bitmap();
        ADD_FAILURE() << "no error";
    } catch (const EJPEGError& e) {
        EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
    // A progressive file with more scans than allowed.
    TPDFJPEGImage progressive;
    progressive.Limits.MaxScans = 2;
    progressive.LoadFromBytes(ReadFileBytes(kDir + "rgb-progressive.jpg"));
    EXPECT_THROW(progressive.Bitmap(), EJPEGError);
    progressive.Limits.MaxScans = 1000;
    EXPECT_NO_THROW(progressive.UseStoredCMYK());
}

// Every scan passes over all blocks of its components, however few bytes it takes: the blocks of all
// scans are counted as each scan begins. scans-64.jpg (tests/fixtures/image-codecs/make_hostile.py) codes
// each coefficient of its 32 x 32 blocks in a scan of its own: 64 x 1024 blocks.
TEST(DravikJPEG, TheBlocksOfAllScansAreBounded) {
    const std::string file = ReadFileBytes(std::string(BRINVALE_FIXTURES) + "/image-codecs/hostile/scans-64.jpg");
    struct TCase {
        uint64_t MaxScanBlocks;
        int32_t ScaleShift;
        bool Decoded;
    };
    for (const TCase& c : {TCase{65536, 0, true}, TCase{65535, 0, false}, TCase{65535, 3, false},
                           TCase{TJPEGLimits{}.MaxScanBlocks, 0, true}}) {
        SCOPED_TRACE(std::to_string(c.MaxScanBlocks) + " " + std::to_string(c.ScaleShift));
        TPDFJPEGImage image;
        image.Limits.MaxScanBlocks = c.MaxScanBlocks;
        image.ScaleShift = c.ScaleShift;
        image.LoadFromBytes(file);
        ASSERT_TRUE(image.MultiScan());
        if (c.Decoded) {
            EXPECT_EQ(image.Bitmap().Width(), 256);
            continue;
        }
        try {
            image.Bitmap();
            ADD_FAILURE() << "no error";
        } catch (const EJPEGError& e) {
            EXPECT_STREQ(e.what(), "JPEG error: the scans decode more than 65535 blocks");
        }
    }
}

TEST(DravikJPEG, CompressionIsReadByDjpeg) {
    TPDFJPEGImage source;
    source.LoadFromBytes(ReadFileBytes(kDir + "rgb.jpg"));
    TBitmap picture = source.Bitmap();
    for (bool grey : {false, true}) {
        SCOPED_TRACE(grey);
        TPDFJPEGImage image;
        image.Assign(picture);
        EXPECT_FALSE(image.GetEmpty());
        image.GrayOutput = grey;
        image.DensityDPI = 150;
        TMemoryStream stream;
        image.SaveToStream(stream);
        const std::string bytes = stream.Bytes();
        ASSERT_GT(bytes.size(), 100u);
        EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");
        // JFIF: density unit 1 (dots per inch), 150 both ways.
        const size_t jfif = bytes.find(std::string("JFIF\0", 5));
        ASSERT_NE(jfif, std::string::npos);
        EXPECT_EQ(testsupport::ToHex(bytes.substr(jfif + 7, 5)), "0100960096");
        EXPECT_EQ(image.Data().GrayFile, grey);

        TTempDir dir;
        const std::string path = dir.Write("out.jpg", bytes);
        const auto decoded = RunCommand("djpeg -pnm " + ShellQuote(path) + " > " + ShellQuote(dir.File("out.pnm")));
        ASSERT_EQ(decoded.ExitCode, 0);
        const TPicture back = ReadPNM(dir.File("out.pnm"));
        EXPECT_EQ(back.Channels, grey ? 1 : 3);
        if (!grey) {
            EXPECT_GE(PSNR(back, RGBOf(picture)), 30.0);
        }
        // Our own decoder agrees with djpeg on our bytes.
        TPDFJPEGImage reread;
        reread.LoadFromBytes(bytes);
        EXPECT_GE(PSNR(AsRGB(RGBOf(reread.Bitmap())), AsRGB(back)), 40.0);
    }
}

TEST(DravikJPEG, DataStreamsAssignAndEquality) {
    TPDFJPEGImage a, b, c;
    a.LoadFromBytes(ReadFileBytes(kDir + "rgb.jpg"));
    TMemoryStream stream;
    a.WriteData(stream);
    EXPECT_EQ(stream.Bytes().size(), 4 + a.Data().Bytes.size());
    stream.SetPosition(0);
    b.ReadData(stream);
    EXPECT_TRUE(a.Equals(b));
    c.Assign(a);
    EXPECT_EQ(&c.Data(), &a.Data());
    EXPECT_TRUE(c.Equals(a));
    TPDFJPEGImage grey;
    grey.LoadFromBytes(ReadFileBytes(kDir + "grey.jpg"));
    EXPECT_FALSE(grey.Equals(a));
    // A size larger than the stream holds is refused before anything is allocated for it.
    TMemoryStream lying(std::string("\xFF\xFF\xFF\x7F" "abc", 7));
    EXPECT_THROW(b.ReadData(lying), EReadError);
    TMemoryStream negative(std::string("\xFF\xFF\xFF\xFF", 4));
    EXPECT_THROW(b.ReadData(negative), EReadError);
    // Assigned from a decoded image, the copy keeps the bitmap.
    a.Bitmap();
    TPDFJPEGImage d;
    d.Assign(a);
    EXPECT_TRUE(d.Decoded());
}

TEST(DravikJPEG, SaveAsBitmapWritesTheDecodedPicture) {
    TPDFJPEGImage image;
    image.LoadFromBytes(ReadFileBytes(kDir + "rgb.jpg"));
    TMemoryStream stream;
    image.SaveAsBitmap(stream);
    stream.SetPosition(0);
    TBitmap back;
    back.LoadFromStream(stream);
    EXPECT_EQ(PSNR(RGBOf(back), RGBOf(image.Bitmap())), std::numeric_limits<double>::infinity());
    TBitmap assigned;
    image.AssignTo(assigned);
    EXPECT_EQ(assigned.Width(), 64);
}

TEST(DravikJPEG, ProgressReportsStartAndEnd) {
    TPDFJPEGImage image;
    std::vector<TJPEGProgressStage> stages;
    image.OnProgress = [&](TJPEGProgressStage stage, int32_t, int32_t, int32_t) {
        stages.push_back(stage);
        return true;
    };
    image.LoadFromBytes(ReadFileBytes(kDir + "rgb.jpg"));
    image.Bitmap();
    ASSERT_GE(stages.size(), 2u);
    EXPECT_EQ(stages.front(), TJPEGProgressStage::psStarting);
    EXPECT_EQ(stages.back(), TJPEGProgressStage::psEnding);
}

// Where JPEG data ends for a use of the whole picture (inline images carry no length): a sequential image
// of one scan ends after its last block, with its end marker when that follows; without the marker it
// ends a few bytes further, where a decoder that loads bytes ahead of its bits has read, whatever
// follows, another picture included. A progressive image, or one of a scan a component, ends at its end
// marker; without it, at the next marker or the end, as far as decoders that take in every scan first
// read it. A sequential image cut short runs out.
TEST(JPEGCodedEnd, EndsAfterTheLastBlockOrAtTheEndMarker) {
    const std::string next = "\nEI Q q 9 0 0 9 0 0 cm BI /W 4 /H 4 /F /DCT ID " + ReadFileBytes(kDir + "grey.jpg") + "\nEI Q";
    const struct {
        const char* File;
        bool Sequential;
    } files[] = {{"rgb.jpg", true},        {"grey.jpg", true},      {"rgb-odd-420.jpg", true},
                 {"rgb-restart.jpg", true}, {"rgb-odd-scans.jpg", false}, {"cmyk-adobe.jpg", true},
                 {"cmyk-gs.jpg", true},     {"ycck-gs.jpg", true},   {"rgb-progressive.jpg", false}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.File);
        const std::string jpeg = ReadFileBytes(kDir + f.File);
        ASSERT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
        const TCodedEnd whole = JPEGCodedEnd(jpeg + next);
        EXPECT_EQ(whole.Stop, f.Sequential ? TCodedStop::Complete : TCodedStop::Marked);
        EXPECT_EQ(whole.Read, jpeg.size());
        const std::string unmarked = jpeg.substr(0, jpeg.size() - 2);
        const TCodedEnd open = JPEGCodedEnd(unmarked + next);
        if (f.Sequential) {
            // As a decoder reads it: it loads whole bytes ahead of the bits it needs, up to 57 bits.
            EXPECT_EQ(open.Stop, TCodedStop::Complete);
            EXPECT_GE(open.Read, unmarked.size());
            EXPECT_LE(open.Read, unmarked.size() + 8);
        } else {
            // Read on to the next marker, the next picture's start, where decoders fail; or to the end.
            EXPECT_EQ(open.Stop, TCodedStop::Broken);
            EXPECT_EQ(open.Read, unmarked.size() + next.find("\xFF\xD8") + 2);
            EXPECT_EQ(JPEGCodedEnd(unmarked + "\nEI Q").Stop, TCodedStop::Marked);
        }
        if (f.Sequential) {
            EXPECT_EQ(JPEGCodedEnd(jpeg.substr(0, jpeg.size() * 2 / 3)).Stop, TCodedStop::RanOut);
        }
    }
    EXPECT_EQ(JPEGCodedEnd("no JPEG").Stop, TCodedStop::Broken);
}

// libjpeg fed a byte at a time, as readers that draw inline images feed it: how many bytes of Data it has
// taken when it gives the last row of the picture; 0 when it fails or runs out first. Nothing here has a
// destructor, for the jump.
struct TByteFeed {
    jpeg_source_mgr Public;  // first, so libjpeg's pointer is ours
    const std::string* Data;
    size_t Taken;
    JOCTET Byte;
};
struct TJump {
    jpeg_error_mgr Public;
    std::jmp_buf Jump;
};

size_t LibjpegTakesForAllRows(const std::string& Data) {
    jpeg_decompress_struct info;
    TJump error;
    TByteFeed feed;
    JSAMPLE row[4 * 1024];
    info.err = jpeg_std_error(&error.Public);
    error.Public.error_exit = [](j_common_ptr i) { std::longjmp(reinterpret_cast<TJump*>(i->err)->Jump, 1); };
    error.Public.output_message = [](j_common_ptr) {};
    if (setjmp(error.Jump) != 0) {
        jpeg_destroy_decompress(&info);
        return 0;
    }
    jpeg_create_decompress(&info);
    feed.Data = &Data;
    feed.Taken = 0;
    feed.Public.next_input_byte = nullptr;
    feed.Public.bytes_in_buffer = 0;
    feed.Public.init_source = [](j_decompress_ptr) {};
    feed.Public.fill_input_buffer = [](j_decompress_ptr i) -> boolean {
        auto* f = reinterpret_cast<TByteFeed*>(i->src);
        if (f->Taken >= f->Data->size()) return FALSE;
        f->Byte = static_cast<JOCTET>((*f->Data)[f->Taken++]);
        f->Public.next_input_byte = &f->Byte;
        f->Public.bytes_in_buffer = 1;
        return TRUE;
    };
    feed.Public.skip_input_data = [](j_decompress_ptr i, long count) {
        while (count-- > 0) {
            if (i->src->bytes_in_buffer == 0 && !i->src->fill_input_buffer(i)) return;
            ++i->src->next_input_byte;
            --i->src->bytes_in_buffer;
        }
    };
    feed.Public.resync_to_restart = jpeg_resync_to_restart;
    feed.Public.term_source = [](j_decompress_ptr) {};
    info.src = &feed.Public;
    size_t taken = 0;
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK && jpeg_start_decompress(&info) &&
        info.output_width * info.output_components <= sizeof row) {
        JSAMPROW rows[1] = {row};
        while (info.output_scanline < info.output_height && jpeg_read_scanlines(&info, rows, 1) == 1) {
        }
        if (info.output_scanline == info.output_height) taken = feed.Taken - feed.Public.bytes_in_buffer;
    }
    jpeg_destroy_decompress(&info);
    return taken;
}

// JPEG data of one sequential scan without its end marker ends where libjpeg, fed a byte at a time, has
// read when it gives the last row: its Huffman decoder loads bytes ahead of the bits it needs. Whatever
// follows, and however the last block's bits fall, so that "EI" after the data is taken in or not as
// readers that draw with libjpeg take it in.
TEST(JPEGCodedEnd, EndsWhereLibjpegHasReadTheLastRow) {
    const std::string tails[] = {"\nEI Q", "EI Q", " EI Q", "\r\nEI Q", std::string("\0EI Q", 5),
                                 "\n\nEI Q 0 0 1 rg 0 0 9 9 re f\n"};
    int compared = 0;
    for (const char* file : {"rgb.jpg", "grey.jpg", "rgb-odd-420.jpg", "rgb-restart.jpg", "cmyk-adobe.jpg", "cmyk-gs.jpg", "ycck-gs.jpg"}) {
        const std::string jpeg = ReadFileBytes(kDir + file);
        const std::string unmarked = jpeg.substr(0, jpeg.size() - 2);
        for (size_t t = 0; t < std::size(tails); ++t) {
            SCOPED_TRACE(std::string(file) + " tail " + std::to_string(t));
            const std::string data = unmarked + tails[t] + std::string(64, ' ');
            const size_t libjpeg = LibjpegTakesForAllRows(data);
            ASSERT_GT(libjpeg, unmarked.size() / 2);
            const TCodedEnd ours = JPEGCodedEnd(data);
            EXPECT_EQ(ours.Stop, TCodedStop::Complete);
            EXPECT_EQ(ours.Read, libjpeg);
            ++compared;
        }
    }
    EXPECT_EQ(compared, 42);
}

}  // namespace
}  // namespace brinvale
