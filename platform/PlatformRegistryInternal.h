// Internals of the registry unit shared by its source files and the profile (win.ini) unit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brinvale::registry_internal {

// Like Utf8ToUtf16 but nullopt for bytes that are not UTF-8, so a damaged record is noticed.
std::optional<std::u16string> StrictUtf8ToUtf16(std::string_view bytes);

// Settings files are a few kilobytes; anything past this is not ours and is neither read nor rewritten.
inline constexpr size_t kMaxSettingsFileBytes = size_t{16} << 20;

}  // namespace brinvale::registry_internal
