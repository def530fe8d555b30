// The main window: the list of workbooks, the output directory and the buttons around them, and the batch
// that converts the list on a worker thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/BatchConversion.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;

namespace brinvale {

// The only web addresses the program opens (besides existing folders).
inline constexpr std::u16string_view kUserGuideAddress = u"https://brinvale.example/larkspan/user-guide";
inline constexpr std::u16string_view kGhostscriptDownloadAddress = u"https://ghostscript.com/releases/gsdnld.html";

// Columns of ListView1: the caption, then sub-items 0 and 1.
inline constexpr int kColumnFileName = 0;
inline constexpr int kColumnLocation = 1;
inline constexpr int kColumnStatus = 2;

class TMainForm : public QWidget, private IBatchView {
    Q_OBJECT

public:
    explicit TMainForm(TBatchOptions BatchOptions = {}, QWidget* Parent = nullptr);
    ~TMainForm() override;

    // The components, named as designed; the window owns them.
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

    // Page numbers are stamped only while this is true; the settings dialog's preview and the batch set it.
    std::atomic<bool> PageNumbersEnabled{false};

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
    bool StopRequested() const { return stopRequested_; }

protected:
    // Dialogs and the outside world; the tests answer them instead of a user.
    // The chosen files, empty when the dialog is cancelled.
    virtual QStringList ExecuteOpenDialog();
    // The chosen folder, empty when the dialog is cancelled.
    virtual QString SelectDirectory();
    // A question with Yes and No; true for Yes.
    virtual bool Confirm(const QString& Text);
    virtual void ShowMessageBox(TMessageKind Kind, const QString& Text, const QString& Caption);
    virtual bool OpenWithShell(std::u16string_view Target);
    virtual void TerminateProgram();

    void changeEvent(QEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void CreateComponents();
    QPushButton* MakeButton(const QString& Caption, int Left, int Top, int Width, int Height);
    void FormClose();
    bool GhostscriptInstalled();

    void BackgroundWorker1Work(std::vector<std::u16string> WorkbookPaths, std::u16string OutputDirectory);
    void BackgroundWorker1WorkComplete(bool Cancelled);
    // Asks the batch to stop before its next item and waits for the current one to finish.
    void StopBackgroundWorker();

    // IBatchView, called on the worker thread: each change is handed to the user-interface thread.
    void SelectItem(int Index) override;
    void SetItemStatus(int Index, std::u16string Status) override;
    void ShowBatchMessage(TMessageKind Kind, std::u16string Text, std::u16string Caption) override;

    const TBatchOptions batchOptions_;
    std::thread BackgroundWorker1;
    std::atomic<bool> stopRequested_{false};
    bool batchRunning_ = false;
    bool folderScanRunning_ = false;
    bool activating_ = false;
    bool terminating_ = false;
};

}  // namespace brinvale
