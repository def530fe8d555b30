// The batch: every workbook of the list is printed to PDF by the helper and the PDF post-processed, one
// after the other, on the main window's worker thread. Nothing here touches a window: every change goes
// through IBatchView, which the main window hands to its user-interface thread.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "app/DravikPdfEditor.h"
#include "app/PdfPostProcess.h"

namespace brinvale {

inline constexpr std::u16string_view kPrinterName = u"BrinvalePDF Writer";
inline constexpr std::u16string_view kHelperProgram = u"Quorlin.exe";

inline constexpr std::u16string_view kStatusReady = u"Ready";
inline constexpr std::u16string_view kStatusConverting = u"Converting...";
inline constexpr std::u16string_view kStatusDone = u"Done!";
// A workbook whose PDF was not written anew, could not be loaded, edited as asked or saved.
inline constexpr std::u16string_view kStatusFailed = u"Failed!";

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
};

struct TBatchOptions {
    // Found in the program's own folder first, then on PATH.
    std::u16string HelperProgram{kHelperProgram};
    TPdfEditorFactory EditorFactory = MakeDravikPdfEditor;
    TPageNumberStep PageNumber;
};

// The workbook's PDF: OutputDirectory as it is, "/", and the file name with its extension replaced by
// ".pdf" (report.final.xls gives report.final.pdf).
std::u16string OutputPathOf(std::u16string_view OutputDirectory, std::u16string_view WorkbookPath);

bool IsPrinterInstalled(std::u16string_view PrinterName);
// Makes an installed printer the default printer in win.ini ([windows] device=Name,driver,port). False
// when no printer of that name is installed or win.ini cannot be written.
bool SetDefaultPrinter(std::u16string_view PrinterName);

class TBatchConversion {
public:
    TBatchConversion(IBatchView& View, TBatchOptions Options);

    // The batch (BackgroundWorker1Work). WorkbookPaths and OutputDirectory are read from the windows
    // before the worker starts; the list cannot change while it runs. Stops before the next item once Stop
    // is set, so that an item's post-processing (and its save) is never cut off. True when every item was
    // gone through. Any failure outside an item's own checks is thrown and ends the batch at that item.
    bool Run(const std::vector<std::u16string>& WorkbookPaths, std::u16string_view OutputDirectory,
             const std::atomic<bool>& Stop);

    // Runs the helper with the workbook as its one argument (no shell) and, when Wait, waits without a
    // time limit until it has ended. When it cannot be started, shows "Unable to run " with the command
    // line and returns false.
    bool ExecNewProcess(std::u16string_view WorkbookPath, bool Wait);

private:
    // One item; its final status.
    std::u16string_view ConvertItem(int Index, const std::u16string& WorkbookPath, std::u16string_view OutputDirectory);
    std::u16string_view PostProcess(const std::u16string& OutputFile);

    IBatchView& view_;
    TBatchOptions options_;
};

}  // namespace brinvale
