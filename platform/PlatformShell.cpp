#include "platform/PlatformShell.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "platform/PlatformProcess.h"
#include "platform/PlatformRegistry.h"

namespace brinvale {
namespace {

// What the viewer is given for target, or nullopt when target may not be opened.
std::optional<std::string> ViewerArgument(std::u16string_view target,
                                          std::span<const std::u16string_view> allowedAddresses) {
    if (target.empty()) return std::nullopt;
    if (std::find(allowedAddresses.begin(), allowedAddresses.end(), target) != allowedAddresses.end())
        return Utf16ToUtf8(target);
    // The resolved path starts with "/", so the viewer can never take it for an option, and a link cannot
    // make it something other than the folder that was checked.
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::canonical(std::filesystem::path(Utf16ToUtf8(target)), error);
    if (error || !std::filesystem::is_directory(folder, error) || error) return std::nullopt;
    return folder.native();
}

}  // namespace

bool ShellOpen(std::u16string_view target, std::span<const std::u16string_view> allowedAddresses,
               std::string_view launcher, TShellOpenEnded onEnded) {
    const auto argument = ViewerArgument(target, allowedAddresses);
    if (!argument) return false;
    TProcessEnded ended;
    if (onEnded)
        ended = [onEnded = std::move(onEnded)](const TProcessResult& result) {
            onEnded(result.Outcome == TProcessOutcome::Exited && result.ExitCode == 0);
        };
    return StartProcess({std::string(launcher), {*argument}}, std::move(ended));
}

}  // namespace brinvale
