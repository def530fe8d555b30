#include <gtest/gtest.h>

#include <random>
#include <string>

#include "pdf/core/DravikEncoding.h"

namespace brinvale {
namespace {

using namespace std::string_literals;

// PDFDocEncoding as published (ISO 32000-1, Annex D, table D.2), with the engine's choices for the codes
// the standard leaves undefined: 0 to 23 map to themselves except 22 (U+0017, as printed in the
// standard), and 127, 159 and 173 map to U+FFFD.
struct TAnnexDEntry {
    uint8_t code;
    char16_t unicode;
    const char* glyph;
};

constexpr TAnnexDEntry kAnnexD[] = {
    {0x16, 0x0017, "(control)"},
    {0x18, 0x02D8, "breve"},           {0x19, 0x02C7, "caron"},          {0x1A, 0x02C6, "circumflex"},
    {0x1B, 0x02D9, "dotaccent"},       {0x1C, 0x02DD, "hungarumlaut"},   {0x1D, 0x02DB, "ogonek"},
    {0x1E, 0x02DA, "ring"},            {0x1F, 0x02DC, "tilde"},          {0x7F, 0xFFFD, "(undefined)"},
    {0x80, 0x2022, "bullet"},          {0x81, 0x2020, "dagger"},         {0x82, 0x2021, "daggerdbl"},
    {0x83, 0x2026, "ellipsis"},        {0x84, 0x2014, "emdash"},         {0x85, 0x2013, "endash"},
    {0x86, 0x0192, "florin"},          {0x87, 0x2044, "fraction"},       {0x88, 0x2039, "guilsinglleft"},
    {0x89, 0x203A, "guilsinglright"},  {0x8A, 0x2212, "minus"},          {0x8B, 0x2030, "perthousand"},
    {0x8C, 0x201E, "quotedblbase"},    {0x8D, 0x201C, "quotedblleft"},   {0x8E, 0x201D, "quotedblright"},
    {0x8F, 0x2018, "quoteleft"},       {0x90, 0x2019, "quoteright"},     {0x91, 0x201A, "quotesinglbase"},
    {0x92, 0x2122, "trademark"},       {0x93, 0xFB01, "fi"},             {0x94, 0xFB02, "fl"},
    {0x95, 0x0141, "Lslash"},          {0x96, 0x0152, "OE"},             {0x97, 0x0160, "Scaron"},
    {0x98, 0x0178, "Ydieresis"},       {0x99, 0x017D, "Zcaron"},         {0x9A, 0x0131, "dotlessi"},
    {0x9B, 0x0142, "lslash"},          {0x9C, 0x0153, "oe"},             {0x9D, 0x0161, "scaron"},
    {0x9E, 0x017E, "zcaron"},          {0x9F, 0xFFFD, "(undefined)"},    {0xA0, 0x20AC, "Euro"},
    {0xAD, 0xFFFD, "(undefined)"},
};

char16_t ExpectedUnicode(int code) {
    for (const auto& e : kAnnexD)
        if (e.code == code) return e.unicode;
    // Everything else, ASCII and Latin-1 from A1 up included, is the code point of the same value.
    return static_cast<char16_t>(code);
}

TEST(PDFDocEncoding, MatchesThePublishedTable) {
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(PDFDocEncoding[code], ExpectedUnicode(code)) << "code " << code;
}

TEST(UnicodeToPDFDocChar, FindsTheCodeOfEveryMappedCharacter) {
    EXPECT_EQ(UnicodeToPDFDocChar(0xFFFD), 127);
    EXPECT_EQ(UnicodeToPDFDocChar(0x0017), 23);
    EXPECT_EQ(UnicodeToPDFDocChar(0x0016), -1);
    EXPECT_EQ(UnicodeToPDFDocChar(0x0018), -1);
    EXPECT_EQ(UnicodeToPDFDocChar(0x20AC), 160);
    EXPECT_EQ(UnicodeToPDFDocChar(0x00A0), -1);
    EXPECT_EQ(UnicodeToPDFDocChar(0x2022), 128);
    EXPECT_EQ(UnicodeToPDFDocChar(0x0178), 152);
    EXPECT_EQ(UnicodeToPDFDocChar(0x00FF), 255);
    EXPECT_EQ(UnicodeToPDFDocChar(0x0141), 149);
    EXPECT_EQ(UnicodeToPDFDocChar(0x0441), -1);  // Cyrillic es: low byte 41 is "A", which is not it
    for (int code = 0; code < 256; ++code) {
        const char16_t c = ExpectedUnicode(code);
        if (c == 0xFFFD || c == 0x0017) continue;
        EXPECT_EQ(UnicodeToPDFDocChar(c), code) << code;
    }
}

TEST(EncodePDFTextString, PDFDocEncodingWhenEverythingMaps) {
    EXPECT_EQ(EncodePDFTextString(u"Caf\u00E9", false), "\x43\x61\x66\xE9");
    EXPECT_EQ(EncodePDFTextString(u"5 \u20AC \u2022", false), "5 \xA0 \x80");
    EXPECT_EQ(EncodePDFTextString(u"", false), "");
    EXPECT_EQ(EncodePDFTextString(u"", true), "");
    EXPECT_EQ(EncodePDFTextString(u"\uE702\uF800AB\u0441", false), "AB");  // tagged text: payload only
}

TEST(EncodePDFTextString, UTF16BEWhenSomethingDoesNotMapOrWhenForced) {
    EXPECT_EQ(EncodePDFTextString(u"A\u0416", false), "\xFE\xFF\x00\x41\x04\x16"s);
    EXPECT_EQ(EncodePDFTextString(u"A", true), "\xFE\xFF\x00\x41"s);
    // A supplementary character stays a surrogate pair; an unpaired surrogate becomes U+FFFD.
    EXPECT_EQ(EncodePDFTextString(u"\U0001F600", false), "\xFE\xFF\xD8\x3D\xDE\x00"s);
    EXPECT_EQ(EncodePDFTextString(u"\xD800x"s, false), "\xFE\xFF\xFF\xFD\x00x"s);
    // "þÿ" and "ÿþ" in PDFDocEncoding would look like byte-order marks to every reader.
    EXPECT_EQ(EncodePDFTextString(u"\u00FE\u00FFa", false), "\xFE\xFF\x00\xFE\x00\xFF\x00\x61"s);
    EXPECT_EQ(EncodePDFTextString(u"\u00FF\u00FE", false), "\xFE\xFF\x00\xFF\x00\xFE"s);
    EXPECT_EQ(EncodePDFTextString(u"a\u00FE\u00FF", false), "a\xFE\xFF");
}

TEST(DecodePDFTextString, ByMarkOrPDFDocEncoding) {
    const struct { std::string bytes; std::u16string text; } cases[] = {
        {"\xFE\xFF\x00\x41"s, u"A"},
        {"\xFF\xFE\x41\x00"s, u"A"},
        {"\x80"s, u"\u2022"},
        {"\xFE\xFF"s, u""},
        {"\xFF\xFE"s, u""},
        {"\xFE"s, u"\u00FE"},
        {"\xFE\xFF\x00\x41\x42"s, u"A\u4200"},         // an odd last byte is a high byte
        {"\xFF\xFE\x41\x00\x42"s, u"A"},               // an odd last byte is dropped
        {"\xFE\xFF\xD8\x00\x00\x41"s, u"\uFFFDA"},     // unpaired high surrogate, then "A"
        {"\xFE\xFF\xD8\x3D\xDE\x00"s, u"\U0001F600"},
        {"\xFE\xFF\x00\x41\xFE\xFF"s, u"A\uFEFF"},     // only a leading mark goes
        {"\xFF\xFE\x00\xD8"s, u"\xD800"s},             // taken as it is
        {"\x7F\x9F\xAD\x16\x17\x18"s, u"\uFFFD\uFFFD\uFFFD\u0017\u0017\u02D8"},
        {"a\0b"s, u"a\0b"s},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodePDFTextString(c.bytes), c.text);
}

TEST(PDFTextString, RandomTextSurvivesEncodeAndDecode) {
    std::mt19937 random(105);
    // Mostly characters PDFDocEncoding has, now and then one it lacks or one past the BMP.
    const std::u16string pool = u"\u00FE\u00FFAZaz09 .,;()\u00E9\u00FC\u20AC\u2022\u0141\uFB01\u02DA\u0416\u4E2D";
    for (int round = 0; round < 500; ++round) {
        std::u16string text;
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) {
            if (random() % 16 == 0) {
                text += {char16_t(0xD83D), static_cast<char16_t>(0xDC00 + random() % 0x300)};
            } else {
                text += pool[random() % pool.size()];
            }
        }
        const bool force = random() % 4 == 0;
        EXPECT_EQ(DecodePDFTextString(EncodePDFTextString(text, force)), text);
    }
}

}  // namespace
}  // namespace brinvale
