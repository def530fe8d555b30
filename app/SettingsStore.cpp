#include "app/SettingsStore.h"

#include <array>
#include <charconv>
#include <cctype>
#include <cmath>
#include <limits>
#include <optional>

#include "app/ProtectedData.h"
#include "platform/PlatformRegistry.h"

namespace brinvale {
namespace {

constexpr std::array<std::u16string_view, 2> kProtectedNames = {u"OpenPassword", u"OwnerPassword"};

// The name form the protection is bound to, so that one password's value cannot be moved to the other.
std::u16string PurposeOf(std::u16string_view Name) { return FoldNameCase(Name); }

// Settings text is ASCII where it is a number; anything else makes it no number.
std::optional<std::string> AsciiOf(std::u16string_view Text) {
    std::string bytes;
    bytes.reserve(Text.size());
    for (const char16_t c : Text) {
        if (c == 0 || c > 0x7F) return std::nullopt;
        bytes.push_back(static_cast<char>(c));
    }
    return bytes;
}

[[noreturn]] void RaiseNotA(std::u16string_view Text, const char* Kind) {
    throw EConvertError("'" + Utf16ToUtf8(Text) + "' is not a valid " + Kind + " value");
}

std::optional<int64_t> ParseWhole(std::string_view Digits, int Base) {
    if (Digits.empty()) return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), value, Base);
    if (error != std::errc() || end != Digits.data() + Digits.size()) return std::nullopt;
    return value;
}

// Decimal with an optional sign; a "+" is allowed as the platform allows it, blanks are not.
std::optional<int32_t> ParseInteger(std::u16string_view Text) {
    const auto ascii = AsciiOf(Text);
    if (!ascii || ascii->empty()) return std::nullopt;
    std::string_view digits = *ascii;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
    const auto magnitude = ParseWhole(digits, 10);
    if (!magnitude) return std::nullopt;
    const int64_t value = negative ? -*magnitude : *magnitude;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// Any finite decimal number ("1", "-1", "0.0", "2.5e3"); names such as "inf" or "nan" are not numbers.
std::optional<double> ParseNumber(std::u16string_view Text) {
    const auto ascii = AsciiOf(Text);
    if (!ascii || ascii->empty()) return std::nullopt;
    std::string_view digits = *ascii;
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || negative) digits.remove_prefix(1);
    if (digits.empty() || !(std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '.'))
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

bool SameAsciiText(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

struct TColorName {
    TColor Color;
    std::u16string_view Name;
};

// The platform's standard colours that have a name, 0x00BBGGRR.
constexpr std::array<TColorName, 20> kColorNames = {{
    {0x000000, u"clBlack"},      {0x000080, u"clMaroon"},  {0x008000, u"clGreen"},   {0x008080, u"clOlive"},
    {0x800000, u"clNavy"},       {0x800080, u"clPurple"},  {0x808000, u"clTeal"},    {0x808080, u"clGray"},
    {0xC0C0C0, u"clSilver"},     {0x0000FF, u"clRed"},     {0x00FF00, u"clLime"},    {0x00FFFF, u"clYellow"},
    {0xFF0000, u"clBlue"},       {0xFF00FF, u"clFuchsia"}, {0xFFFF00, u"clAqua"},    {0xFFFFFF, u"clWhite"},
    {0xC0DCC0, u"clMoneyGreen"}, {0xF0CAA6, u"clSkyBlue"}, {0xF0FBFF, u"clCream"},   {0xA4A0A0, u"clMedGray"},
}};

}  // namespace

bool IsProtectedSetting(std::u16string_view Name) {
    for (const auto protectedName : kProtectedNames)
        if (SameName(Name, protectedName)) return true;
    return false;
}

bool WriteSetting(std::u16string_view Name, std::u16string_view Value) {
    const std::u16string stored =
        IsProtectedSetting(Name) ? ProtectText(Value, PurposeOf(Name)) : std::u16string(Value);
    try {
        TRegistry registry(HKEY_CURRENT_USER);
        if (!registry.OpenKey(kSettingsKey, true)) return false;
        registry.WriteString(Name, stored);
        return true;
    } catch (const ERegistryException&) {
        return false;
    }
}

std::u16string ReadSetting(std::u16string_view Name, TKeyOpening Opening) {
    TRegistry registry(HKEY_CURRENT_USER);
    if (!registry.OpenKey(kSettingsKey, Opening == TKeyOpening::CreateWhenMissing)) return {};
    const std::u16string stored = registry.ReadString(Name);
    return IsProtectedSetting(Name) ? UnprotectText(stored, PurposeOf(Name)) : stored;
}

int32_t SettingToInteger(std::u16string_view Text) {
    const auto value = ParseInteger(Text);
    if (!value) RaiseNotA(Text, "integer");
    return *value;
}

bool SettingToBoolean(std::u16string_view Text) {
    if (const auto number = ParseNumber(Text)) return *number != 0;
    if (SameAsciiText(Text, u"true")) return true;
    if (SameAsciiText(Text, u"false")) return false;
    RaiseNotA(Text, "boolean");
}

std::u16string BooleanToSetting(bool Value) { return Value ? u"-1" : u"0"; }

std::u16string ColorToString(TColor Color) {
    for (const auto& entry : kColorNames)
        if (entry.Color == Color) return std::u16string(entry.Name);
    constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string text = u"$";
    const auto bits = static_cast<uint32_t>(Color);
    for (int shift = 28; shift >= 0; shift -= 4) text.push_back(kDigits[(bits >> shift) & 0xF]);
    return text;
}

TColor StringToColor(std::u16string_view Text) {
    for (const auto& entry : kColorNames)
        if (SameAsciiText(Text, entry.Name)) return entry.Color;
    if (!Text.empty() && Text.front() == u'$') {
        const auto ascii = AsciiOf(Text.substr(1));
        const auto value = ascii && ascii->size() <= 8 && ascii->find_first_of("+-") == std::string::npos
                               ? ParseWhole(*ascii, 16)
                               : std::nullopt;
        if (!value) RaiseNotA(Text, "integer");
        return static_cast<TColor>(static_cast<uint32_t>(*value));
    }
    return SettingToInteger(Text);
}

}  // namespace brinvale
