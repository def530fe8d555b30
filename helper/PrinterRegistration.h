// The project's set-up of the virtual printer: "BrinvalePDF Writer" listed in win.ini's [Devices], and the
// Ghostscript key that the program looks for in the machine hive when Ghostscript is installed.
#pragma once

#include <string_view>

namespace brinvale {

inline constexpr std::u16string_view kVirtualPrinterDriver = u"brinvale";
inline constexpr std::u16string_view kVirtualPrinterPort = u"BRINVALE:";
inline constexpr std::u16string_view kGhostscriptMachineKey = u"SOFTWARE\\GPL Ghostscript\\8.15";

// Lists the printer in [Devices] unless it is listed already (an existing entry is kept as it is). True
// when it is listed afterwards.
bool RegisterVirtualPrinter();

enum class TGhostscriptRegistration {
    NotInstalled,   // no Ghostscript: nothing written, so the program asks for it
    AlreadyThere,
    Written,
    Failed,         // the machine hive cannot be written (usually: needs the administrator)
};

// Creates the Ghostscript key in the machine hive when ghostscriptInstalled and the key is missing.
TGhostscriptRegistration RegisterGhostscriptKey(bool ghostscriptInstalled);

// Ghostscript is installed when its program "gs" is on the PATH.
bool GhostscriptInstalled();

}  // namespace brinvale
