#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "crypto/SecurityTestSupport.h"
#include "pdf/crypto/DravikPasswordText.h"

namespace brinvale {
namespace {

using namespace securitytest;

// The five bytes Windows-1252 leaves undefined; iconv knows no character for them.
bool UndefinedIn1252(int byte) { return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D; }

// Every defined byte of the code page, decoded by iconv, must come back as that byte.
TEST(PasswordToWindows1252, AgreesWithIconvOnEveryByte) {
    if (!HaveTool("iconv --version")) GTEST_SKIP() << "iconv is not installed";
    std::string bytes;
    for (int b = 1; b < 256; ++b)
        if (!UndefinedIn1252(b)) bytes.push_back(static_cast<char>(b));
    const testsupport::TTempDir dir("cp1252");
    const auto decoded = RunCommand("iconv -f CP1252 -t UTF-16LE " + ShellQuote(dir.Write("bytes", bytes)) + " 2>&1");
    ASSERT_EQ(decoded.ExitCode, 0) << decoded.Output;
    ASSERT_EQ(decoded.Output.size(), bytes.size() * 2);
    std::u16string text;
    for (size_t i = 0; i < decoded.Output.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<uint8_t>(decoded.Output[i]) |
                                             static_cast<uint8_t>(decoded.Output[i + 1]) << 8));
    EXPECT_EQ(ToHex(PasswordToWindows1252(text)), ToHex(bytes));
}

TEST(PasswordToWindows1252, EverythingElseBecomesAQuestionMark) {
    const struct {
        std::u16string In;
        std::string Out;
    } cases[] = {
        {u"", ""},
        {u"\u0081\u008D\u008F\u0090\u009D", "\x81\x8D\x8F\x90\x9D"},  // as Windows maps them
        {u"\u0080\u009F\u0100\u4E2D\u20AD", "?????"},
        {u"a\U0001F600b", "a?b"},               // one character, one "?"
        {u"a\xD800" u"b\xDC00", "a?b?"},        // lone surrogates
        {u"\u20AC\u0152\u2122", "\x80\x8C\x99"},
    };
    for (const auto& c : cases) EXPECT_EQ(ToHex(PasswordToWindows1252(c.In)), ToHex(c.Out));
}

TEST(PasswordToPDFDocEncoding, TheStandardsCodesAndAQuestionMarkForTheRest) {
    const struct {
        std::u16string In;
        std::string Out;
    } cases[] = {
        {u"", ""},
        {u"abc \u00E9\u00FF", "abc \xE9\xFF"},
        {u"\u20AC\u2022\u0152\u2122\u02D8", "\xA0\x80\x96\x92\x18"},  // where Windows-1252 differs
        {u"\u0080\u00AD\u4E2D", "???"},
        {u"a\U0001F600b", "a?b"},
        {u"a\xD800" u"b", "a?b"},
    };
    for (const auto& c : cases) EXPECT_EQ(ToHex(PasswordToPDFDocEncoding(c.In)), ToHex(c.Out));
}

// Python's stringprep tables, over the whole BMP (the tables have nothing beyond it).
TEST(PasswordToUTF8, SASLprepMappingAgreesWithPythonsTables) {
    std::ifstream in(std::string(BRINVALE_FIXTURES) + "/encrypted/saslprep.txt");
    std::set<char32_t> nothing, space;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string label, hex;
        fields >> label;
        if (label != "nothing:" && label != "space:") continue;
        auto& set = label == "nothing:" ? nothing : space;
        while (fields >> hex) set.insert(static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
    }
    ASSERT_GT(nothing.size(), 20u);
    ASSERT_GT(space.size(), 10u);
    int mismatches = 0;
    for (char32_t c = 1; c < 0x10000 && mismatches < 10; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::string mapped = PasswordToUTF8(std::u16string{u'x', static_cast<char16_t>(c), u'x'});
        const std::string expected = "x" + (nothing.count(c) ? "" : space.count(c) ? " " : EncodeUTF8(c)) + "x";
        if (mapped != expected) {
            ++mismatches;
            ADD_FAILURE() << std::hex << static_cast<uint32_t>(c) << " -> " << ToHex(mapped);
        }
    }
}

TEST(PasswordToUTF8, EncodesAndCuts) {
    const struct {
        std::u16string In;
        std::string Out;
    } cases[] = {
        {u"", ""},
        {u"user", "user"},
        {u"p\u00e4ss\u20ac", "p\xC3\xA4ss\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"a\xD800" u"b", "a\xEF\xBF\xBD" "b"},   // a lone surrogate is no character
        {u"\xDC00", "\xEF\xBF\xBD"},
        {u"new\u00A0york\u3000\u00AD!", "new york !"},
        {std::u16string(130, u'a'), std::string(127, 'a')},
        // The standard cuts bytes, also inside a character.
        {std::u16string(64, u'\u00e9'), [] {
             std::string s;
             for (int i = 0; i < 64; ++i) s += "\xC3\xA9";
             return s.substr(0, 127);
         }()},
    };
    for (const auto& c : cases) EXPECT_EQ(ToHex(PasswordToUTF8(c.In)), ToHex(c.Out));
}

TEST(PasswordBytes, RevisionAndLevelPickTheForm) {
    const std::u16string pw = u"\u00e4\u00A0";
    EXPECT_EQ(PasswordBytesForRevision(pw, 2), "\xE4\xA0");
    EXPECT_EQ(PasswordBytesForRevision(pw, 4), "\xE4\xA0");
    EXPECT_EQ(PasswordBytesForRevision(pw, 5), "\xC3\xA4 ");
    EXPECT_EQ(PasswordBytesForRevision(pw, 6), "\xC3\xA4 ");
    for (uint8_t level : {0, 1, 2}) EXPECT_EQ(PasswordBytesForLevel(pw, level), "\xE4\xA0");
    EXPECT_EQ(PasswordBytesForLevel(pw, 3), "\xC3\xA4 ");
}

}  // namespace
}  // namespace brinvale
