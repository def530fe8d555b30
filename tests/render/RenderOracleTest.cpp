// Rendered pages against the outside renderers (pdftoppm, mutool draw, Ghostscript) by the rule of
// tests/tools/render_compare.py, the canvas-script page against headless Chromium, and the interface
// object's render command.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <vector>

#include "RenderTestSupport.h"
#include "platform/PlatformImageCodecs.h"

namespace brinvale {
namespace {

using rendertest::HaveCompareTool;
using rendertest::kCompareTool;
using rendertest::kFailureFolder;
using rendertest::kFixtures;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TTempDir;

struct TRendered {
    int32_t Result = 0;
    std::string Bytes;
    std::string ErrorText;
};

TRendered RenderFile(const std::string& path, int32_t page, double dpi, int32_t format = 0) {
    TDravik0816 dravik;
    TRendered r;
    std::u16string name(path.begin(), path.end());
    if (!dravik.LoadFromFile(name, u"")) return r;
    TMemoryStream stream;
    r.Result = dravik.RenderPageImage(dpi, page, format, stream);
    r.Bytes = stream.Bytes();
    r.ErrorText = dravik.RenderErrorText();
    return r;
}

struct TPage {
    const char* File;
    int32_t Page;
    double Dpi;
};

std::string Label(const TPage& p) {
    std::string file = std::filesystem::path(p.File).stem().string();
    for (char& c : file)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return file + "_" + std::to_string(p.Page) + "_" + std::to_string(int(p.Dpi));
}

class RenderOracles : public ::testing::TestWithParam<TPage> {};

// A page passes when it passes against two of the three readers.
TEST_P(RenderOracles, LooksAsTheOutsideReadersDrawIt) {
    if (!HaveCompareTool()) GTEST_SKIP() << "Pillow and numpy are needed for the comparison";
    const TPage& p = GetParam();
    const std::string pdf = kFixtures + p.File;
    const std::string label = Label(p);
    const TRendered r = RenderFile(pdf, p.Page, p.Dpi);
    ASSERT_EQ(r.Result, 1) << label;
    EXPECT_EQ(r.ErrorText, "") << label;
    TTempDir dir("render-oracles");
    const std::string ours = dir.Write(label + ".bmp", r.Bytes);
    const auto check = RunCommand("/usr/bin/python3 " + ShellQuote(kCompareTool) + " check " + ShellQuote(pdf) + " " +
                                  std::to_string(p.Page) + " " + std::to_string(p.Dpi) + " " + ShellQuote(ours) +
                                  " --save-dir " + ShellQuote(kFailureFolder) + " --name " + label);
    EXPECT_EQ(check.ExitCode, 0) << label << "\n" << check.Output;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RenderOracles,
    ::testing::Values(TPage{"paths.pdf", 1, 72}, TPage{"strokes.pdf", 1, 72}, TPage{"dashes.pdf", 1, 72},
                      TPage{"clips.pdf", 1, 72}, TPage{"colours.pdf", 1, 72}, TPage{"shadings.pdf", 1, 72},
                      TPage{"patterns.pdf", 1, 72}, TPage{"cairo.pdf", 1, 72}, TPage{"forms.pdf", 1, 72},
                      TPage{"annotations.pdf", 1, 72}, TPage{"ocg.pdf", 1, 72}, TPage{"state.pdf", 1, 72},
                      TPage{"colourspaces.pdf", 1, 72}, TPage{"boxes.pdf", 1, 72}, TPage{"boxes.pdf", 2, 72},
                      TPage{"boxes.pdf", 3, 72}, TPage{"boxes.pdf", 4, 72}, TPage{"boxes.pdf", 5, 72},
                      TPage{"boxes.pdf", 6, 72}, TPage{"thin.pdf", 1, 72},
                      // Other resolutions: pixel grids that do not meet the points, tiling cells redrawn.
                      TPage{"paths.pdf", 1, 36}, TPage{"dashes.pdf", 1, 100}, TPage{"patterns.pdf", 1, 36},
                      TPage{"patterns.pdf", 1, 100}, TPage{"shadings.pdf", 1, 100}, TPage{"boxes.pdf", 2, 100},
                      TPage{"clips.pdf", 1, 100}),
    [](const ::testing::TestParamInfo<TPage>& info) { return Label(info.param); });

// Function-based shadings, triangle meshes, Coons and tensor patches (with a background), CIE colours
// and uncoloured tiling patterns, each drawn as the file defines it; calculator functions with waves and a
// jump drawn from samples between which the colours are interpolated; 3,500 small gradients whose function
// has far more samples than their few pixels show.
INSTANTIATE_TEST_SUITE_P(
    Shadings, RenderOracles,
    ::testing::Values(TPage{"../render-shadings/meshes.pdf", 1, 36}, TPage{"../render-shadings/meshes.pdf", 2, 36},
                      TPage{"../render-shadings/meshes.pdf", 3, 36}, TPage{"../render-shadings/meshes.pdf", 4, 36},
                      TPage{"../render-shadings/meshes.pdf", 5, 36}, TPage{"../render-shadings/cie.pdf", 1, 36},
                      TPage{"../render-shadings/cie.pdf", 2, 36}, TPage{"../render-shadings/calculator.pdf", 1, 72},
                      TPage{"../cases/gradients_4096.pdf", 1, 72}),
    [](const ::testing::TestParamInfo<TPage>& info) { return Label(info.param); });

// Small pages of faults that real files show (tests/fixtures/cases, made by make_cases.py and make_faults.py):
// a comment right after an operator, inline data that ends right before EI, an image mask painted with a
// shading and a tiling pattern, tiling patterns of types 2 and 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderOracles,
    ::testing::Values(TPage{"../cases/content_comment.pdf", 1, 72}, TPage{"../cases/inline_ei_after_data.pdf", 1, 72},
                      TPage{"../cases/imagemask_pattern.pdf", 1, 72}, TPage{"../cases/tiling_type_2_3.pdf", 1, 72}),
    [](const ::testing::TestParamInfo<TPage>& info) { return Label(info.param); });

// Font programs and simple-font encodings: outlines placed by their bearings, FontMatrix and Font DICT
// matrices taken whole, built-in and Expert encodings, uniXXXX names and the cmap subtable a code goes
// through; the cases that were drawn wrong, then their neighbours.
INSTANTIATE_TEST_SUITE_P(
    FontPrograms, RenderOracles,
    ::testing::Values(TPage{"../cases/truetype_lsb.pdf", 1, 72}, TPage{"../cases/cff_cid_fd_matrix.pdf", 1, 72},
                      TPage{"../cases/type1_font_matrix.pdf", 1, 72}, TPage{"../cases/builtin_encoding_type1.pdf", 1, 72},
                      TPage{"../cases/builtin_encoding_cff_expert.pdf", 1, 72},
                      TPage{"../cases/uni_glyph_names.pdf", 1, 72}, TPage{"../cases/unicode_platform_cmap.pdf", 1, 72},
                      TPage{"../render-fonts/placed.pdf", 1, 72}, TPage{"../render-fonts/mac-format6.pdf", 1, 72},
                      TPage{"../render-fonts/unicode-nonsymbolic.pdf", 1, 72}, TPage{"../render-fonts/u-names.pdf", 1, 72},
                      TPage{"../render-fonts/symbol-map-only.pdf", 1, 72}, TPage{"../render-fonts/winansi-symbolic.pdf", 1, 72},
                      TPage{"../render-fonts/cff-turned.pdf", 1, 72}, TPage{"../render-fonts/type1-mirrored.pdf", 1, 72},
                      TPage{"../render-fonts/cid-concatenated.pdf", 1, 72}, TPage{"../render-fonts/cid-top-only.pdf", 1, 72},
                      TPage{"../render-fonts/cid-two-fds.pdf", 1, 72}, TPage{"../render-fonts/expert-encoding.pdf", 1, 72},
                      TPage{"../render-fonts/expert-charsets.pdf", 1, 72}),
    [](const ::testing::TestParamInfo<TPage>& info) { return Label(info.param); });

// Composite fonts and fonts without a program: an embedded CMap (over a /UseCMap stream, with one- and
// two-byte codes) and CID widths given by reference; the predefined Japanese CMaps over a font without a
// program drawn with an installed Japanese face; Cyrillic, Greek and accented Latin of a font without a
// program drawn with an installed OpenType face of CFF outlines; ZapfDingbats in the installed URW face.
INSTANTIATE_TEST_SUITE_P(
    CompositeAndSubstitutedFonts, RenderOracles,
    ::testing::Values(TPage{"../cases/embedded_cmap.pdf", 1, 72}, TPage{"../cases/cid_widths_indirect.pdf", 1, 72},
                      TPage{"../cases/cmap_h_noembed.pdf", 1, 72}, TPage{"../cases/substitute_cyrillic.pdf", 1, 72},
                      TPage{"../cases/zapfdingbats.pdf", 1, 72}, TPage{"../render-text/cmaps.pdf", 1, 72},
                      TPage{"../render-text/cmap-embedded.pdf", 1, 72}, TPage{"../render-text/scripts.pdf", 1, 72}),
    [](const ::testing::TestParamInfo<TPage>& info) { return Label(info.param); });

// Hatching of 0.4-point lines in 3-point tiling cells keeps whole-pixel lines at 72 dpi: pdftoppm and
// Ghostscript draw the band at a mean green of 186 and 170 (mutool 207); lines drawn at their width inside
// the cell came out at 223.
TEST(RenderThinLines, HatchingInTilingCellsIsAsDarkAsReadersDrawIt) {
    const TRendered r = RenderFile(kFixtures + "thin.pdf", 1, 72);
    ASSERT_EQ(r.Result, 1);
    TMemoryStream stream;
    stream.WriteString(r.Bytes);
    stream.SetPosition(0);
    TBitmap bitmap;
    bitmap.LoadFromStream(stream);
    ASSERT_EQ(bitmap.Height(), 150);
    double sum = 0;
    int32_t count = 0;
    for (int32_t y = 136; y < 146; ++y)
        for (int32_t x = 10; x < 190; ++x, ++count) sum += (bitmap.GetPixel(x, y) >> 8) & 0xFF;
    EXPECT_LT(sum / count, 200);
}

// The HTML page with its canvas script, drawn by a real browser, looks like our bitmap. A browser takes
// seconds to start, so two pages: fills by both rules, curves, strokes of several widths, caps and joins;
// and nested clips.
class RenderCanvasScript : public ::testing::TestWithParam<const char*> {};

TEST_P(RenderCanvasScript, ThePageDrawsInChromiumAsTheBitmapDoes) {
    if (!HaveCompareTool()) GTEST_SKIP() << "Pillow and numpy are needed for the comparison";
    if (!std::filesystem::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed";
    TTempDir dir("render-html");
    const std::string file = GetParam();
    const std::string pdf = kFixtures + file;
    const TRendered bitmap = RenderFile(pdf, 1, 72);
    const TRendered html = RenderFile(pdf, 1, 72, 9);
    ASSERT_EQ(html.Result, 1);
    EXPECT_EQ(html.Bytes.substr(0, 15), "<!DOCTYPE html>");
    const std::string page = dir.Write(file + ".html", html.Bytes);
    const std::string ours = dir.Write(file + ".bmp", bitmap.Bytes);
    const std::string shot = dir.File(file + ".png");
    // A fresh profile; no network, no updates. The canvas sits inside the body's 8-pixel margin (the page
    // has no style).
    RunCommand("/usr/bin/chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
               "--disable-background-networking --disable-component-update --disable-sync --hide-scrollbars "
               "--force-device-scale-factor=1 --user-data-dir=" + ShellQuote(dir.File("profile")) +
               " --window-size=260,200 --screenshot=" + ShellQuote(shot) + " file://" + page + " 2>/dev/null");
    ASSERT_TRUE(std::filesystem::exists(shot)) << "chromium wrote no screenshot";
    const auto check = RunCommand("/usr/bin/python3 " + ShellQuote(kCompareTool) + " compare " + ShellQuote(ours) + " " +
                                  ShellQuote(shot) + " --offset 8,8 --save-dir " + ShellQuote(kFailureFolder) +
                                  " --name html-" + file.substr(0, file.size() - 4));
    EXPECT_EQ(check.ExitCode, 0) << file << "\n" << check.Output;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RenderCanvasScript, ::testing::Values("strokes.pdf", "clips.pdf"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             const std::string file = info.param;
                             return file.substr(0, file.size() - 4);
                         });

uint32_t LE32(const std::string& s, size_t at) {
    return uint8_t(s[at]) | (uint32_t(uint8_t(s[at + 1])) << 8) | (uint32_t(uint8_t(s[at + 2])) << 16) |
           (uint32_t(uint8_t(s[at + 3])) << 24);
}

TEST(RenderCommand, RendersTheAskedPageAsABMPWithItsResolution) {
    const std::string pdf = kFixtures + "boxes.pdf";
    TDravik0816 dravik;
    ASSERT_NE(dravik.LoadFromFile(std::u16string(pdf.begin(), pdf.end()), u""), 0);
    ASSERT_EQ(dravik.SetCurrentPage(2), 1);
    const struct {
        double dpi;
        int32_t page;
        uint32_t width;
        uint32_t height;
        uint32_t perMetre;
    } cases[] = {
        {72, 1, 200, 150, 2834},  // its crop box is 200 x 150
        {96, 1, 267, 200, 3779},
        {72, 6, 200, 150, 2834},  // crop 150 x 200, turned 270
        {72, 2, 200, 300, 2834},  // turned 90
    };
    for (const auto& c : cases) {
        TMemoryStream stream;
        EXPECT_EQ(dravik.RenderPageImage(c.dpi, c.page, 0, stream), 1);
        const std::string& bmp = stream.Bytes();
        ASSERT_GT(bmp.size(), 54u);
        EXPECT_EQ(bmp.substr(0, 2), "BM");
        EXPECT_EQ(LE32(bmp, 18), c.width) << c.page;
        EXPECT_EQ(LE32(bmp, 22), c.height) << c.page;
        EXPECT_EQ(LE32(bmp, 38), c.perMetre);
        EXPECT_EQ(LE32(bmp, 42), c.perMetre);
        EXPECT_EQ(dravik.RenderErrorText(), "");
        EXPECT_EQ(dravik.GetCurrentPage(), 2);  // the page selected before
    }
    // The render scale multiplies the resolution.
    dravik.RenderScale = 2;
    TMemoryStream scaled;
    dravik.RenderPageImage(36, 1, 0, scaled);
    EXPECT_EQ(LE32(scaled.Bytes(), 18), 200u);
}

// A page that is not there fails with its number and writes nothing, instead of drawing a neighbour or a
// blank letter page that would pass for it.
TEST(RenderCommand, APageThatDoesNotExistFailsAndWritesNothing) {
    const struct {
        const char* File;
        int32_t Page;
        const char* Text;
    } cases[] = {
        {"boxes.pdf", 7, "Rendering exception: Page 7 does not exist; the document has 6 pages"},
        {"boxes.pdf", 0, "Rendering exception: Page 0 does not exist; the document has 6 pages"},
        {"boxes.pdf", -1, "Rendering exception: Page -1 does not exist; the document has 6 pages"},
        {"boxes.pdf", INT32_MIN, "Rendering exception: Page -2147483648 does not exist; the document has 6 pages"},
        {"boxes.pdf", INT32_MAX, "Rendering exception: Page 2147483647 does not exist; the document has 6 pages"},
        {"../pagetree-repairs/no-pages.pdf", 1, "Rendering exception: Page 1 does not exist; the document has 0 pages"},
        {"../cases/empty_mediabox.pdf", 2, "Rendering exception: Page 2 does not exist; the document has 1 page"},
    };
    for (const auto& c : cases) {
        const std::string pdf = kFixtures + c.File;
        TDravik0816 dravik;
        ASSERT_NE(dravik.LoadFromFile(std::u16string(pdf.begin(), pdf.end()), u""), 0) << c.File;
        const int32_t selected = dravik.GetCurrentPage();
        for (const int32_t format : {0, 5, 9}) {
            TMemoryStream stream;
            EXPECT_EQ(dravik.RenderPageImage(72, c.Page, format, stream), 0) << c.Text;
            EXPECT_EQ(stream.GetSize(), 0) << c.Text;
            EXPECT_EQ(dravik.RenderErrorText(), c.Text);
            EXPECT_EQ(dravik.GetCurrentPage(), selected) << c.Text;
        }
    }
}

// A stream that takes fewer bytes than given fails the command with a text, instead of claiming success.
TEST(RenderCommand, AFailedWriteIsReported) {
    class TFullStream : public TMemoryStream {
    public:
        int32_t Write(const void* buffer, int32_t count) override {
            const int32_t room = std::max<int32_t>(0, 100 - static_cast<int32_t>(GetSize()));
            return TMemoryStream::Write(buffer, std::min(count, room));
        }
    } full;
    TDravik0816 dravik;
    EXPECT_EQ(dravik.RenderPageImage(72, 1, 0, full), 0);
    EXPECT_EQ(dravik.RenderErrorText().rfind("Rendering exception: The image could not be written", 0), 0u)
        << dravik.RenderErrorText();
}

TEST(RenderCommand, EveryFormatHasAWriterAndAnUnknownOneSaysSo) {
    TDravik0816 dravik;
    TMemoryStream png;
    EXPECT_EQ(dravik.RenderPageImage(72, 1, 5, png), 1);
    EXPECT_EQ(png.Bytes().substr(1, 3), "PNG");
    EXPECT_EQ(dravik.RenderErrorText(), "");
}

// A format, resolution or page size that gives no picture fails with its text and writes nothing, instead
// of answering success with an empty stream (or a picture of 1 dpi for 0 dpi).
TEST(RenderCommand, WhatCannotBeRenderedFailsWithItsReason) {
    const struct {
        double Dpi;
        int32_t Format;
        const char* Text;
    } cases[] = {
        {72, 11, "Rendering exception: Output format 11 is unknown"},
        {72, -1, "Rendering exception: Output format -1 is unknown"},
        {0, 0, "Rendering exception: A resolution of 0 dpi cannot be rendered"},
        {-72, 5, "Rendering exception: A resolution of -72 dpi cannot be rendered"},
        {std::nan(""), 0, "Rendering exception: A resolution of NAN dpi cannot be rendered"},
        {INFINITY, 9, "Rendering exception: A resolution of INF dpi cannot be rendered"},
        {100000, 0, "Rendering exception: The page is too large to render at 100000 dpi"},
        {100000, 3, "Rendering exception: The page is too large to render at 100000 dpi"},
    };
    for (const auto& c : cases) {
        TDravik0816 dravik;
        TMemoryStream stream;
        EXPECT_EQ(dravik.RenderPageImage(c.Dpi, 1, c.Format, stream), 0) << c.Text;
        EXPECT_EQ(stream.GetSize(), 0) << c.Text;
        EXPECT_EQ(dravik.RenderErrorText().rfind(c.Text, 0), 0u) << dravik.RenderErrorText();
        EXPECT_EQ(dravik.GetCurrentPage(), 1);
    }
    // A render scale of 0 leaves no resolution either.
    TDravik0816 dravik;
    dravik.RenderScale = 0;
    TMemoryStream stream;
    EXPECT_EQ(dravik.RenderPageImage(72, 1, 0, stream), 0);
    EXPECT_EQ(stream.GetSize(), 0);
}

// Ink of a two-colour picture: true for black. Rows top first.
using TInk = std::vector<std::vector<bool>>;

TInk ReadPBM(const std::string& Path) {
    const std::string bytes = testsupport::ReadFileBytes(Path);
    std::istringstream in(bytes);
    std::string magic;
    int width = 0, height = 0;
    in >> magic >> width >> height;
    in.get();
    TInk ink(static_cast<size_t>(height), std::vector<bool>(static_cast<size_t>(width)));
    if (magic != "P4") return {};
    const size_t stride = (static_cast<size_t>(width) + 7) / 8, start = static_cast<size_t>(in.tellg());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t at = start + static_cast<size_t>(y) * stride + static_cast<size_t>(x / 8);
            ink[y][x] = at < bytes.size() && (static_cast<uint8_t>(bytes[at]) >> (7 - x % 8)) & 1;
        }
    return ink;
}

// Format 10 is drawn without anti-aliasing, and no stroke thinner than a pixel is lost in it: every column
// (across) or row (upright) where pdftoppm -mono inks a stroke has ink of ours within a pixel, and ours is
// no bolder. Thresholding an anti-aliased page at mid-grey lost hyphens, plus signs, slashes, Mincho strokes
// and every rule below half a pixel.
TEST(RenderCommand, BilevelPagesKeepEveryThinStrokeAsPdftoppmMono) {
    if (!testsupport::HaveTool("pdftoppm -v")) GTEST_SKIP() << "pdftoppm is needed";
    const std::string pdf = std::string(BRINVALE_FIXTURES) + "/render-text/thin-strokes.pdf";
    constexpr double kDpi = 100;
    const TRendered tiff = RenderFile(pdf, 1, kDpi, 10);
    ASSERT_EQ(tiff.Result, 1) << tiff.ErrorText;
    std::vector<TDecodedFrame> frames;
    ASSERT_TRUE(DecodeJPEGOrTIFF(tiff.Bytes, frames));
    const TBitmap& ours = frames.at(0).Pixels;
    const TTempDir dir("bilevel");
    ASSERT_EQ(RunCommand("pdftoppm -mono -r 100 -f 1 -l 1 " + ShellQuote(pdf) + " " + ShellQuote(dir.File("pm"))).ExitCode, 0);
    const TInk oracle = ReadPBM(dir.File("pm-1.pbm"));
    ASSERT_EQ(oracle.size(), static_cast<size_t>(ours.Height()));
    ASSERT_EQ(oracle[0].size(), static_cast<size_t>(ours.Width()));

    // The places of thin-strokes.py, in points from the top left; Across: strokes that run across.
    struct TPlace {
        std::string Name;
        double X1, Y1, X2, Y2;
        bool Across;
    };
    std::vector<TPlace> places = {
        {"Nimbus Sans 5 pt", 6, 4, 110, 14, true},  {"Nimbus Sans 6 pt", 6, 16, 110, 26, true},
        {"Nimbus Sans 8 pt", 6, 29, 110, 41, true}, {"IPA Mincho 6 pt", 6, 47, 110, 57, true},
        {"IPA Mincho 8 pt", 6, 61, 110, 73, true},  {"IPA Mincho 10 pt", 6, 77, 110, 92, true},
        {"filled rule across", 118, 93.5, 210, 99.5, true}, {"filled rule upright", 201.5, 34, 207.5, 82, false},
    };
    for (int i = 0; i < 3; ++i) {
        const std::string width = i == 0 ? "0.1" : i == 1 ? "0.25" : "0.5";
        places.push_back({"line across " + width, 118, 7.3 + 8 * i, 210, 13.3 + 8 * i, true});
        places.push_back({"line upright " + width, 121.3 + 8 * i, 34, 127.3 + 8 * i, 82, false});
        places.push_back({"line slanted " + width, 146.0 + 16 * i, 34, 162.0 + 16 * i, 82, false});
    }
    const double scale = kDpi / 72;
    for (const TPlace& place : places) {
        const int x1 = int(place.X1 * scale), y1 = int(place.Y1 * scale);
        const int x2 = std::min(int(place.X2 * scale) + 1, ours.Width()), y2 = std::min(int(place.Y2 * scale) + 1, ours.Height());
        // Ink seen along the stroke: by column for strokes across, by row for upright ones.
        const int length = place.Across ? x2 - x1 : y2 - y1;
        std::vector<bool> theirs(static_cast<size_t>(length)), mine(static_cast<size_t>(length));
        int theirCount = 0, myCount = 0;
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x) {
                const size_t at = static_cast<size_t>(place.Across ? x - x1 : y - y1);
                if (oracle[y][x]) theirs[at] = true, ++theirCount;
                if (ours.GetPixel(x, y) == 0) mine[at] = true, ++myCount;
            }
        int lost = 0;
        for (int i = 0; i < length; ++i) {
            const bool near = mine[i] || (i > 0 && mine[i - 1]) || (i + 1 < length && mine[i + 1]);
            if (theirs[i] && !near) ++lost;
        }
        EXPECT_GT(theirCount, 0) << place.Name;
        EXPECT_EQ(lost, 0) << place.Name << ": " << lost << " places pdftoppm inks have none";
        EXPECT_LE(myCount, theirCount * 5 / 4 + 4) << place.Name << ": bolder than pdftoppm";
    }
}

// JPEG, GIF, TIFF and bilevel TIFF are written from the page's bitmap (what outside readers make of them
// is checked through pdfprobe); the JPEG takes the quality and the resolution.
TEST(RenderCommand, RasterFormatsWriteTheirFiles) {
    const struct {
        int32_t Format;
        std::string Magic;
    } cases[] = {{1, "\xFF\xD8\xFF"}, {6, "GIF8"}, {7, std::string("II*\0", 4)}, {10, std::string("II*\0", 4)}};
    for (const auto& c : cases) {
        TDravik0816 dravik;
        TMemoryStream stream;
        EXPECT_EQ(dravik.RenderPageImage(72, 1, c.Format, stream), 1) << c.Format;
        EXPECT_EQ(dravik.RenderErrorText(), "") << c.Format;
        EXPECT_EQ(stream.Bytes().substr(0, c.Magic.size()), c.Magic) << c.Format;
    }
    // A blank page of flat colour compresses to more bytes at a higher quality; the JFIF density is the
    // resolution in dots per inch.
    size_t sizes[2] = {};
    for (int32_t i = 0; i < 2; ++i) {
        TDravik0816 dravik;
        dravik.JPEGQuality = i == 0 ? 10 : 100;
        TMemoryStream jpeg;
        dravik.RenderPageImage(150, 1, 1, jpeg);
        const std::string& b = jpeg.Bytes();
        ASSERT_GT(b.size(), 20u);
        ASSERT_EQ(b.substr(6, 5), std::string("JFIF\0", 5));
        EXPECT_EQ(uint8_t(b[13]), 1);  // dots per inch
        EXPECT_EQ(uint8_t(b[14]) << 8 | uint8_t(b[15]), 150);
        sizes[i] = b.size();
    }
    EXPECT_LT(sizes[0], sizes[1]);
}

// Every file of the qpdf corpus that loads renders without an error (and, in the sanitizer build,
// without a report).
TEST(RenderCorpus, EveryLoadableCorpusFileRendersWithoutError) {
    const std::filesystem::path corpus = std::filesystem::path(BRINVALE_FIXTURES) / "qpdf-corpus";
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "the qpdf corpus copy is not in tests/fixtures";
    int rendered = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (entry.path().extension() != ".pdf") continue;
        TDravik0816 dravik;
        const std::string path = entry.path().string();
        if (!dravik.LoadFromFile(std::u16string(path.begin(), path.end()), u"")) continue;
        for (int32_t page = 1; page <= std::min(dravik.GetPageCount(), 3); ++page) {
            TMemoryStream stream;
            EXPECT_EQ(dravik.RenderPageImage(36, page, 0, stream), 1) << path;
            EXPECT_EQ(dravik.RenderErrorText(), "") << path << " page " << page;
        }
        ++rendered;
    }
    EXPECT_GT(rendered, 50);
}

// The comparison cuts both pictures to their common size, so the size of the empty media box's page is
// checked on its own: the letter size readers draw it at.
TEST(RenderCommand, AnEmptyMediaBoxIsDrawnAtTheLetterSize) {
    const TRendered r = RenderFile(kFixtures + "../cases/empty_mediabox.pdf", 1, 72);
    ASSERT_EQ(r.Result, 1);
    ASSERT_GT(r.Bytes.size(), 54u);
    EXPECT_EQ(LE32(r.Bytes, 18), 612u);
    EXPECT_EQ(LE32(r.Bytes, 22), 792u);
}

// Unusual trees and tables that readers draw (tests/fixtures/cases, made by make_repairs.py): members
// without /Type, a page written directly in /Kids, a catalog whose /Pages is the page, a remark line in the
// cross-reference table, and a media box of no area, drawn at the letter size.
INSTANTIATE_TEST_SUITE_P(
    PageTreeRepairs, RenderOracles,
    ::testing::Values(TPage{"../cases/page_tree_without_types.pdf", 1, 72},
                      TPage{"../cases/page_without_type.pdf", 1, 72}, TPage{"../cases/direct_page_in_kids.pdf", 1, 72},
                      TPage{"../cases/catalog_pages_is_the_page.pdf", 1, 72},
                      TPage{"../cases/xref_comment_line.pdf", 1, 72}, TPage{"../cases/empty_mediabox.pdf", 1, 72}),
    [](const ::testing::TestParamInfo<TPage>& info) { return Label(info.param); });

// Content that readers draw whatever its form (tests/fixtures/cases, made by make_faults.py,
// make_repairs.py and make_edges.py): a font chosen by an escaped name (/F#31), LZW inline data whose coded
// bytes hold "EI" and white space, Flate (its filter in an array) and CCITT inline images whose EI a comment
// follows, with a fill and another image after them; CCITT inline data whose coded rows hold "EI %" with no
// line end, or "EI" and a line end before an EI a zero byte follows; an EI that "%" follows straight (mutool
// draws nothing); a zero byte after EI, then an image written "BI/W"; Flate data with PNG predictors whose
// last row begins "EI" and reads on as a fill; an image mask and fills after a pattern that is not there
// (nothing painted), and CMYK black set in a colour space that cannot be read (the operand count gives the
// space). Coded data that holds "BI" by chance and tells its own end (make_ends.py): ASCII85 text holding
// ")BI)" and "EI(", a stored Flate block spelling out two whole inline images, a JPEG comment holding two,
// each followed by a fill and, but for the JPEG, another image.
INSTANTIATE_TEST_SUITE_P(
    ContentRepairs, RenderOracles,
    ::testing::Values(TPage{"../cases/font_resource_name_escape.pdf", 1, 72},
                      TPage{"../cases/inline_ei_in_binary.pdf", 1, 72},
                      TPage{"../cases/inline_image_then_comment.pdf", 1, 72},
                      TPage{"../cases/inline_ccitt_then_comment.pdf", 1, 72},
                      TPage{"../cases/inline_ccitt_percent_in_data.pdf", 1, 72},
                      TPage{"../cases/inline_ccitt_ei_in_data.pdf", 1, 72},
                      TPage{"../cases/inline_ei_then_percent.pdf", 1, 72},
                      TPage{"../cases/inline_nul_then_compact.pdf", 1, 72},
                      TPage{"../cases/inline_flate_predictor_last_row.pdf", 1, 72},
                      TPage{"../cases/inline_ascii85_bi_in_data.pdf", 1, 72},
                      TPage{"../cases/inline_flate_bi_in_data.pdf", 1, 72},
                      TPage{"../cases/inline_jpeg_bi_in_comment.pdf", 1, 72},
                      TPage{"../cases/imagemask_pattern_missing.pdf", 1, 72},
                      TPage{"../cases/colourspace_dangling_cmyk.pdf", 1, 72}),
    [](const ::testing::TestParamInfo<TPage>& info) { return Label(info.param); });

// Inline images whose data gives every sample but lacks its filter's end mark (tests/fixtures/cases, made by
// make_unmarked.py), each followed by content and other images: RunLength data without its end byte and
// 12 KB of fills; LZW data without its end code before an image whose bytes hold a chance end code; a JPEG
// without its end marker before a small image and a whole JPEG; ASCIIHex without ">" and ASCII85 without
// "~>" before a small image and an image that has its mark; ten JPEGs without end markers in a layer that
// is off before a whole RunLength image whose samples spell "EI" and a red fill.
INSTANTIATE_TEST_SUITE_P(
    UnmarkedInlineData, RenderOracles,
    ::testing::Values(TPage{"../cases/inline_runlength_no_end_byte.pdf", 1, 72},
                      TPage{"../cases/inline_lzw_no_end_code_then_image.pdf", 1, 72},
                      TPage{"../cases/inline_jpeg_no_end_marker_then_jpeg.pdf", 1, 72},
                      TPage{"../cases/inline_hex_no_end_marker_then_hex.pdf", 1, 72},
                      TPage{"../cases/inline_a85_no_end_marker_then_a85.pdf", 1, 72},
                      TPage{"../cases/inline_whole_image_after_unmarked_ones.pdf", 1, 72}),
    [](const ::testing::TestParamInfo<TPage>& info) { return Label(info.param); });

// Axial and radial shadings, extended and not, in the browser's gradients.
INSTANTIATE_TEST_SUITE_P(Shadings, RenderCanvasScript, ::testing::Values("shadings.pdf"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             const std::string file = info.param;
                             return file.substr(0, file.size() - 4);
                         });

// Composite-font text (tests/fixtures/cases, made by make_repairs.py): an Identity-H font whose ToUnicode
// map declares one-byte codes still shows its two-byte codes; word spacing moves the text after the
// one-byte code 32 of an embedded CMap; embedded CMaps that write one codespace range 64 times before the
// one the text uses, or 70 distinct ranges, keep every range.
INSTANTIATE_TEST_SUITE_P(
    CompositeTextRepairs, RenderOracles,
    ::testing::Values(TPage{"../cases/type0_tounicode_one_byte_codespace.pdf", 1, 72},
                      TPage{"../cases/type0_word_spacing_one_byte_code.pdf", 1, 72},
                      TPage{"../cases/type0_codespace_repeated_ranges.pdf", 1, 72},
                      TPage{"../cases/type0_codespace_70_ranges.pdf", 1, 72}),
    [](const ::testing::TestParamInfo<TPage>& info) { return Label(info.param); });

// Pages that once took seconds where the outside readers take a fraction, drawn as they draw them: 2,400
// Type 3 glyphs drawn from one inline image mask, and 60 tiling patterns whose cell is as large as the page,
// each used for one fill.
INSTANTIATE_TEST_SUITE_P(
    SlowPages, RenderOracles,
    ::testing::Values(TPage{"../cases/type3_inline_masks.pdf", 1, 72}, TPage{"../cases/tiling_page_cells.pdf", 1, 72}),
    [](const ::testing::TestParamInfo<TPage>& info) { return Label(info.param); });

// Widths the file does not give (tests/fixtures/render-fonts, made by make_widths.py): a code outside
// FirstChar..LastChar is MissingWidth wide, 0 when the descriptor gives none; a font without Widths advances
// by its program's glyphs.
INSTANTIATE_TEST_SUITE_P(
    MissingWidths, RenderOracles,
    ::testing::Values(TPage{"../render-fonts/widths-outside-range.pdf", 1, 72},
                      TPage{"../render-fonts/widths-none.pdf", 1, 72}),
    [](const ::testing::TestParamInfo<TPage>& info) { return Label(info.param); });

// Vertical writing (tests/fixtures/render-text, made by vertical.py): a predefined -V CMap over an installed
// Japanese font, Identity-V with spacing and TJ adjustments, an embedded CMap of WMode 1, /DW2 and /W2.
INSTANTIATE_TEST_SUITE_P(VerticalWriting, RenderOracles, ::testing::Values(TPage{"../render-text/vertical.pdf", 1, 72}),
                         [](const ::testing::TestParamInfo<TPage>& info) { return Label(info.param); });

// Image dictionaries that outside readers take in ways of their own (tests/fixtures/render-images, made by
// make_dictionaries.py): inline abbreviations in image XObjects, /F naming filters, data that ends before the
// last row (left unpainted), masks whose data ends early, JPEG and JPEG 2000 pictures read as the raw
// samples the dictionary describes, /Decode arrays of other lengths, and images left undrawn (short Indexed
// lookup strings, /Decode entries that are no numbers). Each page groups images the same readers agree on.
INSTANTIATE_TEST_SUITE_P(
    ImageDictionaries, RenderOracles,
    ::testing::Values(TPage{"../render-images/image-dictionaries.pdf", 1, 72},
                      TPage{"../render-images/image-dictionaries.pdf", 2, 72},
                      TPage{"../render-images/image-dictionaries.pdf", 3, 72},
                      TPage{"../render-images/image-dictionaries.pdf", 4, 72},
                      TPage{"../render-images/image-dictionaries.pdf", 5, 72},
                      TPage{"../render-images/image-dictionaries.pdf", 6, 72},
                      TPage{"../render-images/image-dictionaries.pdf", 7, 72},
                      TPage{"../render-images/image-dictionaries.pdf", 8, 72}),
    [](const ::testing::TestParamInfo<TPage>& info) { return Label(info.param); });

// Graphics state (tests/fixtures/render-state, made by make_state.py): line widths of 0, ExtGState dash
// patterns, fonts, and blend modes over the page's transparent backdrop, pens under stretching matrices;
// gradients through stitching functions that jump (at bounds inside the Domain and on its ends) and through
// curves; tiling patterns with negative or missing steps; forms and appearances that draw themselves, a
// form whose /Length runs past its data, and forms stored through run-length, short-named and unended
// ASCII85 filters. And hairlines under a matrix that stretches one way 25 times more than the other
// (tests/fixtures/cases, made by make_repairs.py), at two resolutions; the same pen stroking a trace one
// step at a time, as light as the trace stroked whole (made by make_edges.py, as the next two); appearance
// streams turned by their /Matrix, drawn in the box around their turned BBox; radial shadings extended at
// one end only.
INSTANTIATE_TEST_SUITE_P(
    GraphicsState, RenderOracles,
    ::testing::Values(TPage{"../render-state/linestate.pdf", 1, 72}, TPage{"../render-state/linestate.pdf", 2, 72},
                      TPage{"../render-state/linestate.pdf", 3, 72}, TPage{"../render-state/linestate.pdf", 4, 72},
                      TPage{"../render-state/linestate.pdf", 5, 72}, TPage{"../render-state/linestate.pdf", 6, 72},
                      TPage{"../render-state/extgstate.pdf", 1, 72}, TPage{"../render-state/extgstate.pdf", 2, 72},
                      TPage{"../render-state/extgstate.pdf", 3, 72}, TPage{"../render-state/extgstate.pdf", 4, 72},
                      TPage{"../render-state/gradients.pdf", 1, 72}, TPage{"../render-state/gradients.pdf", 2, 72},
                      TPage{"../render-state/gradients.pdf", 3, 72}, TPage{"../render-state/gradients.pdf", 4, 72},
                      TPage{"../render-state/gradients.pdf", 5, 72}, TPage{"../render-state/tiling.pdf", 1, 72},
                      TPage{"../render-state/tiling.pdf", 2, 72}, TPage{"../render-state/tiling.pdf", 3, 72},
                      TPage{"../render-state/forms.pdf", 1, 72}, TPage{"../render-state/forms.pdf", 2, 72},
                      TPage{"../render-state/forms.pdf", 3, 72}, TPage{"../render-state/forms.pdf", 4, 72},
                      TPage{"../render-state/forms.pdf", 5, 72}, TPage{"../render-state/filters.pdf", 1, 72},
                      TPage{"../render-state/filters.pdf", 2, 72}, TPage{"../render-state/filters.pdf", 3, 72},
                      TPage{"../cases/thin_stretched_pen.pdf", 1, 72}, TPage{"../cases/thin_stretched_pen.pdf", 1, 100},
                      TPage{"../cases/thin_pen_separate_strokes.pdf", 1, 72},
                      TPage{"../cases/thin_pen_separate_strokes.pdf", 1, 100},
                      TPage{"../cases/annotation_turned_appearance.pdf", 1, 72},
                      TPage{"../cases/radial_extend_one_side.pdf", 1, 72}),
    [](const ::testing::TestParamInfo<TPage>& info) { return Label(info.param); });

// Embedded programs read by their own bytes (tests/fixtures/render-fonts, made by make_programs.py), as readers
// read them whichever key holds them and whatever the font dictionary calls them: TrueType, CFF and Type 1
// programs under each other's keys and kinds, sfnt tags and collections, CID fonts over the other kind of
// program with and without /CIDToGIDMap, the first of several programs, and TrueType codes that names, flags
// and maps leave open, alike under /Type1 and /TrueType.
INSTANTIATE_TEST_SUITE_P(
    ProgramsByTheirBytes, RenderOracles,
    ::testing::Values(TPage{"../render-fonts/truetype-elsewhere.pdf", 1, 72},
                      TPage{"../render-fonts/sfnt-tags.pdf", 1, 72}, TPage{"../render-fonts/cff-elsewhere.pdf", 1, 72},
                      TPage{"../render-fonts/type1-elsewhere.pdf", 1, 72},
                      TPage{"../render-fonts/cid-elsewhere.pdf", 1, 72},
                      TPage{"../render-fonts/cid-map-cff.pdf", 1, 72},
                      TPage{"../render-fonts/first-program.pdf", 1, 72},
                      TPage{"../render-fonts/truetype-codes.pdf", 1, 72},
                      TPage{"../render-fonts/symbolic-differences-post.pdf", 1, 72},
                      TPage{"../render-fonts/symbolic-winansi-renamed.pdf", 1, 72},
                      TPage{"../render-fonts/symbolic-winansi-post-names.pdf", 1, 72}),
    [](const ::testing::TestParamInfo<TPage>& info) { return Label(info.param); });

}  // namespace
}  // namespace brinvale
