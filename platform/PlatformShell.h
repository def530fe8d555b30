// The shell's "open": hands a folder or a web address to the desktop's viewer (xdg-open), started like any
// other process (no shell, see PlatformProcess.h) and not waited for.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace brinvale {

inline constexpr std::string_view kShellOpenProgram = "xdg-open";

// How the viewer ended: true when it reported success (exit status 0). Called once, on a thread of its own;
// a viewer that shows the page itself may end only when the user closes it.
using TShellOpenEnded = std::function<void(bool Opened)>;

// Opens target when it is one of allowedAddresses (compared exactly; the caller's fixed addresses such as
// the user guide and the download page) or an existing local folder (passed on as its absolute, resolved
// path). Anything else, a file included, is refused with false, as is a viewer that cannot be started;
// onEnded is not called then. launcher names the viewer program; tests point it at a program of their own.
bool ShellOpen(std::u16string_view target, std::span<const std::u16string_view> allowedAddresses,
               std::string_view launcher = kShellOpenProgram, TShellOpenEnded onEnded = {});

}  // namespace brinvale
