// The main window: the list of workbooks, the output directory and the buttons around them, and the batch
// that converts the list on a worker thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/BatchConversion.h"
#include "app/UnitBrowseFolder.h"

class QAction;
class QDialog;
class QFileDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;

namespace brinvale {

class TFormAbout;
class TFormSettings;

// The only web addresses the program opens (besides existing folders).
inline constexpr std::u16string_view kUserGuideAddress = u"https://brinvale.example/larkspan/user-guide";
inline constexpr std::u16string_view kGhostscriptDownloadAddress = u"https://ghostscript.com/releases/gsdnld.html";

// The program ends after the Ghostscript question once the viewer has answered, or after this long (a
// viewer that shows the page itself answers only when it is closed).
inline constexpr std::chrono::seconds kShellAnswerWait{10};

// The workbook filters of the "Add File(s)" dialog as they are shown: "MS Excel File (*.xls;*.xlsx;*.xlsb)"
// and the three single ones.
QStringList OpenDialogFilterLabels();
// Makes Dialog the "Add File(s)" dialog: several existing files at once, the filters shown by their labels.
void PrepareOpenDialog(QFileDialog& Dialog);

// Columns of ListView1: the caption, then sub-items 0 and 1.
inline constexpr int kColumnFileName = 0;
inline constexpr int kColumnLocation = 1;
inline constexpr int kColumnStatus = 2;

class TMainForm : public QWidget, private IBatchView, private IFolderScanTarget {
    Q_OBJECT

public:
    explicit TMainForm(TBatchOptions BatchOptions = {}, QWidget* Parent = nullptr);
    ~TMainForm() override;

    // The components; the window owns them.
    QLabel* Image1;
    QPushButton* BitBtnAddFile;
    QPushButton* BitBtnAddFolder;
    QPushButton* BitBtnRemove;
    QPushButton* BitBtnClearAll;
    QPushButton* BitBtnHelp;
    QPushButton* BitBtnSettings;
    QTableWidget* ListView1;
    QLabel* LabelOutput;
    QLineEdit* EditSavePath;
    QPushButton* BitBtnBrowse;
    QPushButton* BitBtnOpen;
    QPushButton* BitBtnConvert;
    QMenu* PopupMenu2;
    QAction* Help1;
    QAction* About1;

    // The dialogs, created after the window and kept as long as it lives.
    TFormSettings* FormSettings;
    TFormBrowseFolder* FormBrowseFolder;
    TFormAbout* FormAbout;

    // The event handlers, on the user-interface thread.
    void FormActivate();
    void BitBtnAddFileClick();
    void BitBtnAddFolderClick();
    void BitBtnRemoveClick();
    void ListView1KeyDown(int Key);
    void BitBtnClearAllClick();
    void BitBtnBrowseClick();
    void EditSavePathChange();
    void BitBtnOpenClick();
    void BitBtnSettingsClick();
    void BitBtnHelpClick();
    void Help1Click();
    void About1Click();
    void BitBtnConvertClick();

    void RemoveFile();
    // The eleven controls that are switched off while a worker runs, in their order; the list is not one.
    std::array<QWidget*, 11> EnableDisableControls() const;
    void EnableDisableItem(bool Enable);

    // The main window's access to the settings: its ReadRegs creates the key when it is missing.
    std::u16string ReadRegs(std::u16string_view Name);
    void WriteRegs(std::u16string_view Name, std::u16string_view Value);

    // Adds a row for the workbook: its file name, full path and "Ready".
    void AddListItem(const QString& Path);

    bool BatchRunning() const { return batchRunning_; }
    bool StopRequested() const { return stopRequest_.Requested(); }

protected:
    // Dialogs and the outside world; the tests answer them instead of a user.
    // The chosen files, empty when the dialog is cancelled.
    virtual QStringList ExecuteOpenDialog();
    // The chosen folder, empty when the dialog is cancelled.
    virtual QString SelectDirectory();
    // A question with Yes and No; true for Yes.
    virtual bool Confirm(const QString& Text);
    virtual void ShowMessageBox(TMessageKind Kind, const QString& Text, const QString& Caption);
    // The platform's beep.
    virtual void Beep();
    // Opens Target with the shell's "open". A target that cannot be opened, a viewer that cannot be started
    // and a viewer that reports failure are each said in a message. Then (when given) runs on the
    // user-interface thread once the viewer has answered or kShellAnswerWait has passed.
    virtual void OpenWithShell(std::u16string_view Target, std::function<void()> Then = {});
    // The viewer program of the shell's "open".
    virtual std::string ShellLauncher() const;
    virtual void TerminateProgram();
    // Shows a dialog modally; its result.
    virtual int ExecuteModal(QDialog& Dialog);
    // Places a dialog centred over the window.
    void CentreOver(QWidget& Dialog) const;

    void changeEvent(QEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void CreateComponents();
    QPushButton* MakeButton(const QString& Caption, int Left, int Top, int Width, int Height);
    void FormClose();
    bool GhostscriptInstalled();

    // Why the batch cannot start with this output directory (a missing directory or PDF printer); empty when
    // it can.
    QString ConvertRefusal(std::u16string_view OutputDirectory) const;
    void BackgroundWorker1Work(std::vector<std::u16string> WorkbookPaths, std::u16string OutputDirectory);
    void BackgroundWorker1WorkComplete(bool Cancelled);
    // Stops the batch (its running helper included) and waits for the worker to end.
    void StopBackgroundWorker();
    void ShowShellFailure(std::u16string_view Target);

    // IBatchView, called on the worker thread: each change is handed to the user-interface thread.
    void SelectItem(int Index) override;
    void SetItemStatus(int Index, std::u16string Status) override;
    void ShowBatchMessage(TMessageKind Kind, std::u16string Text, std::u16string Caption) override;
    void ItemFinished(int Index, TItemFailure Failure, std::u16string Reason) override;
    // The page numbers' message, with the beep; called on the worker thread.
    void ShowPageNumberNotice(std::u16string Text);
    TBatchOptions WithPageNumberNotices(TBatchOptions Options);

    // IFolderScanTarget, on the user-interface thread.
    void FolderScanStarted() override;
    void AddScannedWorkbook(const QString& Path) override;
    void FolderScanEnded() override;

    const TBatchOptions batchOptions_;
    std::thread BackgroundWorker1;
    TProcessStop stopRequest_;
    bool batchRunning_ = false;
    // The window was closed while the batch ran; it closes once the batch has stopped.
    bool closePending_ = false;
    bool folderScanRunning_ = false;
    bool activating_ = false;
    bool terminating_ = false;
    // Page-number messages wait here while one of them is shown, so that the boxes come one after the
    // other instead of each opening inside the previous one's loop.
    std::deque<QString> pendingNotices_;
    bool showingNotice_ = false;
};

}  // namespace brinvale
