#include "platform/PlatformProfile.h"

#include <optional>
#include <set>

#include "platform/PlatformRegistry.h"

namespace brinvale {
namespace {

// A CR is a blank too, so that a win.ini with Windows line ends reads the same.
constexpr std::u16string_view kBlanks = u" \t\r";

std::u16string_view Trim(std::u16string_view text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::u16string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::u16string_view Unquote(std::u16string_view value) {
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == u'"' || value.front() == u'\''))
        return value.substr(1, value.size() - 2);
    return value;
}

// One line of win.ini as the reader sees it.
struct TIniLine {
    enum class TKind { Other, Section, Entry } Kind = TKind::Other;
    std::u16string Name;   // the section's name or the entry's key
    std::u16string Value;  // the entry's value, trimmed and unquoted
};

TIniLine ClassifyLine(std::string_view raw) {
    const std::u16string text = Utf8ToUtf16(raw);
    const std::u16string_view line = Trim(text);
    if (line.empty() || line.front() == u';') return {};
    if (line.front() == u'[') {
        const std::u16string_view inner = line.substr(1, line.find(u']') - 1);
        return {TIniLine::TKind::Section, std::u16string(Trim(inner)), {}};
    }
    const size_t equals = line.find(u'=');
    if (equals == std::u16string_view::npos) return {};
    const std::u16string_view key = Trim(line.substr(0, equals));
    if (key.empty()) return {};
    return {TIniLine::TKind::Entry, std::u16string(key), std::u16string(Unquote(Trim(line.substr(equals + 1))))};
}

std::vector<std::string> SplitLines(std::string_view bytes) {
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        const size_t newline = bytes.find('\n');
        lines.emplace_back(bytes.substr(0, newline));
        bytes.remove_prefix(newline == std::string_view::npos ? bytes.size() : newline + 1);
    }
    return lines;
}

// Calls visit(line, section) for every entry line, until it returns false.
template <typename Visit>
void ForEachEntry(const std::vector<std::string>& lines, Visit visit) {
    std::u16string section;
    for (size_t i = 0; i < lines.size(); ++i) {
        const TIniLine line = ClassifyLine(lines[i]);
        if (line.Kind == TIniLine::TKind::Section) section = line.Name;
        if (line.Kind == TIniLine::TKind::Entry && !visit(i, line, section)) return;
    }
}

std::vector<std::string> ReadWinIniLines() {
    const auto bytes = ReadSettingsFile(HKEY_CURRENT_USER, kWinIniFileName);
    return bytes ? SplitLines(*bytes) : std::vector<std::string>();
}

bool HasLineBreakOrNul(std::u16string_view text) {
    return text.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string_view::npos;
}

bool CanWrite(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
    if (Trim(section).empty() || Trim(key).empty()) return false;
    if (HasLineBreakOrNul(section) || HasLineBreakOrNul(key) || HasLineBreakOrNul(value)) return false;
    if (section.find(u']') != std::u16string_view::npos || key.find(u'=') != std::u16string_view::npos) return false;
    const char16_t first = Trim(key).front();
    return first != u'[' && first != u';';
}

// Where a new entry of the section goes: after its last non-blank line. nullopt when there is no such section.
std::optional<size_t> EndOfSection(const std::vector<std::string>& lines, std::u16string_view section) {
    std::optional<size_t> end;
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const TIniLine line = ClassifyLine(lines[i]);
        if (line.Kind == TIniLine::TKind::Section) {
            if (inside) break;
            inside = SameName(line.Name, section);
            if (inside) end = i + 1;
        } else if (inside && !Trim(Utf8ToUtf16(lines[i])).empty()) {
            end = i + 1;
        }
    }
    return end;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out.append(line).append("\n");
    return out;
}

}  // namespace

std::u16string GetProfileString(std::u16string_view section, std::u16string_view key,
                                std::u16string_view defaultValue) {
    std::optional<std::u16string> found;
    ForEachEntry(ReadWinIniLines(), [&](size_t, const TIniLine& line, const std::u16string& lineSection) {
        if (SameName(lineSection, section) && SameName(line.Name, key)) found = line.Value;
        return !found;
    });
    return found.value_or(std::u16string(defaultValue));
}

bool WriteProfileString(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
    if (!CanWrite(section, key, value)) return false;
    return RewriteSettingsFile(HKEY_CURRENT_USER, kWinIniFileName, [&](std::string& bytes) {
        std::vector<std::string> lines = SplitLines(bytes);
        std::optional<size_t> existing;
        std::u16string existingKey;
        ForEachEntry(lines, [&](size_t index, const TIniLine& line, const std::u16string& lineSection) {
            if (SameName(lineSection, section) && SameName(line.Name, key)) existing = index, existingKey = line.Name;
            return !existing;
        });
        if (existing) {
            // The entry keeps the key's spelling already in the file.
            lines[*existing] = Utf16ToUtf8(existingKey) + "=" + Utf16ToUtf8(value);
        } else if (const auto end = EndOfSection(lines, section)) {
            lines.insert(lines.begin() + static_cast<ptrdiff_t>(*end), Utf16ToUtf8(Trim(key)) + "=" + Utf16ToUtf8(value));
        } else {
            if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
            lines.push_back("[" + Utf16ToUtf8(Trim(section)) + "]");
            lines.push_back(Utf16ToUtf8(Trim(key)) + "=" + Utf16ToUtf8(value));
        }
        bytes = JoinLines(lines);
        return true;
    });
}

std::vector<TPrinterInfo> GetInstalledPrinters() {
    std::vector<TPrinterInfo> printers;
    std::set<std::u16string> seen;
    ForEachEntry(ReadWinIniLines(), [&](size_t, const TIniLine& line, const std::u16string& section) {
        if (SameName(section, u"Devices") && seen.insert(FoldNameCase(line.Name)).second) {
            const std::u16string_view value = line.Value;
            const size_t comma = value.find(u',');
            const std::u16string_view driver = value.substr(0, comma);
            const std::u16string_view port = comma == std::u16string_view::npos ? u"" : value.substr(comma + 1);
            printers.push_back({line.Name, std::u16string(Trim(driver)), std::u16string(Trim(port))});
        }
        return true;
    });
    return printers;
}

std::u16string GetDefaultPrinterName() {
    const std::u16string device = GetProfileString(u"windows", u"device", u"");
    return std::u16string(Trim(std::u16string_view(device).substr(0, device.find(u','))));
}

void BroadcastWinIniChange(std::u16string_view) {}

}  // namespace brinvale
