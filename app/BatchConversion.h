// The batch: every workbook of the list is printed to PDF by the helper and the PDF post-processed, one
// after the other, on the main window's worker thread. Nothing here touches a window: every change goes
// through IBatchView, which the main window hands to its user-interface thread.
//
// The helper prints into a temporary file beside the workbook's PDF ("OutputFile" names it); the file takes
// the PDF's name only once it is finished and post-processed, so a workbook that fails leaves an earlier
// PDF of that name as it was. The item holds a lock file beside it while it runs, so that the temporary
// files of a batch that was killed are told from those of a batch that runs: a batch removes the former
// from its output folder when it starts. The helper's exit code tells why it wrote nothing. Two workbooks
// of one batch with the same PDF name (the same file name in two folders) never overwrite each other: the
// later one fails, naming the one whose PDF has the name. "OutputFile" is one value per user, so batches
// that run at once take turns on it (TOutputFileLock).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/DravikPdfEditor.h"
#include "app/PdfPostProcess.h"
#include "platform/PlatformProcess.h"
#include "platform/PlatformRegistry.h"

namespace brinvale {

inline constexpr std::u16string_view kPrinterName = u"BrinvalePDF Writer";
inline constexpr std::u16string_view kHelperProgram = u"Quorlin.exe";

inline constexpr std::u16string_view kStatusReady = u"Ready";
inline constexpr std::u16string_view kStatusConverting = u"Converting...";
inline constexpr std::u16string_view kStatusDone = u"Done!";
// A workbook whose PDF was not written anew, could not be loaded, edited as asked or saved.
inline constexpr std::u16string_view kStatusFailed = u"Failed!";

inline constexpr std::u16string_view kConversionComplete = u"File Conversion Complete.";

// Why a workbook ended "Failed!", in the order the completion message lists them.
enum class TItemFailure {
    None,
    SettingsNotWritten,  // "BypassSaveAs" or "OutputFile" could not be written, so the helper was not run
    OutputNotWritable,   // no temporary file in the output folder, or the finished PDF could not be put in place
    DiskFull,            // the same, or the save, for want of space on the output folder's disk
    PdfNameTaken,        // an earlier workbook of this batch wrote a PDF of that name
    HelperNotStarted,
    NoSuchFile,          // the helper's reasons for writing nothing, from its exit code
    EmptyWorkbook,
    PasswordProtected,
    CannotOpen,
    ConversionFailed,
    OfficeFailed,        // LibreOffice itself failed during the conversion, on a fresh start too
    NoPdf,               // the helper wrote no new PDF and gave no reason
    NotLoaded,
    EditFailed,          // a switched-on step failed; the PDF was saved and kept
    EncryptionFailed,
    SaveFailed,
};

// The reason as the completion message and the command-line driver show it ("no PDF written by the
// printing helper"); empty for None.
std::u16string_view FailureText(TItemFailure Failure);

// Plain is a message without an icon.
enum class TMessageKind { Plain, Information, Warning, Error };

// What the batch changes in the windows. Called on the worker's thread, never waiting for the windows.
class IBatchView {
public:
    virtual ~IBatchView() = default;
    // Focus the list, scroll the item into view and select it. Index is 0-based.
    virtual void SelectItem(int Index) = 0;
    virtual void SetItemStatus(int Index, std::u16string Status) = 0;
    virtual void ShowBatchMessage(TMessageKind Kind, std::u16string Text, std::u16string Caption) = 0;
    // An item has its final status; Failure says why it failed and Reason says it in words, with the
    // details of this item (empty for None). Not called for an item cut off by a stop.
    virtual void ItemFinished(int Index, TItemFailure Failure, std::u16string Reason) {
        (void)Index;
        (void)Failure;
        (void)Reason;
    }
};

// "OutputFile" is one value per user that a batch item writes and its helper reads when it starts: an item
// holds this lock from writing it until its helper has ended, and whoever clears the value holds it too, so
// that batches running at once never hand a helper another batch's path.
class TOutputFileLock : public TSettingsLock {
public:
    TOutputFileLock() : TSettingsLock(HKEY_CURRENT_USER, "OutputFile") {}
};

struct TBatchOptions {
    // Found in the program's own folder first, then on PATH.
    std::u16string HelperProgram{kHelperProgram};
    TPdfEditorFactory EditorFactory = MakeDravikPdfEditor;
    // Empty: the program's own page numbers (MakePageNumberStep).
    TPageNumberStep PageNumber;
};

// The workbook's PDF: OutputDirectory as it is, "/", and the file name with its extension replaced by
// ".pdf" (report.final.xls gives report.final.pdf).
std::u16string OutputPathOf(std::u16string_view OutputDirectory, std::u16string_view WorkbookPath);

struct TItemFailureNote {
    std::u16string WorkbookPath;
    TItemFailure Failure = TItemFailure::None;
    // For PdfNameTaken: the workbook whose PDF has the name.
    std::u16string Other;
    // For SaveFailed: the engine's message when the file may be damaged; empty otherwise.
    std::u16string SaveDamage;
};

// The reason of one item in words: FailureText, with the other workbook for PdfNameTaken and the engine's
// message for a save that may have damaged the file.
std::u16string ItemFailureText(const TItemFailureNote& Note);

// The failure a helper's exit code tells, for a helper that wrote no PDF: NoPdf for a code without a reason.
TItemFailure FailureOfHelperExit(int ExitCode);

// The message after the last item: "File Conversion Complete." (information) when no item failed,
// otherwise (a warning) how many of Count failed and, for each reason, which workbooks.
std::u16string CompletionMessage(int Count, const std::vector<TItemFailureNote>& Failures);

bool IsPrinterInstalled(std::u16string_view PrinterName);
// Makes an installed printer the default printer in win.ini ([windows] device=Name,driver,port). False
// when no printer of that name is installed or win.ini cannot be written.
bool SetDefaultPrinter(std::u16string_view PrinterName);

class TBatchConversion {
public:
    TBatchConversion(IBatchView& View, TBatchOptions Options);

    // The batch (BackgroundWorker1Work). WorkbookPaths and OutputDirectory are read from the windows
    // before the worker starts; the list cannot change while it runs. A stop ends the running helper (its
    // whole process group) and finishes no further item; an item already being post-processed is
    // finished first, so that its save is never cut off. True when every item was gone through. Any
    // failure outside an item's own checks is thrown and ends the batch at that item.
    bool Run(const std::vector<std::u16string>& WorkbookPaths, std::u16string_view OutputDirectory,
             const TProcessStop& Stop);

    // Runs the helper with the workbook as its one argument (no shell) and, when Wait, waits without a
    // time limit until it has ended or Stop is requested. When it cannot be started, shows
    // "Unable to run " with the command line; the outcome is then NotStarted.
    TProcessResult ExecNewProcess(std::u16string_view WorkbookPath, bool Wait, const TProcessStop* Stop = nullptr);

private:
    struct TItemResult {
        TItemResult(TItemFailure failure = TItemFailure::None, bool stopped = false, std::u16string other = {})
            : Failure(failure), Stopped(stopped), Other(std::move(other)) {}
        TItemFailure Failure;
        bool Stopped;
        std::u16string Other;  // for PdfNameTaken
        std::u16string SaveDamage;
    };
    // Written maps each PDF this batch has put in place to its workbook.
    TItemResult ConvertItem(int Index, const std::u16string& WorkbookPath, std::u16string_view OutputDirectory,
                            const std::map<std::u16string, std::u16string>& Written, const TProcessStop& Stop);
    TItemResult PostProcess(const std::u16string& PdfFile);

    IBatchView& view_;
    TBatchOptions options_;
};

}  // namespace brinvale
