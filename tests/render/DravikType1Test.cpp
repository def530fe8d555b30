// Type 1 and CFF programs built byte by byte in the tests (Type1TestSupport.h): program parts, PFB
// segments, decryption, the command lists of both charstring interpreters and the hostile cases (deep
// subroutines, self-referring accents, broken INDEXes, huge stack arguments, operation budgets).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "pdf/core/DravikStructure.h"
#include "pdf/render/DravikType1.h"
#include "render/FunctionTestSupport.h"
#include "render/Type1TestSupport.h"

namespace brinvale {
namespace {

using namespace testsupport;

// Builds PFB data: each segment is a 0x80 marker, its type byte, a four-byte little-endian length
// and then the data. For example, {1, "clear"} becomes 80 01 05 00 00 00 followed by "clear".
// Passing end = false leaves out the closing 80 03 segment, so callers can check what happens when
// it is missing.
std::string Pfb(const std::vector<std::pair<int, std::string>>& segments, bool end = true) {
    std::string out;
    for (const auto& [type, data] : segments) {
        out += '\x80';
        out += static_cast<char>(type);
        const uint32_t n = static_cast<uint32_t>(data.size());
        // The lowest byte goes first, so a 300-byte segment is written as 2C 01 00 00.
        for (int k = 0; k < 4; ++k) out += static_cast<char>((n >> (8 * k)) & 0xFF);
        out += data;
    }
    if (end) out += std::string("\x80\x03", 2);
    return out;
}

// A decoder loaded with a Type 1 program of plain charstrings.
void LoadType1(TPDFType1Decoder& decoder, const std::map<int, std::string>& subrs,
               const std::vector<std::pair<std::string, std::string>>& glyphs) {
    // The program has a clear part, the encrypted private part and a trailer. ASSERT_TRUE only
    // returns from this helper, not from the calling test. Every Type 1 test here calls
    // ReadPrivatePart after loading and before asking for glyphs.
    ASSERT_TRUE(decoder.LoadFromPFB(Pfb({{1, "%!clear\n"}, {2, Type1PrivatePart(subrs, glyphs)}, {1, "trailer"}})));
    decoder.ReadPrivatePart();
}

// Charstrings are postfix: each operand is encoded with T1Number and the operator bytes come last,
// as in Ops({0, 500}, "\x0d").
std::string Ops(std::initializer_list<int> numbers, const std::string& op) {
    std::string s;
    for (int n : numbers) s += T1Number(n);
    return s + op;
}

// rfind(prefix, 0) == 0 is a prefix match, so "rlineto" also counts entries such as "rlineto(5,0)
// h".
int CountCommands(const std::vector<std::string>& commands, const std::string& prefix) {
    return static_cast<int>(std::count_if(commands.begin(), commands.end(),
                                          [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

// Unlike CountCommands, this needs the whole command text to match exactly.
bool Has(const std::vector<std::string>& commands, const std::string& text) {
    return std::find(commands.begin(), commands.end(), text) != commands.end();
}

// ---- Type 1 program parts ----

TEST(Type1Program, FontFilePartsByTheirLengths) {
    // The three lengths go into the stream dictionary and DataSize is the real stream length. Ok
    // is what LoadFromFontFile should return, and the three sizes are the parts expected
    // afterwards, even when it fails.
    struct TCase {
        int Length1, Length2, Length3, DataSize;
        bool Ok;
        size_t Clear, Encrypted, Trailer;
    };
    // Second row: with 5900 bytes the encrypted part gets the 4900 left after the clear part.
    // Third row: Length3 asks for 10 bytes but only 5 follow. The last row has a negative Length1,
    // which gives an empty clear part while Length2 still takes 100 bytes.
    const TCase cases[] = {
        {1000, 5000, 0, 6000, true, 1000, 5000, 0},
        {1000, 5000, 0, 5900, false, 1000, 4900, 0},  // 100 bytes short: the parts hold what is there
        {1000, 5000, 10, 6005, false, 1000, 5000, 5},
        {0, 5000, 0, 6000, false, 0, 5000, 0},
        {-5, 100, 0, 100, false, 0, 100, 0},
    };
    for (const TCase& c : cases) {
        TObjectTable objects;
        // Length2 is given as the indirect reference 7 0 R, so object 7 is defined first and the
        // lengths are read through that reference.
        objects.Define(7, objects.Parse(std::to_string(c.Length2)));
        // The data is all 'x', with no "eexec" in it, so the parts can only follow the given
        // lengths.
        TPDFStream* stream = objects.Stream("<< /Length1 " + std::to_string(c.Length1) + " /Length2 7 0 R /Length3 " +
                                                std::to_string(c.Length3) + " >>",
                                            std::string(static_cast<size_t>(c.DataSize), 'x'));
        TPDFType1Decoder decoder;
        // The length and data size are printed so a failing row can be told apart from the others.
        EXPECT_EQ(decoder.LoadFromFontFile(stream), c.Ok) << c.Length1 << " " << c.DataSize;
        EXPECT_EQ(decoder.ClearTextPart().size(), c.Clear);
        EXPECT_EQ(decoder.EncryptedPart().size(), c.Encrypted);
        EXPECT_EQ(decoder.TrailerPart().size(), c.Trailer);
    }
}

// Lengths that miss the end of "eexec" (or a program stored as PFB segments): the parts come from the text.
TEST(Type1Program, FontFilePartsFoundInTheTextWhenTheLengthsMiss) {
    const std::string clear = "%!PS-AdobeFont-1.0: Test\n/FontName /Test def\ncurrentfile eexec\r\n";
    const std::string encrypted(300, '\x9c');
    const std::string trailer = std::string(64, '0') + "\n" + std::string(64, '0') + "\ncleartomark\n";
    // The program is split at the line break after "currentfile eexec". The encrypted part is 300
    // bytes of one value, and the trailer is two lines of zeros followed by cleartomark.
    const std::string program = clear + encrypted + trailer;
    const int whole = static_cast<int>(program.size());
    const int clearSize = static_cast<int>(clear.size());
    // Only the first row gives lengths that fit the program. The others are slightly short, too
    // long, zero, or the whole program as Length1.
    struct TCase {
        int Length1, Length2, Length3;
        bool Ok;
    } cases[] = {
        {clearSize, 300, static_cast<int>(trailer.size()), true},  // right: taken as given
        {clearSize - 2, 300, static_cast<int>(trailer.size()), true},  // ends inside the blanks after eexec
        {clearSize + 40, 300, 0, false},
        {0, 0, 0, false},
        {whole, 0, 0, false},
    };
    for (const TCase& c : cases) {
        TObjectTable objects;
        TPDFStream* stream = objects.Stream("<< /Length1 " + std::to_string(c.Length1) + " /Length2 " + std::to_string(c.Length2) +
                                                " /Length3 " + std::to_string(c.Length3) + " >>",
                                            program);
        TPDFType1Decoder decoder;
        EXPECT_EQ(decoder.LoadFromFontFile(stream), c.Ok) << c.Length1;
        // For the row that ends inside the blanks, only the return value is checked, not the
        // parts.
        if (c.Length1 == clearSize - 2) continue;
        // In every other row, whether Ok is true or false, the parts equal the program's own three
        // pieces, so they were found in the text.
        EXPECT_EQ(decoder.ClearTextPart(), clear) << c.Length1;
        EXPECT_EQ(decoder.EncryptedPart(), encrypted) << c.Length1;
        EXPECT_EQ(decoder.TrailerPart(), trailer) << c.Length1;
    }
    TObjectTable objects;
    TPDFType1Decoder decoder;
    // A font file stream may hold PFB segments. The lengths 5/5/0 do not fit the data, yet the
    // binary segment still becomes the encrypted part.
    EXPECT_TRUE(decoder.LoadFromFontFile(objects.Stream("<< /Length1 5 /Length2 5 /Length3 0 >>",
                                                        Pfb({{1, "clear"}, {2, "binary"}, {1, "trailer"}}))));
    EXPECT_EQ(decoder.EncryptedPart(), "binary");
}

// The clear text's /FontMatrix is taken whole: slant, mirror and offset stay; a flat one counts as none.
TEST(Type1Program, FontMatrixIsTakenWhole) {
    // Expected holds the matrix in glyph units (times 1000). In every row the glyph scale equals
    // Expected[0]: the mirrored row gives -1, and the one-entry array [0.002] gives a uniform 2.
    const struct {
        const char* Text;
        std::array<double, 6> Expected;
        double Scale;
    } cases[] = {
        {"/FontMatrix [0.001 0 0.0006 0.001 0 0] readonly def", {1, 0, 0.6, 1, 0, 0}, 1},
        {"/FontMatrix[-0.001 0 0 0.001 0.7 0]def", {-1, 0, 0, 1, 700, 0}, -1},
        {"/FontMatrix {0.0005 0 0 0.0005 0 0} def", {0.5, 0, 0, 0.5, 0, 0}, 0.5},
        {"/FontMatrix [0.002] def", {2, 0, 0, 2, 0, 0}, 2},
        {"/FontMatrix [0 0 0 0 0 0] def", {1, 0, 0, 1, 0, 0}, 1},
        {"/FontName /NoMatrix def", {1, 0, 0, 1, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        TPDFType1Decoder decoder;
        // Each row's text is one line of the clear part. The private part holds one glyph, so the
        // load succeeds and only the matrix differs between rows.
        ASSERT_TRUE(decoder.LoadFromPFB(Pfb({{1, std::string("%!clear\n") + c.Text + "\n"},
                                             {2, Type1PrivatePart({}, {{"a", Ops({0, 500}, "\x0d") + "\x0e"}})},
                                             {1, "trailer"}})));
        decoder.ReadPrivatePart();
        // Each entry is checked separately, so a slanted or mirrored matrix cannot pass on its
        // scale alone.
        for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(decoder.GetFontMatrix()[k], c.Expected[k], 1e-9) << c.Text << " " << k;
        EXPECT_DOUBLE_EQ(decoder.GetGlyphScale(), c.Scale) << c.Text;
    }
}

TEST(Type1Program, PFBSegments) {
    TPDFType1Decoder decoder;
    // Empty data has no segment at all, so the load fails.
    EXPECT_FALSE(decoder.LoadFromPFB(""));
    // Binary segments split in two are one encrypted part.
    ASSERT_TRUE(decoder.LoadFromPFB(Pfb({{1, "clear"}, {2, "bin1"}, {2, "bin2"}, {1, "trailer"}})));
    EXPECT_EQ(decoder.ClearTextPart(), "clear");
    EXPECT_EQ(decoder.EncryptedPart(), "bin1bin2");
    EXPECT_EQ(decoder.TrailerPart(), "trailer");
    // The segments are read, but leaving out the closing 80 03 makes the load fail.
    EXPECT_FALSE(decoder.LoadFromPFB(Pfb({{1, "clear"}, {2, "binary"}}, false)));  // no end segment
    // Text without the 0x80 marker is not PFB.
    EXPECT_FALSE(decoder.LoadFromPFB("plain text"));
    // A segment that claims more than the data holds keeps what is there.
    std::string cut = Pfb({{1, "clear"}, {2, "0123456789"}}, false);
    // The binary segment claims 10 bytes. Cutting the last 4 leaves "012345", and that much is
    // kept even though the load fails.
    cut.resize(cut.size() - 4);
    EXPECT_FALSE(decoder.LoadFromPFB(cut));
    EXPECT_EQ(decoder.EncryptedPart(), "012345");
    // A segment of type 7 makes the load fail.
    EXPECT_FALSE(decoder.LoadFromPFB(Pfb({{7, "x"}})));
}

// Type1Decrypt takes a key, the count of leading bytes to drop (lenIV) and the data. Type1Encrypt
// with the same key and count must round-trip.
TEST(Type1Program, DecryptionStartsAfterEexecAndHonoursLenIV) {
    const std::string plain = "dup /Private 8 dict dup begin";
    const std::string encrypted = Type1Encrypt(55665, plain, 4);
    EXPECT_EQ(TPDFType1Decoder::Type1Decrypt(55665, 4, encrypted), plain);
    // A leading "currentfile eexec" and its line break are skipped before decrypting starts.
    EXPECT_EQ(TPDFType1Decoder::Type1Decrypt(55665, 4, "currentfile eexec\r" + encrypted), plain);
    EXPECT_EQ(TPDFType1Decoder::Type1Decrypt(4330, 4, Type1Encrypt(4330, "abc", 4)), "abc");
    // A lenIV of -1 returns the data as stored, without decrypting.
    EXPECT_EQ(TPDFType1Decoder::Type1Decrypt(4330, -1, "stored"), "stored");
    // Dropping 40 leading bytes from 5 bytes of data leaves nothing.
    EXPECT_EQ(TPDFType1Decoder::Type1Decrypt(4330, 40, "short"), "");
}

TEST(Type1Program, BinaryLengthsPastTheDataAreCut) {
    // The last charstring claims 1000 bytes but the program ends after a few.
    const std::string a = Ops({0, 500}, "\x0d");
    // /lenIV -1 keeps the charstrings plain inside the encrypted private part. Glyph A states its
    // real length, while B claims 1000 bytes and the program ends after its few bytes.
    std::string text = "/Private 1 dict /lenIV -1 def /CharStrings 2 dict dup begin\n/A " + std::to_string(a.size()) +
                       " RD " + a + " ND\n/B 1000 RD " + Ops({1, 2}, "\x05");
    TPDFType1Decoder decoder;
    // Only the private part is encrypted here, with 4 leading bytes, like the eexec section of a
    // real program.
    ASSERT_TRUE(decoder.LoadFromPFB(Pfb({{1, "c"}, {2, Type1Encrypt(55665, text, 4)}})));
    decoder.ReadPrivatePart();
    // Glyphs are indexed in the order they are defined, so B is glyph 1.
    ASSERT_EQ(decoder.GlyphCount(), 2);
    EXPECT_EQ(decoder.GlyphName(1), "B");
    EXPECT_TRUE(decoder.BuildGlyphCommands("B"));
    EXPECT_TRUE(Has(decoder.GlyphCommands(), "rlineto(1,2)"));
}

// ---- Type 1 charstrings ----

TEST(Type1Charstrings, FlexWithSevenPointsAndTooMany) {
    // Flex in Type 1 is built from subroutine calls. Subr 1 starts it, then each point is an
    // rmoveto followed by a call of subr 2, and subr 0 ends it. flex7 gives the seven points a
    // flex needs, while flex8 gives one more.
    std::string flex7 = Ops({0, 500}, "\x0d") + Ops({0, 0}, "\x15") + Ops({1}, "\x0a");
    std::string flex8 = flex7;
    for (int k = 0; k < 7; ++k) flex7 += Ops({10, k}, "\x15") + Ops({2}, "\x0a");
    for (int k = 0; k < 8; ++k) flex8 += Ops({10, k}, "\x15") + Ops({2}, "\x0a");
    // The operands 50, 70, 21 are passed to subr 0 as the flex depth and end point, and they come
    // back as setcurrentpoint(70,21).
    const std::string end = Ops({50, 70, 21, 0}, "\x0a") + "\x0e";
    TPDFType1Decoder decoder;
    std::map<int, std::string> subrs;
    // Subr 0 calls other subroutine 0 with three arguments, pops two values back and sets the
    // current point from them.
    subrs[0] = Ops({3, 0}, "\x0c\x10") + "\x0c\x11\x0c\x11\x0c\x21\x0b";
    subrs[1] = Ops({0, 1}, "\x0c\x10\x0b");
    subrs[2] = Ops({0, 2}, "\x0c\x10\x0b");
    LoadType1(decoder, subrs, {{"seven", flex7 + end}, {"eight", flex8 + end}});
    ASSERT_TRUE(decoder.BuildGlyphCommands("seven"));
    // The seven point pairs appear in order: (10,0) through (10,6).
    EXPECT_TRUE(Has(decoder.GlyphCommands(), "flex(10,0,10,1,10,2,10,3,10,4,10,5,10,6)"));
    EXPECT_TRUE(Has(decoder.GlyphCommands(), "setcurrentpoint(70,21)"));
    const TPDFGlyphOutline& seven = decoder.GetGlyphOutline("seven");
    // The flex is drawn as two curves.
    EXPECT_EQ(std::count_if(seven.Commands().begin(), seven.Commands().end(),
                            [](const auto& c) { return c.Kind == TPDFGlyphOutline::KindCurveTo; }),
              2);
    ASSERT_TRUE(decoder.BuildGlyphCommands("eight"));
    // With eight points no flex is recognised at all.
    EXPECT_EQ(CountCommands(decoder.GlyphCommands(), "flex"), 0);
}

TEST(Type1Charstrings, SubroutinesNestNineteenLevelsDeep) {
    std::map<int, std::string> subrs;
    // Subr k draws rlineto(1,0) and calls subr k + 1. Subr 24 calls nothing, so the chain would
    // give 25 lines if no depth limit stopped it.
    for (int k = 0; k < 25; ++k) subrs[k] = Ops({1, 0}, "\x05") + (k < 24 ? Ops({k + 1}, "\x0a") : "") + "\x0b";
    TPDFType1Decoder decoder;
    LoadType1(decoder, subrs, {{"deep", Ops({0, 500}, "\x0d") + Ops({0}, "\x0a") + "\x0e"}});
    ASSERT_TRUE(decoder.BuildGlyphCommands("deep"));
    // The charstring is level 1, so subroutines run on levels 2 to 19.
    EXPECT_EQ(CountCommands(decoder.GlyphCommands(), "rlineto"), 18);
}

// seac takes the accent's side bearing, its offset (adx, ady), and the base and accent codes. Here
// 65 and 194 pick A and acute. "B" names itself as its base, and "bad" uses code 1.
TEST(Type1Charstrings, AccentsAndAGlyphMadeOfItself) {
    TPDFType1Decoder decoder;
    LoadType1(decoder, {},
              {{"A", Ops({20, 600}, "\x0d") + Ops({0, 0}, "\x15") + Ops({100, 0}, "\x05") + "\x09\x0e"},
               {"acute", Ops({50, 300}, "\x0d") + Ops({0, 700}, "\x15") + Ops({10, 10}, "\x05") + "\x09\x0e"},
               {"Aacute", Ops({20, 600}, "\x0d") + Ops({50, 150, 200, 65, 194}, "\x0c\x06")},
               {"B", Ops({20, 600}, "\x0d") + Ops({50, 150, 200, 66, 194}, "\x0c\x06")},
               {"bad", Ops({20, 600}, "\x0d") + Ops({50, 150, 200, 65, 1}, "\x0c\x06")}});
    const TPDFGlyphOutline& composite = decoder.GetGlyphOutline("Aacute");
    ASSERT_GE(composite.Commands().size(), 4u);
    // The accent starts at the base's side bearing plus (adx, ady), then moves by its own rmoveto.
    const auto accentMove = std::find_if(composite.Commands().begin() + 1, composite.Commands().end(),
                                         [](const auto& c) { return c.Kind == TPDFGlyphOutline::KindMoveTo; });
    ASSERT_NE(accentMove, composite.Commands().end());
    // Tracing it: 20 from A's side bearing plus adx 150 plus the accent's rmoveto x of 0 gives
    // 170, and ady 200 plus 700 gives 900. The accent's own side bearing of 50 does not enter the
    // sum.
    EXPECT_DOUBLE_EQ(accentMove->X1, 20 + 150);
    EXPECT_DOUBLE_EQ(accentMove->Y1, 200 + 700);
    EXPECT_TRUE(composite.Complete);

    // The seac is recorded once, and following it does not rebuild B inside itself.
    ASSERT_TRUE(decoder.BuildGlyphCommands("B"));  // seac of B inside B: not followed again
    EXPECT_EQ(CountCommands(decoder.GlyphCommands(), "seac"), 1);
    // A code with no standard name makes the whole seac be dropped from the commands.
    ASSERT_TRUE(decoder.BuildGlyphCommands("bad"));  // code 1 has no standard name
    EXPECT_EQ(CountCommands(decoder.GlyphCommands(), "seac"), 0);
}

TEST(Type1Charstrings, OperatorsAndMissingOperands) {
    TPDFType1Decoder decoder;
    // In order, the charstring holds: division by 2 and by 0, callothersubr with too few operands,
    // pop twice, vstem3 and dotsection with no operands, hlineto, vlineto, an rlineto with no
    // operands, endchar, and then a whole number followed by a number cut short.
    LoadType1(decoder, {},
              {{"ops", Ops({0, 500}, "\x0d") + Ops({7, 2}, "\x0c\x0c") + Ops({1, 0}, "\x0c\x0c") + "\x05" +
                           Ops({3}, "\x0c\x10") + Ops({3}, "\x0c\x10") + "\x0c\x11\x0c\x11" + std::string("\x0c\x01\x0c\x00", 4) +
                           Ops({5}, "\x06") + Ops({6}, "\x07") + "\x05" + "\x0e" + T1Number(300000) + "\xff\x01"},
               {".notdef", Ops({0, 250}, "\x0d\x0e")}});
    ASSERT_TRUE(decoder.BuildGlyphCommands("ops"));
    const auto& c = decoder.GlyphCommands();
    EXPECT_TRUE(Has(c, "rlineto(3.5,0)")) << ::testing::PrintToString(c);  // 7 / 2, then 1 / 0 gives 0
    EXPECT_TRUE(Has(c, "vstem3"));
    EXPECT_TRUE(Has(c, "dotsection"));
    EXPECT_TRUE(Has(c, "rlineto(5,0) h"));
    EXPECT_TRUE(Has(c, "rlineto(0,6) v"));
    EXPECT_TRUE(Has(c, "rlineto(,)"));  // missing operands read as empty, drawn as 0
    EXPECT_TRUE(Has(c, "endchar"));
    EXPECT_TRUE(Has(c, "300000"));        // a number left over after endchar; the cut one is skipped
    // .notdef and "ops" are the only glyphs, so GID:7 is out of range and GID:1 is the second
    // glyph.
    EXPECT_FALSE(decoder.BuildGlyphCommands("GID:7"));
    EXPECT_TRUE(decoder.BuildGlyphCommands("GID:1"));
    // An unknown glyph name gives an outline that is not Complete.
    EXPECT_FALSE(decoder.GetGlyphOutline("missing").Complete);
    EXPECT_FALSE(decoder.GetGlyphOutline("missing").Complete);  // the same answer from the cache
}

TEST(Type1Charstrings, SubroutineFanOutEndsWithinTheBudget) {
    // Each subroutine calls the next one four times: 4^18 lines if nothing stopped it.
    std::map<int, std::string> subrs;
    // Subr k draws one line and calls subr k + 1 four times, down to subr 18.
    for (int k = 0; k < 19; ++k) {
        std::string body = Ops({1, 0}, "\x05");
        if (k < 18) for (int r = 0; r < 4; ++r) body += Ops({k + 1}, "\x0a");
        subrs[k] = body + "\x0b";
    }
    // The default limits apply. The first check bounds the number of commands, and the second
    // shows the work was cut short rather than refused.
    TPDFFontProgramLimits limits;
    TPDFType1Decoder decoder(limits);
    LoadType1(decoder, subrs, {{"fan", Ops({0, 500}, "\x0d") + Ops({0}, "\x0a") + "\x0e"}});
    ASSERT_TRUE(decoder.BuildGlyphCommands("fan"));
    EXPECT_LE(decoder.GlyphCommands().size(), static_cast<size_t>(limits.MaxGlyphOperations));
    // More than 1000 lines means the fan-out ran for a while before the budget stopped it.
    EXPECT_GT(CountCommands(decoder.GlyphCommands(), "rlineto"), 1000);
}

// ---- CFF programs ----

TEST(CFFProgram, HeaderSizeFontMatrixAndStrings) {
    struct TCase {
        std::string FontMatrix;  // encoded operands
        double Scale;
    };
    const std::string zero = T2Number(0);
    // The first two rows write the same real value in two encodings. A matrix of zeros is ignored
    // and gives scale 1, and an empty string means there is no FontMatrix entry.
    const TCase cases[] = {
        {std::string("\x1e\xa0\x00\x5f", 4) + zero + zero + std::string("\x1e\xa0\x00\x5f", 4) + zero + zero, 0.5},  // .0005
        {std::string("\x1e\x5c\x4f", 3) + zero + zero + "\x1e\x5c\x4f" + zero + zero, 0.5},           // 5E-4
        {zero + zero + zero + zero + zero + zero, 1.0},                                                // 0: ignored
        {"", 1.0},
    };
    for (const TCase& c : cases) {
        TCffFont font;
        // The header claims 5 bytes, so the INDEXes must be found after that size.
        font.HeaderSize = 5;
        // Glyph 0 holds only a width. Glyph 1 moves and then draws rlineto(10,20).
        font.CharStrings = {T2({500}, "\x0e"), T2({0, 0}, "\x15") + T2({10, 20}, "\x05\x0e")};
        // The Top DICT refers to this string by SID 391, the first SID after the standard strings.
        // The FontMatrix entry after it must still be read.
        font.Strings = {"Copyright (c"};  // SID 391, an unbalanced parenthesis
        font.ExtraTop = DictInt(391) + std::string("\x0c\x00", 2) + (c.FontMatrix.empty() ? "" : c.FontMatrix + "\x0c\x07");
        TPDFType1Decoder decoder;
        ASSERT_TRUE(decoder.LoadCFF(BuildCff(font)));
        EXPECT_DOUBLE_EQ(decoder.GetGlyphScale(), c.Scale);
        // Without a Charset entry, glyph names come from the ISOAdobe charset.
        ASSERT_EQ(decoder.GlyphCount(), 2);
        EXPECT_EQ(decoder.GlyphName(0), ".notdef");
        EXPECT_EQ(decoder.GlyphName(1), "space");  // ISOAdobe: standard string 1
        EXPECT_EQ(decoder.GetCharString("GID:0"), "");  // .notdef has no charstring under charset 0
        ASSERT_TRUE(decoder.BuildGlyphCommands("space"));
        EXPECT_TRUE(Has(decoder.GlyphCommands(), "rlineto(10,20)"));
    }
}

// The Expert and ExpertSubset charsets name glyphs by their own tables (glyphs past them have no name);
// the Expert encoding places the Expert glyphs at its codes.
TEST(CFFProgram, PredefinedCharsetsAndTheExpertEncoding) {
    const struct {
        int Charset;
        std::vector<std::pair<int, const char*>> Names;
    } cases[] = {
        {1, {{0, ".notdef"}, {1, "space"}, {2, "exclamsmall"}, {15, "fraction"}, {100, "onequarter"}, {165, "Ydieresissmall"}, {166, ""}}},
        {2, {{1, "space"}, {2, "dollaroldstyle"}, {47, "hyphensuperior"}, {86, "commainferior"}, {87, ""}}},
    };
    for (const auto& c : cases) {
        TCffFont font;
        font.PredefinedCharset = c.Charset;
        font.CharStrings.push_back(T2({500}, "\x0e"));
        // There are 169 drawing glyphs besides glyph 0, and glyph g draws rlineto(g,2). So
        // "space", glyph 1, draws rlineto(1,2) under either charset.
        for (int g = 1; g < 170; ++g) font.CharStrings.push_back(T2({0, 0}, "\x15") + T2({g, 2}, "\x05\x0e"));
        TPDFType1Decoder decoder;
        ASSERT_TRUE(decoder.LoadCFF(BuildCff(font)));
        ASSERT_EQ(decoder.GlyphCount(), 170);
        // Glyphs past the end of the charset's table have an empty name: 166 for charset 1 and 87
        // for charset 2.
        for (const auto& [glyph, name] : c.Names) EXPECT_EQ(decoder.GlyphName(glyph), name) << c.Charset << " " << glyph;
        ASSERT_TRUE(decoder.BuildGlyphCommands("space"));
        EXPECT_TRUE(Has(decoder.GlyphCommands(), "rlineto(1,2)"));
        std::array<std::string, 256> names;
        // With no Encoding entry, GetCFFEncoding returns false.
        EXPECT_FALSE(decoder.GetCFFEncoding(names)) << "no Encoding entry: the Standard encoding";
    }
    TCffFont font;
    font.CharStrings = {T2({500}, "\x0e")};
    // An Encoding entry whose operand is 1 selects the Expert encoding.
    font.ExtraTop = T2Number(1) + "\x10";  // Encoding 1: Expert
    TPDFType1Decoder decoder;
    ASSERT_TRUE(decoder.LoadCFF(BuildCff(font)));
    std::array<std::string, 256> names;
    ASSERT_TRUE(decoder.GetCFFEncoding(names));
    // Codes the Expert encoding leaves unused, such as 35 and 127, stay empty.
    const std::pair<int, const char*> placed[] = {{32, "space"}, {33, "exclamsmall"}, {35, ""}, {44, "comma"},
                                                  {87, "fi"}, {97, "Asmall"}, {122, "Zsmall"}, {127, ""},
                                                  {188, "onequarter"}, {201, "onesuperior"}, {255, "Ydieresissmall"}};
    for (const auto& [code, name] : placed) EXPECT_EQ(names[static_cast<size_t>(code)], name) << code;
    // Exactly 165 of the 256 codes get a name.
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return !n.empty(); }), 165);
}

// A Font DICT's FontMatrix applies before the Top DICT's; a DICT without one adds nothing, and with neither
// the glyphs are in 1/1000 em. Matrices are in glyph units (× 1000); DICT reals pass through the object
// parser, which keeps about six decimals of 1/2048.
TEST(CFFProgram, FontMatricesOfTopAndFontDicts) {
    // Rows are Top DICT entries, Font DICT entries, the expected matrix in glyph units and the
    // glyph scale. Last row traced: the Font DICT's 2 times the Top DICT's quarter turn gives [0
    // .002 -.002 0 .1 .2], which is [0 2 -2 0 100 200] times 1000. In the second row, 0.5 times
    // 0.002 gives 0.001, which is the identity.
    const struct {
        std::vector<std::string> Top, FontDict;
        std::array<double, 6> Expected;
        double Scale;
    } cases[] = {
        {{}, {"0.00048828125", "0", "0", "0.00048828125", "0", "0"}, {0.48828125, 0, 0, 0.48828125, 0, 0}, 0.48828125},
        {{"0.002", "0", "0", "0.002", "0", "0"}, {"0.5", "0", "0", "0.5", "0", "0"}, {1, 0, 0, 1, 0, 0}, 2},
        {{"0.001", "0", "0.0005", "0.001", "0", "0"}, {}, {1, 0, 0.5, 1, 0, 0}, 1},
        {{"1", "0", "0", "1", "0", "0"}, {}, {1000, 0, 0, 1000, 0, 0}, 1000},
        {{}, {}, {1, 0, 0, 1, 0, 0}, 1},
        // Both at 1/1000: a millionth of an em, as CIDFonts combine them.
        {{"0.001", "0", "0", "0.001", "0", "0"}, {"0.001", "0", "0", "0.001", "0", "0"}, {0.001, 0, 0, 0.001, 0, 0}, 1},
        // Turned a quarter and moved by the Top DICT, doubled by the Font DICT.
        {{"0", "0.001", "-0.001", "0", "0.1", "0.2"}, {"2", "0", "0", "2", "0", "0"}, {0, 2, -2, 0, 100, 200}, 1},
    };
    for (const auto& c : cases) {
        TCffFont font;
        font.CID = true;
        font.CharStrings = {T2({0, 0}, "\x15\x0e"), T2({0, 0}, "\x15") + T2({10, 20}, "\x05\x0e")};
        // Charset format 0 with one entry: glyph 1 has CID 7.
        font.Charset = std::string("\x00", 1) + Be(7, 2);  // glyph 1 is CID 7
        // FDSelect format 0 puts both glyphs in Font DICT 0.
        font.FDSelect = std::string("\x00\x00\x00", 3);
        font.FontDictSubrs = {{}};
        // DictMatrix writes the six numbers as a FontMatrix entry. An empty list writes no entry.
        if (!c.FontDict.empty()) font.FontDictExtra = {DictMatrix(c.FontDict)};
        if (!c.Top.empty()) font.ExtraTop = DictMatrix(c.Top);
        TPDFType1Decoder decoder;
        ASSERT_TRUE(decoder.LoadCFF(BuildCff(font)));
        const std::string label = (c.Top.empty() ? std::string("-") : c.Top[0]) + " / " +
                                  (c.FontDict.empty() ? std::string("-") : c.FontDict[0]);
        // The CID key is resolved through the charset to glyph 1, and then through FDSelect to
        // Font DICT 0.
        ASSERT_EQ(decoder.FontDictOf("CID:7"), 0) << label;
        const std::array<double, 6>& m = decoder.GetFontMatrix(decoder.FontDictOf("CID:7"));
        for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(m[k], c.Expected[k], 1e-6) << label << " entry " << k;
        EXPECT_NEAR(decoder.GetGlyphScale(), c.Scale, 1e-6) << label;
        EXPECT_EQ(decoder.GetGlyphOutline("GID:7").FontDict, 0) << label;
    }
    // A name-keyed font: the Top DICT's whole matrix; a flat one counts as none.
    for (const auto& [numbers, expected, scale] :
         {std::tuple{std::vector<std::string>{"0", "0.001", "-0.001", "0", "0.7", "0"}, std::array<double, 6>{0, 1, -1, 0, 700, 0}, 1.0},
          std::tuple{std::vector<std::string>{"-0.0005", "0", "0", "0.0005", "0", "0"}, std::array<double, 6>{-0.5, 0, 0, 0.5, 0, 0}, -0.5},
          std::tuple{std::vector<std::string>{"0.001", "0.001", "0.001", "0.001", "0", "0"}, std::array<double, 6>{1, 0, 0, 1, 0, 0}, 1.0}}) {
        // Rows: a quarter turn with an offset keeps every entry, and a mirror gives a negative
        // scale. The matrix with every entry 0.001 has a zero determinant (0.001·0.001 −
        // 0.001·0.001), so it counts as flat and gives the identity.
        TCffFont font;
        font.CharStrings = {T2({500}, "\x0e")};
        font.ExtraTop = DictMatrix(numbers);
        TPDFType1Decoder decoder;
        ASSERT_TRUE(decoder.LoadCFF(BuildCff(font)));
        for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(decoder.GetFontMatrix()[k], expected[k], 1e-9) << numbers[0] << " " << k;
        EXPECT_DOUBLE_EQ(decoder.GetGlyphScale(), scale) << numbers[0];
        // With no Font DICTs, asking for Font DICT 0 gives the font's own matrix.
        EXPECT_EQ(decoder.GetFontMatrix(0), decoder.GetFontMatrix()) << "no Font DICTs: the font's own";
    }
}

TEST(CFFProgram, CIDKeyedFDSelectPicksTheLocalSubroutines) {
    TCffFont font;
    font.CID = true;
    // Each of the 150 glyphs moves to the origin and calls local subroutine -107. With one
    // subroutine the bias is 107, so that is subroutine 0 of the glyph's Font DICT.
    for (int g = 0; g < 150; ++g) font.CharStrings.push_back(T2({0, 0}, "\x15") + T2({-107}, "\x0a") + "\x0e");
    // Charset format 2: the range starts at 1 and covers 148 more, so glyph g has CID g for g from
    // 1 to 149.
    font.Charset = std::string("\x02", 1) + Be(1, 2) + Be(148, 2);  // CIDs 1..149
    // Format 3: glyphs 0..99 use font dictionary 0, 100..149 font dictionary 1.
    font.FDSelect = std::string("\x03", 1) + Be(2, 2) + Be(0, 2) + '\x00' + Be(100, 2) + '\x01' + Be(150, 2);
    // Font DICT 0's only subroutine draws rlineto(22,0), and Font DICT 1's draws rlineto(11,0).
    // The line drawn shows which subroutines were used.
    font.FontDictSubrs = {{T2({22, 0}, "\x05\x0b")}, {T2({11, 0}, "\x05\x0b")}};
    TPDFType1Decoder decoder;
    ASSERT_TRUE(decoder.LoadCFF(BuildCff(font)));
    EXPECT_TRUE(decoder.IsCIDKeyed());
    // In a CID-keyed font, glyphs are named by their CID, and here glyph 120 has CID 120.
    EXPECT_EQ(decoder.GlyphName(120), "CID:120");
    for (const auto& [key, fd, line] : {std::tuple{"GID:99", 0, "rlineto(22,0)"}, std::tuple{"GID:100", 1, "rlineto(11,0)"},
                                        std::tuple{"CID:149", 1, "rlineto(11,0)"}, std::tuple{"GID:0", 0, "rlineto(22,0)"}}) {
        ASSERT_TRUE(decoder.BuildGlyphCommands(key)) << key;
        EXPECT_EQ(decoder.CurrentFontDict(), fd) << key;
        EXPECT_TRUE(Has(decoder.GlyphCommands(), line)) << key;
    }
}

TEST(CFFProgram, SubroutineBiasFollowsTheCount) {
    // The bias is 107 below 1240 subroutines, 1131 below 33900 and 32768 from there on. Each pair
    // sits on one side of a boundary.
    for (const auto& [count, bias] : {std::pair{1239, 107}, {1240, 1131}, {33899, 1131}, {33900, 32768}}) {
        TCffFont font;
        // Glyph 1 calls subroutine 0 plus the bias. Only the subroutine at index bias draws
        // rlineto(7,8); every other subroutine only returns.
        font.CharStrings = {T2({500}, "\x0e"), T2({0, 0}, "\x15") + T2({0}, "\x0a") + "\x0e"};
        font.LocalSubrs.assign(static_cast<size_t>(count), "\x0b");
        font.LocalSubrs[static_cast<size_t>(bias)] = T2({7, 8}, "\x05\x0b");
        TPDFType1Decoder decoder;
        ASSERT_TRUE(decoder.LoadCFF(BuildCff(font)));
        EXPECT_EQ(decoder.SubrCount(), count);
        ASSERT_TRUE(decoder.BuildGlyphCommands("GID:1"));
        EXPECT_TRUE(Has(decoder.GlyphCommands(), "rlineto(7,8)")) << count;
    }
}

// Glyph 0 holds only a width and glyph 1 is the charstring under test. A failed load or build
// returns no commands, so every Has check then fails.
std::vector<std::string> Type2Commands(const std::string& charstring, const std::vector<std::string>& subrs = {},
                                       const std::vector<std::string>& gsubrs = {},
                                       const TPDFFontProgramLimits& limits = TPDFFontProgramLimits()) {
    TCffFont font;
    font.CharStrings = {T2({500}, "\x0e"), charstring};
    font.LocalSubrs = subrs;
    font.GlobalSubrs = gsubrs;
    TPDFType1Decoder decoder(limits);
    if (!decoder.LoadCFF(BuildCff(font)) || !decoder.BuildGlyphCommands("GID:1")) return {};
    return decoder.GlyphCommands();
}

TEST(Type2Charstrings, HintMasksConsumeTheirBytes) {
    std::string nine;
    for (int k = 0; k < 9; ++k) nine += T2Number(k * 40) + T2Number(20);
    // Nine stems: two mask bytes, in the charstring and in a subroutine called after the stems.
    auto c = Type2Commands(T2({600}, "") + nine + "\x12" + "\x13\xaa\x80" + T2({5, 6}, "\x05") + T2({-107}, "\x0a") + "\x0e",
                           {std::string("\x13\x55\x00", 3) + T2({7, 8}, "\x05\x0b")});
    EXPECT_TRUE(Has(c, "hintmask(1,0,1,0,1,0,1,0,1)")) << ::testing::PrintToString(c);
    EXPECT_TRUE(Has(c, "rlineto(5,6)"));
    EXPECT_TRUE(Has(c, "hintmask(0,1,0,1,0,1,0,1,0)"));
    EXPECT_TRUE(Has(c, "rlineto(7,8)"));
    // Without stems hintmask still takes one byte (0x8B would otherwise be the number 0); cntrmask none.
    c = Type2Commands(T2({0, 0}, "\x15") + "\x13\x8b" + T2({5, 6}, "\x05") + "\x14" + T2({1, 2}, "\x05\x0e"));
    EXPECT_TRUE(Has(c, "rlineto(5,6)")) << ::testing::PrintToString(c);
    EXPECT_TRUE(Has(c, "rlineto(1,2)"));
    // Stems given by a hintmask's own operands (an implicit vstem).
    c = Type2Commands(T2({0, 0}, "\x15") + T2({10, 20}, "\x13\x80") + T2({3, 4}, "\x05\x0e"));
    EXPECT_TRUE(Has(c, "hintmask(1)"));
    EXPECT_TRUE(Has(c, "rlineto(3,4)"));
}

TEST(Type2Charstrings, WidthsAccentsAndUnknownOperators) {
    TCffFont font;
    // Glyph 1 gives rmoveto three operands, so the first is the width. Glyph 3 ends with five
    // operands on endchar, which is the accented form. Glyph 4 holds byte 02, which is not an
    // operator.
    font.CharStrings = {T2({500}, "\x0e"), T2({600, 0, 0}, "\x15") + T2({100, 0}, "\x05\x0e"),
                        T2({300, 50, 700}, "\x15") + T2({10, 10}, "\x05\x0e"),
                        T2({600, 150, 200, 65, 194}, "\x0e"), T2({0, 0}, "\x15\x02") + T2({1, 1}, "\x05\x0e")};
    font.Charset = std::string("\x00", 1) + Be(34, 2) + Be(125, 2) + Be(171, 2) + Be(35, 2);  // A acute Aacute B
    TPDFType1Decoder decoder;
    ASSERT_TRUE(decoder.LoadCFF(BuildCff(font)));
    ASSERT_TRUE(decoder.BuildGlyphCommands("A"));
    EXPECT_TRUE(Has(decoder.GlyphCommands(), "rmoveto(0,0)"));  // the width 600 was taken off
    ASSERT_TRUE(decoder.BuildGlyphCommands("Aacute"));
    const auto& c = decoder.GlyphCommands();
    // Five operands: the first is the width, the rest an accented glyph shifted by (150, 200).
    EXPECT_TRUE(Has(c, "seac(0,150,200)")) << ::testing::PrintToString(c);
    EXPECT_TRUE(Has(c, "rlineto(100,0)"));
    EXPECT_TRUE(Has(c, "rlineto(10,10)"));
    const TPDFGlyphOutline& outline = decoder.GetGlyphOutline("Aacute");
    // The acute glyph moves by (50,700) after its width of 300 is taken off. Adding the shift
    // (150,200) gives a move to (200,900).
    EXPECT_TRUE(std::any_of(outline.Commands().begin(), outline.Commands().end(), [](const auto& m) {
        return m.Kind == TPDFGlyphOutline::KindMoveTo && m.X1 == 200 && m.Y1 == 900;
    }));
    ASSERT_TRUE(decoder.BuildGlyphCommands("B"));
    // The unknown operator is recorded by its number, and drawing goes on after it.
    EXPECT_TRUE(Has(decoder.GlyphCommands(), "Unknown: 2"));
    EXPECT_TRUE(Has(decoder.GlyphCommands(), "rlineto(1,1)"));
}

TEST(Type2Charstrings, ArithmeticAndStackOperators) {
    const std::string start = T2({0, 0}, "\x15");
    // Each case leaves its results on the stack, and the hstem appended below lists them. Traces:
    // roll 1 2 3 with n=3, j=1 gives 3 1 2. index 0 copies the top, giving 5 6 6. put stores 42 at
    // slot 5 and get reads it back. ifelse 10 20 3 4 picks 10, because 3 ≤ 4.
    const std::pair<std::string, std::string> cases[] = {
        {T2({3, 0}, "\x0c\x0c"), "hstem(0)"},
        {T2({1, 2, 3, 3, 1}, "\x0c\x1e"), "hstem(3,1,2)"},
        {T2({5, 6, 0}, "\x0c\x1d"), "hstem(5,6,6)"},
        {T2({1, 2, 3, 100, 1}, "\x0c\x1e"), "hstem(1,2,3)"},       // roll of more than the stack
        {T2({1, 2, -3}, "\x0c\x1d"), "hstem(1,2,2)"},                        // negative index: the top
        {T2({1, 2, 999}, "\x0c\x1d"), "hstem(1,2,0)"},                       // beyond the stack: empty
        {T2({7, 2}, "\x0c\x0c"), "hstem(3.5)"},
        {T2({1, 2}, "\x0c\x0a") + T2({5}, "\x0c\x0b"), "hstem(-2)"},
        {T2({-4}, "\x0c\x09") + T2({-4}, "\x0c\x1a"), "hstem(4,0)"},          // abs; sqrt of a negative gives 0
        {T2({3, 5}, "\x0c\x18\x0c\x0e"), "hstem(-15)"},
        {T2({1, 0}, "\x0c\x03") + T2({1, 0}, "\x0c\x04") + T2({0}, "\x0c\x05") + T2({2, 2}, "\x0c\x0f"),
         "hstem(0,1,1,1)"},
        {T2({10, 20, 3, 4}, "\x0c\x16") + T2({10, 20, 4, 3}, "\x0c\x16"), "hstem(10,20)"},
        {T2({42, 5}, "\x0c\x14") + T2({5}, "\x0c\x15") + T2({40}, ""), "hstem(42,40)"},
        {T2({1, 2}, "\x0c\x1c\x0c\x1b\x0c\x12"), "hstem(2,1)"},               // exch, dup, drop
        {T2({7, 33}, "\x0c\x14") + T2({33}, "\x0c\x15"), "hstem"},             // index 33: nothing stored or pushed
    };
    for (const auto& [ops, expected] : cases) {
        // The hstem (byte 01) takes whatever the case left on the stack as its operands, and then
        // endchar follows.
        const auto c = Type2Commands(start + ops + "\x01\x0e");
        EXPECT_TRUE(Has(c, expected)) << expected << " in " << ::testing::PrintToString(c);
    }
    // The third command is the hstem holding the random value. substr(6) skips "hstem(", and the
    // value must lie in (0, 1].
    const auto random = Type2Commands(start + "\x0c\x17\x01\x0e");
    ASSERT_GE(random.size(), 3u);
    const double r = std::stod(random[2].substr(6));
    EXPECT_GT(r, 0);
    EXPECT_LE(r, 1);
}

TEST(Type2Charstrings, CurveOperatorsFillInTheImpliedCoordinates) {
    const std::string start = T2({0, 0}, "\x15");
    // Rows with eight operands give a curve plus a line, or a line plus a curve. For nine operands
    // alternating start direction: (1,2,3,4) start vertical, then (5,6,7,8) start horizontal, and
    // the odd ninth becomes the last x, giving (5,0,6,7,9,8). The hflex row ends at dy -30, which
    // returns to the starting height.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {T2({1, 2, 3, 4, 5, 6, 7, 8}, "\x18"), {"rrcurveto(1,2,3,4,5,6)", "rlineto(7,8)"}},
        {T2({1, 2, 3, 4, 5, 6, 7, 8}, "\x19"), {"rlineto(1,2)", "rrcurveto(3,4,5,6,7,8)"}},
        {T2({9, 1, 2, 3, 4}, "\x1a"), {"rrcurveto(9,1,2,3,0,4)"}},
        {T2({9, 1, 2, 3, 4}, "\x1b"), {"rrcurveto(1,9,2,3,4,0)"}},
        {T2({1, 2, 3, 4, 5, 6, 7, 8, 9}, "\x1e"), {"rrcurveto(0,1,2,3,4,0)", "rrcurveto(5,0,6,7,9,8)"}},
        {T2({1, 2, 3, 4}, "\x1f"), {"rrcurveto(1,0,2,3,0,4)"}},
        {T2({1, 2, 3}, "\x06"), {"rlineto(1,0) h", "rlineto(0,2) v", "rlineto(3,0) h"}},
        {T2({10, 20, 30, 0, 40, 50, 60}, "\x0c\x22"), {"t2flex(10,0,20,30,0,0,40,0,50,-30,60,0,50)"}},
        {T2({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "\x0c\x23"), {"t2flex(1,2,3,4,5,6,7,8,9,10,11,0,0)"}},
        {T2({10, 5, 10, 5, 10, 10, 10, 5, 10}, "\x0c\x24"), {"t2flex(10,5,10,5,10,0,10,0,10,5,10,-15,50)"}},
        {T2({10, 1, 10, 1, 10, 0, 10, -1, 10, -1, 30, 8, 9}, "\x0c\x23"), {"t2flex(10,1,10,1,10,0,10,-1,10,-1,30,8,9)"}},
        {T2({10, 1, 10, 1, 10, 0, 10, -1, 10, -2, 30}, "\x0c\x25"), {"t2flex(10,1,10,1,10,0,10,-1,10,-2,30,1,50)"}},
        {T2({1, 10, 1, 10, 0, 10, -1, 10, -2, 10, 30}, "\x0c\x25"), {"t2flex(1,10,1,10,0,10,-1,10,-2,10,1,30,50)"}},
    };
    for (const auto& [ops, expected] : cases) {
        const auto c = Type2Commands(start + ops + "\x0e");
        for (const std::string& e : expected) EXPECT_TRUE(Has(c, e)) << e << " in " << ::testing::PrintToString(c);
    }
}

TEST(Type2Charstrings, SubroutineDepthAndOperationBudget) {
    // Global subroutines chained 15 deep, each drawing a line: ten levels run.
    std::vector<std::string> chain;
    // With 15 global subroutines the bias is 107, so the operand k+1-107 calls global subroutine
    // k+1, and the chain ends at subroutine 14.
    for (int k = 0; k < 15; ++k) chain.push_back(T2({1, 0}, "\x05") + (k < 14 ? T2({k + 1 - 107}, "\x1d") : "") + "\x0b");
    auto c = Type2Commands(T2({0, 0}, "\x15") + T2({-107}, "\x1d") + "\x0e", {}, chain);
    // Only ten of the fifteen lines are drawn, so the nesting is cut off after ten levels.
    EXPECT_EQ(CountCommands(c, "rlineto"), 10);

    // Each subroutine calls the next ten times: bounded by the operation budget.
    std::vector<std::string> fan;
    // Subroutine k draws one line and calls subroutine k + 1 ten times. Unbounded, that would be
    // about 10^9 lines.
    for (int k = 0; k < 10; ++k) {
        std::string body = T2({1, 0}, "\x05");
        if (k < 9) for (int r = 0; r < 10; ++r) body += T2({k + 1 - 107}, "\x0a");
        fan.push_back(body + "\x0b");
    }
    TPDFFontProgramLimits limits;
    c = Type2Commands(T2({0, 0}, "\x15") + T2({-107}, "\x0a") + "\x0e", fan, {}, limits);
    EXPECT_GT(CountCommands(c, "rlineto"), 1000);
    EXPECT_LE(c.size(), static_cast<size_t>(limits.MaxGlyphOperations));

    // A glyph that is its own accent (Aacute = base "A" whose charstring is an accent again).
    TCffFont font;
    // Glyph 1 has no width and ends with four operands on endchar, naming A as its base and acute
    // as its accent. Since glyph 1 is A, it is its own base.
    font.CharStrings = {T2({500}, "\x0e"), T2({0, 0, 65, 194}, "\x0e"), T2({0, 0}, "\x15") + T2({1, 1}, "\x05\x0e")};
    font.Charset = std::string("\x00", 1) + Be(34, 2) + Be(125, 2);  // A (made of A and acute), acute
    TPDFType1Decoder decoder;
    ASSERT_TRUE(decoder.LoadCFF(BuildCff(font)));
    ASSERT_TRUE(decoder.BuildGlyphCommands("A"));
    // The accent is recorded once and not followed again into A.
    EXPECT_EQ(CountCommands(decoder.GlyphCommands(), "seac"), 1);
}

TEST(CFFProgram, BrokenIndexesKeepWhatWasRead) {
    TCffFont font;
    font.CharStrings = {"\x0e" "AAA", "\x0e" "BBB", "\x0e" "CCC"};
    std::string cff = BuildCff(font);
    const size_t a = cff.find("AAA");
    ASSERT_NE(a, std::string::npos);
    // Offsets (1 byte each) sit just before the data, which starts one byte before "AAA": 1 5 9 13. The
    // last going backwards ends the INDEX.
    std::string backwards = cff;
    // The offsets 1, 5, 9 and 13 sit in the four bytes before the data. The byte at a − 2 holds
    // 13. Setting it to 3 makes the last offset fall below 9, which leaves two glyphs.
    backwards[a - 2] = 3;
    TPDFType1Decoder decoder;
    ASSERT_TRUE(decoder.LoadCFF(backwards));
    EXPECT_EQ(decoder.GlyphCount(), 2);
    // Data cut inside the last charstring: it keeps what is there.
    TPDFType1Decoder cut;
    // The data starts at a − 1 as 0E AAA 0E BBB 0E CCC. Cutting at a + 9 ends right after 0E C.
    ASSERT_TRUE(cut.LoadCFF(cff.substr(0, a + 9)));
    ASSERT_EQ(cut.GlyphCount(), 3);
    EXPECT_EQ(cut.GetCharString("GID:2"), "\x0e" "C");
    // OpenType data without usable CFF data.
    TPDFType1Decoder otto;
    // An OpenType header with one table: the "CFF " record gives offset 0 and length 28, which
    // points back at the header itself.
    EXPECT_FALSE(otto.LoadCFF(std::string("OTTO\x00\x01", 6) + std::string(6, '\0') + "CFF " + Be(0, 4) + Be(0, 4) + Be(28, 4)));
    // Here the record points to 4 bytes at offset 28, right after the record, and those bytes hold
    // "OTTO" instead of CFF data.
    EXPECT_FALSE(otto.LoadCFF(std::string("OTTO\x00\x01", 6) + std::string(6, '\0') + "CFF " + Be(0, 4) + Be(28, 4) +
                              Be(4, 4) + "OTTO"));
    // Both an empty string and these three bytes make LoadCFF return true.
    EXPECT_TRUE(otto.LoadCFF(""));
    EXPECT_TRUE(otto.LoadCFF("\x01\x00\x04"));
}

}  // namespace
}  // namespace brinvale
