/*
 * Tests the byte-string and number helpers used to write and read PDF text. These cover number
 * formatting and parsing that must ignore the C locale, integer and hex conversion, float and date
 * format patterns, 1-based search and copy, trimming and replacement, widening to UTF-16,
 * inserting into streams, PDF date strings and random name IDs. Tests that change process state
 * (locale, LOCPATH, TZ or the random source) put it back before they end, so later tests see the
 * defaults.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <regex>
#include <set>

#include "TestSupport.h"
#include "pdf/core/DravikExtra.h"
#include "platform/PlatformErrors.h"
#include "platform/PlatformRandom.h"

namespace brinvale {
namespace {

// PDF number formatting turns these into "0", while the general float format writes them as "NAN"
// and "INF".
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Expected texts worked out with Python's decimal module: the 18-digit form of the double, quantized
// ROUND_HALF_UP.
TEST(FormatPDFNumber, RoundsTheDecimalFormHalfAwayFromZero) {
    // digits is the count of decimals kept, and a negative count acts like 0 (1.5 gives "2").
    // Trailing zeros are dropped. Any value that rounds to zero, negative zero included, prints as
    // "0" with no sign, and large values are never written in exponent form.
    const struct { int32_t digits; double value; const char* text; } cases[] = {
        {4, 612, "612"}, {4, 0.5, "0.5"}, {4, 2.0 / 3.0, "0.6667"}, {4, 0.00001, "0"},
        {4, -0.00001, "0"}, {4, -0.0, "0"}, {4, 0.0, "0"}, {4, 1.00005, "1.0001"},
        // 2.00005 is 2.00004999999999988 as a double: below the half.
        {4, 2.00005, "2"}, {2, 1.005, "1"}, {1, 0.25, "0.3"}, {1, 0.15, "0.1"},
        {0, 0.5, "1"}, {0, 2.5, "3"}, {0, -0.5, "-1"}, {4, -1.5, "-1.5"}, {4, -0.00005, "-0.0001"},
        {4, 9.99995, "10"}, {4, 0.99995, "1"}, {4, 123456.78905, "123456.7891"}, {6, 1.0 / 3.0, "0.333333"},
        {4, 0.1 + 0.2, "0.3"}, {10, 1.1, "1.1"}, {-3, 1.5, "2"}, {4, 1e20, "100000000000000000000"},
        {4, -1e20, "-100000000000000000000"}, {4, 1000000000000000.25, "1000000000000000.25"},
        {4, 1.23456789e-5, "0"}, {4, kNaN, "0"}, {4, kInf, "0"}, {4, -kInf, "0"},
        {std::numeric_limits<int32_t>::max(), 0.125, "0.125"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatPDFNumber(c.digits, c.value), c.text) << c.digits << " " << c.value;
}

TEST(FormatPDFNumber, HugeValuesAreWrittenInFull) {
    // 1e300 comes out as 301 plain digits with no exponent.
    const std::string text = FormatPDFNumber(4, 1e300);
    EXPECT_EQ(text.size(), 301u);
    EXPECT_EQ(text.substr(0, 4), "1000");
    EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos);
}

// A user's locale with a decimal comma must not leak into PDF syntax.
TEST(NumberText, IgnoresTheCLocale) {
    // The compiled locale lives in a temporary directory; localedef's output is discarded and its
    // status left unchecked.
    const testsupport::TTempDir dir("brinvale-locale");
    // localedef may report warnings through its status and still write a usable locale.
    testsupport::RunCommand("localedef -i de_DE -f UTF-8 " + testsupport::ShellQuote(dir.File("de_DE.UTF-8")) +
                            " >/dev/null 2>&1");
    // LOCPATH makes the C library look for the locale in that directory.
    setenv("LOCPATH", dir.Path().c_str(), 1);
    // When the locale cannot be set, LOCPATH is removed again before skipping.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        unsetenv("LOCPATH");
        GTEST_SKIP() << "de_DE locale not usable";
    }
    char probe[16];
    // In this locale snprintf writes "1,5", which proves the locale is really active.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const std::string probeText = probe;

    const std::string formatted = FormatPDFNumber(4, 1234.5);
    const double parsed = PDFStrToFloat("1.5");
    const std::string general = ByteFloatToStr(0.25);
    const std::string pattern = ByteFormatFloat("#,##0.00", 1234.5);
    // All four results are taken while the locale is set; it is reset before any assertion, so a
    // failure cannot leave it behind.
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");

    EXPECT_EQ(probeText, "1,5") << "the locale did not take effect";
    EXPECT_EQ(formatted, "1234.5");
    EXPECT_EQ(parsed, 1.5);
    EXPECT_EQ(general, "0.25");
    // The pattern formatter still groups with a comma and uses a dot for decimals.
    EXPECT_EQ(pattern, "1,234.50");
}

TEST(ZeroPadInt, PadsAndKeepsLongerText) {
    // Shorter text is padded to the width and longer text is never cut; a negative value comes out
    // as zeros only, so -1 at width 5 gives "00000" and -7 at width -2 gives "".
    EXPECT_EQ(ZeroPadInt(42, 10), "0000000042");
    EXPECT_EQ(ZeroPadInt(-1, 5), "00000");
    EXPECT_EQ(ZeroPadInt(123456, 3), "123456");
    EXPECT_EQ(ZeroPadInt(7, 0), "7");
    EXPECT_EQ(ZeroPadInt(-7, -2), "");
}

TEST(PDFStrToFloat, ReadsPDFNumbersAndRefusesTheRest) {
    // Anything that is not a plain PDF number gives 0: a plus sign, an exponent, a second dot,
    // trailing junk or an integer part too large for 64 bits. Surrounding whitespace is allowed,
    // and a tenth fractional digit is not counted, so "1.0000000009" reads as 1.
    const struct { const char* text; double value; } cases[] = {
        {"12a", 0}, {"--5", 0}, {"007", 7}, {"5-", 0}, {"-0.5", -0.5}, {".25", 0.25}, {"3.", 3},
        {"1.0000000009", 1}, {"1.123456789", 1.123456789}, {"-12.75", -12.75}, {" \n12\t", 12},
        {"  -3.5 ", -3.5}, {"", 0}, {"-", 0}, {"1.2.3", 0}, {"-.5", -0.5}, {"+5", 0}, {"1e5", 0},
        {"$10", 0}, {"99999999999999999999", 0}, {"-9223372036854775808.5", -9223372036854775808.5},
        {"-9223372036854775808", -9223372036854775808.0},
    };
    for (const auto& c : cases) EXPECT_EQ(PDFStrToFloat(c.text), c.value) << c.text;
    // "-0.0" reads as a positive zero.
    EXPECT_FALSE(std::signbit(PDFStrToFloat("-0.0")));
}

TEST(IsPDFNumber, FollowsTheByteRules) {
    // The shape check accepts "", "-" and "--5", which PDFStrToFloat still turns into 0.
    for (const char* yes : {"", "0", "-1.5", ".5", "5.", " 12 ", "--5", "-"}) EXPECT_TRUE(IsPDFNumber(yes)) << yes;
    for (const char* no : {"5-", "1.2.3", "1e5", "+1", "1,5", "12a", "1 2"}) EXPECT_FALSE(IsPDFNumber(no)) << no;
}

TEST(ByteIntToText, DecimalAndHexadecimal) {
    EXPECT_EQ(ByteIntToStr(0), "0");
    EXPECT_EQ(ByteIntToStr(-9223372036854775807 - 1), "-9223372036854775808");
    // Hex is upper case and padded to at least the given digits; a negative value shows all 16
    // digits of its 64-bit form, and zero with 0 digits is still "0".
    EXPECT_EQ(ByteIntToHex(255, 4), "00FF");
    EXPECT_EQ(ByteIntToHex(0xABCDEF, 2), "ABCDEF");
    EXPECT_EQ(ByteIntToHex(-1, 1), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(ByteIntToHex(0, 0), "0");
}

TEST(ByteFloatToStr, GeneralFormatWithFifteenDigits) {
    // Up to 15 significant digits are kept. Exponent form starts at 1e15 and below 1e-4, so 0.0001
    // stays plain while 0.00001 becomes "1E-5". The exponent has no plus sign and no leading
    // zeros.
    const struct { double value; const char* text; } cases[] = {
        {0, "0"}, {1.5, "1.5"}, {-0.1, "-0.1"}, {100, "100"}, {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"}, {123456789012345, "123456789012345"}, {1e15, "1E15"},
        {1e20, "1E20"}, {1.5e-7, "1.5E-7"}, {0.0001, "0.0001"}, {0.00001, "1E-5"}, {-2.5e-10, "-2.5E-10"},
        {45351.5452431366, "45351.5452431366"}, {kNaN, "NAN"}, {kInf, "INF"}, {-kInf, "-INF"},
    };
    for (const auto& c : cases) EXPECT_EQ(ByteFloatToStr(c.value), c.text) << c.value;
}

TEST(ByteFormatFloat, PatternsOfPlaceholdersSectionsAndLiterals) {
    // In the patterns, 0 forces a digit, # prints one only if needed, a comma groups thousands, E+
    // and E- start an exponent, semicolons split positive, negative and zero sections, and quoted
    // text is copied as is. Halves round away from zero (0.125 gives "0.13"), but 1.005 as a
    // double lies below the half and gives "1.00".
    const struct { const char* format; double value; const char* text; } cases[] = {
        {"0.00", 1.005, "1.00"}, {"0.00", 0.125, "0.13"}, {"0.00", -0.125, "-0.13"},
        {"#,##0.00", 1234567.891, "1,234,567.89"}, {"#,##0", 999, "999"}, {"0,000", 5, "0,005"},
        {"0.00E+00", 1234.5, "1.23E+03"}, {"00.0E+0", 1234.5, "12.3E+2"}, {"0.0E-00", 0.00012, "1.2E-04"},
        {"0.0E-0", 12000, "1.2E4"}, {"0.##;(0.##);zero", -1.5, "(1.5)"}, {"0.##;(0.##);zero", 0, "zero"},
        {"0.##;;zero", -2, "-2"}, {"0.#", -0.01, "0"}, {"000", 7, "007"}, {"#", 0, ""}, {"#.##", 0.5, ".5"},
        {"\"$\"0.00", 3.14159, "$3.14"}, {"0.0 'pt'", 12.25, "12.3 pt"}, {"00-00", 1234, "12-34"},
        {"0", 123456, "123456"}, {"0.####", 2.0 / 3.0, "0.6667"}, {"", 0.5, "0.5"}, {"0.00", kNaN, "NAN"},
    };
    // An empty negative section falls back to the positive one with a minus sign. A value that
    // rounds to zero loses its sign. With E- only negative exponents get a sign, so 12000 gives
    // "1.2E4". An empty pattern falls back to the general form.
    for (const auto& c : cases) EXPECT_EQ(ByteFormatFloat(c.format, c.value), c.text) << c.format << " " << c.value;
}

TEST(ByteFormatDateTime, DateTokensAndLiterals) {
    // 2024-02-29 13:05:09.007 as a TDateTime (days since 1899-12-30), worked out with Python.
    const double leapDay = 45351.54524313658;
    // Tokens are case-insensitive: yy or yyyy, m through mmmm, d through dddd, h, nn, ss and zzz.
    // mm right after hh means minutes, as in "13:05". A doubled apostrophe inside quotes prints
    // nothing. Day 0 is 1899-12-30. For -1.25 the date is day -1 and the 0.25 fraction is read as
    // 06:00. Values outside years 1 to 9999, and NaN, give "".
    const struct { const char* format; double value; const char* text; } cases[] = {
        {"yyyy-mm-dd hh:nn:ss.zzz", leapDay, "2024-02-29 13:05:09.007"},
        {"d/m/yy", leapDay, "29/2/24"},
        {"dddd, mmmm d", leapDay, "Thursday, February 29"},
        {"ddd mmm", leapDay, "Thu Feb"},
        {"hh:mm", leapDay, "13:05"},
        {"\"at\" h 'o''clock'", leapDay, "at 13 oclock"},
        {"YYYYMMDD", 0, "18991230"},
        {"yyyy-mm-dd hh:nn", -1.25, "1899-12-29 06:00"},
        {"yyyy-mm-dd", 2958465.5, "9999-12-31"},
        {"yyyy-mm-dd", -693593, "0001-01-01"},
        {"hh:nn:ss", 0.99999999999, "00:00:00"},
        {"yyyy", 1e10, ""}, {"yyyy", kNaN, ""}, {"yyyy", -1e10, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ByteFormatDateTime(c.format, c.value), c.text) << c.format;
    // 0.99999999999 rounds to midnight, and the carry moves the date to the next day as well.
    EXPECT_EQ(ByteFormatDateTime("yyyy-mm-dd", 0.99999999999), "1899-12-31");
}

TEST(ByteStrToInt, SignsHexPrefixesAndRanges) {
    // Leading whitespace, a sign and the hex prefixes $, 0x or X in either case are accepted. Hex
    // is read as 32 unsigned bits, so "$FFFFFFFF" wraps to -1, while a decimal number must fit in
    // 32 signed bits.
    const struct { const char* text; int32_t value; } good[] = {
        {"12", 12}, {"  -7", -7}, {"+3", 3}, {"$FF", 255}, {"$ff", 255}, {"0x10", 16}, {"X1f", 31},
        {"-$10", -16}, {"$FFFFFFFF", -1}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"0007", 7},
    };
    for (const auto& c : good) {
        EXPECT_EQ(ByteStrToInt(c.text), c.value) << c.text;
        EXPECT_EQ(ByteStrToIntDef(c.text, 99), c.value) << c.text;
    }
    // Trailing space, out-of-range decimals, bare prefixes, fractions, hex longer than 8 digits
    // and a doubled sign all fail: the Def form returns its default and the plain form raises.
    for (const char* bad : {"", " ", "12 ", "2147483648", "-2147483649", "abc", "$", "0x", "1.5", "$100000000", "--1"}) {
        EXPECT_EQ(ByteStrToIntDef(bad, 99), 99) << bad;
        EXPECT_THROW(ByteStrToInt(bad), EConvertError) << bad;
    }
    try {
        ByteStrToInt("abc");
        FAIL();
    } catch (const EConvertError& e) {
        // The error message quotes the rejected text.
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
}

TEST(ByteStrToInt64Def, FullRangeAndDefault) {
    // The 64-bit form keeps the same rules at 64 bits: sixteen hex F digits give -1, and a
    // seventeenth digit is refused.
    EXPECT_EQ(ByteStrToInt64Def("9223372036854775807", 0), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(ByteStrToInt64Def("-9223372036854775808", 0), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(ByteStrToInt64Def("9223372036854775808", -5), -5);
    EXPECT_EQ(ByteStrToInt64Def("$FFFFFFFFFFFFFFFF", 0), -1);
    EXPECT_EQ(ByteStrToInt64Def("$10000000000000000", 3), 3);
    EXPECT_EQ(ByteStrToInt64Def("4294967296", 0), 4294967296);
}

TEST(BytePosEx, OneBasedAndZeroWhenAbsent) {
    using namespace std::string_literals;
    // The result is the 1-based position of sub found at or after offset, else 0. An empty sub, an
    // empty s, an offset below 1 or one past the end also give 0, and NUL bytes match like any
    // other byte.
    const struct { std::string sub, s; int32_t offset, pos; } cases[] = {
        {"b", "abc", 1, 2}, {"b", "abc", 3, 0}, {"", "abc", 1, 0}, {"a", "", 1, 0}, {"a", "abc", 0, 0},
        {"a", "abc", -5, 0}, {"bc", "abc", 2, 2}, {"bc", "abc", 3, 0}, {"abcd", "abc", 1, 0}, {"a", "aba", 2, 3},
        {"c", "abc", 4, 0}, {"\0b"s, "a\0b"s, 1, 2}, {"x", "abc", 1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(BytePosEx(c.sub, c.s, c.offset), c.pos) << c.sub << "/" << c.s;
    // BytePos searches from the first byte: "obj" starts at byte 5 of "1 0 obj".
    EXPECT_EQ(BytePos("obj", "1 0 obj"), 5);
}

TEST(ByteStrings, CopyTrimUpperCase) {
    using namespace std::string_literals;
    // Indices are 1-based; an index of 0 or below acts as 1, the count is clamped at the end, and
    // an index past the end or a negative count gives "".
    EXPECT_EQ(ByteCopy("hello", 2, 3), "ell");
    EXPECT_EQ(ByteCopy("hello", 0, 2), "he");
    EXPECT_EQ(ByteCopy("hello", -4, 2), "he");
    EXPECT_EQ(ByteCopy("hello", 5, 10), "o");
    EXPECT_EQ(ByteCopy("hello", 6, 1), "");
    EXPECT_EQ(ByteCopy("hello", 1, -1), "");
    EXPECT_EQ(ByteCopy("a\0b"s, 2, 2), "\0b"s);

    // Trimming strips every byte up to 0x20 from both ends, NUL and 0x01 included, but keeps 0x7f
    // and punctuation.
    EXPECT_EQ(TrimByteString("\0\t\r\n ab c \x20\x01"s), "ab c");
    EXPECT_EQ(ByteTrim("!x!\x7f"), "!x!\x7f");
    EXPECT_EQ(ByteTrim("\x01\x02"), "");
    // Only ASCII a to z change case; byte 0xE9 is left alone.
    EXPECT_EQ(ByteUpperCase("abz{\xe9}AZ09"), "ABZ{\xe9}AZ09");
}

TEST(ByteReplaceAll, LeftToRightAndAlwaysEnds) {
    using namespace std::string_literals;
    const struct { std::string s, oldPart, newPart, result; } cases[] = {
        {"a-b-c", "-", "+", "a+b+c"}, {"aaaa", "aa", "a", "aa"}, {"abc", "", "x", "abc"},
        {"abc", "abc", "", ""}, {"a\0b\0"s, "\0"s, "\\0", "a\\0b\\0"}, {"xyz", "q", "r", "xyz"},
        // The inserted text followed by "b" forms "ab" again; it must not be replaced a second time.
        {"abb", "ab", "xa", "xab"}, {"aaa", "a", "aa", "aaaaaa"},
    };
    for (const auto& c : cases) EXPECT_EQ(ByteReplaceAll(c.s, c.oldPart, c.newPart), c.result) << c.s;
    EXPECT_EQ(ByteStringReplace("1,2", ",", ".", 0xFF), "1.2");
}

TEST(BytesToWide, ByteValuesAndAsciiOnly) {
    using namespace std::string_literals;
    // Each byte becomes the code unit of the same value.
    EXPECT_EQ(BytesToWide("A\0\x7f\x80\xff"s), u"A\0\x7f\x80\xff"s);
    // Bytes from 0x7f up become U+FFFD, while 0x7e and NUL are kept.
    EXPECT_EQ(AsciiBytesToWide("A\0\x7e\x7f\xff"s), u"A\0\x7e\uFFFD\uFFFD"s);
}

TEST(InsertIntoStream, ShiftsTheTailAndThePosition) {
    std::string bytes(200000, '\0');
    // The i / 65536 term shifts the pattern in each 64 KiB stretch, so stretches that would
    // otherwise look alike differ.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 65536);
    TMemoryStream stream(bytes);
    stream.SetPosition(10);
    InsertIntoStream(stream, "XYZ", 0);
    // Inserting before the position, at 0 while it is 10, moves it on by the 3 inserted bytes.
    EXPECT_EQ(stream.GetPosition(), 13);
    EXPECT_EQ(stream.Bytes(), "XYZ" + bytes);

    TMemoryStream middle(std::string("0123456789"));
    middle.SetPosition(3);
    InsertIntoStream(middle, "ab", 5);
    EXPECT_EQ(middle.Bytes(), "01234ab56789");
    // An insert after the position, at 5 while it is 3, leaves it where it was.
    EXPECT_EQ(middle.GetPosition(), 3);
    middle.SetPosition(5);
    InsertIntoStream(middle, "c", 5);
    // An insert exactly at the position pushes it past the new byte, from 5 to 6.
    EXPECT_EQ(middle.GetPosition(), 6);
    InsertIntoStream(middle, "", 0);
    EXPECT_EQ(middle.Bytes(), "01234cab56789");

    // Positions past either end are clamped: no gap of stray bytes.
    TMemoryStream ends(std::string("abc"));
    InsertIntoStream(ends, "Z", 99);
    InsertIntoStream(ends, "A", -4);
    // 99 is clamped to the end and -4 to the start.
    EXPECT_EQ(ends.Bytes(), "AabcZ");
}

TEST(DecodeTaggedWideString, PayloadOfTaggedText) {
    using namespace std::string_literals;
    // A tagged string starts with a U+E7xx unit and a U+F8xx unit. Their low bytes give the
    // payload length, low then high, so E703 F800 gives 3 and E700 F801 gives 256. The payload is
    // cut to that length, or to what is present. Without a valid second tag the text comes back
    // unchanged.
    EXPECT_EQ(DecodeTaggedWideString(u"\uE703\uF800abcde"), u"abc");
    EXPECT_EQ(DecodeTaggedWideString(u"\uE700\uF801ab"), u"ab");  // length 256, fewer present
    EXPECT_EQ(DecodeTaggedWideString(u"\uE700\uF800ab"), u"");
    EXPECT_EQ(DecodeTaggedWideString(u"\uE703\uF900abc"), u"\uE703\uF900abc");
    EXPECT_EQ(DecodeTaggedWideString(u"\uE703"), u"\uE703");
    EXPECT_EQ(DecodeTaggedWideString(u"plain"), u"plain");
}

TEST(PDFDate, FormatsTheOffsetFromUTC) {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    // tm_mon counts from 0, so 1 is February.
    t.tm_mon = 1;
    t.tm_mday = 29;
    t.tm_hour = 13;
    t.tm_min = 5;
    t.tm_sec = 9;
    // The second argument is the offset east of UTC in minutes: 0 gives "Z", and other offsets
    // give a sign, then hours and minutes each followed by an apostrophe; -30 keeps its minus as
    // "-00'30'".
    EXPECT_EQ(detail::FormatPDFDate(t, 0), "D:20240229130509Z");
    EXPECT_EQ(detail::FormatPDFDate(t, -300), "D:20240229130509-05'00'");
    EXPECT_EQ(detail::FormatPDFDate(t, 330), "D:20240229130509+05'30'");
    EXPECT_EQ(detail::FormatPDFDate(t, -30), "D:20240229130509-00'30'");
    EXPECT_EQ(detail::FormatPDFDate(t, 60), "D:20240229130509+01'00'");
}

// Sets TZ for the lifetime of the object and puts the old value back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        // tzset makes the C library read TZ again.
        tzset();
    }
    ~ScopedTimeZone() {
        if (old_) setenv("TZ", old_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was unset, so the destructor removes it instead of setting it.
    std::optional<std::string> old_;
};

TEST(PDFDateNow, TakesTheZoneFromTheSystem) {
    const std::regex form(R"(D:\d{14}(Z|[+-]\d\d'\d\d'))");
    // POSIX TZ offsets count west as positive: "EST5" is UTC-5 and gives "-05'00'", "IST-5:30"
    // gives "+05'30'", and any zone name works.
    const struct { const char* zone; const char* suffix; } cases[] = {
        {"EST5", "-05'00'"}, {"UTC0", "Z"}, {"IST-5:30", "+05'30'"}, {"XYZ+3:45", "-03'45'"},
    };
    for (const auto& c : cases) {
        // The zone is set and restored once per loop pass.
        ScopedTimeZone zone(c.zone);
        const std::string date = PDFDateNow();
        EXPECT_TRUE(std::regex_match(date, form)) << date;
        EXPECT_TRUE(date.ends_with(c.suffix)) << c.zone << " " << date;
    }
}

TEST(UniqueNameID, EightHexDigitsFromTheSystemRandomSource) {
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string id = UniqueNameID();
        ASSERT_EQ(id.size(), 8u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        seen.insert(id);
    }
    // All 2000 IDs must be distinct.
    EXPECT_EQ(seen.size(), 2000u);

    size_t requested = 0;
    SetRandomSourceForTesting([&](std::span<uint8_t> out) {
        requested += out.size();
        std::fill(out.begin(), out.end(), uint8_t{0});
    });
    UniqueNameID();
    // An empty function puts the system source back.
    SetRandomSourceForTesting({});
    // One ID draws 16 random bytes, though it shows only 8 hex digits.
    EXPECT_EQ(requested, 16u);
}

}  // namespace
}  // namespace brinvale
