// Objects cut from real files (tests/fixtures/objects/make_fixtures.py, from the qpdf test files): each must
// survive parse, write, parse unchanged, and read the same as qpdf's own rendering of that object.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/DravikStructureTestSupport.h"
#include "pdf/core/DravikStructure.h"

namespace brinvale {
namespace {

using testing::Describe;
using testing::FixtureRecord;

std::vector<FixtureRecord> CorpusObjects() {
    static const std::vector<FixtureRecord> records =
        testing::ReadFixtureRecords(std::string(BRINVALE_FIXTURES) + "/objects/corpus-objects.txt");
    return records;
}

// Loose comparison with qpdf's reading: qpdf chooses literal or hexadecimal form for strings itself, keeps
// dictionaries sorted, and drops keys whose value is null, also through a reference to an object that
// does not exist (which only the whole document can tell). So a key only we have is allowed when its
// value is null or a reference.
std::string CompareLoose(const TPDFObject* ours, const TPDFObject* theirs) {
    auto* oursArray = PDFCast<TPDFArray>(ours);
    auto* theirsArray = PDFCast<TPDFArray>(theirs);
    if (oursArray && theirsArray) {
        if (oursArray->Count() != theirsArray->Count()) return "array length differs";
        for (int32_t i = 0; i < oursArray->Count(); ++i) {
            std::string why = CompareLoose(oursArray->GetItem(i), theirsArray->GetItem(i));
            if (!why.empty()) return "[" + std::to_string(i) + "] " + why;
        }
        return {};
    }
    auto* oursDict = PDFCast<TPDFDictionary>(ours);
    auto* theirsDict = PDFCast<TPDFDictionary>(theirs);
    if (oursDict && theirsDict) {
        for (int32_t i = 0; i < theirsDict->Count(); ++i) {
            TPDFDictionaryEntry e = theirsDict->GetEntry(i);
            std::string why = CompareLoose(oursDict->GetValue(e.Key->Value()), e.Value);
            if (!why.empty()) return "/" + e.Key->Value() + " " + why;
        }
        for (int32_t i = 0; i < oursDict->Count(); ++i) {
            TPDFDictionaryEntry e = oursDict->GetEntry(i);
            char tag = e.Value->Tag();
            if (theirsDict->IndexOfKey(e.Key->Value()) < 0 && tag != TPDFNull::KindTag && tag != TPDFIndRef::KindTag)
                return "/" + e.Key->Value() + " only in ours";
        }
        return {};
    }
    std::string a = Describe(ours, true), b = Describe(theirs, true);
    return a == b ? std::string() : a + " vs " + b;
}

// True when only white space and comments follow Consumed.
bool OnlyCommentsLeft(std::string_view rest) {
    bool inComment = false;
    for (char c : rest) {
        if (c == '%') inComment = true;
        if (c == '\r' || c == '\n') inComment = false;
        else if (!inComment && !IsPDFWhiteSpace(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

TEST(CorpusObjects, FixturesArePresent) {
    const auto records = CorpusObjects();
    EXPECT_GT(records.size(), 300u);
    size_t withQpdf = std::count_if(records.begin(), records.end(), [](const FixtureRecord& r) { return r.Part("qpdf"); });
    EXPECT_GT(withQpdf, 200u);
}

TEST(CorpusObjects, WriteAndParseAgainGivesTheSameObject) {
    for (const FixtureRecord& record : CorpusObjects()) {
        for (const char* part : {"original", "qpdf"}) {
            const std::string* text = record.Part(part);
            if (!text) continue;
            TPDFStructure first;
            TPDFObject* parsed = first.ParseObject(*text);
            const std::string written = parsed->SaveToString();
            TPDFStructure second;
            TPDFObject* reparsed = second.ParseObject(written);
            EXPECT_EQ(Describe(reparsed), Describe(parsed)) << record.header << " (" << part << ")";
            EXPECT_EQ(reparsed->SaveToString(), written) << record.header << " (" << part << ")";
        }
    }
}

TEST(CorpusObjects, ReadsAsQpdfReadsThem) {
    for (const FixtureRecord& record : CorpusObjects()) {
        const std::string* theirs = record.Part("qpdf");
        if (!theirs) continue;
        TPDFStructure arena;
        size_t consumed = 0;
        TPDFObject* fromQpdf = arena.ParseObjectEx(*theirs, consumed);
        EXPECT_EQ(consumed, theirs->size()) << record.header << ": qpdf's text not read to its end";
        TPDFObject* original = arena.ParseObject(*record.Part("original"));
        EXPECT_EQ(CompareLoose(original, fromQpdf), "") << record.header;
    }
}

TEST(CorpusObjects, FullTextIsConsumedForCleanObjects) {
    // Every original body qpdf read without a warning is one whole object (object streams may add comments).
    for (const FixtureRecord& record : CorpusObjects()) {
        if (!record.Part("qpdf")) continue;
        const std::string& text = *record.Part("original");
        TPDFStructure arena;
        size_t consumed = 0;
        arena.ParseObjectEx(text, consumed);
        EXPECT_TRUE(OnlyCommentsLeft(std::string_view(text).substr(consumed))) << record.header << " at " << consumed;
    }
}

}  // namespace
}  // namespace brinvale
