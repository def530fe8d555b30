// The settings dialog: every setting of the batch on four tabs (security, document properties, page
// numbers, viewer options), loaded from the settings when it is shown and stored when "OK" is pressed, with
// a live preview of the page numbers' place.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/PageNumbering.h"
#include "app/SettingsStore.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;

namespace brinvale {

class TImageView;

// The texts of the dialog's lists, in the order of the stored indexes.
inline constexpr std::array<std::u16string_view, 4> kEncryptionLevelNames = {
    u"Acrobat 3.0 and later (40 bit-RC4)", u"Acrobat 5.0 and later (128 bit-RC4)",
    u"Acrobat 7.0 and later (128 bit-AES)", u"Acrobat 9.0 and later (256 bit-AES)"};
inline constexpr std::array<std::u16string_view, 3> kPrintingNames = {u"None", u"Low resolution (150 dpi)",
                                                                      u"High resolution"};
inline constexpr std::array<std::u16string_view, 5> kChangingNames = {
    u"None", u"Document Assembly", u"Form Filling & Signing", u"Commenting, Form Filling & Signing",
    u"All above except page extraction"};
inline constexpr std::array<std::u16string_view, 2> kViewNames = {u"Normal view", u"Show the thumbnails pane"};
inline constexpr std::array<std::u16string_view, 13> kMagnificationNames = {
    u"Default", u"Fit in window", u"Fit in width", u"1600%", u"800%", u"400%", u"200%",
    u"150%",    u"100%",          u"75%",          u"50%",   u"25%",  u"10%"};
inline constexpr std::u16string_view kEndPageCustom = u"%Custom%";
inline constexpr std::u16string_view kEndPageLast = u"%Last_page%";

class TFormSettings : public QDialog {
    Q_OBJECT

public:
    explicit TFormSettings(QWidget* Parent = nullptr);

    // The components; the dialog owns them.
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QWidget* TabSheet3;
    QWidget* TabSheet5;
    QPushButton* BitBtnOK;
    QPushButton* BitBtnCancel;

    QCheckBox* CheckBoxSecurity;
    QComboBox* ComboBoxCompatibility;
    QGroupBox* GroupBox1;
    QCheckBox* CheckBoxUserPassword;
    QLineEdit* EditUserPassword;
    QGroupBox* GroupBoxPermission;
    QCheckBox* CheckBoxOwnerPassword;
    QWidget* PanelOwner;
    QLineEdit* EditOwnerPassword;
    QComboBox* ComboBoxPrint;
    QComboBox* ComboBoxChange;
    QCheckBox* CheckBoxCopy;
    QCheckBox* CheckBoxCopyAccess;

    QCheckBox* CheckBoxProperties;
    QWidget* PanelProperties;
    QLineEdit* EditTitle;
    QLineEdit* EditSubject;
    QLineEdit* EditAuthor;
    QPlainTextEdit* MemoKeywords;

    TImageView* ImageEnView1;
    QCheckBox* CheckBoxPageNumber;
    QWidget* PanelPageNum;
    QComboBox* ComboBoxNumberType;
    QComboBox* ComboBoxFonts;
    QLineEdit* EditStartNumber;
    QLineEdit* EditOffset;
    QComboBox* ComboBoxEndPage;
    QComboBox* ComboBoxFontSize;
    QPushButton* BtnColorsBox;
    QFrame* Memo1;
    QWidget* PanelPosition;
    std::array<QToolButton*, 9> PositionButtons;  // SpeedButtonTL .. SpeedButtonBR, rows of three
    QButtonGroup* PositionGroup;
    QLineEdit* EditLeftMargin;
    QLineEdit* EditTopMargin;
    QLineEdit* EditRightMargin;
    QLineEdit* EditBottomMargin;

    QComboBox* ComboBoxView;
    QComboBox* ComboBoxMagnification;
    QLineEdit* EditOpentoPage;

    // The preview draws only while this is true: off while the controls load, on from the activation.
    bool PageNumbersEnabled = false;
    // The page-number colour the preview draws in.
    uint8_t PreviewColorBlue = 0, PreviewColorGreen = 0, PreviewColorRed = 0;

    // The handlers. FormShow runs when the dialog is shown, FormActivate right after, once per showing.
    void FormShow();
    void FormActivate();
    void BitBtnOKClick();
    void BitBtnCancelClick();
    void CheckBoxUserPasswordClick();
    void CheckBoxOwnerPasswordClick();
    void CheckBoxPropertiesClick();
    void CheckBoxPageNumberClick();
    void BtnColorsBoxClick();
    void ComboBoxNumberTypeChange();
    void ComboBoxFontsChange();
    void ComboBoxFontSizeChange();
    void EditStartNumberChange();
    void EditOffsetChange();
    void EditOpentoPageChange();
    void EditMarginChange(QLineEdit* Edit);
    void ComboBoxEndPageChange();
    void SpeedButtonClick(size_t Index);

    // The page-number colour of the swatch, 0x00BBGGRR.
    TColor SwatchColor() const { return swatchColor_; }
    void SetSwatchColor(TColor Color);
    // The pressed position button.
    TNumberPosition Position() const;
    // The preview's job from the controls as they are now.
    TPageNumberJob PreviewJob() const;
    // Renders the preview into the image view and marks the margins on it; nothing while the preview is off.
    // A number the sample cannot show is said once the change that drew it has been handled.
    void DrawPreview();
    // How many previews were drawn; lets a test see that a change drew one.
    int PreviewCount() const { return previewCount_; }

    // The settings dialog's access to the settings: its ReadRegs does not create the key.
    std::u16string ReadRegs(std::u16string_view Name);
    void WriteRegs(std::u16string_view Name, std::u16string_view Value);

protected:
    // Dialogs; the tests answer them instead of a user.
    virtual void ShowMessageBox(QMessageBox::Icon Icon, const QString& Text, const QString& Caption);
    // The colour chosen, nullopt when the dialog is cancelled.
    virtual std::optional<TColor> ChooseColor(TColor Initial);
    virtual void Beep();

    void showEvent(QShowEvent* Event) override;

private:
    void CreateComponents();
    void CreateSecurityTab();
    void CreatePropertiesTab();
    void CreatePageNumberTab();
    void CreateViewerTab();
    void MarkMargins();
    // DrawPreview for a change typed in Field: while Field has the focus, the message waits until it is left.
    void DrawPreviewWhileTyping(QLineEdit* Field);
    // Says the pending out-of-range message from the event loop, once.
    void PostRomanNotice();
    // A number field's text becomes Replacement when it is empty (or "0" when ZeroToo).
    static void ReplaceEmpty(QLineEdit* Edit, bool ZeroToo, const QString& Replacement);
    void StoreSettings();
    bool EndPageIsCustom() const;
    // The size as it will be stored: the list's index, or kTypedSizeIndex with the typed size.
    std::pair<int32_t, std::u16string> FontSizeSetting() const;

    TColor swatchColor_ = 0;
    int previewCount_ = 0;
    int showing_ = 0;
    // The preview shows a number out of the Roman range that has not been said yet.
    bool romanNoticePending_ = false;
    QLineEdit* typedField_ = nullptr;
};

}  // namespace brinvale
