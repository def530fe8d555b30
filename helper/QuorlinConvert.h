// The printing helper Quorlin.exe, which on Linux stands in for both the PDF printer driver and the program
// that prints a workbook to it: when "BrinvalePDF Writer" is the default printer and the driver may write
// without asking ("BypassSaveAs" is "1"), the workbook given on the command line is converted to PDF by
// LibreOffice and the PDF moved to the path in "OutputFile". The conversion goes through the user's
// resident LibreOffice (OfficeInstance.h); when that cannot be started or reached, LibreOffice converts the
// workbook on its own (one-shot, with a fresh private profile), so the speed-up never fails a workbook.
//
// SIGTERM, SIGINT or SIGHUP (the batch ends the helper when the window closes) ends the conversion at
// once, the resident instance with it when it was converting. So does the end of the batch that started the
// helper (its parent), however it ends; the helper then removes the empty file the batch made for the job,
// or the PDF it put there, and the job's other files (PendingPdf.h), so that nothing is left in the folder of
// a batch that is gone.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "helper/OfficeInstance.h"
#include "platform/PlatformProcess.h"

namespace brinvale {

// Shared with the program: the driver's key under HKEY_CURRENT_USER and the printer's name.
inline constexpr std::u16string_view kDriverSettingsKey = u"Software\\BrinvalePDF Writer";
inline constexpr std::u16string_view kDriverPrinterName = u"BrinvalePDF Writer";

// Exit codes of the helper; the batch tells the user the reason of each failure by them.
inline constexpr int kExitConverted = 0;
inline constexpr int kExitNotForUs = 1;       // another default printer, or the driver would ask for a name
inline constexpr int kExitUsage = 2;          // not exactly one workbook on the command line
inline constexpr int kExitConversionFailed = 3;  // LibreOffice failed on the workbook, ran past its limit or wrote no PDF
inline constexpr int kExitMoveFailed = 4;
inline constexpr int kExitStopped = 5;        // ended by a signal before the PDF was done
inline constexpr int kExitNoSuchFile = 6;     // no workbook at that path
inline constexpr int kExitEmptyWorkbook = 7;  // a file of 0 bytes (LibreOffice would take it for a new, blank sheet)
inline constexpr int kExitCannotOpen = 8;     // LibreOffice cannot open the file as a spreadsheet
inline constexpr int kExitPasswordProtected = 9;
inline constexpr int kExitOfficeFailed = 10;  // the resident LibreOffice failed during the conversion, a fresh one too
inline constexpr int kExitDiskFull = 11;      // the PDF cannot be moved to its path for want of space there

// Where the driver writes the PDF of the current print job; nullopt (with the reason) when the job is not
// for the driver: the default printer is another one, "BypassSaveAs" is not "1", or "OutputFile" is empty.
std::optional<std::filesystem::path> PdfPathOfPrintJob(std::string& Reason);

// Moves the file from to the path to, replacing what is there, so that a reader sees the old file or the
// whole new one, never a part. Across file systems it copies to a temporary file beside to, syncs it and
// renames it over to. forceCopy takes the copying road also on one file system (for tests). On failure
// errno tells why.
bool MoveFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to, bool forceCopy = false);

// LibreOffice converts the workbook on its own (--convert-to with the spreadsheet PDF export), in the
// private folder OutFolder with a fresh private profile and its temporary files beside it. The PDF, or
// nullopt with the reason.
std::optional<std::filesystem::path> ConvertOneShot(const std::filesystem::path& Workbook,
                                                    const std::filesystem::path& OutFolder,
                                                    std::chrono::milliseconds TimeLimit, const TProcessStop* Stop,
                                                    std::string& Reason);

// Converts the workbook through the resident LibreOffice of Office, falling back to the one-shot
// conversion only when the instance cannot be had (it could not be started, ended while starting or never
// answered), and moves the PDF to pdfPath with the permissions a new file gets from the umask.
// kExitConverted, or (with the reason) kExitNoSuchFile, kExitEmptyWorkbook, kExitCannotOpen,
// kExitPasswordProtected, kExitConversionFailed when LibreOffice fails on the workbook or runs past the
// time limit, kExitOfficeFailed when the instance failed during the conversion, a fresh one too,
// kExitMoveFailed when the PDF cannot be moved to pdfPath (kExitDiskFull for want of space there),
// kExitStopped when Stop was requested.
int ConvertWorkbook(const std::filesystem::path& workbook, const std::filesystem::path& pdfPath,
                    const TOfficeSetup& Office, const TProcessStop* Stop, std::string& Reason);

// The whole helper: argv[1] is the workbook (or the keeper's or the guard's option, see OfficeInstance.h).
// Returns the exit code.
int RunQuorlin(int argc, char** argv);

}  // namespace brinvale
