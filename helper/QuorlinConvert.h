// The printing helper Quorlin.exe, which on Linux stands in for both the PDF printer driver and the program
// that prints a workbook to it: when "BrinvalePDF Writer" is the default printer and the driver may write
// without asking ("BypassSaveAs" is "1"), the workbook given on the command line is converted with
// LibreOffice headless and the PDF moved to the path in "OutputFile".
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brinvale {

// Shared with the program: the driver's key under HKEY_CURRENT_USER and the printer's name.
inline constexpr std::u16string_view kDriverSettingsKey = u"Software\\BrinvalePDF Writer";
inline constexpr std::u16string_view kDriverPrinterName = u"BrinvalePDF Writer";

// LibreOffice gets this long for one workbook; then it is stopped with everything it started.
inline constexpr std::chrono::seconds kConversionTimeLimit{300};

// Exit codes of the helper.
inline constexpr int kExitConverted = 0;
inline constexpr int kExitNotForUs = 1;       // another default printer, or the driver would ask for a name
inline constexpr int kExitUsage = 2;          // not exactly one workbook on the command line
inline constexpr int kExitConversionFailed = 3;
inline constexpr int kExitMoveFailed = 4;

// Where the driver writes the PDF of the current print job; nullopt (with the reason) when the job is not
// for the driver: the default printer is another one, "BypassSaveAs" is not "1", or "OutputFile" is empty.
std::optional<std::filesystem::path> PdfPathOfPrintJob(std::string& Reason);

// Moves the file from to the path to, replacing what is there, so that a reader sees the old file or the
// whole new one, never a part. Across file systems it copies to a temporary file beside to, syncs it and
// renames it over to. forceCopy takes the copying road also on one file system (for tests).
bool MoveFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to, bool forceCopy = false);

// Converts the workbook to PDF with LibreOffice headless, in a private output folder with a private
// profile, and moves the PDF to pdfPath. kExitConverted, or (with the reason) kExitConversionFailed when
// LibreOffice is missing, fails, runs past the time limit or writes no PDF, kExitMoveFailed when the PDF
// cannot be moved to pdfPath.
int ConvertWorkbook(const std::filesystem::path& workbook, const std::filesystem::path& pdfPath,
                    std::chrono::milliseconds timeLimit, std::string& Reason);

// The whole helper: argv[1] is the workbook. Returns the exit code.
int RunQuorlin(int argc, char** argv);

}  // namespace brinvale
