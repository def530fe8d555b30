#include "app/BatchConversion.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <optional>
#include <stdexcept>

#include "app/PageNumbering.h"
#include "helper/PendingPdf.h"
#include "helper/QuorlinConvert.h"
#include "app/SettingsStore.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformProcess.h"
#include "platform/PlatformProfile.h"
#include "platform/PlatformRegistry.h"

namespace brinvale {
namespace {

// What tells one file from another one later written under the same name.
struct TFileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{};
    timespec Changed{};

    bool operator==(const TFileIdentity& other) const {
        return Device == other.Device && Inode == other.Inode && Size == other.Size &&
               Modified.tv_sec == other.Modified.tv_sec && Modified.tv_nsec == other.Modified.tv_nsec &&
               Changed.tv_sec == other.Changed.tv_sec && Changed.tv_nsec == other.Changed.tv_nsec;
    }
};

std::optional<TFileIdentity> IdentityOf(std::u16string_view FileName) {
    const auto path = Utf16ToUtf8Path(FileName);
    struct stat info{};
    if (!path || ::stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return TFileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

// File times come from the kernel's coarse clock, so the start is taken from it too.
timespec CoarseNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

// Some file systems keep modification times in steps of up to two seconds.
constexpr time_t kFileTimeSlackSeconds = 2;

// The helper wrote the PDF anew: there is a file now, it is not the one that was there before the helper
// started, and it was not written before that start. An old PDF of the same name is never taken for the
// new one.
bool WrittenSince(const std::optional<TFileIdentity>& before, const std::optional<TFileIdentity>& after,
                  const timespec& started) {
    if (!after || (before && *before == *after)) return false;
    return after->Modified.tv_sec >= started.tv_sec - kFileTimeSlackSeconds;
}

std::u16string_view FileNameOf(std::u16string_view Path) {
    const size_t slash = Path.rfind(u'/');
    return slash == std::u16string_view::npos ? Path : Path.substr(slash + 1);
}

std::u16string ChangeFileExt(std::u16string_view FileName, std::u16string_view Extension) {
    const size_t dot = FileName.rfind(u'.');
    std::u16string result(FileName.substr(0, dot));
    return result += Extension;
}

std::u16string CommandLineText(std::u16string_view Program, std::u16string_view WorkbookPath) {
    std::u16string text(Program);
    return text.append(u" \"").append(WorkbookPath).append(u"\"");
}

// What a file that could not be written in the output folder fails the item for: a full disk is said so.
TItemFailure OutputFailureOf(int error) {
    return error == ENOSPC ? TItemFailure::DiskFull : TItemFailure::OutputNotWritable;
}

// A completion message names at most this many workbooks per reason, so a large failed batch still fits
// on the screen.
constexpr size_t kNamesPerReason = 5;

std::u16string Capitalised(std::u16string_view text) {
    std::u16string result(text);
    if (!result.empty() && result[0] >= u'a' && result[0] <= u'z') result[0] = static_cast<char16_t>(result[0] - 32);
    return result;
}

std::u16string NumberText(size_t number) { return Utf8ToUtf16(std::to_string(number)); }

}  // namespace

std::u16string OutputPathOf(std::u16string_view OutputDirectory, std::u16string_view WorkbookPath) {
    std::u16string path(OutputDirectory);
    return path.append(u"/").append(ChangeFileExt(FileNameOf(WorkbookPath), u".pdf"));
}

std::u16string_view FailureText(TItemFailure Failure) {
    switch (Failure) {
        case TItemFailure::None: return u"";
        case TItemFailure::SettingsNotWritten: return u"the settings could not be written";
        case TItemFailure::OutputNotWritable: return u"the output folder is not writable";
        case TItemFailure::DiskFull: {
            // In the system's words, as the other failures name their cause.
            static const std::u16string text =
                u"the output folder's disk is full (" + Utf8ToUtf16(PlatformErrorText(ENOSPC)) + u")";
            return text;
        }
        case TItemFailure::PdfNameTaken: return u"an earlier workbook of this batch has the same PDF name";
        case TItemFailure::HelperNotStarted: return u"the printing helper could not be started";
        case TItemFailure::NoSuchFile: return u"no such file";
        case TItemFailure::EmptyWorkbook: return u"the workbook is empty (0 bytes)";
        case TItemFailure::PasswordProtected: return u"the workbook is password-protected";
        case TItemFailure::CannotOpen: return u"LibreOffice cannot open the workbook";
        case TItemFailure::ConversionFailed: return u"LibreOffice failed on the workbook";
        case TItemFailure::OfficeFailed: return u"LibreOffice itself failed, on a fresh start too";
        case TItemFailure::NoPdf: return u"no PDF written by the printing helper";
        case TItemFailure::NotLoaded: return u"the PDF could not be loaded";
        case TItemFailure::EditFailed: return u"not every setting could be applied (the PDF was kept)";
        case TItemFailure::EncryptionFailed: return u"encryption failed";
        case TItemFailure::SaveFailed: return u"the PDF could not be saved";
    }
    return u"";
}

std::u16string ItemFailureText(const TItemFailureNote& Note) {
    std::u16string text(FailureText(Note.Failure));
    if (Note.Failure == TItemFailure::PdfNameTaken) text += u": " + Note.Other;
    // The engine names the file, so the user knows which one to look at.
    if (Note.Failure == TItemFailure::SaveFailed && !Note.SaveDamage.empty()) text += u": " + Note.SaveDamage;
    return text;
}

TItemFailure FailureOfHelperExit(int ExitCode) {
    switch (ExitCode) {
        case kExitNoSuchFile: return TItemFailure::NoSuchFile;
        case kExitEmptyWorkbook: return TItemFailure::EmptyWorkbook;
        case kExitPasswordProtected: return TItemFailure::PasswordProtected;
        case kExitCannotOpen: return TItemFailure::CannotOpen;
        case kExitConversionFailed: return TItemFailure::ConversionFailed;
        case kExitOfficeFailed: return TItemFailure::OfficeFailed;
        case kExitMoveFailed: return TItemFailure::OutputNotWritable;
        case kExitDiskFull: return TItemFailure::DiskFull;
        default: return TItemFailure::NoPdf;
    }
}

std::u16string CompletionMessage(int Count, const std::vector<TItemFailureNote>& Failures) {
    if (Failures.empty()) return std::u16string(kConversionComplete);
    std::map<TItemFailure, std::vector<std::u16string>> byReason;
    for (const TItemFailureNote& note : Failures) {
        std::u16string name(FileNameOf(note.WorkbookPath));
        // Two workbooks of one name are told apart by the other's full path.
        if (note.Failure == TItemFailure::PdfNameTaken) name += u" (taken by " + note.Other + u")";
        byReason[note.Failure].push_back(std::move(name));
    }
    std::u16string text = u"File conversion finished: " + NumberText(Failures.size()) + u" of " +
                          NumberText(static_cast<size_t>(std::max(Count, 0))) +
                          (Count == 1 ? u" workbook failed." : u" workbooks failed.");
    text += u"\n";
    for (const auto& [failure, names] : byReason) {
        text += u"\n" + Capitalised(FailureText(failure)) + u" (" + NumberText(names.size()) + u"): ";
        for (size_t i = 0; i < names.size() && i < kNamesPerReason; ++i) text.append(i ? u", " : u"").append(names[i]);
        if (names.size() > kNamesPerReason) text += u" and " + NumberText(names.size() - kNamesPerReason) + u" more";
    }
    return text;
}

bool IsPrinterInstalled(std::u16string_view PrinterName) {
    for (const TPrinterInfo& printer : GetInstalledPrinters())
        if (printer.Name == PrinterName) return true;
    return false;
}

bool SetDefaultPrinter(std::u16string_view PrinterName) {
    for (const TPrinterInfo& printer : GetInstalledPrinters()) {
        if (printer.Name != PrinterName) continue;
        const std::u16string device = printer.Name + u"," + printer.Driver + u"," + printer.Port;
        const bool written = WriteProfileString(u"windows", u"device", device);
        BroadcastWinIniChange(u"windows");
        return written;
    }
    return false;
}

TBatchConversion::TBatchConversion(IBatchView& View, TBatchOptions Options)
    : view_(View), options_(std::move(Options)) {
    // The page numbers' one message per workbook goes to the windows like every other.
    if (!options_.PageNumber)
        options_.PageNumber = MakePageNumberStep(
            [this](std::u16string Text) { view_.ShowBatchMessage(TMessageKind::Plain, std::move(Text), u"Brinvale"); });
}

bool TBatchConversion::Run(const std::vector<std::u16string>& WorkbookPaths, std::u16string_view OutputDirectory,
                           const TProcessStop& Stop) {
    const int count = static_cast<int>(WorkbookPaths.size());
    std::vector<TItemFailureNote> failures;
    std::map<std::u16string, std::u16string> written;
    RemoveEndedPrintJobs(OutputDirectory);
    for (int index = 0; index < count; ++index) {
        if (Stop.Requested()) return false;
        const std::u16string& workbook = WorkbookPaths[index];
        const TItemResult result = ConvertItem(index, workbook, OutputDirectory, written, Stop);
        if (result.Stopped) return false;
        const TItemFailureNote note{workbook, result.Failure, result.Other, result.SaveDamage};
        view_.SetItemStatus(index, std::u16string(result.Failure == TItemFailure::None ? kStatusDone : kStatusFailed));
        view_.ItemFinished(index, result.Failure, result.Failure == TItemFailure::None ? u"" : ItemFailureText(note));
        if (result.Failure != TItemFailure::None) failures.push_back(note);
        // A PDF saved without every asked-for step is in place as well.
        if (result.Failure == TItemFailure::None || result.Failure == TItemFailure::EditFailed)
            written.emplace(OutputPathOf(OutputDirectory, workbook), workbook);
    }
    if (TOutputFileLock lock; lock.Acquire([&] { return Stop.Requested(); })) WriteSetting(u"OutputFile", u"");
    view_.ShowBatchMessage(failures.empty() ? TMessageKind::Information : TMessageKind::Warning,
                           CompletionMessage(count, failures), u"Brinvale");
    return true;
}

TBatchConversion::TItemResult TBatchConversion::ConvertItem(int Index, const std::u16string& WorkbookPath,
                                                            std::u16string_view OutputDirectory,
                                                            const std::map<std::u16string, std::u16string>& Written,
                                                            const TProcessStop& Stop) {
    // Without "1" here the driver would ask for a file name; without the printer it would not be used.
    const bool bypassWritten = WriteSetting(u"BypassSaveAs", u"1");
    if (GetDefaultPrinterName() != kPrinterName) SetDefaultPrinter(kPrinterName);
    view_.SelectItem(Index);
    view_.SetItemStatus(Index, std::u16string(kStatusConverting));
    if (!bypassWritten) return {TItemFailure::SettingsNotWritten};
    if (const auto taken = Written.find(OutputPathOf(OutputDirectory, WorkbookPath)); taken != Written.end())
        return {TItemFailure::PdfNameTaken, false, taken->second};
    TPendingPdf pending(OutputDirectory);
    if (!pending.Created()) return {OutputFailureOf(pending.Error())};
    TOutputFileLock lock;
    if (!lock.Acquire([&] { return Stop.Requested(); }))
        return Stop.Requested() ? TItemResult{TItemFailure::None, true} : TItemResult{TItemFailure::SettingsNotWritten};
    // A stale "OutputFile" would make the helper overwrite the previous workbook's PDF.
    if (!WriteSetting(u"OutputFile", pending.Name())) return {TItemFailure::SettingsNotWritten};

    const auto before = IdentityOf(pending.Name());
    const timespec started = CoarseNow();
    const TProcessResult helper = ExecNewProcess(WorkbookPath, true, &Stop);
    // The helper has read the value and is gone: the next item of any batch may have it.
    lock.Release();
    switch (helper.Outcome) {
        case TProcessOutcome::NotStarted: return {TItemFailure::HelperNotStarted};
        case TProcessOutcome::Stopped: return {TItemFailure::None, true};
        default: break;
    }
    if (!WrittenSince(before, IdentityOf(pending.Name()), started))
        return {helper.Outcome == TProcessOutcome::Exited ? FailureOfHelperExit(helper.ExitCode) : TItemFailure::NoPdf};
    const TItemResult processed = PostProcess(pending.Name());
    // A PDF saved without every asked-for step is still the better one; anything else leaves the old one.
    if (processed.Failure != TItemFailure::None && processed.Failure != TItemFailure::EditFailed) return processed;
    if (!pending.MoveTo(OutputPathOf(OutputDirectory, WorkbookPath))) return {OutputFailureOf(errno)};
    return processed;
}

TBatchConversion::TItemResult TBatchConversion::PostProcess(const std::u16string& PdfFile) {
    std::unique_ptr<IPdfEditor> editor = options_.EditorFactory ? options_.EditorFactory() : nullptr;
    if (!editor) throw std::logic_error("the batch has no PDF editor");
    const TPostProcessResult result = PostProcessPdf(*editor, PdfFile, options_.PageNumber);
    editor.reset();
    switch (result.Outcome) {
        case TPostProcessOutcome::Done: return {TItemFailure::None};
        case TPostProcessOutcome::NotLoaded: return {TItemFailure::NotLoaded};
        case TPostProcessOutcome::EditFailed: return {TItemFailure::EditFailed};
        case TPostProcessOutcome::EncryptionFailed: return {TItemFailure::EncryptionFailed};
        case TPostProcessOutcome::SaveFailed: break;
    }
    // A file that may be damaged is named whatever the cause.
    if (result.SaveDamage.empty() && result.SaveError == ENOSPC) return {TItemFailure::DiskFull};
    TItemResult failed(TItemFailure::SaveFailed);
    failed.SaveDamage = result.SaveDamage;
    return failed;
}

TProcessResult TBatchConversion::ExecNewProcess(std::u16string_view WorkbookPath, bool Wait, const TProcessStop* Stop) {
    const TProcessCommand command = MakeProcessCommand(options_.HelperProgram, {std::u16string(WorkbookPath)});
    TProcessResult outcome;
    outcome.Outcome = TProcessOutcome::Exited;
    if (Wait) outcome = RunProcess(command, std::nullopt, Stop);
    else if (!StartProcess(command)) outcome.Outcome = TProcessOutcome::NotStarted;
    if (outcome.Outcome == TProcessOutcome::NotStarted)
        view_.ShowBatchMessage(TMessageKind::Plain,
                               u"Unable to run " + CommandLineText(options_.HelperProgram, WorkbookPath), u"Brinvale");
    return outcome;
}

}  // namespace brinvale
