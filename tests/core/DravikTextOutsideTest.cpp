// Outside checks of page text: files written through the interface object are read by pdffonts, pdftotext
// (text and word boxes), qpdf --check and mutool draw. The text must read back exactly and sit within a
// point of where it was drawn.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "pdf/core/Dravik0816.h"
#include "pdf/core/DravikDocument.h"
#include "pdf/core/DravikFont.h"
#include "pdf/core/DravikUnicode.h"

namespace brinvale {
namespace {

using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TTempDir;

std::string Fixture(const std::string& Relative) { return std::string(BRINVALE_FIXTURES) + "/" + Relative; }

std::u16string Wide(const std::string& Utf8) {
    std::u16string Text;
    UTF8ToWideString(Utf8, Text);
    return Text;
}

struct TWord {
    double XMin, YMin, XMax, YMax;  // points, y from the top of the page box
    std::string Text;
};

// The words of the first page as pdftotext -bbox-layout reports them.
std::vector<TWord> Words(const std::string& Path) {
    const std::string Xml = RunCommand("pdftotext -bbox-layout -f 1 -l 1 " + ShellQuote(Path) + " - 2>/dev/null").Output;
    const std::regex Word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    std::vector<TWord> Result;
    for (auto It = std::sregex_iterator(Xml.begin(), Xml.end(), Word); It != std::sregex_iterator(); ++It) {
        std::string Text = (*It)[5];
        for (const auto& [Entity, Char] : {std::pair{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}}) {
            for (size_t At; (At = Text.find(Entity)) != std::string::npos;) Text.replace(At, std::string(Entity).size(), Char);
        }
        Result.push_back({std::stod((*It)[1]), std::stod((*It)[2]), std::stod((*It)[3]), std::stod((*It)[4]), Text});
    }
    return Result;
}

// The page's text lines, blank lines left out.
std::string PlainText(const std::string& Path) {
    std::istringstream In(RunCommand("pdftotext -enc UTF-8 -nopgbrk " + ShellQuote(Path) + " - 2>/dev/null").Output);
    std::string Text;
    for (std::string Line; std::getline(In, Line);) {
        if (Line.empty()) continue;
        if (!Text.empty()) Text += '\n';
        Text += Line;
    }
    return Text;
}

// pdffonts' line for each font, its columns split on runs of spaces (the name may not hold spaces).
std::vector<std::vector<std::string>> FontLines(const std::string& Path) {
    const std::string Out = RunCommand("pdffonts " + ShellQuote(Path) + " 2>/dev/null").Output;
    std::vector<std::vector<std::string>> Lines;
    std::istringstream In(Out);
    std::string Line;
    std::getline(In, Line);
    std::getline(In, Line);
    while (std::getline(In, Line)) {
        // name, type (may hold one space: "Type 1"), encoding, emb, sub, uni, object, generation
        std::vector<std::string> Parts;
        std::istringstream Fields(Line);
        for (std::string Field; Fields >> Field;) Parts.push_back(Field);
        if (Parts.size() >= 2 && Parts[1] == "Type" && Parts.size() >= 3 && Parts[2] == "1") {
            Parts[1] = "Type 1";
            Parts.erase(Parts.begin() + 2);
        }
        Lines.push_back(Parts);
    }
    return Lines;
}

class TextOutside : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* Tool : {"pdftotext -v", "pdffonts -v", "qpdf --version", "mutool -v"})
            if (!testsupport::HaveTool(Tool)) GTEST_SKIP() << Tool << " is not installed";
    }
    // Saves and checks what every file we write must pass; returns the path.
    std::string Save(TDravik& Dravik, const std::string& Name) {
        const std::string Path = Dir.File(Name);
        EXPECT_EQ(Dravik.SaveToFile(Wide(Path)), 1);
        EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(Path) + " >/dev/null 2>&1").ExitCode, 0) << Name;
        // mutool's build says once that it lacks colour management; anything else is about the file.
        const std::string Draw = RunCommand("mutool draw -r 36 -o " + ShellQuote(Dir.File(Name + ".png")) + " " +
                                            ShellQuote(Path) + " 2>&1").Output;
        std::istringstream Lines(Draw);
        for (std::string Line; std::getline(Lines, Line);) {
            if (Line.find("ICC support is not available") != std::string::npos || Line.starts_with("page ")) continue;
            ADD_FAILURE() << Name << ": mutool: " << Line;
        }
        return Path;
    }
    TTempDir Dir{"text-outside"};
};

// Where a word drawn at (X, Y) in points from the bottom left must be: its box starts within a point of
// X, and its box holds the baseline, which sits within a point of where the box says for that font.
void ExpectAt(const TWord& Word, double X, double Y, double PageTop, double Ascent, double Descent, double Size) {
    EXPECT_NEAR(Word.XMin, X, 1) << Word.Text;
    const double Baseline = PageTop - Y;
    EXPECT_NEAR(Word.YMin, Baseline - Ascent * Size / 1000, 1) << Word.Text;
    EXPECT_NEAR(Word.YMax, Baseline - Descent * Size / 1000, 1) << Word.Text;
}

TEST_F(TextOutside, EachStandardFontReadsBackWhereItWasDrawn) {
    const std::string Latin = "Brinvale (Larkspan) 2026 caf\xC3\xA9 \xE2\x82\xAC 5\\6";
    for (int32_t Index = 0; Index < 14; ++Index) {
        SCOPED_TRACE(StandardFonts[static_cast<size_t>(Index)].BaseFont);
        TDravik0816 Dravik;
        ASSERT_NE(Dravik.AddBuiltInFont(Index), 0);
        Dravik.SetTextSize(20);
        const std::string Text = Index == 12 ? "\xCE\xB1\xCE\xB2\xCE\xB3 \xE2\x88\x86" : Index == 13 ? "34 56" : Latin;
        Dravik.DrawTextAt(72, 700, Wide(Text));
        Dravik.DrawTextAt(150, 500, Wide(Text));
        const std::string Path = Save(Dravik, "standard" + std::to_string(Index) + ".pdf");
        const auto Fonts = FontLines(Path);
        ASSERT_EQ(Fonts.size(), 1u);
        EXPECT_EQ(Fonts[0][0], StandardFonts[static_cast<size_t>(Index)].BaseFont);
        EXPECT_EQ(Fonts[0][1], "Type 1");
        EXPECT_EQ(Fonts[0][2], Index < 12 ? "WinAnsi" : Index == 12 ? "Symbol" : "ZapfDingbats");
        EXPECT_EQ(Fonts[0][3], "no");
        if (Index < 13) {
            EXPECT_EQ(PlainText(Path), Text + "\n" + Text);
        }
        const auto Found = Words(Path);
        ASSERT_FALSE(Found.empty());
        // The second line's first word moved by exactly what the drawing moved.
        const auto Second = std::find_if(Found.begin(), Found.end(), [](const TWord& W) { return W.YMin > 200; });
        ASSERT_NE(Second, Found.end());
        EXPECT_NEAR(Found[0].XMin, 72, 1);
        EXPECT_NEAR(Second->XMin - Found[0].XMin, 78, 0.01);
        EXPECT_NEAR(Second->YMin - Found[0].YMin, 200, 0.01);
        const auto& Metrics = StandardFonts[static_cast<size_t>(Index)];
        if (Index >= 4 && Index < 12) ExpectAt(Found[0], 72, 700, 792, Metrics.Ascent, Metrics.Descent, 20);
    }
}

TEST_F(TextOutside, InstalledFontsWithCodePagesEmbeddedAndNot) {
    const struct {
        const char* Request;
        const char* Text;
        const char* Encoding;
        const char* Unicode;
    } Cases[] = {
        {"Liberation Sans", "Hello World \xE2\x82\xAC \xC3\xA9t\xC3\xA9", "WinAnsi", "no"},
        {"Liberation Serif [Italic] {1250}", "\xC5\x81\xC3\xB3" "d\xC5\xBA \xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 \xC5\xA0\xC4\x8D", "Custom", "yes"},
        {"Liberation Sans [Bold] {1251}", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\x81\xD0\xB6", "Custom", "yes"},
        {"DejaVu Sans {1252}", "Caf\xC3\xA9 d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC \xC5\xBD", "Custom", "yes"},
        {"DejaVu Serif [BoldItalic] {1253}", "\xCE\x94\xCE\xA9 \xCE\xBC\xCE\xAC\xCE\xB8\xCE\xB7\xCE\xBC\xCE\xB1", "Custom", "yes"},
    };
    for (const auto& Case : Cases) {
        for (const int32_t Options : {0, 1}) {
            SCOPED_TRACE(std::string(Case.Request) + (Options ? " embedded" : ""));
            TDravik0816 Dravik;
            ASSERT_NE(Dravik.AddInstalledFont(Wide(Case.Request), Options), 0);
            Dravik.SetTextSize(16);
            Dravik.DrawTextAt(100, 600, Wide(Case.Text));
            const std::string Path = Save(Dravik, "installed.pdf");
            const auto Fonts = FontLines(Path);
            ASSERT_EQ(Fonts.size(), 1u);
            EXPECT_EQ(Fonts[0][1], "TrueType");
            EXPECT_EQ(Fonts[0][2], Case.Encoding);
            EXPECT_EQ(Fonts[0][3], Options ? "yes" : "no");
            EXPECT_EQ(Fonts[0][4], "no");
            EXPECT_EQ(Fonts[0][5], Case.Unicode);
            EXPECT_EQ(PlainText(Path), Case.Text);
            const auto Found = Words(Path);
            ASSERT_FALSE(Found.empty());
            const TPDFFont& Font = *Dravik.CurrentFont();
            ExpectAt(Found[0], 100, 600, 792, Font.Ascent(), Font.Descent(), 16);
            // The measured width is the drawn width.
            EXPECT_NEAR(Found.back().XMax - Found[0].XMin, Dravik.GetTextWidth(Wide(Case.Text)), 1);
        }
    }
}

TEST_F(TextOutside, RotatedTextTurnsAboutItsStart) {
    TDravik0816 Dravik;
    Dravik.AddBuiltInFont(4);
    Dravik.SetTextSize(20);
    const std::u16string Text = u"Rotated";
    const double Width = Dravik.GetTextWidth(Text);
    Dravik.DrawTextAtAngle(300, 400, 90, Text);
    Dravik.DrawTextAt(72, 100, u"Level");  // after the turn is undone, text is level again
    const std::string Path = Save(Dravik, "rotated.pdf");
    auto Found = Words(Path);
    ASSERT_EQ(Found.size(), 2u);
    if (Found[0].Text != "Rotated") std::swap(Found[0], Found[1]);
    EXPECT_EQ(Found[0].Text, "Rotated");
    // Turned a quarter counter-clockwise: the text runs up from (300, 400), its ascent to the left.
    EXPECT_NEAR(Found[0].XMin, 300 - 718 * 20 / 1000.0, 1);
    EXPECT_NEAR(Found[0].XMax, 300 + 207 * 20 / 1000.0, 1);
    EXPECT_NEAR(Found[0].YMax, 792 - 400, 1);
    EXPECT_NEAR(Found[0].YMin, 792 - 400 - Width, 1);
    ExpectAt(Found[1], 72, 100, 792, 718, -207, 20);
}

TEST_F(TextOutside, PageContentThatLeavesItsStateChangedDoesNotMoveTheText) {
    TDravik0816 Dravik;
    ASSERT_EQ(Dravik.LoadFromFile(Wide(Fixture("fonts/dirty-state.pdf")), u""), 1);
    Dravik.AddBuiltInFont(4);
    Dravik.SetTextSize(20);
    Dravik.DrawTextAt(72, 700, u"Stamp");
    const std::string Path = Save(Dravik, "dirty.pdf");
    const auto Found = Words(Path);
    ASSERT_EQ(Found.size(), 1u);
    ExpectAt(Found[0], 72, 700, 792, 718, -207, 20);
    // The page's own square still draws red and scaled where it did, and the text is black.
    ASSERT_EQ(RunCommand("pdftoppm -r 72 -f 1 -l 1 " + ShellQuote(Path) + " " + ShellQuote(Dir.File("dirty"))).ExitCode, 0);
    const std::string Ppm = testsupport::ReadFileBytes(Dir.File("dirty-1.ppm"));
    ASSERT_TRUE(Ppm.starts_with("P6\n612 792\n255\n"));
    const size_t Start = std::string("P6\n612 792\n255\n").size();
    const auto Pixel = [&](int X, int Y) {  // from the top left
        const size_t At = Start + 3 * (static_cast<size_t>(Y) * 612 + static_cast<size_t>(X));
        return std::array<int, 3>{static_cast<unsigned char>(Ppm[At]), static_cast<unsigned char>(Ppm[At + 1]),
                                  static_cast<unsigned char>(Ppm[At + 2])};
    };
    EXPECT_EQ(Pixel(60, 792 - 60), (std::array<int, 3>{255, 0, 0}));
    int Black = 0;
    for (int Y = static_cast<int>(Found[0].YMin); Y < static_cast<int>(Found[0].YMax); ++Y)
        for (int X = static_cast<int>(Found[0].XMin); X < static_cast<int>(Found[0].XMax); ++X) {
            const auto P = Pixel(X, Y);
            ASSERT_FALSE(P[0] > 200 && P[1] < 60) << "red text at " << X << "," << Y;
            Black += P[0] < 60 && P[1] < 60 && P[2] < 60;
        }
    EXPECT_GT(Black, 20);
}

TEST_F(TextOutside, CoordinatesOfAPageBoxAwayFromTheOrigin) {
    TDravik0816 Dravik;
    ASSERT_EQ(Dravik.LoadFromFile(Wide(Fixture("fonts/offset-box.pdf")), u""), 1);
    Dravik.AddBuiltInFont(4);
    Dravik.SetTextSize(20);
    Dravik.DrawTextAt(10, 20, u"Corner");
    Dravik.SetCoordinateOrigin(1);
    Dravik.DrawTextAt(10, 50, u"Top");
    const std::string Path = Save(Dravik, "offset.pdf");
    const auto Found = Words(Path);
    ASSERT_EQ(Found.size(), 2u);
    // pdftotext counts from the box's top-left corner, as the user does.
    const TWord& Corner = Found[0].Text == "Corner" ? Found[0] : Found[1];
    const TWord& Top = Found[0].Text == "Top" ? Found[0] : Found[1];
    ExpectAt(Corner, 10, 20, 792, 718, -207, 20);
    ExpectAt(Top, 10, 792 - 50, 792, 718, -207, 20);
}

// pdfprobe's text commands, for shell checks.
TEST_F(TextOutside, PdfprobeDrawsAndMeasures) {
    const std::string Probe = ShellQuote(BRINVALE_PDFPROBE);
    const std::string Out = Dir.File("probe.pdf");
    ASSERT_EQ(RunCommand(Probe + " text - " + ShellQuote(Out) + " 1 " + ShellQuote("Liberation Sans {1253}") +
                         " 14 72 700 \xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7 \xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1").ExitCode, 0);
    EXPECT_EQ(PlainText(Out), "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7 \xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1");
    const std::string Again = Dir.File("probe2.pdf");
    ASSERT_EQ(RunCommand(Probe + " text " + ShellQuote(Out) + " " + ShellQuote(Again) + " 1 8 12 72 600 more").ExitCode, 0);
    EXPECT_EQ(FontLines(Again).size(), 2u);
    EXPECT_EQ(RunCommand(Probe + " text " + ShellQuote(Out) + " " + ShellQuote(Again) + " 9 8 12 72 600 x 2>&1").ExitCode, 2);
    EXPECT_EQ(RunCommand(Probe + " text - " + ShellQuote(Again) + " 1 8 twelve 72 600 x 2>/dev/null").ExitCode, 1);

    TDravik0816 Dravik;
    Dravik.AddBuiltInFont(4);
    Dravik.SetTextSize(12);
    const double Expected = Dravik.GetTextWidth(u"Hello World");
    EXPECT_NEAR(std::stod(RunCommand(Probe + " textwidth 4 12 Hello World").Output), Expected, 1e-9);
    EXPECT_NEAR(std::stod(RunCommand(Probe + " textwidth " + ShellQuote("Liberation Sans") + " 10 A").Output), 6.67, 1e-9);
}

}  // namespace
}  // namespace brinvale
