// Shared helpers of the save tests: fixtures, saving into memory, reading back the written table and trailer,
// and the outside checks (qpdf, pdftoppm) that judge a written file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "pdf/core/DravikDocument.h"
#include "platform/PlatformStream.h"

namespace brinvale::savetest {

using testsupport::ReadFileBytes;
using testsupport::RunCommand;
using testsupport::ShellQuote;

inline std::string FixturePath(const std::string& Name) { return std::string(BRINVALE_FIXTURES) + "/save/" + Name; }
inline std::string CorpusDir() { return std::string(BRINVALE_FIXTURES) + "/qpdf-corpus"; }

// The document as SaveToStream writes it; empty when the save reports failure.
inline std::string SavedBytes(TPDFDocument& Doc) {
    TMemoryStream out;
    if (!Doc.SaveToStream(out)) return {};
    return out.TakeBytes();
}

// The highest object number of the document: the written table must have one entry more.
inline int32_t HighestObjectNumber(const TPDFDocument& Doc) {
    int32_t highest = 0;
    for (int32_t i = 0; i < Doc.IndirectCount(); ++i) highest = std::max(highest, Doc.IndirectObject(i)->ObjNum());
    return highest;
}

// The classic table a written file ends with, read by hand from "startxref": one line per entry.
struct TWrittenTable {
    bool Found = false;
    int64_t Count = -1;               // the count of the "0 N" line
    std::vector<std::string> Lines;   // each entry line with its end of line
};

inline TWrittenTable ReadWrittenTable(const std::string& File) {
    TWrittenTable table;
    const size_t start = File.rfind("startxref\n");
    if (start == std::string::npos) return table;
    const int64_t offset = std::stoll(File.substr(start + 10, 20));
    if (offset < 0 || static_cast<size_t>(offset) >= File.size() || File.compare(offset, 7, "xref\n0 ") != 0)
        return table;
    const size_t countEnd = File.find('\n', offset + 7);
    table.Count = std::stoll(File.substr(offset + 7, countEnd - offset - 7));
    size_t at = countEnd + 1;
    for (int64_t i = 0; i < table.Count && at + 20 <= File.size(); ++i, at += 20) table.Lines.push_back(File.substr(at, 20));
    table.Found = File.compare(at, 8, "trailer\n") == 0;
    return table;
}

// Object numbers qpdf lists in a file's table, with how each is stored ("uncompressed", "compressed").
inline std::map<int32_t, std::string> QpdfXRef(const std::string& Path) {
    std::map<int32_t, std::string> table;
    std::istringstream lines(RunCommand("qpdf --show-xref " + ShellQuote(Path) + " 2>/dev/null").Output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t slash = line.find('/'), colon = line.find(": ");
        if (slash == std::string::npos || colon == std::string::npos) continue;
        const size_t semicolon = line.find(';', colon);
        table[std::stoi(line.substr(0, slash))] = line.substr(colon + 2, semicolon - colon - 2);
    }
    return table;
}

// Numbers of the object streams a file's compressed objects live in, as qpdf reads them.
inline std::set<int32_t> QpdfObjectStreams(const std::string& Path) {
    std::set<int32_t> streams;
    std::istringstream lines(RunCommand("qpdf --show-xref " + ShellQuote(Path) + " 2>/dev/null").Output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find("stream = ");
        if (at != std::string::npos) streams.insert(std::stoi(line.substr(at + 9)));
    }
    return streams;
}

struct TQpdfCheck {
    int ExitCode = -1;  // 0 clean, 3 warnings only, 2 errors
    std::string Output;
    // qpdf had to rebuild the table: the written structure is wrong.
    bool Damaged() const {
        return Output.find("file is damaged") != std::string::npos || Output.find("reconstruct") != std::string::npos;
    }
    int Errors() const {
        int count = 0;
        for (size_t at = Output.find("ERROR"); at != std::string::npos; at = Output.find("ERROR", at + 1)) ++count;
        return count;
    }
};

inline TQpdfCheck QpdfCheck(const std::string& Path) {
    const testsupport::TCommandResult run = RunCommand("qpdf --check " + ShellQuote(Path) + " 2>&1");
    return {run.ExitCode, run.Output};
}

// The first pages at 72 dpi as pdftoppm draws them (PPM bytes, pages one after another), with what it said.
inline std::string Render(const std::string& Path, int Pages = 3) {
    return RunCommand("pdftoppm -r 72 -l " + std::to_string(Pages) + " " + ShellQuote(Path) + " 2>/dev/null").Output;
}

inline bool HaveOutsideTools() { return testsupport::HaveTool("qpdf --version") && testsupport::HaveTool("pdftoppm -v"); }

// What every file the engine writes must show, whatever it came from: a table of M+1 20-byte entries led by
// the free head, every object ordinary (no object stream left), the trailer's /Size equal to the entry count
// and no /XRefStm, a structure qpdf reads without repair, and the same bytes from a second save. Check gets
// what qpdf --check said.
inline void ExpectSoundlyWritten(TPDFDocument& Doc, const std::string& SourcePath, const std::string& SavedPath,
                                 const std::string& Bytes, TQpdfCheck& Check) {
    Check = QpdfCheck(SavedPath);
    EXPECT_FALSE(Check.Damaged()) << Check.Output;
    const TWrittenTable table = ReadWrittenTable(Bytes);
    ASSERT_TRUE(table.Found) << "no table found at startxref";
    EXPECT_EQ(table.Count, HighestObjectNumber(Doc) + 1);
    ASSERT_EQ(static_cast<int64_t>(table.Lines.size()), table.Count);
    EXPECT_EQ(table.Lines[0], "0000000000 65535 f \n");
    int64_t inUse = 0;
    for (const std::string& line : table.Lines) {
        EXPECT_TRUE(line.size() == 20 && line[10] == ' ' && line[16] == ' ' && line.ends_with(" \n")) << line;
        if (line[17] == 'n') ++inUse;
    }

    const std::map<int32_t, std::string> xref = QpdfXRef(SavedPath);
    EXPECT_EQ(static_cast<int64_t>(xref.size()), inUse);
    for (const auto& [number, kind] : xref) EXPECT_EQ(kind, "uncompressed") << "object " << number;
    for (int32_t number : QpdfObjectStreams(SourcePath)) {
        // A table may name any object as an object stream; only real ones are dropped.
        TPDFIndObj* ind = Doc.FindIndirectObject(number);
        const auto* stream = ind ? PDFCast<TPDFStream>(ind->GetObject()) : nullptr;
        if (stream && stream->Dictionary()->GetTypeName() == "ObjStm") {
            EXPECT_EQ(xref.count(number), 0u) << "object stream " << number << " was written";
        }
    }

    const std::string trailer = RunCommand("qpdf --show-object=trailer " + ShellQuote(SavedPath) + " 2>/dev/null").Output;
    EXPECT_NE(trailer.find("/Size " + std::to_string(table.Count) + " "), std::string::npos) << trailer;
    EXPECT_EQ(trailer.find("/XRefStm"), std::string::npos) << trailer;

    // AES draws a new IV for every string and stream, so each save of an AES-encrypted document writes
    // other bytes, as many as before.
    const std::string again = SavedBytes(Doc);
    if (Doc.GetEncryptionState() == 1 && Doc.SecurityHandler().Encryption.Method != EncryptMethodRC4) {
        EXPECT_EQ(again.size(), Bytes.size()) << "a second save wrote another length";
    } else {
        EXPECT_EQ(again, Bytes) << "a second save wrote other bytes";
    }
}

}  // namespace brinvale::savetest
