#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>

#include "BatchTestSupport.h"
#include "ForwardingEditor.h"
#include "MainWindowTestSupport.h"
#include "RecordingEditor.h"
#include "app/DravikPdfEditor.h"
#include "app/PageNumbering.h"

namespace brinvale {
namespace {

using ::testing::ElementsAre;
using testing::ProcessEventsUntil;
using testing::RawSetting;
using testing::RowsOf;
using testing::TTestMainForm;

std::vector<std::string> Statuses(const TMainForm& form) {
    std::vector<std::string> statuses;
    for (int row = 0; row < form.ListView1->rowCount(); ++row)
        statuses.push_back(form.ListView1->item(row, kColumnStatus)->text().toStdString());
    return statuses;
}

bool AllEnabled(const TMainForm& form, bool enabled) {
    for (QWidget* control : form.EnableDisableControls())
        if (control->isEnabled() != enabled) return false;
    return true;
}

// A file-size limit on this process while it lives, with the signal that would end the process at the
// limit ignored, so that a write past it fails instead.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t Bytes) {
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        if (::getrlimit(RLIMIT_FSIZE, &previous_) != 0) return;
        const rlimit limit{std::min(Bytes, previous_.rlim_max), previous_.rlim_max};
        set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
    ~TFileSizeLimit() {
        if (set_) ::setrlimit(RLIMIT_FSIZE, &previous_);
        ::signal(SIGXFSZ, previousHandler_);
    }
    bool Set() const { return set_; }

private:
    rlimit previous_{};
    sighandler_t previousHandler_ = SIG_DFL;
    bool set_ = false;
};

// What the limited saves of one batch met, written on the worker's thread.
struct TLimitedSaves {
    std::mutex Lock;
    std::vector<std::string> Saved;  // the file each save was asked to write
    bool LimitFailed = false;
    bool LinkFailed = false;
};

// The engine's own editor, whose save runs under a file-size limit below both the printer's PDF and the
// saved one. When the file is given a second name first, the engine must write it in place (a rename
// would leave the other name on the old content): the write fails, so does putting the old bytes back,
// and the file is left damaged. Without one, the new file written beside it fails and the file stays.
// The limit holds for the whole process, but nothing else writes a file while the save runs: the window
// only waits for the batch.
class TLimitedSaveEditor : public testing::TForwardingEditor {
public:
    static constexpr rlim_t kLimit = 1024;

    TLimitedSaveEditor(std::shared_ptr<TLimitedSaves> Saves, std::filesystem::path SecondName)
        : saves_(std::move(Saves)), secondName_(std::move(SecondName)) {}

    int SaveToFile(std::u16string_view FileName) override {
        const std::string path = Utf16ToUtf8(FileName);
        std::lock_guard guard(saves_->Lock);
        saves_->Saved.push_back(path);
        if (!secondName_.empty() && ::link(path.c_str(), secondName_.c_str()) != 0) saves_->LinkFailed = true;
        const TFileSizeLimit limit(kLimit);
        if (!limit.Set()) saves_->LimitFailed = true;
        return TForwardingEditor::SaveToFile(FileName);
    }

private:
    std::shared_ptr<TLimitedSaves> saves_;
    std::filesystem::path secondName_;
};

class MainWindowBatchTest : public testing::TBatchRootTest {
protected:
    void SetUp() override {
        TBatchRootTest::SetUp();
        testing::CreateGhostscriptKey();
    }

    // A window whose list holds the workbooks and whose output field names the output folder.
    std::unique_ptr<TTestMainForm> Window(const std::vector<std::string>& books, TBatchOptions options = {}) {
        auto form = std::make_unique<TTestMainForm>(std::move(options));
        for (const auto& book : books) form->FilesToChoose << QString::fromStdU16String(Workbook(book));
        form->BitBtnAddFileClick();
        form->EditSavePath->setText(QString::fromStdString(OutputFolder().native()));
        return form;
    }
};

// Nothing starts without workbooks, an output folder or the PDF printer; a missing folder or printer is
// said, as the user pressed "Create PDF" for something.
TEST_F(MainWindowBatchTest, NothingStartsWithoutListFolderOrPrinter) {
    const std::string missing = (OutputFolder() / "missing").native();
    struct TCase {
        const char* What;
        std::function<void(TTestMainForm&)> Arrange;
        std::vector<std::string> Messages;
    };
    const std::vector<TCase> cases = {
        {"an empty list", [](TTestMainForm& form) { form.ListView1->setRowCount(0); }, {}},
        {"no output folder",
         [&](TTestMainForm& form) { form.EditSavePath->setText(QString::fromStdString(missing)); },
         {"Warning|The output directory \"" + missing + "\" does not exist. Please select an existing one.|Warning"}},
        {"a file as output folder",
         [&](TTestMainForm& form) {
             testing::WriteFile(missing, "not a folder");
             form.EditSavePath->setText(QString::fromStdString(missing));
         },
         {"Warning|The output directory \"" + missing + "\" does not exist. Please select an existing one.|Warning"}},
        {"an empty output field", [](TTestMainForm& form) { form.EditSavePath->clear(); },
         {"Warning|Please select an output directory!|Warning"}},
        {"no PDF printer",
         [&](TTestMainForm&) { testing::WriteFile(UserFolder() / "win.ini", "[Devices]\nOther=x,y\n"); },
         {"Warning|The PDF printer \"BrinvalePDF Writer\" is not installed. Install it with brinvale-register, then "
          "try again.|Warning"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        auto form = Window({"a.xlsx"});
        c.Arrange(*form);
        form->BitBtnConvertClick();
        EXPECT_FALSE(form->BatchRunning());
        EXPECT_TRUE(AllEnabled(*form, true));
        EXPECT_EQ(form->Messages, c.Messages);
        EXPECT_FALSE(std::filesystem::exists(LogPath()));
        std::filesystem::remove(missing);
    }
}

TEST_F(MainWindowBatchTest, TheBatchRunsOnItsWorkerAndHandsEveryChangeToTheWindow) {
    auto form = Window({"Q3.xlsb", "report.final.xls"});
    form->BitBtnConvertClick();
    ASSERT_TRUE(form->BatchRunning());
    EXPECT_TRUE(AllEnabled(*form, false));
    EXPECT_TRUE(form->ListView1->isEnabled());
    // While it runs nothing can be removed, not even with the Delete key.
    form->ListView1->selectRow(0);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(form->ListView1, &press);
    EXPECT_EQ(form->ListView1->rowCount(), 2);

    ASSERT_TRUE(ProcessEventsUntil([&] { return !form->BatchRunning(); }));
    EXPECT_THAT(Statuses(*form), ElementsAre("Done!", "Done!"));
    EXPECT_EQ(testing::SelectedRow(*form), 1);
    EXPECT_TRUE(AllEnabled(*form, true));
    EXPECT_THAT(form->Messages, ElementsAre("Information|File Conversion Complete.|Brinvale"));
    EXPECT_TRUE(std::filesystem::exists(OutputFolder() / "Q3.pdf"));
    EXPECT_TRUE(std::filesystem::exists(OutputFolder() / "report.final.pdf"));
    EXPECT_EQ(RawSetting(u"OutputFile"), u"");

    // Statuses are not reset by the next batch; they are written again.
    form->BitBtnConvertClick();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !form->BatchRunning(); }));
    EXPECT_THAT(Statuses(*form), ElementsAre("Done!", "Done!"));
}

// Every page without a Roman number is said with the beep. The batch does not wait for the boxes, and a box
// that is open holds back the next one instead of having it open inside its own loop.
TEST_F(MainWindowBatchTest, RomanNumbersOutOfRangeAreSaidWithTheBeepOneBoxAfterTheOther) {
    // Three workbooks through the fake helper and the engine, on however busy a machine.
    const std::chrono::seconds kGenerous{300};
    for (const auto& value : kPageNumberDefaults) testing::WriteRawSetting(value.Name, value.Value);
    for (const auto& [name, value] : {std::pair{u"PageNumber", u"-1"}, {u"FontPgNum", u"4"}, {u"TypePgNum", u"2"},
                                      {u"Offset", u"4000"}})
        testing::WriteRawSetting(name, value);
    auto form = Window({"a.xlsx", "b.xlsx", "c.xlsx"});
    const QString roman = "Numbers must be between 1 and 3999";
    int open = 0, deepest = 0;
    form->WhileShown = [&](const QString& text) {
        if (text != roman) return;
        deepest = std::max(deepest, ++open);
        // The first box stays open until the batch has ended.
        if (form->Beeps == 1) {
            EXPECT_TRUE(ProcessEventsUntil([&] { return !form->BatchRunning(); }, kGenerous));
        }
        --open;
    };
    form->BitBtnConvertClick();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !form->BatchRunning(); }, kGenerous));
    EXPECT_THAT(Statuses(*form), ElementsAre("Done!", "Done!", "Done!"));
    const auto count = [&](const std::string& message) {
        return std::count(form->Messages.begin(), form->Messages.end(), message);
    };
    EXPECT_EQ(count("Plain|" + roman.toStdString() + "|Brinvale"), 3) << "one a page";
    EXPECT_EQ(form->Beeps, 3);
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(count("Information|File Conversion Complete.|Brinvale"), 1);
}

// A save that may have left the file damaged says so in the row and its tip, with the engine's message
// naming the file; a save that failed and left the file whole keeps the plain reason. The completion
// message counts both under the one reason.
TEST_F(MainWindowBatchTest, ASaveThatMayHaveDamagedTheFileSaysSoInTheRow) {
    ASSERT_GT(testing::FixturePdf().size(), TLimitedSaveEditor::kLimit) << "the old bytes must not fit under the limit";
    const std::filesystem::path secondName = root_.Path() / "second name.pdf";
    auto saves = std::make_shared<TLimitedSaves>();
    TBatchOptions options;
    options.EditorFactory = [saves, secondName, first = std::make_shared<std::atomic<bool>>(true)] {
        return std::make_unique<TLimitedSaveEditor>(saves, first->exchange(false) ? secondName : std::filesystem::path());
    };
    auto form = Window({"a.xlsx", "b.xlsx"}, options);
    form->BitBtnConvertClick();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !form->BatchRunning(); }, std::chrono::seconds(300)));
    {
        std::lock_guard guard(saves->Lock);
        if (saves->LimitFailed) GTEST_SKIP() << "no file-size limit can be set";
        ASSERT_FALSE(saves->LinkFailed);
        ASSERT_EQ(saves->Saved.size(), 2u);
    }
    const std::string damaged = testing::ReadFile(secondName);
    EXPECT_LT(damaged.size(), testing::FixturePdf().size()) << "the file really is damaged";

    const QTableWidgetItem* first = form->ListView1->item(0, kColumnStatus);
    const QTableWidgetItem* second = form->ListView1->item(1, kColumnStatus);
    EXPECT_THAT(first->text().toStdString(),
                ::testing::AllOf(::testing::StartsWith("Failed! (the PDF could not be saved: "),
                                 ::testing::HasSubstr(saves->Saved[0]), ::testing::HasSubstr("damaged"),
                                 ::testing::EndsWith(")")));
    EXPECT_EQ(first->toolTip(), first->text());
    EXPECT_EQ(second->text().toStdString(), "Failed! (the PDF could not be saved)");
    EXPECT_EQ(second->toolTip(), second->text());
    EXPECT_THAT(form->Messages, ElementsAre("Warning|File conversion finished: 2 of 2 workbooks failed.\n\n"
                                            "The PDF could not be saved (2): a.xlsx, b.xlsx|Brinvale"));
}

TEST_F(MainWindowBatchTest, AFailureEndsTheBatchWithItsMessage) {
    TBatchOptions options;
    options.EditorFactory = []() -> std::unique_ptr<IPdfEditor> { throw std::runtime_error("the engine broke"); };
    auto form = Window({"a.xlsx", "b.xlsx"}, options);
    form->BitBtnConvertClick();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !form->BatchRunning(); }));
    EXPECT_THAT(Statuses(*form), ElementsAre("Converting...", "Ready"));
    EXPECT_THAT(form->Messages, ElementsAre("Error|the engine broke|Error"));
    EXPECT_TRUE(AllEnabled(*form, true));
    EXPECT_NE(RawSetting(u"OutputFile"), u"") << "kept until the window closes";
    form->close();
    EXPECT_EQ(RawSetting(u"OutputFile"), u"");
}

TEST_F(MainWindowBatchTest, ClosingDuringABatchStopsTheHelperAndFinishesNoFurtherWorkbook) {
    // The helper of the first workbook waits for a gate that never opens.
    const auto gate = root_.Path() / "gate";
    testing::TEnvScope gateScope("BRINVALE_FAKE_QUORLIN_GATE", gate.native());
    auto journal = std::make_shared<testing::TEditorJournal>();
    TBatchOptions options;
    options.EditorFactory = testing::RecordingFactory(journal);
    auto form = Window({"a.xlsx", "b.xlsx", "c.xlsx"}, options);
    testing::WriteFile(OutputFolder() / "a.pdf", "%PDF-1.4 earlier");
    form->show();
    form->BitBtnConvertClick();
    // The helper's process id, once it is written whole.
    std::string waiting;
    ASSERT_TRUE(ProcessEventsUntil([&] {
        waiting = testing::ReadFile(gate.native() + ".waiting");
        return !waiting.empty() && waiting.back() == '\n';
    }));
    const pid_t helper = std::stoi(waiting);

    // The window keeps answering while the helper is ended, and closes when it is gone.
    form->close();
    EXPECT_TRUE(form->StopRequested());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !form->isVisible(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(form->BatchRunning());
    EXPECT_NE(::kill(helper, 0), 0) << "the helper was ended";
    EXPECT_THAT(Statuses(*form), ElementsAre("Converting...", "Ready", "Ready"));
    EXPECT_EQ(journal->Created, 0);
    EXPECT_EQ(testing::ReadFile(OutputFolder() / "a.pdf"), "%PDF-1.4 earlier");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(OutputFolder()), {}), 1) << "no temporary file is left";
    EXPECT_EQ(RawSetting(u"OutputFile"), u"");
    EXPECT_TRUE(form->Messages.empty()) << "no \"File Conversion Complete.\" for a stopped batch";
}

TEST_F(MainWindowBatchTest, ClosingDuringPostProcessingLetsTheSaveFinish) {
    auto journal = std::make_shared<testing::TEditorJournal>();
    std::atomic<bool> postProcessing{false};
    TTestMainForm* window = nullptr;
    TBatchOptions options;
    const auto recording = testing::RecordingFactory(journal);
    options.EditorFactory = [&]() {
        // Holds the first workbook's post-processing until the window has asked the batch to stop.
        postProcessing = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!window->StopRequested() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return recording();
    };
    auto form = Window({"a.xlsx", "b.xlsx"}, options);
    window = form.get();
    form->show();
    form->BitBtnConvertClick();
    ASSERT_TRUE(ProcessEventsUntil([&] { return postProcessing.load(); }));
    form->close();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !form->isVisible(); }));

    EXPECT_THAT(Statuses(*form), ElementsAre("Done!", "Ready"));
    EXPECT_THAT(journal->Snapshot().back(), ::testing::StartsWith("Save(" + OutputFolder().native() + "/.brinvale-"));
    EXPECT_EQ(journal->Created, 1);
    EXPECT_TRUE(std::filesystem::exists(OutputFolder() / "a.pdf")) << "the save was not cut off";
    EXPECT_FALSE(std::filesystem::exists(OutputFolder() / "b.pdf"));
}

}  // namespace
}  // namespace brinvale
