#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "LoadTestSupport.h"
#include "pdf/core/DravikXRef.h"

namespace brinvale {
namespace {

using loadtest::CorpusPath;
using loadtest::Fixture;
using loadtest::ReadFileBytes;

struct TEntry {
    int32_t ObjNum;
    int32_t Field2;
    char Kind;
    int32_t Field3;
    bool operator==(const TEntry&) const = default;
};

void PrintTo(const TEntry& E, std::ostream* Out) {
    *Out << "{" << E.ObjNum << ", " << E.Field2 << ", '" << E.Kind << "', " << E.Field3 << "}";
}

// Everything a reader reports, in order.
struct TRecord {
    std::vector<TEntry> Entries;
    std::vector<std::string> Trailers;
    std::vector<int32_t> Sections;
    std::vector<std::string> Warnings;

    void Attach(TPDFXRefReader& Reader) {
        Reader.OnEntry = [this](int32_t N, int32_t F2, char K, int32_t F3) { Entries.push_back({N, F2, K, F3}); };
        Reader.OnTrailer = [this](const std::string& T) { Trailers.push_back(T); };
        Reader.OnSection = [this](int32_t O) { Sections.push_back(O); };
        Reader.OnWarning = [this](int64_t, const std::string& M) { Warnings.push_back(M); };
    }
    bool Warned(const std::string& Part) const {
        for (const auto& w : Warnings)
            if (w.find(Part) != std::string::npos) return true;
        return false;
    }
};

// What reading File from Offset (its startxref offset when -1) reports.
struct TRead {
    bool Result = false;
    bool Hybrid = false;
    TRecord Record;
};

TRead ReadChain(const std::string& File, int64_t Offset = -1, const TPDFLimits& Limits = TPDFLimits()) {
    TPDFXRefReader reader(File, Limits);
    TRead read;
    read.Record.Attach(reader);
    read.Result = reader.ReadSection(Offset < 0 ? reader.FindStartXRef() : static_cast<int32_t>(Offset));
    read.Hybrid = reader.IsHybrid();
    return read;
}

TEST(XRefFindStartXRef, ReadsTheOffsetInFrontOfTheEndMarker) {
    struct Case {
        const char* Name;
        std::string Tail;
        int32_t Expected;
    };
    const std::vector<Case> cases = {
        {"plain", "startxref\n1234\n%%EOF\n", 1234},
        {"junk after the end marker", "startxref\n1234\n%%EOF\n\x00\x00junk junk", 1234},
        {"cut end marker", "startxref\n1234\n%%E", 1234},
        {"comment after the number", "startxref\n1234 % comment\n%%EOF\n", 1234},
        {"CR line ends", "startxref\r1234\r%%EOF\r", 1234},
        {"last positive line counts", "startxref\n12\n34\n-5\n%%EOF\n", 34},
        {"not a number", "startxref\nabc\n%%EOF\n", 0},
        {"newest of two updates", "startxref\n100\n%%EOF\nmore\nstartxref\n200\n%%EOF\n", 200},
        {"startxref after the last end marker", "startxref\n100\n%%EOF\nstartxref\n300\n", 100},
        {"no startxref", "1234\n%%EOF\n", 0},
        {"no end marker", "startxref\n1234\n", 0},
        {"number beyond 32 bits", "startxref\n99999999999\n%%EOF\n", 0},
    };
    for (const Case& c : cases) {
        const std::string file = "%PDF-1.4\n" + std::string(3000, ' ') + c.Tail;
        TPDFXRefReader reader(file);
        EXPECT_EQ(reader.FindStartXRef(), c.Expected) << c.Name;
    }
}

TEST(XRefReadAt, CutsAtTheFileEnds) {
    const std::string file = "0123456789";
    TPDFXRefReader reader(file);
    EXPECT_EQ(reader.ReadAt(-5, 3), "012");
    EXPECT_EQ(reader.ReadAt(8, 10), "89");
    EXPECT_EQ(reader.ReadAt(10, 1), "");
    EXPECT_EQ(reader.ReadAt(3, 0), "");
}

// A small file with a classic table whose entry lines end in LineEnd.
std::string ClassicFile(const std::string& LineEnd, size_t& XRefAt) {
    std::string file = "%PDF-1.4\n";
    const size_t one = file.size();
    file += "1 0 obj\n<< /Type /Catalog >>\nendobj\n";
    const size_t two = file.size();
    // Long enough that " obj" lies outside the window of an offset 26 bytes early.
    file += "2 0 obj\n(the second object, a string of some length)\nendobj\n";
    XRefAt = file.size();
    char line[64];
    file += "xref\n0 3\n0000000000 65535 f" + LineEnd;
    snprintf(line, sizeof line, "%010zu 00000 n", one);
    file += line + LineEnd;
    snprintf(line, sizeof line, "%010zu 00000 n", two);
    file += line + LineEnd;
    file += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(XRefAt) + "\n%%EOF\n";
    return file;
}

TEST(XRefClassicTable, EntryLinesWithAnyLineEndReadAlike) {
    std::vector<TEntry> first;
    for (const std::string lineEnd : {" \n", "\r\n", " \r", "\n", "\r"}) {
        size_t at = 0;
        const std::string file = ClassicFile(lineEnd, at);
        const TRead read = ReadChain(file);
        ASSERT_TRUE(read.Result) << testing::PrintToString(lineEnd);
        const TRecord& record = read.Record;
        ASSERT_EQ(record.Entries.size(), 3u);
        EXPECT_EQ(record.Entries[0], (TEntry{0, 0, 'f', 65535}));
        EXPECT_EQ(record.Entries[1], (TEntry{1, 9, 'n', 0}));
        if (first.empty()) first = record.Entries;
        EXPECT_EQ(record.Entries, first);
        EXPECT_TRUE(record.Warnings.empty()) << record.Warnings[0];
        ASSERT_EQ(record.Trailers.size(), 1u);
        EXPECT_NE(record.Trailers[0].find("/Root 1 0 R"), std::string::npos);
    }
}

// A "%" remark line where an entry or a subsection header is due is skipped, with a warning; "%%EOF" is no
// remark but the end of the table, and the keyword "trailer" ends it as ever.
TEST(XRefClassicTable, RemarkLinesAreSkippedWhereTheTableGoesOn) {
    const std::string e9 = "0000000009 00000 n \n", e20 = "0000000020 00000 n \n";
    const struct {
        const char* Name;
        std::string Table;  // between "xref\n" and "trailer"
        std::vector<int32_t> Objects;
        bool Remark;
    } cases[] = {
        {"between two entries", "0 3\n" + e9 + "% a remark\n" + e20 + e9, {0, 1, 2}, true},
        {"several, CR line ends, blanks in front", "0 3\r" + e9 + "  % one\r%two\r\n" + e20 + e9, {0, 1, 2}, true},
        {"at the end of an entry's line", "0 2\n0000000009 00000 n % remark\n" + e20, {0, 1}, false},
        {"before the first subsection", "% remark\n0 2\n" + e9 + e20, {0, 1}, true},
        {"between subsections", "0 1\n" + e9 + "% remark\n5 2\n" + e9 + e20, {0, 5, 6}, true},
        {"holding the keyword", "0 1\n" + e9 + "% the trailer follows\n" + "4 1\n" + e20, {0, 4}, true},
        {"after the last entry", "0 2\n" + e9 + e20 + "% end of the table\n", {0, 1}, true},
        {"an end marker ends the entries", "0 3\n" + e9 + "%%EOF\n" + e20 + e9, {0}, false},
        {"an end marker ends the subsections", "0 1\n" + e9 + "%%EOF\n" + "5 1\n" + e20, {0}, false},
    };
    for (const auto& c : cases) {
        const std::string file =
            "%PDF-1.4\n" + std::string(40, ' ') + "xref\n" + c.Table + "trailer\n<< /Size 7 >>\nstartxref\n49\n%%EOF\n";
        const TRead read = ReadChain(file, 49);
        EXPECT_TRUE(read.Result) << c.Name;
        std::vector<int32_t> objects;
        for (const TEntry& e : read.Record.Entries) objects.push_back(e.ObjNum);
        EXPECT_EQ(objects, c.Objects) << c.Name;
        EXPECT_EQ(read.Record.Warned("remark line in the cross-reference table skipped"), c.Remark) << c.Name;
        EXPECT_EQ(read.Record.Trailers.size(), 1u) << c.Name;
    }
}

TEST(XRefClassicTable, OffsetsSlightlyOffStillFindTheTable) {
    size_t at = 0;
    const std::string file = ClassicFile("\n", at);
    for (int delta : {-26, -10, -1, 0, 4, 10}) {
        const TRead read = ReadChain(file, static_cast<int64_t>(at) + delta);
        EXPECT_TRUE(read.Result) << delta;
        EXPECT_EQ(read.Record.Entries.size(), 3u) << delta;
    }
    // Into the middle of the entries there is no "xref" within reach.
    const int32_t middle = static_cast<int32_t>(at) + 40;
    const TRead read = ReadChain(file, middle);
    EXPECT_FALSE(read.Result);
    EXPECT_EQ(read.Record.Sections, (std::vector<int32_t>{middle, -middle}));
    EXPECT_TRUE(read.Record.Entries.empty());
}

TEST(XRefClassicTable, DamagedEntriesAreReadAsTokensWithAWarning) {
    // qpdf's own test file: entries shifted by a space, short fields, doubled blanks.
    const std::string file = ReadFileBytes(CorpusPath("xref-errors.pdf"));
    const TRead read = ReadChain(file);
    ASSERT_TRUE(read.Result);
    const TRecord& record = read.Record;
    std::vector<int32_t> offsets;
    for (const TEntry& e : record.Entries)
        if (e.Kind == 'n') offsets.push_back(e.Field2);
    EXPECT_EQ(offsets, (std::vector<int32_t>{9, 63, 135, 307, 403, 438}));  // as qpdf --show-xref reads them
    EXPECT_EQ(record.Warnings.size(), 4u);
    EXPECT_TRUE(record.Warned("malformed cross-reference entry for object 2"));
}

TEST(XRefClassicTable, JunkAfterEntriesAndBlankLinesAreSkipped) {
    const std::string file = ReadFileBytes(CorpusPath("bad-xref.pdf"));
    const TRead read = ReadChain(file);
    ASSERT_TRUE(read.Result);
    const TRecord& record = read.Record;
    ASSERT_EQ(record.Entries.size(), 7u);
    EXPECT_EQ(record.Entries[1], (TEntry{1, 9, 'n', 0}));
    EXPECT_EQ(record.Entries[6], (TEntry{6, 438, 'n', 0}));
    EXPECT_TRUE(record.Warned("junk after the cross-reference entry of object 1"));
}

// qpdf's bad4.pdf ("x0 7") and bad5.pdf (one offset "000x000063"): the numbers of a subsection header are the
// next runs of digits, and an entry whose digits are damaged is no entry while those after it still count.
TEST(XRefClassicTable, DamagedSubsectionHeadersAndEntriesKeepTheRest) {
    const TRead header = ReadChain(ReadFileBytes(CorpusPath("bad4.pdf")));
    ASSERT_TRUE(header.Result);
    ASSERT_EQ(header.Record.Entries.size(), 7u);
    EXPECT_EQ(header.Record.Entries[6], (TEntry{6, 424, 'n', 0}));
    EXPECT_TRUE(header.Record.Warned("junk in front of a cross-reference subsection"));

    const TRead entry = ReadChain(ReadFileBytes(CorpusPath("bad5.pdf")));
    ASSERT_TRUE(entry.Result);
    ASSERT_EQ(entry.Record.Entries.size(), 7u);
    EXPECT_EQ(entry.Record.Entries[2].Kind, ' ');
    EXPECT_EQ(entry.Record.Entries[3], (TEntry{3, 128, 'n', 0}));
    EXPECT_EQ(entry.Record.Entries[6], (TEntry{6, 424, 'n', 0}));
    EXPECT_TRUE(entry.Record.Warned("entry of object 2 is unreadable"));
}

TEST(XRefClassicTable, HostileCountsAreBoundByTheBytesPresent) {
    const std::string file = Fixture("huge-numbers.pdf");
    const TRead read = ReadChain(file);
    EXPECT_TRUE(read.Result);
    const TRecord& record = read.Record;
    ASSERT_EQ(record.Entries.size(), 7u);
    EXPECT_EQ(record.Entries[0].ObjNum, 2000000000);  // reported; the document decides to drop it
    EXPECT_EQ(record.Entries[6].ObjNum, 5);
    EXPECT_TRUE(record.Warned("announces 4294967295 entries but 6 are readable"));
}

TEST(XRefChains, HybridFileReportsTableThenStreamThenOlderSections) {
    const std::string file = ReadFileBytes(CorpusPath("hybrid-xref.pdf"));
    const TRead read = ReadChain(file);
    ASSERT_TRUE(read.Result);
    const TRecord& record = read.Record;
    EXPECT_TRUE(read.Hybrid);
    ASSERT_GE(record.Sections.size(), 3u);
    // The classic table, then the stream its /XRefStm names, then its /Prev.
    EXPECT_EQ(record.Sections[0], 16799);
    EXPECT_EQ(record.Sections[1], 16233);
    EXPECT_EQ(record.Sections[2], 11301);
    EXPECT_GE(record.Trailers.size(), 3u);
    EXPECT_NE(record.Trailers[0].find("/XRefStm"), std::string::npos);
    EXPECT_NE(record.Trailers[1].find("/XRef"), std::string::npos);
}

TEST(XRefChains, LoopsEndTheChainOnce) {
    for (const char* name : {"prev-loop.pdf", "xrefstm-loop.pdf"}) {
        const std::string file = Fixture(name);
        const TRead read = ReadChain(file);
        EXPECT_TRUE(read.Result) << name;
        const TRecord& record = read.Record;
        EXPECT_EQ(record.Sections.size(), 1u) << name;
        EXPECT_TRUE(record.Warned("comes back to the section")) << name;
    }
}

TEST(XRefChains, LongChainsStopAtTheLimit) {
    const std::string file = Fixture("incremental-twice.pdf");
    TPDFLimits limits;
    limits.MaxXRefChain = 2;
    const TRead cut = ReadChain(file, -1, limits);
    EXPECT_EQ(cut.Record.Sections.size(), 2u);
    EXPECT_TRUE(cut.Record.Warned("more than 2 cross-reference sections"));

    const TRead whole = ReadChain(file);
    EXPECT_TRUE(whole.Result);
    EXPECT_EQ(whole.Record.Sections.size(), 3u);
}

TEST(XRefChains, NoStartXRefFindsNoSection) {
    const std::string file = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n";
    EXPECT_EQ(TPDFXRefReader(file).FindStartXRef(), 0);
    const TRead read = ReadChain(file);
    EXPECT_FALSE(read.Result);
    EXPECT_EQ(read.Record.Sections, (std::vector<int32_t>{0, 0}));
}

TEST(XRefStream, IndexSubsectionsAndEntryKinds) {
    const std::string file = Fixture("xref-stream-index.pdf");
    const TRead read = ReadChain(file);
    ASSERT_TRUE(read.Result);
    const TRecord& record = read.Record;
    std::vector<int32_t> numbers;
    std::string kinds;
    for (const TEntry& e : record.Entries) {
        numbers.push_back(e.ObjNum);
        kinds += e.Kind;
    }
    EXPECT_EQ(numbers, (std::vector<int32_t>{0, 1, 2, 3, 4, 10, 11, 12}));
    EXPECT_EQ(kinds, "fnnfcnf ");
    EXPECT_EQ(record.Entries[4], (TEntry{4, 11, 'c', 7}));
    ASSERT_EQ(record.Trailers.size(), 1u);
    EXPECT_NE(record.Trailers[0].find("/Root 1 0 R"), std::string::npos);
}

TEST(XRefStream, WithoutIndexTheWholeRestOfTheFileIsTheWindow) {
    const std::string file = Fixture("objstm-three.pdf");
    const TRead read = ReadChain(file);
    ASSERT_TRUE(read.Result);
    const TRecord& record = read.Record;
    ASSERT_EQ(record.Entries.size(), 8u);
    EXPECT_EQ(record.Entries[2], (TEntry{2, 6, 'c', 0}));
    EXPECT_EQ(record.Entries[5], (TEntry{5, 6, 'c', 2}));
}

// The same reach as a classic table's: the "N G obj" of the stream may start up to 26 bytes after the offset
// (white space in front of it) or 10 bytes before it; a "startxref" whose "st" lies before the window is
// not taken for a table.
TEST(XRefStream, OffsetsSlightlyOffStillFindTheStream) {
    const std::string object = Fixture("xref-stream-index.pdf");
    const size_t at = object.find("10 0 obj");
    ASSERT_NE(at, std::string::npos);
    const std::string head = object.substr(0, at) + "startxref\n9\n%%EOF\n" + std::string(26, '\n');
    const std::string file = head + object.substr(at);
    const int64_t header = static_cast<int64_t>(head.size());
    for (int delta : {-26, -20, -1, 0, 3, 10}) {
        const TRead read = ReadChain(file, header + delta);
        EXPECT_TRUE(read.Result) << delta;
        EXPECT_EQ(read.Record.Entries.size(), 8u) << delta;
    }
    EXPECT_FALSE(ReadChain(file, header - 27).Result);
    // Right behind an end marker: the window starts at the "xref" of "startxref", which is no table.
    const std::string tight = object.substr(0, at) + "startxref\n9\n%%EOF\n" + object.substr(at);
    const int64_t tightHeader = static_cast<int64_t>(at) + 18;
    EXPECT_TRUE(ReadChain(tight, tightHeader - 3).Result);
}

// A file holding one cross-reference stream object with the given dictionary and raw data, read at the
// object's offset (9).
TRead ReadStreamObject(const std::string& Dict, const std::string& Data) {
    return ReadChain("%PDF-1.5\n7 0 obj\n<< " + Dict + " >>\nstream\n" + Data + "\nendstream\nendobj\n", 9);
}

TEST(XRefStream, HostileFieldsReadNothingPastTheData) {
    const std::string twoEntries("\x01\x00\x10\x00\x01\x00\x20\x00", 8);
    struct Case {
        const char* Name;
        std::string Dict;
        size_t Entries;
        const char* Warning;
    };
    const std::vector<Case> cases = {
        {"count beyond the data", "/W [1 2 1] /Index [0 2000000000] /Length 8", 2, "ends before its last entries"},
        {"zero-width entries", "/W [0 0 0] /Length 8", 0, "entries of no bytes"},
        {"field wider than 8 bytes", "/W [1 9 1] /Length 8", 0, "field width of 9"},
        {"no /W", "/Length 8", 0, "without /W"},
        {"negative /Index", "/W [1 2 1] /Index [-5 2] /Length 8", 0, "negative"},
        {"numbers past 2^31", "/W [1 2 1] /Index [2147483647 2] /Length 8", 1, "run past 2^31"},
        {"/Length past the file", "/W [1 2 1] /Length 9999", 2, "data taken up to endstream"},
        {"no /Length", "/W [1 2 1]", 2, "data taken up to endstream"},
    };
    for (const Case& c : cases) {
        const TRead read = ReadStreamObject("/Type /XRef /Size 3 " + c.Dict, twoEntries);
        const TRecord& record = read.Record;
        EXPECT_TRUE(read.Result) << c.Name;
        EXPECT_EQ(record.Entries.size(), c.Entries) << c.Name;
        EXPECT_TRUE(record.Warned(c.Warning)) << c.Name;
        EXPECT_EQ(record.Trailers.size(), 1u) << c.Name;
    }
}

TEST(XRefStream, WrongTypeOrSizeFailsTheSection) {
    for (const char* dict : {"/Type /XRefs /Size 3", "/Type /XRef /Size (3)", "/Size 3", "/Type /XRef",
                             "/Type (XRef) /Size 3"}) {
        const TRead read = ReadStreamObject(std::string(dict) + " /W [1 2 1] /Length 4", std::string("\x01\x00\x10\x00", 4));
        EXPECT_FALSE(read.Result) << dict;
        EXPECT_EQ(read.Record.Sections, (std::vector<int32_t>{9, -9})) << dict;
        EXPECT_TRUE(read.Record.Entries.empty()) << dict;
        EXPECT_TRUE(read.Record.Trailers.empty()) << dict;
    }
}

}  // namespace
}  // namespace brinvale
