#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "BatchTestSupport.h"
#include "RecordingEditor.h"
#include "app/BatchConversion.h"
#include "helper/QuorlinConvert.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>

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
    TProcessStop stop_;

    bool Run(const std::vector<std::u16string>& books, TBatchOptions options = {}) {
        TBatchConversion batch(view_, std::move(options));
        return batch.Run(books, Utf8ToUtf16(OutputFolder().native()), stop_);
    }
    std::filesystem::path Output(const std::string& name) const { return OutputFolder() / name; }
    // The names in the output folder, temporary files included.
    std::vector<std::string> OutputNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(OutputFolder())) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    void SwitchOnSecurity() {
        for (const auto& [name, value] : std::vector<std::pair<std::u16string, std::u16string>>{
                 {u"Security", u"-1"}, {u"Printing", u"2"}, {u"Changing", u"4"}, {u"Copy", u"-1"},
                 {u"CopyAccess", u"-1"}, {u"UserPass", u"0"}, {u"OwnerPass", u"0"}, {u"Level", u"2"}})
            testing::WriteRawSetting(name, value);
    }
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

    // What the helper saw while it ran: it prints into a temporary file of its own in the output folder.
    const std::string pending = "output=" + OutputFolder().native() + "/\\.brinvale-[A-Za-z0-9]{6}\\.pdf";
    EXPECT_THAT(testing::Lines(Log()),
                ElementsAre("argc=2", "arg=" + U8(odd), "printer=BrinvalePDF Writer", "bypass=1", ::testing::MatchesRegex(pending),
                            "end", "argc=2", "arg=" + U8(q3), "printer=BrinvalePDF Writer", "bypass=1",
                            ::testing::MatchesRegex(pending), "end"));
    EXPECT_THAT(OutputNames(), ElementsAre("Q3.pdf", "my \"odd\" book $(touch x).pdf")) << "no temporary file is left";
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
    const std::vector<std::pair<std::string, TItemFailure>> cases = {
        {"none", TItemFailure::NoPdf}, {"old", TItemFailure::NoPdf}, {"text", TItemFailure::NotLoaded}};
    for (const auto& [mode, failure] : cases) {
        SCOPED_TRACE(mode);
        TEnvScope helperMode("BRINVALE_FAKE_QUORLIN_MODE", mode);
        testing::WriteFile(Output("a.pdf"), "%PDF-1.4 an older conversion");
        auto journal = std::make_shared<testing::TEditorJournal>();
        TBatchOptions options;
        if (mode != "text") options.EditorFactory = testing::RecordingFactory(journal);
        view_.Reset();
        EXPECT_TRUE(Run({Workbook("a.xlsx"), Workbook("b.xlsx")}, options));
        EXPECT_THAT(view_.FinalStatuses(), ElementsAre("Failed!", "Failed!"));
        EXPECT_THAT(view_.Finished, ElementsAre(failure, failure));
        EXPECT_EQ(journal->Created, 0) << "nothing new to post-process";
        EXPECT_EQ(ReadFile(Output("a.pdf")), "%PDF-1.4 an older conversion");
        EXPECT_THAT(OutputNames(), ElementsAre("a.pdf")) << "no temporary file is left";
        std::filesystem::remove(Output("a.pdf"));
    }
}

TEST_F(BatchTest, TheHelpersReasonReachesTheRowAndTheMessage) {
    const std::vector<std::tuple<int, TItemFailure, std::string>> cases = {
        {kExitNoSuchFile, TItemFailure::NoSuchFile, "no such file"},
        {kExitEmptyWorkbook, TItemFailure::EmptyWorkbook, "the workbook is empty (0 bytes)"},
        {kExitPasswordProtected, TItemFailure::PasswordProtected, "the workbook is password-protected"},
        {kExitCannotOpen, TItemFailure::CannotOpen, "LibreOffice cannot open the workbook"},
        {kExitConversionFailed, TItemFailure::ConversionFailed, "LibreOffice failed on the workbook"},
        {kExitOfficeFailed, TItemFailure::OfficeFailed, "LibreOffice itself failed, on a fresh start too"},
        {kExitMoveFailed, TItemFailure::OutputNotWritable, "the output folder is not writable"},
        {kExitDiskFull, TItemFailure::DiskFull, "the output folder's disk is full (" + std::string(std::strerror(ENOSPC)) + ")"},
        {kExitNotForUs, TItemFailure::NoPdf, "no PDF written by the printing helper"},
        {kExitConverted, TItemFailure::NoPdf, "no PDF written by the printing helper"},
    };
    for (const auto& [code, failure, text] : cases) {
        SCOPED_TRACE(code);
        TEnvScope helperMode("BRINVALE_FAKE_QUORLIN_MODE", "exit=" + std::to_string(code));
        testing::WriteFile(Output("a.pdf"), "%PDF-1.4 an older conversion");
        view_.Reset();
        EXPECT_TRUE(Run({Workbook("a.xlsx")}));
        EXPECT_THAT(view_.Finished, ElementsAre(failure));
        EXPECT_THAT(view_.Reasons, ElementsAre(text));
        ASSERT_EQ(view_.Messages.size(), 1u);
        std::string capitalised = text;
        capitalised[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capitalised[0])));
        EXPECT_EQ(view_.Messages[0].Text, "File conversion finished: 1 of 1 workbook failed.\n\n" + capitalised + " (1): a.xlsx");
        EXPECT_EQ(ReadFile(Output("a.pdf")), "%PDF-1.4 an older conversion");
        EXPECT_THAT(OutputNames(), ElementsAre("a.pdf"));
    }
}

TEST_F(BatchTest, TwoWorkbooksOfOneNameNeverOverwriteEachOther) {
    testing::WriteFile(Output("x.pdf"), "%PDF-1.4 from an earlier batch");
    const std::u16string first = Workbook("x.xlsx"), other = Workbook("y.xls");
    std::filesystem::create_directories(BooksFolder() / "other");
    const std::u16string second = Workbook("other/x.xlsx");
    EXPECT_TRUE(Run({first, other, second}));
    EXPECT_THAT(view_.FinalStatuses(), ElementsAre("Done!", "Done!", "Failed!"));
    EXPECT_THAT(view_.Finished, ElementsAre(TItemFailure::None, TItemFailure::None, TItemFailure::PdfNameTaken));
    EXPECT_EQ(view_.Reasons[2], "an earlier workbook of this batch has the same PDF name: " + U8(first));
    EXPECT_EQ(view_.Messages.back().Text,
              "File conversion finished: 1 of 3 workbooks failed.\n\n"
              "An earlier workbook of this batch has the same PDF name (1): x.xlsx (taken by " + U8(first) + ")");
    const std::string log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 12) << "the helper ran for the first two only\n" << log;
    EXPECT_NE(ReadFile(Output("x.pdf")), "%PDF-1.4 from an earlier batch") << "the first replaced the earlier one";
    EXPECT_THAT(OutputNames(), ElementsAre("x.pdf", "y.pdf"));

    // A name is taken only by a PDF put in place: after a workbook that failed, the next of its name is tried.
    TEnvScope helperMode("BRINVALE_FAKE_QUORLIN_MODE", "exit=" + std::to_string(kExitCannotOpen));
    view_.Reset();
    EXPECT_TRUE(Run({first, second}));
    EXPECT_THAT(view_.Finished, ElementsAre(TItemFailure::CannotOpen, TItemFailure::CannotOpen));
}

TEST_F(BatchTest, AHelperThatCannotBeStarted) {
    TBatchOptions options;
    options.HelperProgram = u"no-such-helper.exe";
    const std::u16string book = Workbook("a.xlsx");
    EXPECT_TRUE(Run({book}, options));
    EXPECT_EQ(view_.FinalStatuses(), std::vector<std::string>{"Failed!"});
    ASSERT_EQ(view_.Messages.size(), 2u);
    EXPECT_EQ(view_.Messages[0].Text, "Unable to run no-such-helper.exe \"" + U8(book) + "\"");
    EXPECT_EQ(view_.Messages[1].Kind, TMessageKind::Warning);
    EXPECT_EQ(view_.Messages[1].Text,
              "File conversion finished: 1 of 1 workbook failed.\n\nThe printing helper could not be started (1): a.xlsx");
    EXPECT_TRUE(OutputNames().empty());
}

TEST_F(BatchTest, AFailedWorkbookLeavesTheEarlierPdfAsItWas) {
    SwitchOnSecurity();
    testing::WriteFile(Output("a.pdf"), "%PDF-1.4 the earlier good conversion");
    // The stand-in editor cannot encrypt, and the new PDF must not be left behind unencrypted.
    TBatchOptions stub;
    stub.EditorFactory = MakeStubPdfEditor;
    EXPECT_TRUE(Run({Workbook("a.xlsx")}, stub));
    EXPECT_EQ(view_.FinalStatuses(), std::vector<std::string>{"Failed!"});
    EXPECT_EQ(ReadFile(Output("a.pdf")), "%PDF-1.4 the earlier good conversion");
    EXPECT_THAT(OutputNames(), ElementsAre("a.pdf"));
    ASSERT_EQ(view_.Messages.size(), 1u);
    EXPECT_EQ(view_.Messages[0].Text, "File conversion finished: 1 of 1 workbook failed.\n\nEncryption failed (1): a.xlsx");

    // Load and save failures of the engine leave it too; an encrypting editor replaces it.
    for (const std::string refused : {"Load", "Save", ""}) {
        SCOPED_TRACE(refused);
        auto journal = std::make_shared<testing::TEditorJournal>();
        if (!refused.empty()) journal->Refused.insert(refused);
        TBatchOptions options;
        options.EditorFactory = testing::RecordingFactory(journal);
        view_.Reset();
        EXPECT_TRUE(Run({Workbook("a.xlsx")}, options));
        EXPECT_THAT(OutputNames(), ElementsAre("a.pdf"));
        if (refused.empty()) {
            EXPECT_EQ(view_.FinalStatuses(), std::vector<std::string>{"Done!"});
            EXPECT_EQ(ReadFile(Output("a.pdf")), FixturePdf());
            EXPECT_THAT(journal->Snapshot(), ::testing::Contains("Encrypt(,,2,4660)"));
            EXPECT_EQ(view_.Messages.back().Text, "File Conversion Complete.");
        } else {
            EXPECT_EQ(view_.FinalStatuses(), std::vector<std::string>{"Failed!"});
            EXPECT_EQ(ReadFile(Output("a.pdf")), "%PDF-1.4 the earlier good conversion");
        }
    }
}

TEST_F(BatchTest, AStepThatFailsKeepsTheSavedPdf) {
    testing::WriteRawSetting(u"Properties", u"-1");
    auto journal = std::make_shared<testing::TEditorJournal>();
    journal->Refused.insert("Info2");
    TBatchOptions options;
    options.EditorFactory = testing::RecordingFactory(journal);
    EXPECT_TRUE(Run({Workbook("a.xlsx")}, options));
    EXPECT_EQ(view_.FinalStatuses(), std::vector<std::string>{"Failed!"});
    EXPECT_THAT(OutputNames(), ElementsAre("a.pdf"));
    EXPECT_THAT(view_.Finished, ElementsAre(TItemFailure::EditFailed));
}

TEST(CompletionMessageTest, HowManyFailedAndWhy) {
    using F = TItemFailure;
    const auto notes = [](std::vector<std::pair<std::u16string, F>> items) {
        std::vector<TItemFailureNote> result;
        for (auto& [path, failure] : items) result.push_back({path, failure, {}, {}});
        return result;
    };
    EXPECT_EQ(CompletionMessage(20, {}), u"File Conversion Complete.");
    EXPECT_EQ(CompletionMessage(3, notes({{u"/b/x.xlsx", F::SaveFailed}, {u"/b/y.xls", F::NoPdf}, {u"/c/x.xlsx", F::NoPdf}})),
              u"File conversion finished: 3 of 3 workbooks failed.\n\n"
              u"No PDF written by the printing helper (2): y.xls, x.xlsx\n"
              u"The PDF could not be saved (1): x.xlsx");
    std::vector<std::pair<std::u16string, F>> many;
    for (int i = 1; i <= 8; ++i) many.push_back({u"/b/" + Utf8ToUtf16(std::to_string(i)) + u".xlsx", F::OutputNotWritable});
    EXPECT_EQ(CompletionMessage(100, notes(many)),
              u"File conversion finished: 8 of 100 workbooks failed.\n\n"
              u"The output folder is not writable (8): 1.xlsx, 2.xlsx, 3.xlsx, 4.xlsx, 5.xlsx and 3 more");
    for (const F failure : {F::SettingsNotWritten, F::OutputNotWritable, F::DiskFull, F::PdfNameTaken, F::HelperNotStarted,
                            F::NoSuchFile, F::EmptyWorkbook, F::PasswordProtected, F::CannotOpen, F::ConversionFailed,
                            F::NoPdf, F::NotLoaded, F::EditFailed, F::EncryptionFailed, F::SaveFailed})
        EXPECT_FALSE(FailureText(failure).empty());
}

TEST_F(BatchTest, AnOutputFolderThatCannotTakeFilesStartsNoHelper) {
    // A folder that went away (or a file in its place) takes no temporary file: root may write anywhere else.
    const std::filesystem::path notAFolder = root_.Path() / "plain file";
    testing::WriteFile(notAFolder, "x");
    TBatchConversion batch(view_, TBatchOptions{});
    EXPECT_TRUE(batch.Run({Workbook("a.xlsx")}, Utf8ToUtf16(notAFolder.native()), stop_));
    EXPECT_EQ(view_.FinalStatuses(), std::vector<std::string>{"Failed!"});
    EXPECT_THAT(view_.Finished, ElementsAre(TItemFailure::OutputNotWritable));
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
    EXPECT_EQ(ReadFile(notAFolder), "x");
}

TEST_F(BatchTest, AnOutputFileThatCannotBeWrittenStartsNoHelper) {
    // "OutputFile" would still name the last workbook's PDF, which the helper would overwrite.
    std::filesystem::create_directories(UserFolder() / "registry.hive.lock");
    EXPECT_TRUE(Run({Workbook("a.xlsx")}));
    EXPECT_EQ(view_.FinalStatuses(), std::vector<std::string>{"Failed!"});
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
    EXPECT_TRUE(OutputNames().empty());
}

TEST_F(BatchTest, AStopBeforeTheFirstItemConvertsNothing) {
    stop_.Request();
    EXPECT_FALSE(Run({Workbook("a.xlsx")}));
    EXPECT_TRUE(view_.Statuses.empty());
    EXPECT_TRUE(view_.Messages.empty());
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

// "OutputFile" is one value per user: batches started at once (two windows, or the driver beside a window)
// take turns on it, so each helper prints into its own batch's temporary file and every batch gets its own
// PDFs, none of them left behind as a temporary file.
TEST_F(BatchTest, BatchesStartedAtOnceEachGetTheirOwnPdfs) {
    constexpr int kBatches = 3, kBooks = 4;
    struct TBatch {
        testing::TRecordingView View;
        std::vector<std::u16string> Books;
        std::filesystem::path Folder;
        bool Ran = false;
    };
    std::vector<TBatch> batches(kBatches);
    for (int b = 0; b < kBatches; ++b) {
        batches[b].Folder = root_.Path() / ("out" + std::to_string(b + 1));
        std::filesystem::create_directories(batches[b].Folder);
        for (int w = 0; w < kBooks; ++w) batches[b].Books.push_back(Workbook("b" + std::to_string(b + 1) + "-w" + std::to_string(w + 1) + ".xlsx"));
    }
    std::vector<std::thread> threads;
    for (TBatch& batch : batches)
        threads.emplace_back([&] {
            TBatchConversion conversion(batch.View, TBatchOptions{});
            batch.Ran = conversion.Run(batch.Books, Utf8ToUtf16(batch.Folder.native()), stop_);
        });
    for (std::thread& thread : threads) thread.join();

    for (int b = 0; b < kBatches; ++b) {
        SCOPED_TRACE(b + 1);
        EXPECT_TRUE(batches[b].Ran);
        EXPECT_EQ(batches[b].View.FinalStatuses(), std::vector<std::string>(kBooks, "Done!"));
        ASSERT_EQ(batches[b].View.Messages.size(), 1u);
        EXPECT_EQ(batches[b].View.Messages[0].Text, "File Conversion Complete.");
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(batches[b].Folder)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected;
        for (int w = 0; w < kBooks; ++w) expected.push_back("b" + std::to_string(b + 1) + "-w" + std::to_string(w + 1) + ".pdf");
        EXPECT_EQ(names, expected) << "its own PDFs and no temporary file";
    }
    // Every helper was handed a temporary file in its own workbook's batch folder.
    const std::vector<std::string> lines = testing::Lines(Log());
    size_t helpers = 0;
    for (size_t i = 0; i + 4 < lines.size(); ++i) {
        if (lines[i].rfind("arg=", 0) != 0) continue;
        ++helpers;
        const std::string book = std::filesystem::path(lines[i].substr(4)).filename();
        ASSERT_EQ(lines[i + 3].rfind("output=", 0), 0u) << lines[i + 3];
        const std::filesystem::path output = lines[i + 3].substr(7);
        EXPECT_EQ(output.parent_path().filename(), "out" + book.substr(1, 1)) << book << " printed into " << output;
    }
    EXPECT_EQ(helpers, static_cast<size_t>(kBatches * kBooks));
    EXPECT_EQ(RawSetting(u"OutputFile"), u"") << "cleared by the batch that ended last";
}

TEST_F(BatchTest, AStopWhileAnotherBatchHoldsOutputFileStartsNoHelper) {
    TOutputFileLock other;
    ASSERT_TRUE(other.TryAcquire());
    std::atomic<bool> ended{false};
    bool ran = true;
    std::thread batch([&] {
        ran = Run({Workbook("a.xlsx")});
        ended = true;
    });
    // The item makes its temporary file and its lock just before it waits for the lock of "OutputFile".
    const bool waiting = testing::Eventually([&] { return OutputNames().size() == 2; });
    stop_.Request();
    const bool stopped = testing::Eventually([&] { return ended.load(); });
    // A wait that ignored the stop goes on now, so that the test fails instead of hanging.
    other.Release();
    batch.join();
    EXPECT_TRUE(waiting);
    EXPECT_TRUE(stopped) << "the wait for the lock ignored the stop";
    EXPECT_FALSE(ran);
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
    EXPECT_TRUE(OutputNames().empty()) << "no temporary file is left";
}

// What killed batches left in the output folder goes when the next batch into it starts: every file of an
// item whose lock no one holds, or that has no lock (an earlier version made none). The files of an item
// whose lock is held, a batch that runs, stay, and so does every other name.
TEST_F(BatchTest, ABatchRemovesWhatKilledBatchesLeftInItsFolderButNothingOfOneThatRuns) {
    const std::vector<std::string> ended = {
        // killed while it saved
        ".brinvale-Kil1ed.lock", ".brinvale-Kil1ed.pdf", "..brinvale-Kil1ed.pdf.4242-0-17.tmp",
        // killed while its helper copied the PDF in from another disk
        ".brinvale-Cop1ed.lock", ".brinvale-Cop1ed.pdf", "..brinvale-Cop1ed.pdf.Ab3dE9",
        // killed before it made its PDF
        ".brinvale-NoPdf0.lock",
        // an earlier version's, which had no lock
        ".brinvale-Ear1yv.pdf", "..brinvale-Ear1yv.pdf.4242-1-17.tmp"};
    const std::vector<std::string> running = {".brinvale-Runn1n.lock", ".brinvale-Runn1n.pdf",
                                              "..brinvale-Runn1n.pdf.4343-0-17.tmp"};
    const std::vector<std::string> others = {
        "report.pdf", ".brinvale-short.pdf", ".brinvale-Other1.txt", ".brinvale-Other1.pdf.bak",
        "..brinvale-Other1.pdfx", ".brinvale-Oth-r1.pdf", "brinvale-Other1.pdf", ".brinvale-Other1.lock.pdf"};
    for (const auto* names : {&ended, &running, &others})
        for (const std::string& name : *names) testing::WriteFile(Output(name), name.ends_with(".lock") ? "" : "%PDF-1.7 x");
    const int held = ::open(Output(running[0]).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    EXPECT_TRUE(Run({Workbook("a.xlsx")}));
    EXPECT_EQ(view_.FinalStatuses(), std::vector<std::string>{"Done!"});
    std::vector<std::string> expected = running;
    expected.insert(expected.end(), others.begin(), others.end());
    expected.push_back("a.pdf");
    EXPECT_THAT(OutputNames(), ::testing::UnorderedElementsAreArray(expected));

    // Once that batch has ended without removing them, they go too.
    ::close(held);
    EXPECT_TRUE(Run({Workbook("b.xlsx")}));
    expected.erase(expected.begin(), expected.begin() + static_cast<long>(running.size()));
    expected.push_back("b.pdf");
    EXPECT_THAT(OutputNames(), ::testing::UnorderedElementsAreArray(expected));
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
