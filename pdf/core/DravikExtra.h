// Byte-string routines, number text and dates shared by the whole engine.
//
// PDF syntax, names and stream data are byte strings (std::string, may hold NUL); text is UTF-16.
// Positions are 1-based where noted, because callers compare them with 0 for "absent".
// Number text never depends on the C locale: the decimal point is always ".".
// Nothing here throws except ByteStrToInt.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/PlatformStream.h"

namespace brinvale {

// ---- Number text and numbers ----

// Value with at least one integer digit and at most `digits` fraction digits (the pattern "0.###…"):
// rounded half away from zero on its 18-digit decimal form, trailing zeros and a bare point dropped,
// never an exponent. A result that rounds to zero is "0" (never "-0"); NaN and infinities give "0".
std::string FormatPDFNumber(int32_t digits, double value);

// Decimal text of value padded with "0" to width; longer text stays whole; a negative value gives
// width zeros.
std::string ZeroPadInt(int64_t value, int32_t width);

// After trimming bytes below 33: every byte is one of "0123456789.-", at most one "." occurs and the
// first "-" (if any) is the first byte. Empty text passes.
bool IsPDFNumber(std::string_view text);

// A PDF number; 0 for anything IsPDFNumber refuses. At most nine fraction digits count.
double PDFStrToFloat(std::string_view text);

std::string ByteIntToStr(int64_t value);
// Upper-case hexadecimal with at least `digits` digits; a negative value is written as its 64-bit
// two's complement.
std::string ByteIntToHex(int64_t value, int32_t digits);
// Shortest general form: 15 significant digits, scientific ("1.5E-7", "1E20") outside the fixed range.
// NaN and infinities give "NAN", "INF", "-INF".
std::string ByteFloatToStr(double value);
// Number by a picture format: sections "pos;neg;zero", placeholders "0" and "#", ".", "," (thousands),
// "E+0"/"E-0" exponents, quoted literals. Rounds half away from zero on the 18-digit decimal form.
std::string ByteFormatFloat(std::string_view format, double value);
// Date-time text of a day number (days since 1899-12-30, fraction = time of day): y, yy, yyyy,
// m, mm, mmm, mmmm, d, dd, ddd, dddd, h, hh, n, nn, s, ss, z, zzz, "/" and ":" separators, quoted
// literals. English month and day names. Empty for a date outside the years 1 to 9999.
std::string ByteFormatDateTime(std::string_view format, double dateTime);

// Decimal, or hexadecimal after "$", "x" or "0x"; leading spaces and a sign allowed.
// ByteStrToInt raises EConvertError "'<text>' is not a valid integer value"; the Def forms return def.
int32_t ByteStrToInt(std::string_view text);
int32_t ByteStrToIntDef(std::string_view text, int32_t def);
int64_t ByteStrToInt64Def(std::string_view text, int64_t def);

// ---- Byte strings ----

// 1-based position of the first sub in s at or after offset; 0 when absent, when sub or s is empty,
// when offset < 1, or when sub does not fit after offset.
int32_t BytePosEx(std::string_view sub, std::string_view s, int32_t offset);
int32_t BytePos(std::string_view sub, std::string_view s);
// At most count bytes from the 1-based index (clamped to s).
std::string ByteCopy(std::string_view s, int32_t index, int32_t count);
// s without leading and trailing bytes 0 to 32.
std::string TrimByteString(std::string_view s);
std::string ByteTrim(std::string_view s);
// a to z upper-cased, every other byte kept.
std::string ByteUpperCase(std::string_view s);
// Every occurrence of oldPart replaced, left to right, the search resuming after each inserted newPart.
std::string ByteReplaceAll(std::string_view s, std::string_view oldPart, std::string_view newPart);
// ByteReplaceAll; flags are not used.
std::string ByteStringReplace(std::string_view s, std::string_view oldPart, std::string_view newPart,
                              uint32_t flags);
// Each byte becomes the code unit of the same value.
std::u16string BytesToWide(std::string_view bytes);
// Bytes 0 to 126 kept, bytes above 126 become U+FFFD.
std::u16string AsciiBytesToWide(std::string_view bytes);

// Inserts bytes at position (0-based, clamped to the stream) and shifts the tail; the stream position
// moves along by the inserted count when it was at or after position.
void InsertIntoStream(TMemoryStream& stream, std::string_view bytes, int64_t position);

// Eight lower-case hexadecimal digits, unique per call: MD5 of a random GUID and the current time.
std::string UniqueNameID();

// The current local time as a PDF date: "D:yyyymmddhhmmss" and "Z" or "+hh'mm'" / "-hh'mm'".
std::string PDFDateNow();

// ---- Text ----

// The payload of tagged wide text: when the first two units have the high bytes E7 and F8, their low
// bytes give the payload length (first unit low, second unit high) and the payload is at most that many
// of the units that follow; any other text is its own payload.
std::u16string DecodeTaggedWideString(std::u16string_view text);

namespace detail {
// The PDF date of a broken-down local time whose offset east of UTC is offsetMinutes.
std::string FormatPDFDate(const std::tm& local, int32_t offsetMinutes);
}  // namespace detail

}  // namespace brinvale
