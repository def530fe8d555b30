#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <random>
#include <string>

#include "TestSupport.h"
#include "pdf/core/DravikUnicode.h"

namespace brinvale {
namespace {

using namespace std::string_literals;
using testsupport::EncodeUTF8;

// glibc's iconv as the outside reference for valid text.
std::string Iconv(const std::string& input, const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<iconv_open failed>";
    std::string output(input.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char* out = output.data();
    size_t outLeft = output.size();
    const size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
    iconv_close(cd);
    if (result == static_cast<size_t>(-1)) return "<iconv failed>";
    output.resize(output.size() - outLeft);
    return output;
}

std::string AsBytes(const std::u16string& units) {
    std::string bytes(units.size() * 2, '\0');
    std::memcpy(bytes.data(), units.data(), bytes.size());
    return bytes;
}

// Code points that every form and every validity rule accepts.
char32_t RandomValidCodePoint(std::mt19937& random, bool bmpOnly) {
    for (;;) {
        char32_t c = 0;
        switch (random() % (bmpOnly ? 3 : 4)) {
            case 0: c = random() % 0x80; break;
            case 1: c = 0x80 + random() % 0x780; break;
            case 2: c = 0x800 + random() % 0xF800; break;
            default: c = 0x10000 + random() % 0x100000; break;
        }
        const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        const bool nonCharacter = (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
        if (!surrogate && !nonCharacter && c != 0xFFFD) return c;
    }
}

std::string RandomUTF8(std::mt19937& random, bool bmpOnly) {
    std::string text;
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) text += EncodeUTF8(RandomValidCodePoint(random, bmpOnly));
    return text;
}

TEST(Transcoders, AgreeWithIconvOnValidText) {
    std::mt19937 random(20240229);
    for (int round = 0; round < 300; ++round) {
        const bool bmpOnly = round % 5 == 0;
        const std::string utf8 = RandomUTF8(random, bmpOnly);
        std::u16string le, be;
        ASSERT_TRUE(ConvertUTF8ToUTF16(utf8, le, kFormUTF8, kErrorStop, kBomAsText, kFormUTF16LE));
        ASSERT_TRUE(ConvertUTF8ToUTF16(utf8, be, kFormUTF8, kErrorStop, kBomAsText, kFormUTF16BE));
        EXPECT_EQ(AsBytes(le), Iconv(utf8, "UTF-8", "UTF-16LE"));
        EXPECT_EQ(AsBytes(be), Iconv(utf8, "UTF-8", "UTF-16BE"));

        std::string back;
        ASSERT_TRUE(ConvertUTF16ToUTF8(be, back, kFormUTF16BE, kErrorStop, kBomAsText, kFormUTF8));
        EXPECT_EQ(back, utf8);
        std::u16string swapped;
        ASSERT_TRUE(ConvertUTF16ToUTF16(le, swapped, kFormUTF16LE, kErrorStop, kBomAsText, kFormUTF16BE));
        EXPECT_EQ(swapped, be);

        if (bmpOnly) {
            std::u16string ucs2;
            ASSERT_TRUE(ConvertUTF8ToUTF16(utf8, ucs2, kFormUTF8, kErrorStop, kBomAsText, kFormUCS2BE));
            EXPECT_EQ(AsBytes(ucs2), Iconv(utf8, "UTF-8", "UCS-2BE"));
        }
    }
}

TEST(Transcoders, BomWrittenAsIconvWritesIt) {
    const std::string utf8 = "A\xF0\x9F\x98\x80";
    std::u16string le, be;
    std::string bytes;
    ASSERT_TRUE(ConvertUTF8ToUTF16(utf8, le, kFormUTF8, kErrorStop, kBomWrite, kFormUTF16LE));
    ASSERT_TRUE(ConvertUTF8ToUTF16(utf8, be, kFormUTF8, kErrorStop, kBomWrite, kFormUTF16BE));
    ASSERT_TRUE(ConvertUTF16ToUTF8(u"A", bytes, kFormUTF16LE, kErrorStop, kBomWrite, kFormUTF8));
    EXPECT_EQ(AsBytes(le), "\xFF\xFE" + Iconv(utf8, "UTF-8", "UTF-16LE"));
    EXPECT_EQ(AsBytes(be), "\xFE\xFF" + Iconv(utf8, "UTF-8", "UTF-16BE"));
    EXPECT_EQ(bytes, "\xEF\xBB\xBF" "A");
}

// Each invalid stretch is its maximal subpart (the Unicode standard's table 3-8 example is among the
// cases): the byte that breaks a sequence is read again, never swallowed.
TEST(ConvertUTF8ToUTF16, ReplacesMaximalSubparts) {
    const struct { std::string bytes; std::u16string text; } cases[] = {
        {"\xC3\x41", u"\uFFFDA"},
        {"\xC3", u"\uFFFD"},
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xE1\x80\x41", u"\uFFFDA"},
        {"\xF0\x9F\x98", u"\uFFFD"},
        {"\xF0\x9F\x98\x41", u"\uFFFDA"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},
        {"\xFF\x41", u"\uFFFDA"},
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
        // Well-formed but not valid here: noncharacters and U+FFFD itself.
        {"\xEF\xBF\xBEx", u"\uFFFDx"},
        {"\xEF\xBF\xBD", u"\uFFFD"},
        {"\xEF\xB7\x90", u"\uFFFD"},
        {"\xF0\x9F\xBF\xBF", u"\uFFFD"},
        {"a\0b"s, u"a\0b"s},
    };
    for (const auto& c : cases) {
        std::u16string text;
        EXPECT_TRUE(ConvertUTF8ToUTF16(c.bytes, text, kFormUTF8, kErrorReplace, kBomAsText, kFormUTF16LE));
        EXPECT_EQ(text, c.text);
    }
}

TEST(ConvertUTF8ToUTF16, ErrorModes) {
    const std::string bad = "A\xC3" "B";
    const struct { int32_t errorMode, bomMode; bool ok; std::u16string text; } cases[] = {
        {kErrorStop, kBomAsText, false, u""},
        {kErrorStop, kBomWrite, false, u"\uFEFF"},
        {kErrorStopKeep, kBomAsText, false, u"A"},
        {kErrorStopKeep, kBomWrite, false, u"\uFEFFA"},
        {kErrorSkip, kBomAsText, true, u"AB"},
        {kErrorReplace, kBomAsText, true, u"A\uFFFDB"},
    };
    for (const auto& c : cases) {
        std::u16string text = u"stale";
        EXPECT_EQ(ConvertUTF8ToUTF16(bad, text, kFormUTF8, c.errorMode, c.bomMode, kFormUTF16LE), c.ok);
        EXPECT_EQ(text, c.text) << c.errorMode << " " << c.bomMode;
    }
    std::u16string text;
    EXPECT_TRUE(ConvertUTF8ToUTF16("\xEF\xBF\xBD" "A", text, kFormUTF8, kErrorSkip, kBomAsText, kFormUTF16LE));
    EXPECT_EQ(text, u"A");  // an input U+FFFD counts as invalid and is skipped
}

TEST(ConvertUTF8ToUTF16, BomModes) {
    const struct { std::string bytes; int32_t bomMode; std::u16string text; } cases[] = {
        {"\xEF\xBB\xBF" "A", kBomAsText, u"\uFEFFA"},
        {"\xEF\xBB\xBF" "A", kBomDropFirst, u"A"},
        {"\xEF\xBB\xBF" "A", kBomWrite, u"\uFEFF\uFEFFA"},
        {"A\xEF\xBB\xBF", kBomDropFirst, u"A\uFEFF"},
        {"A", kBomWrite, u"\uFEFFA"},
        {"", kBomWrite, u"\uFEFF"},
        {"", kBomDropFirst, u""},
    };
    for (const auto& c : cases) {
        std::u16string text;
        EXPECT_TRUE(ConvertUTF8ToUTF16(c.bytes, text, kFormUTF8, kErrorReplace, c.bomMode, kFormUTF16LE));
        EXPECT_EQ(text, c.text);
    }
    // Skipped bytes do not count as output: the mark after them is still the first character.
    std::u16string text;
    EXPECT_TRUE(ConvertUTF8ToUTF16("\xFF\xEF\xBB\xBF" "A", text, kFormUTF8, kErrorSkip, kBomDropFirst, kFormUTF16LE));
    EXPECT_EQ(text, u"A");
}

TEST(Transcoders, RefuseUnknownFormsAndModes) {
    std::u16string wide = u"stale";
    std::string bytes = "stale";
    EXPECT_FALSE(ConvertUTF8ToUTF16("A", wide, kFormUTF16LE, kErrorReplace, kBomAsText, kFormUTF16LE));
    EXPECT_EQ(wide, u"");
    EXPECT_FALSE(ConvertUTF8ToUTF16("A", wide, kFormUTF8, kErrorReplace, kBomAsText, kFormUTF8));
    EXPECT_FALSE(ConvertUTF8ToUTF16("A", wide, kFormUTF8, kErrorReplace, kBomAsText, 5));
    EXPECT_FALSE(ConvertUTF8ToUTF16("A", wide, kFormUTF8, 4, kBomAsText, kFormUTF16LE));
    EXPECT_FALSE(ConvertUTF8ToUTF16("A", wide, kFormUTF8, kErrorReplace, 3, kFormUTF16LE));
    EXPECT_FALSE(ConvertUTF16ToUTF16(u"A", wide, kFormUTF8, kErrorReplace, kBomAsText, kFormUTF16LE));
    EXPECT_FALSE(ConvertUTF16ToUTF16(u"A", wide, kFormUTF16LE, kErrorReplace, kBomAsText, -1));
    EXPECT_FALSE(ConvertUTF16ToUTF8(u"A", bytes, kFormUTF16LE, kErrorReplace, kBomAsText, kFormUTF16LE));
    EXPECT_EQ(bytes, "");
    EXPECT_FALSE(ConvertUTF16ToUTF8(u"A", bytes, 7, kErrorReplace, kBomAsText, kFormUTF8));
}

TEST(ConvertUTF16ToUTF8, SurrogatesAndUCS2) {
    const struct { std::u16string units; int32_t form; std::string bytes; } cases[] = {
        {u"\U0001F600", kFormUTF16LE, "\xF0\x9F\x98\x80"},
        {u"\xD83D" "A"s, kFormUTF16LE, "\xEF\xBF\xBD" "A"},  // the "A" after a lone high surrogate stays
        {u"\xDE00" "A"s, kFormUTF16LE, "\xEF\xBF\xBD" "A"},
        {u"A\xD83D"s, kFormUTF16LE, "A\xEF\xBF\xBD"},
        {u"\xD83D\xD83D\xDE00"s, kFormUTF16LE, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {u"\U0001F600", kFormUCS2LE, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {u"\x4100\x00E9"s, kFormUTF16BE, "A\xEE\xA4\x80"},
        {u"\xFFFE"s, kFormUTF16LE, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        std::string bytes;
        EXPECT_TRUE(ConvertUTF16ToUTF8(c.units, bytes, c.form, kErrorReplace, kBomAsText, kFormUTF8));
        EXPECT_EQ(bytes, c.bytes);
    }
}

TEST(ConvertUTF16ToUTF16, UCS2OutputRefusesSupplementaryCharacters) {
    std::u16string text;
    EXPECT_TRUE(ConvertUTF16ToUTF16(u"a\U0001F600b", text, kFormUTF16LE, kErrorReplace, kBomAsText, kFormUCS2LE));
    EXPECT_EQ(text, u"a\uFFFDb");
    EXPECT_FALSE(ConvertUTF16ToUTF16(u"a\U0001F600b", text, kFormUTF16LE, kErrorStopKeep, kBomAsText, kFormUCS2LE));
    EXPECT_EQ(text, u"a");
    EXPECT_TRUE(ConvertUTF16ToUTF16(u"a\U0001F600b", text, kFormUTF16LE, kErrorReplace, kBomAsText, kFormUTF16LE));
    EXPECT_EQ(text, u"a\U0001F600b");
}

TEST(WideStrings, EngineDefaults) {
    std::u16string text;
    EXPECT_TRUE(UTF8ToWideString("\xEF\xBB\xBF" "Gr\xC3\xBC\xC3" "e", text));
    EXPECT_EQ(text, u"Gr\u00FC\uFFFDe");
    EXPECT_EQ(WideStringToUTF8(u"\uFEFFGr\u00FC\xD800"s), "Gr\xC3\xBC\xEF\xBF\xBD");
    EXPECT_EQ(WideStringToUTF8(u"\uE702\uF800\u00E9\u00E9\u00E9"), "\xC3\xA9\xC3\xA9");  // tagged: payload only
    EXPECT_EQ(WideStringToUTF8(u""), "");
}

}  // namespace
}  // namespace brinvale
