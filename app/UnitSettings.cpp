/*
 * A settings dialog with four tabs (security, document properties, page numbers, viewer) that
 * loads its controls from stored settings, draws a live page-number preview and writes the choices
 * back. Each showing runs showEvent, then FormShow, which fills the controls with previews held
 * off, and then a deferred FormActivate, which restores the position button and draws the first
 * preview. Most page-number edits end in DrawPreview, which renders a job built from the current
 * controls, marks the margins and may post a deferred Roman-number message. OK checks the security
 * choices before StoreSettings writes anything, and only ticked sections write their values; the
 * position button is stored as soon as it is clicked.
 */
#include "app/UnitSettings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "app/PagePreview.h"
#include "platform/PlatformRegistry.h"

namespace brinvale {
namespace {

// The client area is fixed to this size in the constructor, and every control below is placed by
// absolute coordinates inside it.
constexpr int kClientWidth = 570;
constexpr int kClientHeight = 393;
// Number fields hold at most this many digits, so that every stored number reads back as a 32-bit value.
constexpr int kMaxDigits = 9;
// A typed page-number size has at most this many digits (up to 9999 points).
constexpr int kMaxSizeDigits = 4;
// The compatibility list starts on this index when no "Level" setting is stored.
constexpr int kDefaultLevel = 2;
// The page-number tab is the third one added in CreateComponents (Security 0, Properties 1, Page
// Number 2, Viewer 3), so it is the tab shown when no "ActivePageIndex" is stored.
constexpr int kPageNumberTab = 2;

// The explicit size is passed so that the view does not need a terminating zero; the cast turns
// the view's size_t into Qt's signed length.
QString ToQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string FromQString(const QString& text) { return text.toStdU16String(); }

// Blanks and control characters off both ends: stored texts are kept trimmed.
QString Trimmed(const QString& text) {
    // Every character at or below the space code, control characters included, counts as blank
    // here, so " 12\t" becomes "12".
    qsizetype first = 0, last = text.size();
    while (first < last && text[first].unicode() <= u' ') ++first;
    while (last > first && text[last - 1].unicode() <= u' ') --last;
    return text.mid(first, last - first);
}

// An empty view passes, because the loop never runs; callers that need a non-empty value must
// handle that case themselves, as the SizePgNum loader does.
bool AllDigits(std::u16string_view text) {
    for (const char16_t c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// The value of a digits-only field; 0 for an empty one.
int32_t FieldNumber(const QLineEdit* Edit) {
    // An empty field, or text that does not convert, makes toInt fail and gives 0, so a cleared
    // margin field counts as no margin.
    bool ok = false;
    const int value = Trimmed(Edit->text()).toInt(&ok);
    return ok ? value : 0;
}

// The exception is caught in FormShow, which names the setting and lists the message in its
// warning instead of stopping the load.
[[noreturn]] void RaiseNotAnEntry(std::u16string_view Value) {
    throw EConvertError("'" + Utf16ToUtf8(Value) + "' is not an entry of the list");
}

// A number field's stored text: digits only, and no more than the field holds.
void CheckDigits(std::u16string_view Value, int MaxDigits) {
    // Nine digits allow at most 999,999,999, which is below the 32-bit limit of 2,147,483,647, so
    // a stored field always converts back. Example: "1234567890" has ten digits and is refused.
    if (!AllDigits(Value) || Value.size() > static_cast<size_t>(MaxDigits))
        throw EConvertError("'" + Utf16ToUtf8(Value) + "' is not a valid number of the field");
}

// The pattern allows the empty string, so a field can be cleared while typing; the change handlers
// then put a default back in.
QValidator* DigitsOnly(QObject* Parent) {
    return new QRegularExpressionValidator(QRegularExpression("[0-9]*"), Parent);
}

// adjustSize gives the label the width of its text, since only its position is given.
QLabel* MakeLabel(const QString& Text, QWidget* Parent, int Left, int Top) {
    auto* label = new QLabel(Text, Parent);
    label->move(Left, Top);
    label->adjustSize();
    return label;
}

// Each name becomes an item in array order, so an item's index is the position of its name in
// Names, which is the index the settings store.
template <size_t N>
QComboBox* MakeList(const std::array<std::u16string_view, N>& Names, QWidget* Parent, QRect Place) {
    auto* list = new QComboBox(Parent);
    list->setGeometry(Place);
    for (const auto name : Names) list->addItem(ToQString(name));
    return list;
}

// The length limit matches kMaxDigits, so anything typed here passes CheckDigits when it is read
// back.
QLineEdit* MakeDigitsField(const QString& Text, QWidget* Parent, QRect Place) {
    auto* edit = new QLineEdit(Text, Parent);
    edit->setGeometry(Place);
    edit->setValidator(DigitsOnly(edit));
    edit->setMaxLength(kMaxDigits);
    return edit;
}

QCheckBox* MakeCheckBox(const QString& Text, QWidget* Parent, int Left, int Top, bool Bold = false) {
    auto* box = new QCheckBox(Text, Parent);
    box->move(Left, Top);
    // The font is set before adjustSize, so the box is sized for the bold text, which is wider.
    if (Bold) {
        QFont font = box->font();
        font.setBold(true);
        box->setFont(font);
    }
    box->adjustSize();
    return box;
}

// The glyph of a position button: a page with a mark where the number goes.
QIcon PositionGlyph(TNumberPosition Position) {
    // The page is 18 by 22 pixels; its outline is drawn at 17 by 21 so that the pen's right and
    // bottom edges stay inside the pixmap.
    QPixmap glyph(18, 22);
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.setBrush(Qt::white);
    painter.drawRect(0, 0, 17, 21);
    // Each column moves the 3-pixel mark 5 pixels right and each row 7 pixels down; for example a
    // Column of 2 and a Row of 2 put it at (13, 17), inside the page.
    const int x = 3 + static_cast<int>(Position.Column) * 5;
    const int y = 3 + static_cast<int>(Position.Row) * 7;
    painter.fillRect(x, y, 3, 3, QColor(0x1F, 0x5F, 0xBF));
    return QIcon(glyph);
}

}  // namespace

// The fixed-size hint and setFixedSize together keep the dialog from being resized;
// CreateComponents builds every control before the dialog can be shown.
TFormSettings::TFormSettings(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setWindowTitle("Settings");
    setFixedSize(kClientWidth, kClientHeight);
    CreateComponents();
}

// ---- Building the dialog (FormCreate) ----

void TFormSettings::CreateComponents() {
    // The tabs are created in the order that fixes their indexes, and the stored "ActivePageIndex"
    // refers to them.
    PageControl1 = new QTabWidget(this);
    PageControl1->setGeometry(6, 8, 556, 346);
    CreateSecurityTab();
    CreatePropertiesTab();
    CreatePageNumberTab();
    CreateViewerTab();
    PageControl1->setCurrentIndex(kPageNumberTab);

    BitBtnOK = new QPushButton("OK", this);
    BitBtnOK->setGeometry(406, 362, 75, 25);
    // OK is the default button, so Enter in a field runs the OK checks.
    BitBtnOK->setDefault(true);
    BitBtnCancel = new QPushButton("Cancel", this);
    BitBtnCancel->setGeometry(487, 362, 75, 25);
    connect(BitBtnOK, &QPushButton::clicked, this, &TFormSettings::BitBtnOKClick);
    connect(BitBtnCancel, &QPushButton::clicked, this, &TFormSettings::BitBtnCancelClick);
}

void TFormSettings::CreateSecurityTab() {
    TabSheet1 = new QWidget;
    PageControl1->addTab(TabSheet1, "Security");
    CheckBoxSecurity = MakeCheckBox("Add Security", TabSheet1, 12, 10, true);
    MakeLabel("Compatibility:", TabSheet1, 12, 42);
    // The list holds the encryption-level names in order; its index is the stored "Level" value.
    ComboBoxCompatibility = MakeList(kEncryptionLevelNames, TabSheet1, QRect(120, 38, 280, 24));
    ComboBoxCompatibility->setCurrentIndex(kDefaultLevel);

    GroupBox1 = new QGroupBox("Specify Password", TabSheet1);
    GroupBox1->setGeometry(12, 70, 526, 76);
    CheckBoxUserPassword = MakeCheckBox("Password to open pdf document:", GroupBox1, 12, 22);
    MakeLabel("User Password:", GroupBox1, 30, 50);
    EditUserPassword = new QLineEdit(GroupBox1);
    EditUserPassword->setGeometry(140, 46, 220, 22);
    EditUserPassword->setEchoMode(QLineEdit::Password);
    // The open password stays disabled until its box is ticked (CheckBoxUserPasswordClick); a
    // loaded "UserPass" setting ticks the box and so enables the field.
    EditUserPassword->setEnabled(false);

    GroupBoxPermission = new QGroupBox("Specify Permissions", TabSheet1);
    GroupBoxPermission->setGeometry(12, 150, 526, 166);
    CheckBoxOwnerPassword = MakeCheckBox("Password to restrict permissions for edit, print && copy:",
                                         GroupBoxPermission, 12, 20);
    // PanelOwner groups the owner password with the rights controls so that they share one parent
    // for layout.
    PanelOwner = new QWidget(GroupBoxPermission);
    PanelOwner->setGeometry(12, 42, 506, 120);
    MakeLabel("Owner Password:", PanelOwner, 18, 4);
    EditOwnerPassword = new QLineEdit(PanelOwner);
    EditOwnerPassword->setGeometry(140, 0, 220, 22);
    EditOwnerPassword->setEchoMode(QLineEdit::Password);
    // As the open password: a password typed here without its box ticked would be silently left out.
    EditOwnerPassword->setEnabled(false);
    MakeLabel("Printing allowed:", PanelOwner, 18, 31);
    ComboBoxPrint = MakeList(kPrintingNames, PanelOwner, QRect(140, 27, 220, 24));
    MakeLabel("Changing allowed:", PanelOwner, 18, 58);
    ComboBoxChange = MakeList(kChangingNames, PanelOwner, QRect(140, 54, 260, 24));
    CheckBoxCopy = MakeCheckBox("Enable copying of content (text, images && other content)", PanelOwner, 0, 82);
    CheckBoxCopyAccess = MakeCheckBox("Enable copying of content for Accessibility (Screen readers devices etc.)",
                                      PanelOwner, 0, 100);
    // The rights are open to choose at all times: a user password alone also carries them into the PDF.

    connect(CheckBoxUserPassword, &QCheckBox::toggled, this, &TFormSettings::CheckBoxUserPasswordClick);
    // Each box enables only its own password field; the rights controls under PanelOwner are never
    // switched here.
    connect(CheckBoxOwnerPassword, &QCheckBox::toggled, this, &TFormSettings::CheckBoxOwnerPasswordClick);
}

void TFormSettings::CreatePropertiesTab() {
    TabSheet2 = new QWidget;
    PageControl1->addTab(TabSheet2, "Properties");
    CheckBoxProperties = MakeCheckBox("Add Properties", TabSheet2, 12, 10, true);
    PanelProperties = new QWidget(TabSheet2);
    PanelProperties->setGeometry(12, 40, 526, 270);
    // Each property row is a label 4 pixels below the field's top so that the two line up, with
    // the field starting at x 80.
    const auto field = [this](const QString& Caption, int Top) {
        MakeLabel(Caption, PanelProperties, 0, Top + 4);
        auto* edit = new QLineEdit(PanelProperties);
        edit->setGeometry(80, Top, 420, 22);
        return edit;
    };
    EditTitle = field("Title:", 0);
    EditSubject = field("Subject:", 30);
    EditAuthor = field("Author:", 60);
    MakeLabel("Keywords:", PanelProperties, 0, 94);
    MemoKeywords = new QPlainTextEdit(PanelProperties);
    MemoKeywords->setGeometry(80, 90, 420, 150);
    // The whole panel is disabled until "Add Properties" is ticked; CheckBoxPropertiesClick
    // switches it.
    PanelProperties->setEnabled(false);
    connect(CheckBoxProperties, &QCheckBox::toggled, this, &TFormSettings::CheckBoxPropertiesClick);
}

void TFormSettings::CreatePageNumberTab() {
    TabSheet3 = new QWidget;
    PageControl1->addTab(TabSheet3, "Page Number");
    // The view sits to the right of the panel and shows the rendered preview page with the margins
    // marked on it.
    ImageEnView1 = new TImageView(TabSheet3);
    ImageEnView1->setGeometry(306, 2, 239, 308);
    CheckBoxPageNumber = MakeCheckBox("Add Page Number", TabSheet3, 8, 6, true);

    PanelPageNum = new QWidget(TabSheet3);
    PanelPageNum->setGeometry(4, 28, 298, 286);
    MakeLabel("Number Type:", PanelPageNum, 4, 4);
    ComboBoxNumberType = MakeList(kNumberTypeNames, PanelPageNum, QRect(100, 0, 194, 24));
    MakeLabel("Choose Font:", PanelPageNum, 4, 30);
    ComboBoxFonts = new QComboBox(PanelPageNum);
    ComboBoxFonts->setGeometry(100, 26, 194, 24);
    // The first items are the built-in fonts; PreviewJob treats an index beyond kBuiltInFontNames
    // as a font named by its text.
    for (const std::u16string& font : PageNumberFontList()) ComboBoxFonts->addItem(ToQString(font));
    MakeLabel("Starting Page:", PanelPageNum, 4, 56);
    // "Starting Page" and "Start Number" both default to 1 and are replaced by 1 when emptied or
    // set to 0 (EditStartNumberChange and EditOffsetChange).
    EditStartNumber = MakeDigitsField("1", PanelPageNum, QRect(100, 52, 50, 22));
    MakeLabel("Start Number:", PanelPageNum, 158, 56);
    EditOffset = MakeDigitsField("1", PanelPageNum, QRect(250, 52, 44, 22));
    MakeLabel("Ending Page:", PanelPageNum, 4, 82);
    ComboBoxEndPage = new QComboBox(PanelPageNum);
    ComboBoxEndPage->setGeometry(100, 78, 194, 24);
    // Index 0 is the custom entry, where a page number is typed, and index 1 is the last page,
    // which is the default.
    ComboBoxEndPage->addItems({ToQString(kEndPageCustom), ToQString(kEndPageLast)});
    ComboBoxEndPage->setCurrentIndex(1);
    ComboBoxEndPage->setInsertPolicy(QComboBox::NoInsert);
    MakeLabel("Choose Size:", PanelPageNum, 4, 108);
    ComboBoxFontSize = new QComboBox(PanelPageNum);
    ComboBoxFontSize->setGeometry(100, 104, 70, 24);
    // The size list is editable so that a size that is not listed can be typed; FontSizeSetting
    // tells a listed size from a typed one.
    ComboBoxFontSize->setEditable(true);
    ComboBoxFontSize->setInsertPolicy(QComboBox::NoInsert);
    for (const int32_t size : kPageNumberSizes) ComboBoxFontSize->addItem(QString::number(size));
    ComboBoxFontSize->setCurrentIndex(0);
    ComboBoxFontSize->lineEdit()->setValidator(DigitsOnly(ComboBoxFontSize));
    ComboBoxFontSize->lineEdit()->setMaxLength(kMaxSizeDigits);
    // With no completer a typed size is not completed to a listed one, and NoInsert keeps a typed
    // size from being added to the list.
    ComboBoxFontSize->setCompleter(nullptr);
    MakeLabel("Choose Color:", PanelPageNum, 4, 134);
    BtnColorsBox = new QPushButton("Color...", PanelPageNum);
    BtnColorsBox->setGeometry(100, 130, 70, 24);
    Memo1 = new QFrame(PanelPageNum);
    Memo1->setGeometry(178, 131, 21, 21);
    Memo1->setFrameShape(QFrame::Box);
    Memo1->setAutoFillBackground(true);
    // The swatch starts at colour 0 until FormShow loads "ColorPgNum".
    SetSwatchColor(0);

    MakeLabel("Position:", PanelPageNum, 4, 162);
    PanelPosition = new QWidget(PanelPageNum);
    PanelPosition->setGeometry(4, 180, 86, 86);
    // The group is owned by the dialog, not by a widget, and being exclusive it keeps at most one
    // position pressed.
    PositionGroup = new QButtonGroup(this);
    PositionGroup->setExclusive(true);
    for (size_t i = 0; i < PositionButtons.size(); ++i) {
        auto* button = new QToolButton(PanelPosition);
        button->setObjectName(ToQString(kPositionButtonNames[i]));
        button->setCheckable(true);
        button->setIcon(PositionGlyph(PositionOfIndex(i)));
        // The buttons form a grid of three columns, 29 pixels apart; for example index 4 goes to
        // (29, 29). Each button's group id is its index, which SpeedButtonClick and Position use.
        button->setGeometry(static_cast<int>(i % 3) * 29, static_cast<int>(i / 3) * 29, 27, 27);
        PositionGroup->addButton(button, static_cast<int>(i));
        PositionButtons[i] = button;
    }
    // The default position's button is pressed until FormActivate restores a stored "wWPosition".
    PositionButtons[IndexOfPosition(TNumberPosition{})]->setChecked(true);

    MakeLabel("Margins:", PanelPageNum, 192, 162);
    const auto margin = [this](const QString& Caption, int Top) {
        MakeLabel(Caption, PanelPageNum, 192, Top + 4);
        // Margins default to "0"; unlike the page numbers, 0 is a valid margin.
        return MakeDigitsField("0", PanelPageNum, QRect(244, Top, 50, 22));
    };
    EditLeftMargin = margin("Left:", 180);
    EditTopMargin = margin("Top:", 206);
    EditRightMargin = margin("Right:", 232);
    EditBottomMargin = margin("Bottom:", 258);
    // The panel, with the position buttons and margins inside it, is disabled until "Add Page
    // Number" is ticked.
    PanelPageNum->setEnabled(false);

    connect(CheckBoxPageNumber, &QCheckBox::toggled, this, &TFormSettings::CheckBoxPageNumberClick);
    connect(ComboBoxNumberType, &QComboBox::currentIndexChanged, this, &TFormSettings::ComboBoxNumberTypeChange);
    connect(ComboBoxFonts, &QComboBox::currentIndexChanged, this, &TFormSettings::ComboBoxFontsChange);
    // editTextChanged fires both for typed text and for a chosen item, since choosing an item sets
    // the edit text.
    connect(ComboBoxFontSize, &QComboBox::editTextChanged, this, &TFormSettings::ComboBoxFontSizeChange);
    connect(EditStartNumber, &QLineEdit::textChanged, this, &TFormSettings::EditStartNumberChange);
    connect(EditOffset, &QLineEdit::textChanged, this, &TFormSettings::EditOffsetChange);
    connect(ComboBoxEndPage, &QComboBox::currentIndexChanged, this, &TFormSettings::ComboBoxEndPageChange);
    connect(BtnColorsBox, &QPushButton::clicked, this, &TFormSettings::BtnColorsBoxClick);
    connect(PositionGroup, &QButtonGroup::idClicked, this,
            [this](int Id) { SpeedButtonClick(static_cast<size_t>(Id)); });
    for (QLineEdit* edit : {EditLeftMargin, EditTopMargin, EditRightMargin, EditBottomMargin})
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { EditMarginChange(edit); });
    // A message held back while a field was typed in is said when the field is left.
    for (QLineEdit* edit : {EditStartNumber, EditOffset, EditLeftMargin, EditTopMargin, EditRightMargin,
                            EditBottomMargin, ComboBoxFontSize->lineEdit()})
        connect(edit, &QLineEdit::editingFinished, this, [this] {
            // Leaving any typed field says a Roman-number message that DrawPreview held back while
            // that field had focus.
            if (romanNoticePending_) PostRomanNotice();
        });
}

void TFormSettings::CreateViewerTab() {
    TabSheet5 = new QWidget;
    PageControl1->addTab(TabSheet5, "Viewer");
    MakeLabel("View Option:", TabSheet5, 12, 16);
    ComboBoxView = MakeList(kViewNames, TabSheet5, QRect(120, 12, 260, 24));
    MakeLabel("Magnification:", TabSheet5, 12, 46);
    ComboBoxMagnification = MakeList(kMagnificationNames, TabSheet5, QRect(120, 42, 160, 24));
    MakeLabel("Open to page:", TabSheet5, 12, 76);
    // Emptying this field or setting it to 0 puts "1" back (EditOpentoPageChange); it draws no
    // preview.
    EditOpentoPage = MakeDigitsField("1", TabSheet5, QRect(120, 72, 60, 22));
    connect(EditOpentoPage, &QLineEdit::textChanged, this, &TFormSettings::EditOpentoPageChange);
}

// ---- Settings ----

std::u16string TFormSettings::ReadRegs(std::u16string_view Name) { return ReadSetting(Name, TKeyOpening::OpenExisting); }

// Values are passed on unchanged; FormShow and StoreSettings do all trimming and converting.
void TFormSettings::WriteRegs(std::u16string_view Name, std::u16string_view Value) { WriteSetting(Name, Value); }

// ---- Showing ----

void TFormSettings::showEvent(QShowEvent* Event) {
    // The base handler runs first so the dialog is shown before the settings are loaded.
    QDialog::showEvent(Event);
    // Spontaneous shows, such as a restore from the minimized state, come from the window system;
    // reloading then would throw away choices the user has not confirmed.
    if (Event->spontaneous()) return;
    // Loading the controls draws no previews; the activation draws the one that counts.
    PageNumbersEnabled = false;
    FormShow();
    // Once per showing: a message box of the dialog's own must not run the activation again when it closes.
    const int showing = ++showing_;
    // The zero timer runs FormActivate after the show has finished. If the dialog is shown again
    // before it fires, showing_ has moved on and only the newest timer goes ahead; a hidden dialog
    // skips it.
    QTimer::singleShot(0, this, [this, showing] {
        if (showing == showing_ && isVisible()) FormActivate();
    });
}

void TFormSettings::FormShow() {
    using TApply = std::function<void(const std::u16string& Value)>;
    // Each factory returns a loader for one control; a loader throws on a value that its control
    // cannot hold, and FormShow reports that value and moves on.
    const auto index = [](QComboBox* List) {
        return [List](const std::u16string& Value) {
            const int32_t n = SettingToInteger(Value);
            // The stored value is a list index; for a list of 4 items, "4" or "-1" is refused
            // rather than leaving the list with no selection.
            if (n < 0 || n >= List->count()) RaiseNotAnEntry(Value);
            List->setCurrentIndex(n);
        };
    };
    const auto check = [](QCheckBox* Box) {
        return [Box](const std::u16string& Value) { Box->setChecked(SettingToBoolean(Value)); };
    };
    const auto text = [](QLineEdit* Edit) {
        return [Edit](const std::u16string& Value) { Edit->setText(ToQString(Value)); };
    };
    const auto digits = [](QLineEdit* Edit) {
        return [Edit](const std::u16string& Value) {
            // The digits are checked before the text is set, because the field's validator does
            // not filter text set by code.
            CheckDigits(Value, kMaxDigits);
            Edit->setText(ToQString(Value));
        };
    };
    // The table is applied in this order, so the "PageNumber" box is set before the page-number
    // fields; none of it draws while PageNumbersEnabled is false.
    const std::vector<std::pair<std::u16string_view, TApply>> values = {
        {u"ActivePageIndex",
         [this](const std::u16string& Value) {
             // The index must name one of the tabs, 0 to 3 here.
             const int32_t n = SettingToInteger(Value);
             if (n < 0 || n >= PageControl1->count()) RaiseNotAnEntry(Value);
             PageControl1->setCurrentIndex(n);
         }},
        {u"Security", check(CheckBoxSecurity)},
        {u"Level", index(ComboBoxCompatibility)},
        {u"UserPass", check(CheckBoxUserPassword)},
        {u"OpenPassword", text(EditUserPassword)},
        {u"OwnerPass", check(CheckBoxOwnerPassword)},
        {u"OwnerPassword", text(EditOwnerPassword)},
        {u"Printing", index(ComboBoxPrint)},
        {u"Changing", index(ComboBoxChange)},
        {u"Copy", check(CheckBoxCopy)},
        {u"CopyAccess", check(CheckBoxCopyAccess)},
        {u"Properties", check(CheckBoxProperties)},
        {u"Title", text(EditTitle)},
        {u"Subject", text(EditSubject)},
        {u"Author", text(EditAuthor)},
        {u"Keywords",
         [this](const std::u16string& Value) { MemoKeywords->setPlainText(ToQString(Value).replace("\r\n", "\n")); }},
        {u"PageNumber", check(CheckBoxPageNumber)},
        {u"StartPage", digits(EditStartNumber)},
        {u"Offset", digits(EditOffset)},
        {u"TopMargin", digits(EditTopMargin)},
        {u"LeftMargin", digits(EditLeftMargin)},
        {u"RightMargin", digits(EditRightMargin)},
        {u"BottomMargin", digits(EditBottomMargin)},
        {u"TypePgNum", index(ComboBoxNumberType)},
        {u"FontPgNum", index(ComboBoxFonts)},
        {u"SizePgNum",
         [this](const std::u16string& Value) {
             // One reserved index means a typed size, kept under its own setting, instead of an
             // item of the list.
             const int32_t n = SettingToInteger(Value);
             if (n == kTypedSizeIndex) {
                 const std::u16string typed = ReadRegs(kTypedSizeSetting);
                 // An empty typed size is checked as "-" so that it fails, since CheckDigits
                 // passes an empty value; for example a typed "14" is shown and an empty one is
                 // reported.
                 CheckDigits(typed.empty() ? u"-" : typed, kMaxSizeDigits);
                 ComboBoxFontSize->setEditText(ToQString(typed));
                 return;
             }
             if (n < 0 || n >= ComboBoxFontSize->count()) RaiseNotAnEntry(Value);
             ComboBoxFontSize->setCurrentIndex(n);
             // The edit text is set as well, because an editable list does not always show the
             // selected item's text after the index is set.
             ComboBoxFontSize->setEditText(ComboBoxFontSize->itemText(n));
         }},
        {u"ColorPgNum", [this](const std::u16string& Value) { SetSwatchColor(StringToColor(Value)); }},
        // The end page comes back too, so that a second "OK" keeps a custom end page.
        {u"EndPage",
         [this](const std::u16string& Value) {
             // The last-page value selects entry 1 and leaves the list non-editable.
             if (Value == kLastPageValue) {
                 ComboBoxEndPage->setCurrentIndex(1);
                 return;
             }
             CheckDigits(Value, kMaxDigits);
             ComboBoxEndPage->setCurrentIndex(0);
             // setCurrentIndex emits no change when the index is already 0, so the call makes the
             // list editable in that case; when the signal did fire, the call returns at once
             // because the list is already editable. The stored number is then put in place of the
             // cleared text.
             ComboBoxEndPageChange();
             ComboBoxEndPage->setEditText(ToQString(Value));
         }},
        {u"View", index(ComboBoxView)},
        {u"Magnification", index(ComboBoxMagnification)},
        {u"OpentoPage", digits(EditOpentoPage)},
    };
    // Failures are collected and the remaining values are still applied, so one bad setting does
    // not block the others.
    QStringList problems;
    for (const auto& [name, apply] : values) {
        try {
            const std::u16string value = ReadRegs(name);
            // An empty stored value leaves the control at the default set in CreateComponents.
            if (!value.empty()) apply(value);
        } catch (const std::exception& failure) {
            problems << ToQString(name) + ": " + QString::fromUtf8(failure.what());
        }
    }
    // The swatch holds red in the low byte, green in the next and blue in the third, so 0x0000FF
    // gives red 255 and the other two 0.
    PreviewColorBlue = static_cast<uint8_t>(swatchColor_ >> 16 & 0xFF);
    PreviewColorGreen = static_cast<uint8_t>(swatchColor_ >> 8 & 0xFF);
    PreviewColorRed = static_cast<uint8_t>(swatchColor_ & 0xFF);
    // The panel is switched here as well, because setChecked emits no toggle when the box was
    // already in that state.
    PanelPageNum->setEnabled(CheckBoxPageNumber->isChecked());
    // The warning is given only after every value has been tried, with one line per failed
    // setting.
    if (!problems.isEmpty())
        ShowMessageBox(QMessageBox::Warning, "These settings could not be shown:\n" + problems.join("\n"), "Settings");
}

void TFormSettings::FormActivate() {
    try {
        // The stored name is compared with each button's name; an empty or unknown name leaves the
        // button that is already pressed.
        const std::u16string position = ReadRegs(u"wWPosition");
        for (size_t i = 0; i < kPositionButtonNames.size() && !position.empty(); ++i) {
            if (!SameName(position, kPositionButtonNames[i])) continue;
            PositionButtons[i]->setChecked(true);
            break;
        }
    } catch (const std::exception&) {
        // A position that cannot be read leaves the pressed button.
    }
    // Previews are turned back on only now, so the first one drawn uses both the loaded controls
    // and the restored position.
    PageNumbersEnabled = true;
    DrawPreview();
}

// ---- OK and Cancel ----

void TFormSettings::BitBtnOKClick() {
    // A custom end page left empty is taken as the last page, both for storing and for the next
    // showing.
    if (EndPageIsCustom() && Trimmed(ComboBoxEndPage->currentText()).isEmpty())
        ComboBoxEndPage->setEditText(ToQString(kLastPageValue));
    // Nothing is stored until the choices hold together, so that "Cancel" after a refused "OK" keeps
    // every stored value.
    if (CheckBoxSecurity->isChecked()) {
        // Security needs at least one password box ticked, and every ticked box needs a password
        // that is not blank once trimmed; for example user ticked with "  " is refused.
        const bool user = CheckBoxUserPassword->isChecked(), owner = CheckBoxOwnerPassword->isChecked();
        if ((!user && !owner) || (user && Trimmed(EditUserPassword->text()).isEmpty()) ||
            (owner && Trimmed(EditOwnerPassword->text()).isEmpty())) {
            ShowMessageBox(QMessageBox::Warning, "You must select a password!", "Warning");
            return;
        }
    }
    try {
        // A failure while writing leaves the dialog open; values written before the failure stay
        // written.
        StoreSettings();
    } catch (const std::exception& failure) {
        // A password that cannot be protected is not stored in the clear; the dialog stays open.
        ShowMessageBox(QMessageBox::Critical, QString::fromUtf8(failure.what()), "Error");
        return;
    }
    // accept is reached only after every value has been written.
    accept();
}

void TFormSettings::StoreSettings() {
    // The helpers convert to UTF-16 and write; writeTrimmed strips blanks at both ends first.
    const auto write = [this](std::u16string_view Name, const QString& Value) { WriteRegs(Name, FromQString(Value)); };
    const auto writeBoolean = [this](std::u16string_view Name, const QCheckBox* Box) {
        WriteRegs(Name, BooleanToSetting(Box->isChecked()));
    };
    const auto writeIndex = [&](std::u16string_view Name, const QComboBox* List) {
        write(Name, QString::number(List->currentIndex()));
    };
    const auto writeTrimmed = [&](std::u16string_view Name, const QString& Text) { write(Name, Trimmed(Text)); };

    // Only a ticked section writes its values, so the stored values of an unticked section stay as
    // they were for the next time it is ticked.
    write(u"ActivePageIndex", QString::number(PageControl1->currentIndex()));
    writeBoolean(u"Security", CheckBoxSecurity);
    if (CheckBoxSecurity->isChecked()) {
        writeIndex(u"Level", ComboBoxCompatibility);
        writeBoolean(u"UserPass", CheckBoxUserPassword);
        // Passwords are stored exactly as typed, and only protected (SettingsStore).
        write(u"OpenPassword", EditUserPassword->text());
        writeBoolean(u"OwnerPass", CheckBoxOwnerPassword);
        write(u"OwnerPassword", EditOwnerPassword->text());
        writeIndex(u"Printing", ComboBoxPrint);
        writeIndex(u"Changing", ComboBoxChange);
        writeBoolean(u"Copy", CheckBoxCopy);
        writeBoolean(u"CopyAccess", CheckBoxCopyAccess);
    }
    writeBoolean(u"Properties", CheckBoxProperties);
    if (CheckBoxProperties->isChecked()) {
        writeTrimmed(u"Title", EditTitle->text());
        writeTrimmed(u"Subject", EditSubject->text());
        writeTrimmed(u"Author", EditAuthor->text());
        // The keywords are stored with CR LF line ends; FormShow turns them back into LF.
        writeTrimmed(u"Keywords", MemoKeywords->toPlainText().replace("\n", "\r\n"));
    }
    writeBoolean(u"PageNumber", CheckBoxPageNumber);
    if (CheckBoxPageNumber->isChecked()) {
        writeTrimmed(u"StartPage", EditStartNumber->text());
        // A custom end page is stored as its trimmed number, otherwise as the last-page value; the
        // FormShow loader accepts both.
        write(u"EndPage", EndPageIsCustom() ? Trimmed(ComboBoxEndPage->currentText()) : ToQString(kLastPageValue));
        writeTrimmed(u"Offset", EditOffset->text());
        writeIndex(u"TypePgNum", ComboBoxNumberType);
        writeIndex(u"FontPgNum", ComboBoxFonts);
        const auto [sizeIndex, typedSize] = FontSizeSetting();
        // The typed size is written before the index that points to it, so that a reader that
        // finds the typed-size index also finds the size.
        if (sizeIndex == kTypedSizeIndex) WriteRegs(kTypedSizeSetting, typedSize);
        write(u"SizePgNum", QString::number(sizeIndex));
        writeTrimmed(u"TopMargin", EditTopMargin->text());
        writeTrimmed(u"LeftMargin", EditLeftMargin->text());
        writeTrimmed(u"RightMargin", EditRightMargin->text());
        writeTrimmed(u"BottomMargin", EditBottomMargin->text());
        // The colour is taken from swatchColor_, which SetSwatchColor keeps up to date.
        WriteRegs(u"ColorPgNum", ColorToString(swatchColor_));
    }
    writeIndex(u"View", ComboBoxView);
    writeIndex(u"Magnification", ComboBoxMagnification);
    writeTrimmed(u"OpentoPage", EditOpentoPage->text());
}

std::pair<int32_t, std::u16string> TFormSettings::FontSizeSetting() const {
    // An exact match of the trimmed text with an item gives that item's index and no typed text;
    // any other text, such as a size that is not listed, gives the reserved index with the text
    // itself.
    const QString text = Trimmed(ComboBoxFontSize->currentText());
    const int listed = ComboBoxFontSize->findText(text, Qt::MatchExactly);
    if (listed >= 0) return {listed, {}};
    return {kTypedSizeIndex, FromQString(text)};
}

// reject stores nothing, except for the position button, which SpeedButtonClick has already
// written.
void TFormSettings::BitBtnCancelClick() { reject(); }

// ---- The switches ----

void TFormSettings::CheckBoxUserPasswordClick() {
    // The field is enabled with its box; focus moves to it only when the Security tab is shown, so
    // loading settings on another tab does not move the focus.
    const bool checked = CheckBoxUserPassword->isChecked();
    EditUserPassword->setEnabled(checked);
    if (checked && PageControl1->currentWidget() == TabSheet1) EditUserPassword->setFocus();
}

void TFormSettings::CheckBoxOwnerPasswordClick() {
    const bool checked = CheckBoxOwnerPassword->isChecked();
    // Only the password follows the box: the batch writes the rights whichever password is set, so they
    // stay open to choose.
    EditOwnerPassword->setEnabled(checked);
    if (checked && PageControl1->currentWidget() == TabSheet1) EditOwnerPassword->setFocus();
}

void TFormSettings::CheckBoxPropertiesClick() {
    const bool checked = CheckBoxProperties->isChecked();
    // The whole properties panel follows the box; focus goes to the title only when the Properties
    // tab is shown.
    PanelProperties->setEnabled(checked);
    if (checked && PageControl1->currentWidget() == TabSheet2) EditTitle->setFocus();
}

void TFormSettings::CheckBoxPageNumberClick() {
    // The position buttons and the margins sit in the page-number panel and follow it.
    PanelPageNum->setEnabled(CheckBoxPageNumber->isChecked());
    // Unticking draws nothing and leaves the old preview in the view.
    if (CheckBoxPageNumber->isChecked()) DrawPreview();
}

// ---- Page-number controls ----

void TFormSettings::SetSwatchColor(TColor Color) {
    // swatchColor_ is the value StoreSettings writes; the swatch shows it as a QColor built from
    // the low, middle and third bytes as red, green and blue.
    swatchColor_ = Color;
    const auto bits = static_cast<uint32_t>(Color);
    QPalette palette = Memo1->palette();
    palette.setColor(QPalette::Window, QColor(bits & 0xFF, bits >> 8 & 0xFF, bits >> 16 & 0xFF));
    Memo1->setPalette(palette);
}

void TFormSettings::BtnColorsBoxClick() {
    // A cancelled colour dialog gives no value and changes nothing.
    const std::optional<TColor> color = ChooseColor(swatchColor_);
    if (!color) return;
    SetSwatchColor(*color);
    // The preview channels are updated together with the swatch, because PreviewJob reads them and
    // not swatchColor_.
    PreviewColorBlue = static_cast<uint8_t>(*color >> 16 & 0xFF);
    PreviewColorGreen = static_cast<uint8_t>(*color >> 8 & 0xFF);
    PreviewColorRed = static_cast<uint8_t>(*color & 0xFF);
    DrawPreview();
}

void TFormSettings::ComboBoxNumberTypeChange() { DrawPreview(); }

void TFormSettings::ComboBoxFontsChange() { DrawPreview(); }

void TFormSettings::ComboBoxFontSizeChange() {
    const QString text = ComboBoxFontSize->currentText();
    // A size of 0 or an empty text cannot be drawn, so it becomes "1"; setting the text fires this
    // handler again with "1", and that call draws.
    if (text.isEmpty() || text == "0") {
        ComboBoxFontSize->setEditText("1");  // changes the text again, which draws
        return;
    }
    // The line edit is passed so that a Roman-number message waits until the size field is left.
    DrawPreviewWhileTyping(ComboBoxFontSize->lineEdit());
}

void TFormSettings::ReplaceEmpty(QLineEdit* Edit, bool ZeroToo, const QString& Replacement) {
    // With ZeroToo, a field holding exactly "0" is replaced as well as an empty one.
    if (Edit->text().isEmpty() || (ZeroToo && Edit->text() == "0")) Edit->setText(Replacement);
}

void TFormSettings::EditStartNumberChange() {
    const QString before = EditStartNumber->text();
    ReplaceEmpty(EditStartNumber, true, "1");
    // When the text was replaced, setText has already run this handler again and drawn, so drawing
    // here is skipped.
    if (EditStartNumber->text() == before) DrawPreviewWhileTyping(EditStartNumber);  // a replaced text has drawn
}

void TFormSettings::EditOffsetChange() {
    const QString before = EditOffset->text();
    ReplaceEmpty(EditOffset, true, "1");
    if (EditOffset->text() == before) DrawPreviewWhileTyping(EditOffset);
}

void TFormSettings::EditOpentoPageChange() { ReplaceEmpty(EditOpentoPage, true, "1"); }

void TFormSettings::EditMarginChange(QLineEdit* Edit) {
    const QString before = Edit->text();
    // An emptied margin becomes "0"; that setText re-enters this handler, which marks and draws,
    // so the outer call returns.
    ReplaceEmpty(Edit, false, "0");
    if (Edit->text() != before) return;
    // The old image's margin marks are updated at once, and again when the new preview is drawn.
    MarkMargins();
    DrawPreviewWhileTyping(Edit);
}

// The list is editable exactly while the custom entry is chosen, which ComboBoxEndPageChange keeps
// true.
bool TFormSettings::EndPageIsCustom() const { return ComboBoxEndPage->isEditable(); }

void TFormSettings::ComboBoxEndPageChange() {
    if (ComboBoxEndPage->currentIndex() == 0) {
        // A page number is typed in place of the entry's own text.
        if (ComboBoxEndPage->isEditable()) return;
        ComboBoxEndPage->setEditable(true);
        ComboBoxEndPage->setCompleter(nullptr);
        ComboBoxEndPage->lineEdit()->setValidator(DigitsOnly(ComboBoxEndPage));
        ComboBoxEndPage->lineEdit()->setMaxLength(kMaxDigits);
        // The entry's own text is cleared so that a page number is typed in its place; the
        // validator and length limit match the other number fields.
        ComboBoxEndPage->clearEditText();
        ComboBoxEndPage->lineEdit()->setFocus();
    } else {
        // Going back to the last page drops the editable text, so EndPageIsCustom is false again.
        ComboBoxEndPage->setEditable(false);
    }
}

void TFormSettings::SpeedButtonClick(size_t Index) {
    // An id outside the name table is ignored, so nothing is written for it.
    if (Index >= kPositionButtonNames.size()) return;
    // Stored at once, so that "Cancel" keeps it.
    WriteRegs(u"wWPosition", kPositionButtonNames[Index]);
    DrawPreview();
}

TNumberPosition TFormSettings::Position() const {
    const int checked = PositionGroup->checkedId();
    // With no button pressed, checkedId is -1 and the default position is used.
    return checked >= 0 ? PositionOfIndex(static_cast<size_t>(checked)) : TNumberPosition{};
}

// ---- The preview ----

TPageNumberJob TFormSettings::PreviewJob() const {
    TPageNumberJob job;
    // The first number drawn comes from the "Start Number" field; an empty field gives 0.
    job.FirstNumber = FieldNumber(EditOffset);
    job.NumberType = ComboBoxNumberType->currentIndex();
    const int font = ComboBoxFonts->currentIndex();
    // Indexes within the built-in list select those fonts by index; any other entry, or no
    // selection at -1, uses the font named by the list's text.
    job.Font = font >= 0 && font < static_cast<int>(kBuiltInFontNames.size())
                   ? TPageNumberFont{font, {}}
                   : TPageNumberFont{-1, FromQString(ComboBoxFonts->currentText())};
    // The preview uses its own fixed size, not the size chosen in the list.
    job.Size = kPreviewNumberSize;
    job.Red = PreviewColorRed;
    job.Green = PreviewColorGreen;
    job.Blue = PreviewColorBlue;
    // The margins are given in the order left, top, right, bottom, each 0 when its field is empty.
    job.Margins = {FieldNumber(EditLeftMargin), FieldNumber(EditTopMargin), FieldNumber(EditRightMargin),
                   FieldNumber(EditBottomMargin)};
    job.Position = Position();
    return job;
}

void TFormSettings::DrawPreview() {
    // While FormShow loads the controls this returns at once, so a showing draws one preview, from
    // FormActivate.
    if (!PageNumbersEnabled) return;
    ++previewCount_;
    TPreview preview;
    try {
        // If rendering throws, preview keeps its default value and its empty image replaces the
        // old one.
        preview = RenderPageNumberPreview(PreviewJob());
    } catch (const std::exception&) {
        // No engine object could be made: the view shows no page rather than an old one.
    }
    ImageEnView1->SetImage(std::move(preview.Image));
    // The margins are marked again for the new image; with no image the selection is cleared.
    MarkMargins();
    // The message is said after the change that drew this preview has been handled: a box opened inside a
    // key's handling would take the keys typed after it. While the user types in a field it waits until the
    // field is left, so that one number typed is one message.
    romanNoticePending_ = preview.RomanOutOfRange;
    // The notice is posted now unless the field being typed in still has focus; in that case the
    // editingFinished connection posts it when the field is left.
    if (romanNoticePending_ && !(typedField_ && typedField_->hasFocus())) PostRomanNotice();
}

void TFormSettings::DrawPreviewWhileTyping(QLineEdit* Field) {
    // typedField_ is set only for the time of this one DrawPreview call.
    typedField_ = Field;
    DrawPreview();
    typedField_ = nullptr;
}

void TFormSettings::PostRomanNotice() {
    // The zero timer opens the message box after the current event has been handled, so keys typed
    // after it do not go to the box.
    QTimer::singleShot(0, this, [this] {
        // A later preview in range, or a dialog closed meanwhile, has nothing to say.
        if (!romanNoticePending_ || !isVisible()) return;
        // The flag is cleared before the box opens, so a second posted notice that runs while the
        // box is shown says nothing.
        romanNoticePending_ = false;
        Beep();
        ShowMessageBox(QMessageBox::NoIcon, ToQString(kRomanRangeMessage), "Brinvale");
    });
}

void TFormSettings::MarkMargins() {
    const QImage& image = ImageEnView1->Image();
    // An empty preview gets no margin rectangle.
    if (image.isNull()) {
        ImageEnView1->SetSelection({});
        return;
    }
    // At 72 dots per inch a point is a pixel.
    const int left = FieldNumber(EditLeftMargin), top = FieldNumber(EditTopMargin);
    // Right and bottom margins are measured in from the image's edges; for example a
    // 200-pixel-wide image with left 10 and right 20 gives a rectangle from x 10 that is 170 wide.
    const int right = image.width() - FieldNumber(EditRightMargin);
    const int bottom = image.height() - FieldNumber(EditBottomMargin);
    ImageEnView1->SetSelection(QRect(left, top, right - left, bottom - top));
}

// ---- Dialogs ----

void TFormSettings::ShowMessageBox(QMessageBox::Icon Icon, const QString& Text, const QString& Caption) {
    // The box runs modally inside exec and returns when it is closed.
    QMessageBox box(Icon, Caption, Text, QMessageBox::Ok, this);
    box.exec();
}

std::optional<TColor> TFormSettings::ChooseColor(TColor Initial) {
    const auto bits = static_cast<uint32_t>(Initial);
    // The initial colour is unpacked with red in the low byte, as in SetSwatchColor.
    const QColor chosen =
        QColorDialog::getColor(QColor(bits & 0xFF, bits >> 8 & 0xFF, bits >> 16 & 0xFF), this, "Color");
    if (!chosen.isValid()) return std::nullopt;
    // A cancelled dialog gives an invalid colour and so no value; a chosen one is packed back with
    // red in the low byte, so QColor(0, 0, 255) becomes 0xFF0000.
    return static_cast<TColor>(chosen.red() | chosen.green() << 8 | chosen.blue() << 16);
}

// QApplication::beep plays the platform's default sound; PostRomanNotice calls it before its
// message.
void TFormSettings::Beep() { QApplication::beep(); }

}  // namespace brinvale
