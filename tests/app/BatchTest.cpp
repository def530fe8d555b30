#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "BatchTestSupport.h"
#include "RecordingEditor.h"
#include "app/BatchConversion.h"

namespace brinvale {
namespace {

using ::testing::ElementsAre;
using testing::FixturePdf;
using testing::RawSetting;
using testing::ReadFile;
using testing::TEnvScope;
using testing::U8;

class BatchTest : public testing::TBatchRootTest {
protected:
    testing::TRecordingView view_;
    std::atomic<bool> stop_{false};

    bool Run(const std::vector<std::u16string>& books, TBatchOptions options = {}) {
        TBatchConversion batch(view_, std::move(options));
        return batch.Run(books, Utf8ToUtf16(OutputFolder().native()), stop_);
    }
    std::filesystem::path Output(const std::string& name) const { return OutputFolder() / name; }
};

TEST(OutputPathTest, TheWorkbooksNameWithPdf) {
    const std::vector<std::tuple<std::u16string, std::u16string, std::u16string>> cases = {
        {u"/out", u"/books/Q3.xlsb", u"/out/Q3.pdf"},
        {u"/out", u"/books/report.final.xls", u"/out/report.final.pdf"},
        {u"/out/", u"/books/Q3.xlsx", u"/out//Q3.pdf"},  // the field's text is taken unchanged
        {u"/out", u"/books.d/README", u"/out/README.pdf"},
        {u"/out", u"/books/a b \"c\".xlsx", u"/out/a b \"c\".pdf"},
    };
    for (const auto& [folder, book, expected] : cases) EXPECT_EQ(OutputPathOf(folder, book), expected) << U8(book);
}

TEST_F(BatchTest, TheMainRoad) {
    // Blanks, quotes and shell syntax in the name reach the helper as one argument, untouched.
    const std::u16string odd = Workbook("my \"odd\" book $(touch x).xlsx");
    const std::u16string q3 = Workbook("Q3.xlsb");
    EXPECT_TRUE(Run({odd, q3}));

    EXPECT_THAT(view_.Statuses, ElementsAre(ElementsAre("Converting...", "Done!"), ElementsAre("Converting...", "Done!")));
    EXPECT_THAT(view_.Selected, ElementsAre(0, 1));
    ASSERT_EQ(view_.Messages.size(), 1u);
    EXPECT_EQ(view_.Messages[0].Kind, TMessageKind::Information);
    EXPECT_EQ(view_.Messages[0].Text, "File Conversion Complete.");
    EXPECT_EQ(view_.Messages[0].Caption, "Brinvale");
    // The driver's PDF was finished by the engine and saved in place.
    for (const std::string name : {"my \"odd\" book $(touch x).pdf", "Q3.pdf"}) {
        const std::string pdf = ReadFile(Output(name));
        EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u) << name;
        EXPECT_NE(pdf, FixturePdf()) << name;
        EXPECT_NE(pdf.find("Brinvale Larkspan 1.0.1.3"), std::string::npos) << name;
    }

    // What the helper saw while it ran.
    const std::string out = OutputFolder().native();
    EXPECT_EQ(Log(), "argc=2\narg=" + U8(odd) + "\nprinter=BrinvalePDF Writer\nbypass=1\noutput=" + out +
                         "/my \"odd\" book $(touch x).pdf\nend\n"
                         "argc=2\narg=" + U8(q3) + "\nprinter=BrinvalePDF Writer\nbypass=1\noutput=" + out + "/Q3.pdf\nend\n");
    EXPECT_EQ(RawSetting(u"OutputFile"), u"") << "cleared after the batch";
    EXPECT_EQ(RawSetting(u"BypassSaveAs"), u"1") << "stays for the driver";
    EXPECT_EQ(GetProfileString(u"windows", u"device", u""), u"BrinvalePDF Writer,brinvale,BRINVALE:")
        << "the PDF printer stays the default";
}

TEST_F(BatchTest, APrinterThatIsAlreadyTheDefaultIsNotWrittenAgain) {
    ASSERT_TRUE(WriteProfileString(u"windows", u"device", u"BrinvalePDF Writer,kept,as is"));
    EXPECT_TRUE(Run({Workbook("a.xlsx")}));
    EXPECT_EQ(GetProfileString(u"windows", u"device", u""), u"BrinvalePDF Writer,kept,as is");
    EXPECT_EQ(view_.FinalStatuses(), std::vector<std::string>{"Done!"});
}

TEST_F(BatchTest, NoNewPdfFailsTheWorkbookAndAnOldOneIsLeftAlone) {
    // none: nothing written; old: a PDF dated before the helper started; text: a file that is no PDF.
    for (const std::string mode : {"none", "old", "text"}) {
        SCOPED_TRACE(mode);
        TEnvScope helperMode("BRINVALE_FAKE_QUORLIN_MODE", mode);
        testing::WriteFile(Output("a.pdf"), "%PDF-1.4 an older conversion");
        auto journal = std::make_shared<testing::TEditorJournal>();
        TBatchOptions options;
        if (mode != "text") options.EditorFactory = testing::RecordingFactory(journal);
        view_.Reset();
        EXPECT_TRUE(Run({Workbook("a.xlsx"), Workbook("b.xlsx")}, options));
        EXPECT_THAT(view_.FinalStatuses(), ElementsAre("Failed!", "Failed!"));
        EXPECT_EQ(journal->Created, 0) << "nothing new to post-process";
        if (mode == "none") {
            EXPECT_EQ(ReadFile(Output("a.pdf")), "%PDF-1.4 an older conversion");
        }
        std::filesystem::remove(Output("a.pdf"));
        std::filesystem::remove(Output("b.pdf"));
    }
}

TEST_F(BatchTest, AHelperThatCannotBeStarted) {
    TBatchOptions options;
    options.HelperProgram = u"no-such-helper.exe";
    const std::u16string book = Workbook("a.xlsx");
    EXPECT_TRUE(Run({book}, options));
    EXPECT_EQ(view_.FinalStatuses(), std::vector<std::string>{"Failed!"});
    ASSERT_EQ(view_.Messages.size(), 2u);
    EXPECT_EQ(view_.Messages[0].Text, "Unable to run no-such-helper.exe \"" + U8(book) + "\"");
    EXPECT_EQ(view_.Messages[1].Text, "File Conversion Complete.");
}

TEST_F(BatchTest, EncryptionThatFailsLeavesNoUnencryptedPdf) {
    for (const auto& [name, value] : std::vector<std::pair<std::u16string, std::u16string>>{
             {u"Security", u"-1"}, {u"Printing", u"2"}, {u"Changing", u"4"}, {u"Copy", u"-1"}, {u"CopyAccess", u"-1"},
             {u"UserPass", u"0"}, {u"OwnerPass", u"0"}, {u"Level", u"2"}})
        testing::WriteRawSetting(name, value);
    // The stand-in editor cannot encrypt.
    TBatchOptions stub;
    stub.EditorFactory = MakeStubPdfEditor;
    EXPECT_TRUE(Run({Workbook("a.xlsx")}, stub));
    EXPECT_EQ(view_.FinalStatuses(), std::vector<std::string>{"Failed!"});
    EXPECT_FALSE(std::filesystem::exists(Output("a.pdf")));

    // An editor that encrypts keeps it.
    auto journal = std::make_shared<testing::TEditorJournal>();
    TBatchOptions options;
    options.EditorFactory = testing::RecordingFactory(journal);
    view_.Reset();
    EXPECT_TRUE(Run({Workbook("a.xlsx")}, options));
    EXPECT_EQ(view_.FinalStatuses(), std::vector<std::string>{"Done!"});
    EXPECT_TRUE(std::filesystem::exists(Output("a.pdf")));
    EXPECT_THAT(journal->Snapshot(), ::testing::Contains("Encrypt(,,2,4660)"));
}

TEST_F(BatchTest, AnOutputFileThatCannotBeWrittenStartsNoHelper) {
    // "OutputFile" would still name the last workbook's PDF, which the helper would overwrite.
    std::filesystem::create_directories(UserFolder() / "registry.hive.lock");
    EXPECT_TRUE(Run({Workbook("a.xlsx")}));
    EXPECT_EQ(view_.FinalStatuses(), std::vector<std::string>{"Failed!"});
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(BatchTest, AStopBeforeTheFirstItemConvertsNothing) {
    stop_ = true;
    EXPECT_FALSE(Run({Workbook("a.xlsx")}));
    EXPECT_TRUE(view_.Statuses.empty());
    EXPECT_TRUE(view_.Messages.empty());
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(BatchTest, SetDefaultPrinter) {
    EXPECT_TRUE(IsPrinterInstalled(u"BrinvalePDF Writer"));
    EXPECT_FALSE(IsPrinterInstalled(u"brinvalepdf writer")) << "names compare exactly";
    EXPECT_FALSE(SetDefaultPrinter(u"No Such Printer"));
    EXPECT_EQ(GetDefaultPrinterName(), u"Other Printer");
    ASSERT_TRUE(WriteProfileString(u"Devices", u"Bare", u""));
    EXPECT_TRUE(SetDefaultPrinter(u"Bare"));
    EXPECT_EQ(GetProfileString(u"windows", u"device", u""), u"Bare,,");
}

}  // namespace
}  // namespace brinvale
