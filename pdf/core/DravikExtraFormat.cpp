// Float and date-time text by picture formats (ByteFormatFloat, ByteFloatToStr, ByteFormatDateTime),
// without the C locale: the decimal point is ".", separators are "," "/" and ":".
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikMath.h"

namespace brinvale {

namespace {

// A finite magnitude as decimal digits: value = 0.d1d2d3… × 10^point. No leading or trailing zero
// digits; empty digits mean zero.
struct TDecimal {
    std::string digits;
    int64_t point = 0;

    bool IsZero() const { return digits.empty(); }
};

void StripTrailingZeros(std::string& digits) {
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
}

// Formatting works on an 18-digit decimal form of the value (FormatFloat) or a 15-digit one (FloatToStr)
// and rounds that form, not the binary value.
TDecimal ToDecimal(double magnitude, int significant) {
    TDecimal d;
    magnitude = std::fabs(magnitude);
    if (magnitude == 0.0 || !std::isfinite(magnitude)) return d;
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, significant - 1);
    const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    const size_t e = text.find('e');
    for (char c : text.substr(0, e))
        if (c != '.') d.digits += c;
    std::string_view exponent = text.substr(e + 1);
    if (!exponent.empty() && exponent.front() == '+') exponent.remove_prefix(1);
    int value = 0;
    std::from_chars(exponent.data(), exponent.data() + exponent.size(), value);
    d.point = value + 1;
    StripTrailingZeros(d.digits);
    return d;
}

// Keeps the first `keep` digits, rounding half away from zero on the digit string.
void RoundDigits(TDecimal& d, int64_t keep) {
    if (keep >= static_cast<int64_t>(d.digits.size())) return;
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
    d.digits.resize(static_cast<size_t>(keep));
    if (up) {
        while (!d.digits.empty() && d.digits.back() == '9') d.digits.pop_back();
        if (d.digits.empty()) {
            d.digits = "1";
            d.point += 1;
        } else {
            d.digits.back() += 1;
        }
    }
    StripTrailingZeros(d.digits);
}

// The digits left of the point, at least minDigits of them ("" for a value below 1 and minDigits 0).
std::string IntegerDigits(const TDecimal& d, int64_t minDigits) {
    std::string text;
    if (!d.IsZero() && d.point > 0) {
        const size_t count = static_cast<size_t>(d.point);
        text = d.digits.substr(0, count);
        text.append(count - text.size(), '0');
    }
    if (static_cast<int64_t>(text.size()) < minDigits) text.insert(0, static_cast<size_t>(minDigits) - text.size(), '0');
    return text;
}

// The digits right of the point: at most maxDigits, trailing zeros dropped down to minDigits.
std::string FractionDigits(const TDecimal& d, int64_t minDigits, int64_t maxDigits) {
    std::string text;
    const int64_t available = static_cast<int64_t>(d.digits.size()) - d.point;
    const int64_t count = std::min(maxDigits, std::max<int64_t>(available, 0));
    for (int64_t i = 0; i < count; ++i) {
        const int64_t index = d.point + i;
        text += index >= 0 ? d.digits[static_cast<size_t>(index)] : '0';
    }
    StripTrailingZeros(text);
    if (static_cast<int64_t>(text.size()) < minDigits) text.append(static_cast<size_t>(minDigits) - text.size(), '0');
    return text;
}

std::string NonFiniteText(double value) {
    if (std::isnan(value)) return "NAN";
    return value < 0 ? "-INF" : "INF";
}

// ---- FormatFloat patterns ----

// One section of a FormatFloat pattern, as the number layout needs it.
struct TFloatPattern {
    std::string_view text;
    int64_t intPlaceholders = 0;
    int64_t minIntDigits = 0;
    int64_t fracPlaceholders = 0;
    int64_t minFracDigits = 0;
    bool thousands = false;
    bool scientific = false;
};

bool IsQuote(char c) { return c == '"' || c == '\''; }

bool StartsExponent(std::string_view s, size_t i) {
    return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-');
}

std::vector<std::string_view> SplitSections(std::string_view format) {
    std::vector<std::string_view> sections;
    size_t start = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (IsQuote(format[i])) {
            const size_t close = format.find(format[i], i + 1);
            i = close == std::string_view::npos ? format.size() - 1 : close;
        } else if (format[i] == ';' && sections.size() < 2) {
            sections.push_back(format.substr(start, i - start));
            start = i + 1;
        }
    }
    sections.push_back(format.substr(start));
    return sections;
}

TFloatPattern AnalysePattern(std::string_view text) {
    TFloatPattern p;
    p.text = text;
    bool afterPoint = false;
    int64_t firstZero = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (IsQuote(c)) {
            const size_t close = text.find(c, i + 1);
            i = close == std::string_view::npos ? text.size() - 1 : close;
        } else if (StartsExponent(text, i)) {
            p.scientific = true;
            i += 1;
            while (i + 1 < text.size() && text[i + 1] == '0') ++i;
        } else if (c == '0' || c == '#') {
            if (afterPoint) {
                ++p.fracPlaceholders;
                if (c == '0') p.minFracDigits = p.fracPlaceholders;
            } else {
                if (c == '0' && firstZero < 0) firstZero = p.intPlaceholders;
                ++p.intPlaceholders;
            }
        } else if (c == '.') {
            afterPoint = true;
        } else if (c == ',') {
            p.thousands = true;
        }
    }
    if (firstZero >= 0) p.minIntDigits = p.intPlaceholders - firstZero;
    return p;
}

// The laid-out number: integer digits, fraction digits and the decimal exponent (scientific only).
struct TFloatParts {
    std::string integer;
    std::string fraction;
    int64_t exponent = 0;
    bool zero = true;
};

TFloatParts LayOut(const TFloatPattern& p, double value) {
    TFloatParts parts;
    TDecimal d = ToDecimal(value, 18);
    if (p.scientific) {
        const int64_t significant = std::clamp<int64_t>(p.intPlaceholders + p.fracPlaceholders, 1, 18);
        RoundDigits(d, significant);
        if (!d.IsZero()) {
            parts.exponent = d.point - p.intPlaceholders;
            d.point = p.intPlaceholders;
        }
    } else {
        RoundDigits(d, d.point + p.fracPlaceholders);
    }
    parts.zero = d.IsZero();
    parts.integer = IntegerDigits(d, p.minIntDigits);
    parts.fraction = FractionDigits(d, p.minFracDigits, p.fracPlaceholders);
    return parts;
}

// Writes the integer digit that belongs to the k-th integer placeholder (the first takes any surplus).
void EmitIntegerPlaceholder(std::string& out, const TFloatParts& parts, const TFloatPattern& p, int64_t k) {
    const int64_t length = static_cast<int64_t>(parts.integer.size());
    const int64_t surplus = length - p.intPlaceholders;
    const int64_t from = k == 0 ? 0 : k + surplus;
    const int64_t to = k + surplus;
    for (int64_t index = std::max<int64_t>(from, 0); index <= to; ++index) {
        out += parts.integer[static_cast<size_t>(index)];
        const int64_t behind = length - 1 - index;
        if (p.thousands && behind > 0 && behind % 3 == 0) out += ',';
    }
}

void EmitExponent(std::string& out, std::string_view text, size_t& i, int64_t exponent) {
    out += text[i];
    const bool alwaysSign = text[i + 1] == '+';
    i += 1;
    int64_t minDigits = 0;
    while (i + 1 < text.size() && text[i + 1] == '0') {
        ++i;
        ++minDigits;
    }
    if (exponent < 0) out += '-';
    else if (alwaysSign) out += '+';
    out += ZeroPadInt(exponent < 0 ? -exponent : exponent, static_cast<int32_t>(std::min<int64_t>(minDigits, 4)));
}

std::string ApplyPattern(const TFloatPattern& p, const TFloatParts& parts) {
    std::string out;
    int64_t intSeen = 0;
    int64_t fracSeen = 0;
    bool afterPoint = false;
    const std::string_view text = p.text;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (IsQuote(c)) {
            const size_t close = std::min(text.find(c, i + 1), text.size());
            out.append(text.substr(i + 1, close - i - 1));
            i = close;
        } else if (StartsExponent(text, i)) {
            EmitExponent(out, text, i, parts.exponent);
        } else if ((c == '0' || c == '#') && !afterPoint) {
            EmitIntegerPlaceholder(out, parts, p, intSeen++);
        } else if (c == '0' || c == '#') {
            if (fracSeen < static_cast<int64_t>(parts.fraction.size())) out += parts.fraction[static_cast<size_t>(fracSeen)];
            ++fracSeen;
        } else if (c == '.' && !afterPoint) {
            afterPoint = true;
            // Without integer placeholders the integer digits still show, right before the point.
            if (p.intPlaceholders == 0) out += parts.integer;
            if (!parts.fraction.empty()) out += '.';
        } else if (c != ',') {
            out += c;
        }
    }
    return out;
}

// ---- Dates ----

// Day number of a civil date counted from 1970-01-01 (proleptic Gregorian).
struct TCivilDate {
    int64_t year;
    int32_t month;
    int32_t day;
};

TCivilDate CivilFromDays(int64_t days) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int32_t day = static_cast<int32_t>(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int32_t month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

struct TDateTimeParts {
    TCivilDate date;
    int32_t dayOfWeek;  // 0 = Sunday
    int32_t hour, minute, second, millisecond;
};

// TDateTime day 0 is 1899-12-30, 25569 days before 1970-01-01, a Saturday.
constexpr int64_t kUnixEpochDay = 25569;
constexpr double kMinDateTime = -693593.0;   // 0001-01-01
constexpr double kMaxDateTime = 2958466.0;   // 10000-01-01

bool DecodeDateTime(double value, TDateTimeParts& parts) {
    if (!(value >= kMinDateTime && value < kMaxDateTime)) return false;
    // Day numbers: the whole part is the day, the fraction's magnitude the time, also below 0.
    int64_t day = static_cast<int64_t>(std::trunc(value));
    int64_t ms = RoundHalfEven(std::fabs(value - std::trunc(value)) * 86400000.0);
    if (ms >= 86400000) {
        ms -= 86400000;
        day += value < 0 ? -1 : 1;
    }
    parts.date = CivilFromDays(day - kUnixEpochDay);
    if (parts.date.year < 1 || parts.date.year > 9999) return false;
    parts.dayOfWeek = static_cast<int32_t>(((day % 7) + 7 + 6) % 7);
    parts.hour = static_cast<int32_t>(ms / 3600000);
    parts.minute = static_cast<int32_t>(ms / 60000 % 60);
    parts.second = static_cast<int32_t>(ms / 1000 % 60);
    parts.millisecond = static_cast<int32_t>(ms % 1000);
    return true;
}

constexpr std::array<const char*, 12> kMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                                                     "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};

std::string Abbreviated(const char* name) { return std::string(name, 3); }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string FormatPDFNumber(int32_t digits, double value) {
    if (!std::isfinite(value)) return "0";
    TDecimal d = ToDecimal(value, 18);
    const int64_t fractionDigits = std::max(digits, 0);
    RoundDigits(d, d.point + fractionDigits);
    if (d.IsZero()) return "0";
    std::string text = value < 0 ? "-" : "";
    text += IntegerDigits(d, 1);
    const std::string fraction = FractionDigits(d, 0, fractionDigits);
    if (!fraction.empty()) text += "." + fraction;
    return text;
}

std::string ByteFloatToStr(double value) {
    if (!std::isfinite(value)) return NonFiniteText(value);
    const TDecimal d = ToDecimal(value, 15);
    if (d.IsZero()) return "0";
    std::string text = value < 0 ? "-" : "";
    if (d.point > 15 || d.point < -3) {
        text += d.digits.substr(0, 1);
        if (d.digits.size() > 1) text += "." + d.digits.substr(1);
        const int64_t exponent = d.point - 1;
        text += exponent < 0 ? "E-" : "E";
        text += ByteIntToStr(exponent < 0 ? -exponent : exponent);
        return text;
    }
    text += IntegerDigits(d, 1);
    const std::string fraction = FractionDigits(d, 0, 15 + 4);
    if (!fraction.empty()) text += "." + fraction;
    return text;
}

std::string ByteFormatFloat(std::string_view format, double value) {
    if (!std::isfinite(value)) return NonFiniteText(value);
    if (format.empty()) return ByteFloatToStr(value);
    const std::vector<std::string_view> sections = SplitSections(format);
    // An empty negative or zero section falls back to the first one.
    const bool negativeSection = value < 0 && sections.size() >= 2 && !sections[1].empty();
    TFloatPattern pattern = AnalysePattern(negativeSection ? sections[1] : sections[0]);
    TFloatParts parts = LayOut(pattern, value);
    if (parts.zero && sections.size() >= 3 && !sections[2].empty()) {
        pattern = AnalysePattern(sections[2]);
        return ApplyPattern(pattern, LayOut(pattern, 0.0));
    }
    // A value that rounds to zero carries no sign.
    const bool sign = value < 0 && !negativeSection && !parts.zero;
    return (sign ? "-" : "") + ApplyPattern(pattern, parts);
}

std::string ByteFormatDateTime(std::string_view format, double dateTime) {
    TDateTimeParts t{};
    if (!DecodeDateTime(dateTime, t)) return {};
    std::string out;
    bool lastWasHour = false;
    for (size_t i = 0; i < format.size();) {
        const char c = format[i];
        if (IsQuote(c)) {
            const size_t close = std::min(format.find(c, i + 1), format.size());
            out.append(format.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        const char key = Lower(c);
        size_t run = 1;
        while (i + run < format.size() && Lower(format[i + run]) == key) ++run;
        bool hour = false;
        switch (key) {
            case 'y': out += run <= 2 ? ZeroPadInt(t.date.year % 100, 2) : ZeroPadInt(t.date.year, 4); break;
            case 'm':
                if (lastWasHour && run <= 2) out += ZeroPadInt(t.minute, static_cast<int32_t>(run));
                else if (run <= 2) out += ZeroPadInt(t.date.month, static_cast<int32_t>(run));
                else if (run == 3) out += Abbreviated(kMonthNames[static_cast<size_t>(t.date.month - 1)]);
                else out += kMonthNames[static_cast<size_t>(t.date.month - 1)];
                break;
            case 'd':
                if (run <= 2) out += ZeroPadInt(t.date.day, static_cast<int32_t>(run));
                else if (run == 3) out += Abbreviated(kDayNames[static_cast<size_t>(t.dayOfWeek)]);
                else out += kDayNames[static_cast<size_t>(t.dayOfWeek)];
                break;
            case 'h': out += ZeroPadInt(t.hour, run >= 2 ? 2 : 1); hour = true; break;
            case 'n': out += ZeroPadInt(t.minute, run >= 2 ? 2 : 1); break;
            case 's': out += ZeroPadInt(t.second, run >= 2 ? 2 : 1); break;
            case 'z': out += ZeroPadInt(t.millisecond, run >= 3 ? 3 : 1); break;
            default:
                // Any other byte, "/" and ":" included, stands for itself; runs of them too.
                out.append(format.substr(i, run));
                i += run;
                continue;
        }
        lastWasHour = hour;
        i += run;
    }
    return out;
}

}  // namespace brinvale
