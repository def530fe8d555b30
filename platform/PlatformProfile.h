// WIN.INI and the printer list: a win.ini file beside the user's registry hive (see PlatformRegistry.h for
// the folder and for BRINVALE_ROOT).
//
//   [windows]
//   device=BrinvalePDF Writer,brinvale,BRINVALE:      the default printer: name, driver, port
//   [Devices]
//   BrinvalePDF Writer=brinvale,BRINVALE:             an installed printer: Name=driver,port
//
// Sections and keys compare without regard to letter case; values are trimmed of blanks and of one pair of
// enclosing quotes, as Windows reads profile strings. A line that is neither a section, a "key=value" nor a
// comment (";") is ignored and kept. Reads and writes take the same lock and atomic rewrite as the hive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brinvale {

// The file name inside the user root folder.
inline constexpr std::string_view kWinIniFileName = "win.ini";

// The value of key in section, or defaultValue when win.ini, the section or the key does not exist.
std::u16string GetProfileString(std::u16string_view section, std::u16string_view key,
                                std::u16string_view defaultValue);

// Sets key in section, adding either when missing; the rest of the file stays as it was. False when the
// file cannot be written, or a name or the value cannot be written as one line (an empty name, a line
// break or NUL anywhere, "=" in the key, "]" in the section, or a key that would read as a section or a
// comment).
bool WriteProfileString(std::u16string_view section, std::u16string_view key, std::u16string_view value);

struct TPrinterInfo {
    std::u16string Name;
    std::u16string Driver;  // may be empty
    std::u16string Port;    // may be empty

    bool operator==(const TPrinterInfo&) const = default;
};

// The installed printers in the order of [Devices]; a name listed twice counts once (its first entry).
std::vector<TPrinterInfo> GetInstalledPrinters();

// The name part of [windows] device= (up to its first comma); empty when there is no default printer.
std::u16string GetDefaultPrinterName();

// Windows tells every top-level window that a section of WIN.INI changed. Nothing on Linux listens (readers
// open win.ini on every access), so this does nothing.
void BroadcastWinIniChange(std::u16string_view section);

}  // namespace brinvale
