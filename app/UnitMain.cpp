/*
 * The main window: a list of workbook paths, filled from an open dialog or from the folder
 * browser's scan, an output directory kept in the settings, and a batch conversion that runs on a
 * worker thread. The window is the folder browser's IFolderScanTarget, so a scan turns the
 * controls off, adds rows and turns them on again through it. BitBtnConvertClick copies the list's
 * paths to BackgroundWorker1Work. SelectItem, SetItemStatus, ItemFinished, ShowBatchMessage and
 * ShowPageNumberNotice each post their work to the window's thread with Qt::QueuedConnection, so
 * they can be called from that worker. batchRunning_, folderScanRunning_ and stopRequest_ are the
 * state these paths share: the first two gate closing and the Delete key, and a stop request ends
 * the batch and silences its later messages.
 */
#include "app/UnitMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <span>
#include <utility>

#include "app/SettingsStore.h"
#include "app/UnitAbout.h"
#include "app/UnitSettings.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformRegistry.h"
#include "platform/PlatformShell.h"

namespace brinvale {
namespace {

// The window's fixed client size; the banner and the list span its whole width.
constexpr int kClientWidth = 731;
constexpr int kClientHeight = 475;
// Every list row is this tall; the vertical header below fixes it so rows cannot be resized.
constexpr int kRowHeight = 22;
// Shared by ConvertRefusal and BitBtnOpenClick, so both warn with the same words.
constexpr const char* kNoOutputDirectory = "Please select an output directory!";

// The addresses the shell may open besides existing folders: ours and the maker's.
std::span<const std::u16string_view> ShellAddresses() {
    // Both arrays are built once, on the first call; the views in the second point into the
    // strings of the first, which live as long as the program.
    static const std::array<std::u16string, 2> maker = {MakerWebLink(), MakerSupportLink()};
    static const std::array<std::u16string_view, 4> addresses = {kUserGuideAddress, kGhostscriptDownloadAddress,
                                                                 maker[0], maker[1]};
    return addresses;
}

// Each filter as its label and its patterns; Qt takes the patterns from the last parentheses and, with
// HideNameFilterDetails, shows only what comes before them.
struct TOpenFilter {
    // The text the dialog shows for the filter.
    const char* Label;
    // Patterns separated by spaces, the form a Qt name filter takes.
    const char* Patterns;
};
// The labels match kFolderFilterNames entry for entry, so the open dialog and the folder browser
// offer the same choices in the same order.
constexpr std::array<TOpenFilter, 4> kOpenDialogFilters = {{
    {"MS Excel File (*.xls;*.xlsx;*.xlsb)", "*.xls *.xlsx *.xlsb"},
    {"MS Excel File (*.xls)", "*.xls"},
    {"MS Excel File (*.xlsx)", "*.xlsx"},
    {"MS Excel File (*.xlsb)", "*.xlsb"},
}};

QString ToQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string FromQString(const QString& text) { return text.toStdU16String(); }

// A name that cannot be turned into a path, or gives an empty one, is no directory; the error_code
// overload makes a failure such as a denied permission answer false instead of throwing.
bool DirectoryExists(std::u16string_view Name) {
    const auto path = Utf16ToUtf8Path(Name);
    std::error_code error;
    return path && !path->empty() && std::filesystem::is_directory(*path, error);
}

// The banner across the top of the window.
QPixmap MakeBanner() {
    // Same height as Image1, which holds it; the buttons start below it.
    QPixmap banner(kClientWidth, 82);
    QPainter painter(&banner);
    // The gradient runs left to right across the full width.
    QLinearGradient gradient(0, 0, kClientWidth, 0);
    gradient.setColorAt(0, QColor(0x1F, 0x3A, 0x5F));
    gradient.setColorAt(1, QColor(0x2E, 0x8B, 0x7A));
    painter.fillRect(banner.rect(), gradient);
    painter.setPen(Qt::white);
    QFont title = painter.font();
    title.setPointSize(22);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(20, 8, kClientWidth - 40, 44), Qt::AlignLeft | Qt::AlignVCenter, "Brinvale Larkspan");
    QFont subtitle = painter.font();
    subtitle.setPointSize(10);
    subtitle.setBold(false);
    painter.setFont(subtitle);
    painter.drawText(QRect(22, 50, kClientWidth - 40, 24), Qt::AlignLeft | Qt::AlignVCenter,
                     "Excel workbooks to PDF files, in batches");
    return banner;
}

}  // namespace

// Only the labels, in the order the open dialog lists its filters.
QStringList OpenDialogFilterLabels() {
    QStringList labels;
    for (const TOpenFilter& filter : kOpenDialogFilters) labels << filter.Label;
    return labels;
}

void PrepareOpenDialog(QFileDialog& Dialog) {
    QStringList filters;
    // Each entry becomes, for example, "MS Excel File (*.xls;*.xlsx;*.xlsb) (*.xls *.xlsx
    // *.xlsb)": Qt reads the three patterns from the last parentheses, and the label keeps its
    // own.
    for (const TOpenFilter& filter : kOpenDialogFilters)
        filters << QString("%1 (%2)").arg(filter.Label, filter.Patterns);
    // The platform's own dialogs show a filter's label in their own way; Qt's shows it as given.
    Dialog.setOptions(QFileDialog::HideNameFilterDetails | QFileDialog::DontUseNativeDialog);
    // Several files may be picked, and each must exist.
    Dialog.setFileMode(QFileDialog::ExistingFiles);
    Dialog.setAcceptMode(QFileDialog::AcceptOpen);
    Dialog.setNameFilters(filters);
}

// The options get their page-number step before anything else, so a batch started later always has
// one.
TMainForm::TMainForm(TBatchOptions BatchOptions, QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      batchOptions_(WithPageNumberNotices(std::move(BatchOptions))) {
    setWindowTitle("Brinvale Larkspan 1.0.1.3");
    setFixedSize(kClientWidth, kClientHeight);
    CreateComponents();
    FormSettings = new TFormSettings(this);
    // The window itself is the browser's scan target.
    FormBrowseFolder = new TFormBrowseFolder(*this, this);
    // Links in the About box go through OpenWithShell, so they get the same allowed addresses and
    // the same failure message.
    FormAbout = new TFormAbout(this, [this](std::u16string_view Target) { OpenWithShell(Target); });
    // Without a primary screen the window keeps the position it already has.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Both waits join worker threads, so neither thread still runs once the window's members are gone.
TMainForm::~TMainForm() {
    StopBackgroundWorker();
    FormBrowseFolder->StopScan();
}

QPushButton* TMainForm::MakeButton(const QString& Caption, int Left, int Top, int Width, int Height) {
    auto* button = new QPushButton(Caption, this);
    button->setGeometry(Left, Top, Width, Height);
    return button;
}

void TMainForm::CreateComponents() {
    Image1 = new QLabel(this);
    Image1->setGeometry(0, 0, kClientWidth, 82);
    Image1->setPixmap(MakeBanner());

    BitBtnAddFile = MakeButton("Add File(s)", 8, 88, 115, 38);
    BitBtnAddFolder = MakeButton("Add Folder", 125, 88, 115, 38);
    BitBtnRemove = MakeButton("Remove", 242, 88, 115, 38);
    BitBtnClearAll = MakeButton("Clear All", 359, 88, 115, 38);
    BitBtnHelp = MakeButton("Help", 476, 88, 115, 38);
    BitBtnSettings = MakeButton("Setttings", 618, 88, 105, 38);

    // Three columns, reached through kColumnFileName, kColumnLocation and kColumnStatus.
    ListView1 = new QTableWidget(0, 3, this);
    ListView1->setGeometry(0, 132, kClientWidth, 276);
    ListView1->setHorizontalHeaderLabels({"File Name", "File Location", "Status"});
    ListView1->setColumnWidth(kColumnFileName, 250);
    ListView1->setColumnWidth(kColumnLocation, 300);
    ListView1->setColumnWidth(kColumnStatus, 130);
    // The status takes what the list has left, so that a failure's reason is not cut beside free space.
    ListView1->horizontalHeader()->setStretchLastSection(true);
    ListView1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ListView1->verticalHeader()->hide();
    // A minimum of one pixel lets the 22-pixel default apply where the style's minimum would be
    // larger.
    ListView1->verticalHeader()->setMinimumSectionSize(1);
    ListView1->verticalHeader()->setDefaultSectionSize(kRowHeight);
    ListView1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ListView1->setShowGrid(true);
    ListView1->setWordWrap(false);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The filter catches the Delete key; see eventFilter.
    ListView1->installEventFilter(this);

    LabelOutput = new QLabel("Output Directory:", this);
    LabelOutput->move(8, 419);
    LabelOutput->adjustSize();
    EditSavePath = new QLineEdit(this);
    EditSavePath->setGeometry(8, 438, 321, 21);
    BitBtnBrowse = MakeButton("Browse", 335, 436, 75, 25);
    BitBtnOpen = MakeButton("Open", 416, 436, 75, 25);
    BitBtnConvert = MakeButton("Create PDF", 567, 420, 145, 47);

    PopupMenu2 = new QMenu(this);
    Help1 = PopupMenu2->addAction("Help");
    PopupMenu2->addSeparator();
    About1 = PopupMenu2->addAction("About");

    connect(BitBtnAddFile, &QPushButton::clicked, this, &TMainForm::BitBtnAddFileClick);
    connect(BitBtnAddFolder, &QPushButton::clicked, this, &TMainForm::BitBtnAddFolderClick);
    connect(BitBtnRemove, &QPushButton::clicked, this, &TMainForm::BitBtnRemoveClick);
    connect(BitBtnClearAll, &QPushButton::clicked, this, &TMainForm::BitBtnClearAllClick);
    connect(BitBtnHelp, &QPushButton::clicked, this, &TMainForm::BitBtnHelpClick);
    connect(BitBtnSettings, &QPushButton::clicked, this, &TMainForm::BitBtnSettingsClick);
    connect(BitBtnBrowse, &QPushButton::clicked, this, &TMainForm::BitBtnBrowseClick);
    connect(BitBtnOpen, &QPushButton::clicked, this, &TMainForm::BitBtnOpenClick);
    connect(BitBtnConvert, &QPushButton::clicked, this, &TMainForm::BitBtnConvertClick);
    connect(EditSavePath, &QLineEdit::textChanged, this, &TMainForm::EditSavePathChange);
    connect(Help1, &QAction::triggered, this, &TMainForm::Help1Click);
    connect(About1, &QAction::triggered, this, &TMainForm::About1Click);
}

// ---- Settings ----

std::u16string TMainForm::ReadRegs(std::u16string_view Name) { return ReadSetting(Name, TKeyOpening::CreateWhenMissing); }

void TMainForm::WriteRegs(std::u16string_view Name, std::u16string_view Value) { WriteSetting(Name, Value); }

// ---- Activation and closing ----

bool TMainForm::GhostscriptInstalled() {
    // Any failure to open the registry counts as not installed, which leads FormActivate to offer
    // the download and end the program.
    try {
        TRegistry registry(HKEY_LOCAL_MACHINE);
        return registry.KeyExists(kGhostscriptKey);
    } catch (const std::exception&) {
        return false;
    }
}

void TMainForm::FormActivate() {
    // The question below takes the activation away and gives it back; that must not ask again.
    if (activating_ || terminating_) return;
    // Set for the rest of this call, so the question box below cannot start it again.
    activating_ = true;
    try {
        const std::u16string output = ReadRegs(u"Output");
        // An empty setting leaves the field alone; setText fires textChanged, which writes the
        // same value back through EditSavePathChange.
        if (!output.empty()) EditSavePath->setText(ToQString(output));
    } catch (const std::exception&) {
        // An "Output" value of another type leaves the field as it is.
    }
    if (!GhostscriptInstalled()) {
        // Set before the question, so the activation handed back when the box closes returns at
        // once instead of checking again.
        terminating_ = true;
        // Yes opens the download page and ends the program once the shell answers or the wait runs
        // out; No ends it at once.
        if (Confirm("Software requires Free GPL Ghostscript. Do you want to download it now?"))
            OpenWithShell(kGhostscriptDownloadAddress, [this] { TerminateProgram(); });
        else
            TerminateProgram();
    }
    activating_ = false;
}

void TMainForm::changeEvent(QEvent* Event) {
    QWidget::changeEvent(Event);
    // Runs on every activation, not only the first, so the output field is read from the settings
    // each time the window comes to the front.
    if (Event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TMainForm::closeEvent(QCloseEvent* Event) {
    if (batchRunning_) {
        // The window keeps answering while the helper is stopped, and closes once the batch has ended.
        closePending_ = true;
        // This also silences ShowBatchMessage and the page-number notices.
        stopRequest_.Request();
        Event->ignore();
        return;
    }
    // No batch runs: end any scan still going, then clear the shared setting.
    StopBackgroundWorker();
    FormBrowseFolder->StopScan();
    FormClose();
    Event->accept();
}

// While another window's batch holds "OutputFile" it is that batch's, which clears it when it ends.
void TMainForm::FormClose() {
    // The lock lives in the if statement, so it is held while the value is written.
    if (TOutputFileLock lock; lock.TryAcquire()) WriteRegs(u"OutputFile", u"");
}

// ---- The list ----

void TMainForm::AddListItem(const QString& Path) {
    // Appended at the end: name, full path and the ready status, selectable but never editable.
    const int row = ListView1->rowCount();
    ListView1->insertRow(row);
    const QString texts[3] = {QFileInfo(Path).fileName(), Path, ToQString(kStatusReady)};
    for (int column = 0; column < 3; ++column) {
        auto* item = new QTableWidgetItem(texts[column]);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        ListView1->setItem(row, column, item);
    }
}

void TMainForm::BitBtnAddFileClick() {
    const QStringList files = ExecuteOpenDialog();
    if (files.isEmpty()) return;
    // Controls go off while rows are added and come back on afterwards.
    EnableDisableItem(false);
    for (const QString& file : files) AddListItem(file);
    EnableDisableItem(true);
}

void TMainForm::BitBtnAddFolderClick() {
    // Placed over the main window before it opens; exec blocks until OK or Close.
    CentreOver(*FormBrowseFolder);
    ExecuteModal(*FormBrowseFolder);
}

void TMainForm::FolderScanStarted() {
    folderScanRunning_ = true;
    EnableDisableItem(false);
}

void TMainForm::AddScannedWorkbook(const QString& Path) { AddListItem(Path); }

void TMainForm::FolderScanEnded() {
    folderScanRunning_ = false;
    EnableDisableItem(true);
}

void TMainForm::BitBtnRemoveClick() { RemoveFile(); }

void TMainForm::ListView1KeyDown(int Key) {
    // The buttons are off during a batch or scan, but the key is not, so it is checked here.
    if (Key == Qt::Key_Delete && !batchRunning_ && !folderScanRunning_) RemoveFile();
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == ListView1 && Event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        // Delete is swallowed even when it removes nothing, so the table never handles it itself.
        if (key == Qt::Key_Delete) {
            ListView1KeyDown(key);
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

void TMainForm::RemoveFile() {
    try {
        const QModelIndexList selected = ListView1->selectionModel()->selectedRows();
        // A warning only when there are rows but none is selected; an empty list returns without a
        // word.
        if (selected.isEmpty() && ListView1->rowCount() > 0) {
            ShowMessageBox(TMessageKind::Warning, "Please select a file to remove!", "Warning");
            return;
        }
        if (ListView1->rowCount() == 0) return;
        // Single selection, so the first selected row is the only one.
        const int row = selected.first().row();
        ListView1->removeRow(row);
        // The selection moves to the row that took its place, else to the new last row: removing
        // row 2 of 5 selects the former row 3, now row 2; removing row 4 of 5 selects row 3.
        if (row < ListView1->rowCount()) ListView1->selectRow(row);
        else if (ListView1->rowCount() > 0) ListView1->selectRow(ListView1->rowCount() - 1);
        ListView1->setFocus();
    } catch (const std::exception&) {
    }
}

void TMainForm::BitBtnClearAllClick() {
    // setRowCount(0) drops every row at once, and only after the user confirms.
    if (ListView1->rowCount() > 0 && Confirm("Are you sure to remove all the items from the list?"))
        ListView1->setRowCount(0);
}

// ---- Output directory ----

void TMainForm::BitBtnBrowseClick() {
    const QString folder = SelectDirectory();
    // A cancelled dialog gives an empty string and leaves the field as it was.
    if (!folder.isEmpty()) EditSavePath->setText(folder);
}

// Every change, each keystroke included, is written to the settings.
void TMainForm::EditSavePathChange() { WriteRegs(u"Output", FromQString(EditSavePath->text())); }

void TMainForm::BitBtnOpenClick() {
    // Trimmed, so a field holding only spaces counts as empty.
    const QString folder = EditSavePath->text().trimmed();
    // An empty field names nothing; the shell could only say that it cannot open "".
    if (folder.isEmpty()) {
        ShowMessageBox(TMessageKind::Warning, kNoOutputDirectory, "Warning");
        return;
    }
    OpenWithShell(FromQString(folder));
}

// ---- Settings, help ----

void TMainForm::BitBtnSettingsClick() {
    // No previews while the dialog loads its controls.
    FormSettings->PageNumbersEnabled = false;
    // Centred over the main window before it is shown modally.
    CentreOver(*FormSettings);
    ExecuteModal(*FormSettings);
}

// The menu drops from the Help button's lower left corner.
void TMainForm::BitBtnHelpClick() { PopupMenu2->popup(BitBtnHelp->mapToGlobal(QPoint(0, BitBtnHelp->height()))); }

void TMainForm::Help1Click() { OpenWithShell(kUserGuideAddress); }

void TMainForm::About1Click() {
    CentreOver(*FormAbout);
    ExecuteModal(*FormAbout);
}

// For a 353 by 354 dialog over this 731 by 475 window the offsets are (731 - 353) / 2 = 189 and
// (475 - 354) / 2 = 60.
void TMainForm::CentreOver(QWidget& Dialog) const {
    // Centred by integer division; an odd remainder leaves the extra pixel right and below.
    Dialog.move(x() + (width() - Dialog.width()) / 2, y() + (height() - Dialog.height()) / 2);
}

int TMainForm::ExecuteModal(QDialog& Dialog) { return Dialog.exec(); }

// ---- Enabling ----

std::array<QWidget*, 11> TMainForm::EnableDisableControls() const {
    // Image1 and the list are not among them, so the list still scrolls and shows its selection
    // while the others are off.
    return {BitBtnAddFile, BitBtnAddFolder, BitBtnRemove, BitBtnClearAll, BitBtnConvert, BitBtnSettings,
            BitBtnBrowse,  BitBtnOpen,      EditSavePath, BitBtnHelp,     LabelOutput};
}

void TMainForm::EnableDisableItem(bool Enable) {
    for (QWidget* control : EnableDisableControls()) control->setEnabled(Enable);
}

// ---- The batch ----

QString TMainForm::ConvertRefusal(std::u16string_view OutputDirectory) const {
    // Checked in this order: empty, not an existing directory, printer missing; an empty result
    // lets the batch go.
    if (OutputDirectory.empty()) return kNoOutputDirectory;
    if (!DirectoryExists(OutputDirectory))
        return "The output directory \"" + ToQString(OutputDirectory) +
               "\" does not exist. Please select an existing one.";
    if (!IsPrinterInstalled(kPrinterName))
        return "The PDF printer \"" + ToQString(kPrinterName) +
               "\" is not installed. Install it with brinvale-register, then try again.";
    return {};
}

void TMainForm::BitBtnConvertClick() {
    try {
        // A running batch or an empty list makes the button do nothing, with no message.
        if (batchRunning_ || ListView1->rowCount() == 0) return;
        std::u16string outputDirectory = FromQString(EditSavePath->text());
        if (const QString refusal = ConvertRefusal(outputDirectory); !refusal.isEmpty()) {
            ShowMessageBox(TMessageKind::Warning, refusal, "Warning");
            return;
        }
        // The list cannot change while the batch runs, so the worker is handed what it holds now.
        std::vector<std::u16string> paths;
        for (int row = 0; row < ListView1->rowCount(); ++row) {
            const QTableWidgetItem* item = ListView1->item(row, kColumnLocation);
            // A row without a location cell still gets an entry, so path i is always row i, the
            // index the status calls use.
            paths.push_back(item ? FromQString(item->text()) : std::u16string());
        }
        EnableDisableItem(false);
        ListView1->setFocus();
        // Reset before the thread starts, so a stop left from an earlier batch or close cannot end
        // this one at once.
        stopRequest_.Reset();
        batchRunning_ = true;
        try {
            // Starting a thread can throw; then no batch runs and the controls come back on.
            BackgroundWorker1 = std::thread(&TMainForm::BackgroundWorker1Work, this, std::move(paths),
                                            std::move(outputDirectory));
        } catch (const std::exception&) {
            batchRunning_ = false;
            EnableDisableItem(true);
        }
    } catch (const std::exception&) {
    }
}

void TMainForm::BackgroundWorker1Work(std::vector<std::u16string> WorkbookPaths, std::u16string OutputDirectory) {
    bool cancelled = false;
    try {
        // The batch reports to this window, so the callbacks below run on this thread and post
        // their work.
        TBatchConversion batch(*this, batchOptions_);
        batch.Run(WorkbookPaths, OutputDirectory, stopRequest_);
    } catch (const std::exception& failure) {
        // A batch that throws counts as cancelled; its message is posted like the others.
        cancelled = true;
        ShowBatchMessage(TMessageKind::Error, Utf8ToUtf16(failure.what()), u"Error");
    }
    // Posted as the worker's last act; the window's thread joins it there.
    QMetaObject::invokeMethod(this, [this, cancelled] { BackgroundWorker1WorkComplete(cancelled); },
                              Qt::QueuedConnection);
}

void TMainForm::BackgroundWorker1WorkComplete(bool) {
    // The worker posts this as its last act, so the join is immediate.
    if (BackgroundWorker1.joinable()) BackgroundWorker1.join();
    // Clearing the flag first lets the close below pass closeEvent this time.
    batchRunning_ = false;
    EnableDisableItem(true);
    // The close that closeEvent put off during the batch happens now.
    if (closePending_) close();
}

void TMainForm::StopBackgroundWorker() {
    // Without a running thread there is nothing to stop; otherwise this blocks until the batch has
    // ended.
    if (!BackgroundWorker1.joinable()) return;
    stopRequest_.Request();
    BackgroundWorker1.join();
    batchRunning_ = false;
}

void TMainForm::SelectItem(int Index) {
    QMetaObject::invokeMethod(
        this,
        [this, Index] {
            // Checked on the window's thread, when the call runs; an index past the last row
            // selects nothing.
            if (Index >= ListView1->rowCount()) return;
            ListView1->setFocus();
            ListView1->scrollToItem(ListView1->item(Index, kColumnFileName));
            ListView1->selectRow(Index);
        },
        Qt::QueuedConnection);
}

void TMainForm::SetItemStatus(int Index, std::u16string Status) {
    QMetaObject::invokeMethod(
        this,
        [this, Index, text = ToQString(Status)] {
            if (QTableWidgetItem* item = ListView1->item(Index, kColumnStatus)) {
                item->setText(text);
                // The tip is cleared so that a failure's reason left from an earlier batch does
                // not stay on a row with a new status.
                item->setToolTip(QString());
            }
        },
        Qt::QueuedConnection);
}

void TMainForm::ItemFinished(int Index, TItemFailure Failure, std::u16string Reason) {
    // A success changes nothing; the status given earlier stays.
    if (Failure == TItemFailure::None) return;
    // The row says why; the whole reason is also the cell's tip, as the column may cut it off.
    const std::u16string status = std::u16string(kStatusFailed) + u" (" + Reason + u")";
    QMetaObject::invokeMethod(
        this,
        [this, Index, text = ToQString(status)] {
            if (QTableWidgetItem* item = ListView1->item(Index, kColumnStatus)) {
                item->setText(text);
                item->setToolTip(text);
            }
        },
        Qt::QueuedConnection);
}

void TMainForm::ShowBatchMessage(TMessageKind Kind, std::u16string Text, std::u16string Caption) {
    // Text and caption are converted on the calling thread and posted by value.
    QMetaObject::invokeMethod(
        this,
        [this, Kind, text = ToQString(Text), caption = ToQString(Caption)] {
            // A window that is closing shows nothing more.
            if (!stopRequest_.Requested()) ShowMessageBox(Kind, text, caption);
        },
        Qt::QueuedConnection);
}

TBatchOptions TMainForm::WithPageNumberNotices(TBatchOptions Options) {
    // A step already given is kept; only an empty one gets the notice step.
    if (!Options.PageNumber)
        Options.PageNumber = MakePageNumberStep([this](std::u16string Text) { ShowPageNumberNotice(std::move(Text)); });
    return Options;
}

void TMainForm::ShowPageNumberNotice(std::u16string Text) {
    QMetaObject::invokeMethod(
        this,
        [this, text = ToQString(Text)] {
            // Once a stop is asked for, new notices are dropped.
            if (stopRequest_.Requested()) return;
            pendingNotices_.push_back(text);
            // The box already open shows this one after it.
            if (showingNotice_) return;
            // The message box runs its own event loop, so notices posted while it is open arrive
            // here, join the queue and return at the check above.
            showingNotice_ = true;
            // The loop drains the queue one box at a time and stops as soon as a stop is asked
            // for.
            while (!pendingNotices_.empty() && !stopRequest_.Requested()) {
                const QString next = std::move(pendingNotices_.front());
                pendingNotices_.pop_front();
                Beep();
                ShowMessageBox(TMessageKind::Plain, next, "Brinvale");
            }
            // Whatever a stop left unshown is thrown away.
            pendingNotices_.clear();
            showingNotice_ = false;
        },
        Qt::QueuedConnection);
}

// ---- Dialogs and the outside world ----

QStringList TMainForm::ExecuteOpenDialog() {
    QFileDialog dialog(this);
    PrepareOpenDialog(dialog);
    // A cancelled dialog gives an empty list, which BitBtnAddFileClick ignores.
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

QString TMainForm::SelectDirectory() {
    // An empty string when the user cancels.
    return QFileDialog::getExistingDirectory(this, "Select output Path:", QString(), QFileDialog::ShowDirsOnly);
}

bool TMainForm::Confirm(const QString& Text) {
    return QMessageBox::question(this, "Confirm", Text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TMainForm::ShowMessageBox(TMessageKind Kind, const QString& Text, const QString& Caption) {
    // Plain, and any kind not listed, shows no icon.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    if (Kind == TMessageKind::Information) icon = QMessageBox::Information;
    if (Kind == TMessageKind::Warning) icon = QMessageBox::Warning;
    if (Kind == TMessageKind::Error) icon = QMessageBox::Critical;
    QMessageBox box(icon, Caption, Text, QMessageBox::Ok, this);
    box.exec();
}

void TMainForm::Beep() { QApplication::beep(); }

std::string TMainForm::ShellLauncher() const { return std::string(kShellOpenProgram); }

void TMainForm::ShowShellFailure(std::u16string_view Target) {
    ShowMessageBox(TMessageKind::Warning, "Unable to open " + ToQString(Target), "Brinvale");
}

void TMainForm::OpenWithShell(std::u16string_view Target, std::function<void()> Then) {
    // Then runs once, whichever comes first: the viewer's answer or the time limit.
    auto then = std::make_shared<std::function<void()>>(std::move(Then));
    const auto finish = [then] {
        if (auto run = std::exchange(*then, nullptr)) run();
    };
    const std::u16string target(Target);
    QPointer<TMainForm> self(this);
    // Only targets ShellAddresses allows, besides existing folders, may be opened.
    const bool started = ShellOpen(target, ShellAddresses(), ShellLauncher(), [self, target, finish](bool opened) {
        // The viewer ends on a thread of its own; the window may be gone by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, target, finish, opened] {
                // The window was destroyed before the answer came; the answer is dropped.
                if (!self) return;
                if (!opened) self->ShowShellFailure(target);
                finish();
            },
            Qt::QueuedConnection);
    });
    // If the launch fails at once, the failure is shown and Then runs at once.
    if (!started) {
        ShowShellFailure(target);
        finish();
    } else if (*then) {
        // The time limit is only set when there is something to run; tied to this window, it never
        // fires after the window is gone.
        QTimer::singleShot(kShellAnswerWait, this, finish);
    }
}

void TMainForm::TerminateProgram() {
    // Posted, so closing and quitting happen after the current handler, such as FormActivate, has
    // returned.
    QMetaObject::invokeMethod(
        this,
        [this] {
            close();
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}

}  // namespace brinvale
