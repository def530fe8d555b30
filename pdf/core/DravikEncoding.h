// PDF text strings: PDFDocEncoding when every character maps, else UTF-16BE behind the mark FE FF.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brinvale {

namespace detail {
constexpr std::array<char16_t, 256> MakePDFDocEncoding() {
    std::array<char16_t, 256> table{};
    for (int code = 0; code < 256; ++code) table[code] = static_cast<char16_t>(code);
    // Code 22 maps to U+0017 as in the standard's own table.
    table[22] = 0x0017;
    constexpr char16_t kAccents[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
    for (int i = 0; i < 8; ++i) table[24 + i] = kAccents[i];
    constexpr char16_t kSpecials[32] = {
        0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
        0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
        0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD};
    for (int i = 0; i < 32; ++i) table[128 + i] = kSpecials[i];
    table[127] = 0xFFFD;
    table[160] = 0x20AC;
    table[173] = 0xFFFD;
    return table;
}
}  // namespace detail

// The code unit of each PDFDocEncoding byte; the undefined codes 127, 159 and 173 give U+FFFD.
inline constexpr std::array<char16_t, 256> PDFDocEncoding = detail::MakePDFDocEncoding();

// The PDFDocEncoding code of c: its own low byte when that code maps to c, else the lowest code that
// does, else -1.
int32_t UnicodeToPDFDocChar(char16_t c);

// The payload of text (DecodeTaggedWideString) as PDFDocEncoding bytes when every unit maps,
// forceUnicode is off and the bytes do not begin with FE FF or FF FE (which would read back as UTF-16);
// otherwise FE FF and the text in UTF-16BE (invalid units become U+FFFD).
std::string EncodePDFTextString(std::u16string_view text, bool forceUnicode);

// FE FF: UTF-16BE (an odd last byte is the high byte of a last unit; invalid units become U+FFFD);
// FF FE: UTF-16LE units as they are (an odd last byte is dropped); anything else: PDFDocEncoding.
std::u16string DecodePDFTextString(std::string_view bytes);

}  // namespace brinvale
