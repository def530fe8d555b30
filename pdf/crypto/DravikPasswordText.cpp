#include "pdf/crypto/DravikPasswordText.h"

#include "pdf/core/DravikEncoding.h"
#include "platform/PlatformText.h"


namespace brinvale {
namespace {

constexpr size_t MaxUTF8PasswordBytes = 127;

// Windows-1252 bytes 0x80 to 0x9F; 0 marks the five bytes the code page leaves undefined, which Windows
// maps to the C1 controls of the same value.
constexpr char16_t Windows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char Windows1252Byte(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (int i = 0; i < 32; ++i) {
        const char16_t mapped = Windows1252High[i] != 0 ? Windows1252High[i] : char16_t(0x80 + i);
        if (mapped == c) return static_cast<char>(0x80 + i);
    }
    return '?';
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// RFC 3454 table B.1, the characters SASLprep maps to nothing.
bool MapsToNothing(char32_t c) {
    return c == 0x00AD || c == 0x034F || c == 0x1806 || (c >= 0x180B && c <= 0x180D) ||
           (c >= 0x200B && c <= 0x200D) || c == 0x2060 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF;
}

// RFC 3454 table C.1.2 without U+200B, which table B.1 already drops (the order RFC 4013 implementations
// apply the two mappings in).
bool IsNonASCIISpace(char32_t c) {
    return c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

std::string PasswordToWindows1252(std::u16string_view Password) {
    std::string out;
    out.reserve(Password.size());
    for (size_t i = 0; i < Password.size(); ++i) {
        const char16_t c = Password[i];
        if (IsHighSurrogate(c) && i + 1 < Password.size() && IsLowSurrogate(Password[i + 1])) ++i;
        out.push_back(Windows1252Byte(c));
    }
    return out;
}

std::string PasswordToPDFDocEncoding(std::u16string_view Password) {
    std::string out;
    out.reserve(Password.size());
    for (size_t i = 0; i < Password.size(); ++i) {
        const char16_t c = Password[i];
        if (IsHighSurrogate(c) && i + 1 < Password.size() && IsLowSurrogate(Password[i + 1])) {
            ++i;
            out.push_back('?');
            continue;
        }
        const int32_t code = IsHighSurrogate(c) || IsLowSurrogate(c) ? -1 : UnicodeToPDFDocChar(c);
        out.push_back(code < 0 ? '?' : static_cast<char>(code));
    }
    return out;
}

std::string PasswordToUTF8(std::u16string_view Password) {
    std::string out;
    for (size_t i = 0; i < Password.size() && out.size() < MaxUTF8PasswordBytes; ++i) {
        char32_t c = Password[i];
        if (IsHighSurrogate(Password[i]) && i + 1 < Password.size() && IsLowSurrogate(Password[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (Password[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(Password[i]) || IsLowSurrogate(Password[i])) {
            c = 0xFFFD;
        }
        if (MapsToNothing(c)) continue;
        AppendUtf8(out, IsNonASCIISpace(c) ? U' ' : c);
    }
    if (out.size() > MaxUTF8PasswordBytes) out.resize(MaxUTF8PasswordBytes);
    return out;
}

std::string PasswordBytesForRevision(std::u16string_view Password, int32_t Revision) {
    return Revision >= 5 ? PasswordToUTF8(Password) : PasswordToWindows1252(Password);
}

std::string PasswordBytesForLevel(std::u16string_view Password, uint8_t Level) {
    return Level == 3 ? PasswordToUTF8(Password) : PasswordToWindows1252(Password);
}

}  // namespace brinvale
