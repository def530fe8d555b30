// The folder browser's scan, through the main window, and the About box.
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <algorithm>

#include "MainWindowTestSupport.h"
#include "app/UnitAbout.h"
#include "app/UnitBrowseFolder.h"

namespace brinvale {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::WriteFile;

// Fills a books folder under the settings root with names that each test one rule of the scan.
// Only regular files, or links to them, that lie directly in the folder and have an extension the
// filter takes, in any case, become rows. Hidden files, folders, links to folders, the pipe, the
// subfolder's workbook, c.xlsm and the name that is not UTF-8 never do.
class FolderBrowserTest : public testing::TSettingsRootTest {
protected:
    void SetUp() override {
        testing::CreateGhostscriptKey();
        // 'xls' and 'noextension' have no extension to match, and 'sub/inner.xls' lies one level
        // down, which shows that the scan does not descend into subfolders.
        for (const char* name : {"a.xls", "b.XLSX", "c.xlsm", "e.xlsb", "report.final.Xls", ".hidden.xls", "noextension",
                                 "xls", "sub/inner.xls"})
            WriteFile(Folder() / name, "workbook");
        // A folder, and a link to a folder, with workbook names check that the scan goes by what a
        // path is, not by its name; link.xls, a link to a file, is listed like its target.
        fs::create_directories(Folder() / "d.xls");
        fs::create_symlink(Folder() / "a.xls", Folder() / "link.xls");
        fs::create_symlink(Folder() / "d.xls", Folder() / "dirlink.xlsx");
        ::mkfifo((Folder() / "pipe.xls").c_str(), 0600);
        // A name that is not UTF-8 (Latin-1 "é") names no workbook path.
        WriteFile(Folder() / std::string("caf\xe9.xls"), "workbook");
    }

    fs::path Folder() const { return root_.Path() / "books"; }
    QString FolderText() const { return QString::fromStdString(Folder().native()); }

    // The file names the scan adds with a filter, in its order.
    std::vector<std::string> Scan(int filter) const {
        // Each path the scan hands back must begin with the folder text and a slash. mid() drops
        // both, so '<folder>/a.xls' is recorded as 'a.xls', and a path outside the folder fails
        // the test.
        std::vector<std::string> names;
        std::atomic<bool> stop{false};
        ScanFolder(FolderText(), filter, [&](const QString& path) {
            EXPECT_TRUE(path.startsWith(FolderText() + "/")) << path.toStdString();
            names.push_back(path.mid(FolderText().size() + 1).toStdString());
        }, stop);
        return names;
    }
};

// Filter indexes follow the combo box: 0 takes .xls, .xlsx and .xlsb, and 1 to 3 take one
// extension each, matched without regard to case (b.XLSX, report.final.Xls); 4 lies past the four
// entries and adds nothing.
TEST_F(FolderBrowserTest, OnlyTheWorkbooksTheFilterTakesDirectlyInTheFolder) {
    EXPECT_THAT(Scan(0), ElementsAre("a.xls", "b.XLSX", "e.xlsb", "link.xls", "report.final.Xls"));
    EXPECT_THAT(Scan(1), ElementsAre("a.xls", "link.xls", "report.final.Xls"));
    EXPECT_THAT(Scan(2), ElementsAre("b.XLSX"));
    EXPECT_THAT(Scan(3), ElementsAre("e.xlsb"));
    EXPECT_TRUE(Scan(4).empty());
}

// The workbooks come by name as a user reads them, whatever order the file system keeps them in.
TEST_F(FolderBrowserTest, WorkbooksAreListedByName) {
    const fs::path folder = root_.Path() / "named";
    for (const char* name : {"Q10.xlsx", "zeta.xls", "q2.xlsx", "Alpha.xls", "Q1.xlsx", "beta.xlsb", "q02.xlsx",
                             "\u00c9t\u00e9.xls", "report 9.xls", "report 10.xls", "Beta.xls", "10.xls", "9.xls"})
        WriteFile(folder / name, "workbook");
    std::vector<std::string> names;
    std::atomic<bool> stop{false};
    // QFileInfo keeps only the file name, so the order is checked on names alone.
    ScanFolder(QString::fromStdString(folder.native()), 0,
               [&](const QString& path) { names.push_back(QFileInfo(path).fileName().toStdString()); }, stop);
    // 9 comes before 10 by value. Alpha, Beta and beta.xlsb sort without case, and Beta.xls comes
    // first as the shorter name. Été sits among the E's as if it had no accent. q02 and q2 both
    // count 2 and are told apart by their characters, 0 before 2. report 9 comes before report 10.
    EXPECT_THAT(names, ElementsAre("9.xls", "10.xls", "Alpha.xls", "Beta.xls", "beta.xlsb", "\u00c9t\u00e9.xls",
                                   "Q1.xlsx", "q02.xlsx", "q2.xlsx", "Q10.xlsx", "report 9.xls", "report 10.xls",
                                   "zeta.xls"));
}

// Letters without regard to case or accents, numbers by value; names equal that way by their characters.
TEST(FileNameOrderTest, LettersWithoutCaseAndNumbersByValue) {
    // Each pair is in order. B before b, E before É and 01 before 1 are ties broken by characters.
    // The 20- and 21-digit numbers lie above what 64 bits hold, so numbers must compare by value
    // without overflowing. A space counts as a character, so 'a b' precedes 'ab'; digits precede
    // letters, and ǖ sorts as a u, between u and v.
    const std::vector<std::pair<QString, QString>> before = {
        {"a.xls", "B.xls"},  {"A.xls", "b.xls"},   {"Q2.xls", "q10.xls"}, {"book9", "book10"}, {"book", "book1"},
        {"book1", "book1a"}, {"x1y2", "x1y10"},    {"007", "8"},          {"B.xls", "b.xls"},  {"01.xls", "1.xls"},
        {"a b", "ab"},       {"9", "a"},           {"99999999999999999999", "100000000000000000000"},
        {"d", "\u00c9"},     {"\u00e9", "\u00c9t"}, {"E", "\u00c9"},       {"\u00e9t\u00e9", "f"},
        {"u", "\u01d6"},     {"\u01d6", "v"},
    };
    // Checking both directions makes each pair strict: a comparer that put both orders first would
    // fail the second check.
    for (const auto& [left, right] : before) {
        EXPECT_TRUE(FileNameBefore(left, right)) << left.toStdString() << " < " << right.toStdString();
        EXPECT_FALSE(FileNameBefore(right, left)) << right.toStdString() << " > " << left.toStdString();
    }
    // A name is never before itself, as a strict weak ordering for sorting needs.
    EXPECT_FALSE(FileNameBefore(u"same.xls", u"same.xls"));
}

// A stop flag that is already set ends the scan before its first row, even though the folder holds
// workbooks. A missing folder and an empty path then add nothing, without failing.
TEST_F(FolderBrowserTest, AScanStopsWhenAskedAndAMissingFolderAddsNothing) {
    std::atomic<bool> stop{true};
    int added = 0;
    ScanFolder(FolderText(), 0, [&](const QString&) { ++added; }, stop);
    EXPECT_EQ(added, 0);
    stop = false;
    ScanFolder(FolderText() + "/missing", 0, [&](const QString&) { ++added; }, stop);
    ScanFolder("", 0, [&](const QString&) { ++added; }, stop);
    EXPECT_EQ(added, 0);
}

// TTestMainForm builds the browser. Positions and sizes are pinned to fixed pixel values, and the
// filter list has four entries, with the combined one chosen first. SelectFolder gives false for a
// path that is a file.
TEST_F(FolderBrowserTest, ComponentsTextsPlacesAndSizes) {
    testing::TTestMainForm main;
    TFormBrowseFolder& browser = *main.FormBrowseFolder;
    EXPECT_EQ(browser.windowTitle(), "FormBrowseFolder");
    EXPECT_EQ(browser.size(), QSize(353, 354));
    EXPECT_EQ(browser.Label1->text(), "Browse for folder:");
    EXPECT_EQ(browser.Label1->pos(), QPoint(24, 8));
    EXPECT_EQ(browser.ShellTreeView1->geometry(), QRect(24, 24, 305, 265));
    EXPECT_EQ(browser.ComboBoxFilter->pos(), QPoint(24, 295));
    EXPECT_EQ(browser.ComboBoxFilter->width(), 305);
    ASSERT_EQ(browser.ComboBoxFilter->count(), 4);
    EXPECT_EQ(browser.ComboBoxFilter->itemText(0), "MS Excel File (*.xls;*.xlsx;*.xlsb)");
    EXPECT_EQ(browser.ComboBoxFilter->itemText(3), "MS Excel File (*.xlsb)");
    EXPECT_EQ(browser.ComboBoxFilter->currentIndex(), 0);
    EXPECT_EQ(browser.BitBtnOK->text(), "OK");
    EXPECT_TRUE(browser.BitBtnOK->isDefault());
    EXPECT_EQ(browser.BitBtnOK->geometry(), QRect(173, 322, 75, 25));
    EXPECT_EQ(browser.BitBtnCancel->text(), "Close");
    EXPECT_EQ(browser.BitBtnCancel->geometry(), QRect(254, 322, 75, 25));
    EXPECT_TRUE(browser.SelectFolder(FolderText()));
    EXPECT_EQ(browser.SelectedFolder(), FolderText());
    EXPECT_FALSE(browser.SelectFolder(FolderText() + "/a.xls")) << "a file is no folder";
}

// The tree opens at the XDG desktop folder, else ~/Desktop, else home, without root lines.
TEST_F(FolderBrowserTest, TheTreeOpensAtTheDesktopFolder) {
    // Each step adds what the next rule needs. Home alone gives home; a Desktop folder wins over
    // home; and user-dirs.dirs naming $HOME/Schreibtisch wins over Desktop, with $HOME expanded
    // from the environment set here.
    const fs::path home = root_.Path() / "home", config = root_.Path() / "config";
    fs::create_directories(home);
    fs::create_directories(config);
    testing::TEnvScope homeScope("HOME", home.native());
    testing::TEnvScope configScope("XDG_CONFIG_HOME", config.native());
    const auto text = [](const fs::path& path) { return QString::fromStdString(path.native()); };
    EXPECT_EQ(DesktopFolder(), text(home)) << "no desktop folder";
    fs::create_directories(home / "Desktop");
    EXPECT_EQ(DesktopFolder(), text(home / "Desktop"));
    fs::create_directories(home / "Schreibtisch" / "Berichte");
    WriteFile(config / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    EXPECT_EQ(DesktopFolder(), text(home / "Schreibtisch"));

    // The window is made only after the environment is set, so its browser opens at Schreibtisch,
    // with that item expanded and no decoration at the root.
    testing::TTestMainForm main;
    TFormBrowseFolder& browser = *main.FormBrowseFolder;
    EXPECT_EQ(browser.SelectedFolder(), text(home / "Schreibtisch"));
    EXPECT_TRUE(browser.ShellTreeView1->isExpanded(browser.ShellTreeView1->currentIndex()));
    EXPECT_FALSE(browser.ShellTreeView1->rootIsDecorated());
    EXPECT_TRUE(browser.SelectFolder(FolderText())) << "folders outside the desktop stay reachable";
}

// OK switches the main window's controls off, the worker adds the rows through the window, and the
// controls come back; a second scan of the same folder lists its workbooks again.
TEST_F(FolderBrowserTest, TheScanAddsRowsThroughTheMainWindow) {
    // Filter 1 keeps only .xls. OK disables every control at once, before any row comes.
    // ProcessEventsUntil runs the Qt event loop until the scan has ended and Convert is on again,
    // because the rows reach the window through that loop. Each row reads name|path|status.
    testing::TTestMainForm main;
    TFormBrowseFolder& browser = *main.FormBrowseFolder;
    ASSERT_TRUE(browser.SelectFolder(FolderText()));
    browser.ComboBoxFilter->setCurrentIndex(1);
    main.BitBtnAddFolderClick();
    browser.BitBtnOKClick();
    for (QWidget* control : main.EnableDisableControls()) EXPECT_FALSE(control->isEnabled());
    ASSERT_TRUE(testing::ProcessEventsUntil([&] { return !browser.Scanning() && main.BitBtnConvert->isEnabled(); }));
    const std::vector<std::string> rows = testing::RowsOf(main);
    const std::string folder = Folder().native();
    EXPECT_THAT(rows, ElementsAre("a.xls|" + folder + "/a.xls|Ready", "link.xls|" + folder + "/link.xls|Ready",
                                  "report.final.Xls|" + folder + "/report.final.Xls|Ready"));
    for (QWidget* control : main.EnableDisableControls()) EXPECT_TRUE(control->isEnabled());

    // A second OK needs no new choice, since the folder and the filter stay. The three rows are
    // added again, giving six, with no check for duplicates.
    browser.BitBtnOKClick();
    ASSERT_TRUE(testing::ProcessEventsUntil([&] { return !browser.Scanning() && main.BitBtnConvert->isEnabled(); }));
    EXPECT_EQ(testing::RowsOf(main).size(), 6u) << "scanning twice lists the workbooks twice";
    EXPECT_EQ(browser.ComboBoxFilter->currentIndex(), 1) << "the browser keeps its filter";
    EXPECT_EQ(browser.SelectedFolder(), FolderText()) << "and its folder";
}

// The files are empty, so a zero-byte .xlsx is still listed, and all 300 arrive before Convert
// comes back.
TEST_F(FolderBrowserTest, ManyWorkbooksAndAWindowThatClosesDuringTheScan) {
    const fs::path many = root_.Path() / "many";
    for (int i = 0; i < 300; ++i) WriteFile(many / ("book" + std::to_string(i) + ".xlsx"), "");
    {
        testing::TTestMainForm main;
        ASSERT_TRUE(main.FormBrowseFolder->SelectFolder(QString::fromStdString(many.native())));
        main.FormBrowseFolder->BitBtnOKClick();
        ASSERT_TRUE(testing::ProcessEventsUntil([&] { return main.BitBtnConvert->isEnabled(); }));
        EXPECT_EQ(testing::RowsOf(main).size(), 300u);
    }
    // Closed at once: the scan stops and nothing reaches a window that is gone.
    auto main = std::make_unique<testing::TTestMainForm>();
    ASSERT_TRUE(main->FormBrowseFolder->SelectFolder(QString::fromStdString(many.native())));
    main->FormBrowseFolder->BitBtnOKClick();
    // The window is destroyed right after OK. Processing events afterwards delivers whatever the
    // scan had queued, which checks that nothing of it reaches the destroyed window.
    main.reset();
    QCoreApplication::processEvents();
}

// A file row is chosen and selected before the scan, then Delete comes while the scan runs, and
// that row must still be first. The wait at the end lets the scan finish inside the test.
TEST_F(FolderBrowserTest, TheDeleteKeyWaitsForTheScan) {
    testing::TTestMainForm main;
    main.FilesToChoose = {"/b/1.xls"};
    main.BitBtnAddFileClick();
    main.ListView1->selectRow(0);
    ASSERT_TRUE(main.FormBrowseFolder->SelectFolder(FolderText()));
    main.FormBrowseFolder->BitBtnOKClick();
    main.ListView1KeyDown(Qt::Key_Delete);
    EXPECT_GE(testing::RowsOf(main).size(), 1u);
    EXPECT_EQ(testing::RowsOf(main).front(), "1.xls|/b/1.xls|Ready") << "no row goes while a scan runs";
    ASSERT_TRUE(testing::ProcessEventsUntil([&] { return main.BitBtnConvert->isEnabled(); }));
}

// ---- The About box ----

TEST(AboutBoxTest, LabelsPlacesAndTheMakersLinks) {
    std::vector<std::u16string> opened;
    // The opener is passed in, so clicks record their targets instead of starting a program.
    TFormAbout about(nullptr, [&](std::u16string_view target) { opened.emplace_back(target); });
    EXPECT_EQ(about.size(), QSize(424, 223));
    EXPECT_TRUE(about.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(about.Label1->text(), "v 1.0.1.3");
    EXPECT_TRUE(about.Label1->font().bold());
    EXPECT_EQ(about.Label1->pos(), QPoint(294, 83));
    EXPECT_EQ(about.Label3->text(), "Website: ");
    EXPECT_EQ(about.Label3->pos(), QPoint(13, 171));
    EXPECT_EQ(about.Label4->text(), "Support:");
    EXPECT_EQ(about.Label4->pos(), QPoint(14, 190));
    EXPECT_EQ(about.Label5->pos(), QPoint(74, 171));
    EXPECT_EQ(about.Label6->pos(), QPoint(74, 190));
    EXPECT_EQ(about.Label2->pos(), QPoint(166, 4));
    EXPECT_EQ(about.Label5->text().toStdU16String(), kMakerContact.WebAddress);
    EXPECT_EQ(about.Label6->text().toStdU16String(), kMakerContact.SupportAddress);
    EXPECT_EQ(about.Label2->text().toStdU16String(), kMakerContact.Notice);
    EXPECT_EQ(about.Label5->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(about.Label6->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(about.BitBtn1->text(), "OK");
    EXPECT_TRUE(about.BitBtn1->isDefault());
    EXPECT_EQ(about.BitBtn1->geometry(), QRect(349, 183, 67, 29));

    // A left click on each address opens it, the support one as a mailto: link. The right click
    // opens nothing, so exactly two targets are recorded.
    QTest::mouseClick(about.Label5, Qt::LeftButton);
    QTest::mouseClick(about.Label6, Qt::LeftButton);
    QTest::mouseClick(about.Label6, Qt::RightButton);
    EXPECT_THAT(opened, ElementsAre(std::u16string(kMakerContact.WebAddress),
                                    u"mailto:" + std::u16string(kMakerContact.SupportAddress)));
    // OK accepts the shown dialog and hides it.
    about.show();
    QTest::mouseClick(about.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(about.result(), QDialog::Accepted);
    EXPECT_FALSE(about.isVisible());
}

// The main window's shell opener takes the maker's two addresses as it takes its own.
TEST_F(FolderBrowserTest, TheMainWindowOpensTheMakersLinks) {
    const fs::path opened = root_.Path() / "opened.txt";
    testing::TTestMainForm main;
    // RealShell sends the links through the main window's shell opener to Launcher. Here Launcher
    // is a script that appends its first argument to opened.txt.
    main.RealShell = true;
    main.Launcher = testing::WriteScript(root_.Path() / "viewer", "echo \"$1\" >> '" + opened.native() + "'").native();
    QTest::mouseClick(main.FormAbout->Label5, Qt::LeftButton);
    // Waiting for each answer before the next click keeps the lines in click order. No message
    // means neither open failed.
    ASSERT_TRUE(testing::ProcessEventsUntil([&] { return main.ShellAnswers == 1; }));
    QTest::mouseClick(main.FormAbout->Label6, Qt::LeftButton);
    ASSERT_TRUE(testing::ProcessEventsUntil([&] { return main.ShellAnswers == 2; }));
    EXPECT_TRUE(main.Messages.empty());
    EXPECT_EQ(testing::ReadFile(opened),
              testing::U8(MakerWebLink()) + "\n" + testing::U8(MakerSupportLink()) + "\n");
}

}  // namespace
}  // namespace brinvale
