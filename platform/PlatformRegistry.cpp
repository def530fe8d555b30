// The hive model (parse, edit, write back) and the registry object on top of it.
#include "platform/PlatformRegistry.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "platform/PlatformRegistryInternal.h"

namespace brinvale {
namespace {

using registry_internal::StrictUtf8ToUtf16;

constexpr std::string_view kHiveFile = "registry.hive";
constexpr std::string_view kHiveHeader = "# Brinvale registry hive, format 1";
constexpr std::string_view kTagString = "sz";
constexpr std::string_view kTagExpandString = "expand_sz";
constexpr std::string_view kTagInteger = "dword";
constexpr std::string_view kTagBinary = "binary";

// ---- escaping of one field -------------------------------------------------------------------------

std::string EscapeField(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        switch (ch) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\0': out += "\\0"; break;
            default:
                if (b < 0x20 || b == 0x7F) {
                    out += "\\x";
                    out += kHex[b >> 4];
                    out += kHex[b & 0x0F];
                } else {
                    out += ch;
                }
        }
    }
    return out;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> UnescapeField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            // The writer escapes every control byte; a raw one means the line was damaged.
            const auto b = static_cast<unsigned char>(field[i]);
            if (b < 0x20 || b == 0x7F) return std::nullopt;
            out += field[i];
            continue;
        }
        if (++i == field.size()) return std::nullopt;
        switch (field[i]) {
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case '0': out += '\0'; break;
            case 'x': {
                if (field.size() - i < 3) return std::nullopt;
                const int high = HexDigitValue(field[i + 1]), low = HexDigitValue(field[i + 2]);
                if (high < 0 || low < 0) return std::nullopt;
                out += static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default: return std::nullopt;
        }
    }
    return out;
}

// ---- key paths -------------------------------------------------------------------------------------

using TKeyPath = std::vector<std::u16string>;

TKeyPath SplitKeyPath(std::u16string_view path) {
    TKeyPath parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) end = path.size();
        // Empty components (a leading, trailing or doubled "\") carry no name.
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::u16string JoinKeyPath(const TKeyPath& parts) {
    std::u16string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += u'\\';
        out += part;
    }
    return out;
}

std::u16string FoldedKeyPath(const TKeyPath& parts) { return FoldNameCase(JoinKeyPath(parts)); }

// ---- the hive model --------------------------------------------------------------------------------

struct THiveValue {
    std::u16string Name;
    std::string Tag;
    std::string Data;  // text as UTF-8 for the string types, decimal for dword, raw bytes otherwise
};

struct THiveKey {
    TKeyPath Path;  // spelled as it was created
    std::map<std::u16string, THiveValue> Values;  // by folded name, so a big hive still reads in n log n

    THiveValue* FindValue(std::u16string_view name) {
        const auto it = Values.find(FoldNameCase(name));
        return it == Values.end() ? nullptr : &it->second;
    }
    // A value keeps the spelling of its name from when it was first written, as on Windows.
    void SetValue(std::u16string_view name, std::string_view tag, std::string data) {
        auto [it, added] = Values.try_emplace(FoldNameCase(name), THiveValue{std::u16string(name), {}, {}});
        it->second.Tag = std::string(tag);
        it->second.Data = std::move(data);
    }
    bool DeleteValue(std::u16string_view name) { return Values.erase(FoldNameCase(name)) > 0; }
};

TRegDataType TypeOfTag(std::string_view tag) {
    if (tag == kTagString) return TRegDataType::rdString;
    if (tag == kTagExpandString) return TRegDataType::rdExpandString;
    if (tag == kTagInteger) return TRegDataType::rdInteger;
    if (tag == kTagBinary) return TRegDataType::rdBinary;
    return TRegDataType::rdUnknown;
}

bool IsValidTag(std::string_view tag) {
    return !tag.empty() && tag.size() <= 32 && std::all_of(tag.begin(), tag.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

std::optional<uint32_t> ParseDword(std::string_view text) {
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

bool IsValidData(std::string_view tag, std::string_view data) {
    switch (TypeOfTag(tag)) {
        case TRegDataType::rdString:
        case TRegDataType::rdExpandString: return StrictUtf8ToUtf16(data).has_value();
        case TRegDataType::rdInteger: return ParseDword(data).has_value();
        default: return true;
    }
}

class THive {
public:
    static THive Parse(std::string_view bytes);
    std::string Serialize() const;

    bool KeyExists(const TKeyPath& path) const;
    THiveKey* FindKey(const TKeyPath& path);
    // Creates the key (its existing ancestors keep their spelling); returns it either way.
    THiveKey& EnsureKey(const TKeyPath& path);
    // A key as the file spells it, without looking for the spelling of its parents.
    THiveKey& AddParsedKey(const TKeyPath& path);

private:
    bool ParseLine(std::string_view line);
    std::optional<TKeyPath> SpellingOfPrefix(const TKeyPath& path, size_t count) const;

    std::map<std::u16string, THiveKey> keys_;  // by folded path
    std::vector<std::string> keptLines_;        // comments and damaged lines, written back as they were
};

std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

std::optional<std::u16string> UnescapeText(std::string_view field) {
    const auto bytes = UnescapeField(field);
    if (!bytes) return std::nullopt;
    return StrictUtf8ToUtf16(*bytes);
}

bool THive::ParseLine(std::string_view line) {
    const auto fields = SplitTabs(line);
    if (fields.empty()) return false;
    const bool isKey = fields[0] == "K" && fields.size() == 2;
    const bool isValue = fields[0] == "V" && fields.size() == 5;
    if (!isKey && !isValue) return false;
    const auto pathText = UnescapeText(fields[1]);
    if (!pathText) return false;
    const TKeyPath path = SplitKeyPath(*pathText);
    if (isKey) {
        AddParsedKey(path);
        return true;
    }
    const auto name = UnescapeText(fields[2]);
    const std::string tag(fields[3]);
    auto data = UnescapeField(fields[4]);
    if (!name || !IsValidTag(tag) || !data || !IsValidData(tag, *data)) return false;
    // A name that occurs twice keeps its last line, as a later write would.
    AddParsedKey(path).SetValue(*name, tag, std::move(*data));
    return true;
}

THive THive::Parse(std::string_view bytes) {
    THive hive;
    while (!bytes.empty()) {
        const size_t newline = bytes.find('\n');
        std::string_view line = bytes.substr(0, newline);
        bytes.remove_prefix(newline == std::string_view::npos ? bytes.size() : newline + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line == kHiveHeader) continue;
        if (line.front() == '#' || !hive.ParseLine(line)) hive.keptLines_.emplace_back(line);
    }
    return hive;
}

std::string THive::Serialize() const {
    std::string out(kHiveHeader);
    out += '\n';
    for (const auto& line : keptLines_) out.append(line).append("\n");
    for (const auto& [folded, key] : keys_) {
        const std::string path = EscapeField(Utf16ToUtf8(JoinKeyPath(key.Path)));
        out.append("K\t").append(path).append("\n");
        for (const auto& [foldedName, value] : key.Values) {
            out.append("V\t").append(path).append("\t").append(EscapeField(Utf16ToUtf8(value.Name)));
            out.append("\t").append(value.Tag).append("\t").append(EscapeField(value.Data)).append("\n");
        }
    }
    return out;
}

bool THive::KeyExists(const TKeyPath& path) const {
    if (path.empty()) return true;
    const std::u16string folded = FoldedKeyPath(path);
    if (keys_.contains(folded)) return true;
    // A key below the path makes it exist too; those sort together from the path plus "\".
    const std::u16string below = folded + u'\\';
    const auto it = keys_.lower_bound(below);
    return it != keys_.end() && it->first.starts_with(below);
}

THiveKey* THive::FindKey(const TKeyPath& path) {
    const auto it = keys_.find(FoldedKeyPath(path));
    return it == keys_.end() ? nullptr : &it->second;
}

bool SameLeadingParts(const TKeyPath& a, const TKeyPath& b, size_t count) {
    if (a.size() < count || b.size() < count) return false;
    for (size_t i = 0; i < count; ++i)
        if (!SameName(a[i], b[i])) return false;
    return true;
}

std::optional<TKeyPath> THive::SpellingOfPrefix(const TKeyPath& path, size_t count) const {
    const TKeyPath prefix(path.begin(), path.begin() + static_cast<ptrdiff_t>(count));
    const std::u16string folded = FoldedKeyPath(prefix);
    for (auto it = keys_.lower_bound(folded); it != keys_.end() && it->first.starts_with(folded); ++it) {
        const TKeyPath& spelled = it->second.Path;
        if (SameLeadingParts(spelled, path, count))
            return TKeyPath(spelled.begin(), spelled.begin() + static_cast<ptrdiff_t>(count));
    }
    return std::nullopt;
}

THiveKey& THive::AddParsedKey(const TKeyPath& path) {
    return keys_.try_emplace(FoldedKeyPath(path), THiveKey{path, {}}).first->second;
}

THiveKey& THive::EnsureKey(const TKeyPath& path) {
    const std::u16string folded = FoldedKeyPath(path);
    if (auto it = keys_.find(folded); it != keys_.end()) return it->second;
    // Like Windows, an existing parent keeps the spelling it was created with.
    TKeyPath spelled = path;
    for (size_t count = path.size(); count > 0; --count) {
        if (auto prefix = SpellingOfPrefix(path, count)) {
            std::copy(prefix->begin(), prefix->end(), spelled.begin());
            break;
        }
    }
    return keys_.emplace(folded, THiveKey{spelled, {}}).first->second;
}

// ---- one access of a root's hive -------------------------------------------------------------------

std::optional<THive> LoadHive(HKEY root) {
    const auto bytes = ReadSettingsFile(root, kHiveFile);
    if (!bytes) return std::nullopt;
    return THive::Parse(*bytes);
}

bool EditHive(HKEY root, const std::function<bool(THive&)>& edit) {
    return RewriteSettingsFile(root, kHiveFile, [&](std::string& bytes) {
        THive hive = THive::Parse(bytes);
        if (!edit(hive)) return false;
        bytes = hive.Serialize();
        return true;
    });
}

std::string Quoted(std::u16string_view name) { return "'" + Utf16ToUtf8(name) + "'"; }

[[noreturn]] void RaiseInvalidType(std::u16string_view name) {
    throw ERegistryException("Invalid data type for " + Quoted(name));
}

[[noreturn]] void RaiseGetFailed(std::u16string_view name) {
    throw ERegistryException("Failed to get data for " + Quoted(name));
}

[[noreturn]] void RaiseSetFailed(std::u16string_view name) {
    throw ERegistryException("Failed to set data for " + Quoted(name));
}

}  // namespace

// ---- TRegistry ---------------------------------------------------------------------------------------

namespace {

TKeyPath ResolveKeyPath(bool hasCurrent, const TKeyPath& current, std::u16string_view key) {
    const bool absolute = !key.empty() && key.front() == u'\\';
    TKeyPath path = (hasCurrent && !absolute) ? current : TKeyPath();
    for (auto& part : SplitKeyPath(key)) path.push_back(std::move(part));
    return path;
}

// The value as the open key holds it now; nullopt when the hive cannot be read.
std::optional<std::optional<THiveValue>> LookUpValue(HKEY root, const TKeyPath& key, std::u16string_view name) {
    auto hive = LoadHive(root);
    if (!hive) return std::nullopt;
    THiveKey* found = hive->FindKey(key);
    const THiveValue* value = found ? found->FindValue(name) : nullptr;
    return value ? std::optional<THiveValue>(*value) : std::optional<THiveValue>();
}

}  // namespace

void TRegistry::SetRootKey(HKEY rootKey) {
    CloseKey();
    rootKey_ = rootKey;
}

bool TRegistry::OpenKey(std::u16string_view key, bool canCreate) {
    const TKeyPath path = ResolveKeyPath(hasCurrentKey_, currentKey_, key);
    const auto hive = LoadHive(rootKey_);
    if (!hive) return false;
    // Only a missing key needs the write lock; an existing one opens read-only (the machine hive).
    bool exists = hive->KeyExists(path);
    if (!exists && canCreate) {
        // Another process may have created it since; then there is nothing to write.
        bool foundUnderLock = false;
        const bool created = EditHive(rootKey_, [&](THive& h) {
            foundUnderLock = h.KeyExists(path);
            if (!foundUnderLock) h.EnsureKey(path);
            return !foundUnderLock;
        });
        exists = created || foundUnderLock;
    }
    if (!exists) return false;
    currentKey_ = path;
    hasCurrentKey_ = true;
    return true;
}

void TRegistry::CloseKey() {
    hasCurrentKey_ = false;
    currentKey_.clear();
}

std::u16string TRegistry::CurrentPath() const { return JoinKeyPath(currentKey_); }

bool TRegistry::KeyExists(std::u16string_view key) {
    const auto hive = LoadHive(rootKey_);
    return hive && hive->KeyExists(ResolveKeyPath(hasCurrentKey_, currentKey_, key));
}

bool TRegistry::ValueExists(std::u16string_view name) {
    if (!hasCurrentKey_) return false;
    const auto value = LookUpValue(rootKey_, currentKey_, name);
    return value && value->has_value();
}

TRegDataType TRegistry::GetDataType(std::u16string_view name) {
    if (!hasCurrentKey_) return TRegDataType::rdUnknown;
    const auto value = LookUpValue(rootKey_, currentKey_, name);
    return value && value->has_value() ? TypeOfTag((*value)->Tag) : TRegDataType::rdUnknown;
}

std::u16string TRegistry::ReadString(std::u16string_view name) {
    if (!hasCurrentKey_) return {};
    const auto value = LookUpValue(rootKey_, currentKey_, name);
    if (!value) RaiseGetFailed(name);
    if (!value->has_value()) return {};
    const TRegDataType type = TypeOfTag((*value)->Tag);
    if (type != TRegDataType::rdString && type != TRegDataType::rdExpandString) RaiseInvalidType(name);
    return Utf8ToUtf16((*value)->Data);
}

int32_t TRegistry::ReadInteger(std::u16string_view name) {
    if (!hasCurrentKey_) RaiseGetFailed(name);
    const auto value = LookUpValue(rootKey_, currentKey_, name);
    if (!value) RaiseGetFailed(name);
    if (!value->has_value() || TypeOfTag((*value)->Tag) != TRegDataType::rdInteger) RaiseInvalidType(name);
    return static_cast<int32_t>(ParseDword((*value)->Data).value_or(0));
}

namespace {

bool PutValue(HKEY root, const TKeyPath& key, std::u16string_view name, std::string_view tag, std::string data) {
    return EditHive(root, [&](THive& hive) {
        hive.EnsureKey(key).SetValue(name, tag, std::move(data));
        return true;
    });
}

}  // namespace

void TRegistry::WriteString(std::u16string_view name, std::u16string_view value) {
    if (!hasCurrentKey_ || !PutValue(rootKey_, currentKey_, name, kTagString, Utf16ToUtf8(value)))
        RaiseSetFailed(name);
}

void TRegistry::WriteInteger(std::u16string_view name, int32_t value) {
    if (!hasCurrentKey_ ||
        !PutValue(rootKey_, currentKey_, name, kTagInteger, std::to_string(static_cast<uint32_t>(value))))
        RaiseSetFailed(name);
}

bool TRegistry::DeleteValue(std::u16string_view name) {
    if (!hasCurrentKey_) return false;
    return EditHive(rootKey_, [&](THive& hive) {
        THiveKey* key = hive.FindKey(currentKey_);
        return key && key->DeleteValue(name);
    });
}

}  // namespace brinvale
