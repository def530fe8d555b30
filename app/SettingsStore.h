// The program's settings: string values of one key of the current user, shared with the PDF printer
// driver (our printing helper reads "BypassSaveAs" and "OutputFile"). The main window and the settings
// dialog each have their own WriteRegs/ReadRegs; both come down to WriteSetting/ReadSetting here.
//
// Every call is one open-access-close of the hive, so the batch's worker thread and the user-interface
// thread may call these at the same time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/PlatformErrors.h"

namespace brinvale {

// The key under HKEY_CURRENT_USER.
inline constexpr std::u16string_view kSettingsKey = u"Software\\BrinvalePDF Writer";
// The key under HKEY_LOCAL_MACHINE whose presence says that Ghostscript is installed.
inline constexpr std::u16string_view kGhostscriptKey = u"SOFTWARE\\GPL Ghostscript\\8.15";

// The values that are kept protected for the current user (ProtectedData.h) instead of in the clear.
bool IsProtectedSetting(std::u16string_view Name);

// Writes Value as the string value Name, creating the key when it is missing; a protected value is
// protected first. False when nothing was written (the hive cannot be written); the windows ignore it,
// the batch checks the values it depends on. Throws EProtectedDataError when a protected value cannot be protected,
// since storing it in the clear instead is not an option.
bool WriteSetting(std::u16string_view Name, std::u16string_view Value);

enum class TKeyOpening {
    CreateWhenMissing,  // the main window's ReadRegs
    OpenExisting,       // the settings dialog's ReadRegs
};

// The string value Name; empty when the key or the value does not exist. ERegistryException when the value
// has another type than string; EProtectedDataError when a protected value fails its check (tampered,
// or written with another user's key).
std::u16string ReadSetting(std::u16string_view Name, TKeyOpening Opening = TKeyOpening::CreateWhenMissing);

// ---- The encodings of the values. Each conversion raises EConvertError with the platform's message for
// text that is not of its kind, the empty text included. ----

// Decimal text with an optional sign, in the 32-bit range.
int32_t SettingToInteger(std::u16string_view Text);
// "0" or any number equal to 0 is false, any other number true; "True" and "False" in any letter case.
bool SettingToBoolean(std::u16string_view Text);
// How booleans are written: "-1" and "0".
std::u16string BooleanToSetting(bool Value);

// Colours as 0x00BBGGRR (red in the low byte), written as the name of a standard colour where it has
// one ("clRed"), otherwise as "$" and eight upper-case hexadecimal digits.
using TColor = int32_t;
std::u16string ColorToString(TColor Color);
// A colour name in any letter case, "$" and hexadecimal digits, or decimal text.
TColor StringToColor(std::u16string_view Text);

}  // namespace brinvale
