// The batch's page numbers checked from outside: pagestamp stamps a PDF as the batch does, and poppler says
// where the numbers are, in which font, and that the rest of each page looks as before.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>

#include "AppTestSupport.h"
#include "BatchTestSupport.h"
#include "PageNumberCheck.h"
#include "TestSupport.h"
#include "app/PageNumbering.h"

namespace brinvale {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TWordBox;
using testsupport::RunCommand;
using testsupport::ShellQuote;

const std::string kFixtures = std::string(BRINVALE_FIXTURES) + "/pagenumbers/";
const std::string kLeakSuppressions = std::string(BRINVALE_FIXTURES) + "/../fonts/lsan-fontconfig.supp";
// Helvetica's ascender from its published metrics, in thousandths of the size.
constexpr double kHelveticaAscent = 718;

class PageStampTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::HaveTool("pdftotext -v") || !testsupport::HaveTool("qpdf --version"))
            GTEST_SKIP() << "pdftotext and qpdf are needed";
    }

    // Stamps In into a file of the test's folder; pagestamp's exit code and what it said.
    testsupport::TCommandResult Stamp(const std::string& In, const std::vector<std::string>& Settings,
                                      const std::string& Out = "out.pdf") {
        // Under the sanitizers, fontconfig's own reachable memory is not taken for a leak of pagestamp.
        std::string command = "LSAN_OPTIONS=suppressions=" + ShellQuote(kLeakSuppressions) + " " +
                              std::string(BRINVALE_PAGESTAMP) + " " + ShellQuote(In) + " " + ShellQuote(folder_.File(Out));
        for (const std::string& setting : Settings) command += " " + ShellQuote(setting);
        return RunCommand(command + " 2>&1");
    }
    std::string Out(const std::string& Name = "out.pdf") const { return folder_.File(Name); }

    // The one word each page gained; "" for a page that gained none.
    std::vector<std::string> AddedPerPage(const std::string& Original, const std::string& Stamped) {
        const auto before = testing::WordsOfPages(Original), after = testing::WordsOfPages(Stamped);
        EXPECT_EQ(before.size(), after.size());
        std::vector<std::string> added;
        for (size_t page = 0; page < std::min(before.size(), after.size()); ++page) {
            const auto words = testing::AddedWords(before[page], after[page]);
            EXPECT_LE(words.size(), 1u) << "page " << page + 1;
            added.push_back(words.empty() ? "" : words.front().Text);
        }
        return added;
    }

    testsupport::TTempDir folder_{"brinvale-pagestamp"};
};

// Every page of geometry.pdf as pdftotext shows it: the visible part's size as shown, and where it lies
// in the frame pdftotext measures from (the MediaBox, turned).
struct TShownPage {
    double Width, Height, Dx, Dy;
};
const std::vector<TShownPage> kGeometryPages = {
    {612, 792, 0, 0},   // 1 MediaBox from (100, 200)
    {842, 595, 0, 0},   // 2 A4 turned a quarter
    {612, 792, 0, 0},   // 3 upside down
    {792, 612, 0, 0},   // 4 turned back, MediaBox from (50, 50)
    {540, 720, 36, 36}, // 5 CropBox 36 points in
    {595, 842, 0, 0},   // 6 landscape MediaBox and /Rotate 90 from its parent node
    {612, 792, 0, 0},   // 7 content that leaves a scaled, moved matrix behind
    {750, 580, 12, 12}, // 8 CropBox [20 30 600 780], /Rotate -90
};

TEST_F(PageStampTest, EveryPageGetsItsNumberWhereItIsShown) {
    const double size = 20, ascent = kHelveticaAscent * size / 1000;
    const int left = 30, top = 20, right = 40, bottom = 50;
    for (size_t position = 0; position < kPositionButtonNames.size(); ++position) {
        const std::string name = testing::U8(kPositionButtonNames[position]);
        SCOPED_TRACE(name);
        const auto stamped = Stamp(kFixtures + "geometry.pdf",
                                   {"wWPosition=" + name, "FontPgNum=4", "SizePgNum=8", "LeftMargin=30",
                                    "TopMargin=20", "RightMargin=40", "BottomMargin=50"});
        ASSERT_EQ(stamped.ExitCode, 0) << stamped.Output;
        const auto pages = testing::WordsOfPages(Out());
        ASSERT_EQ(pages.size(), kGeometryPages.size());
        for (size_t page = 0; page < pages.size(); ++page) {
            SCOPED_TRACE("page " + std::to_string(page + 1));
            ASSERT_EQ(pages[page].size(), 1u);
            const TWordBox& word = pages[page].front();
            EXPECT_EQ(word.Text, std::to_string(page + 1));
            const TShownPage& shown = kGeometryPages[page];
            const double width = word.XMax - word.XMin;
            const TNumberPosition at = PositionOfIndex(position);
            const double x[] = {double(left), shown.Width / 2 + (left - right) - width / 2, shown.Width - width - right};
            const double baseline[] = {top + ascent, shown.Height / 2 + top - bottom, shown.Height - bottom};
            EXPECT_NEAR(word.XMin, shown.Dx + x[static_cast<int>(at.Column)], 1.0);
            EXPECT_NEAR(word.YMin, shown.Dy + baseline[static_cast<int>(at.Row)] - ascent, 1.0);
        }
    }
    EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(Out()) + " >/dev/null 2>&1").ExitCode, 0);
}

TEST_F(PageStampTest, TheRangeOfPagesAndTheirNumbers) {
    const std::string five = kFixtures + "five-pages.pdf";
    struct TCase {
        std::vector<std::string> Settings;
        std::vector<std::string> Added;
        size_t Messages;
    };
    const std::vector<TCase> cases = {
        {{}, {"1", "2", "3", "4", "5"}, 0},
        // From page 3 to the last: the offset goes to the first numbered page.
        {{"StartPage=3", "EndPage=999999", "Offset=7"}, {"", "", "7", "8", "9"}, 0},
        {{"StartPage=2", "EndPage=3"}, {"", "1", "2", "", ""}, 0},
        {{"StartPage=6"}, {"", "", "", "", ""}, 0},
        {{"StartPage=4", "EndPage=2"}, {"", "", "", "", ""}, 0},
        // A first page before the document's first numbers from page 1.
        {{"StartPage=0", "Offset=10"}, {"10", "11", "12", "13", "14"}, 0},
        {{"TypePgNum=1", "Offset=0"}, {"", "i", "ii", "iii", "iv"}, 0},
        {{"TypePgNum=2", "Offset=3998"}, {"MMMCMXCVIII", "MMMCMXCIX", "", "", ""}, 3},
        {{"TypePgNum=2", "Offset=12"}, {"XII", "XIII", "XIV", "XV", "XVI"}, 0},
        {{"TypePgNum=3"}, {"", "", "", "", ""}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Settings));
        const auto stamped = Stamp(five, c.Settings);
        ASSERT_EQ(stamped.ExitCode, 0) << stamped.Output;
        EXPECT_EQ(AddedPerPage(five, Out()), c.Added);
        // One message for every page that had no Roman form.
        const size_t messages = std::count(stamped.Output.begin(), stamped.Output.end(), '\n') - 1;
        EXPECT_EQ(messages, c.Messages) << stamped.Output;
        if (c.Messages) EXPECT_THAT(stamped.Output, HasSubstr("Numbers must be between 1 and 3999"));
    }
}

TEST_F(PageStampTest, TheChosenFont) {
    if (!testsupport::HaveTool("pdffonts -v")) GTEST_SKIP() << "pdffonts is needed";
    const auto& fonts = PageNumberFontList();
    const auto dejaVu = std::find(fonts.begin(), fonts.end(), u"DejaVu Sans");
    ASSERT_NE(dejaVu, fonts.end());
    struct TCase {
        std::string Font, Name;
        bool Embedded;
    };
    const std::vector<TCase> cases = {
        {"0", "Courier", false},
        {"6", "Helvetica-BoldOblique", false},
        {"11", "Times-BoldItalic", false},
        {std::to_string(dejaVu - fonts.begin()), "DejaVuSans", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Stamp(kFixtures + "geometry.pdf", {"FontPgNum=" + c.Font, "StartPage=2", "EndPage=2"}).ExitCode, 0);
        const auto listed = RunCommand("pdffonts -f 2 -l 2 " + ShellQuote(Out()) + " 2>&1");
        ASSERT_EQ(listed.ExitCode, 0);
        // The only font of the page; a subset's name carries a six-letter tag in front.
        std::string line;
        for (const std::string& row : testing::Lines(listed.Output))
            if (row.find(c.Name) != std::string::npos) line = row;
        ASSERT_FALSE(line.empty()) << listed.Output;
        EXPECT_THAT(line, HasSubstr(c.Embedded ? " yes " : " no ")) << line;
    }
}

// The number is drawn on top: away from its box every pixel of every page is as it was, inside it the
// number shows in its colour.
TEST_F(PageStampTest, TheRestOfThePageLooksAsBefore) {
    if (!testsupport::HaveTool("pdftoppm -v")) GTEST_SKIP() << "pdftoppm is needed";
    const std::string five = kFixtures + "five-pages.pdf";
    // 48 points, lime, bottom centre 20 points up: over the red and blue drawings of the page.
    ASSERT_EQ(Stamp(five, {"SizePgNum=14", "ColorPgNum=clLime", "BottomMargin=20", "Offset=88"}).ExitCode, 0);
    const auto boxes = testing::WordsOfPages(Out());
    const auto original = testing::WordsOfPages(five);
    ASSERT_EQ(boxes.size(), 5u);
    const int dpi = 72;
    const double kSlack = 48 * 0.1;
    for (int page = 1; page <= 5; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const auto added = testing::AddedWords(original[static_cast<size_t>(page - 1)], boxes[static_cast<size_t>(page - 1)]);
        ASSERT_EQ(added.size(), 1u);
        const TWordBox& box = added.front();
        const auto before = testing::RenderPage(five, page, dpi, folder_.File("before"));
        const auto after = testing::RenderPage(Out(), page, dpi, folder_.File("after"));
        ASSERT_TRUE(before && after);
        ASSERT_EQ(before->Width, after->Width);
        ASSERT_EQ(before->Height, after->Height);
        int changedOutside = 0, green = 0;
        for (int y = 0; y < after->Height; ++y)
            for (int x = 0; x < after->Width; ++x) {
                // pdftotext's box runs from the font's ascent to its descent over the advance widths;
                // glyphs and their antialiasing may stand out of it a little: a tenth of the size of slack.
                const bool inside = x >= box.XMin - kSlack && x <= box.XMax + kSlack && y >= box.YMin - kSlack &&
                                    y <= box.YMax + kSlack;
                const unsigned char* a = before->At(x, y);
                const unsigned char* b = after->At(x, y);
                if (!inside && !std::equal(a, a + 3, b)) ++changedOutside;
                if (inside && b[0] < 40 && b[1] > 215 && b[2] < 40) ++green;
            }
        EXPECT_EQ(changedOutside, 0);
        EXPECT_GT(green, 100) << "the number, in lime";
    }
}

TEST_F(PageStampTest, BadSettingsFailTheStepAndWriteNothing) {
    const std::string five = kFixtures + "five-pages.pdf";
    for (const std::vector<std::string> settings :
         {std::vector<std::string>{"SizePgNum=16"}, {"SizePgNum=-1"}, {"FontPgNum=99999"}, {"StartPage=x"},
          {"ColorPgNum=notacolour"}, {"EndPage="}}) {
        SCOPED_TRACE(settings.front());
        const auto stamped = Stamp(five, settings, "bad.pdf");
        EXPECT_EQ(stamped.ExitCode, 2) << stamped.Output;
        EXPECT_FALSE(std::filesystem::exists(Out("bad.pdf")));
    }
    EXPECT_EQ(Stamp(five, {"Bogus=1"}).ExitCode, 1);
    EXPECT_EQ(Stamp(kFixtures + "make-fixtures.py", {}).ExitCode, 2) << "not a PDF";
}

}  // namespace
}  // namespace brinvale
