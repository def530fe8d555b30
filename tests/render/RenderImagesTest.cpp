// Pages of images against the outside renderers (pdftoppm, mutool draw, Ghostscript) by the rule of
// tests/tools/render_compare.py. The fixtures are made by tests/fixtures/render-images/make_fixtures.py.
#include <gtest/gtest.h>

#include <algorithm>

#include "RenderTestSupport.h"

namespace brinvale {
namespace {

using rendertest::HaveCompareTool;
using rendertest::kCompareTool;
using rendertest::kFailureFolder;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TTempDir;

const std::string kImageFixtures = std::string(BRINVALE_FIXTURES) + "/render-images/";

struct TImagePage {
    const char* File;
    double Dpi;
};

std::string Label(const TImagePage& p) {
    std::string file = p.File;
    file = file.substr(0, file.size() - 4);
    for (char& c : file)
        if (c == '-') c = '_';
    return file + "_" + std::to_string(int(p.Dpi));
}

class RenderImageOracles : public ::testing::TestWithParam<TImagePage> {};

// A page passes when it passes against two of the three readers.
TEST_P(RenderImageOracles, LooksAsTheOutsideReadersDrawIt) {
    if (!HaveCompareTool()) GTEST_SKIP() << "Pillow and numpy are needed for the comparison";
    const TImagePage& p = GetParam();
    const std::string pdf = kImageFixtures + p.File;
    const std::string label = "image-" + Label(p);
    TDravik0816 dravik;
    ASSERT_NE(dravik.LoadFromFile(std::u16string(pdf.begin(), pdf.end()), u""), 0) << label;
    TMemoryStream stream;
    ASSERT_EQ(dravik.RenderPageImage(p.Dpi, 1, 0, stream), 1) << label;
    EXPECT_EQ(dravik.RenderErrorText(), "") << label;
    TTempDir dir("render-images");
    const std::string ours = dir.Write(label + ".bmp", stream.Bytes());
    const auto check = RunCommand("/usr/bin/python3 " + ShellQuote(kCompareTool) + " check " + ShellQuote(pdf) +
                                  " 1 " + std::to_string(p.Dpi) + " " + ShellQuote(ours) + " --save-dir " +
                                  ShellQuote(kFailureFolder) + " --name " + label);
    EXPECT_EQ(check.ExitCode, 0) << label << "\n" << check.Output;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RenderImageOracles,
    ::testing::Values(TImagePage{"raw-grey.pdf", 72}, TImagePage{"raw-colour.pdf", 72}, TImagePage{"indexed.pdf", 72},
                      TImagePage{"cie.pdf", 72}, TImagePage{"enlarged.pdf", 72},
                      TImagePage{"masks.pdf", 72}, TImagePage{"inline.pdf", 72}, TImagePage{"jpeg.pdf", 72},
                      TImagePage{"jpx.pdf", 72}, TImagePage{"jpx-alpha.pdf", 72},
                      TImagePage{"jpx-codestream.pdf", 72}, TImagePage{"ccitt.pdf", 72},
                      TImagePage{"ccitt-tiff2pdf.pdf", 72}, TImagePage{"scan-g4.pdf", 72},
                      TImagePage{"reduced.pdf", 72}, TImagePage{"codec-masks.pdf", 72},
                      // Pictures drawn larger than they are, and smaller ones at another size.
                      TImagePage{"masks.pdf", 150}, TImagePage{"jpeg.pdf", 150}, TImagePage{"reduced.pdf", 36},
                      TImagePage{"scan-g4.pdf", 50}),
    [](const ::testing::TestParamInfo<TImagePage>& info) { return Label(info.param); });

// Images that no codec can decode (a JPEG that is none, two-dimensional fax data without its EOL, data that
// is no JBIG2) are skipped with a warning and the page goes on, the bar drawn after them too: as Ghostscript
// draws it (pdftoppm paints such images white, mutool black, and both draw the rest).
TEST(RenderImagePages, ImagesThatCannotBeDecodedAreSkippedAndThePageGoesOn) {
    if (!HaveCompareTool()) GTEST_SKIP() << "Pillow and numpy are needed for the comparison";
    const std::string pdf = kImageFixtures + "broken-images.pdf";
    TDravik0816 dravik;
    ASSERT_NE(dravik.LoadFromFile(std::u16string(pdf.begin(), pdf.end()), u""), 0);
    TMemoryStream stream;
    ASSERT_EQ(dravik.RenderPageImage(72, 1, 0, stream), 1);
    EXPECT_EQ(dravik.RenderErrorText(), "");
    TTempDir dir("render-images");
    const std::string ours = dir.Write("broken-images.bmp", stream.Bytes());
    const auto check = RunCommand("/usr/bin/python3 " + ShellQuote(kCompareTool) + " check " + ShellQuote(pdf) +
                                  " 1 72 " + ShellQuote(ours) + " --oracles gs --save-dir " + ShellQuote(kFailureFolder) +
                                  " --name image-broken-images");
    EXPECT_EQ(check.ExitCode, 0) << check.Output;
}

// A one-pixel checkerboard enlarged 1.5 times is interpolated into greys, as pdftoppm and mutool draw it;
// enlarged 3 times it keeps black and white pixels, as mutool and Ghostscript draw it.
TEST(RenderImagePixels, PicturesEnlargedUpToTwiceAreInterpolated) {
    const std::string pdf = kImageFixtures + "enlarged.pdf";
    TDravik0816 dravik;
    ASSERT_NE(dravik.LoadFromFile(std::u16string(pdf.begin(), pdf.end()), u""), 0);
    TMemoryStream stream;
    ASSERT_EQ(dravik.RenderPageImage(72, 1, 0, stream), 1);
    TBitmap bitmap;
    stream.SetPosition(0);
    bitmap.LoadFromStream(stream);
    ASSERT_EQ(bitmap.Height(), 151);
    // The cells' insides: x 15..65 and 85..135, y 15..50 from the top.
    auto greys = [&](int32_t left) {
        int32_t count = 0;
        for (int32_t y = 15; y < 50; ++y)
            for (int32_t x = left; x < left + 50; ++x) {
                const int32_t v = static_cast<int32_t>(bitmap.GetPixel(x, y) & 0xFF);
                count += v > 64 && v < 192;
            }
        return count;
    };
    EXPECT_GT(greys(15), 50 * 35 / 4);
    EXPECT_EQ(greys(85), 0);
}

// JBIG2 pages, with and without /JBIG2Globals, against mutool draw alone: poppler draws custom-tables-globals.pdf
// and stencil-mmr.pdf wrongly (see tests/fixtures/jbig2/make-pdfs.py).
class RenderJBIG2Pages : public ::testing::TestWithParam<const char*> {};

TEST_P(RenderJBIG2Pages, LookAsMutoolDrawsThem) {
    if (!HaveCompareTool()) GTEST_SKIP() << "Pillow and numpy are needed for the comparison";
    const std::string file = GetParam();
    const std::string pdf = std::string(BRINVALE_FIXTURES) + "/jbig2/pdf/" + file;
    const std::string label = "jbig2-" + file.substr(0, file.size() - 4);
    TDravik0816 dravik;
    ASSERT_NE(dravik.LoadFromFile(std::u16string(pdf.begin(), pdf.end()), u""), 0) << label;
    TMemoryStream stream;
    ASSERT_EQ(dravik.RenderPageImage(72, 1, 0, stream), 1) << label;
    EXPECT_EQ(dravik.RenderErrorText(), "") << label;
    TTempDir dir("render-jbig2");
    const std::string ours = dir.Write(label + ".bmp", stream.Bytes());
    const auto check = RunCommand("/usr/bin/python3 " + ShellQuote(kCompareTool) + " check " + ShellQuote(pdf) +
                                  " 1 72 " + ShellQuote(ours) + " --oracles mutool --save-dir " +
                                  ShellQuote(kFailureFolder) + " --name " + label);
    EXPECT_EQ(check.ExitCode, 0) << label << "\n" << check.Output;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RenderJBIG2Pages,
                         ::testing::Values("custom-tables-globals.pdf", "generic-mq.pdf", "halftone.pdf",
                                           "stencil-mmr.pdf", "text-globals.pdf"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name = name.substr(0, name.size() - 4);
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// Images tagged with profiles far from sRGB look as Ghostscript draws them (Debian's mutool is built
// without ICC support), and unlike their alternate colours: the red bar of each picture shows blue, the
// dark grey comes out light, cyan ink shows yellow and yellow ink cyan (also through Adobe's inverted
// CMYK JPEG samples under Decode [1 0 1 0 1 0 1 0]). A JPEG's APP2 profile applies in a DeviceRGB or
// DeviceCMYK image too, where Ghostscript ignores it, and Ghostscript draws DeviceCMYK through a profile of
// its own, so those pages are checked by their pixels alone.
TEST(RenderICCPages, LookAsGhostscriptDrawsThemAndUnlikeTheAlternate) {
    if (!HaveCompareTool()) GTEST_SKIP() << "Pillow and numpy are needed for the comparison";
    struct TCase {
        const char* File;
        bool Compare;  // the whole page against Ghostscript (once a file)
        int32_t X, Y;
        const char* Colour;
    };
    const TCase cases[] = {
        {"render-icc/raw.pdf", true, 15, 30, "0000FF"},   {"render-icc/raw.pdf", false, 175, 30, "8B8B8B"},
        {"render-icc/raw.pdf", false, 15, 100, "000080"}, {"render-icc/raw.pdf", false, 175, 100, "FF0000"},  // damaged
        {"render-icc/jpeg.pdf", true, 20, 20, "0000FE"},  {"render-icc/jpeg-app2.pdf", false, 20, 20, "0000FE"},
        // Cyan and yellow bars: raw samples, the same inverted under Decode, an Indexed lookup.
        {"icc/raw-cmyk.pdf", true, 15, 20, "FFFF00"},     {"icc/raw-cmyk.pdf", false, 50, 20, "00FFFF"},
        {"icc/raw-cmyk.pdf", false, 165, 20, "FFFF00"},   {"icc/raw-cmyk.pdf", false, 15, 100, "FFFF00"},
        {"icc/raw-cmyk-damaged.pdf", false, 15, 30, "00ADEF"},  // the alternate's cyan
        {"icc/jpeg-cmyk.pdf", true, 20, 20, "FFFF00"},    {"icc/jpeg-cmyk.pdf", false, 100, 20, "00FFFF"},
        {"icc/jpeg-cmyk-app2.pdf", false, 20, 20, "FFFF00"},
        // JPEG 2000: CMYK under an ICCBased space; RGB with the profile in the file, no /ColorSpace.
        {"icc/jpx.pdf", true, 15, 20, "FFFF00"},          {"icc/jpx.pdf", false, 165, 20, "0000FF"},
    };
    TTempDir dir("render-icc");
    for (const TCase& c : cases) {
        const std::string pdf = std::string(BRINVALE_FIXTURES) + "/" + c.File;
        std::string label = std::string("icc-") + c.File;
        std::replace(label.begin(), label.end(), '/', '-');
        TDravik0816 dravik;
        ASSERT_NE(dravik.LoadFromFile(std::u16string(pdf.begin(), pdf.end()), u""), 0) << label;
        TMemoryStream stream;
        ASSERT_EQ(dravik.RenderPageImage(72, 1, 0, stream), 1) << label;
        EXPECT_EQ(dravik.RenderErrorText(), "") << label;
        TBitmap bitmap;
        stream.SetPosition(0);
        bitmap.LoadFromStream(stream);
        const std::string colour = rendertest::PixelText(bitmap, c.X, c.Y);
        // Within a few levels: another Little CMS may round otherwise.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(std::stoi(colour.substr(2 * i, 2), nullptr, 16),
                        std::stoi(std::string(c.Colour).substr(2 * i, 2), nullptr, 16), 3)
                << label << " at " << c.X << "," << c.Y << ": " << colour;
        if (!c.Compare) continue;
        const std::string ours = dir.Write(label + ".bmp", stream.Bytes());
        const auto check = RunCommand("/usr/bin/python3 " + ShellQuote(kCompareTool) + " check " + ShellQuote(pdf) +
                                      " 1 72 " + ShellQuote(ours) + " --oracles gs --save-dir " +
                                      ShellQuote(kFailureFolder) + " --name " + label);
        EXPECT_EQ(check.ExitCode, 0) << label << "\n" << check.Output;
    }
}

}  // namespace
}  // namespace brinvale
