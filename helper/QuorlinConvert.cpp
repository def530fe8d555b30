#include "helper/QuorlinConvert.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "helper/PendingPdf.h"
#include "platform/PlatformProcess.h"
#include "platform/PlatformProfile.h"
#include "platform/PlatformRegistry.h"

namespace brinvale {
namespace fs = std::filesystem;
namespace {

class TFd {
public:
    explicit TFd(int fd) : fd_(fd) {}
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Get() const { return fd_; }
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// The pattern of a private folder under the system's temporary folder; empty when there is none.
fs::path PrivateFolderPattern() {
    std::error_code error;
    const fs::path temp = fs::temp_directory_path(error);
    return error ? fs::path() : temp / "quorlin-XXXXXX";
}

bool CopyBytes(int from, int to) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            const ssize_t written = ::write(to, buffer.data() + done, static_cast<size_t>(n - done));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            done += written;
        }
    }
}

bool CopyOver(const fs::path& from, const fs::path& to) {
    TFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info{};
    if (source.Get() < 0 || ::fstat(source.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::string tempName = (to.parent_path() / ("." + to.filename().native() + ".XXXXXX")).native();
    TFd temp(::mkostemp(tempName.data(), O_CLOEXEC));
    if (temp.Get() < 0) return false;
    const bool copied = ::fchmod(temp.Get(), info.st_mode & 0777) == 0 && CopyBytes(source.Get(), temp.Get()) &&
                        ::fsync(temp.Get()) == 0 && temp.Close() && ::rename(tempName.c_str(), to.c_str()) == 0;
    if (!copied) {
        const int error = errno;
        ::unlink(tempName.c_str());
        errno = error;
    }
    return copied;
}

bool StartsAsPdf(const fs::path& file) {
    TFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    char head[5] = {};
    return in.Get() >= 0 && ::read(in.Get(), head, sizeof head) == 5 && std::string_view(head, 5) == "%PDF-";
}

// LibreOffice names its output after the workbook; the one PDF in the private folder is it.
std::optional<fs::path> TheOnePdfIn(const fs::path& folder) {
    std::optional<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (!entry.is_regular_file(error) || entry.path().extension() != ".pdf") continue;
        if (found) return std::nullopt;
        found = entry.path();
    }
    return found;
}

// What a new file of this process gets: 0666 less the umask (read from the kernel, since asking umask(2)
// would change it for a moment).
mode_t CreationMode() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) != 0) continue;
        const unsigned long mask = std::strtoul(line.c_str() + 6, nullptr, 8);
        return static_cast<mode_t>(0666 & ~mask);
    }
    return 0644;
}

// What a one-shot LibreOffice that wrote nothing tells.
constexpr std::string_view kCannotOpen = "LibreOffice cannot open the workbook";

TProcessStop* helperStop = nullptr;

extern "C" void HelperSignal(int) {
    if (helperStop) helperStop->Request();
}

void StopOnSignals(TProcessStop& stop) {
    helperStop = &stop;
    struct sigaction action{};
    action.sa_handler = HelperSignal;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

// The batch that started the helper is its parent: when it ends, however it ends, the helper gets SIGTERM,
// and its parent is another process from then on.
class TBatchWatch {
public:
    explicit TBatchWatch(TProcessStop& stop) : batch_(::getppid()) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // It may have ended before the helper asked to be told.
        if (Gone()) stop.Request();
    }
    bool Gone() const { return ::getppid() != batch_; }

private:
    pid_t batch_;
};

bool IsEmptyFile(const fs::path& path) {
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
}

}  // namespace

std::optional<fs::path> PdfPathOfPrintJob(std::string& Reason) {
    if (GetDefaultPrinterName() != kDriverPrinterName) {
        Reason = "the default printer is not " + Utf16ToUtf8(kDriverPrinterName);
        return std::nullopt;
    }
    try {
        TRegistry registry(HKEY_CURRENT_USER);
        if (!registry.OpenKey(kDriverSettingsKey, false) || registry.ReadString(u"BypassSaveAs") != u"1") {
            Reason = "BypassSaveAs is not 1, so the printer would ask for a file name";
            return std::nullopt;
        }
        const std::u16string outputFile = registry.ReadString(u"OutputFile");
        if (outputFile.empty()) {
            Reason = "OutputFile is empty";
            return std::nullopt;
        }
        return fs::path(Utf16ToUtf8(outputFile));
    } catch (const ERegistryException& failure) {
        Reason = failure.what();
        return std::nullopt;
    }
}

bool MoveFileAtomically(const fs::path& from, const fs::path& to, bool forceCopy) {
    if (!forceCopy) {
        if (::rename(from.c_str(), to.c_str()) == 0) return true;
        if (errno != EXDEV) return false;
    }
    if (!CopyOver(from, to)) return false;
    ::unlink(from.c_str());
    return true;
}

std::optional<fs::path> ConvertOneShot(const fs::path& Workbook, const fs::path& OutFolder,
                                       std::chrono::milliseconds TimeLimit, const TProcessStop* Stop,
                                       std::string& Reason) {
    const fs::path office = FindExecutable("soffice");
    if (office.empty()) {
        Reason = "LibreOffice (soffice) is not installed";
        return std::nullopt;
    }
    std::error_code error;
    const fs::path outFolder = OutFolder / "out", profile = OutFolder / "profile", temp = OutFolder / "tmp";
    if (!fs::create_directory(outFolder, error) || !fs::create_directory(profile, error) ||
        !fs::create_directory(temp, error)) {
        Reason = "no private folder for the conversion";
        return std::nullopt;
    }
    // An absolute path starts with "/", so LibreOffice never takes the workbook for an option. The
    // spreadsheet export, as the resident instance uses: a file that opens as another kind of document fails.
    const fs::path input = fs::absolute(Workbook, error);
    // Its temporary files go to the private folder too, which goes however the conversion ends.
    const TProcessCommand command{"/usr/bin/env",
                                  {"TMPDIR=" + temp.native(), office.native(), "--headless", "--convert-to",
                                   "pdf:calc_pdf_Export", "--outdir", outFolder.native(),
                                   "-env:UserInstallation=" + FileUrlOf(profile), input.native()}};
    const TProcessResult result = RunProcess(command, TimeLimit, Stop);
    if (result.Outcome == TProcessOutcome::Stopped) {
        Reason = "stopped";
        return std::nullopt;
    }
    if (result.Outcome == TProcessOutcome::TimedOut) {
        Reason = "LibreOffice ran past its time limit";
        return std::nullopt;
    }
    const auto pdf = TheOnePdfIn(outFolder);
    if (result.Outcome != TProcessOutcome::Exited || !pdf) {
        // On its own LibreOffice says no more than that it could not load the file.
        Reason = kCannotOpen;
        return std::nullopt;
    }
    return pdf;
}

int ConvertWorkbook(const fs::path& workbook, const fs::path& pdfPath, const TOfficeSetup& Office,
                    const TProcessStop* Stop, std::string& Reason) {
    const TScratchFolder work(PrivateFolderPattern());
    if (work.Path().empty()) {
        Reason = "no private folder for the conversion";
        return kExitConversionFailed;
    }
    std::error_code error;
    const fs::path input = fs::absolute(workbook, error);
    // LibreOffice opens a missing or empty file as a new, blank sheet and prints that.
    struct stat info{};
    if (::stat(input.c_str(), &info) != 0) {
        Reason = "no such file";
        return kExitNoSuchFile;
    }
    if (!S_ISREG(info.st_mode)) {
        Reason = "not a file";
        return kExitCannotOpen;
    }
    if (info.st_size == 0) {
        Reason = "the workbook is empty (0 bytes)";
        return kExitEmptyWorkbook;
    }
    fs::path made = work.Path() / "workbook.pdf";
    switch (ConvertThroughOffice(Office, input, made, Stop, Reason)) {
        case TOfficeOutcome::Converted:
            break;
        case TOfficeOutcome::Refused:
            return kExitCannotOpen;
        case TOfficeOutcome::Protected:
            return kExitPasswordProtected;
        case TOfficeOutcome::NotExported:
        case TOfficeOutcome::Failed:
            return kExitConversionFailed;
        case TOfficeOutcome::Lost:
            return kExitOfficeFailed;
        case TOfficeOutcome::Stopped:
            return kExitStopped;
        case TOfficeOutcome::Unavailable: {
            std::fprintf(stderr, "Quorlin.exe: no resident LibreOffice (%s); converting on its own\n", Reason.c_str());
            const auto pdf = ConvertOneShot(input, work.Path(), Office.ConversionLimit, Stop, Reason);
            if (!pdf && Stop && Stop->Requested()) return kExitStopped;
            if (!pdf) return Reason == kCannotOpen ? kExitCannotOpen : kExitConversionFailed;
            made = *pdf;
            break;
        }
    }
    if (!StartsAsPdf(made)) {
        Reason = "LibreOffice wrote no PDF";
        return kExitConversionFailed;
    }
    if (Stop && Stop->Requested()) {
        Reason = "stopped";
        return kExitStopped;
    }
    if (!MoveFileAtomically(made, pdfPath)) {
        const int error = errno;
        Reason = "the PDF cannot be moved to " + pdfPath.native() + " (" + std::strerror(error) + ")";
        return error == ENOSPC ? kExitDiskFull : kExitMoveFailed;
    }
    // The resident instance writes privately (umask 077); the PDF gets what a file of this user gets.
    ::chmod(pdfPath.c_str(), CreationMode());
    return kExitConverted;
}

int RunQuorlin(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == kOfficeKeeperOption) return RunOfficeKeeper(argc, argv);
    if (argc >= 2 && std::string_view(argv[1]) == kOfficeGuardOption) return RunOfficeGuard(argc, argv);
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "Usage: Quorlin.exe WORKBOOK\n");
        return kExitUsage;
    }
    TProcessStop stop;
    StopOnSignals(stop);
    const TBatchWatch batch(stop);
    std::string reason;
    const auto pdfPath = PdfPathOfPrintJob(reason);
    if (!pdfPath) {
        std::fprintf(stderr, "Quorlin.exe: nothing printed: %s\n", reason.c_str());
        return kExitNotForUs;
    }
    // The empty file that the batch made for this job, until the PDF replaces it.
    const bool batchFile = IsEmptyFile(*pdfPath);
    int outcome = ConvertWorkbook(argv[1], *pdfPath, DefaultOfficeSetup(), &stop, reason);
    // Nothing is left in the folder of a batch that is gone: no one would finish the PDF or remove the file.
    if (batch.Gone()) {
        if (batchFile) {
            ::unlink(pdfPath->c_str());
            RemoveEndedPrintJob(*pdfPath);
        }
        reason = "the batch that started it has ended";
        outcome = kExitStopped;
    }
    if (outcome != kExitConverted) std::fprintf(stderr, "Quorlin.exe: %s: %s\n", argv[1], reason.c_str());
    return outcome;
}

}  // namespace brinvale
