// UTF-16 <-> UTF-8 for names, values and paths, and the case folding that registry and profile names share.
#include <clocale>
#include <cwctype>
#include <locale.h>

#include "platform/PlatformRegistry.h"
#include "platform/PlatformRegistryInternal.h"
#include "platform/PlatformText.h"

namespace brinvale {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

// Next code point of UTF-16 text; a lone surrogate comes back as itself.
char32_t NextUtf16(std::u16string_view text, size_t& i) {
    const char32_t c = text[i++];
    if (IsHighSurrogate(c) && i < text.size() && IsLowSurrogate(text[i])) {
        const char32_t low = text[i++];
        return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
    return c;
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Next code point of UTF-8 bytes (three-byte surrogates accepted so that lone surrogates round-trip);
// nullopt for a byte that starts no well-formed sequence, which is then consumed alone.
std::optional<char32_t> NextUtf8(std::string_view bytes, size_t& i) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char b0 = at(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    size_t length = 0;
    char32_t c = 0;
    unsigned char min1 = 0x80, max1 = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, c = b0 & 0x0F;
        if (b0 == 0xE0) min1 = 0xA0;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, c = b0 & 0x07;
        if (b0 == 0xF0) min1 = 0x90;
        if (b0 == 0xF4) max1 = 0x8F;
    }
    if (length == 0 || bytes.size() - i < length || at(i + 1) < min1 || at(i + 1) > max1) {
        ++i;
        return std::nullopt;
    }
    for (size_t k = 1; k < length; ++k) {
        if (!IsContinuation(at(i + k))) {
            ++i;
            return std::nullopt;
        }
        c = (c << 6) | (at(i + k) & 0x3F);
    }
    i += length;
    return c;
}

locale_t UnicodeLocale() {
    // Lives for the whole process; glibc's C.UTF-8 carries the Unicode case tables.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

char32_t FoldCodePoint(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
    if (IsHighSurrogate(c) || IsLowSurrogate(c)) return c;
    const locale_t locale = UnicodeLocale();
    if (locale == static_cast<locale_t>(nullptr)) return c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), locale));
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) AppendUtf8(out, NextUtf16(text, i));
    return out;
}

std::u16string Utf8ToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) AppendUtf16(out, NextUtf8(bytes, i).value_or(kReplacement));
    return out;
}

namespace registry_internal {

std::optional<std::u16string> StrictUtf8ToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const auto c = NextUtf8(bytes, i);
        if (!c) return std::nullopt;
        AppendUtf16(out, *c);
    }
    return out;
}

}  // namespace registry_internal

std::u16string FoldNameCase(std::u16string_view name) {
    std::u16string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) AppendUtf16(out, FoldCodePoint(NextUtf16(name, i)));
    return out;
}

bool SameName(std::u16string_view a, std::u16string_view b) { return FoldNameCase(a) == FoldNameCase(b); }

}  // namespace brinvale
