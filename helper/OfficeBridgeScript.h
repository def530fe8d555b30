// The Python script through which the printing helper talks UNO to its resident LibreOffice. It is handed
// to the system's Python as text (python3 -I -c SCRIPT ...), so there is no file to find or to tamper with.
//
//   convert PIPE WAIT_MS PID SOURCE TARGET   loads the workbook SOURCE hidden, read-only, with macros and
//                                            link updates off, and stores it as PDF at TARGET
//   terminate PIPE WAIT_MS PID               asks the instance to end
//
// PIPE is the name the instance accepts on; WAIT_MS how long the connection and the first call may take (an
// instance may still be starting; a stopped one never answers), given up early once the process PID (the
// instance; 0 for none) has ended. The script connects only to a pipe socket that belongs to the user and
// that no one else may open.
#pragma once

#include <string_view>

namespace brinvale {

extern const std::string_view kOfficeBridgeScript;

// Exit codes of the script.
inline constexpr int kBridgeDone = 0;
inline constexpr int kBridgeNoUno = 9;          // Python has no UNO (python3-uno is not installed)
inline constexpr int kBridgeUnreachable = 10;   // no instance answered on the pipe in time, or it failed before the work
inline constexpr int kBridgeRefused = 11;       // LibreOffice could not open the file as a spreadsheet
inline constexpr int kBridgeExportFailed = 12;  // the PDF could not be written
inline constexpr int kBridgeLost = 13;          // the connection to the instance went away during the work
inline constexpr int kBridgeProtected = 14;     // the workbook asks for a password
inline constexpr int kBridgeFailed = 15;        // LibreOffice raised an error from the work on the workbook

}  // namespace brinvale
