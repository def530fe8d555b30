#include "app/UnitBrowseFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeView>
#include <algorithm>
#include <memory>
#include <vector>

namespace brinvale {
namespace {

constexpr int kClientWidth = 353;
constexpr int kClientHeight = 354;

// Rows found by the scan cross to the user-interface thread in groups, so that a folder of thousands of
// workbooks does not post thousands of events; the first group still shows at once.
constexpr size_t kRowsPerHandOver = 64;

QString ToQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

struct TDirCloser {
    void operator()(DIR* Dir) const { ::closedir(Dir); }
};

// A name Linux holds as bytes that are not UTF-8 has no UTF-16 form that leads back to it.
bool IsUtf8Name(const QByteArray& Name, QString& Text) {
    Text = QString::fromUtf8(Name);
    return Text.toUtf8() == Name;
}

}  // namespace

bool FolderFilterAccepts(int FilterIndex, const QString& FileName) {
    const qsizetype dot = FileName.lastIndexOf(u'.');
    if (dot < 0) return false;
    const QString extension = FileName.mid(dot).toLower();
    switch (FilterIndex) {
        case 0: return extension == ".xls" || extension == ".xlsx" || extension == ".xlsb";
        case 1: return extension == ".xls";
        case 2: return extension == ".xlsx";
        case 3: return extension == ".xlsb";
        default: return false;
    }
}

namespace {

// A character as the list orders it: its base letter (accents set aside), case folded.
char16_t OrderKey(QChar Character) {
    // A canonical decomposition starts with the base character; a few letters need two steps.
    for (int step = 0; step < 3 && Character.decompositionTag() == QChar::Canonical; ++step) {
        const QString parts = Character.decomposition();
        if (parts.isEmpty()) break;
        Character = parts[0];
    }
    return Character.toCaseFolded().unicode();
}

}  // namespace

bool FileNameBefore(QStringView Left, QStringView Right) {
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype i = 0, j = 0;
    while (i < Left.size() && j < Right.size()) {
        if (isDigit(Left[i]) && isDigit(Right[j])) {
            // A run of digits counts by its value: leading zeros off, then the longer run is the larger.
            qsizetype leftEnd = i, rightEnd = j;
            while (leftEnd < Left.size() && isDigit(Left[leftEnd])) ++leftEnd;
            while (rightEnd < Right.size() && isDigit(Right[rightEnd])) ++rightEnd;
            while (i < leftEnd - 1 && Left[i] == u'0') ++i;
            while (j < rightEnd - 1 && Right[j] == u'0') ++j;
            if (leftEnd - i != rightEnd - j) return leftEnd - i < rightEnd - j;
            if (const int order = Left.sliced(i, leftEnd - i).compare(Right.sliced(j, rightEnd - j)); order != 0)
                return order < 0;
            i = leftEnd;
            j = rightEnd;
            continue;
        }
        const char16_t left = OrderKey(Left[i]), right = OrderKey(Right[j]);
        if (left != right) return left < right;
        ++i;
        ++j;
    }
    if (Left.size() - i != Right.size() - j) return Left.size() - i < Right.size() - j;
    // Names that differ only in case, accents or leading zeros still come in one fixed order.
    return Left.compare(Right) < 0;
}

void ScanFolder(const QString& Folder, int FilterIndex, const std::function<void(const QString& Path)>& Add,
                const std::atomic<bool>& Stop) {
    if (Folder.isEmpty()) return;
    const QByteArray folderBytes = QFile::encodeName(Folder);
    std::unique_ptr<DIR, TDirCloser> dir(::opendir(folderBytes.constData()));
    if (!dir) return;
    // The root folder already ends in its separator.
    const QString prefix = Folder.endsWith(u'/') ? Folder : Folder + u'/';
    const int dirFd = ::dirfd(dir.get());
    std::vector<QString> names;
    while (!Stop) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) break;  // the end, or a failure: either ends the listing quietly
        const QByteArray name(entry->d_name);
        // Hidden files, "." and ".." included, start with a full stop.
        if (name.startsWith('.')) continue;
        QString text;
        if (!IsUtf8Name(name, text) || !FolderFilterAccepts(FilterIndex, text)) continue;
        struct stat info{};
        if (::fstatat(dirFd, entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode)) continue;
        names.push_back(std::move(text));
    }
    // The file system's own order means nothing to the user; the list shows the workbooks by name.
    std::sort(names.begin(), names.end(), [](const QString& Left, const QString& Right) {
        return FileNameBefore(Left, Right);
    });
    for (const QString& name : names) {
        if (Stop) return;
        Add(prefix + name);
    }
}

TFormBrowseFolder::TFormBrowseFolder(IFolderScanTarget& Target, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      target_(Target) {
    setWindowTitle("FormBrowseFolder");
    setFixedSize(kClientWidth, kClientHeight);
    CreateComponents();
}

QString DesktopFolder() {
    // The XDG desktop (user-dirs.dirs), which Qt gives as ~/Desktop when none is set.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir()) return QDir(desktop).absolutePath();
    return QDir::homePath();
}

TFormBrowseFolder::~TFormBrowseFolder() { StopScan(); }

void TFormBrowseFolder::CreateComponents() {
    Label1 = new QLabel("Browse for folder:", this);
    Label1->move(24, 8);
    Label1->adjustSize();

    // Folders only, the whole file system reachable; hidden folders stay out as the shell's tree keeps
    // them. The tree opens at the user's desktop folder.
    model_ = new QFileSystemModel(this);
    model_->setOption(QFileSystemModel::DontWatchForChanges);
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setRootPath(QDir::rootPath());
    ShellTreeView1 = new QTreeView(this);
    ShellTreeView1->setGeometry(24, 24, 305, 265);
    ShellTreeView1->setModel(model_);
    ShellTreeView1->setRootIndex(model_->index(QDir::rootPath()).parent());
    for (int column = 1; column < model_->columnCount(); ++column) ShellTreeView1->hideColumn(column);
    ShellTreeView1->header()->hide();
    ShellTreeView1->setRootIsDecorated(false);
    ShellTreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ShellTreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A right click selects, as in the shell's tree.
    ShellTreeView1->viewport()->installEventFilter(this);

    ComboBoxFilter = new QComboBox(this);
    ComboBoxFilter->setGeometry(24, 295, 305, 21);
    for (const auto name : kFolderFilterNames) ComboBoxFilter->addItem(ToQString(name));
    ComboBoxFilter->setCurrentIndex(0);

    BitBtnOK = new QPushButton("OK", this);
    BitBtnOK->setGeometry(173, 322, 75, 25);
    BitBtnOK->setDefault(true);
    BitBtnCancel = new QPushButton("Close", this);
    BitBtnCancel->setGeometry(254, 322, 75, 25);

    connect(BitBtnOK, &QPushButton::clicked, this, &TFormBrowseFolder::BitBtnOKClick);
    connect(BitBtnCancel, &QPushButton::clicked, this, &TFormBrowseFolder::BitBtnCancelClick);

    if (SelectFolder(DesktopFolder())) ShellTreeView1->expand(ShellTreeView1->currentIndex());
}

bool TFormBrowseFolder::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == ShellTreeView1->viewport() && Event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(Event);
        if (press->button() == Qt::RightButton) {
            const QModelIndex index = ShellTreeView1->indexAt(press->position().toPoint());
            if (index.isValid()) ShellTreeView1->setCurrentIndex(index);
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

QString TFormBrowseFolder::SelectedFolder() const {
    const QModelIndex index = ShellTreeView1->currentIndex();
    return index.isValid() ? model_->filePath(index) : QString();
}

bool TFormBrowseFolder::SelectFolder(const QString& Folder) {
    const QModelIndex index = model_->index(QDir(Folder).absolutePath());
    if (!index.isValid() || !model_->isDir(index)) return false;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent()) ShellTreeView1->expand(parent);
    ShellTreeView1->setCurrentIndex(index);
    ShellTreeView1->scrollTo(index);
    return true;
}

void TFormBrowseFolder::BitBtnOKClick() {
    if (Scanning()) return;
    // The worker gets what the windows show now; it never reads them itself.
    const QString folder = SelectedFolder();
    const int filterIndex = ComboBoxFilter->currentIndex();
    target_.FolderScanStarted();
    accept();
    stop_ = false;
    try {
        BackgroundWorker1 = std::thread(&TFormBrowseFolder::BackgroundWorker1Work, this, folder, filterIndex);
    } catch (const std::exception&) {
        target_.FolderScanEnded();
    }
}

void TFormBrowseFolder::BitBtnCancelClick() { reject(); }

void TFormBrowseFolder::BackgroundWorker1Work(QString Folder, int FilterIndex) {
    std::vector<QString> found;
    const auto handOver = [this, &found] {
        if (found.empty()) return;
        QMetaObject::invokeMethod(
            this,
            [this, rows = std::move(found)] {
                for (const QString& row : rows) target_.AddScannedWorkbook(row);
            },
            Qt::QueuedConnection);
        found.clear();
    };
    try {
        ScanFolder(
            Folder, FilterIndex,
            [&](const QString& Path) {
                found.push_back(Path);
                if (found.size() >= kRowsPerHandOver) handOver();
            },
            stop_);
    } catch (const std::exception&) {
        // Any failure ends the scan quietly; what was found stays.
    }
    handOver();
    QMetaObject::invokeMethod(this, [this] { BackgroundWorker1WorkComplete(); }, Qt::QueuedConnection);
}

void TFormBrowseFolder::BackgroundWorker1WorkComplete() {
    // The worker posts this as its last act, so the join is immediate.
    if (BackgroundWorker1.joinable()) BackgroundWorker1.join();
    target_.FolderScanEnded();
}

void TFormBrowseFolder::StopScan() {
    stop_ = true;
    if (BackgroundWorker1.joinable()) BackgroundWorker1.join();
}

}  // namespace brinvale
