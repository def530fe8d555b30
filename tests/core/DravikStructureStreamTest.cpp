// Decoding stream data through the /Filter chain. Encoded data comes from outside: qpdf's raw and decoded
// data of streams in the qpdf test files, Ghostscript's PostScript filters (see
// tests/fixtures/objects/make_fixtures.py) and zlib itself.
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <string>

#include "core/DravikStructureTestSupport.h"
#include "pdf/core/DravikStructure.h"

namespace brinvale {
namespace {

using testing::FixtureRecord;

std::string Deflate(const std::string& plain) {
    uLongf size = compressBound(plain.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()), plain.size());
    out.resize(size);
    return out;
}

// A stream of Arena whose dictionary is parsed from DictText and whose stored bytes are Raw.
TPDFStream* MakeStream(TPDFStructure& arena, const std::string& dictText, const std::string& raw) {
    TPDFStream* stream = arena.NewStream("", false);
    auto* dict = PDFCast<TPDFDictionary>(arena.ParseObject(dictText));
    if (!dict) return nullptr;
    stream->SetDictionary(dict);
    stream->SetRawData(raw);
    return stream;
}

void CheckRecords(const std::string& file, size_t atLeast) {
    const auto records = testing::ReadFixtureRecords(std::string(BRINVALE_FIXTURES) + "/objects/" + file);
    EXPECT_GE(records.size(), atLeast);
    for (const FixtureRecord& record : records) {
        TPDFStructure arena;
        TPDFStream* stream = MakeStream(arena, *record.Part("dictionary"), *record.Part("raw"));
        ASSERT_NE(stream, nullptr) << record.header;
        const std::string decoded = stream->GetDecodedData();
        const std::string& expected = *record.Part("decoded");
        // Compared without printing: image data would flood the log.
        EXPECT_TRUE(decoded == expected) << record.header << ": " << decoded.size() << " bytes instead of "
                                         << expected.size() << "\n" << *record.Part("dictionary");
    }
}

TEST(DecodedData, StreamsOfTheCorpusDecodeAsQpdfDecodesThem) { CheckRecords("corpus-streams.txt", 20); }

TEST(DecodedData, FilterChainsAndParametersMadeByGhostscript) { CheckRecords("filter-chains.txt", 8); }

TEST(DecodedData, SmallCases) {
    const std::string plain = "BT /F1 12 Tf (Hello) Tj ET";
    const struct { std::string dict; std::string raw; std::string decoded; } cases[] = {
        {"<< >>", "as stored", "as stored"},
        {"<< /Filter /DCTDecode >>", "\xFF\xD8 jpeg", "\xFF\xD8 jpeg"},
        {"<< /Filter [ /FlateDecode /DCTDecode ] >>", Deflate("\xFF\xD8 jpeg"), "\xFF\xD8 jpeg"},
        {"<< /Filter /ASCIIHexDecode >>", "41 5>", "AP"},
        {"<< /Filter /ASCIIHexDecode >>", "4a 4B\n>", "JK"},
        {"<< /Filter /ASCII85Decode >>", "87cURD]j7BEbo7~>", "Hello world"},
        {"<< /Filter /A85 >>", "z~>", std::string(4, '\0')},
        {"<< /Filter /ASCII85Decode >>", "!!~>", std::string(1, '\0')},
        {"<< /Filter /ASCII85Decode >>", "87cURD]j7BEbo7", "Hello wo"},  // no end marker: whole groups
        {"<< /Filter /LZWDecode >>", "\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", "-----A---B"},
        {"<< /Filter /Fl >>", Deflate(plain), plain},
        {"<< /Filter /FlateDecode /DecodeParms null >>", Deflate(plain), plain},
        {"<< /Filter /FlateDecode /DecodeParms << /Predictor 1 >> >>", Deflate(plain), plain},
        {"<< /Filter /FlateDecode >>", Deflate(plain) + "trailing junk", plain},
        {"<< /Filter [ /ASCIIHexDecode /FlateDecode ] >>", "", ""},
        {"<< /Filter /AHx >>", "41>", "A"},  // the short names of inline images decode too
        {"<< /Filter /LZW >>", "\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", "-----A---B"},
        {"<< /Filter /RunLengthDecode >>", "\x02xyz\xFD-\x80tail", "xyz----"},
        {"<< /Filter [ /FlateDecode /RL ] >>", Deflate("\x02xyz\x80"), "xyz"},
        {"<< /Filter /CCF >>", "fax data", "fax data"},  // image codecs are left to the image decoder
        {"<< /Filter [ 5 /ASCIIHexDecode (x) ] >>", "4142>", "AB"},  // items that are no names are skipped
        {"<< /Filter (FlateDecode) >>", "raw", "raw"},
    };
    for (const auto& c : cases) {
        TPDFStructure arena;
        TPDFStream* stream = MakeStream(arena, c.dict, c.raw);
        ASSERT_NE(stream, nullptr) << c.dict;
        EXPECT_EQ(stream->GetDecodedData(), c.decoded) << c.dict;
    }
}

TEST(DecodedData, PngPredictorDropsAPartialRow) {
    // Columns 5: two whole rows of tag + 5 bytes, then one stray byte.
    const std::string predicted = std::string("\x00" "abcde" "\x02" "\x01\x01\x01\x01\x01" "z", 13);
    TPDFStructure arena;
    TPDFStream* stream =
        MakeStream(arena, "<< /Filter /FlateDecode /DecodeParms << /Predictor 10 /Columns 5 >> >>", Deflate(predicted));
    EXPECT_EQ(stream->GetDecodedData(), "abcdebcdef");
}

TEST(DecodedData, FilterAndParametersThroughReferences) {
    TPDFStructure arena;
    std::map<int32_t, TPDFObject*> bodies;
    arena.OnLookup = [&](TPDFObject*, int32_t num, int32_t) -> TPDFObject* {
        auto it = bodies.find(num);
        return it == bodies.end() ? nullptr : it->second;
    };
    bodies[1] = arena.ParseObject("[ /ASCIIHexDecode /FlateDecode ]");
    bodies[2] = arena.ParseObject("<< /Predictor 12 /Columns 2 >>");
    bodies[3] = arena.ParseObject("[ null 2 0 R ]");
    // Two rows of two bytes, each with the Up tag: 01 02, then 01 01 added to it.
    std::string hex;
    for (unsigned char c : Deflate(std::string("\x02\x01\x02\x02\x01\x01", 6))) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    TPDFStream* stream = MakeStream(arena, "<< /Filter 1 0 R /DecodeParms 3 0 R >>", hex + ">");
    EXPECT_EQ(stream->GetDecodedData(), std::string("\x01\x02\x02\x03", 4));

    // /DP counts only when /DecodeParms is absent.
    TPDFStream* both = MakeStream(arena, "<< /Filter 1 0 R /DecodeParms [ ] /DP 3 0 R >>", hex + ">");
    EXPECT_EQ(both->GetDecodedData(), std::string("\x02\x01\x02\x02\x01\x01", 6));

    // A /Filter that resolves to nothing leaves the data as stored.
    TPDFStream* dangling = MakeStream(arena, "<< /Filter 9 0 R >>", "stored");
    EXPECT_EQ(dangling->GetDecodedData(), "stored");
}

TEST(DecodedData, BadFlateDataGivesPartialOrEmptyOutput) {
    std::string plain;
    for (int i = 0; i < 20000; ++i) plain += static_cast<char>('a' + (i * 7919) % 26);
    const std::string packed = Deflate(plain);
    TPDFStructure arena;
    TPDFStream* cut = MakeStream(arena, "<< /Filter /FlateDecode >>", packed.substr(0, packed.size() / 2));
    const std::string partial = cut->GetDecodedData();
    EXPECT_FALSE(partial.empty());
    EXPECT_LT(partial.size(), plain.size());
    EXPECT_EQ(plain.compare(0, partial.size(), partial), 0);

    TPDFStream* garbage = MakeStream(arena, "<< /Filter /FlateDecode >>", "this is no zlib data at all");
    EXPECT_EQ(garbage->GetDecodedData(), "");
    TPDFStream* predicted =
        MakeStream(arena, "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 0 /Colors -3 >> >>", packed);
    predicted->GetDecodedData();  // must not fail; any result is fine
}

TEST(DecodedData, DecodedSizeIsBoundedByTheArenasLimits) {
    const std::string bomb = Deflate(std::string(4 << 20, '\0'));
    TPDFLimits limits;
    limits.MaxDecodedStreamBytes = 1 << 16;
    TPDFStructure arena(limits);
    TPDFStream* stream = MakeStream(arena, "<< /Filter [ /FlateDecode /FlateDecode ] >>", Deflate(bomb));
    EXPECT_LE(stream->GetDecodedData().size(), limits.MaxDecodedStreamBytes);
}

}  // namespace
}  // namespace brinvale
