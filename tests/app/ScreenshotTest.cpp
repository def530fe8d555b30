// Pictures of the dialogs for a person to look at: every tab of the settings dialog, the folder browser,
// the About box and the main window, grabbed on the offscreen platform and written as PNG files into the
// build folder (screenshots/ beside the test program).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include "MainWindowTestSupport.h"
#include "SettingsDialogTestSupport.h"
#include "app/UnitAbout.h"

namespace brinvale {
namespace {

class ScreenshotTest : public testing::TSettingsRootTest {
protected:
    void SetUp() override { testing::CreateGhostscriptKey(); }

    static QString Folder() { return QCoreApplication::applicationDirPath() + "/screenshots"; }

    // Writes the widget's picture and checks that it reads back whole.
    static void Save(QWidget& widget, const QString& name) {
        ASSERT_TRUE(QDir().mkpath(Folder()));
        const QString path = Folder() + "/" + name + ".png";
        const QImage picture = widget.grab().toImage();
        ASSERT_TRUE(picture.save(path, "PNG")) << path.toStdString();
        const QImage back(path);
        EXPECT_EQ(back.size(), widget.size()) << path.toStdString();
    }
};

TEST_F(ScreenshotTest, TheDialogs) {
    testing::WriteRawSetting(u"PageNumber", u"-1");
    testing::WriteRawSetting(u"Security", u"-1");
    testing::WriteRawSetting(u"UserPass", u"-1");
    testing::WriteRawSetting(u"Properties", u"-1");
    testing::WriteRawSetting(u"Title", u"Quarterly report");
    testing::WriteRawSetting(u"ColorPgNum", u"clNavy");
    testing::WriteRawSetting(u"LeftMargin", u"36");
    testing::WriteRawSetting(u"BottomMargin", u"36");
    testing::TTestFormSettings settings;
    settings.Open();
    settings.EditUserPassword->setText("never shown");
    const char* const tabs[] = {"security", "properties", "page-number", "viewer"};
    for (int tab = 0; tab < settings.PageControl1->count(); ++tab) {
        settings.PageControl1->setCurrentIndex(tab);
        QTest::qWait(1);
        Save(settings, QString("settings-%1-%2").arg(tab + 1).arg(tabs[tab]));
    }

    testing::TTestMainForm main;
    main.FilesToChoose = {"/books/Q3.xlsb", "/books/report.final.xls"};
    main.BitBtnAddFileClick();
    Save(main, "main-window");
    main.FormBrowseFolder->SelectFolder(QDir::homePath());
    Save(*main.FormBrowseFolder, "folder-browser");
    Save(*main.FormAbout, "about");
}

}  // namespace
}  // namespace brinvale
