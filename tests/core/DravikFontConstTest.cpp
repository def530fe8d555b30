/*
 * Checks the built-in font tables against the shapes the code expects, and against published
 * copies of the data when the machine has them. It covers the glyph-name list resource and its
 * index, glyph-name lookups including "uni" and "u" names, the named encodings, the Latin, Symbol
 * and Expert glyph sets and their widths, reverse lookups from Unicode, Differences arrays, the
 * fallback TrueType font, resources by ID and the installed-family list. A small builder writes
 * glyph-list data by hand, so the index can be probed with out-of-order, repeated, zero-length and
 * truncated records. Tests that read files on disk skip themselves when those files are absent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "pdf/core/DravikExtraContainers.h"
#include "pdf/core/DravikFontConst.h"
#include "pdf/core/DravikStructure.h"
#include "pdf/core/DravikTrueTypeParser.h"

namespace brinvale {
namespace {

// The published sources the built-in tables were generated from, where the machine has them.
constexpr const char* kFontToolsAGL = "/usr/lib/python3/dist-packages/fontTools/agl.py";
// The trailing slash matters because the AFM file name is appended directly to this path.
constexpr const char* kUrwAfmFolder = "/usr/share/fonts/type1/urw-base35/";

// Callers treat an empty result as a file that is not there and skip the test.
std::string ReadText(const std::string& Path) { return testsupport::ReadFileBytes(Path); }

TEST(FontConst, GlyphListResourceHasThePublishedShape) {
    const std::string List = LoadBuiltInResource(GlyphListResourceID);
    // Pins the resource's exact length, so any change in its size fails here before the record
    // walk runs.
    ASSERT_EQ(List.size(), 62992u);
    // Walk the records after the 58 index entries: 4,281 of them, grouped by first character.
    size_t Pos = 174, Records = 0;
    // Starts at 'A', the lowest first character the index covers, so the first record may not
    // begin below it.
    char Previous = 'A';
    while (Pos < List.size()) {
        // The length byte is read unsigned, so a name may be 1 to 255 bytes long, and a zero
        // length is rejected here.
        const size_t Length = static_cast<unsigned char>(List[Pos]);
        ASSERT_GT(Length, 0u);
        // First characters must never decrease: records are grouped by first character, in
        // ascending order.
        ASSERT_GE(List[Pos + 1], Previous);
        Previous = List[Pos + 1];
        // Each record is a length byte, the name, then a two-byte value; the name "A" therefore
        // takes 1 + 1 + 2 = 4 bytes.
        Pos += 1 + Length + 2;
        ++Records;
    }
    // Landing exactly on the end shows that no record is cut short and no bytes trail the last
    // one.
    EXPECT_EQ(Pos, List.size());
    EXPECT_EQ(Records, 4281u);
}

TEST(FontConst, GlyphNameToUnicode) {
    const struct {
        const char* Name;
        uint16_t Value;
    } Cases[] = {
        {"A", 65}, {"Euro", 8364}, {"afii10017", 1040}, {"a", 97}, {"zukatakana", 0x30BA},
        {"Delta", 0x2206},  // the first of the list's values
        {"dalethatafpatah", 0x05D3},  // a name of two characters gives the first
        {"1foo", 0}, {"", 0}, {"unlistedname", 0}, {"CID:65", 0}, {"{", 0}, {"\xff", 0},
    };
    // The failing cases cover a name starting outside 'A'..'z', an empty name, an unlisted name, a
    // CID name and bytes above 'z'. Each of them gives 0.
    for (const auto& Case : Cases) EXPECT_EQ(GlyphNameToUnicode(Case.Name), Case.Value) << Case.Name;
    // "A" followed by a NUL, length 2, must not match "A": the lookup compares the whole view
    // instead of stopping at the NUL.
    EXPECT_EQ(GlyphNameToUnicode(std::string_view("A\0", 2)), 0);
}

// Names the glyph list does not hold but that say their character: "uniXXXX" and "uXXXX" to "uXXXXXX".
TEST(FontConst, GlyphNameToUnicodeReadsUniNames) {
    const struct {
        const char* Name;
        uint16_t Value;
    } Cases[] = {
        {"uni0041", 0x41}, {"uni20AC", 0x20AC}, {"uni00e9", 0xE9}, {"u0041", 0x41}, {"u1E9E", 0x1E9E},
        {"u00FFFD", 0xFFFD},
        // Not of the forms, a surrogate, or past 16 bits.
        {"uni004", 0}, {"uni00410042", 0}, {"uni00G1", 0}, {"u00e9", 0}, {"u041", 0}, {"u1234567", 0},
        {"uniD800", 0}, {"uDFFF", 0}, {"u1F600", 0}, {"unicorn", 0},
        // A listed name keeps the list's value.
        {"uni", 0}, {"udieresis", 0xFC},
    };
    // The cases show the "uni" form takes exactly four hex digits in either case. The "u" form
    // takes four to six upper-case digits. Surrogates, values above FFFF and wrong digit counts
    // give 0.
    for (const auto& Case : Cases) EXPECT_EQ(GlyphNameToUnicode(Case.Name), Case.Value) << Case.Name;
}

// A glyph list resource: the index of first characters "A".."z" (1-based offsets, 0: none), then records.
struct TGlyphListBuilder {
    // Records only; every offset the builder keeps is relative to the start of Body, not of the
    // finished data.
    std::string Body;
    std::map<char, size_t> Starts;  // first character -> offset into Body where its walk starts

    // Marks where the next record will go, so the index entry for First points at it; a second
    // call for the same character moves the entry.
    void Start(char First) { Starts[First] = Body.size(); }
    // The value is written low byte first: 0x20AC becomes the bytes AC then 20.
    void Record(std::string_view Name, uint16_t Value) {
        Body += static_cast<char>(Name.size());
        Body += Name;
        Body += static_cast<char>(Value & 0xFF);
        Body += static_cast<char>(Value >> 8);
    }
    // RawEntries override the computed entries, so a test can plant offsets that point past the
    // data or into the index itself.
    std::string Data(std::map<char, size_t> RawEntries = {}) const {
        // Every entry starts at zero, meaning "no records" for that first character.
        std::string Index(174, '\0');
        for (char C = 'A'; C <= 'z'; ++C) {
            size_t Entry = 0;
            // The entry is a 1-based offset into the whole data: 174 index bytes plus the body
            // offset plus one. Start('B') at body offset 0 gives 175.
            if (const auto It = Starts.find(C); It != Starts.end()) Entry = 174 + It->second + 1;
            if (const auto It = RawEntries.find(C); It != RawEntries.end()) Entry = It->second;
            // Each entry is three bytes, low byte first: 175 becomes AF 00 00.
            for (int B = 0; B < 3; ++B) Index[3 * (C - 'A') + B] = static_cast<char>((Entry >> (8 * B)) & 0xFF);
        }
        return Index + Body;
    }
};

TEST(FontConst, GlyphListIndexKeepsWhatAWalkReaches) {
    TGlyphListBuilder List;
    List.Start('B');
    List.Record("Bz", 1);
    List.Record("Ba", 2);   // out of order
    List.Record("Bz", 3);   // a repeat: the first stays
    List.Record("B", 4);
    List.Record("Ca", 5);   // in B's run, but a walk from "C" never starts here
    List.Record("Bq", 6);   // behind another character's record: not reached
    List.Start('D');
    List.Record("D", 7);
    List.Record("DD", 8);
    List.Body += std::string("\0", 1);  // a record of no length ends the walk
    List.Record("Dx", 9);
    List.Start('a');
    List.Record("ab", 10);
    List.Record("a", 11);
    List.Record(std::string_view("a\0b", 3), 12);
    List.Record("a\xff", 13);
    List.Record("abc", 14);
    List.Start('z');
    List.Record("zz", 15);
    List.Body += std::string("\x05zq", 3);  // cut short: ends the walk
    // 'E' points at B's run, so a walk from "E" meets only records of other first characters and
    // must find nothing. The index must also accept 'F' beyond the data and 'G' inside the index;
    // neither of them is looked up.
    const TGlyphListIndex Index(List.Data({{'E', 174 + 1}, {'F', 1u << 23}, {'G', 1}}));
    const struct {
        std::string_view Name;
        uint16_t Value;
    } Cases[] = {
        {"Bz", 1}, {"Ba", 2}, {"B", 4}, {"Bq", 0}, {"Ca", 0}, {"C", 0}, {"D", 7}, {"DD", 8}, {"Dx", 0},
        {"ab", 10}, {"a", 11}, {{"a\0b", 3}, 12}, {"a\xff", 13}, {"abc", 14}, {"abcd", 0}, {"zz", 15}, {"zq", 0},
        {"", 0}, {"E", 0}, {"Bz ", 0}, {"bz", 0}, {"{", 0}, {"@", 0}, {"\xff", 0}, {{"B\0", 2}, 0},
    };
    // The expectations show how a walk behaves. It runs from the entry of the name's first
    // character and stops at a record of another first character, at a zero-length record or at a
    // record cut short. Within a run, order does not matter, and of two equal names the first
    // wins.
    for (const auto& Case : Cases) EXPECT_EQ(Index.Find(Case.Name), Case.Value) << Case.Name;
}

// The inputs are: no bytes; one byte short of a full index; every entry at the largest 3-byte
// offset; and an all-zero index followed by a lone truncated record. Each must answer 0 for every
// name without reading out of bounds.
TEST(FontConst, GlyphListIndexOfDamagedData) {
    for (const std::string& Data : {std::string(), std::string(173, 'A'), std::string(174, '\xff'),
                                    std::string(174, '\0') + "\x01" "A"}) {
        const TGlyphListIndex Index(Data);
        for (std::string_view Name : {"A", "AAAA", "", "z"}) EXPECT_EQ(Index.Find(Name), 0) << Data.size() << " " << Name;
    }
}

TEST(FontConst, GlyphListAgreesWithFontToolsCopyOfTheList) {
    const std::string Source = ReadText(kFontToolsAGL);
    if (Source.empty()) GTEST_SKIP() << "python3-fonttools not installed";
    // Starting at the marker keeps matches to the list text and leaves out the rest of the module.
    const std::string Text = Source.substr(Source.find("_aglText"));
    // Only a name's first four-digit value is captured, so names mapping to several characters are
    // compared on their first one.
    const std::regex Line(R"(\n([A-Za-z][A-Za-z0-9_.]*);([0-9A-F]{4}))");
    std::set<std::string> Seen;
    int Compared = 0;
    // The scan ends at the closing triple quotes; searching from offset 20 skips the quotes that
    // open the literal just after the marker.
    for (auto It = std::sregex_iterator(Text.begin(), Text.begin() + Text.find("\"\"\"", 20), Line);
         It != std::sregex_iterator(); ++It) {
        const std::string Name = (*It)[1];
        // A name on several lines is compared once, with the value from its first line.
        if (!Seen.insert(Name).second) continue;
        EXPECT_EQ(GlyphNameToUnicode(Name), std::stoi((*It)[2], nullptr, 16)) << Name;
        ++Compared;
    }
    // The count equals the record count the resource walk finds, so the two lists hold the same
    // names.
    EXPECT_EQ(Compared, 4281);
}

TEST(FontConst, EncodingGlyphNames) {
    const auto WinAnsi = GetEncodingGlyphNames(WinAnsiEncodingID);
    // In WinAnsi, codes 127 and 129 carry "bullet", while 160 and 173 reuse "space" and "hyphen"
    // instead of their own names.
    EXPECT_EQ(WinAnsi[127], "bullet");
    EXPECT_EQ(WinAnsi[129], "bullet");
    EXPECT_EQ(WinAnsi[160], "space");
    EXPECT_EQ(WinAnsi[173], "hyphen");
    EXPECT_EQ(WinAnsi[128], "Euro");
    EXPECT_EQ(WinAnsi[10], ".notdef");
    EXPECT_EQ(WinAnsi[32], "space");
    EXPECT_EQ(WinAnsi[65], "A");

    const auto MacRoman = GetEncodingGlyphNames(MacRomanEncodingID);
    EXPECT_EQ(MacRoman[202], "space");
    EXPECT_EQ(MacRoman[128], "Adieresis");
    EXPECT_EQ(MacRoman[219], "currency");

    const auto Standard = GetEncodingGlyphNames(StandardEncodingID);
    EXPECT_EQ(Standard[39], "quoteright");
    EXPECT_EQ(Standard[225], "AE");
    EXPECT_EQ(Standard[128], ".notdef");

    const auto PDFDoc = GetEncodingGlyphNames(PDFDocEncodingID);
    EXPECT_EQ(PDFDoc[160], "Euro");
    EXPECT_EQ(PDFDoc[138], "minus");

    const auto Expert = GetEncodingGlyphNames(MacExpertEncodingID);
    EXPECT_EQ(Expert[190], "AEsmall");
    EXPECT_EQ(Expert[135], "Aacutesmall");
    EXPECT_EQ(Expert[39], "Acutesmall");
    EXPECT_EQ(Expert[97], "Asmall");
    EXPECT_EQ(Expert[243], "Brevesmall");
    EXPECT_EQ(Expert[65], ".notdef");

    const auto Symbol = GetEncodingGlyphNames(SymbolEncodingID);
    EXPECT_EQ(Symbol[65], "Alpha");
    EXPECT_EQ(Symbol[160], "Euro");
    // An undefined Symbol code gives an empty name, not ".notdef" as the other encodings do.
    EXPECT_EQ(Symbol[127], "");
    // Unknown encoding IDs, including negative ones, give a table whose entries are ".notdef".
    EXPECT_EQ(GetEncodingGlyphNames(9)[65], ".notdef");
    EXPECT_EQ(GetEncodingGlyphNames(-1)[0], ".notdef");
}

TEST(FontConst, UnicodeLabelsOnlyForSymbol) {
    const auto Labels = GetEncodingUnicodeLabels(SymbolEncodingID);
    EXPECT_EQ(Labels[65], "U+0391");
    // Symbol code 68 carries U+2206, the first value the glyph list gives Delta.
    EXPECT_EQ(Labels[68], "U+2206");
    EXPECT_EQ(Labels[160], "U+20AC");
    EXPECT_EQ(Labels[127], "");
    // Only the Symbol encoding has labels; the other encodings give empty strings.
    EXPECT_EQ(GetEncodingUnicodeLabels(WinAnsiEncodingID)[65], "");
}

TEST(FontConst, SetsHaveTheirPublishedSizesAndOrder) {
    ASSERT_EQ(LatinGlyphs().size(), 229u);
    EXPECT_STREQ(LatinGlyphs().front().Name, "A");
    EXPECT_STREQ(LatinGlyphs()[1].Name, "AE");
    EXPECT_STREQ(LatinGlyphs()[227].Name, "zcaron");
    EXPECT_STREQ(LatinGlyphs().back().Name, "zero");
    // Strictly increasing byte order also rules out duplicate names; "zcaron" sorts before "zero",
    // which is why "zero" comes last.
    for (size_t I = 1; I < LatinGlyphs().size(); ++I)
        EXPECT_LT(std::string_view(LatinGlyphs()[I - 1].Name), std::string_view(LatinGlyphs()[I].Name));

    ASSERT_EQ(SymbolGlyphs().size(), 189u);
    const char* First[] = {"Alpha", "Beta", "Chi", "Delta", "Epsilon", "Eta", "Euro", "Gamma"};
    for (size_t I = 0; I < std::size(First); ++I) EXPECT_STREQ(SymbolGlyphs()[I].Name, First[I]);
    // The pieces of a parenthesis follow it from top to bottom.
    std::vector<std::string> Names;
    for (const TSymbolGlyph& Glyph : SymbolGlyphs()) Names.push_back(Glyph.Name);
    const auto Paren = std::find(Names.begin(), Names.end(), "parenleft");
    // Stops the test if "parenleft" is missing or fewer than three names follow it, before the
    // four-name slice is built.
    ASSERT_LE(Paren + 4, Names.end());
    EXPECT_EQ(std::vector<std::string>(Paren, Paren + 4),
              (std::vector<std::string>{"parenleft", "parenlefttp", "parenleftex", "parenleftbt"}));

    EXPECT_STREQ(ExpertGlyphs().front().Name, "AEsmall");
    EXPECT_STREQ(ExpertGlyphs().back().Name, "zerosuperior");
}

TEST(FontConst, StandardFontWidths) {
    const auto Width = [](int32_t Font, const char* Name) {
        // StandardGlyphIndex is 1-based, with 0 for a name it does not know, so subtracting one
        // gives LatinGlyphWidth's 0-based index.
        return LatinGlyphWidth(Font, StandardGlyphIndex(Name) - 1);
    };
    EXPECT_EQ(Width(5, "A"), 667);
    EXPECT_EQ(Width(5, "AE"), 1000);
    EXPECT_EQ(Width(5, "Euro"), 556);
    EXPECT_EQ(Width(5, "space"), 278);
    EXPECT_EQ(Width(5, "fraction"), 167);  // Adobe's metric; URW's clone has 278
    EXPECT_EQ(Width(9, "A"), 722);
    // Fonts 1 to 4 are monospaced: each of the 229 glyphs is 600 wide.
    for (int32_t Font = 1; Font <= 4; ++Font)
        for (int32_t Glyph = 0; Glyph < 229; ++Glyph) ASSERT_EQ(LatinGlyphWidth(Font, Glyph), 600);
    // Font 13 has no Latin widths, and glyph 229 is one past the last index; both give 0.
    EXPECT_EQ(LatinGlyphWidth(13, 0), 0);
    EXPECT_EQ(LatinGlyphWidth(5, 229), 0);
    EXPECT_EQ(ZapfDingbatsWidth(33), 974);
    // ZapfDingbats widths are looked up by character code; codes 127 and 255 give 0.
    EXPECT_EQ(ZapfDingbatsWidth(32), 278);
    EXPECT_EQ(ZapfDingbatsWidth(127), 0);
    EXPECT_EQ(ZapfDingbatsWidth(255), 0);

    TGlyphNames Names;
    Names[65] = "A";
    Names[66] = "foo";
    std::array<double, 256> Widths{};
    // Every one of the 256 codes is filled. Names outside the font's glyph set, including empty
    // ones, get 750.
    GetStandardFontWidths(5, Names, Widths);
    EXPECT_EQ(Widths[65], 667);
    EXPECT_EQ(Widths[66], 750);
    EXPECT_EQ(Widths[0], 750);  // an empty name is no glyph of the set
    Names[65] = "Alpha";
    // For font 13 the name is looked up in the Symbol set, so "Alpha" gets its Symbol width of
    // 722.
    GetStandardFontWidths(13, Names, Widths);
    EXPECT_EQ(Widths[65], 722);
    EXPECT_EQ(Widths[66], 750);
    Widths.fill(1);
    // With font 14 the checked entry keeps the value the caller put there.
    GetStandardFontWidths(14, Names, Widths);
    EXPECT_EQ(Widths[65], 1);
}

// The URW fonts carry the same metrics as Adobe's standard fonts; every Latin width agrees but the one
// fraction whose Adobe value the table keeps.
TEST(FontConst, WidthsAgreeWithTheMetricCompatibleAFMs) {
    if (!std::filesystem::exists(kUrwAfmFolder)) GTEST_SKIP() << "fonts-urw-base35 not installed";
    const char* Files[] = {"NimbusMonoPS-Regular", "NimbusMonoPS-Bold", "NimbusMonoPS-BoldItalic",
                           "NimbusMonoPS-Italic", "NimbusSans-Regular", "NimbusSans-Bold",
                           "NimbusSans-BoldItalic", "NimbusSans-Italic", "NimbusRoman-Regular",
                           "NimbusRoman-Bold", "NimbusRoman-Italic", "NimbusRoman-BoldItalic"};
    // Matches standard AFM character-metric lines; -? admits the code -1 of glyphs the font leaves
    // unencoded.
    const std::regex Metric(R"(C (-?\d+) ; WX (\d+) ; N (\S+) ;)");
    for (int32_t Font = 1; Font <= 12; ++Font) {
        std::map<std::string, int> Afm;
        // Font N reads Files[N - 1]. Fonts 1 to 4 are the monospaced family, 5 to 8 the sans
        // family and 9 to 12 the roman family; the roman files run Regular, Bold, Italic,
        // BoldItalic.
        const std::string Text = ReadText(std::string(kUrwAfmFolder) + Files[Font - 1] + ".afm");
        for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Metric); It != std::sregex_iterator(); ++It)
            Afm[(*It)[3]] = std::stoi((*It)[2]);
        for (size_t I = 0; I < LatinGlyphs().size(); ++I) {
            const std::string Name = LatinGlyphs()[I].Name;
            // Fonts 5 to 8 are the sans family, whose "fraction" width the table keeps apart from
            // the AFM value (see the width test above).
            if (Name == "fraction" && Font >= 5 && Font <= 8) continue;
            // Afm[Name] inserts 0 for a glyph the AFM lacks, so a missing glyph fails unless the
            // table's width is also 0.
            EXPECT_EQ(LatinGlyphWidth(Font, static_cast<int32_t>(I)), Afm[Name]) << Files[Font - 1] << " " << Name;
        }
    }
}

TEST(FontConst, LookupsBetweenNamesUnicodeAndWinAnsi) {
    EXPECT_EQ(StandardGlyphIndex("A"), 1);
    // The index of the last glyph equals the set size of 229, since indices start at 1.
    EXPECT_EQ(StandardGlyphIndex("zero"), 229);
    EXPECT_EQ(StandardGlyphIndex("Alpha"), 0);
    EXPECT_EQ(StandardGlyphIndex(""), 0);
    EXPECT_EQ(UnicodeToWinAnsiChar(0xFB01), 0);  // fi: Latin, but no WinAnsi code
    EXPECT_EQ(UnicodeToWinAnsiChar(0x20AC), 128);
    EXPECT_EQ(UnicodeToWinAnsiChar(0x0041), 65);
    EXPECT_EQ(UnicodeToWinAnsiChar(0x0391), 0);
    EXPECT_EQ(UnicodeToGlyphName(0x0391), "Alpha");
    EXPECT_EQ(UnicodeToGlyphName(0x0041), "A");
    EXPECT_EQ(UnicodeToGlyphName(0x3042), "");

    TGlyphNames Names;
    Names[1] = "A";
    Names[2] = "CID:233";   // é has WinAnsi 233
    Names[3] = "CID:x";     // not a number: no character, no failure
    Names[4] = "CID:99999999999";
    Names[5] = "CID:-5";
    Names[6] = "Euro";
    // Each entry is a one-byte string. A "CID:" name takes its number as the byte, and names with
    // no WinAnsi code give a single NUL, whether the number is missing, too large or negative.
    const auto Bytes = GlyphNamesToWinAnsi(Names);
    EXPECT_EQ(Bytes[1], "A");
    EXPECT_EQ(Bytes[2], "\xE9");
    for (int Code : {0, 3, 4, 5}) EXPECT_EQ(Bytes[Code], std::string(1, '\0')) << Code;
    EXPECT_EQ(Bytes[6], "\x80");
    const auto Characters = GlyphNamesToUnicode(Names);
    EXPECT_EQ(Characters[1], u"A");
    // The Unicode direction does not read "CID:" numbers: "CID:233" gives U+0000 rather than é.
    EXPECT_EQ(Characters[2], std::u16string(1, u'\0'));
    EXPECT_EQ(Characters[6], u"\u20AC");
}

// Every value of either set answers as a walk of the Latin set, then the Symbol set, finds it.
TEST(FontConst, ReverseLookupsFindTheFirstGlyphOfAValue) {
    // The values include 0, a character in neither set, and 0xFFFF, on top of every value both
    // sets hold.
    std::vector<uint16_t> Values = {0, 0x3042, 0xFFFF};
    for (const TLatinGlyph& Glyph : LatinGlyphs()) Values.push_back(Glyph.Unicode);
    for (const TSymbolGlyph& Glyph : SymbolGlyphs()) Values.push_back(Glyph.Unicode);
    for (const uint16_t Value : Values) {
        std::string Name;
        int WinAnsi = 0;
        bool Latin = false;
        for (const TLatinGlyph& Glyph : LatinGlyphs())
            if (Glyph.Unicode == Value) {
                Name = Glyph.Name;
                // A negative WinAnsi field means "no code"; clamping it to 0 matches the 0 that
                // UnicodeToWinAnsiChar returns for none.
                WinAnsi = std::max<int>(Glyph.WinAnsi, 0);
                Latin = true;
                break;
            }
        // The Symbol set is searched only when no Latin glyph matched, so on values both sets
        // share the Latin name wins.
        if (!Latin)
            for (const TSymbolGlyph& Glyph : SymbolGlyphs())
                if (Glyph.Unicode == Value) {
                    Name = Glyph.Name;
                    break;
                }
        EXPECT_EQ(UnicodeToGlyphName(Value), Name) << Value;
        EXPECT_EQ(UnicodeToWinAnsiChar(Value), WinAnsi) << Value;
    }
}

TEST(FontConst, ApplyDifferencesWalksNumbersAndNames) {
    TPDFStructure S;
    TGlyphNames Names = GetEncodingGlyphNames(WinAnsiEncodingID);
    // A number sets the next code and each name takes that code, then moves it on by one. Here 300
    // and -4 start runs whose names are dropped, "/past" would fall at 256 and is dropped, the
    // string is skipped, and 1.6 rounds to code 2.
    ApplyDifferences(Names, PDFCast<TPDFArray>(S.ParseObject("[ 65 /Alpha /Beta 300 /X /Y -4 /Z 255 /last /past (s) 1.6 /two ]")));
    EXPECT_EQ(Names[65], "Alpha");
    EXPECT_EQ(Names[66], "Beta");
    // Codes the array never reaches keep the base encoding's names.
    EXPECT_EQ(Names[67], "C");
    EXPECT_EQ(Names[255], "last");
    EXPECT_EQ(Names[2], "two");  // 1.6 rounds to 2
    EXPECT_EQ(Names[0], ".notdef");
    // A null array leaves the names unchanged.
    ApplyDifferences(Names, nullptr);
    EXPECT_EQ(Names[65], "Alpha");
}

TEST(FontConst, FallbackFontIsATrueTypeDingbatsFont) {
    const std::string Font = GetFallbackTrueTypeFont();
    ASSERT_FALSE(Font.empty());
    // A second call returns the same bytes.
    EXPECT_EQ(GetFallbackTrueTypeFont(), Font);
    TPDFTrueTypeParser Parser;
    Parser.LoadFromString(Font);
    ASSERT_TRUE(Parser.IsLoaded());
    EXPECT_EQ(Parser.GetGlyphCount(), 205);
    EXPECT_EQ(Parser.GetHeadFields().UnitsPerEm, 2048);
    // A CFF offset of 0 goes with glyf outlines, which the contour counts below rely on.
    EXPECT_EQ(Parser.GetCFFOffset(), 0u);
    EXPECT_TRUE(Parser.Warnings().empty());
    // Every ZapfDingbats glyph is there under its own name, with an outline.
    for (const char* Name : {"a1", "a191", "a71", "a120", "space"}) {
        const int32_t Glyph = Parser.FindGlyphByName(Name);
        ASSERT_GT(Glyph, 0) << Name;
        // "space" has no outline, so only its presence is checked.
        if (std::string_view(Name) != "space") {
            EXPECT_GT(Parser.GetGlyphHeader(Glyph).ContourCount, 0) << Name;
        }
    }
    // Both platform-3 cmap subtables, encodings 1 and 0, must be present.
    EXPECT_GE(Parser.FindEncoding(3, 1), 0);
    EXPECT_GE(Parser.FindEncoding(3, 0), 0);
}

TEST(FontConst, ResourcesByID) {
    // 4711 is an ID with no resource; both calls give empty results rather than failing.
    EXPECT_TRUE(GetBuiltInResourceData(4711).empty());
    EXPECT_TRUE(LoadBuiltInResource(4711).empty());
    for (int32_t Id : {15902, 15903}) {
        EXPECT_FALSE(GetBuiltInResourceData(Id).empty()) << Id;
        EXPECT_FALSE(LoadBuiltInResource(Id).empty()) << Id;
    }
}

TEST(FontConst, InstalledFamiliesAreSortedOnceEach) {
    const TDravikStringList& All = GetInstalledFontFamilies(1);
    ASSERT_GT(All.Count(), 0);
    int32_t Index = 0;
    EXPECT_TRUE(All.Find("Liberation Sans", Index));
    EXPECT_TRUE(All.Find("DejaVu Sans", Index));
    // A strictly increasing byte comparison proves the list is sorted and holds no duplicates.
    for (int32_t I = 1; I < All.Count(); ++I) EXPECT_LT(ByteCompareText(All.GetString(I - 1), All.GetString(I)), 0);
    // The same reference comes back for the same charset, so the list is built once and kept.
    EXPECT_EQ(&GetInstalledFontFamilies(1), &All);
    // Charset 128 is the one CodePageToCharset gives for code page 932.
    const TDravikStringList& Japanese = GetInstalledFontFamilies(128);
    EXPECT_TRUE(Japanese.Find("IPAGothic", Index) || Japanese.Find("IPAMincho", Index));
    FinalizeFontConstUnit();
    // After the unit is finalized, asking again builds a filled list once more.
    EXPECT_GT(GetInstalledFontFamilies(1).Count(), 0);
}

}  // namespace
}  // namespace brinvale
