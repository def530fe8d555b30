// The vector outputs of the render command (WMF, EMF, EPS and the EMF+ recording) drawn by outside readers
// and compared with our bitmap of the same page by the rule of tests/tools/render_compare.py, at the
// metafiles' frame size. Readers are slow to start, so each runs once over all the files it reads.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "RenderTestSupport.h"
#include "pdf/render/DravikFontRasterizer.h"

namespace brinvale {
namespace {

using rendertest::HaveCompareTool;
using rendertest::kCompareTool;
using rendertest::kFailureFolder;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TTempDir;

const std::string kPage = std::string(BRINVALE_FIXTURES) + "/outputs/vector.pdf";

constexpr int32_t FormatBMP = 0, FormatWMF = 2, FormatEMF = 3, FormatEPS = 4, FormatEMFPlus = 8;

// Page 1 draws everything; page 2 the same without its clip and with no fill that depends on the rule.
std::string Render(int32_t format, double dpi, std::string* errorText = nullptr, int32_t page = 1,
                   const std::string& file = kPage) {
    TDravik0816 dravik;
    EXPECT_NE(dravik.LoadFromFile(std::u16string(file.begin(), file.end()), u""), 0);
    TMemoryStream stream;
    EXPECT_EQ(dravik.RenderPageImage(dpi, page, format, stream), 1);
    if (errorText) *errorText = dravik.RenderErrorText();
    EXPECT_EQ(dravik.RenderErrorText(), "") << format;
    return stream.Bytes();
}

uint32_t LE32(const std::string& s, size_t at) {
    return uint8_t(s[at]) | (uint32_t(uint8_t(s[at + 1])) << 8) | (uint32_t(uint8_t(s[at + 2])) << 16) |
           (uint32_t(uint8_t(s[at + 3])) << 24);
}

bool Have(const char* tool) { return std::filesystem::exists(std::string("/usr/bin/") + tool); }

// Where OURS lies in OTHER, which draws it on a larger sheet: the offset that lays the inked boxes of the
// two on each other, as "X,Y".
std::string OffsetOnSheet(const std::string& ours, const std::string& other) {
    const auto run = RunCommand(
        "/usr/bin/python3 -c 'import sys\nfrom PIL import Image, ImageOps\n"
        "b = [ImageOps.invert(Image.open(f).convert(\"L\")).point(lambda v: 255 if v > 32 else 0).getbbox() "
        "for f in sys.argv[1:]]\nprint(\"%d,%d\" % (b[1][0] - b[0][0], b[1][1] - b[0][1]))' " +
        ShellQuote(ours) + " " + ShellQuote(other));
    return run.ExitCode == 0 ? run.Output.substr(0, run.Output.find('\n')) : "0,0";
}

// Compares OTHER (drawn by a reader from SOURCE) with OURS; on a failure the images and the source file
// are kept under NAME. With OnSheet the reader drew the picture somewhere on a larger page.
void ExpectLooksLike(const std::string& ours, const std::string& other, const std::string& source,
                     const std::string& name, bool OnSheet = false) {
    auto keep = [&] {
        std::error_code ignored;
        std::filesystem::create_directories(kFailureFolder, ignored);
        std::filesystem::copy_file(source, kFailureFolder + "/" + name + "-" + std::filesystem::path(source).filename().string(),
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    };
    if (!std::filesystem::exists(other)) {
        keep();
        ADD_FAILURE() << name << ": the reader wrote nothing";
        return;
    }
    const std::string offset = OnSheet ? " --offset " + OffsetOnSheet(ours, other) : "";
    const auto check = RunCommand("/usr/bin/python3 " + ShellQuote(kCompareTool) + " compare " + ShellQuote(ours) + " " +
                                  ShellQuote(other) + offset + " --save-dir " + ShellQuote(kFailureFolder) +
                                  " --name " + name);
    if (check.ExitCode != 0) keep();
    EXPECT_EQ(check.ExitCode, 0) << name << "\n" << check.Output;
}

// An SVG drawn at the bitmap's size on white.
std::string Rasterize(const TTempDir& dir, const std::string& svg, const std::string& bmp) {
    // libwmf writes image links without declaring their namespace, which librsvg refuses.
    std::string text = testsupport::ReadFileBytes(svg);
    const size_t root = text.find("<svg");
    if (root != std::string::npos && text.find("xmlns:xlink") == std::string::npos)
        text.insert(root + 4, " xmlns:xlink=\"http://www.w3.org/1999/xlink\"");
    // It also leaves polylines to SVG's default fill (black), where a metafile's polyline is never filled.
    for (size_t at = text.find("<polyline "); at != std::string::npos; at = text.find("<polyline ", at + 1))
        text.insert(at + 10, "fill=\"none\" ");
    // And it scales an image by its matrix on top of the box it already gives it: the box is kept.
    for (size_t at = text.find("<image "); at != std::string::npos; at = text.find("<image ", at + 1)) {
        const size_t end = text.find('>', at), matrix = text.find("transform=\"", at);
        if (matrix < end) text.erase(matrix, text.find('"', matrix + 11) + 1 - matrix);
    }
    std::ofstream(svg, std::ios::binary) << text;
    const std::string b = testsupport::ReadFileBytes(bmp);
    const std::string png = svg + ".png";
    RunCommand("/usr/bin/rsvg-convert -b white -w " + std::to_string(LE32(b, 18)) + " -h " + std::to_string(LE32(b, 22)) +
               " -o " + ShellQuote(png) + " " + ShellQuote(svg));
    (void)dir;
    return png;
}

TEST(RenderOutputs, EPSDrawnByGhostscriptLooksAsTheBitmap) {
    if (!HaveCompareTool() || !Have("gs")) GTEST_SKIP() << "Pillow, numpy and Ghostscript are needed";
    TTempDir dir("render-eps");
    const std::string eps = Render(FormatEPS, 72);
    EXPECT_EQ(eps.rfind("%!PS-Adobe-3.0 EPSF-3.0", 0), 0u);
    EXPECT_NE(eps.find("%%BoundingBox: 0 0 200 150"), std::string::npos);
    const std::string ours = dir.Write("page.bmp", Render(FormatBMP, 72));
    const std::string file = dir.Write("page.eps", eps);
    const std::string png = dir.File("eps.png");
    RunCommand("/usr/bin/gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=png16m -r72 -dTextAlphaBits=4 "
               "-dGraphicsAlphaBits=4 -sOutputFile=" + ShellQuote(png) + " " + ShellQuote(file));
    ExpectLooksLike(ours, png, file, "eps");
}

// libwmf draws the WMF and emf2svg the EMF. Neither draws clip paths (a WMF clips to a box, emf2svg leaves
// EMF clips out) and emf2svg fills every path by the winding rule, so they read page 2, which has neither. emf2svg reads EMF+ records
// but draws none of them: it checks the recording's structure only.
TEST(RenderOutputs, MetafilesDrawnBySVGConvertersLookAsTheBitmap) {
    if (!HaveCompareTool() || !Have("wmf2svg") || !Have("emf2svg-conv") || !Have("rsvg-convert"))
        GTEST_SKIP() << "Pillow, numpy, libwmf-bin, emf2svg and librsvg2-bin are needed";
    TTempDir dir("render-metafiles");
    const std::string ours = dir.Write("page.bmp", Render(FormatBMP, 72, nullptr, 2));
    const std::string wmf = dir.Write("page.wmf", Render(FormatWMF, 72, nullptr, 2));
    const std::string emf = dir.Write("page.emf", Render(FormatEMF, 72, nullptr, 2));
    const std::string plus = dir.Write("plus.emf", Render(FormatEMFPlus, 72, nullptr, 1));
    RunCommand("/usr/bin/wmf2svg --inline -o " + ShellQuote(dir.File("wmf.svg")) + " " + ShellQuote(wmf) + " 2>&1");
    RunCommand("/usr/bin/emf2svg-conv -i " + ShellQuote(emf) + " -o " + ShellQuote(dir.File("emf.svg")) + " 2>&1");
    ExpectLooksLike(ours, Rasterize(dir, dir.File("wmf.svg"), ours), wmf, "wmf-libwmf");
    ExpectLooksLike(ours, Rasterize(dir, dir.File("emf.svg"), ours), emf, "emf-emf2svg");
    // Every EMF+ record we write is known to it and read whole.
    const auto dump = RunCommand("/usr/bin/emf2svg-conv -p -v -i " + ShellQuote(plus) + " -o " +
                                 ShellQuote(dir.File("plus.svg")) + " 2>&1");
    EXPECT_EQ(dump.ExitCode, 0) << dump.Output.substr(0, 2000);
    for (const char* record : {"U_PMR_Header", "U_PMR_Object", "U_PMR_FillPath", "U_PMR_DrawPath", "U_PMR_SetClipPath",
                               "U_PMR_DrawImagePoints", "U_PMR_EndOfFile"})
        EXPECT_NE(dump.Output.find(record), std::string::npos) << record;
    for (const char* trouble : {"CORRUPT", "UNKNOWN", "rror"})
        EXPECT_EQ(dump.Output.find(trouble), std::string::npos) << trouble;
}

// LibreOffice draws a metafile at its frame size at 96 dpi, in the middle of a sheet: the page is rendered
// at 96 dpi to match, and found on the sheet by its ink.
TEST(RenderOutputs, MetafilesDrawnByLibreOfficeLookAsTheBitmap) {
    if (!HaveCompareTool() || !Have("soffice")) GTEST_SKIP() << "Pillow, numpy and LibreOffice are needed";
    TTempDir dir("render-soffice");
    const std::string ours = dir.Write("page.bmp", Render(FormatBMP, 96));
    // A WMF clips to the box around a clip path: LibreOffice reads the page without a clip.
    const std::string simple = dir.Write("simple.bmp", Render(FormatBMP, 96, nullptr, 2));
    const std::string wmf = dir.Write("wmf.wmf", Render(FormatWMF, 96, nullptr, 2));
    const std::string emf = dir.Write("emf.emf", Render(FormatEMF, 96));
    const std::string plus = dir.Write("plus.emf", Render(FormatEMFPlus, 96));
    // Gradients and tiling patterns are recorded as images clipped by their paths.
    const std::string shadings = rendertest::kFixtures + "shadings.pdf";
    const std::string shaded = dir.Write("shaded.bmp", Render(FormatBMP, 96, nullptr, 1, shadings));
    const std::string shadedEmf = dir.Write("shaded.emf", Render(FormatEMF, 96, nullptr, 1, shadings));
    const std::string shadedPlus = dir.Write("shadedplus.emf", Render(FormatEMFPlus, 96, nullptr, 1, shadings));
    const auto run = RunCommand("cd " + ShellQuote(dir.Path().string()) +
                                " && /usr/bin/soffice -env:UserInstallation=file://" + dir.File("profile") +
                                " --headless --convert-to png wmf.wmf emf.emf plus.emf shaded.emf shadedplus.emf 2>&1");
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    ExpectLooksLike(simple, dir.File("wmf.png"), wmf, "wmf-soffice", true);
    ExpectLooksLike(ours, dir.File("emf.png"), emf, "emf-soffice", true);
    ExpectLooksLike(ours, dir.File("plus.png"), plus, "emfplus-soffice", true);
    ExpectLooksLike(shaded, dir.File("shaded.png"), shadedEmf, "shaded-emf-soffice", true);
    ExpectLooksLike(shaded, dir.File("shadedplus.png"), shadedPlus, "shaded-emfplus-soffice", true);
}

// Metafiles are sized by rounding (a 100.5-point page is 100 pixels at 72 dpi, the bitmap 101); the
// EMF+ recording's frame is in pixels of the reference display; EPS boxes the page in points.
TEST(RenderOutputs, FramesFollowThePageSize) {
    rendertest::TTestDocument doc;
    TPDFDictionary* page = doc.AddPage("<< /Type /Page /MediaBox [0 0 100.5 50] >>", "0 0 1 rg 10 10 20 20 re f");
    auto render = [&](uint8_t target, TStream* stream) {
        auto renderer = std::make_unique<TPDFRenderer>(nullptr);
        renderer->GDIPlusSettings = TDravik::DefaultGDIPlusSettings();
        renderer->Resolution = 72;
        renderer->Target = target;
        renderer->PageDictionary = page;
        if (stream) renderer->SetImageStreamTarget(stream);
        renderer->RenderPage();
        EXPECT_EQ(renderer->ErrorText(), "");
        return renderer;
    };
    const auto wmf = render(TPDFRenderer::TargetMetafile, nullptr);
    EXPECT_FALSE(wmf->Metafile().Enhanced);
    EXPECT_EQ(wmf->Metafile().Width, 100);
    EXPECT_EQ(wmf->Metafile().Data.substr(0, 4), "\xD7\xCD\xC6\x9A");
    const auto emf = render(TPDFRenderer::TargetEnhancedMetafile, nullptr);
    EXPECT_TRUE(emf->Metafile().Enhanced);
    EXPECT_EQ(emf->OutputWidth(), 100);
    EXPECT_EQ(LE32(emf->Metafile().Data, 16), 100u * 16 - 1);  // bounds in device units, inclusive
    TMemoryStream recording;
    const auto plus = render(TPDFRenderer::TargetGDIPlusMetafile, &recording);
    EXPECT_EQ(plus->OutputWidth(), 101);
    ASSERT_GT(recording.GetSize(), 100);
    // The frame in 0.01 mm, inclusive: 101 pixels at 96 dpi.
    EXPECT_EQ(LE32(recording.Bytes(), 32), static_cast<uint32_t>(std::lround(101 * 2540 / 96.0)) - 1);
    const auto eps = render(TPDFRenderer::TargetEPS, nullptr);
    EXPECT_NE(eps->EPSOutput().find("%%BoundingBox: 0 0 101 50"), std::string::npos);
}

// A pattern that is not there paints nothing in any output: after "/Pattern cs /Missing scn" (and SCN)
// the fill, the stroke, sh, an image mask and Type 3 glyphs leave the bitmap, the WMF, the EMF, the EMF+
// recording and the HTML canvas as they are without them, holding the red square only.
TEST(RenderOutputs, AMissingPatternPaintsNothingInAnyOutput) {
    const std::string square = "1 0 0 rg 10 10 40 40 re f\n";
    const std::string missing =
        square + "/Pattern cs /Missing scn /Pattern CS /Missing SCN 4 w\n"
                 "q 40 0 0 40 110 30 cm BI /IM true /W 8 /H 8 /F /AHx ID 0000000000000000> EI Q\n"
                 "110 80 m 150 80 l 150 95 l 110 95 l b 60 10 m 90 40 l S /Missing sh\n"
                 "BT /F1 20 Tf 60 60 Td (aa) Tj ET\n";
    auto render = [](const std::string& content, uint8_t target) {
        rendertest::TTestDocument doc;
        doc.Add(10, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
                    "/CharProcs << /a 11 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
                    "/Widths [1000] >>");
        doc.AddStream(11, "", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f");
        TPDFDictionary* page =
            doc.AddPage("<< /MediaBox [0 0 200 100] /Resources << /Font << /F1 10 0 R >> >> >>", content);
        TPDFFontCollection fonts;
        fonts.CreateGlyphDrawers = true;
        TPDFRenderer renderer(&fonts);
        renderer.GDIPlusSettings = TDravik::DefaultGDIPlusSettings();
        renderer.Resolution = 72;
        renderer.Target = target;
        renderer.PageDictionary = page;
        TMemoryStream stream;
        renderer.SetImageStreamTarget(&stream);
        renderer.SetScriptStreamTarget(&stream);
        renderer.RenderPage();
        EXPECT_EQ(renderer.ErrorText(), "");
        if (target == TPDFRenderer::TargetBitmap) renderer.SavePicture(stream);
        return target == TPDFRenderer::TargetMetafile || target == TPDFRenderer::TargetEnhancedMetafile
                   ? renderer.Metafile().Data
                   : stream.Bytes();
    };
    for (uint8_t target : {TPDFRenderer::TargetBitmap, TPDFRenderer::TargetMetafile,
                           TPDFRenderer::TargetEnhancedMetafile, TPDFRenderer::TargetGDIPlusMetafile}) {
        SCOPED_TRACE(int(target));
        const std::string expected = render(square, target);
        ASSERT_GT(expected.size(), 100u);
        EXPECT_EQ(render(missing, target), expected);
    }
    // The script saves and restores states for q and Q; it paints the square alone.
    std::string body = rendertest::ScriptBody(render(missing, TPDFRenderer::TargetCanvasScript));
    for (const std::string noise : {"ctx.save();", "ctx.restore();"})
        for (size_t at = body.find(noise); at != std::string::npos; at = body.find(noise)) body.erase(at, noise.size());
    const std::string painted = "ctx.fillStyle = \"#FF0000\";ctx.fill();";
    EXPECT_NE(body.find(painted), std::string::npos) << body;
    EXPECT_EQ(body.find("ctx.fill", body.find(painted) + painted.size()), std::string::npos) << body;
    EXPECT_EQ(body.find("ctx.stroke"), std::string::npos) << body;
}

// The canvas hands a recorder what it paints, with the clips of q/W/Q as lists of paths.
class TLogRecorder : public TVectorRecorder {
public:
    TLogRecorder() : TVectorRecorder(100, 100, 72) {}
    void FillPath(const TGPPath& Path, TGPARGB Color) override {
        Log += "fill " + std::to_string(Path.PointCount()) + " " + std::to_string(Color >> 24) + ";";
    }
    void StrokePath(const TGPPath& Path, const TGPPen& Pen) override {
        Log += "stroke " + std::to_string(Path.PointCount()) + " dashes " + std::to_string(Pen.DashArray().size()) + ";";
    }
    void DrawImage(const TBitmap& Pixels, bool Alpha, const TGPPointF P[3]) override {
        Log += "image " + std::to_string(Pixels.Width()) + (Alpha ? " alpha" : "") + " at " +
               std::to_string(int(P[0].X)) + "," + std::to_string(int(P[0].Y)) + ";";
    }
    std::string Finish() override { return Log; }
    std::string Log;

protected:
    void ApplyClip() override { Log += "clip " + std::to_string(Clip().size()) + ";"; }
};

TEST(RenderOutputs, TheCanvasRecordsClipsAndRestoresThemForQ) {
    auto rect = [](TPDFPicasso& c, double x) {
        c.BeginPath();
        c.MoveTo(x, 0);
        c.LineTo(x + 10, 0);
        c.LineTo(x + 10, 10);
        c.ClosePath();
    };
    for (bool clipping : {true, false}) {
        TLogRecorder rec;
        TPDFPicasso canvas;
        TGDIPlusSettings settings = TDravik::DefaultGDIPlusSettings();
        settings.Clipping = clipping;
        canvas.AttachRecorder(&rec, settings);
        EXPECT_EQ(canvas.Mode(), TPDFPicasso::ModeGDIPlus);
        const auto outer = canvas.SaveClip();
        EXPECT_EQ(canvas.SaveClip(), outer) << "no clip in between: the same snapshot";
        rect(canvas, 0);
        canvas.MarkPathAsClip(1);
        canvas.EndPath();  // W n: clips only with the clipping flag
        const auto inner = canvas.SaveClip();
        rect(canvas, 20);
        canvas.MarkPathAsClip(2);
        canvas.FillPath();  // W f: clips whatever the flag
        canvas.RestoreClip(inner);
        canvas.RestoreClip(outer);
        canvas.BeginPath();
        canvas.MoveTo(5, 5);
        canvas.LineTo(5, 5);
        canvas.SetDash({1, 2}, 0);
        canvas.StrokePath();  // a lone point gets its third point, so round caps draw it
        EXPECT_EQ(rec.Log, clipping ? "clip 1;fill 3 255;clip 2;clip 1;clip 0;stroke 3 dashes 2;"
                                    : "fill 3 255;clip 1;clip 0;stroke 3 dashes 2;")
            << clipping;
    }
}
}  // namespace
}  // namespace brinvale
