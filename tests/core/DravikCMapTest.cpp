#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "TestSupport.h"
#include "pdf/core/DravikCMap.h"

namespace brinvale {
namespace {

using testsupport::FromHex;

std::vector<uint32_t> Codes(const TDravikCMapSection& Section) {
    std::vector<uint32_t> Out;
    for (size_t I = 0; I < Section.Count(); ++I) Out.push_back(Section.CodeAt(I));
    return Out;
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

TEST(TDravikCMap, CIDCodesToUnicode) {
    EXPECT_EQ(CIDCodeToUnicode("UniJIS-UCS2-H", "Adobe-Japan1-6", 0x3042), u"\u3042");
    EXPECT_EQ(CIDCodeToUnicode("Identity-H", "Adobe-Japan1-2", 843), u"\u3042");  // CID 843 is hiragana a
    EXPECT_EQ(CIDCodeToUnicode("Identity-H", "Adobe-Japan1-2", 0), u"\uFFFD");
    EXPECT_EQ(CIDCodeToUnicode("90ms-RKSJ-H", "Adobe-Japan1-2", 0x82A0), u"\u3042");
    EXPECT_EQ(CIDCodeToUnicode("90msp-RKSJ-H", "Adobe-Japan1-2", 0x41), u"A");
    EXPECT_EQ(CIDCodeToUnicode("Identity-H", "Adobe-Identity-0", 0x263A), u"\u263A");
    EXPECT_EQ(CIDCodeToUnicode("Identity-H", "Adobe-Japan1-2", 99999), u"");
    EXPECT_EQ(CIDCodeToUnicode("Unknown-H", "Adobe-Japan1-2", 843), u"");
    // Every collection and predefined CMap of the four scripts, not only Japan1 and the RKSJ maps.
    EXPECT_EQ(CIDCodeToUnicode("Identity-H", "Adobe-GB1-5", 100), u"\u02C9");
    EXPECT_EQ(CIDCodeToUnicode("GBK-EUC-H", "Adobe-GB1-5", 0x41), u"A");
    EXPECT_EQ(CIDCodeToUnicode("GBK-EUC-H", "Adobe-GB1-5", 0xD6D0), u"\u4E2D");
    EXPECT_EQ(CIDCodeToUnicode("B5pc-H", "Adobe-CNS1-0", 0xA440), u"\u4E00");
    EXPECT_EQ(CIDCodeToUnicode("KSCms-UHC-H", "Adobe-Korea1-1", 0xB0A1), u"\uAC00");
    EXPECT_EQ(CIDCodeToUnicode("H", "Adobe-Japan1-1", 0x2422), u"\u3042");
    EXPECT_EQ(CIDCodeToUnicode("EUC-H", "Adobe-Japan1-1", 0xA4A2), u"\u3042");
    EXPECT_EQ(CIDCodeToUnicode("Identity-H", "Adobe-Japan1-6", 20000), u"\u9A41");  // beyond Adobe-Japan1-4
    EXPECT_EQ(CIDCodeToUnicode("Identity-H", "Adobe-Japan1-6", 0x46D), u"\u9022\U000E0100");  // a character and its selector
    // The Unicode CMaps give their codes back, four-byte ones as surrogate pairs; a font without a
    // collection of its own takes its CMap's.
    EXPECT_EQ(CIDCodeToUnicode("UniJIS-UTF16-H", "Adobe-Japan1-6", 0xD840DC0B), u"\U0002000B");
    EXPECT_EQ(CIDCodeToUnicode("UniKS-UCS2-H", "Adobe-Korea1-2", 0xAC00), u"\uAC00");
    EXPECT_EQ(CIDCodeToUnicode("V", "Adobe-Identity-0", 0x2422), u"\u3042");
    EXPECT_EQ(CIDCodeToUnicode("V", "", 0x2422), u"\u3042");
}

// Predefined CMaps split shown bytes by their codespace ranges (one to four bytes, mixed lengths) and give
// each code the CID of Adobe's published CMap; a vertical CMap differs from its horizontal one where a
// character has a vertical form.
TEST(TDravikCMap, PredefinedCMapsSplitAndMapByTheirCodespaces) {
    const struct {
        const char* Name;
        const char* Bytes;
        std::vector<uint32_t> Codes;
        std::vector<uint32_t> CIDs;
    } Cases[] = {
        {"H", "2422 2424", {0x2422, 0x2424}, {843, 845}},
        {"V", "2122 2422", {0x2122, 0x2422}, {7887, 843}},
        {"EUC-H", "41 A4A2", {0x41, 0xA4A2}, {264, 843}},
        {"90ms-RKSJ-H", "41 82A0", {0x41, 0x82A0}, {264, 843}},
        {"90msp-RKSJ-H", "41 82A0", {0x41, 0x82A0}, {34, 843}},
        {"Add-RKSJ-H", "82A0", {0x82A0}, {843}},
        {"83pv-RKSJ-H", "82A0", {0x82A0}, {843}},
        {"UniJIS-UCS2-H", "0041 3042", {0x41, 0x3042}, {34, 843}},
        {"UniJIS-UCS2-HW-H", "0041", {0x41}, {264}},
        {"UniJIS-UCS2-V", "3001", {0x3001}, {7887}},
        {"UniJIS-UTF16-H", "3042 D840DC0B", {0x3042, 0xD840DC0B}, {843, 13839}},
        {"UniJIS-UTF16-V", "3001", {0x3001}, {7887}},
        {"GBK-EUC-H", "D6D0 41", {0xD6D0, 0x41}, {4559, 846}},
        {"UniGB-UCS2-H", "4E2D", {0x4E2D}, {4559}},
        {"B5pc-H", "A440 41", {0xA440, 0x41}, {595, 34}},
        {"UniCNS-UTF16-H", "4E00", {0x4E00}, {595}},
        {"HKscs-B5-H", "8840", {0x8840}, {17609}},
        {"KSC-EUC-H", "B0A1", {0xB0A1}, {1086}},
        {"KSC-EUC-V", "A1A2", {0xA1A2}, {8056}},
        {"KSCms-UHC-H", "B0A1 41", {0xB0A1, 0x41}, {1086, 34}},
        {"UniKS-UTF16-H", "AC00", {0xAC00}, {1086}},
        // Bytes outside every codespace make a code of the shortest length their first byte may begin,
        // else of one byte, which maps to CID 0; the next byte starts afresh.
        {"90ms-RKSJ-H", "81FF 41", {0x81FF, 0x41}, {0, 264}},
        {"H", "0102 2422", {0x01, 0x02, 0x2422}, {0, 0, 843}},
        // A code cut short at the end of the string is a code of one byte.
        {"90ms-RKSJ-H", "41 82", {0x41, 0x82}, {264, 0}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Name) + " " + Case.Bytes);
        const auto Map = PredefinedCMap(Case.Name);
        ASSERT_TRUE(Map);
        const std::string Bytes = FromHex(Case.Bytes);
        std::vector<uint32_t> Codes, CIDs;
        size_t Pos = 0;
        uint32_t Code = 0, Length = 0;
        while (Map->NextCode(Bytes, Pos, Code, Length)) {
            Codes.push_back(Code);
            CIDs.push_back(Map->CIDOf(Code, Length));
        }
        EXPECT_EQ(Codes, Case.Codes);
        EXPECT_EQ(CIDs, Case.CIDs);
    }
    EXPECT_EQ(PredefinedCMap("V")->WritingMode, 1);
    EXPECT_EQ(PredefinedCMap("H")->WritingMode, 0);
    EXPECT_EQ(PredefinedCMap("UniKS-UCS2-H")->Collection, "Adobe-Korea1");
    EXPECT_TRUE(PredefinedCMap("UniGB-UTF16-V")->UnicodeCodes);
    EXPECT_FALSE(PredefinedCMap("GBK-EUC-H")->UnicodeCodes);
    EXPECT_EQ(PredefinedCMap("H"), PredefinedCMap("H")) << "built once";
    for (const char* Name : {"Identity-H", "Identity-V", "UniJIS-UCS4-H", "", "h"}) EXPECT_FALSE(PredefinedCMap(Name)) << Name;
}

// Embedded CMap programs: mixed code lengths, ranges and single codes of which the later wins, notdef
// mappings, a predefined base named by usecmap or given as the stream's /UseCMap, and damage.
TEST(TDravikCMap, EmbeddedCMapPrograms) {
    const std::string Program =
        "%!PS-Adobe-3.0 Resource-CMap\n/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> def\n/CMapName /Test-V def\n"
        "/WMode 1 def\n2 begincodespacerange\n<00> <7F> <8000> <FFFF>\nendcodespacerange\n"
        "2 begincidrange\n<20> <7E> 1\n<8100> <81FF> 1000\nendcidrange\n"
        "2 begincidchar\n<41> 500 % a comment <42> 9\n<8105> 7\nendcidchar\n"
        "1 beginnotdefrange\n<00> <1F> 3\nendnotdefrange\nendcmap CMapName currentdict /CMap defineresource pop end end";
    const auto Map = ParseEncodingCMap(Program, nullptr);
    ASSERT_TRUE(Map);
    EXPECT_EQ(Map->WritingMode, 1);
    EXPECT_EQ(Map->Collection, "Adobe-Japan1");
    const struct {
        const char* Bytes;
        std::vector<uint32_t> CIDs;
    } Cases[] = {
        {"20 41 42 7E", {1, 500, 35, 95}},  // <42> in the comment is no mapping
        {"8100 8105 81FF", {1000, 7, 1255}},
        {"05 1F 8200", {3, 3, 0}},  // a notdef range gives all its codes one CID; nothing maps 8200
    };
    for (const auto& Case : Cases) {
        const std::string Bytes = FromHex(Case.Bytes);
        std::vector<uint32_t> CIDs;
        size_t Pos = 0;
        uint32_t Code = 0, Length = 0;
        while (Map->NextCode(Bytes, Pos, Code, Length)) CIDs.push_back(Map->CIDOf(Code, Length));
        EXPECT_EQ(CIDs, Case.CIDs) << Case.Bytes;
    }
    EXPECT_EQ(Map->CIDOfValue(0x41), 500u);
    EXPECT_EQ(Map->CIDOfValue(0x8105), 7u);

    // A predefined CMap under the program's own mappings, named in the text or given as the base.
    const std::string Over = "1 begincodespacerange <2121> <7E7E> endcodespacerange 1 begincidchar <2422> 5 endcidchar";
    for (const auto& Based : {ParseEncodingCMap("/H usecmap " + Over, nullptr), ParseEncodingCMap(Over, PredefinedCMap("H"))}) {
        ASSERT_TRUE(Based);
        EXPECT_EQ(Based->CIDOf(0x2422, 2), 5u);
        EXPECT_EQ(Based->CIDOf(0x2424, 2), 845u);
        EXPECT_EQ(Based->Collection, "Adobe-Japan1");
    }

    // Damage: entries that do not read are skipped, a text without codespaces or mappings gives no map,
    // and the limit ends the mappings read.
    const auto Damaged = ParseEncodingCMap(
        "begincodespacerange <00> <FFFF> <0000> <FFFF> endcodespacerange begincidrange <0010> <0001> 5 <0041> <0042> x "
        "<123456789A> <123456789B> 1 <0050> <0051> 80 endcidrange begincidchar <41> endcidchar",
        nullptr);
    ASSERT_TRUE(Damaged);
    EXPECT_EQ(Damaged->Codespaces().size(), 1u) << "only the range of equal lengths";
    EXPECT_EQ(Damaged->CIDOf(0x0050, 2), 80u);
    EXPECT_EQ(Damaged->CIDOf(0x0010, 2), 0u);
    EXPECT_EQ(Damaged->CIDOf(0x0041, 2), 0u);
    EXPECT_FALSE(ParseEncodingCMap("/CIDInit /ProcSet findresource begin endcmap", nullptr));
    EXPECT_FALSE(ParseEncodingCMap("", nullptr));
    TDravikCMapLimits Limits;
    Limits.MaxEntries = 3;
    const auto Capped = ParseEncodingCMap("begincidchar <01> 1 <02> 2 <03> 3 <04> 4 endcidchar", nullptr, Limits);
    ASSERT_TRUE(Capped);
    EXPECT_EQ(Capped->CIDOf(3, 1), 3u);
    EXPECT_EQ(Capped->CIDOf(4, 1), 0u);
    // Without codespaces, the lengths of the mappings with any bytes.
    std::string Shown = FromHex("0102");
    size_t Pos = 0;
    uint32_t Code = 0, Length = 0;
    ASSERT_TRUE(Capped->NextCode(Shown, Pos, Code, Length));
    EXPECT_EQ(Length, 1u);
}

// The codes of shown bytes by an embedded CMap's codespace ranges, as two of pdftoppm, mutool and gs read
// them (pages of a font whose every glyph is a box, one per code): the longest range that holds the bytes
// gives the length; bytes no range holds take the length of the shortest range their first byte begins
// when that many are left, else one byte.
TEST(TDravikCMap, CodespaceRangesGiveEachCodeItsLength) {
    const struct {
        const char* Name;
        const char* Program;
        const char* Bytes;
        std::vector<std::pair<uint32_t, uint32_t>> Codes;  // code, length
    } Cases[] = {
        {"mixed lengths", "begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange", "41 8140 8120 A0 41",
         {{0x41, 1}, {0x8140, 2}, {0x8120, 2}, {0xA0, 1}, {0x41, 1}}},
        // Overlapping ranges: the longer one where it holds the bytes, the shorter one where only it does.
        {"overlapping", "begincodespacerange <00> <FF> <8140> <81FF> endcodespacerange", "8141 8120 41",
         {{0x8141, 2}, {0x81, 1}, {0x20, 1}, {0x41, 1}}},
        {"overlapping, longer first", "begincodespacerange <0000> <FFFF> <00> <FF> endcodespacerange", "4142 43",
         {{0x4142, 2}, {0x43, 1}}},
        // No range begins with the byte: one byte, not the length of the shortest range.
        {"two-byte ranges only", "begincodespacerange <8140> <9FFC> endcodespacerange", "41 8140 A0 8130",
         {{0x41, 1}, {0x8140, 2}, {0xA0, 1}, {0x8130, 2}}},
        {"four-byte ranges only", "begincodespacerange <10000000> <10000000> endcodespacerange", "41 41 10000000",
         {{0x41, 1}, {0x41, 1}, {0x10000000, 4}}},
        // A longer range whose first byte fits, even where its later bytes do not.
        {"three-byte range", "begincodespacerange <00> <7F> <808080> <8F8F8F> endcodespacerange", "41 809080 41",
         {{0x41, 1}, {0x809080, 3}, {0x41, 1}}},
        {"too few bytes left", "begincodespacerange <00> <80> <814040> <9FFCFC> endcodespacerange", "41 8140",
         {{0x41, 1}, {0x81, 1}, {0x40, 1}}},
        // Without codespaces the mappings' lengths, the longer first.
        {"no codespace", "begincidrange <00> <FF> 1 <0000> <FFFF> 1 endcidrange", "4142 4344",
         {{0x4142, 2}, {0x4344, 2}}},
    };
    for (const auto& Case : Cases) {
        const auto Map = ParseEncodingCMap(Case.Program, nullptr);
        ASSERT_TRUE(Map) << Case.Name;
        const std::string Bytes = FromHex(Case.Bytes);
        std::vector<std::pair<uint32_t, uint32_t>> Codes;
        size_t Pos = 0;
        uint32_t Code = 0, Length = 0;
        while (Map->NextCode(Bytes, Pos, Code, Length)) Codes.emplace_back(Code, Length);
        EXPECT_EQ(Codes, Case.Codes) << Case.Name;
        EXPECT_EQ(Pos, Bytes.size()) << Case.Name;
    }
}

// Codespace ranges as a program's block, one "<Low> <High>" line each.
std::string CodespaceBlock(const std::vector<std::pair<std::string, std::string>>& Ranges) {
    std::string Block = std::to_string(Ranges.size()) + " begincodespacerange\n";
    for (const auto& [Low, High] : Ranges) Block += "<" + Low + "> <" + High + ">\n";
    return Block + "endcodespacerange\n";
}

// Two-byte ranges <XX00> <XXFF>, one per first byte XX from First to Last.
std::vector<std::pair<std::string, std::string>> OnePerFirstByte(int First, int Last) {
    std::vector<std::pair<std::string, std::string>> Ranges;
    for (int B = First; B <= Last; ++B) {
        char Low[8], High[8];
        std::snprintf(Low, sizeof Low, "%02X00", B);
        std::snprintf(High, sizeof High, "%02XFF", B);
        Ranges.emplace_back(Low, High);
    }
    return Ranges;
}

// The numbers First..Last.
std::vector<uint32_t> Numbers(uint32_t First, uint32_t Last) {
    std::vector<uint32_t> Out;
    for (uint32_t N = First; N <= Last; ++N) Out.push_back(N);
    return Out;
}

template <typename T>
std::vector<T> Joined(std::vector<T> A, const std::vector<T>& B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

// Repeated codespace ranges count once; a range is left out, and counted with its first bytes, when a
// first byte it spans begins the limit's number of kept ranges already, the base's first. So every range of
// a CMap that declares one per first byte stays, and a code's lookup goes through no more than the limit.
TEST(TDravikCMap, CodespaceRangesAreBoundedPerFirstByte) {
    const TDravikCMapLimits Default;
    const uint32_t K = static_cast<uint32_t>(Default.MaxCodespaceRangesPerFirstByte);
    std::vector<std::pair<std::string, std::string>> OneByteTen;  // one-code ranges <10000000>, <10000002>, ...
    for (int I = 0; I < 100; ++I) {
        char Code[16];
        std::snprintf(Code, sizeof Code, "%08X", 0x10000000 + 2 * I);
        OneByteTen.emplace_back(Code, Code);
    }
    using TCodes = std::vector<std::pair<uint32_t, uint32_t>>;  // code, length
    const struct {
        const char* Name;
        int32_t Limit;
        std::string Program;
        size_t Kept;
        uint32_t Dropped;
        std::vector<uint32_t> DroppedFirstBytes;
        TCodes Held, NotHeld;
    } Cases[] = {
        {"repeats merged before counting", 64,
         CodespaceBlock(Joined(std::vector<std::pair<std::string, std::string>>(64, {"0000", "00FF"}), {{"0100", "FFFF"}})),
         2, 0, {}, {{0x0041, 2}, {0x4500, 2}}, {{0x41, 1}}},
        {"70 distinct ranges", 64, CodespaceBlock(OnePerFirstByte(0x00, 0x45)), 70, 0, {}, {{0x0041, 2}, {0x4501, 2}},
         {{0x4601, 2}}},
        {"one range per first byte", 64, CodespaceBlock(OnePerFirstByte(0x00, 0xFF)), 256, 0, {},
         {{0x0000, 2}, {0x8081, 2}, {0xFFFF, 2}}, {}},
        {"one first byte past the limit", static_cast<int32_t>(K),
         CodespaceBlock(OneByteTen) + CodespaceBlock({{"20000000", "20FFFFFF"}}), K + 1, 100 - K, {0x10},
         {{0x10000000, 4}, {0x10000000 + 2 * (K - 1), 4}, {0x20123456, 4}}, {{0x10000000 + 2 * K, 4}, {0x10000001, 4}}},
        // A range over first bytes one of which is full is left out whole, its other first bytes named too.
        {"spanning a full first byte", 1, CodespaceBlock({{"1000", "10FF"}, {"0F00", "11FF"}, {"0F00", "0FFF"}}), 2, 1,
         Numbers(0x0F, 0x11), {{0x1041, 2}, {0x0F41, 2}}, {{0x1141, 2}}},
        // The base's range (<2121> <7E7E>, first bytes 21..7E) comes first, named before the ranges.
        {"base first", 1, "/H usecmap\n" + CodespaceBlock(OnePerFirstByte(0x00, 0x63)), 1 + 0x21, 0x63 - 0x20,
         Numbers(0x21, 0x63), {{0x2422, 2}, {0x0041, 2}, {0x2041, 2}}, {{0x2420, 2}, {0x6320, 2}}},
    };
    for (const auto& Case : Cases) {
        TDravikCMapLimits Limits;
        Limits.MaxCodespaceRangesPerFirstByte = Case.Limit;
        const auto Map = ParseEncodingCMap(Case.Program + "1 begincidrange <0000> <FFFF> 0 endcidrange", nullptr, Limits);
        ASSERT_TRUE(Map) << Case.Name;
        EXPECT_EQ(Map->Codespaces().size(), Case.Kept) << Case.Name;
        EXPECT_EQ(Map->DroppedCodespaces, Case.Dropped) << Case.Name;
        std::vector<uint32_t> DroppedFirstBytes;
        for (uint32_t B = 0; B < 256; ++B)
            if (Map->DroppedFirstBytes[B]) DroppedFirstBytes.push_back(B);
        EXPECT_EQ(DroppedFirstBytes, Case.DroppedFirstBytes) << Case.Name;
        for (const auto& [Code, Length] : Case.Held) EXPECT_TRUE(Map->HoldsCode(Code, Length)) << Case.Name << " " << Code;
        for (const auto& [Code, Length] : Case.NotHeld) EXPECT_FALSE(Map->HoldsCode(Code, Length)) << Case.Name << " " << Code;
    }

    // Shown bytes that only a left-out range begins are codes of one byte.
    TDravikCMapLimits One;
    One.MaxCodespaceRangesPerFirstByte = 1;
    const auto Map = ParseEncodingCMap(CodespaceBlock({{"10", "10"}, {"100000", "10FFFF"}, {"20", "80"}}), nullptr, One);
    ASSERT_TRUE(Map);
    const std::string Bytes = FromHex("10 41 100000");
    size_t Pos = 0;
    uint32_t Code = 0, Length = 0;
    std::vector<uint32_t> Lengths;
    while (Map->NextCode(Bytes, Pos, Code, Length)) Lengths.push_back(Length);
    EXPECT_EQ(Lengths, (std::vector<uint32_t>{1, 1, 1, 1, 1}));

    // What an embedded base left out is missing from the CMap built on it, and said so.
    const auto Based = ParseEncodingCMap("1 begincidrange <0000> <FFFF> 0 endcidrange", Map, One);
    ASSERT_TRUE(Based);
    EXPECT_EQ(Based->DroppedCodespaces, 1u);
    EXPECT_TRUE(Based->DroppedFirstBytes[0x10]);
    EXPECT_EQ(Based->Codespaces().size(), 2u);
}

// Overlapping ranges given in any order: at every code the range given last wins, and the map holds
// ascending ranges apart from each other, merged where the CIDs run on.
TEST(TDravikCMap, LaterMappingsWinCodeByCode) {
    TDravikCodeToCIDMap Map;
    Map.AddRange(2, 0x100, 0x1FF, 1000);  // 0x100..0x1FF -> 1000..1255
    Map.AddRange(2, 0x150, 0x15F, 5);
    Map.AddRange(2, 0x000, 0x120, 2000);
    Map.AddRange(2, 0x158, 0x158, 1088);  // back on the first range's run
    Map.AddRange(2, 0xFFFFFFF0, 0xFFFFFFFF, 9);
    Map.Finish();
    const std::pair<uint32_t, uint32_t> Expected[] = {{0x000, 2000}, {0x120, 2288}, {0x121, 1033}, {0x14F, 1079},
                                                      {0x150, 5},    {0x157, 12},   {0x158, 1088}, {0x159, 14},
                                                      {0x160, 1096}, {0x1FF, 1255}, {0x200, 0},    {0xFFFFFFFF, 24}};
    for (const auto& [Code, CID] : Expected) EXPECT_EQ(Map.CIDOf(Code, 2), CID) << Code;
    const auto& Ranges = Map.Ranges(2);
    for (size_t I = 1; I < Ranges.size(); ++I) EXPECT_LT(Ranges[I - 1].Last, Ranges[I].First);
}

// The four collections' CID texts.
TEST(TDravikCMap, CollectionTexts) {
    const auto Japan1 = CollectionUnicode("Adobe-Japan1-7");
    ASSERT_TRUE(Japan1);
    EXPECT_EQ(Japan1->Text(843), u"\u3042");
    EXPECT_EQ(Japan1->FirstCharacter(13839), U'\U0002000B');
    EXPECT_EQ(Japan1->Text(13839), u"\U0002000B");
    EXPECT_EQ(Japan1->Text(70000), u"");
    EXPECT_EQ(Japan1->CIDOfCharacter(U'\u3042'), 526u);  // the lowest of its CIDs (843 is the one H gives)
    EXPECT_EQ(Japan1->CIDOfCharacter(U'A'), 34u) << "the lowest CID of the character";
    EXPECT_EQ(CollectionUnicode("Adobe-GB1")->Text(4559), u"\u4E2D");
    EXPECT_EQ(CollectionUnicode("Adobe-CNS1-7")->Text(595), u"\u4E00");
    EXPECT_EQ(CollectionUnicode("Adobe-Korea1-2")->Text(1086), u"\uAC00");
    EXPECT_EQ(CollectionUnicode("Adobe-Japan1"), Japan1);
    for (const char* Name : {"Adobe-Identity-0", "Adobe-Japan2-0", "", "Adobe"}) EXPECT_FALSE(CollectionUnicode(Name)) << Name;
    EXPECT_EQ(CollectionOfOrdering("Adobe-Korea1-2"), "Adobe-Korea1");
    EXPECT_EQ(CollectionOfOrdering("Adobe-GB1"), "Adobe-GB1");
}

// ---- cross-checks against the sources, where the machine has them ----

// The whitespace-separated words of a PostScript CMap file, comments dropped.
std::vector<std::string> CMapWords(const std::string& Path) {
    const std::string Text = testsupport::ReadFileBytes(Path);
    std::vector<std::string> Words;
    std::string Word;
    bool Comment = false;
    for (char C : Text) {
        if (C == '%') Comment = true;
        if (C == '\n' || C == '\r') Comment = false;
        if (Comment || C == ' ' || C == '\t' || C == '\n' || C == '\r') {
            if (!Word.empty()) Words.push_back(std::move(Word));
            Word.clear();
        } else {
            Word += C;
        }
    }
    if (!Word.empty()) Words.push_back(Word);
    return Words;
}

uint32_t HexWord(const std::string& Word) { return std::stoul(Word.substr(1, Word.size() - 2), nullptr, 16); }

// {(code length, code): CID} of a CMap file of a collection, its usecmap base first.
void ReadCMapFile(const std::string& Folder, const std::string& Name, std::map<std::pair<uint32_t, uint32_t>, uint32_t>& Map) {
    const std::vector<std::string> W = CMapWords(Folder + Name);
    for (size_t I = 0; I < W.size(); ++I) {
        if (W[I] == "usecmap") ReadCMapFile(Folder, W[I - 1].substr(1), Map);
        if (W[I] == "begincidrange")
            for (I += 1; W[I] != "endcidrange"; I += 3)
                for (uint32_t Code = HexWord(W[I]); Code <= HexWord(W[I + 1]); ++Code)
                    Map[{uint32_t(W[I].size() / 2 - 1), Code}] = std::stoul(W[I + 2]) + Code - HexWord(W[I]);
        if (W[I] == "begincidchar")
            for (I += 1; W[I] != "endcidchar"; I += 2) Map[{uint32_t(W[I].size() / 2 - 1), HexWord(W[I])}] = std::stoul(W[I + 1]);
    }
}

// Every code of every predefined CMap against poppler-data's copy of Adobe's CMap files, and every CID of
// the four collections against their UCS2 maps.
TEST(TDravikCMap, PredefinedCMapsAgreeWithPopplerData) {
    const std::string Root = "/usr/share/poppler/cMap/";
    if (!std::filesystem::exists(Root)) GTEST_SKIP() << "poppler-data not installed";
    const std::map<std::string, std::vector<std::string>> Collections = {
        {"Adobe-Japan1", {"83pv-RKSJ-H", "90ms-RKSJ-H", "90ms-RKSJ-V", "90msp-RKSJ-H", "90msp-RKSJ-V", "90pv-RKSJ-H",
                          "Add-RKSJ-H", "Add-RKSJ-V", "EUC-H", "EUC-V", "Ext-RKSJ-H", "Ext-RKSJ-V", "H", "V",
                          "UniJIS-UCS2-H", "UniJIS-UCS2-V", "UniJIS-UCS2-HW-H", "UniJIS-UCS2-HW-V", "UniJIS-UTF16-H",
                          "UniJIS-UTF16-V"}},
        {"Adobe-GB1", {"GB-EUC-H", "GB-EUC-V", "GBpc-EUC-H", "GBpc-EUC-V", "GBK-EUC-H", "GBK-EUC-V", "GBKp-EUC-H",
                       "GBKp-EUC-V", "GBK2K-H", "GBK2K-V", "UniGB-UCS2-H", "UniGB-UCS2-V", "UniGB-UTF16-H", "UniGB-UTF16-V"}},
        {"Adobe-CNS1", {"B5pc-H", "B5pc-V", "HKscs-B5-H", "HKscs-B5-V", "ETen-B5-H", "ETen-B5-V", "ETenms-B5-H",
                        "ETenms-B5-V", "CNS-EUC-H", "CNS-EUC-V", "UniCNS-UCS2-H", "UniCNS-UCS2-V", "UniCNS-UTF16-H",
                        "UniCNS-UTF16-V"}},
        {"Adobe-Korea1", {"KSC-EUC-H", "KSC-EUC-V", "KSCms-UHC-H", "KSCms-UHC-V", "KSCms-UHC-HW-H", "KSCms-UHC-HW-V",
                          "KSCpc-EUC-H", "UniKS-UCS2-H", "UniKS-UCS2-V", "UniKS-UTF16-H", "UniKS-UTF16-V"}},
    };
    size_t Names = 0;
    for (const auto& [Collection, List] : Collections) {
        const std::string Folder = Root + Collection + "/";
        for (const std::string& Name : List) {
            std::map<std::pair<uint32_t, uint32_t>, uint32_t> Source;
            ReadCMapFile(Folder, Name, Source);
            const auto Map = PredefinedCMap(Name);
            ASSERT_TRUE(Map) << Name;
            EXPECT_EQ(Map->Collection, Collection) << Name;
            ASSERT_GT(Source.size(), 6000u) << Name;
            for (const auto& [Key, CID] : Source) ASSERT_EQ(Map->CIDOf(Key.second, Key.first), CID) << Name << " " << Key.second;
            ++Names;
        }
        // CID to Unicode: bfchar entries and bfrange entries whose last unit counts up.
        const auto Table = CollectionUnicode(Collection);
        ASSERT_TRUE(Table) << Collection;
        const std::vector<std::string> W = CMapWords(Folder + Collection + "-UCS2");
        const auto Units = [](const std::string& Hex) {
            std::u16string Text;
            for (size_t I = 1; I + 4 < Hex.size(); I += 4) Text += static_cast<char16_t>(std::stoul(Hex.substr(I, 4), nullptr, 16));
            return Text;
        };
        size_t Checked = 0;
        for (size_t I = 0; I < W.size(); ++I) {
            if (W[I] == "beginbfchar")
                for (I += 1; W[I] != "endbfchar"; I += 2, ++Checked) ASSERT_EQ(Table->Text(HexWord(W[I])), Units(W[I + 1])) << W[I];
            if (W[I] == "beginbfrange")
                for (I += 1; W[I] != "endbfrange"; I += 3)
                    for (uint32_t CID = HexWord(W[I]); CID <= HexWord(W[I + 1]); ++CID, ++Checked) {
                        std::u16string Text = Units(W[I + 2]);
                        Text.back() = static_cast<char16_t>(Text.back() + (CID - HexWord(W[I])));
                        ASSERT_EQ(Table->Text(CID), Text) << CID;
                    }
        }
        EXPECT_GT(Checked, 18000u) << Collection;
    }
    EXPECT_EQ(Names, 59u);
}

}  // namespace
}  // namespace brinvale
