// A private settings root per test, and the settings values as the tests set and read them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/SettingsStore.h"
#include "platform/PlatformRegistry.h"
#include "platform/PlatformTestSupport.h"

namespace brinvale::testing {

// The raw string stored under the program's key, without unprotecting it.
inline std::u16string RawSetting(std::u16string_view name) {
    TRegistry registry(HKEY_CURRENT_USER);
    return registry.OpenKey(kSettingsKey, false) ? registry.ReadString(name) : u"<no key>";
}

inline void WriteRawSetting(std::u16string_view name, std::u16string_view value) {
    TRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(kSettingsKey, true));
    registry.WriteString(name, value);
}

inline void CreateGhostscriptKey() {
    TRegistry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(kGhostscriptKey, true));
}

inline std::string U8(std::u16string_view text) { return Utf16ToUtf8(text); }

}  // namespace brinvale::testing
