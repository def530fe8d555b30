// The settings dialog on the offscreen platform: its controls, what it loads and stores, and the preview.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "SettingsDialogTestSupport.h"
#include "app/PagePreview.h"
#include "app/ProtectedData.h"

namespace brinvale {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::RawSetting;
using testing::TTestFormSettings;
using testing::TypeInto;
using testing::WriteRawSetting;

QStringList Items(const QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    return items;
}

template <size_t N>
QStringList Names(const std::array<std::u16string_view, N>& names) {
    QStringList list;
    for (const auto name : names) list << QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size()));
    return list;
}

class SettingsDialogTest : public testing::TSettingsRootTest {
protected:
    TTestFormSettings form_;

    // The number of the checked position button, -1 for none.
    int Pressed() const { return form_.PositionGroup->checkedId(); }
};

TEST_F(SettingsDialogTest, TabsControlsTextsAndPlaces) {
    EXPECT_EQ(form_.windowTitle(), "Settings");
    EXPECT_EQ(form_.size(), QSize(570, 393));
    EXPECT_EQ(form_.PageControl1->geometry(), QRect(6, 8, 556, 346));
    ASSERT_EQ(form_.PageControl1->count(), 4);
    EXPECT_EQ(form_.PageControl1->tabText(0), "Security");
    EXPECT_EQ(form_.PageControl1->tabText(1), "Properties");
    EXPECT_EQ(form_.PageControl1->tabText(2), "Page Number");
    EXPECT_EQ(form_.PageControl1->tabText(3), "Viewer");
    EXPECT_EQ(form_.PageControl1->currentIndex(), 2) << "the page-number tab first";
    EXPECT_EQ(form_.BitBtnOK->text(), "OK");
    EXPECT_EQ(form_.BitBtnCancel->text(), "Cancel");

    EXPECT_EQ(form_.CheckBoxSecurity->text(), "Add Security");
    EXPECT_TRUE(form_.CheckBoxSecurity->font().bold());
    EXPECT_EQ(Items(form_.ComboBoxCompatibility), Names(kEncryptionLevelNames));
    EXPECT_EQ(form_.ComboBoxCompatibility->currentText(), "Acrobat 7.0 and later (128 bit-AES)");
    EXPECT_EQ(form_.GroupBox1->title(), "Specify Password");
    EXPECT_EQ(form_.GroupBoxPermission->title(), "Specify Permissions");
    EXPECT_EQ(form_.CheckBoxOwnerPassword->text(), "Password to restrict permissions for edit, print && copy:");
    EXPECT_EQ(form_.CheckBoxCopy->text(), "Enable copying of content (text, images && other content)");
    EXPECT_FALSE(form_.EditUserPassword->isEnabled());
    for (QLineEdit* password : {form_.EditUserPassword, form_.EditOwnerPassword})
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Items(form_.ComboBoxPrint), Names(kPrintingNames));
    EXPECT_EQ(Items(form_.ComboBoxChange), Names(kChangingNames));
    EXPECT_FALSE(form_.PanelProperties->isEnabled());

    EXPECT_EQ(form_.ImageEnView1->geometry(), QRect(306, 2, 239, 308));
    EXPECT_EQ(Items(form_.ComboBoxNumberType), Names(kNumberTypeNames));
    const QStringList fonts = Items(form_.ComboBoxFonts);
    ASSERT_GT(fonts.size(), 14);
    EXPECT_EQ(fonts.mid(0, 14), Names(kBuiltInFontNames));
    EXPECT_EQ(fonts.size(), static_cast<qsizetype>(PageNumberFontList().size()));
    EXPECT_EQ(Items(form_.ComboBoxEndPage), (QStringList{"%Custom%", "%Last_page%"}));
    EXPECT_EQ(form_.ComboBoxEndPage->currentText(), "%Last_page%");
    EXPECT_EQ(Items(form_.ComboBoxFontSize),
              (QStringList{"8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26", "28", "36", "48", "72"}));
    EXPECT_TRUE(form_.ComboBoxFontSize->isEditable());
    EXPECT_EQ(form_.ComboBoxFontSize->currentText(), "8");
    EXPECT_EQ(form_.Memo1->size(), QSize(21, 21));
    EXPECT_EQ(form_.SwatchColor(), 0) << "black";
    EXPECT_EQ(form_.EditStartNumber->text(), "1");
    EXPECT_EQ(form_.EditOffset->text(), "1");
    for (QLineEdit* margin : {form_.EditLeftMargin, form_.EditTopMargin, form_.EditRightMargin, form_.EditBottomMargin})
        EXPECT_EQ(margin->text(), "0");
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(form_.PositionButtons[i]->objectName().toStdU16String(), kPositionButtonNames[i]);
        EXPECT_TRUE(form_.PositionButtons[i]->isCheckable());
    }
    EXPECT_TRUE(form_.PositionGroup->exclusive());
    EXPECT_EQ(form_.PositionButtons[7]->objectName(), "SpeedButtonBC");
    EXPECT_EQ(Pressed(), 7) << "bottom centre";

    EXPECT_EQ(Items(form_.ComboBoxView), Names(kViewNames));
    EXPECT_EQ(Items(form_.ComboBoxMagnification), Names(kMagnificationNames));
    EXPECT_EQ(form_.ComboBoxMagnification->currentText(), "Default");
    EXPECT_EQ(form_.EditOpentoPage->text(), "1");
}

TEST_F(SettingsDialogTest, AFreshUserSeesTheDefaultsAndNothingIsWritten) {
    form_.Open();
    EXPECT_EQ(form_.PageControl1->currentIndex(), 2);
    EXPECT_FALSE(form_.CheckBoxSecurity->isChecked());
    EXPECT_FALSE(form_.PanelPageNum->isEnabled());
    EXPECT_FALSE(form_.EditUserPassword->isEnabled());
    EXPECT_FALSE(form_.PanelProperties->isEnabled());
    EXPECT_FALSE(form_.EditOwnerPassword->isEnabled());
    // The rights can be chosen without an owner password: a user password alone carries them.
    for (QWidget* right : std::initializer_list<QWidget*>{form_.ComboBoxPrint, form_.ComboBoxChange,
                                                          form_.CheckBoxCopy, form_.CheckBoxCopyAccess})
        EXPECT_TRUE(right->isEnabled()) << right->metaObject()->className();
    EXPECT_EQ(form_.ComboBoxEndPage->currentText(), "%Last_page%");
    EXPECT_TRUE(form_.Messages.empty());
    EXPECT_EQ(RawSetting(u"Security"), u"<no key>") << "showing the dialog does not make the key";

    form_.CheckBoxSecurity->setChecked(true);
    form_.CheckBoxUserPassword->setChecked(true);
    form_.EditUserPassword->setText("open");
    form_.ComboBoxPrint->setCurrentIndex(1);
    form_.ComboBoxChange->setCurrentIndex(4);
    form_.CheckBoxCopy->setChecked(true);
    form_.BitBtnOKClick();
    EXPECT_EQ(form_.result(), QDialog::Accepted);
    EXPECT_EQ(RawSetting(u"OwnerPass"), u"0");
    EXPECT_EQ(RawSetting(u"Printing"), u"1");
    EXPECT_EQ(RawSetting(u"Changing"), u"4");
    EXPECT_EQ(RawSetting(u"Copy"), u"-1");
}

// Every control set away from its default, OK, and a new dialog shows them all again from the store.
TEST_F(SettingsDialogTest, EveryControlGoesToTheStoreAndComesBack) {
    const auto& fonts = PageNumberFontList();
    const int installed = static_cast<int>(fonts.size()) - 1;
    {
        TTestFormSettings form;
        form.Open();
        form.PageControl1->setCurrentIndex(1);
        form.CheckBoxSecurity->setChecked(true);
        form.ComboBoxCompatibility->setCurrentIndex(3);
        form.CheckBoxUserPassword->setChecked(true);
        form.EditUserPassword->setText(" open sesame ");
        form.CheckBoxOwnerPassword->setChecked(true);
        form.EditOwnerPassword->setText("owner\u00e9");
        form.ComboBoxPrint->setCurrentIndex(1);
        form.ComboBoxChange->setCurrentIndex(2);
        form.CheckBoxCopy->setChecked(true);
        form.CheckBoxCopyAccess->setChecked(true);
        form.CheckBoxProperties->setChecked(true);
        form.EditTitle->setText("  Quarterly report ");
        form.EditSubject->setText("Figures");
        form.EditAuthor->setText("Ana Lima");
        form.MemoKeywords->setPlainText("sales\nQ3");
        form.CheckBoxPageNumber->setChecked(true);
        form.ComboBoxNumberType->setCurrentIndex(2);
        form.ComboBoxFonts->setCurrentIndex(installed);
        form.EditStartNumber->setText("3");
        form.EditOffset->setText("12");
        form.ComboBoxEndPage->setCurrentIndex(0);
        form.ComboBoxEndPage->setEditText("40");
        form.ComboBoxFontSize->setCurrentIndex(15);
        form.ColorToChoose = 0x336699;
        form.BtnColorsBoxClick();
        QTest::mouseClick(form.PositionButtons[0], Qt::LeftButton);
        form.EditLeftMargin->setText("10");
        form.EditTopMargin->setText("20");
        form.EditRightMargin->setText("30");
        form.EditBottomMargin->setText("40");
        form.ComboBoxView->setCurrentIndex(1);
        form.ComboBoxMagnification->setCurrentIndex(8);
        form.EditOpentoPage->setText("5");
        form.BitBtnOKClick();
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_TRUE(form.Messages.empty());
    }
    const std::vector<std::pair<std::u16string, std::u16string>> stored = {
        {u"ActivePageIndex", u"1"}, {u"Security", u"-1"}, {u"Level", u"3"}, {u"UserPass", u"-1"},
        {u"OwnerPass", u"-1"}, {u"Printing", u"1"}, {u"Changing", u"2"}, {u"Copy", u"-1"}, {u"CopyAccess", u"-1"},
        {u"Properties", u"-1"}, {u"Title", u"Quarterly report"}, {u"Subject", u"Figures"}, {u"Author", u"Ana Lima"},
        {u"Keywords", u"sales\r\nQ3"}, {u"PageNumber", u"-1"}, {u"StartPage", u"3"}, {u"EndPage", u"40"},
        {u"Offset", u"12"}, {u"TypePgNum", u"2"}, {u"FontPgNum", Utf8ToUtf16(std::to_string(installed))},
        {u"SizePgNum", u"15"}, {u"TopMargin", u"20"}, {u"LeftMargin", u"10"}, {u"RightMargin", u"30"},
        {u"BottomMargin", u"40"}, {u"ColorPgNum", u"$00336699"}, {u"wWPosition", u"SpeedButtonTL"}, {u"View", u"1"},
        {u"Magnification", u"8"}, {u"OpentoPage", u"5"}};
    for (const auto& [name, value] : stored) EXPECT_EQ(testing::U8(RawSetting(name)), testing::U8(value)) << testing::U8(name);
    // The passwords as typed, blanks and all, and only protected.
    EXPECT_EQ(ReadSetting(u"OpenPassword"), u" open sesame ");
    EXPECT_EQ(ReadSetting(u"OwnerPassword"), u"owner\u00e9");
    for (const char16_t* name : {u"OpenPassword", u"OwnerPassword"})
        EXPECT_TRUE(RawSetting(name).starts_with(kProtectedPrefix)) << testing::U8(name);

    TTestFormSettings again;
    again.Open();
    EXPECT_EQ(again.PageControl1->currentIndex(), 1);
    EXPECT_TRUE(again.CheckBoxSecurity->isChecked());
    EXPECT_EQ(again.ComboBoxCompatibility->currentIndex(), 3);
    EXPECT_TRUE(again.CheckBoxUserPassword->isChecked());
    EXPECT_TRUE(again.EditUserPassword->isEnabled());
    EXPECT_EQ(again.EditUserPassword->text(), " open sesame ");
    EXPECT_TRUE(again.CheckBoxOwnerPassword->isChecked());
    EXPECT_TRUE(again.PanelOwner->isEnabled());
    EXPECT_EQ(again.EditOwnerPassword->text(), "owner\u00e9");
    EXPECT_EQ(again.ComboBoxPrint->currentIndex(), 1);
    EXPECT_EQ(again.ComboBoxChange->currentIndex(), 2);
    EXPECT_TRUE(again.CheckBoxCopy->isChecked());
    EXPECT_TRUE(again.CheckBoxCopyAccess->isChecked());
    EXPECT_TRUE(again.CheckBoxProperties->isChecked());
    EXPECT_TRUE(again.PanelProperties->isEnabled());
    EXPECT_EQ(again.EditTitle->text(), "Quarterly report");
    EXPECT_EQ(again.EditSubject->text(), "Figures");
    EXPECT_EQ(again.EditAuthor->text(), "Ana Lima");
    EXPECT_EQ(again.MemoKeywords->toPlainText(), "sales\nQ3");
    EXPECT_TRUE(again.CheckBoxPageNumber->isChecked());
    EXPECT_TRUE(again.PanelPageNum->isEnabled());
    EXPECT_EQ(again.ComboBoxNumberType->currentIndex(), 2);
    EXPECT_EQ(again.ComboBoxFonts->currentIndex(), installed);
    EXPECT_EQ(again.EditStartNumber->text(), "3");
    EXPECT_EQ(again.EditOffset->text(), "12");
    EXPECT_TRUE(again.ComboBoxEndPage->isEditable());
    EXPECT_EQ(again.ComboBoxEndPage->currentText(), "40");
    EXPECT_EQ(again.ComboBoxFontSize->currentText(), "72");
    EXPECT_EQ(again.SwatchColor(), 0x336699);
    EXPECT_EQ(again.PreviewColorRed, 0x99);
    EXPECT_EQ(again.PreviewColorGreen, 0x66);
    EXPECT_EQ(again.PreviewColorBlue, 0x33);
    EXPECT_EQ(Pressed(), 7) << "the fixture's own dialog";
    EXPECT_EQ(again.PositionGroup->checkedId(), 0);
    EXPECT_EQ(again.EditLeftMargin->text(), "10");
    EXPECT_EQ(again.EditTopMargin->text(), "20");
    EXPECT_EQ(again.EditRightMargin->text(), "30");
    EXPECT_EQ(again.EditBottomMargin->text(), "40");
    EXPECT_EQ(again.ComboBoxView->currentIndex(), 1);
    EXPECT_EQ(again.ComboBoxMagnification->currentIndex(), 8);
    EXPECT_EQ(again.EditOpentoPage->text(), "5");
    EXPECT_TRUE(again.Messages.empty());

    // A second OK keeps the custom end page.
    again.BitBtnOKClick();
    EXPECT_EQ(RawSetting(u"EndPage"), u"40");
}

TEST_F(SettingsDialogTest, CancelStoresNothingButAPositionClick) {
    WriteRawSetting(u"PageNumber", u"0");
    WriteRawSetting(u"Title", u"Kept");
    form_.Open();
    form_.CheckBoxPageNumber->setChecked(true);
    form_.CheckBoxProperties->setChecked(true);
    form_.EditTitle->setText("Changed");
    QTest::mouseClick(form_.PositionButtons[2], Qt::LeftButton);
    form_.BitBtnCancelClick();
    EXPECT_EQ(form_.result(), QDialog::Rejected);
    EXPECT_EQ(RawSetting(u"PageNumber"), u"0");
    EXPECT_EQ(RawSetting(u"Title"), u"Kept");
    EXPECT_EQ(RawSetting(u"Properties"), u"");
    EXPECT_EQ(RawSetting(u"wWPosition"), u"SpeedButtonTR") << "a position click is stored at once";
}

TEST_F(SettingsDialogTest, SwitchedOffSectionsKeepWhatWasStored) {
    WriteRawSetting(u"Title", u"Old title");
    WriteRawSetting(u"Offset", u"9");
    WriteRawSetting(u"Level", u"1");
    form_.Open();
    form_.EditTitle->setText("New title");
    form_.EditOffset->setText("5");
    form_.ComboBoxCompatibility->setCurrentIndex(0);
    form_.BitBtnOKClick();
    EXPECT_EQ(RawSetting(u"Properties"), u"0");
    EXPECT_EQ(RawSetting(u"Title"), u"Old title");
    EXPECT_EQ(RawSetting(u"PageNumber"), u"0");
    EXPECT_EQ(RawSetting(u"Offset"), u"9");
    EXPECT_EQ(RawSetting(u"Security"), u"0");
    EXPECT_EQ(RawSetting(u"Level"), u"1");
}

// Security is checked before anything is stored, so a refused OK followed by Cancel leaves the store as it
// was.
TEST_F(SettingsDialogTest, APasswordIsNeededAndNothingIsStoredWithoutOne) {
    WriteRawSetting(u"Security", u"0");
    WriteRawSetting(u"ActivePageIndex", u"3");
    struct TCase {
        bool User, Owner;
        QString UserText, OwnerText;
        bool Accepted;
    };
    const std::vector<TCase> cases = {
        {false, false, "", "", false},
        {true, false, "   ", "", false},
        {false, true, "", "\t", false},
        {true, true, "pw", "", false},
        {true, false, "pw", "", true},
        {false, true, "", "pw", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.UserText.toStdString() + "/" + c.OwnerText.toStdString());
        TTestFormSettings form;
        form.Open();
        form.CheckBoxSecurity->setChecked(true);
        form.CheckBoxUserPassword->setChecked(c.User);
        form.EditUserPassword->setText(c.UserText);
        form.CheckBoxOwnerPassword->setChecked(c.Owner);
        form.EditOwnerPassword->setText(c.OwnerText);
        form.BitBtnOKClick();
        if (c.Accepted) {
            EXPECT_EQ(form.result(), QDialog::Accepted);
            EXPECT_EQ(RawSetting(u"Security"), u"-1");
            WriteRawSetting(u"Security", u"0");
            continue;
        }
        EXPECT_THAT(form.Messages, ElementsAre("You must select a password!|Warning"));
        EXPECT_TRUE(form.isVisible()) << "the dialog stays open";
        form.BitBtnCancelClick();
        EXPECT_EQ(RawSetting(u"Security"), u"0");
        EXPECT_EQ(RawSetting(u"ActivePageIndex"), u"3");
    }
}

TEST_F(SettingsDialogTest, TheEndPage) {
    form_.Open();
    form_.CheckBoxPageNumber->setChecked(true);
    form_.ComboBoxEndPage->setCurrentIndex(0);
    EXPECT_TRUE(form_.ComboBoxEndPage->isEditable());
    EXPECT_EQ(form_.ComboBoxEndPage->currentText(), "") << "a page number is typed in place of the entry";
    form_.BitBtnOKClick();
    EXPECT_EQ(RawSetting(u"EndPage"), u"999999") << "an empty custom end page is the last page";

    form_.Open();
    EXPECT_FALSE(form_.ComboBoxEndPage->isEditable()) << "999999 shows as the last page";
    form_.ComboBoxEndPage->setCurrentIndex(0);
    TypeInto(form_.ComboBoxEndPage->lineEdit(), "1x2");
    EXPECT_EQ(form_.ComboBoxEndPage->currentText(), "12");
    form_.BitBtnOKClick();
    EXPECT_EQ(RawSetting(u"EndPage"), u"12");

    form_.Open();
    EXPECT_EQ(form_.ComboBoxEndPage->currentText(), "12");
    form_.ComboBoxEndPage->setCurrentIndex(1);
    EXPECT_FALSE(form_.ComboBoxEndPage->isEditable());
    form_.BitBtnOKClick();
    EXPECT_EQ(RawSetting(u"EndPage"), u"999999");
}

TEST_F(SettingsDialogTest, ATypedSizeIsStoredAsItself) {
    form_.Open();
    form_.CheckBoxPageNumber->setChecked(true);
    TypeInto(form_.ComboBoxFontSize->lineEdit(), "15");
    form_.BitBtnOKClick();
    EXPECT_EQ(RawSetting(u"SizePgNum"), u"-1");
    EXPECT_EQ(RawSetting(kTypedSizeSetting), u"15");

    form_.Open();
    EXPECT_EQ(form_.ComboBoxFontSize->currentText(), "15");
    TypeInto(form_.ComboBoxFontSize->lineEdit(), "12");
    form_.BitBtnOKClick();
    EXPECT_EQ(RawSetting(u"SizePgNum"), u"4") << "a size of the list keeps its index";
}

TEST_F(SettingsDialogTest, NumberFieldsTakeDigitsOnly) {
    form_.Open();
    form_.CheckBoxPageNumber->setChecked(true);
    TypeInto(form_.EditStartNumber, "");
    EXPECT_EQ(form_.EditStartNumber->text(), "1") << "deleting the whole start number gives 1";
    TypeInto(form_.EditOffset, "0");
    EXPECT_EQ(form_.EditOffset->text(), "1");
    TypeInto(form_.EditTopMargin, "0");
    EXPECT_EQ(form_.EditTopMargin->text(), "0") << "a margin of 0 stays";
    QTest::keyClicks(form_.EditTopMargin, "a-+.5");
    EXPECT_EQ(form_.EditTopMargin->text(), "05") << "letters and signs do nothing";
    TypeInto(form_.EditLeftMargin, "");
    EXPECT_EQ(form_.EditLeftMargin->text(), "0");
    TypeInto(form_.ComboBoxFontSize->lineEdit(), "");
    EXPECT_EQ(form_.ComboBoxFontSize->currentText(), "1");
    TypeInto(form_.EditOpentoPage, "0");
    EXPECT_EQ(form_.EditOpentoPage->text(), "1");
    TypeInto(form_.EditOffset, "12345678901234");
    EXPECT_EQ(form_.EditOffset->text(), "123456789") << "every number fits 32 bits";
}

TEST_F(SettingsDialogTest, StoredValuesThatCannotBeShownAreSaid) {
    WriteRawSetting(u"Level", u"abc");
    WriteRawSetting(u"FontPgNum", u"99999");
    WriteRawSetting(u"StartPage", u"-4");
    WriteRawSetting(u"Title", u"Still shown");
    form_.Open();
    ASSERT_EQ(form_.Messages.size(), 1u);
    EXPECT_THAT(form_.Messages[0], HasSubstr("Level: 'abc' is not a valid integer value"));
    EXPECT_THAT(form_.Messages[0], HasSubstr("FontPgNum: '99999' is not an entry of the list"));
    EXPECT_THAT(form_.Messages[0], HasSubstr("StartPage"));
    EXPECT_EQ(form_.ComboBoxCompatibility->currentIndex(), 2);
    EXPECT_EQ(form_.EditTitle->text(), "Still shown");
}

TEST_F(SettingsDialogTest, TheSwitchesEnableTheirControls) {
    form_.PageControl1->setCurrentIndex(0);
    form_.CheckBoxOwnerPassword->setChecked(true);
    EXPECT_TRUE(form_.PanelOwner->isEnabled());
    EXPECT_TRUE(form_.EditOwnerPassword->isEnabled());
    form_.CheckBoxOwnerPassword->setChecked(false);
    EXPECT_FALSE(form_.EditOwnerPassword->isEnabled());
    form_.CheckBoxUserPassword->setChecked(true);
    EXPECT_TRUE(form_.EditUserPassword->isEnabled());
    form_.CheckBoxProperties->setChecked(true);
    EXPECT_TRUE(form_.EditTitle->isEnabled());
    form_.CheckBoxPageNumber->setChecked(true);
    EXPECT_TRUE(form_.EditLeftMargin->isEnabled());
    EXPECT_TRUE(form_.PositionButtons[0]->isEnabled());
    form_.CheckBoxPageNumber->setChecked(false);
    EXPECT_FALSE(form_.ComboBoxFonts->isEnabled());
    EXPECT_FALSE(form_.PositionButtons[0]->isEnabled());
}

// The batch writes the stored rights with whichever password is set, so they stay open to choose: ticking
// and unticking the owner box, and showing the dialog again, leave them usable; only the owner password
// follows its box.
TEST_F(SettingsDialogTest, TheRightsStayUsableWithAUserPasswordAlone) {
    const auto rightsEnabled = [this] {
        for (QWidget* right : std::initializer_list<QWidget*>{form_.ComboBoxPrint, form_.ComboBoxChange,
                                                              form_.CheckBoxCopy, form_.CheckBoxCopyAccess})
            if (!right->isEnabled()) return false;
        return true;
    };
    form_.Open();
    form_.PageControl1->setCurrentIndex(0);
    form_.CheckBoxSecurity->setChecked(true);
    form_.CheckBoxUserPassword->setChecked(true);
    form_.EditUserPassword->setText("open");
    QTest::mouseClick(form_.CheckBoxOwnerPassword, Qt::LeftButton);
    EXPECT_TRUE(form_.EditOwnerPassword->isEnabled());
    QTest::mouseClick(form_.CheckBoxOwnerPassword, Qt::LeftButton);
    EXPECT_FALSE(form_.CheckBoxOwnerPassword->isChecked());
    EXPECT_FALSE(form_.EditOwnerPassword->isEnabled());
    EXPECT_TRUE(rightsEnabled()) << "after ticking and unticking the owner box";
    form_.ComboBoxPrint->setCurrentIndex(2);
    form_.CheckBoxCopy->setChecked(true);
    form_.BitBtnOKClick();
    ASSERT_EQ(form_.result(), QDialog::Accepted);
    EXPECT_EQ(RawSetting(u"OwnerPass"), u"0");
    EXPECT_EQ(RawSetting(u"Printing"), u"2");
    EXPECT_EQ(RawSetting(u"Copy"), u"-1");

    form_.Open();
    EXPECT_TRUE(rightsEnabled()) << "when the dialog is shown again";
    EXPECT_EQ(form_.ComboBoxPrint->currentIndex(), 2);
    EXPECT_FALSE(form_.EditOwnerPassword->isEnabled());
    TTestFormSettings fresh;
    fresh.Open();
    EXPECT_FALSE(fresh.EditOwnerPassword->isEnabled());
    EXPECT_TRUE(fresh.CheckBoxCopy->isEnabled() && fresh.ComboBoxPrint->isEnabled());
}

// ---- The preview ----

// The pixels of Image whose colour is near Red, Green, Blue.
QRect AreaOfColour(const QImage& image, QRgb colour) {
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (std::abs(qRed(pixel) - qRed(colour)) < 40 && std::abs(qGreen(pixel) - qGreen(colour)) < 40 &&
                std::abs(qBlue(pixel) - qBlue(colour)) < 40)
                area = area.united(QRect(x, y, 1, 1));
        }
    return area;
}

TEST_F(SettingsDialogTest, ThePreviewIsDrawnFromActivationOn) {
    form_.FormShow();
    form_.CheckBoxPageNumber->setChecked(true);
    form_.EditOffset->setText("5");
    EXPECT_EQ(form_.PreviewCount(), 0) << "nothing is drawn before the activation";
    form_.FormActivate();
    EXPECT_EQ(form_.PreviewCount(), 1);
    const int before = form_.PreviewCount();
    form_.ComboBoxNumberType->setCurrentIndex(1);
    form_.ComboBoxFonts->setCurrentIndex(8);
    form_.EditOffset->setText("6");
    form_.EditBottomMargin->setText("30");
    QTest::mouseClick(form_.PositionButtons[4], Qt::LeftButton);
    EXPECT_EQ(form_.PreviewCount(), before + 5) << "each change draws once";
}

// The rendered sample page: the number at 72 points in the chosen colour where the position says, inside
// the margins, and the margin rectangle marked on the image.
TEST_F(SettingsDialogTest, ThePreviewShowsTheRenderedPage) {
    WriteRawSetting(u"PageNumber", u"-1");
    WriteRawSetting(u"ColorPgNum", u"clRed");
    WriteRawSetting(u"wWPosition", u"speedbuttonTL");
    WriteRawSetting(u"LeftMargin", u"50");
    WriteRawSetting(u"TopMargin", u"60");
    WriteRawSetting(u"RightMargin", u"70");
    WriteRawSetting(u"BottomMargin", u"80");
    WriteRawSetting(u"Offset", u"4");
    form_.Open();
    EXPECT_EQ(Pressed(), 0) << "the stored position, in any letter case";
    const QImage image = form_.ImageEnView1->Image();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(612, 792)) << "one point a pixel";
    EXPECT_EQ(form_.ImageEnView1->Selection(), QRect(50, 60, 612 - 70 - 50, 792 - 80 - 60));
    ASSERT_TRUE(testing::RendererDrawsText(image)) << "the preview shows the rendered sample page";
    // A 72-point "4" in Courier starts at the left margin and reaches at most its ascent below the top.
    const QRect red = AreaOfColour(image, qRgb(255, 0, 0));
    ASSERT_FALSE(red.isEmpty());
    EXPECT_NEAR(red.left(), 50, 12);
    EXPECT_NEAR(red.top(), 60, 12);
    EXPECT_LT(red.right(), 50 + 45);
    EXPECT_LT(red.bottom(), 60 + 60);
    // The sample text is there too, in black.
    EXPECT_FALSE(AreaOfColour(image, qRgb(0, 0, 0)).isEmpty());

    form_.EditBottomMargin->setText("0");
    QTest::mouseClick(form_.PositionButtons[8], Qt::LeftButton);
    const QRect moved = AreaOfColour(form_.ImageEnView1->Image(), qRgb(255, 0, 0));
    EXPECT_NEAR(moved.right(), 612 - 70, 12);
    EXPECT_GT(moved.bottom(), 792 - 20) << "on the bottom edge, the descent below it cut";
    EXPECT_EQ(form_.ImageEnView1->Selection(), QRect(50, 60, 612 - 70 - 50, 792 - 60));
}

// The margin rectangle is the view's selection; the user drags its edges and corners within the image.
TEST_F(SettingsDialogTest, TheSelectionCanBeResized) {
    WriteRawSetting(u"LeftMargin", u"100");
    WriteRawSetting(u"TopMargin", u"100");
    WriteRawSetting(u"RightMargin", u"112");
    WriteRawSetting(u"BottomMargin", u"92");
    form_.Open();
    TImageView& view = *form_.ImageEnView1;
    const QRect margins(100, 100, 400, 600);
    ASSERT_EQ(view.Selection(), margins);
    const QRectF area = view.ImageArea();
    const double scale = area.width() / view.Image().width();
    // Image pixels to view pixels.
    const auto at = [&](double x, double y) { return QPointF(area.left() + x * scale, area.top() + y * scale); };
    const auto send = [&](QEvent::Type type, QPointF point) {
        QMouseEvent event(type, point, view.mapToGlobal(point), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
    };
    struct TCase {
        const char* What;
        QPointF From, To;
        QRect Expected;
    };
    const std::vector<TCase> cases = {
        {"the right edge", at(500, 400), at(300, 400), QRect(100, 100, 200, 600)},
        {"the top-left corner", at(100, 100), at(40, 20), QRect(40, 20, 460, 680)},
        {"the bottom edge beyond the image", at(300, 700), at(300, 2000), QRect(100, 100, 400, 692)},
        {"the left edge past the right one", at(100, 300), at(560, 300), QRect(499, 100, 1, 600)},
        {"inside, away from the edges", at(300, 400), at(350, 450), margins},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        view.SetSelection(margins);
        send(QEvent::MouseButtonPress, c.From);
        send(QEvent::MouseMove, (c.From + c.To) / 2);
        send(QEvent::MouseMove, c.To);
        send(QEvent::MouseButtonRelease, c.To);
        EXPECT_EQ(view.Selection(), c.Expected);
        send(QEvent::MouseMove, c.From + QPointF(7, 7));
        EXPECT_EQ(view.Selection(), c.Expected) << "a move after the release drags nothing";
    }
}

TEST_F(SettingsDialogTest, TheViewChangesWhenThePositionChanges) {
    form_.Open();
    form_.CheckBoxPageNumber->setChecked(true);
    ASSERT_TRUE(testing::RendererDrawsText(form_.ImageEnView1->Image()));
    const QImage before = form_.ImageEnView1->grab().toImage();
    QTest::mouseClick(form_.PositionButtons[0], Qt::LeftButton);
    const QImage after = form_.ImageEnView1->grab().toImage();
    EXPECT_EQ(before.size(), after.size());
    EXPECT_NE(before, after);
    QTest::mouseClick(form_.PositionButtons[7], Qt::LeftButton);
    EXPECT_EQ(form_.ImageEnView1->grab().toImage(), before) << "back where it was";
    form_.ColorToChoose = 0x0000FF;
    form_.BtnColorsBoxClick();
    EXPECT_NE(form_.ImageEnView1->grab().toImage(), before) << "a new colour";
    EXPECT_EQ(form_.SwatchColor(), 0x0000FF);
    EXPECT_EQ(form_.PreviewColorRed, 0xFF);
    form_.ColorToChoose.reset();
    const int drawn = form_.PreviewCount();
    form_.BtnColorsBoxClick();
    EXPECT_EQ(form_.PreviewCount(), drawn) << "a cancelled colour dialog changes nothing";
    EXPECT_EQ(form_.SwatchColor(), 0x0000FF);
}

// A change that is not typed says it once the change has been handled, not inside its handler.
TEST_F(SettingsDialogTest, ARomanNumberOutOfRangeIsSaidAfterTheChange) {
    form_.Open();
    form_.ComboBoxNumberType->setCurrentIndex(2);
    form_.EditOffset->setText("3999");
    QCoreApplication::processEvents();
    EXPECT_TRUE(form_.Messages.empty());
    form_.EditOffset->setText("4000");
    EXPECT_TRUE(form_.Messages.empty()) << "not from inside the change's handler";
    QCoreApplication::processEvents();
    EXPECT_THAT(form_.Messages, ElementsAre("Numbers must be between 1 and 3999|Brinvale"));
    EXPECT_EQ(form_.Beeps, 1);
    form_.ComboBoxNumberType->setCurrentIndex(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(form_.Messages.size(), 1u) << "Arabic numbers have no limit";
    // A number put right before the message came says nothing.
    form_.ComboBoxNumberType->setCurrentIndex(1);
    form_.EditOffset->setText("12");
    QCoreApplication::processEvents();
    EXPECT_EQ(form_.Messages.size(), 1u);
}

// Typing a number out of range keeps every key in the field; the message comes once, when the field is
// left, and a number put right while typing says nothing.
TEST_F(SettingsDialogTest, TypingANumberOutOfRangeLosesNoKey) {
    form_.Open();
    form_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
    form_.CheckBoxPageNumber->setChecked(true);
    form_.ComboBoxNumberType->setCurrentIndex(2);
    QCoreApplication::processEvents();
    form_.EditOffset->setFocus();
    ASSERT_TRUE(form_.EditOffset->hasFocus());
    // The keys go to the window as a user's would, one event loop turn after the other.
    const auto type = [this](const QString& keys) {
        for (const QChar key : keys) {
            QTest::keyClick(form_.windowHandle(), key.toLatin1());
            QCoreApplication::processEvents();
            EXPECT_TRUE(form_.Messages.empty()) << "no box may take the next key";
        }
    };
    QTest::keyClick(form_.windowHandle(), Qt::Key_A, Qt::ControlModifier);
    type("40000");
    EXPECT_EQ(form_.EditOffset->text(), "40000");
    QTest::keyClick(form_.windowHandle(), Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_THAT(form_.Messages, ElementsAre("Numbers must be between 1 and 3999|Brinvale"));
    EXPECT_EQ(form_.Beeps, 1);

    form_.EditOffset->setFocus();
    QTest::keyClick(form_.windowHandle(), Qt::Key_A, Qt::ControlModifier);
    form_.Messages.clear();
    type("50001");
    for (int i = 0; i < 3; ++i) QTest::keyClick(form_.windowHandle(), Qt::Key_Backspace);
    EXPECT_EQ(form_.EditOffset->text(), "50");
    QTest::keyClick(form_.windowHandle(), Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_TRUE(form_.Messages.empty()) << "50 is in range";
}

}  // namespace
}  // namespace brinvale
