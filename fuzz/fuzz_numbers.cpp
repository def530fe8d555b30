// Number text read from files (content-stream operands, header versions, dictionary values) on arbitrary
// bytes. Beyond "no crash": text that is no PDF number reads as 0, every result is finite, the strict and
// the defaulting integer readers agree, and what the writers produce reads back as the value written.
//
// Input layout: byte 0 picks the fraction digits, bytes 1-8 are a double and an integer for the writers;
// the whole input is also the text for the readers.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "pdf/core/DravikExtra.h"
#include "platform/PlatformErrors.h"

using namespace brinvale;

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

void CheckReaders(std::string_view text) {
    const double value = PDFStrToFloat(text);
    Check(std::isfinite(value));
    if (!IsPDFNumber(text)) Check(value == 0.0);

    constexpr int32_t kSentinel = 0x5EED;
    try {
        const int32_t strict = ByteStrToInt(text);
        Check(ByteStrToIntDef(text, kSentinel) == strict);
    } catch (const EConvertError&) {
        Check(ByteStrToIntDef(text, kSentinel) == kSentinel);
    }
}

void CheckWriters(uint8_t selector, const uint8_t* bytes) {
    int64_t integer;
    std::memcpy(&integer, bytes, sizeof integer);
    Check(ByteStrToInt64Def(ByteIntToStr(integer), 0) == integer);

    double value;
    std::memcpy(&value, bytes, sizeof value);
    // Below 2^53 every integer part is exact, so the text must read back within half its last digit.
    if (!std::isfinite(value) || std::fabs(value) >= 9007199254740992.0) return;
    const int32_t digits = selector % 10;
    const double back = PDFStrToFloat(FormatPDFNumber(digits, value));
    const double tolerance = 0.5 * std::pow(10.0, -digits) * (1 + 1e-9) + std::fabs(value) * 1e-15;
    Check(std::fabs(back - value) <= tolerance);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckReaders(std::string_view(reinterpret_cast<const char*>(data), size));
    if (size >= 9) CheckWriters(data[0], data + 1);
    return 0;
}
