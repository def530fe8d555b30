#include "app/BatchConversion.h"

#include <sys/stat.h>
#include <time.h>

#include <optional>
#include <stdexcept>

#include "app/SettingsStore.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformProcess.h"
#include "platform/PlatformProfile.h"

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

}  // namespace

std::u16string OutputPathOf(std::u16string_view OutputDirectory, std::u16string_view WorkbookPath) {
    std::u16string path(OutputDirectory);
    return path.append(u"/").append(ChangeFileExt(FileNameOf(WorkbookPath), u".pdf"));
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
    : view_(View), options_(std::move(Options)) {}

bool TBatchConversion::Run(const std::vector<std::u16string>& WorkbookPaths, std::u16string_view OutputDirectory,
                           const std::atomic<bool>& Stop) {
    const int count = static_cast<int>(WorkbookPaths.size());
    for (int index = 0; index < count; ++index) {
        if (Stop) return false;
        view_.SetItemStatus(index, std::u16string(ConvertItem(index, WorkbookPaths[index], OutputDirectory)));
    }
    WriteSetting(u"OutputFile", u"");
    view_.ShowBatchMessage(TMessageKind::Information, u"File Conversion Complete.", u"Brinvale");
    return true;
}

std::u16string_view TBatchConversion::ConvertItem(int Index, const std::u16string& WorkbookPath,
                                                  std::u16string_view OutputDirectory) {
    // Without "1" here the driver would ask for a file name; without the printer it would not be used.
    const bool bypassWritten = WriteSetting(u"BypassSaveAs", u"1");
    if (GetDefaultPrinterName() != kPrinterName) SetDefaultPrinter(kPrinterName);
    view_.SelectItem(Index);
    view_.SetItemStatus(Index, std::u16string(kStatusConverting));
    const std::u16string outputFile = OutputPathOf(OutputDirectory, WorkbookPath);
    // A stale "OutputFile" would make the helper overwrite the previous workbook's PDF.
    if (!bypassWritten || !WriteSetting(u"OutputFile", outputFile)) return kStatusFailed;

    const auto before = IdentityOf(outputFile);
    const timespec started = CoarseNow();
    if (!ExecNewProcess(WorkbookPath, true)) return kStatusFailed;
    if (!WrittenSince(before, IdentityOf(outputFile), started)) return kStatusFailed;
    return PostProcess(outputFile);
}

std::u16string_view TBatchConversion::PostProcess(const std::u16string& OutputFile) {
    std::unique_ptr<IPdfEditor> editor = options_.EditorFactory ? options_.EditorFactory() : nullptr;
    if (!editor) throw std::logic_error("the batch has no PDF editor");
    const TPostProcessResult result = PostProcessPdf(*editor, OutputFile, options_.PageNumber);
    editor.reset();
    if (result.Outcome == TPostProcessOutcome::Done) return kStatusDone;
    // Encryption was asked for and the file did not end encrypted: it is not left behind in the clear.
    if (result.SecurityRequested && result.Outcome != TPostProcessOutcome::EditFailed) PlatformDeleteFile(OutputFile);
    return kStatusFailed;
}

bool TBatchConversion::ExecNewProcess(std::u16string_view WorkbookPath, bool Wait) {
    const TProcessCommand command = MakeProcessCommand(options_.HelperProgram, {std::u16string(WorkbookPath)});
    const bool started = Wait ? RunProcess(command).Outcome != TProcessOutcome::NotStarted : StartProcess(command);
    if (!started)
        view_.ShowBatchMessage(TMessageKind::Plain,
                               u"Unable to run " + CommandLineText(options_.HelperProgram, WorkbookPath), u"Brinvale");
    return started;
}

}  // namespace brinvale
