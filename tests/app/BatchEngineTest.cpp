// The batch with the real engine behind it: what the driver wrote is finished as the stored settings say,
// checked from outside with poppler and qpdf.
#include <gtest/gtest.h>

#include "BatchTestSupport.h"
#include "RecordingEditor.h"
#include "TestSupport.h"
#include "app/BatchConversion.h"

namespace brinvale {
namespace {

using testsupport::RunCommand;
using testsupport::ShellQuote;

class BatchEngineTest : public testing::TBatchRootTest {
protected:
    void SetUp() override {
        testing::TBatchRootTest::SetUp();
        if (!testsupport::HaveTool("pdfinfo -v") || !testsupport::HaveTool("qpdf --version"))
            GTEST_SKIP() << "pdfinfo and qpdf are needed";
    }

    std::vector<std::string> RunBatch() {
        testing::TRecordingView view;
        TProcessStop stop;
        TBatchConversion batch(view, TBatchOptions{});
        EXPECT_TRUE(batch.Run({Workbook("Q3.xlsx")}, Utf8ToUtf16(OutputFolder().native()), stop));
        return view.FinalStatuses();
    }
    std::string Pdf() const { return (OutputFolder() / "Q3.pdf").native(); }
    static void Set(const std::vector<std::pair<std::u16string, std::u16string>>& values) {
        for (const auto& [name, value] : values) testing::WriteRawSetting(name, value);
    }
};

TEST_F(BatchEngineTest, CreatorProducerViewerAndPropertiesReachTheFile) {
    Set({{u"Properties", u"-1"}, {u"Title", u"Quarterly report"}, {u"Author", u"Ana Lima"},
         {u"Subject", u"Q3 figures"}, {u"Keywords", u"sales, Q3"}, {u"View", u"1"}, {u"Magnification", u"1"}, {u"OpentoPage", u"1"}});
    EXPECT_EQ(RunBatch(), std::vector<std::string>{"Done!"});

    const auto info = RunCommand("pdfinfo " + ShellQuote(Pdf()) + " 2>&1");
    ASSERT_EQ(info.ExitCode, 0) << info.Output;
    for (const std::string line : {"Creator:         Brinvale Larkspan 1.0.1.3", "Producer:        Brinvale Larkspan 1.0.1.3",
                                   "Title:           Quarterly report", "Author:          Ana Lima",
                                   "Subject:         Q3 figures", "Keywords:        sales, Q3"})
        EXPECT_NE(info.Output.find(line), std::string::npos) << line << "\n" << info.Output;
    EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(Pdf()) + " >/dev/null 2>&1").ExitCode, 0);
    // "View" 1 opens with thumbnails; "Magnification" 1 fits the page.
    const auto catalog = RunCommand("qpdf --json=2 " + ShellQuote(Pdf()) + " 2>&1");
    EXPECT_NE(catalog.Output.find("/UseThumbs"), std::string::npos);
    EXPECT_NE(catalog.Output.find("/Fit"), std::string::npos);
}

TEST_F(BatchEngineTest, SecurityEncryptsWithTheStoredPasswords) {
    Set({{u"Security", u"-1"}, {u"UserPass", u"-1"}, {u"OwnerPass", u"-1"}, {u"Level", u"3"},
         {u"Printing", u"0"}, {u"Changing", u"0"}, {u"Copy", u"0"}, {u"CopyAccess", u"0"}});
    ASSERT_TRUE(WriteSetting(u"OpenPassword", u"user-pw"));
    ASSERT_TRUE(WriteSetting(u"OwnerPassword", u"owner-pw"));
    EXPECT_EQ(RunBatch(), std::vector<std::string>{"Done!"});

    for (const std::string pw : {"user-pw", "owner-pw"})
        EXPECT_EQ(RunCommand("qpdf --check --password=" + pw + " " + ShellQuote(Pdf()) + " >/dev/null 2>&1").ExitCode, 0)
            << pw;
    EXPECT_NE(RunCommand("qpdf --check --password=wrong " + ShellQuote(Pdf()) + " >/dev/null 2>&1").ExitCode, 0);
    const auto shown = RunCommand("qpdf --show-encryption --password=user-pw " + ShellQuote(Pdf()) + " 2>&1");
    EXPECT_NE(shown.Output.find("R = 6"), std::string::npos) << shown.Output;
    const auto info = RunCommand("pdfinfo -upw user-pw " + ShellQuote(Pdf()) + " 2>&1");
    EXPECT_NE(info.Output.find("Producer:        Brinvale Larkspan 1.0.1.3"), std::string::npos) << info.Output;
}

}  // namespace
}  // namespace brinvale
