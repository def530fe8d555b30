// Page numbers in the batch: "PageNumber" on stamps every PDF of the batch, checked with pdftotext; the
// fake helper prints a fixture PDF, the real one a workbook through LibreOffice.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>

#include "BatchTestSupport.h"
#include "PageNumberCheck.h"
#include "TestSupport.h"
#include "app/BatchConversion.h"
#include "app/PageNumbering.h"
#include "platform/PlatformProcess.h"

namespace brinvale {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

constexpr double kHelveticaAscent = 718;
// The fake helper's PDF is one A4 page.
constexpr double kFixtureWidth = 595, kFixtureHeight = 842;

class PageNumberBatchTest : public testing::TBatchRootTest {
protected:
    void SetUp() override {
        testing::TBatchRootTest::SetUp();
        if (!testsupport::HaveTool("pdftotext -v")) GTEST_SKIP() << "pdftotext is needed";
        for (const auto& value : kPageNumberDefaults) testing::WriteRawSetting(value.Name, value.Value);
        testing::WriteRawSetting(u"PageNumber", u"-1");
        testing::WriteRawSetting(u"FontPgNum", u"4");
    }
    static void Set(const std::vector<std::pair<std::u16string, std::u16string>>& values) {
        for (const auto& [name, value] : values) testing::WriteRawSetting(name, value);
    }
    std::vector<std::string> RunBatch(const std::vector<std::u16string>& workbooks, TBatchOptions options = {}) {
        view_.Reset();
        TBatchConversion batch(view_, std::move(options));
        TProcessStop stop;
        EXPECT_TRUE(batch.Run(workbooks, Utf8ToUtf16(OutputFolder().native()), stop));
        return view_.FinalStatuses();
    }
    std::string Pdf(const std::string& name) const { return (OutputFolder() / name).native(); }

    testing::TRecordingView view_;
};

TEST_F(PageNumberBatchTest, EveryPdfOfTheBatchIsNumbered) {
    Set({{u"wWPosition", u"SpeedButtonTR"}, {u"RightMargin", u"20"}, {u"TopMargin", u"30"}, {u"SizePgNum", u"8"},
         {u"Offset", u"41"}});
    EXPECT_THAT(RunBatch({Workbook("Q3.xlsx"), Workbook("Q4.xls")}), ElementsAre("Done!", "Done!"));
    for (const std::string name : {"Q3.pdf", "Q4.pdf"}) {
        SCOPED_TRACE(name);
        const auto pages = testing::WordsOfPages(Pdf(name));
        ASSERT_EQ(pages.size(), 1u);
        const auto number = std::find_if(pages[0].begin(), pages[0].end(), [](const auto& w) { return w.Text == "41"; });
        ASSERT_NE(number, pages[0].end()) << "every workbook starts again at the offset";
        EXPECT_NEAR(number->XMax, kFixtureWidth - 20, 1.0);
        EXPECT_NEAR(number->YMin, 30, 1.0) << "the ascent below the top margin";
    }
}

// A size typed into the dialog reaches the batch; an index that names no size fails the step for that
// workbook, which still gets the rest of its finishing.
TEST_F(PageNumberBatchTest, TypedSizesAndSizesOutsideTheList) {
    Set({{u"SizePgNum", u"-1"}, {std::u16string(kTypedSizeSetting), u"15"}});
    EXPECT_THAT(RunBatch({Workbook("Q3.xlsx")}), ElementsAre("Done!"));
    auto pages = testing::WordsOfPages(Pdf("Q3.pdf"));
    ASSERT_EQ(pages.size(), 1u);
    const auto number = std::find_if(pages[0].begin(), pages[0].end(), [](const auto& w) { return w.Text == "1"; });
    ASSERT_NE(number, pages[0].end());
    EXPECT_NEAR(kFixtureHeight - number->YMin, 15 * kHelveticaAscent / 1000, 0.5) << "15 points, on the bottom edge";

    Set({{u"SizePgNum", u"16"}});
    EXPECT_THAT(RunBatch({Workbook("Q3.xlsx")}), ElementsAre("Failed!"));
    EXPECT_EQ(view_.Finished, std::vector<TItemFailure>{TItemFailure::EditFailed});
    const auto info = testsupport::RunCommand("pdfinfo " + testsupport::ShellQuote(Pdf("Q3.pdf")) + " 2>&1");
    EXPECT_NE(info.Output.find("Producer:        Brinvale Larkspan 1.0.1.3"), std::string::npos) << info.Output;
}

// A Roman number out of range is said for every such page (one page a workbook here), and the batch goes on.
TEST_F(PageNumberBatchTest, ARomanMessageForEveryPageWithoutANumber) {
    Set({{u"TypePgNum", u"1"}, {u"Offset", u"4000"}});
    EXPECT_THAT(RunBatch({Workbook("a.xlsx"), Workbook("b.xlsx"), Workbook("c.xlsx")}),
                ElementsAre("Done!", "Done!", "Done!"));
    const auto roman = std::count_if(view_.Messages.begin(), view_.Messages.end(), [](const auto& message) {
        return message.Text == "Numbers must be between 1 and 3999" && message.Caption == "Brinvale" &&
               message.Kind == TMessageKind::Plain;
    });
    EXPECT_EQ(roman, 3);
    EXPECT_EQ(view_.Messages.back().Text, "File Conversion Complete.");
}

// The real road: a workbook of three sheets printed by LibreOffice through the real helper, each page
// numbered at the bottom centre in upper-case Roman numerals from II.
TEST_F(PageNumberBatchTest, ARealWorkbookThroughLibreOffice) {
    if (FindExecutable("soffice").empty() || !testsupport::HaveTool("pdfinfo -v"))
        GTEST_SKIP() << "LibreOffice and pdfinfo are needed";
    const fs::path workbook = BooksFolder() / "three sheets.xlsx";
    fs::copy_file(std::string(BRINVALE_FIXTURES) + "/app/workbooks/three sheets.xlsx", workbook);
    const double size = 12, bottom = 18;
    Set({{u"SizePgNum", u"4"}, {u"BottomMargin", u"18"}, {u"TypePgNum", u"2"}, {u"Offset", u"2"}});
    TBatchOptions options;
    options.HelperProgram = Utf8ToUtf16(BRINVALE_REAL_HELPER);
    EXPECT_THAT(RunBatch({Utf8ToUtf16(workbook.native())}, options), ElementsAre("Done!"));

    const std::string pdf = Pdf("three sheets.pdf");
    const auto pages = testing::WordsOfPages(pdf);
    ASSERT_EQ(pages.size(), 3u);
    const auto info = testsupport::RunCommand("pdfinfo -f 1 -l 3 " + testsupport::ShellQuote(pdf));
    const std::vector<std::string> numbers = {"II", "III", "IV"};
    for (size_t page = 0; page < pages.size(); ++page) {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        // "Page    1 size:  595.304 x 841.89 pts (A4)"
        const std::regex sizeLine("Page +" + std::to_string(page + 1) + " size: +([0-9.]+) x ([0-9.]+) pts");
        std::smatch found;
        ASSERT_TRUE(std::regex_search(info.Output, found, sizeLine)) << info.Output;
        const double width = std::stod(found[1]), height = std::stod(found[2]);
        const auto number = std::find_if(pages[page].begin(), pages[page].end(),
                                         [&](const auto& w) { return w.Text == numbers[page]; });
        ASSERT_NE(number, pages[page].end());
        EXPECT_NEAR((number->XMin + number->XMax) / 2, width / 2, 1.0);
        EXPECT_NEAR(number->YMin, height - bottom - size * kHelveticaAscent / 1000, 1.0);
    }
}

}  // namespace
}  // namespace brinvale
