// The TrueType reader: its tables against fontTools on the pinned fonts, the format's edge cases on small
// fonts assembled here byte by byte, and damaged fonts made by tests/fixtures/truetype/make_fixtures.py.
#include "pdf/core/DravikTrueTypeParser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "FontFacts.h"
#include "TestSupport.h"
#include "platform/PlatformFonts.h"

namespace brinvale {
namespace {

using testsupport::Fact;
using testsupport::FontFacts;

// Big-endian bytes for the fonts assembled in the tests.
std::string U16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string U32(uint32_t v) { return U16(v >> 16) + U16(v & 0xFFFF); }

// An sfnt of the given tables (in tag order, each padded to four bytes); version "\0\1\0\0" or "OTTO".
std::string BuildFont(const std::map<std::string, std::string>& tables, const std::string& version = std::string("\0\1\0\0", 4)) {
    std::string directory = version + U16(static_cast<uint32_t>(tables.size())) + U16(0) + U16(0) + U16(0);
    std::string body;
    uint32_t offset = 12 + 16 * static_cast<uint32_t>(tables.size());
    for (const auto& [tag, bytes] : tables) {
        directory += tag + U32(0) + U32(offset + static_cast<uint32_t>(body.size())) + U32(static_cast<uint32_t>(bytes.size()));
        body += bytes;
        body.append((4 - bytes.size() % 4) % 4, '\0');
    }
    return directory + body;
}

std::string Head(uint16_t unitsPerEm, int16_t indexToLocFormat = 0) {
    return U32(0x00010000) + U32(0x00018000) + U32(0) + U32(0x5F0F3CF5) + U16(3) + U16(unitsPerEm) + U32(0) +
           U32(111) + U32(0) + U32(222) + U16(0xFFF6) + U16(0xFFEC) + U16(500) + U16(700) + U16(1) + U16(8) +
           U16(2) + U16(static_cast<uint16_t>(indexToLocFormat)) + U16(0);
}
std::string Maxp(uint16_t glyphs) { return U32(0x00005000) + U16(glyphs); }
std::string Hhea(uint16_t metrics) {
    return U32(0x00010000) + U16(1854) + U16(static_cast<uint16_t>(-434)) + U16(67) + U16(2740) + U16(0) + U16(0) +
           U16(2666) + U16(1) + U16(0) + U16(0) + std::string(10, '\0') + U16(metrics);
}
std::string Hmtx(const std::vector<uint16_t>& widths) {
    std::string out;
    for (uint16_t w : widths) out += U16(w) + U16(0);
    return out;
}
// A cmap with one subtable per record, each record's subtable given as bytes.
std::string Cmap(const std::vector<std::tuple<uint16_t, uint16_t, std::string>>& records) {
    std::string head = U16(0) + U16(static_cast<uint32_t>(records.size()));
    std::string body;
    const uint32_t base = 4 + 8 * static_cast<uint32_t>(records.size());
    for (const auto& [platform, encoding, subtable] : records) {
        head += U16(platform) + U16(encoding) + U32(base + static_cast<uint32_t>(body.size()));
        body += subtable;
    }
    return head + body;
}
// A format 4 subtable of segments (start, end, delta, range offset) with the closing 0xFFFF segment added.
std::string Format4(std::vector<std::array<int32_t, 4>> segments, const std::vector<uint16_t>& glyphArray = {}) {
    segments.push_back({0xFFFF, 0xFFFF, 1, 0});
    const auto n = static_cast<uint32_t>(segments.size());
    std::string arrays;
    for (const auto& s : segments) arrays += U16(s[1]);
    arrays += U16(0);
    for (const auto& s : segments) arrays += U16(s[0]);
    for (const auto& s : segments) arrays += U16(static_cast<uint16_t>(s[2]));
    for (const auto& s : segments) arrays += U16(s[3]);
    for (uint16_t g : glyphArray) arrays += U16(g);
    return U16(4) + U16(14 + static_cast<uint32_t>(arrays.size())) + U16(0) + U16(n * 2) + U16(0) + U16(0) + U16(0) + arrays;
}

TPDFTrueTypeParser Parse(const std::string& data) {
    TPDFTrueTypeParser parser;
    parser.LoadFromString(data);
    return parser;
}

std::string PinnedFont(const std::u16string& family, bool bold = false) {
    TPlatformFont font;
    font.Name = family;
    font.Style.Bold = bold;
    auto installed = TInstalledFont::Select(font);
    return installed ? installed->Face().FilePath : std::string();
}

int Int(const std::vector<std::string>& words, size_t i) { return std::stoi(words.at(i)); }

TEST(DravikTrueTypeParserTest, TablesAgreeWithFontTools) {
    if (!testsupport::HaveFontTools()) GTEST_SKIP() << "fontTools is not installed";
    for (const auto& [family, bold] : {std::pair{u"Liberation Sans", false}, {u"DejaVu Sans", true},
                                       {u"IPAGothic", false}, {u"Nimbus Sans", false}, {u"Liberation Mono", false}}) {
        const std::string path = PinnedFont(family, bold);
        SCOPED_TRACE(path);
        const auto facts = FontFacts(path);
        ASSERT_TRUE(facts);
        TPDFTrueTypeParser parser;
        TMemoryStream stream(testsupport::ReadFileBytes(path));
        parser.LoadFromStream(stream);
        ASSERT_TRUE(parser.IsLoaded());
        EXPECT_TRUE(parser.Warnings().empty()) << parser.Warnings().front().Text;

        const TPDFTTHeadFields head = parser.GetHeadFields();
        const int upem = Int(Fact(*facts, "unitsPerEm"), 0);
        EXPECT_EQ(head.UnitsPerEm, upem);
        EXPECT_EQ(head.Flags, Int(Fact(*facts, "headFlags"), 0));
        const auto box = Fact(*facts, "headBox");
        EXPECT_EQ((std::vector{head.XMin, head.YMin, head.XMax, head.YMax}),
                  (std::vector{Int(box, 0), Int(box, 1), Int(box, 2), Int(box, 3)}));
        EXPECT_EQ(head.MacStyle, Int(Fact(*facts, "macStyle"), 0));
        EXPECT_EQ(parser.GetGlyphCount(), Int(Fact(*facts, "numGlyphs"), 0));

        const auto hhea = Fact(*facts, "hhea");
        const TPDFTThheaFields h = parser.GetHheaFields();
        const auto scaled = [&](size_t i) { return Int(hhea, i) * 1000 / upem; };  // truncating toward 0
        EXPECT_EQ((std::vector{h.Ascender, h.Descender, h.LineGap, h.AdvanceWidthMax, h.MinLeftSideBearing,
                               h.MinRightSideBearing, h.XMaxExtent}),
                  (std::vector{scaled(0), scaled(1), scaled(2), scaled(3), scaled(4), scaled(5), scaled(6)}));
        EXPECT_EQ((std::vector{h.CaretSlopeRise, h.CaretSlopeRun, h.CaretOffset, h.MetricsCount}),
                  (std::vector{Int(hhea, 7), Int(hhea, 8), Int(hhea, 9), Int(hhea, 10)}));

        const auto post = Fact(*facts, "post");
        EXPECT_EQ(parser.GetPostFields().Version, std::stod(post[0]));
        EXPECT_EQ(parser.GetPostFields().ItalicAngle, std::stod(post[1]));
        EXPECT_EQ(parser.GetPostFields().UnderlinePosition, Int(post, 2));
        EXPECT_EQ(parser.GetPostFields().UnderlineThickness, Int(post, 3));
        EXPECT_EQ(parser.GetPostFields().FixedPitch, static_cast<uint32_t>(Int(post, 4)));
        if (std::stod(post[0]) != 3.0) {
            const auto names = Fact(*facts, "glyphName");
            const int last = parser.GetGlyphCount() - 1;
            const int ids[] = {0, 1, 2, 3, 10, last};
            for (size_t k = 0; k < names.size(); ++k) {
                EXPECT_EQ(parser.GetGlyphNames().at(ids[k]), names[k]);
                EXPECT_EQ(parser.FindGlyphByName(names[k]), ids[k]) << names[k];
            }
        }

        // Every character-map subtable: its format, its number of codes and a sample of pairs.
        size_t records = 0;
        for (const auto& line : *facts) {
            if (line[0] != "cmap") continue;
            const TPDFTTEncodingRecord& record = parser.GetEncodings().at(records++);
            EXPECT_EQ(record.PlatformID, Int(line, 1));
            EXPECT_EQ(record.EncodingID, Int(line, 2));
            EXPECT_EQ(record.Format, Int(line, 3));
            if (record.Format != 0 && record.Format != 4 && record.Format != 6) {
                EXPECT_TRUE(record.Codes.empty());
                continue;
            }
            std::map<int, int> pairs;
            for (size_t i = 0; i < record.Codes.size(); ++i)
                if (record.GlyphIndexes[i] != 0) pairs[record.Codes[i]] = record.GlyphIndexes[i];  // fontTools lists no glyph 0
            EXPECT_EQ(static_cast<int>(pairs.size()), Int(line, 4)) << record.PlatformID << "/" << record.EncodingID;
            for (size_t k = 5; k < line.size(); ++k) {
                const auto colon = line[k].find(':');
                const int code = std::stoi(line[k].substr(0, colon)), glyph = std::stoi(line[k].substr(colon + 1));
                EXPECT_EQ(pairs[code], glyph) << "code " << code;
            }
        }
        EXPECT_EQ(records, parser.GetEncodings().size());
        EXPECT_EQ(parser.FindEncoding(3, 1) >= 0, true);

        const auto widths = Fact(*facts, "widths");
        const int step = Int(Fact(*facts, "widthStep"), 0);
        for (size_t k = 1; k < widths.size(); ++k) {
            const int glyph = static_cast<int>(k - 1) * step;
            EXPECT_EQ(parser.GetGlyphWidth(glyph), Int(widths, k) * 1000 / upem) << "glyph " << glyph;
        }

        const auto cff = Fact(*facts, "cff");
        EXPECT_EQ(parser.GetCFFOffset(), cff.empty() ? 0u : static_cast<uint32_t>(std::stoul(cff[0])));
        if (!cff.empty()) {
            EXPECT_EQ(parser.GetGlyphHeader(5).ContourCount, 0);
        }
    }
}

TEST(DravikTrueTypeParserTest, GlyphRecordsAgreeWithFontTools) {
    if (!testsupport::HaveFontTools()) GTEST_SKIP() << "fontTools is not installed";
    const std::string fixture = std::string(BRINVALE_FIXTURES) + "/truetype/fonts/alpha.ttf";
    for (const auto& [path, glyphs] : {std::pair{PinnedFont(u"Liberation Sans"), std::string("0 3 36 50 82 138 2000 2619")},
                                       {PinnedFont(u"IPAMincho"), std::string("1 100 5000 12000")},
                                       {fixture, std::string("0 1 2 3 10 20 36 38 73 76 77")}}) {
        SCOPED_TRACE(path);
        const auto facts = FontFacts(path, 0, "glyph " + glyphs);
        ASSERT_TRUE(facts);
        const TPDFTrueTypeParser parser = Parse(testsupport::ReadFileBytes(path));
        TPDFTTglyfTable glyph;
        size_t component = 0;
        bool sawComposite = false;
        for (const auto& line : *facts) {
            if (line[0] == "glyph") {
                glyph = parser.GetGlyphHeader(Int(line, 1));
                component = 0;
                EXPECT_TRUE(glyph.Damage.empty());
                if (line[2] == "empty") {
                    EXPECT_EQ(glyph.ContourCount, 0);
                    EXPECT_TRUE(glyph.Points.empty() && glyph.Components.empty());
                    continue;
                }
                EXPECT_EQ((std::vector{glyph.XMin, glyph.YMin, glyph.XMax, glyph.YMax}),
                          (std::vector{Int(line, 3), Int(line, 4), Int(line, 5), Int(line, 6)}));
                if (line[2] == "composite") {
                    sawComposite = true;
                    EXPECT_EQ(glyph.ContourCount, 0);
                    continue;
                }
                std::vector<uint16_t> ends;
                for (size_t k = 8; k < line.size(); ++k) ends.push_back(static_cast<uint16_t>(Int(line, k)));
                EXPECT_EQ(glyph.ContourEnds, ends);
                EXPECT_EQ(glyph.ContourCount, static_cast<int32_t>(ends.size()));
            } else if (line[0] == "points") {
                ASSERT_EQ(glyph.Points.size(), line.size() - 1);
                for (size_t p = 0; p < glyph.Points.size(); ++p) {
                    const auto text = std::to_string(glyph.Points[p].X) + "," + std::to_string(glyph.Points[p].Y) + "," +
                                      std::to_string(glyph.Flags[p] & 1);
                    EXPECT_EQ(text, line[p + 1]) << "point " << p;
                }
            } else if (line[0] == "component") {
                ASSERT_LT(component, glyph.Components.size());
                const TPDFTTComponent& c = glyph.Components[component++];
                EXPECT_EQ(c.GlyphIndex, Int(line, 1));
                EXPECT_EQ(c.Argument1, Int(line, 2));
                EXPECT_EQ(c.Argument2, Int(line, 3));
                EXPECT_DOUBLE_EQ(c.XScale, std::stod(line[4]));
                EXPECT_DOUBLE_EQ(c.Scale01, std::stod(line[5]));
                EXPECT_DOUBLE_EQ(c.Scale10, std::stod(line[6]));
                EXPECT_DOUBLE_EQ(c.YScale, std::stod(line[7]));
            }
        }
        EXPECT_TRUE(sawComposite || path != fixture);
    }
}

TEST(DravikTrueTypeParserTest, OpenTypeWithCffHasNoGlyphRecords) {
    const std::string cff = "\x01\x00\x04\x01" + std::string(40, '\x8b');
    const auto parser = Parse(BuildFont({{"CFF ", cff}, {"head", Head(1000)}, {"maxp", Maxp(7)}}, "OTTO"));
    ASSERT_TRUE(parser.IsLoaded());
    EXPECT_EQ(parser.GetCFFOffset(), parser.GetDirectory().at(parser.FindTable("CFF ")).Offset);
    EXPECT_NE(parser.GetCFFOffset(), 0u);
    EXPECT_EQ(parser.FindTable("glyf"), -1);
    EXPECT_EQ(parser.GetGlyphCount(), 7);
    EXPECT_EQ(parser.GetGlyphHeader(3).ContourCount, 0);
    EXPECT_EQ(parser.GetSfntVersion(), 0x4F54544F / 65536.0);
}

TEST(DravikTrueTypeParserTest, WithoutHeadTheEmIs2048) {
    std::vector<uint16_t> widths(300);
    for (size_t i = 0; i < widths.size(); ++i) widths[i] = static_cast<uint16_t>(1000 + i);
    widths[5] = 1229;
    const auto parser = Parse(BuildFont({{"maxp", Maxp(600)}, {"hhea", Hhea(300)}, {"hmtx", Hmtx(widths)}}));
    EXPECT_EQ(parser.GetHeadFields().UnitsPerEm, 2048);
    EXPECT_EQ(parser.GetGlyphWidth(5), 600);  // 1229 × 1000 div 2048
    EXPECT_EQ(parser.GetHheaFields().Ascender, 905);
    EXPECT_EQ(parser.GetHheaFields().Descender, -211);  // truncated toward 0
    EXPECT_EQ(parser.GetGlyphWidth(500), parser.GetGlyphWidth(299));
    EXPECT_EQ(parser.GetGlyphWidth(299), (1000 + 299) * 1000 / 2048);
    EXPECT_EQ(parser.GetGlyphWidth(-1), parser.GetGlyphWidth(299));
}

// Bearings of the full metrics, then of the glyphs after them, which hmtx lists on their own.
TEST(DravikTrueTypeParserTest, LeftSideBearings) {
    const std::string hmtx = U16(500) + U16(static_cast<uint16_t>(-20)) + U16(600) + U16(30) + U16(40) + U16(50);
    const auto parser = Parse(BuildFont({{"head", Head(1000)}, {"maxp", Maxp(5)}, {"hhea", Hhea(2)}, {"hmtx", hmtx}}));
    const int32_t expected[] = {-20, 30, 40, 50};
    for (int32_t g = 0; g < 4; ++g) {
        int32_t bearing = 99;
        EXPECT_TRUE(parser.GetLeftSideBearing(g, bearing)) << g;
        EXPECT_EQ(bearing, expected[g]) << g;
    }
    int32_t bearing = 99;
    EXPECT_FALSE(parser.GetLeftSideBearing(4, bearing)) << "the table ends before glyph 4's bearing";
    EXPECT_FALSE(parser.GetLeftSideBearing(-1, bearing));
    EXPECT_EQ(bearing, 99);
    EXPECT_EQ(parser.GetGlyphWidth(3), 600) << "glyphs past the full metrics take the last advance";
    // Four full metrics asked for, three there: the glyphs past them have no bearing.
    const auto cut = Parse(BuildFont({{"head", Head(1000)}, {"maxp", Maxp(5)}, {"hhea", Hhea(4)}, {"hmtx", hmtx}}));
    EXPECT_TRUE(cut.GetLeftSideBearing(2, bearing));
    EXPECT_EQ(bearing, 50);
    EXPECT_FALSE(cut.GetLeftSideBearing(3, bearing));
}

TEST(DravikTrueTypeParserTest, CharacterMapSubtables) {
    const std::string format0 = U16(0) + U16(262) + U16(0) + std::string(65, '\0') + "\x07" + std::string(190, '\x02');
    const std::string format6 = U16(6) + U16(16) + U16(0) + U16(0x41) + U16(3) + U16(9) + U16(8) + U16(7);
    const std::string format12 = U16(12) + U16(0) + U32(28) + U32(0) + U32(1) + U32(0x1F600) + U32(0x1F600) + U32(5);
    const auto parser = Parse(BuildFont(
        {{"head", Head(2048)},
         {"maxp", Maxp(100)},
         {"cmap", Cmap({{3, 1, Format4({{0x20, 0x7E, -29, 0}})},
                        {1, 0, format0},
                        {3, 1, Format4({{0x30, 0x32, 0, 0}})},
                        {3, 10, format12},
                        {0, 3, format6},
                        // range offset into the glyph index array: codes 0x61..0x63 read entries 0..2
                        {3, 0, Format4({{0x61, 0x63, 5, 4}}, {10, 0, 12})}})}}));
    EXPECT_EQ(parser.FindEncoding(3, 1), 2);  // the last of two (3, 1) records
    EXPECT_EQ(parser.FindEncoding(9, 9), -1);

    const TPDFTTEncodingRecord first = parser.GetEncodingRecord(0);
    ASSERT_EQ(first.Codes.size(), 0x7Fu - 0x20u);
    EXPECT_EQ(first.Codes[0x41 - 0x20], 0x41);
    EXPECT_EQ(first.GlyphIndexes[0x41 - 0x20], 36);
    EXPECT_EQ(first.Format, 4);

    const TPDFTTEncodingRecord mac = parser.GetEncodingRecord(1);
    ASSERT_EQ(mac.Codes.size(), 256u);
    EXPECT_EQ(mac.GlyphIndexes[65], 7);
    EXPECT_EQ(mac.GlyphIndexes[200], 2);
    EXPECT_TRUE(parser.GetEncodingRecord(3).Codes.empty());  // format 12: no pairs
    EXPECT_EQ(parser.GetEncodingRecord(3).Format, 12);
    const TPDFTTEncodingRecord six = parser.GetEncodingRecord(4);
    EXPECT_EQ(six.Codes, (std::vector<uint16_t>{0x41, 0x42, 0x43}));
    EXPECT_EQ(six.GlyphIndexes, (std::vector<uint16_t>{9, 8, 7}));
    const TPDFTTEncodingRecord ranged = parser.GetEncodingRecord(5);
    EXPECT_EQ(ranged.Codes, (std::vector<uint16_t>{0x61, 0x62, 0x63}));
    EXPECT_EQ(ranged.GlyphIndexes, (std::vector<uint16_t>{15, 0, 17}));  // entry + delta; an entry of 0 stays 0

    const TPDFTTEncodingRecord outside = parser.GetEncodingRecord(6);
    EXPECT_EQ(outside.PlatformID, 0);
    EXPECT_TRUE(outside.Codes.empty());
    EXPECT_TRUE(parser.GetEncodingRecord(-1).Codes.empty());
}

TEST(DravikTrueTypeParserTest, OverlappingSegmentsGiveEachCodeOnce) {
    // The first segment that holds a code maps it; later segments add only the codes left over.
    const auto parser = Parse(BuildFont({{"head", Head(1000)},
                                         {"maxp", Maxp(10)},
                                         {"cmap", Cmap({{3, 1, Format4({{0x40, 0x50, 1, 0}, {0x30, 0x60, 2, 0}, {0x45, 0x46, 3, 0}})}})}}));
    const TPDFTTEncodingRecord record = parser.GetEncodingRecord(0);
    std::map<int, int> pairs;
    for (size_t i = 0; i < record.Codes.size(); ++i) EXPECT_TRUE(pairs.emplace(record.Codes[i], record.GlyphIndexes[i]).second);
    EXPECT_EQ(pairs.size(), 0x61u - 0x30u);
    EXPECT_EQ(pairs[0x45], 0x46);
    EXPECT_EQ(pairs[0x30], 0x32);
    EXPECT_EQ(pairs[0x60], 0x62);
}

TEST(DravikTrueTypeParserTest, PostTableNames) {
    // Version 2.5: glyph 3 with offset +2 is standard name 5.
    const std::string post25 = U32(0x00025000) + std::string(28, '\0') + U16(5) + std::string("\0\0\0\x02\0", 5);
    auto parser = Parse(BuildFont({{"maxp", Maxp(5)}, {"post", post25}}));
    EXPECT_EQ(parser.GetGlyphNames().at(3), "quotedbl");
    EXPECT_EQ(parser.GetGlyphNames().at(0), "");  // 0 + 0 is not within 1..257
    EXPECT_EQ(parser.GetGlyphNames().at(1), ".null");
    EXPECT_EQ(parser.FindGlyphByName("quotedbl"), 3);
    EXPECT_EQ(parser.FindGlyphByName(""), -1);

    // Version 2.0: standard names by index, own names from 258 on, indexes past the glyphs read and dropped.
    const std::string post20 = U32(0x00020000) + std::string(28, '\0') + U16(5) + U16(0) + U16(259) + U16(36) +
                               U16(258) + U16(260) + "\x03one\x03two\x05three";
    parser = Parse(BuildFont({{"maxp", Maxp(4)}, {"post", post20}}));
    EXPECT_EQ(parser.GetGlyphNames(), (std::vector<std::string>{".notdef", "two", "A", "one"}));
    EXPECT_EQ(parser.GetPostNameCount(), 4);

    // Version 1.0: the standard order; version 3.0: no names.
    parser = Parse(BuildFont({{"maxp", Maxp(300)}, {"post", U32(0x00010000) + std::string(28, '\0')}}));
    EXPECT_EQ(parser.GetGlyphNames().at(257), "dcroat");
    EXPECT_EQ(parser.GetGlyphNames().at(258), "");
    EXPECT_EQ(parser.FindGlyphByName("A"), 36);
    parser = Parse(BuildFont({{"maxp", Maxp(3)}, {"post", U32(0x00030000) + std::string(28, '\0')}}));
    EXPECT_EQ(parser.GetPostNameCount(), 3);
    EXPECT_EQ(parser.FindGlyphByName(".notdef"), -1);
}

TEST(DravikTrueTypeParserTest, CompositeGlyphTransforms) {
    // Glyph 0: a simple triangle; glyph 1: two components, the first with a 2-by-2 transform and word
    // arguments, the second with none and byte arguments.
    // Flags: on the curve with x and y unchanged; x a positive byte; y a positive byte. Then the bytes.
    const std::string simple = U16(1) + U16(0) + U16(0) + U16(100) + U16(100) + U16(2) + U16(0) +
                               "\x31\x33\x35" + "\x64" + "\x32";
    const std::string composite = U16(0xFFFF) + U16(0) + U16(0) + U16(100) + U16(100) +
                                  U16(0x0001 | 0x0002 | 0x0080 | 0x0020) + U16(0) + U16(300) + U16(0xFFF6) +
                                  U16(0x4000) + U16(0x2000) + U16(0xE000) + U16(0x2000) +
                                  U16(0x0002) + U16(0) + "\x05\xFB";
    const std::string glyf = simple + std::string(simple.size() % 2, '\0') + composite;
    const uint16_t second = static_cast<uint16_t>((simple.size() + simple.size() % 2) / 2);
    const std::string loca = U16(0) + U16(second) + U16(static_cast<uint16_t>(glyf.size() / 2 + 1));
    const auto parser = Parse(BuildFont({{"head", Head(1000, 0)}, {"maxp", Maxp(2)}, {"loca", loca}, {"glyf", glyf + '\0'}}));

    const TPDFTTglyfTable triangle = parser.GetGlyphHeader(0);
    EXPECT_TRUE(triangle.Damage.empty()) << triangle.Damage;
    EXPECT_EQ(triangle.ContourCount, 1);
    ASSERT_EQ(triangle.Points.size(), 3u);
    EXPECT_EQ(triangle.Flags, (std::vector<uint8_t>{0x31, 0x33, 0x35}));
    EXPECT_EQ(triangle.Points[0], (TPDFTTPoint{0, 0}));
    EXPECT_EQ(triangle.Points[1], (TPDFTTPoint{100, 0}));
    EXPECT_EQ(triangle.Points[2], (TPDFTTPoint{100, 50}));

    const TPDFTTglyfTable glyph = parser.GetGlyphHeader(1);
    EXPECT_EQ(glyph.ContourCount, 0);
    ASSERT_EQ(glyph.Components.size(), 2u);
    const TPDFTTComponent& a = glyph.Components[0];
    EXPECT_EQ(a.Argument1, 300);
    EXPECT_EQ(a.Argument2, -10);
    EXPECT_EQ(a.XScale, 1.0);
    EXPECT_EQ(a.Scale01, 0.5);
    EXPECT_EQ(a.Scale10, -0.5);
    EXPECT_EQ(a.YScale, 0.5);
    const TPDFTTComponent& b = glyph.Components[1];
    EXPECT_EQ(b.Argument1, 5);
    EXPECT_EQ(b.Argument2, -5);
    EXPECT_EQ(b.XScale, 1.0);
    EXPECT_EQ(b.YScale, 1.0);
    EXPECT_EQ(b.Scale01, 0.0);
    EXPECT_EQ(b.Scale10, 0.0);

    EXPECT_EQ(parser.GetGlyphHeader(2).ContourCount, 0);
    EXPECT_TRUE(parser.GetGlyphHeader(-1).Points.empty());
}

TEST(DravikTrueTypeParserTest, WhatIsNotAFontLeavesTheParserEmpty) {
    for (const std::string& data : {std::string("%PDF-1.4"), std::string("\0\1\0", 3), std::string(100, 'x'),
                                    std::string("wOFF") + std::string(60, '\0')}) {
        const auto parser = Parse(data);
        EXPECT_FALSE(parser.IsLoaded());
        EXPECT_EQ(parser.FindTable("head"), -1);
        EXPECT_EQ(parser.FindEncoding(3, 1), -1);
        EXPECT_EQ(parser.GetGlyphCount(), 0);
        EXPECT_EQ(parser.GetGlyphWidth(3), 750);
        EXPECT_EQ(parser.GetCFFOffset(), 0u);
        EXPECT_EQ(parser.FindGlyphByName("A"), -1);
    }
    // "true" and "typ1" tags are fonts too; an empty stream is ignored and keeps what was loaded.
    EXPECT_TRUE(Parse("true" + U16(0) + U16(0) + U16(0) + U16(0)).IsLoaded());
    auto parser = Parse(BuildFont({{"maxp", Maxp(9)}}));
    TMemoryStream empty;
    parser.LoadFromStream(empty);
    EXPECT_EQ(parser.GetGlyphCount(), 9);
    parser.LoadFromString("nonsense");
    EXPECT_EQ(parser.GetGlyphCount(), 0);
}

TEST(DravikTrueTypeParserTest, RebasingAFaceOfACollection) {
    const std::string collection =
        testsupport::ReadFileBytes(std::string(BRINVALE_FIXTURES) + "/truetype/installed/BrinvaleTestPair.ttc");
    const uint32_t faceAt = (static_cast<uint8_t>(collection[16]) << 24) | (static_cast<uint8_t>(collection[17]) << 16) |
                            (static_cast<uint8_t>(collection[18]) << 8) | static_cast<uint8_t>(collection[19]);
    // The bytes from the face's directory to the end hold only the tables that lie behind the directory;
    // the pair shares tables, so rebasing them fails and leaves the bytes alone.
    std::string face = collection.substr(faceAt);
    const std::string before = face;
    TPDFTrueTypeParser parser;
    EXPECT_FALSE(parser.LoadAndRebase(face, faceAt));
    EXPECT_EQ(face, before);
    EXPECT_FALSE(parser.Warnings().empty());

    // A collection laid out face by face rebases into a font of its own.
    const std::string font = testsupport::ReadFileBytes(std::string(BRINVALE_FIXTURES) + "/truetype/fonts/alpha.ttf");
    const uint32_t shift = 0x1000;
    TPDFTrueTypeParser original;
    original.LoadFromString(font);
    std::string shifted = font;
    for (const auto& entry : original.GetDirectory()) {
        const std::string offset = U32(entry.Offset + shift);
        shifted.replace(static_cast<size_t>(entry.EntryPosition), 4, offset);
    }
    EXPECT_TRUE(parser.LoadAndRebase(shifted, shift));
    EXPECT_EQ(shifted, font);
    EXPECT_FALSE(parser.LoadAndRebase(shifted, 1u << 31));  // past every table
    std::string nonsense = "not a font";
    EXPECT_FALSE(parser.LoadAndRebase(nonsense, 0));
}

TEST(DravikTrueTypeParserTest, DamagedFontsFailClearly) {
    const std::string dir = std::string(BRINVALE_FIXTURES) + "/truetype/fonts/";
    const auto load = [&](const std::string& name) {
        TPDFTrueTypeParser parser;
        parser.LoadFromString(testsupport::ReadFileBytes(dir + name));
        return parser;
    };
    const auto warned = [](const TPDFTrueTypeParser& parser, const std::string& table) {
        for (const auto& w : parser.Warnings())
            if (w.Table == table) return true;
        return false;
    };
    const TPDFTrueTypeParser sound = load("alpha.ttf");
    ASSERT_TRUE(sound.IsLoaded());
    EXPECT_TRUE(sound.Warnings().empty());
    const int32_t glyphs = sound.GetGlyphCount();

    auto parser = load("damaged-upem0.ttf");
    EXPECT_EQ(parser.GetHeadFields().UnitsPerEm, 0);
    EXPECT_TRUE(warned(parser, "head"));
    EXPECT_EQ(parser.GetGlyphWidth(5), 0);
    EXPECT_EQ(parser.GetHheaFields().Ascender, 0);

    parser = load("damaged-loca-past-glyf.ttf");
    EXPECT_EQ(parser.GetGlyphHeader(0).Points, sound.GetGlyphHeader(0).Points);
    EXPECT_EQ(parser.GetGlyphHeader(5).ContourCount, 0);
    EXPECT_FALSE(parser.GetGlyphHeader(5).Damage.empty());

    parser = load("damaged-num-glyphs.ttf");
    EXPECT_EQ(parser.GetGlyphCount(), 65535);
    EXPECT_TRUE(warned(parser, "loca"));
    EXPECT_EQ(parser.GetGlyphHeader(60000).ContourCount, 0);
    EXPECT_EQ(parser.GetGlyphHeader(10).Points, sound.GetGlyphHeader(10).Points);

    parser = load("damaged-hmetrics.ttf");
    EXPECT_TRUE(warned(parser, "hmtx"));
    EXPECT_EQ(parser.GetGlyphWidth(10), sound.GetGlyphWidth(10));

    parser = load("damaged-num-tables.ttf");
    EXPECT_TRUE(parser.IsLoaded());
    EXPECT_EQ(parser.GetTableCount(), 65535);
    EXPECT_LT(parser.GetDirectory().size(), 1000u);

    parser = load("damaged-table-past-end.ttf");
    EXPECT_TRUE(warned(parser, "glyf"));
    for (int g = 0; g < glyphs; ++g) parser.GetGlyphHeader(g);

    parser = load("damaged-cmap-overlap.ttf");
    ASSERT_EQ(parser.GetEncodings().size(), 1u);
    EXPECT_EQ(parser.GetEncodings()[0].Codes.size(), 0xFFFFu);
    EXPECT_EQ(parser.GetEncodings()[0].GlyphIndexes[0x41], 0x44);

    parser = load("damaged-glyph-points.ttf");
    bool damagedGlyph = false;
    for (int g = 0; g < glyphs; ++g) damagedGlyph |= !parser.GetGlyphHeader(g).Damage.empty();
    EXPECT_TRUE(damagedGlyph);

    parser = load("damaged-post-names.ttf");
    EXPECT_TRUE(warned(parser, "post"));
    EXPECT_EQ(parser.GetPostNameCount(), glyphs);
    EXPECT_EQ(parser.FindGlyphByName("A"), -1);

    // A composite made of itself is read as it stands; drawing it is bounded by the drawer.
    parser = load("damaged-composite-loop.ttf");
    int selfMade = 0;
    for (int g = 0; g < glyphs; ++g) {
        const TPDFTTglyfTable glyph = parser.GetGlyphHeader(g);
        if (glyph.Components.size() == 2 && glyph.Components[0].GlyphIndex == g && glyph.Components[1].GlyphIndex == g)
            ++selfMade;
    }
    EXPECT_EQ(selfMade, 1);

    parser = load("damaged-truncated.ttf");
    EXPECT_TRUE(parser.IsLoaded());
    EXPECT_FALSE(parser.Warnings().empty());
    for (int g = 0; g < glyphs; ++g) parser.GetGlyphHeader(g);
    EXPECT_EQ(parser.GetGlyphHeader(3).Points.size(), 0u);
}

TEST(DravikTrueTypeParserTest, LimitsCapWhatADirectoryCanMultiply) {
    // One format 4 subtable listed by 200 records: pairs stop at the limit, with a warning.
    std::vector<std::tuple<uint16_t, uint16_t, std::string>> records;
    const std::string subtable = Format4({{0, 0xFFFE, 1, 0}});
    std::string cmap = U16(0) + U16(200);
    for (int i = 0; i < 200; ++i) cmap += U16(3) + U16(1) + U32(4 + 8 * 200);
    cmap += subtable;
    TPDFTrueTypeParser parser(TPDFTrueTypeLimits::ForFuzzing());
    parser.LoadFromString(BuildFont({{"head", Head(1000)}, {"maxp", Maxp(10)}, {"cmap", cmap}}));
    size_t pairs = 0;
    for (const auto& record : parser.GetEncodings()) pairs += record.Codes.size();
    EXPECT_LE(pairs, static_cast<size_t>(TPDFTrueTypeLimits::ForFuzzing().MaxCmapPairs));
    EXPECT_GT(pairs, 65534u);
    EXPECT_FALSE(parser.Warnings().empty());
    EXPECT_LE(parser.Warnings().size(), static_cast<size_t>(TPDFTrueTypeLimits::ForFuzzing().MaxWarnings));
}

}  // namespace
}  // namespace brinvale
