#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "pdf/core/DravikExtraContainers.h"

namespace brinvale {
namespace {

std::vector<std::string> Strings(const TDravikStringList& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.Count(); ++i) out.push_back(list.GetString(i));
    return out;
}

using V = std::vector<std::string>;

TEST(ByteCompare, ByteOrderAndAsciiOnlyFolding) {
    const struct {
        std::string a, b;
        int str, text;
    } cases[] = {
        {"abc", "abc", 0, 0},
        {"ABC", "abc", -1, 0},
        {"ab", "abc", -1, -1},
        {"b", "A", 1, 1},
        {"_", "a", -1, -1},        // folding goes to lower case: '_' stays below every letter
        {"_", "A", 1, -1},
        {"\xC9", "\xE9", -1, -1},  // non-ASCII bytes are never folded
        {"z", "\x80", -1, -1},     // bytes compare unsigned
        {std::string("a\0b", 3), std::string("a\0c", 3), -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ByteCompareStr(c.a, c.b), c.str) << c.a << " / " << c.b;
        EXPECT_EQ(ByteCompareStr(c.b, c.a), -c.str) << c.b << " / " << c.a;
        EXPECT_EQ(ByteCompareText(c.a, c.b), c.text) << c.a << " / " << c.b;
        EXPECT_EQ(ByteCompareText(c.b, c.a), -c.text) << c.b << " / " << c.a;
    }
}

TEST(DravikStringList, SortedListRefusesEqualStringsByItsComparison) {
    TDravikStringList list;
    list.SetSorted(true);
    int marker = 0;
    EXPECT_EQ(list.Add("b"), 0);
    EXPECT_EQ(list.Add("A"), 0);
    EXPECT_EQ(list.AddObject("a", &marker), 0);  // equal to "A": not added, A's index returned
    EXPECT_EQ(Strings(list), (V{"A", "b"}));
    EXPECT_EQ(list.GetObject(0), nullptr);

    TDravikCaseSensitiveStringList sensitive;
    sensitive.SetSorted(true);
    sensitive.Add("b");
    sensitive.Add("A");
    EXPECT_EQ(sensitive.Add("a"), 1);
    EXPECT_EQ(Strings(sensitive), (V{"A", "a", "b"}));
    EXPECT_TRUE(sensitive.GetCaseSensitive());
    EXPECT_FALSE(list.GetCaseSensitive());
}

TEST(DravikStringList, FindGivesTheMatchOrTheInsertionPlace) {
    TDravikStringList list;
    list.SetSorted(true);
    for (const char* s : {"delta", "alpha", "charlie", "echo"}) list.Add(s);
    int32_t index = -1;
    EXPECT_TRUE(list.Find("CHARLIE", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(list.Find("bravo", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(list.Find("zulu", index));
    EXPECT_EQ(index, 4);
    EXPECT_FALSE(list.Find("", index));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(list.IndexOf("Echo"), 3);
    EXPECT_EQ(list.IndexOf("foxtrot"), -1);

    TDravikStringList empty;
    empty.SetSorted(true);
    EXPECT_FALSE(empty.Find("x", index));
    EXPECT_EQ(index, 0);
}

TEST(DravikStringList, SwitchingSortedOnSortsAndOffKeepsTheOrder) {
    std::mt19937 random(7);
    TDravikStringList list;
    std::vector<std::string> expected;
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        for (int n = random() % 4; n >= 0; --n) s += "aAbB_z"[random() % 6];
        list.Add(s);
        expected.push_back(s);
    }
    list.SetSorted(true);
    EXPECT_EQ(list.Count(), 3000);  // sorting keeps repeats that were already there
    ASSERT_FALSE(std::is_sorted(expected.begin(), expected.end()));  // the input really was shuffled
    const V sorted = Strings(list);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
                               [](const std::string& a, const std::string& b) { return ByteCompareText(a, b) < 0; }));
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) { return ByteCompareStr(a, b) < 0; });
    V sortedExact = sorted;
    std::sort(sortedExact.begin(), sortedExact.end(),
              [](const std::string& a, const std::string& b) { return ByteCompareStr(a, b) < 0; });
    EXPECT_EQ(sortedExact, expected);  // same items, none lost or doubled

    list.SetSorted(false);
    list.Add("0");
    EXPECT_EQ(list.GetString(list.Count() - 1), "0");
}

TEST(DravikStringList, SortsLargeOrderedAndUniformInput) {
    for (int shape = 0; shape < 3; ++shape) {
        TDravikCaseSensitiveStringList list;
        const int n = 20000;
        for (int i = 0; i < n; ++i) {
            const int key = shape == 0 ? i : shape == 1 ? n - i : 7;
            char buffer[16];
            snprintf(buffer, sizeof buffer, "%08d", key);
            list.Add(buffer);
        }
        list.Sort();
        const V sorted = Strings(list);
        EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end())) << "shape " << shape;
    }
}

TEST(DravikStringList, SetTextSplitsAtEveryKindOfLineEnd) {
    const struct {
        std::string text;
        V lines;
    } cases[] = {
        {"ab\r\nc", {"ab", "c"}},
        {"abc\n", {"abc"}},
        {"x", {"x"}},
        {"", {""}},
        {"\n\n", {"", ""}},
        {"a\rb\nc\r\n", {"a", "b", "c"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {std::string("a\0b\0", 4), {"a", "b"}},
        {"\r", {""}},
    };
    for (const auto& c : cases) {
        TDravikStringList list;
        list.Add("old");
        list.SetText(c.text);
        EXPECT_EQ(Strings(list), c.lines) << testing::PrintToString(c.text);
    }
}

TEST(DravikStringList, TextAndStreamEndEveryStringWithCrLf) {
    TDravikStringList list;
    list.Add("a");
    list.Add("");
    list.Add("b");
    EXPECT_EQ(list.GetText(), "a\r\n\r\nb\r\n");
    TMemoryStream stream;
    list.SaveToStream(stream);
    EXPECT_EQ(stream.Bytes(), "a\r\n\r\nb\r\n");
    EXPECT_EQ(TDravikStringList().GetText(), "");
}

TEST(DravikStringList, NamesAndValues) {
    TDravikStringList list;
    list.Add("Other");
    list.Add("Key=Value=2");
    list.Add("key=second");
    EXPECT_EQ(list.IndexOfName("KEY"), 1);
    EXPECT_EQ(list.GetValue("Key"), "Value=2");
    EXPECT_EQ(list.GetValue("Other"), "");  // an item without "=" has no name
    EXPECT_EQ(list.IndexOfName("Other"), -1);
    EXPECT_EQ(list.GetValue("missing"), "");

    TDravikCaseSensitiveStringList sensitive;
    sensitive.Add("Key=1");
    sensitive.Add("key=2");
    EXPECT_EQ(sensitive.GetValue("key"), "2");
}

TEST(DravikStringList, OutOfRangeIndexesAreIgnored) {
    TDravikStringList list;
    int a = 0, b = 0;
    list.AddObject("a", &a);
    list.AddObject("b", &b);
    list.Insert(-1, "x");
    list.Insert(3, "x");
    list.Delete(2);
    list.Delete(-1);
    list.SetString(2, "x");
    list.SetObject(-1, &a);
    list.ExchangeItems(0, 2);
    EXPECT_EQ(Strings(list), (V{"a", "b"}));
    EXPECT_EQ(list.GetObject(2), nullptr);
    EXPECT_EQ(list.GetObject(-1), nullptr);
    EXPECT_THROW(list.GetString(2), std::out_of_range);

    list.Insert(2, "end");  // Index == Count appends
    list.InsertObject(0, "front", &b);
    list.ExchangeItems(1, 2);
    EXPECT_EQ(Strings(list), (V{"front", "b", "a", "end"}));
    EXPECT_EQ(list.IndexOfObject(&a), 2);
    EXPECT_EQ(list.IndexOfObject(&b), 0);  // the first item carrying it
    EXPECT_EQ(list.IndexOfObject(nullptr), 3);
    list.Delete(0);
    EXPECT_EQ(list.IndexOfObject(&b), 0);
}

TEST(DravikStringList, InsertIgnoresTheSortedFlag) {
    TDravikStringList list;
    list.SetSorted(true);
    list.Add("a");
    list.Add("c");
    list.Insert(0, "z");
    EXPECT_EQ(Strings(list), (V{"z", "a", "c"}));
}

TEST(DravikStringList, AddStringsCopiesItemsAndObjectsEvenFromItself) {
    TDravikStringList list;
    int a = 0;
    list.AddObject("one", &a);
    list.Add("two");
    list.AddStrings(list);
    EXPECT_EQ(Strings(list), (V{"one", "two", "one", "two"}));
    EXPECT_EQ(list.GetObject(2), &a);

    TDravikStringList sorted;
    sorted.SetSorted(true);
    sorted.Add("ONE");
    sorted.AddStrings(list);
    EXPECT_EQ(Strings(sorted), (V{"ONE", "two"}));
}

TEST(DravikStringList, GrowsInTheStepsOfItsRule) {
    TDravikStringList list;
    std::vector<int32_t> capacities;
    for (int i = 0; i < 120; ++i) {
        if (list.Count() == list.Capacity()) {
            list.Add("x");
            capacities.push_back(list.Capacity());
        } else {
            list.Add("x");
        }
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118, 147}));

    list.SetCapacity(10);  // never below Count
    EXPECT_EQ(list.Capacity(), 120);
    EXPECT_EQ(list.Count(), 120);
    list.SetCapacity(500);
    EXPECT_EQ(list.Capacity(), 500);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
}

TEST(DravikStringList, AddingItsOwnStringIsSafeAcrossGrowth) {
    TDravikStringList list;
    list.Add(std::string(100, 'q'));
    for (int i = 0; i < 40; ++i) list.Add(list.GetString(0));  // the view points into the list itself
    EXPECT_EQ(list.Count(), 41);
    EXPECT_EQ(list.GetString(40), std::string(100, 'q'));
}

TEST(SortedUniqueIntegerList, TestAndSetAcrossPages) {
    TDVKSortedUniqueIntegerList set;
    EXPECT_FALSE(set.Contains(5));
    EXPECT_TRUE(set.Add(5));
    EXPECT_FALSE(set.Add(5));
    EXPECT_TRUE(set.Contains(5));
    EXPECT_FALSE(set.Contains(4));
    EXPECT_FALSE(set.Contains(5 + 65536));

    EXPECT_TRUE(set.Add(65536));  // first value of the second page
    EXPECT_TRUE(set.Contains(65536));
    EXPECT_FALSE(set.Contains(0));

    EXPECT_TRUE(set.Add(static_cast<uint32_t>(-1)));  // the last page
    EXPECT_TRUE(set.Contains(4294967295u));
    EXPECT_FALSE(set.Add(4294967295u));
    EXPECT_FALSE(set.Contains(4294967294u));

    // Neighbouring bits in one word are independent.
    for (uint32_t v = 128; v < 192; v += 2) EXPECT_TRUE(set.Add(v));
    for (uint32_t v = 128; v < 192; ++v) EXPECT_EQ(set.Contains(v), v % 2 == 0) << v;

    set.Clear();
    EXPECT_FALSE(set.Contains(5));
    EXPECT_TRUE(set.Add(5));
}

TEST(SortedUniqueIntegerList, ContainsOfAHugeNumberLeavesTheSetEmpty) {
    TDVKSortedUniqueIntegerList set;
    EXPECT_FALSE(set.Contains(2000000000u));
    EXPECT_TRUE(set.Add(2000000000u));
    EXPECT_TRUE(set.Contains(2000000000u));
}

}  // namespace
}  // namespace brinvale
