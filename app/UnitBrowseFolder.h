// The folder browser: the user picks one folder, and the workbooks found directly in it (not in its
// subfolders) are added to the main window's list by a scan on a worker thread.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

class QComboBox;
class QFileSystemModel;
class QLabel;
class QPushButton;
class QTreeView;

namespace brinvale {

// The filter list; each entry's extensions, lower case with the full stop.
inline constexpr std::array<std::u16string_view, 4> kFolderFilterNames = {
    u"MS Excel File (*.xls;*.xlsx;*.xlsb)", u"MS Excel File (*.xls)", u"MS Excel File (*.xlsx)",
    u"MS Excel File (*.xlsb)"};

// Whether a file name's extension (from its last full stop, compared in lower case) is one that the filter
// entry accepts. An index outside the list accepts nothing.
bool FolderFilterAccepts(int FilterIndex, const QString& FileName);

// Whether file name Left comes before Right in the list: letters without regard to case or accents, runs of
// digits by their value ("Q2" before "Q10"), the same in every locale; names equal that way keep a fixed
// order by their characters.
bool FileNameBefore(QStringView Left, QStringView Right);

// The workbooks directly in Folder that the filter accepts, in file-name order (FileNameBefore): no
// directories, no hidden files, nothing but regular files (or links to them), and no names that are not
// valid UTF-8 (no workbook path could name them). The full paths go to Add once the folder is listed. A
// folder that cannot be read further ends the listing quietly and what was found until then is added; Stop
// ends the scan at once.
void ScanFolder(const QString& Folder, int FilterIndex, const std::function<void(const QString& Path)>& Add,
                const std::atomic<bool>& Stop);

// The folder the tree opens at: the user's desktop folder, or the home folder when there is none.
QString DesktopFolder();

// What a scan changes in the main window; called on the user-interface thread.
class IFolderScanTarget {
public:
    virtual ~IFolderScanTarget() = default;
    // The controls go off before the worker starts and on again when it ends, also after a failure.
    virtual void FolderScanStarted() = 0;
    virtual void AddScannedWorkbook(const QString& Path) = 0;
    virtual void FolderScanEnded() = 0;
};

class TFormBrowseFolder : public QDialog {
    Q_OBJECT

public:
    TFormBrowseFolder(IFolderScanTarget& Target, QWidget* Parent = nullptr);
    // Stops a running scan and waits for it.
    ~TFormBrowseFolder() override;

    QLabel* Label1;
    QTreeView* ShellTreeView1;
    QComboBox* ComboBoxFilter;
    QPushButton* BitBtnOK;
    QPushButton* BitBtnCancel;

    void BitBtnOKClick();
    void BitBtnCancelClick();

    // The folder selected in the tree; empty when none is.
    QString SelectedFolder() const;
    // Selects a folder in the tree (expanding the way to it); false when it is no folder.
    bool SelectFolder(const QString& Folder);
    bool Scanning() const { return BackgroundWorker1.joinable(); }
    // Asks a running scan to stop and waits for it; the rows it found stay.
    void StopScan();

private:
    void CreateComponents();
    void BackgroundWorker1Work(QString Folder, int FilterIndex);
    void BackgroundWorker1WorkComplete();
    bool eventFilter(QObject* Watched, QEvent* Event) override;

    IFolderScanTarget& target_;
    QFileSystemModel* model_;
    std::thread BackgroundWorker1;
    std::atomic<bool> stop_{false};
};

}  // namespace brinvale
