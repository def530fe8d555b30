#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/DravikStructureTestSupport.h"
#include "pdf/core/DravikStructure.h"

namespace brinvale {
namespace {

using testing::Describe;

struct ParseCase {
    std::string text;
    std::string expected;  // Describe() of the result
    size_t consumed;
};

void CheckCases(const std::vector<ParseCase>& cases) {
    for (const auto& c : cases) {
        TPDFStructure arena;
        size_t consumed = 999;
        TPDFObject* obj = arena.ParseObjectEx(c.text, consumed);
        ASSERT_NE(obj, nullptr) << c.text;
        EXPECT_EQ(Describe(obj), c.expected) << "text: " << c.text;
        EXPECT_EQ(consumed, c.consumed) << "text: " << c.text;
    }
}

TEST(Parser, NumbersAndReferences) {
    CheckCases({
        {"612", "n612", 3},
        {"-17", "n-17", 3},
        {"1 0 R", "R1.0", 5},
        {"  12   3\n R", "R12.3", 11},
        {"12 0 Rx", "R12.0", 6},  // the byte after R is not looked at
        {"1 0 obj", "n1", 1},
        {"1 0", "n1", 1},
        {"1.5 0 R", "n1.5", 3},  // a number with a point never starts a reference
        {"+5", "n5", 2},  // other writers' files use a leading "+"
        {"+.123", "n0.123", 5},
        {"+", "n0", 1},
        {"+-5", "n0", 1},  // a sign only as the first byte
        {"+1 0 R", "R1.0", 6},
        {"-", "n0", 1},
        {"--5", "n0", 1},
        {".5", "n0.5", 2},
        {"5.", "n5", 2},
        {"-.25", "n-0.25", 4},
        {"1.2.3", "n1.2", 3},
        {"007", "n7", 3},
        {"123456789012", "n123456789012", 12},
        {"1.0000000009", "n1", 12},  // digits after the ninth fraction digit do not count
        {"99999999999 0 R", "null", 15},  // a reference whose number does not fit refers to nothing
        {"5 99999999999 R", "null", 15},
    });
}

TEST(Parser, KeywordsNeedADelimiterAfterThem) {
    CheckCases({
        {"true", "true", 4},
        {"true]", "true", 4},
        {"true ", "true", 4},
        {"truex", "null", 0},
        {"false/", "false", 5},
        {"falsey", "null", 0},
        {"null", "null", 4},
        {"nullx", "null", 0},
        {"tru", "null", 0},
    });
}

TEST(Parser, LiteralStrings) {
    CheckCases({
        {"(abc)", R"(s"abc")", 5},
        {"(a\\101b)", R"(s"aAb")", 8},
        {"(a\\18)", R"(s"a\x018")", 6},
        {"(\\0053)", R"(s"\x053")", 7},
        {"(\\777)", R"(s"\xFF")", 6},
        {"(a\\qb)", R"(s"aqb")", 6},
        {"(\\n\\r\\t\\b\\f)", R"(s"\x0A\x0D\x09\x08\x0C")", 12},
        {"(\\(\\)\\\\)", R"x(s"()\x5C")x", 8},
        {"(line1\\\r\nline2)", R"(s"line1line2")", 15},
        {"(line1\\\nline2)", R"(s"line1line2")", 14},
        {"(line1\\\rline2)", R"(s"line1line2")", 14},
        {"(a\r\nb)", R"(s"a\x0Ab")", 6},
        {"(a\rb)", R"(s"a\x0Ab")", 5},
        {"(a\nb)", R"(s"a\x0Ab")", 5},
        {"(x (nested) y)", R"x(s"x (nested) y")x", 14},
        {"(a\x0B\xE9)", R"(s"a\x0B\xE9")", 5},
        {"(\\)", R"(s"")", 3},  // the escape before the last byte of the text does not hide it
        {"(unbalanced", "null", 0},
        {"(a(b)", "null", 0},
        {"()", R"(s"")", 2},
    });
}

TEST(Parser, HexStrings) {
    CheckCases({
        {"<41 42 5>", R"(h"ABP")", 9},
        {"<>", R"(h"")", 2},
        {"<6a6B>", R"(h"jk")", 6},
        {"<4x1>", R"(h"A")", 5},  // bytes that are no hexadecimal digits fall out
        {"<4\xE9\xFF" "1>", R"(h"A")", 6},  // bytes past 127 too
        {"< \n41\t>", R"(h"A")", 7},
        {"<41", R"(h"@")", 3},   // without ">" the last byte of the text is left out
        {"<4142", R"(h"A@")", 5},
    });
}

TEST(Parser, Names) {
    CheckCases({
        {"/Type", "/Type", 5},
        {"/A#20B", "/A B", 6},
        {"/A#2", "/A#2", 4},
        {"/A#zz", "/A#zz", 5},
        {"/a}b", "/a", 2},
        {"/a#2fb", "/a/b", 6},
        {"/", "/", 1},
        {"/ 1", "/", 1},
        {"/\xE9t\xE9", R"(/\xE9t\xE9)", 4},
    });
}

TEST(Parser, ArraysAndDictionaries) {
    CheckCases({
        {"<< /A 1 /B [ 1 0 R 2 0 R ] /C (x\\) y) >>", R"x({A:n1,B:[R1.0,R2.0],C:s"x) y"})x", 40},
        {"<< /Type /Page /Type /Pages >>", "{Type:/Pages}", 30},
        {"<< /A 1 % comment\n/B 2 >>", "{A:n1,B:n2}", 25},
        {"<</A<</B[1[2]]>>>>", "{A:{B:[n1,[n2]]}}", 18},
        {"[1 2", "[n1,n2]", 4},
        {"[]", "[]", 2},
        {"[", "null", 0},
        {"<<>>", "{}", 4},
        {"<<>", "null", 0},
        {"<< /A 1", "{A:n1}", 7},
        {"<< /A (unbalanced >>", "{}", 6},  // the dictionary ends before the broken string
        {"<< /A /B /C >>", "{A:/B}", 14},  // a key without value is dropped
        {"<< /Length 5 >>\nstream\nabcde", "{Length:n5}", 15},
        {"[/a/b(c)<64>1 0 R true null]", R"([/a,/b,s"c",h"d",R1.0,true,null])", 28},
    });
}

// One token the parser cannot read never loses what follows it: inside a dictionary it goes with its key,
// inside an array it becomes null in its place. Only the words around objects end a container whose
// closer is missing, and a missing closer gives way to the closer of the container around it.
TEST(Parser, UnreadableTokensInsideContainersAreSkipped) {
    CheckCases({
        {"<</ABC +.123/DEF +.0 /Type/Pages /Count +1>>", "{ABC:n0.123,DEF:n0,Type:/Pages,Count:n1}", 44},
        {"<< 1 2 /A 3 >>", "{A:n3}", 14},  // keys that are no names
        {"<< (k) /A 3 >>", "{A:n3}", 14},
        {"<< /A {x} /B 2 >>", "{B:n2}", 17},
        {"<< /A truex /B 2 >>", "{B:n2}", 19},
        {"<< /A ) /B ] /C 3 >>", "{C:n3}", 20},
        {"<< /A 1 /B>>", "{A:n1}", 12},
        {"[ 1 } 2 ]", "[n1,null,n2]", 9},
        {"[ 1 +-x R 2 ]", "[n1,n0,n0,null,null,n2]", 13},
        {"<< /Kids [1 0 R 2 0 R >> 7", "{Kids:[R1.0,R2.0]}", 24},
        {"[ << /A 1 ] 2 ]", "[{A:n1}]", 11},
        {"<< /A 1\nendobj\n2 0 obj", "{A:n1}", 8},
        {"<< /Length 3\nstream\nabc", "{Length:n3}", 13},
        {"[ 1 endstream", "[n1]", 4},
    });
}

TEST(Parser, SkippedTokensAreReported) {
    TPDFStructure arena;
    std::vector<std::pair<size_t, std::string>> warnings;
    arena.OnParseWarning = [&](size_t Position, const std::string& Message) { warnings.emplace_back(Position, Message); };
    EXPECT_EQ(Describe(arena.ParseObject("<< /A {x} /B 2 >>")), "{B:n2}");
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0].first, 6u);
    EXPECT_NE(warnings[0].second.find("\"{\""), std::string::npos) << warnings[0].second;
    EXPECT_NE(warnings[1].second.find("\"x\""), std::string::npos) << warnings[1].second;
    warnings.clear();
    EXPECT_EQ(Describe(arena.ParseObject("<< /A 1 /B 2 >> trailing")), "{A:n1,B:n2}");
    EXPECT_TRUE(warnings.empty());
}

TEST(Parser, NothingToReadGivesNull) {
    CheckCases({
        {"", "null", 0},
        {"   ", "null", 2},  // the last byte of the text is never skipped
        {"% just a comment", "null", 15},
        {"}", "null", 0},
        {"endobj", "null", 0},
        {"\x0B" "1", "null", 0},  // vertical tab is not white space
        {"\r\n\t\f 42", "n42", 7},
        {std::string("\0 7", 3), "n7", 3},
    });
}

TEST(Parser, NestingBeyondTheLimitGivesNullAndLeavesNothingBehind) {
    TPDFLimits limits;
    limits.ParserMaxNesting = 8;
    TPDFStructure arena(limits);
    const std::string ok = std::string(8, '[') + std::string(8, ']');
    EXPECT_EQ(Describe(arena.ParseObject(ok)), "[[[[[[[[]]]]]]]]");

    arena.Reset();
    size_t consumed = 0;
    TPDFObject* deep = arena.ParseObjectEx("<< /A [ 1 " + std::string(9, '[') + " ] >>", consumed);
    EXPECT_EQ(Describe(deep), "null");
    EXPECT_EQ(arena.LiveCount(), 1u);  // only the null: the half-read containers are gone
}

TEST(Parser, DefaultNestingLimitStopsAHugePileOfBrackets) {
    TPDFStructure arena;
    EXPECT_EQ(arena.Limits.ParserMaxNesting, 512);
    const std::string deepest = std::string(512, '[') + std::string(512, ']');
    EXPECT_EQ(Describe(arena.ParseObject(deepest)), deepest);
    EXPECT_EQ(Describe(arena.ParseObject("[" + deepest + "]")), "null");
    EXPECT_EQ(Describe(arena.ParseObject(std::string(200000, '['))), "null");
    std::string dicts;
    for (int i = 0; i < 100000; ++i) dicts += "<</A ";
    EXPECT_EQ(Describe(arena.ParseObject(dicts)), "null");
}

TEST(Parser, ArrayOfReferencesReservesAheadAndKeepsEveryItem) {
    std::string text = "[";
    for (int i = 1; i <= 5000; ++i) text += std::to_string(i) + " 0 R ";
    text += "]";
    TPDFStructure arena;
    auto* array = PDFCast<TPDFArray>(arena.ParseObject(text));
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->Count(), 5000);
    EXPECT_EQ(Describe(array->GetItem(4999)), "R5000.0");
}

TEST(Parser, BigDictionaryReadsInLinearTime) {
    // 100,000 keys: a quadratic key search would take minutes.
    std::string text = "<<";
    for (int i = 0; i < 100000; ++i) text += "/K" + std::to_string(i) + " " + std::to_string(i) + " ";
    text += "/K7 (again) >>";
    TPDFStructure arena;
    auto* dict = PDFCast<TPDFDictionary>(arena.ParseObject(text));
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(dict->Count(), 100000);
    EXPECT_EQ(dict->IndexOfKey("K7"), 7);
    EXPECT_EQ(Describe(dict->GetValue("K7")), R"(s"again")");
    EXPECT_EQ(Describe(dict->GetValue("K99999")), "n99999");
    EXPECT_EQ(dict->GetValue("K100000"), nullptr);
    dict->RemoveKey("K3");
    EXPECT_EQ(dict->IndexOfKey("K4"), 3);
    EXPECT_EQ(dict->IndexOfKey("K3"), -1);
}

TEST(Parser, StandAloneStringDecoders) {
    EXPECT_EQ(TPDFStructure::DecodeLiteralString("(a\\101\\\r\nb)"), "aAb");
    EXPECT_EQ(TPDFStructure::DecodeLiteralString("xa\\nbx"), "a\nb");  // first and last byte go, whatever they are
    EXPECT_EQ(TPDFStructure::DecodeLiteralString("("), "");
    EXPECT_EQ(TPDFStructure::DecodeHexString("<41 42 5>"), "ABP");
    EXPECT_EQ(TPDFStructure::DecodeHexString("<4G>"), std::string(1, '\0'));  // a letter above F gives 0
    EXPECT_EQ(TPDFStructure::DecodeHexString("41>"), "");
    EXPECT_EQ(HexStringToBytes("<-41-4>"), "A@");
    EXPECT_EQ(HexStringToBytes("<>"), "");
    EXPECT_TRUE(IsOctalText("7"));
    EXPECT_TRUE(IsOctalText("017"));
    EXPECT_FALSE(IsOctalText("0170"));
    EXPECT_FALSE(IsOctalText("8"));
    EXPECT_FALSE(IsOctalText(""));
}

TEST(Parser, ByteClasses) {
    for (unsigned char c : std::string("\0\t\n\f\r ", 6)) EXPECT_TRUE(IsPDFWhiteSpace(c)) << int(c);
    EXPECT_FALSE(IsPDFWhiteSpace(11));
    for (unsigned char c : std::string("%()/<>[]{}")) EXPECT_TRUE(IsPDFDelimiter(c)) << c;
    EXPECT_FALSE(IsPDFDelimiter('#'));
    EXPECT_TRUE(IsPDFHexDigit('f'));
    EXPECT_FALSE(IsPDFHexDigit('g'));
    EXPECT_FALSE(IsPDFDigit('.'));
}

TEST(Parser, CopiesBetweenArenasThroughText) {
    TPDFStructure source;
    auto* dict = PDFCast<TPDFDictionary>(
        source.ParseObject("<< /Type /Font /W [ 0 [ 0.00048828125 250 ] ] /N (x\\)) /R 4 0 R >>"));
    ASSERT_NE(dict, nullptr);
    TPDFStructure target;
    TPDFDictionary* copy = target.NewDictionary();
    copy->SetValue("Old", target.NewNull());
    copy->Assign(dict);
    EXPECT_EQ(Describe(copy), R"x({Type:/Font,W:[n0,[n0.000488281,n250]],N:s"x)",R:R4.0})x");
    EXPECT_EQ(copy->GetValue("W")->Owner(), &target);
    EXPECT_EQ(copy->SaveToString(), dict->SaveToString());
}

}  // namespace
}  // namespace brinvale
