#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "TestSupport.h"
#include "pdf/core/DravikCMap.h"

namespace brinvale {
namespace {

using testsupport::FromHex;

constexpr const char* kPopplerJapan1 = "/usr/share/poppler/cMap/Adobe-Japan1/";

std::string LE32(uint32_t Value) {
    std::string Out;
    for (int I = 0; I < 4; ++I) Out.push_back(static_cast<char>(Value >> (8 * I)));
    return Out;
}

std::string Header(uint32_t Length, uint32_t Size, uint32_t Count) { return LE32(Length) + LE32(Size) + LE32(Count); }

std::vector<uint32_t> Codes(const TDravikCMapSection& Section) {
    std::vector<uint32_t> Out;
    for (size_t I = 0; I < Section.Count(); ++I) Out.push_back(Section.CodeAt(I));
    return Out;
}

TEST(TDravikCMap, LoadsSectionsOfTheBuiltInFormat) {
    TDravikCMap Map;
    Map.LoadFromString(LE32(1) + Header(2, 2, 3) + FromHex("4081 0100 0100") + FromHex("0001 0002 0003"));
    ASSERT_EQ(Map.SectionCount(), 1u);
    EXPECT_EQ(Codes(Map.Section(0)), (std::vector<uint32_t>{0x8140, 0x8141, 0x8142}));
    EXPECT_EQ(Map.LookupWord(2, 0x8141), 2);
    EXPECT_EQ(Map.LookupWord(0, 0x8142), 3);
    EXPECT_EQ(Map.LookupWord(1, 0x8142), 0);
}

TEST(TDravikCMap, DamagedSectionsStayEmptyAndNeverReadPastTheData) {
    const struct {
        const char* What;
        std::string Data;
        std::vector<size_t> Counts;  // entries per section read
    } Cases[] = {
        {"code length 5", LE32(2) + Header(5, 2, 1) + Header(1, 1, 1) + "\x41" "a", {0, 1}},
        {"value size 65", LE32(2) + Header(2, 65, 1) + Header(1, 1, 1) + "\x41" "a", {0, 1}},
        {"count 65,536", LE32(1) + Header(1, 1, 65536), {0}},
        {"count past the data", LE32(2) + Header(1, 1, 1) + "\x41" "a" + Header(2, 2, 1000) + "xx", {1}},
        {"header cut short", LE32(2) + Header(1, 1, 0) + std::string(5, '\0'), {0}},
        {"billions of sections", LE32(0xFFFFFFFF) + Header(1, 1, 0), {0}},
        {"no count", std::string("\1\0", 2), {}},
        {"empty", "", {}},
    };
    for (const auto& Case : Cases) {
        TDravikCMap Map;
        Map.LoadFromString(Case.Data);
        ASSERT_EQ(Map.SectionCount(), Case.Counts.size()) << Case.What;
        for (size_t I = 0; I < Case.Counts.size(); ++I) EXPECT_EQ(Map.Section(I).Count(), Case.Counts[I]) << Case.What;
    }
    // A rejected section keeps what its header said.
    TDravikCMap Map;
    Map.LoadFromString(LE32(1) + Header(5, 7, 1));
    EXPECT_EQ(Map.Section(0).CodeLength(), 5u);
    EXPECT_EQ(Map.Section(0).ValueSize(), 7u);
}

TEST(TDravikCMap, CodesThatWrapAroundAreKeptSortedFirstAddedFirst) {
    TDravikCMap Map;
    // Deltas 0xFFFFFFF0, 0x20 (wraps to 0x10), 0 give codes FFFFFFF0, 10, 10.
    Map.LoadFromString(LE32(1) + Header(4, 1, 3) + LE32(0xFFFFFFF0) + LE32(0x20) + LE32(0) + "abc");
    EXPECT_EQ(Codes(Map.Section(0)), (std::vector<uint32_t>{0x10, 0x10, 0xFFFFFFF0}));
    EXPECT_EQ(Map.Section(0).GetBytes(0x10), "b");
    EXPECT_EQ(Map.Section(0).GetBytes(0xFFFFFFF0), "a");
}

TEST(TDravikCMap, EqualCodesKeepTheirOrder) {
    TDravikCMapSection Section(2, 1);
    Section.AddMapping(66, "x");
    Section.AddMapping(65, "y");
    Section.AddMapping(66, "z");
    EXPECT_EQ(Codes(Section), (std::vector<uint32_t>{65, 66, 66}));
    EXPECT_EQ(Section.GetBytes(66), "x");
    EXPECT_EQ(Section.GetBytes(67), "");
    EXPECT_TRUE(Section.HasCode(65));
    EXPECT_FALSE(Section.HasCode(64));
}

TEST(TDravikCMap, ValuesAsTextAndWords) {
    TDravikCMap Map;
    Map.AddMapping(1, 0x41, "\x42");
    Map.AddMapping(2, 1, FromHex("0041"));
    Map.AddMapping(2, 2, FromHex("D83D DE00 0041"));
    Map.AddMapping(2, 3, FromHex("004142"));  // an odd last byte pairs with 0
    EXPECT_EQ(Map.LookupText(1, 0x41), u"B");
    EXPECT_EQ(Map.LookupWord(1, 0x41), 0x42);
    EXPECT_EQ(Map.LookupText(2, 1), u"A");
    EXPECT_EQ(Map.LookupText(2, 2), u"\U0001F600A");
    EXPECT_EQ(Map.LookupWord(2, 2), 0);  // six bytes are no word
    EXPECT_EQ(Map.LookupText(2, 3), std::u16string(u"A\x4200"));
    EXPECT_EQ(Map.LookupText(2, 9), u"");
    // One section per code length and value size.
    EXPECT_EQ(Map.SectionCount(), 4u);
}

TEST(TDravikCMap, SpaceStandsInForAMissingCharacter) {
    TDravikCMap Map;
    Map.AddMapping(2, 0x20, " ");
    Map.AddMapping(2, 0x41, "A");
    std::string Value = "untouched";
    EXPECT_TRUE(Map.LookupBytes(2, 0x42, Value));
    EXPECT_EQ(Value, " ");
    EXPECT_FALSE(Map.IsValidCode(2, 0x42));
    EXPECT_TRUE(Map.LookupBytes(2, 0x41, Value));
    EXPECT_EQ(Value, "A");
    Value = "untouched";
    EXPECT_FALSE(Map.LookupBytes(1, 0x41, Value));
    EXPECT_EQ(Value, "untouched");
    TDravikCMap NoSpace;
    NoSpace.AddMapping(2, 0x41, "A");
    EXPECT_FALSE(NoSpace.LookupBytes(2, 0x42, Value));
}

TEST(TDravikCMap, SplitCodes) {
    const struct {
        const char* CMap;
        std::string Bytes;
        std::vector<uint16_t> Codes;
    } Cases[] = {
        {"Identity-H", FromHex("004100"), {0x0041}},
        {"UniGB-UCS2-H", FromHex("4E2D 6587"), {0x4E2D, 0x6587}},
        {"90ms-RKSJ-H", FromHex("41 82A0"), {0x41, 0x82A0}},
        {"90msp-RKSJ-H", FromHex("8140 20 DF"), {0x8140, 0x20, 0xDF}},
        // An unknown pair is skipped whole, and the byte after it is read as one byte again.
        {"90ms-RKSJ-H", FromHex("81 FF 41 42"), {0x41, 0x42}},
        {"90ms-RKSJ-H", FromHex("82"), {}},
        {"GBK-EUC-H", FromHex("D6D0 CEC4 41 80"), {0xD6D0, 0xCEC4, 0x41, 0x80}},
        {"GBK-EUC-H", FromHex("FF FF 41"), {0x41}},
    };
    for (const auto& Case : Cases) {
        std::vector<uint16_t> Codes;
        EXPECT_TRUE(SplitCMapCodes(Case.CMap, "", Case.Bytes, Codes)) << Case.CMap;
        EXPECT_EQ(Codes, Case.Codes) << Case.CMap << " " << testsupport::ToHex(Case.Bytes);
    }
    std::vector<uint16_t> Codes{7};
    EXPECT_FALSE(SplitCMapCodes("UniKS-UCS2-H", "", "AB", Codes));
    EXPECT_EQ(Codes, std::vector<uint16_t>{7});
}

TEST(TDravikCMap, CIDCodesToUnicode) {
    EXPECT_EQ(CIDCodeToUnicode("UniJIS-UCS2-H", "Adobe-Japan1-6", 0x3042), u"\u3042");
    EXPECT_EQ(CIDCodeToUnicode("Identity-H", "Adobe-Japan1-2", 843), u"\u3042");  // CID 843 is hiragana a
    EXPECT_EQ(CIDCodeToUnicode("Identity-H", "Adobe-Japan1-2", 0), u"\uFFFD");
    EXPECT_EQ(CIDCodeToUnicode("90ms-RKSJ-H", "Adobe-Japan1-2", 0x82A0), u"\u3042");
    EXPECT_EQ(CIDCodeToUnicode("90msp-RKSJ-H", "Adobe-Japan1-2", 0x41), u"A");
    EXPECT_EQ(CIDCodeToUnicode("Identity-H", "Adobe-Identity-0", 0x263A), u"\u263A");
    EXPECT_EQ(CIDCodeToUnicode("Identity-H", "Adobe-GB1-5", 100), u"");
    EXPECT_EQ(CIDCodeToUnicode("GBK-EUC-H", "Adobe-GB1-5", 0x41), u"");
    EXPECT_EQ(CIDCodeToUnicode("Identity-H", "Adobe-Japan1-2", 99999), u"");
}

TEST(TDravikCMap, BuiltInMapsHaveTheirPublishedShape) {
    const struct {
        int32_t Id;
        std::vector<std::pair<uint32_t, size_t>> Sections;  // code length, count
    } Cases[] = {
        {RKSJProportionalCMapID, {{1, 159}, {2, 7724}}},
        {RKSJCMapID, {{1, 159}, {2, 7724}}},
        {ShiftJISToUnicodeCMapID, {{1, 159}, {2, 7724}}},
        {GBKToUnicodeCMapID, {{1, 97}, {2, 21791}}},
    };
    for (const auto& Case : Cases) {
        const TDravikCMap& Map = BuiltInCMap(Case.Id);
        ASSERT_EQ(Map.SectionCount(), Case.Sections.size()) << Case.Id;
        for (size_t I = 0; I < Case.Sections.size(); ++I) {
            EXPECT_EQ(Map.Section(I).CodeLength(), Case.Sections[I].first);
            EXPECT_EQ(Map.Section(I).Count(), Case.Sections[I].second) << Case.Id;
            EXPECT_EQ(Map.Section(I).ValueSize(), 2u);
        }
    }
    EXPECT_EQ(Codes(BuiltInCMap(GBKToUnicodeCMapID).Section(0)).front(), 0x20u);
    EXPECT_EQ(Codes(BuiltInCMap(GBKToUnicodeCMapID).Section(1)).back(), 0xFE4Fu);
    const TDravikCMap& Japan1 = BuiltInCMap(Japan1ToUnicodeCMapID);
    ASSERT_EQ(Japan1.SectionCount(), 8u);
    size_t Total = 0;
    for (size_t I = 0; I < Japan1.SectionCount(); ++I) {
        EXPECT_EQ(Japan1.Section(I).CodeLength(), 2u);
        Total += Japan1.Section(I).Count();
    }
    EXPECT_EQ(Total, 15444u);
    EXPECT_EQ(Japan1.Section(0).ValueSize(), 2u);
    EXPECT_EQ(BuiltInCMap(4711).SectionCount(), 0u);
    EXPECT_EQ(&BuiltInCMap(RKSJCMapID), &BuiltInCMap(RKSJCMapID));
}

TEST(TDravikCMap, LookupTables) {
    const std::string Japan1 = BuildJapan1CIDToUnicodeTable();
    const std::string Sjis = BuildRKSJToUnicodeTable();
    const std::string Gbk = BuildGBKToUnicodeTable();
    const auto Entry = [](const std::string& Table, size_t Code) {
        return static_cast<unsigned char>(Table[2 * Code]) << 8 | static_cast<unsigned char>(Table[2 * Code + 1]);
    };
    for (const std::string* Table : {&Japan1, &Sjis, &Gbk}) ASSERT_EQ(Table->size(), 131072u);
    EXPECT_EQ(Entry(Japan1, 843), 0x3042);
    EXPECT_EQ(Entry(Japan1, 9000), 0);  // beyond the table's CIDs
    EXPECT_EQ(Entry(Sjis, 0x82A0), 0x3042);
    EXPECT_EQ(Entry(Sjis, 0x41), 0x41);
    EXPECT_EQ(Entry(Sjis, 0xB1), 0xFF71);  // half-width katakana
    EXPECT_EQ(Entry(Sjis, 0xF040), 0);     // the user-defined area is not mapped
    EXPECT_EQ(Entry(Gbk, 0xD6D0), 0x4E2D);
    EXPECT_EQ(Entry(Gbk, 0x80), 0x20AC);
    EXPECT_EQ(Entry(Gbk, 0x10), 0);
}

// ---- cross-checks against the sources, where the machine has them ----

// {(code length, code): CID} of a CID-keyed CMap file.
std::map<std::pair<int, uint32_t>, uint32_t> ReadCidCMap(const std::string& Path) {
    const std::string Text = testsupport::ReadFileBytes(Path);
    std::map<std::pair<int, uint32_t>, uint32_t> Map;
    const std::regex Range(R"(<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>\s*(\d+))");
    size_t At = 0;
    while ((At = Text.find("begincidrange", At)) != std::string::npos) {
        const size_t End = Text.find("endcidrange", At);
        const std::string Block = Text.substr(At, End - At);
        for (auto It = std::sregex_iterator(Block.begin(), Block.end(), Range); It != std::sregex_iterator(); ++It) {
            const uint32_t Low = std::stoul((*It)[1], nullptr, 16), High = std::stoul((*It)[2], nullptr, 16);
            for (uint32_t Code = Low; Code <= High; ++Code)
                Map[{static_cast<int>((*It)[1].length() / 2), Code}] = std::stoul((*It)[3]) + Code - Low;
        }
        At = End;
    }
    return Map;
}

TEST(TDravikCMap, RKSJMapsAgreeWithPopplerData) {
    if (!std::filesystem::exists(kPopplerJapan1)) GTEST_SKIP() << "poppler-data not installed";
    for (const auto& [Name, Id] : {std::pair{"90msp-RKSJ-H", RKSJProportionalCMapID}, std::pair{"90ms-RKSJ-H", RKSJCMapID}}) {
        const auto Source = ReadCidCMap(std::string(kPopplerJapan1) + Name);
        ASSERT_EQ(Source.size(), 159u + 7724u) << Name;
        const TDravikCMap& Map = BuiltInCMap(Id);
        for (const auto& [Key, Cid] : Source) ASSERT_EQ(Map.LookupWord(Key.first, Key.second), Cid) << Name << " " << Key.second;
    }
}

TEST(TDravikCMap, Japan1TextAgreesWithPopplerData) {
    if (!std::filesystem::exists(kPopplerJapan1)) GTEST_SKIP() << "poppler-data not installed";
    const std::string Text = testsupport::ReadFileBytes(std::string(kPopplerJapan1) + "Adobe-Japan1-UCS2");
    // The single mappings: CID -> UTF-16BE text.
    const std::regex Pair(R"(\n<([0-9a-f]{4})>\s*<([0-9a-f]+)>\s*\n)");
    int Compared = 0;
    for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Pair); It != std::sregex_iterator(); ++It) {
        const uint32_t Cid = std::stoul((*It)[1], nullptr, 16);
        if (Cid > 15443) continue;
        const std::string Bytes = FromHex((*It)[2].str());
        std::u16string Expected;
        for (size_t I = 0; I + 1 < Bytes.size(); I += 2)
            Expected.push_back(static_cast<char16_t>(static_cast<unsigned char>(Bytes[I]) << 8 | static_cast<unsigned char>(Bytes[I + 1])));
        ASSERT_EQ(BuiltInCMap(Japan1ToUnicodeCMapID).LookupText(2, Cid), Expected) << Cid;
        ++Compared;
    }
    EXPECT_GT(Compared, 1000);
}

// Every code of the two code-page maps against glibc's iconv, which the engine's platform also uses.
TEST(TDravikCMap, CodePageMapsAgreeWithIconv) {
    for (const auto& [Charset, Id] : {std::pair{"CP932", ShiftJISToUnicodeCMapID}, std::pair{"CP936", GBKToUnicodeCMapID}}) {
        iconv_t Cd = iconv_open("UTF-16BE", Charset);
        if (Cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << Charset << " not in iconv";
        const TDravikCMap& Map = BuiltInCMap(Id);
        for (size_t S = 0; S < Map.SectionCount(); ++S) {
            const TDravikCMapSection& Section = Map.Section(S);
            for (size_t I = 0; I < Section.Count(); ++I) {
                const uint32_t Code = Section.CodeAt(I);
                char In[2] = {static_cast<char>(Section.CodeLength() == 2 ? Code >> 8 : Code), static_cast<char>(Code & 0xFF)};
                char Out[8];
                char* InPtr = Section.CodeLength() == 2 ? In : In + 1;
                size_t InLeft = Section.CodeLength(), OutLeft = sizeof Out;
                char* OutPtr = Out;
                iconv(Cd, nullptr, nullptr, nullptr, nullptr);
                ASSERT_NE(iconv(Cd, &InPtr, &InLeft, &OutPtr, &OutLeft), static_cast<size_t>(-1)) << Charset << " " << Code;
                ASSERT_EQ(sizeof Out - OutLeft, 2u);
                const uint16_t Expected = static_cast<uint16_t>(static_cast<unsigned char>(Out[0]) << 8 | static_cast<unsigned char>(Out[1]));
                ASSERT_EQ(Section.GetWord(Code), Expected) << Charset << " " << Code;
            }
        }
        iconv_close(Cd);
    }
}

}  // namespace
}  // namespace brinvale
