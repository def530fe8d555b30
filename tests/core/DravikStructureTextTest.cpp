#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "pdf/core/DravikStructure.h"

namespace brinvale {
namespace {

TEST(TextForm, NumbersMadeInCodeFollowTheDigits) {
    const struct { double value; int32_t digits; const char* text; } cases[] = {
        {612, 4, "612"},          {0.5, 4, "0.5"},         {2.0 / 3.0, 4, "0.6667"}, {0.00001, 4, "0"},
        {1.0 / 3.0, 4, "0.3333"}, {1.0 / 3.0, 8, "0.33333333"}, {-2.5, 4, "-2.5"}, {1000000, 4, "1000000"},
        {-0.26, 1, "-0.3"},       {12.6, 0, "13"},
    };
    for (const auto& c : cases) {
        TPDFStructure arena;
        arena.NumberDigits = c.digits;
        EXPECT_EQ(arena.NewNumeric(c.value)->SaveToString(), c.text) << c.value << " with " << c.digits;
    }
}

TEST(TextForm, NumbersThatAreNoNumbersStillWriteOne) {
    TPDFStructure arena;
    EXPECT_EQ(arena.NewNumeric(std::numeric_limits<double>::quiet_NaN())->SaveToString(), "0");
    EXPECT_EQ(arena.NewNumeric(std::numeric_limits<double>::infinity())->SaveToString(), "0");
}

TEST(TextForm, NumbersReadFromTextKeepEveryDigit) {
    // Re-saving a file must not round a FontMatrix entry of 1/2048 to 0.0005.
    const struct { const char* text; const char* written; } cases[] = {
        {"0.00048828125", "0.00048828125"}, {"1.0000000009", "1.0000000009"}, {"-.5", "-.5"},
        {".5", "0.5"},                      {"5.", "5.0"},                    {"007", "007"},
        {"12345678901234567890", "12345678901234567890"}, {"-", "0"},
    };
    for (const auto& c : cases) {
        TPDFStructure arena;
        EXPECT_EQ(arena.ParseObject(c.text)->SaveToString(), c.written) << c.text;
    }
    TPDFStructure arena;
    auto* number = PDFCast<TPDFNumeric>(arena.ParseObject("0.00048828125"));
    ASSERT_NE(number, nullptr);
    number->SetValue(2.0 / 3.0);  // a value set in code follows the digits again
    EXPECT_EQ(number->SaveToString(), "0.6667");
}

TEST(TextForm, Names) {
    const struct { std::string value; const char* text; } cases[] = {
        {"Type", "/Type"},       {"A B", "/A#20B"},         {"", "/"},
        {"a#b", "/a#23b"},       {"\xE9", "/#E9"},          {"a/b(c)", "/a#2Fb#28c#29"},
        {"%<>[]{}", "/#25#3C#3E#5B#5D#7B#7D"}, {"\x7F~!", "/#7F~!"}, {std::string("\0\x1F", 2), "/#00#1F"},
    };
    for (const auto& c : cases) {
        TPDFStructure arena;
        EXPECT_EQ(arena.NewName(c.value)->SaveToString(), c.text);
    }
}

TEST(TextForm, Strings) {
    const struct { std::string value; uint8_t mode; std::string text; } cases[] = {
        {"abc", 0, "(abc)"},
        {"a\rb", 0, "(a\\rb)"},
        {"\b\t\n\f\r", 0, "(\\b\\t\\n\\f\\r)"},
        {"(x) \\", 0, "(\\(x\\) \\\\)"},
        {"\x0B\xE9\x01", 0, "(\x0B\xE9\x01)"},  // other control bytes and bytes above 127 as they are
        {std::string("\0\xFF", 2), 1, "<00FF>"},
        {"Az", 1, "<417A>"},
        {"", 1, "<>"},
        {"abc", 2, ""},
    };
    for (const auto& c : cases) {
        TPDFStructure arena;
        EXPECT_EQ(arena.NewString(c.value, c.mode)->SaveToString(), c.text);
    }
}

TEST(TextForm, SimpleKinds) {
    TPDFStructure arena;
    EXPECT_EQ(arena.NewBoolean(true)->SaveToString(), "true");
    EXPECT_EQ(arena.NewBoolean(false)->SaveToString(), "false");
    EXPECT_EQ(arena.NewNull()->SaveToString(), "null");
    EXPECT_EQ(arena.NewIndRef(12, 0)->SaveToString(), "12 0 R");
    EXPECT_EQ(arena.NewIndRef(-3, 65535)->SaveToString(), "-3 65535 R");
}

TEST(TextForm, Arrays) {
    TPDFStructure arena;
    EXPECT_EQ(arena.NewIntegerArray({0, 0, 612, 792})->SaveToString(), "[ 0 0 612 792 ]");
    EXPECT_EQ(arena.NewArray()->SaveToString(), "[ ]");
    EXPECT_EQ(arena.NewRealArray({0.5, 1.0 / 3.0})->SaveToString(), "[ 0.5 0.3333 ]");

    TPDFArray* holder = arena.NewArray();
    holder->Add(nullptr);  // a missing item writes nothing, but still its space
    holder->Add(arena.NewDictionary());
    holder->Add(arena.NewIndRef(3, 0));
    EXPECT_EQ(holder->SaveToString(), "[  <<\n>>\n3 0 R ]");

    // Forty numbers: a line break after the spaces that follow the 14th and the 28th.
    std::string expected = "[ ";
    for (int i = 1; i <= 40; ++i) {
        expected += "12345 ";
        if (i == 14 || i == 28) expected += "\n";
    }
    expected += "]";
    EXPECT_EQ(arena.NewIntegerArray(std::vector<int32_t>(40, 12345))->SaveToString(), expected);
}

TEST(TextForm, NestedArrayBreaksCountTheirOwnText) {
    TPDFStructure arena;
    TPDFArray* outer = arena.NewArray();
    outer->Add(arena.NewString(std::string(70, 'x'), 0));
    outer->Add(arena.NewIntegerArray(std::vector<int32_t>(3, 7)));
    EXPECT_EQ(outer->SaveToString(), "[ (" + std::string(70, 'x') + ") [ 7 7 7 ] \n]");
}

TEST(TextForm, Dictionaries) {
    TPDFStructure arena;
    EXPECT_EQ(arena.NewDictionary()->SaveToString(), "<<\n>>\n");
    TPDFDictionary* page = arena.NewDictionary();
    page->SetValue("Type", arena.NewName("Page"));
    page->SetValue("Parent", arena.NewIndRef(3, 0));
    EXPECT_EQ(page->SaveToString(), "<<\n/Type /Page\n/Parent 3 0 R\n>>\n");

    TPDFDictionary* outer = arena.NewDictionary();
    outer->SetValue("Inner", page);
    outer->SetValue("K", arena.NewIntegerArray({1}));
    EXPECT_EQ(outer->SaveToString(), "<<\n/Inner <<\n/Type /Page\n/Parent 3 0 R\n>>\n/K [ 1 ]\n>>\n");
}

TEST(TextForm, StreamIsItsDictionaryAndData) {
    TPDFStructure arena;
    TPDFStream* stream = arena.NewStream("BT ET", false);
    EXPECT_EQ(stream->SaveToString(), "<<\n/Length 5\n>>\nstream\nBT ET\nendstream");
}

TEST(TextForm, CycleBuiltInCodeWritesABugLineInsteadOfRecursingForever) {
    TPDFLimits limits;
    limits.ParserMaxNesting = 16;
    TPDFStructure arena(limits);
    TPDFDictionary* a = arena.NewDictionary();
    TPDFArray* b = arena.NewArray();
    a->SetValue("Ok", arena.NewNumeric(1));
    a->SetValue("Loop", b);
    b->Add(a);
    const std::string text = a->SaveToString();
    EXPECT_NE(text.find("% bug \n"), std::string::npos);
    // The written text still parses, and the good entry survives at every level.
    TPDFStructure other;
    auto* parsed = PDFCast<TPDFDictionary>(other.ParseObject(text));
    ASSERT_NE(parsed, nullptr);
    EXPECT_NE(parsed->GetValue("Ok"), nullptr);
    EXPECT_EQ(b->SaveToString().substr(0, 4), "[ <<");

    TPDFArray* self = arena.NewArray();
    self->Add(self);
    EXPECT_EQ(self->SaveToString(), "null");
}

}  // namespace
}  // namespace brinvale
