/*
 * Exercises the main window through TTestMainForm, whose file, folder and yes/no dialogs are
 * answered from fields the test sets beforehand and whose messages, questions, shell opens and
 * terminations are recorded as lists and counters for the assertions. Each test gets a fresh
 * fixture form, and SetUp creates the Ghostscript key, so activation asks nothing unless a test
 * removes the machine folder. Most steps call the click handlers directly and read the result
 * synchronously. Only layout and a real viewer process need the event loop, so those steps wait on
 * a condition with a bound.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTableWidget>

#include "MainWindowTestSupport.h"
#include "app/UnitAbout.h"
#include "app/UnitSettings.h"

namespace brinvale {
namespace {

using ::testing::ElementsAre;
using testing::RawSetting;
using testing::TTestMainForm;

// The fixture builds form_ once per test. The settings root it inherits backs RawSetting and
// WriteRawSetting here.
class MainWindowTest : public testing::TSettingsRootTest {
protected:
    // The key only matters when FormActivate checks for Ghostscript, so creating it after form_ is
    // built is early enough.
    void SetUp() override { testing::CreateGhostscriptKey(); }

    TTestMainForm form_;

    std::vector<std::string> Rows() const { return testing::RowsOf(form_); }
    // sendEvent delivers the key press synchronously to the list, so the rows can be read right
    // after the call without running the event loop.
    void PressDelete() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(form_.ListView1, &press);
    }
    // The paths become the open dialog's answer. An empty list plays a cancelled dialog, because
    // ExecuteOpenDialog then returns nothing.
    void AddRows(const QStringList& paths) {
        form_.FilesToChoose = paths;
        form_.BitBtnAddFileClick();
    }
};

TEST_F(MainWindowTest, ComponentsTextsPlacesAndSizes) {
    EXPECT_EQ(form_.windowTitle(), "Brinvale Larkspan 1.0.1.3");
    EXPECT_EQ(form_.size(), QSize(731, 475));
    // Equal minimum and maximum sizes leave the user nothing to resize.
    EXPECT_EQ(form_.minimumSize(), form_.maximumSize()) << "fixed border";
    EXPECT_FALSE(form_.windowFlags() & Qt::WindowMaximizeButtonHint);

    const std::vector<std::tuple<QPushButton*, QString, QRect>> buttons = {
        {form_.BitBtnAddFile, "Add File(s)", QRect(8, 88, 115, 38)},
        {form_.BitBtnAddFolder, "Add Folder", QRect(125, 88, 115, 38)},
        {form_.BitBtnRemove, "Remove", QRect(242, 88, 115, 38)},
        {form_.BitBtnClearAll, "Clear All", QRect(359, 88, 115, 38)},
        {form_.BitBtnHelp, "Help", QRect(476, 88, 115, 38)},
        {form_.BitBtnSettings, "Setttings", QRect(618, 88, 105, 38)},
        {form_.BitBtnBrowse, "Browse", QRect(335, 436, 75, 25)},
        {form_.BitBtnOpen, "Open", QRect(416, 436, 75, 25)},
        {form_.BitBtnConvert, "Create PDF", QRect(567, 420, 145, 47)},
    };
    for (const auto& [button, caption, place] : buttons) {
        EXPECT_EQ(button->text(), caption);
        EXPECT_EQ(button->geometry(), place) << caption.toStdString();
    }
    EXPECT_EQ(form_.Image1->geometry(), QRect(0, 0, 731, 82));
    EXPECT_EQ(form_.ListView1->geometry(), QRect(0, 132, 731, 276));
    EXPECT_EQ(form_.LabelOutput->text(), "Output Directory:");
    EXPECT_EQ(form_.LabelOutput->pos(), QPoint(8, 419));
    EXPECT_EQ(form_.EditSavePath->pos(), QPoint(8, 438));
    EXPECT_EQ(form_.EditSavePath->width(), 321);

    QTableWidget* list = form_.ListView1;
    ASSERT_EQ(list->columnCount(), 3);
    const std::vector<std::pair<QString, int>> columns = {{"File Name", 250}, {"File Location", 300}, {"Status", 130}};
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(list->horizontalHeaderItem(column)->text(), columns[column].first);
        // The status takes at least its width: the rest of the list (below).
        if (column < 2) EXPECT_EQ(list->columnWidth(column), columns[column].second);
        else EXPECT_GE(list->columnWidth(column), columns[column].second);
    }
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(list->showGrid());
    // A row height can only be read once a row exists, so one workbook is added first.
    AddRows({"/books/a.xlsx"});
    EXPECT_EQ(list->rowHeight(0), 22);

    const auto actions = form_.PopupMenu2->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Help");
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), "About");
}

// The status column reaches the list's right edge, also when a scroll bar takes part of it, so that a
// failure's reason shows as far as the list allows.
TEST_F(MainWindowTest, TheStatusColumnTakesTheRestOfTheList) {
    // Showing the window gives the viewport a real width; a hidden list would not lay out its
    // columns.
    form_.show();
    QTableWidget* list = form_.ListView1;
    // The list lays itself out from the event loop; the bound only turns a failure into a message.
    const auto reachesTheEdge = [list] {
        // qWaitFor runs the event loop until the condition holds or its default timeout ends, and
        // returns which of the two happened.
        return QTest::qWaitFor([list] {
            // The status column's left edge in viewport coordinates plus its width must land
            // exactly on the viewport's right edge.
            return list->columnViewportPosition(kColumnStatus) + list->columnWidth(kColumnStatus) ==
                   list->viewport()->width();
        });
    };
    EXPECT_TRUE(reachesTheEdge());
    // With 250 and 300 taken by the first two columns, the status column gets up to 731 − 550 =
    // 181 less the list's borders, which is more than its 130 minimum.
    EXPECT_GT(list->columnWidth(kColumnStatus), 130);
    QStringList many;
    // Forty rows of 22 pixels need 880 pixels, far more than the list's 276, so a vertical scroll
    // bar must appear and narrow the viewport.
    for (int i = 0; i < 40; ++i) many << QString("/books/%1.xlsx").arg(i);
    AddRows(many);
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->verticalScrollBar()->isVisible(); }));
    EXPECT_TRUE(reachesTheEdge()) << "with the scroll bar";
    // A horizontal maximum of 0 means the status column shrank with the viewport rather than
    // pushing past it.
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << "nothing to scroll sideways";
    // Cutting the rows directly removes the scroll bar without going through the Remove handler.
    list->setRowCount(1);
    ASSERT_TRUE(QTest::qWaitFor([list] { return !list->verticalScrollBar()->isVisible(); }));
    EXPECT_TRUE(reachesTheEdge()) << "without it again";
    // Narrowing another column must widen the status column by the same amount, so the edge is
    // checked again.
    list->setColumnWidth(kColumnLocation, 200);
    EXPECT_TRUE(reachesTheEdge()) << "after a column is made narrower";
}

TEST_F(MainWindowTest, AddingFiles) {
    // The caption is the part after the last slash, so dots in the name and spaces in the folder
    // are kept. Duplicates are not filtered out.
    AddRows({"/books/Q3.xlsb", "/books/other folder/report.final.xls", "/books/Q3.xlsb"});
    EXPECT_THAT(Rows(), ElementsAre("Q3.xlsb|/books/Q3.xlsb|Ready",
                                    "report.final.xls|/books/other folder/report.final.xls|Ready",
                                    "Q3.xlsb|/books/Q3.xlsb|Ready"))
        << "the same workbook twice is listed twice";
    AddRows({});
    EXPECT_EQ(Rows().size(), 3u) << "a cancelled dialog adds nothing";
    // Adding files must leave every control of the enable/disable set usable again.
    for (QWidget* control : form_.EnableDisableControls()) EXPECT_TRUE(control->isEnabled());
}

// The "Add File(s)" dialog shows each filter by its label, "(*.xls;*.xlsx;*.xlsb)" included, and lists the
// files of its patterns.
TEST_F(MainWindowTest, TheOpenDialogsFilters) {
    // A real dialog is prepared but never executed, so its filters can be inspected without a
    // user.
    QFileDialog dialog;
    PrepareOpenDialog(dialog);
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles);
    // "fileTypeCombo" and "qt_filesystem_model" are object names inside Qt's widget-based file
    // dialog. The asserts stop the test if they are not found.
    const auto* combo = dialog.findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(combo, nullptr);
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
    EXPECT_EQ(shown, (QStringList{"MS Excel File (*.xls;*.xlsx;*.xlsb)", "MS Excel File (*.xls)",
                                  "MS Excel File (*.xlsx)", "MS Excel File (*.xlsb)"}));
    // The labels the dialog shows must match the list the window itself reports.
    EXPECT_EQ(shown, OpenDialogFilterLabels());
    const auto* model = dialog.findChild<QFileSystemModel*>("qt_filesystem_model");
    ASSERT_NE(model, nullptr);
    const std::vector<QStringList> patterns = {{"*.xls", "*.xlsx", "*.xlsb"}, {"*.xls"}, {"*.xlsx"}, {"*.xlsb"}};
    for (size_t i = 0; i < patterns.size(); ++i) {
        // Selecting by the filter string must move the combo to the same index. The model then
        // holds that filter's patterns, for example the first label's three patterns split at ";".
        dialog.selectNameFilter(dialog.nameFilters()[static_cast<qsizetype>(i)]);
        EXPECT_EQ(combo->currentIndex(), static_cast<int>(i));
        EXPECT_EQ(model->nameFilters(), patterns[i]);
    }
}

TEST_F(MainWindowTest, Removing) {
    AddRows({"/b/1.xls", "/b/2.xls", "/b/3.xls"});
    // Without a selection, Remove only warns.
    form_.ListView1->clearSelection();
    form_.BitBtnRemoveClick();
    EXPECT_EQ(Rows().size(), 3u);
    EXPECT_THAT(form_.Messages, ElementsAre("Warning|Please select a file to remove!|Warning"));

    form_.ListView1->selectRow(1);
    form_.BitBtnRemoveClick();
    EXPECT_THAT(Rows(), ElementsAre("1.xls|/b/1.xls|Ready", "3.xls|/b/3.xls|Ready"));
    // Removing row 1 of three leaves the former third row at index 1, and it is selected so
    // repeated removes walk on.
    EXPECT_EQ(testing::SelectedRow(form_), 1) << "the row now at the same place";

    form_.BitBtnRemoveClick();
    EXPECT_THAT(Rows(), ElementsAre("1.xls|/b/1.xls|Ready"));
    // When the removed row was the last one, the selection moves back to the new last row.
    EXPECT_EQ(testing::SelectedRow(form_), 0) << "the new last row";

    form_.BitBtnRemoveClick();
    EXPECT_TRUE(Rows().empty());
    // The empty list gets no second warning, so the message count stays at the one from the start.
    form_.BitBtnRemoveClick();
    EXPECT_EQ(form_.Messages.size(), 1u) << "an empty list says nothing";
}

TEST_F(MainWindowTest, TheDeleteKeyRemovesTheSelectedRow) {
    AddRows({"/b/1.xls", "/b/2.xls"});
    form_.ListView1->selectRow(0);
    PressDelete();
    EXPECT_THAT(Rows(), ElementsAre("2.xls|/b/2.xls|Ready"));
    // Only Delete removes rows; Backspace reaches the list and is ignored.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(form_.ListView1, &other);
    EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(MainWindowTest, ClearAll) {
    // The question is skipped when there is nothing to clear.
    form_.BitBtnClearAllClick();
    EXPECT_TRUE(form_.Questions.empty()) << "an empty list asks nothing";

    AddRows({"/b/1.xls", "/b/2.xls"});
    // A "no" answer keeps every row.
    form_.Answer = false;
    form_.BitBtnClearAllClick();
    EXPECT_EQ(Rows().size(), 2u);
    form_.Answer = true;
    form_.BitBtnClearAllClick();
    EXPECT_TRUE(Rows().empty());
    // Two questions are recorded because the first click, on the empty list, asked none.
    EXPECT_THAT(form_.Questions, ElementsAre("Are you sure to remove all the items from the list?",
                                             "Are you sure to remove all the items from the list?"));
}

TEST_F(MainWindowTest, EnableDisableItemSwitchesTheElevenControls) {
    // The comparison is element by element, so the order of the eleven controls is part of what is
    // checked.
    const std::array<QWidget*, 11> expected = {
        form_.BitBtnAddFile, form_.BitBtnAddFolder, form_.BitBtnRemove, form_.BitBtnClearAll,
        form_.BitBtnConvert, form_.BitBtnSettings,  form_.BitBtnBrowse, form_.BitBtnOpen,
        form_.EditSavePath,  form_.BitBtnHelp,      form_.LabelOutput};
    EXPECT_EQ(form_.EnableDisableControls(), expected);
    form_.EnableDisableItem(false);
    for (QWidget* control : expected) EXPECT_FALSE(control->isEnabled());
    EXPECT_TRUE(form_.ListView1->isEnabled()) << "the list is not one of them";
    form_.EnableDisableItem(true);
    for (QWidget* control : expected) EXPECT_TRUE(control->isEnabled());
}

TEST_F(MainWindowTest, TheOutputDirectoryGoesThroughTheSettings) {
    // Editing the field alone stores the value under "Output", with no save step.
    form_.EditSavePath->setText("/home/me/pdf out");
    EXPECT_EQ(RawSetting(u"Output"), u"/home/me/pdf out");

    form_.DirectoryToChoose = "/chosen/folder";
    form_.BitBtnBrowseClick();
    EXPECT_EQ(form_.EditSavePath->text(), "/chosen/folder");
    EXPECT_EQ(RawSetting(u"Output"), u"/chosen/folder");
    form_.DirectoryToChoose.clear();
    form_.BitBtnBrowseClick();
    EXPECT_EQ(form_.EditSavePath->text(), "/chosen/folder") << "a cancelled dialog changes nothing";

    // A second form starts with an empty field and fills it only when FormActivate reads the
    // setting.
    TTestMainForm later;
    EXPECT_EQ(later.EditSavePath->text(), "");
    later.FormActivate();
    EXPECT_EQ(later.EditSavePath->text(), "/chosen/folder");
    testing::WriteRawSetting(u"Output", u"/changed meanwhile");
    later.FormActivate();
    EXPECT_EQ(later.EditSavePath->text(), "/changed meanwhile") << "every activation reads it again";
    testing::WriteRawSetting(u"Output", u"");
    later.FormActivate();
    EXPECT_EQ(later.EditSavePath->text(), "/changed meanwhile") << "an empty value leaves the field";
}

TEST_F(MainWindowTest, GhostscriptIsCheckedAtEveryActivation) {
    form_.FormActivate();
    form_.FormActivate();
    EXPECT_TRUE(form_.Questions.empty());
    EXPECT_EQ(form_.Terminations, 0);

    // Without the machine folder the Ghostscript check fails, so both forms below ask.
    std::filesystem::remove_all(MachineFolder());
    // Each answer is tried on its own form. Either way the question comes once over two
    // activations and the program ends once. Only "yes" opens the download address.
    for (const bool answer : {true, false}) {
        TTestMainForm form;
        form.Answer = answer;
        form.FormActivate();
        form.FormActivate();  // the question itself takes the activation away and back
        EXPECT_THAT(form.Questions,
                    ElementsAre("Software requires Free GPL Ghostscript. Do you want to download it now?"));
        EXPECT_EQ(form.Terminations, 1);
        const std::vector<std::u16string> opened =
            answer ? std::vector<std::u16string>{std::u16string(kGhostscriptDownloadAddress)} : std::vector<std::u16string>{};
        EXPECT_EQ(form.Opened, opened);
    }
}

TEST_F(MainWindowTest, OpenAndHelp) {
    // Surrounding blanks and tabs are trimmed before the folder is opened.
    form_.EditSavePath->setText("  /some/folder \t");
    form_.BitBtnOpenClick();
    form_.Help1->trigger();
    EXPECT_THAT(form_.Opened, ElementsAre(u"/some/folder", std::u16string(kUserGuideAddress)));
    EXPECT_TRUE(form_.Messages.empty());
    // A blank field names nothing to open.
    form_.EditSavePath->setText(" ");
    form_.BitBtnOpenClick();
    EXPECT_EQ(form_.Opened.size(), 2u);
    EXPECT_THAT(form_.Messages, ElementsAre("Warning|Please select an output directory!|Warning"));
}

TEST_F(MainWindowTest, TheDialogsOpenModallyCentredOverTheWindow) {
    form_.move(100, 50);
    // Set beforehand so the test can see that the settings click turns page-number previews off
    // before showing the dialog.
    form_.FormSettings->PageNumbersEnabled = true;
    form_.BitBtnSettingsClick();
    EXPECT_FALSE(form_.FormSettings->PageNumbersEnabled) << "no previews while the dialog loads";
    form_.BitBtnAddFolderClick();
    form_.About1->trigger();
    const std::vector<QDialog*> dialogs = {form_.FormSettings, form_.FormBrowseFolder, form_.FormAbout};
    // ExecuteModal records each dialog instead of running it, giving their order as settings,
    // browse folder, about.
    EXPECT_EQ(form_.Shown, dialogs);
    // 731 x 475 over 570 x 393, 353 x 354 and 424 x 223: the halves of odd differences truncated.
    EXPECT_THAT(form_.ShownAt, ElementsAre(QPoint(100 + 80, 50 + 41), QPoint(100 + 189, 50 + 60),
                                           QPoint(100 + 153, 50 + 126)));
}

TEST_F(MainWindowTest, AnOpenerThatFailsIsSaid) {
    const std::filesystem::path folder = root_.Path() / "pdf out";
    std::filesystem::create_directories(folder);
    const std::string folderText = std::filesystem::canonical(folder).native();
    const std::string missing = (root_.Path() / "missing").native();
    // Each viewer is a script that only exits with the given status, standing in for the desktop
    // opener.
    const auto viewer = [&](int status) {
        return testing::WriteScript(root_.Path() / ("viewer-" + std::to_string(status)), "exit " + std::to_string(status)).native();
    };
    struct TCase {
        std::string Launcher;
        std::function<void(TTestMainForm&)> Act;
        std::vector<std::string> Messages;
    };
    // A zero exit says nothing. Exit 3 or 4, a missing folder, or a launcher that does not exist
    // each yield one warning naming the target.
    const std::vector<TCase> cases = {
        {viewer(0), [&](TTestMainForm& form) { form.EditSavePath->setText(QString::fromStdString(folderText)); form.BitBtnOpenClick(); }, {}},
        // xdg-open ends with 3 when no tool can open the target.
        {viewer(3), [&](TTestMainForm& form) { form.EditSavePath->setText(QString::fromStdString(folderText)); form.BitBtnOpenClick(); },
         {"Warning|Unable to open " + folderText + "|Brinvale"}},
        {viewer(0), [&](TTestMainForm& form) { form.EditSavePath->setText(QString::fromStdString(missing)); form.BitBtnOpenClick(); },
         {"Warning|Unable to open " + missing + "|Brinvale"}},
        {(root_.Path() / "no-viewer").native(), [](TTestMainForm& form) { form.Help1->trigger(); },
         {"Warning|Unable to open " + testing::U8(kUserGuideAddress) + "|Brinvale"}},
        {viewer(4), [](TTestMainForm& form) { form.Help1->trigger(); },
         {"Warning|Unable to open " + testing::U8(kUserGuideAddress) + "|Brinvale"}},
    };
    for (const auto& c : cases) {
        TTestMainForm form;
        // RealShell routes the open through TMainForm::OpenWithShell and counts its answer in
        // ShellAnswers.
        form.RealShell = true;
        form.Launcher = c.Launcher;
        c.Act(form);
        // The viewer's answer arrives through the event loop.
        ASSERT_TRUE(testing::ProcessEventsUntil([&] { return form.ShellAnswers == 1; }));
        EXPECT_EQ(form.Messages, c.Messages) << c.Launcher;
    }

    // The Ghostscript question: the failure is said before the program ends.
    std::filesystem::remove_all(MachineFolder());
    TTestMainForm form;
    form.RealShell = true;
    // A viewer exiting with 3 makes the download open fail after the "yes" answer.
    form.Launcher = viewer(3);
    form.Answer = true;
    form.FormActivate();
    // Termination is awaited instead of the shell answer, since the warning must already be
    // recorded when the program ends.
    ASSERT_TRUE(testing::ProcessEventsUntil([&] { return form.Terminations > 0; }));
    EXPECT_THAT(form.Messages, ElementsAre("Warning|Unable to open " + testing::U8(kGhostscriptDownloadAddress) + "|Brinvale"));
    EXPECT_EQ(form.Terminations, 1);
}

TEST_F(MainWindowTest, ClosingClearsTheOutputFile) {
    // Closing the window empties the "OutputFile" setting, whatever it held.
    testing::WriteRawSetting(u"OutputFile", u"/out/left.pdf");
    form_.close();
    EXPECT_EQ(RawSetting(u"OutputFile"), u"");
}

}  // namespace
}  // namespace brinvale
