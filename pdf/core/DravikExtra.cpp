#include "pdf/core/DravikExtra.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "pdf/crypto/DravikDigest.h"
#include "platform/PlatformErrors.h"
#include "platform/PlatformRandom.h"

namespace brinvale {

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view TrimView(std::string_view s, bool (*trimmed)(char)) {
    while (!s.empty() && trimmed(s.front())) s.remove_prefix(1);
    while (!s.empty() && trimmed(s.back())) s.remove_suffix(1);
    return s;
}

bool IsBelow33(char c) { return static_cast<unsigned char>(c) < 33; }

// Integer text as settings and file text write it: leading spaces, a sign, then decimal digits or
// hexadecimal after "$", "x" or "0x". Hexadecimal may fill all bits of the type (and wraps into the
// negatives, so "$FFFFFFFF" is -1 in 32 bits); decimal must fit. Nothing may follow the digits.
template <typename T>
bool ParseIntText(std::string_view text, T& result) {
    using U = std::make_unsigned_t<T>;
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    const std::string_view digits = text.substr(i);
    if (digits.empty()) return false;
    U magnitude = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (ec != std::errc() || end != digits.data() + digits.size()) return false;
    if (base == 10) {
        const U limit = static_cast<U>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
        if (magnitude > limit) return false;
    }
    // Unsigned arithmetic wraps as intended; the conversion back is modular in C++20.
    result = static_cast<T>(negative ? U(0) - magnitude : magnitude);
    return true;
}

std::string IntToDecimal(int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

// ---- Number text and numbers ----

std::string ZeroPadInt(int64_t value, int32_t width) {
    const size_t padded = static_cast<size_t>(std::max(width, 0));
    if (value < 0) return std::string(padded, '0');
    std::string text = IntToDecimal(value);
    if (text.size() < padded) text.insert(0, padded - text.size(), '0');
    return text;
}

bool IsPDFNumber(std::string_view text) {
    text = TrimView(text, IsBelow33);
    if (std::count(text.begin(), text.end(), '.') > 1) return false;
    const size_t minus = text.find('-');
    if (minus != std::string_view::npos && minus != 0) return false;
    return text.find_first_not_of("0123456789.-") == std::string_view::npos;
}

double PDFStrToFloat(std::string_view text) {
    if (!IsPDFNumber(text)) return 0.0;
    // The bytes IsPDFNumber ignores around the number are ignored here too.
    text = TrimView(text, IsBelow33);
    const size_t point = text.find('.');
    if (point == std::string_view::npos) return static_cast<double>(ByteStrToInt64Def(text, 0));

    const std::string_view head = text.substr(0, point);
    int64_t whole = 0;
    if (!head.empty() && head != "-") whole = ByteStrToInt64Def(head, 0);
    // As a double, so that the magnitude of INT64_MIN does not overflow.
    double value = std::abs(static_cast<double>(whole));

    const std::string_view fraction = text.substr(point + 1, 9);
    uint32_t digits = 0;
    const auto [end, ec] = std::from_chars(fraction.data(), fraction.data() + fraction.size(), digits);
    if (!fraction.empty() && ec == std::errc() && end == fraction.data() + fraction.size()) {
        static constexpr std::array<double, 10> kPowers = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
        value += digits / kPowers[fraction.size()];
    }
    if (value != 0.0 && text.find('-') != std::string_view::npos) value = -value;
    return value;
}

std::string ByteIntToStr(int64_t value) { return IntToDecimal(value); }

std::string ByteIntToHex(int64_t value, int32_t digits) {
    char buffer[17];
    const auto result = std::to_chars(buffer, buffer + 16, static_cast<uint64_t>(value), 16);
    std::string text = ByteUpperCase(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
    // More than 16 digits only pads; cap it so a wild width cannot allocate gigabytes.
    const size_t width = static_cast<size_t>(std::clamp(digits, 0, 64));
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

int32_t ByteStrToInt(std::string_view text) {
    int32_t result = 0;
    if (!ParseIntText(text, result))
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return result;
}

int32_t ByteStrToIntDef(std::string_view text, int32_t def) {
    int32_t result = 0;
    return ParseIntText(text, result) ? result : def;
}

int64_t ByteStrToInt64Def(std::string_view text, int64_t def) {
    int64_t result = 0;
    return ParseIntText(text, result) ? result : def;
}

// ---- Byte strings ----

int32_t BytePosEx(std::string_view sub, std::string_view s, int32_t offset) {
    if (sub.empty() || s.empty() || offset < 1) return 0;
    const size_t start = static_cast<size_t>(offset) - 1;
    if (start >= s.size() || sub.size() > s.size() - start) return 0;
    const size_t found = s.find(sub, start);
    if (found == std::string_view::npos || found >= static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return 0;
    return static_cast<int32_t>(found) + 1;
}

int32_t BytePos(std::string_view sub, std::string_view s) { return BytePosEx(sub, s, 1); }

std::string ByteCopy(std::string_view s, int32_t index, int32_t count) {
    const size_t start = static_cast<size_t>(std::max(index, 1)) - 1;
    if (count <= 0 || start >= s.size()) return {};
    return std::string(s.substr(start, static_cast<size_t>(count)));
}

std::string TrimByteString(std::string_view s) { return std::string(TrimView(s, IsBlank)); }

std::string ByteTrim(std::string_view s) { return TrimByteString(s); }

std::string ByteUpperCase(std::string_view s) {
    std::string result(s);
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

// The search resumes after the inserted text, not one byte after its start: otherwise a newPart whose
// tail forms oldPart with the bytes behind it would be replaced again and again without end.
std::string ByteReplaceAll(std::string_view s, std::string_view oldPart, std::string_view newPart) {
    if (oldPart.empty()) return std::string(s);
    std::string result;
    result.reserve(s.size());
    size_t from = 0;
    for (size_t found; (found = s.find(oldPart, from)) != std::string_view::npos; from = found + oldPart.size()) {
        result.append(s.substr(from, found - from));
        result.append(newPart);
    }
    result.append(s.substr(from));
    return result;
}

std::string ByteStringReplace(std::string_view s, std::string_view oldPart, std::string_view newPart,
                              uint32_t /*flags*/) {
    return ByteReplaceAll(s, oldPart, newPart);
}

std::u16string BytesToWide(std::string_view bytes) {
    std::u16string text(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) text[i] = static_cast<unsigned char>(bytes[i]);
    return text;
}

std::u16string AsciiBytesToWide(std::string_view bytes) {
    std::u16string text(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        text[i] = b <= 126 ? b : u'\uFFFD';
    }
    return text;
}

// A position outside the stream is clamped to it, so the stream never grows a gap of undefined bytes.
void InsertIntoStream(TMemoryStream& stream, std::string_view bytes, int64_t position) {
    if (bytes.empty()) return;
    const int64_t remembered = stream.GetPosition();
    const int64_t size = static_cast<int64_t>(stream.Bytes().size());
    position = std::clamp<int64_t>(position, 0, size);
    const int64_t count = static_cast<int64_t>(bytes.size());
    stream.SetSize(size + count);
    char* memory = stream.Memory();
    std::memmove(memory + position + count, memory + position, static_cast<size_t>(size - position));
    std::memcpy(memory + position, bytes.data(), bytes.size());
    stream.SetPosition(remembered >= position ? remembered + count : remembered);
}

// ---- Text ----

std::u16string DecodeTaggedWideString(std::u16string_view text) {
    if (text.size() >= 2 && (text[0] >> 8) == 0xE7 && (text[1] >> 8) == 0xF8) {
        const size_t length = static_cast<size_t>((text[0] & 0xFF) | ((text[1] & 0xFF) << 8));
        return std::u16string(text.substr(2, length));
    }
    return std::u16string(text);
}

// ---- Dates ----

namespace detail {

std::string FormatPDFDate(const std::tm& local, int32_t offsetMinutes) {
    std::string text = "D:";
    text += ZeroPadInt(local.tm_year + int64_t{1900}, 4);
    text += ZeroPadInt(local.tm_mon + 1, 2);
    text += ZeroPadInt(local.tm_mday, 2);
    text += ZeroPadInt(local.tm_hour, 2);
    text += ZeroPadInt(local.tm_min, 2);
    text += ZeroPadInt(local.tm_sec, 2);
    if (offsetMinutes == 0) return text + "Z";
    const int64_t magnitude = offsetMinutes < 0 ? -int64_t{offsetMinutes} : offsetMinutes;
    text += offsetMinutes > 0 ? "+" : "-";
    text += ZeroPadInt(magnitude / 60, 2) + "'" + ZeroPadInt(magnitude % 60, 2) + "'";
    return text;
}

}  // namespace detail

std::string PDFDateNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        // No local time: the UTC time is still a true date.
        gmtime_r(&now, &local);
        return detail::FormatPDFDate(local, 0);
    }
    return detail::FormatPDFDate(local, static_cast<int32_t>(local.tm_gmtoff / 60));
}

namespace {

// The current local time as a TDateTime: days since 1899-12-30, the time of day as the fraction.
double NowAsDateTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    const int64_t offset = localtime_r(&now.tv_sec, &local) != nullptr ? local.tm_gmtoff : 0;
    constexpr double kUnixEpochDay = 25569.0;
    return kUnixEpochDay + (static_cast<double>(now.tv_sec + offset) + now.tv_nsec / 1e9) / 86400.0;
}

}  // namespace

// The GUID comes from the system's CSPRNG, so names stay unpredictable and distinct across processes
// started in the same clock tick.
std::string UniqueNameID() {
    std::array<uint8_t, 16> guid{};
    RandomBytes(guid);
    guid[6] = static_cast<uint8_t>((guid[6] & 0x0F) | 0x40);  // version 4: random
    guid[8] = static_cast<uint8_t>((guid[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string data(reinterpret_cast<const char*>(guid.data()), guid.size());
    data += ByteFloatToStr(NowAsDateTime());
    return MD5DigestToHex(MD5OfString(data)).substr(0, 8);
}

}  // namespace brinvale
