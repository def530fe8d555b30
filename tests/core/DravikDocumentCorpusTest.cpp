// Loading checked against qpdf: page counts for every corpus and fixture file qpdf opens, the object table
// against `qpdf --show-xref` for those it opens without damage, and a clean answer for the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "LoadTestSupport.h"
#include "pdf/core/DravikDocument.h"

namespace brinvale {
namespace {

using loadtest::Quoted;
using loadtest::ReadFileBytes;
using loadtest::RunTool;

std::vector<std::string> PdfFilesIn(const std::string& Dir) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(Dir))
        if (entry.path().extension() == ".pdf") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string Leaf(const std::string& Path) { return std::filesystem::path(Path).filename().string(); }

// qpdf's table: "N/G: uncompressed; offset = X" or "N/G: compressed; stream = S, index = I".
std::map<int32_t, std::string> QpdfTable(const std::string& Output) {
    std::map<int32_t, std::string> table;
    std::istringstream lines(Output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos || line.find(": ") == std::string::npos) continue;
        table[std::stoi(line.substr(0, slash))] = line;
    }
    return table;
}

std::map<int32_t, std::string> OurTable(TPDFDocument& Doc) {
    std::map<int32_t, std::string> table;
    for (int32_t i = 0; i < Doc.IndirectCount(); ++i) {
        TPDFIndObj* ind = Doc.IndirectObject(i);
        if (ind->Offset() == 0 && !ind->IsCompressed()) continue;  // added since, not from the file
        std::string line = std::to_string(ind->ObjNum()) + "/" + std::to_string(ind->GenNum()) + ": ";
        if (ind->IsCompressed())
            line += "compressed; stream = " + std::to_string(ind->StreamNum()) +
                    ", index = " + std::to_string(ind->StreamIndex());
        else
            line += "uncompressed; offset = " + std::to_string(ind->Offset());
        table[ind->ObjNum()] = line;
    }
    return table;
}

// Objects the newest section marks free while an older one has them in use: qpdf drops them as deleted,
// this engine reads them from the older section (the older entry in use is kept, so that no object that
// something still names is lost).
const std::map<std::string, std::set<int32_t>> kFreedInNewerSection = {
    {"bad6.pdf", {4}},
    {"bad12.pdf", {4}},
    {"incremental-twice.pdf", {6}},
};

// Files whose pages qpdf finds only by looking past their damaged table, where this engine takes the table
// as it stands and counts the pages it finds there.
const std::map<std::string, std::pair<int32_t, const char*>> kPagesQpdfRecovers = {
    {"bad34.pdf", {0, "the table points the only page at another object's header, so it reads as null"}},
};

// Files qpdf opens only by rebuilding their object table from a scan of the file. This engine takes the
// cross-reference sections as they stand and rebuilds nothing: a file whose sections cannot be read, or
// lead to no page tree, is refused as unreadable.
const std::map<std::string, const char*> kRefusedWithoutRebuild = {
    {"append-xref-loop.pdf", "the newest section's /Prev names itself; the older sections are never reached"},
    {"bad2.pdf", "no startxref"},
    {"bad5.pdf", "the entry of the page tree's root is damaged"},
    {"bad11.pdf", "/Prev is an array; the section holding the catalog is never reached"},
    {"bad33.pdf", "startxref points at no cross-reference section"},
    {"bad38.pdf", "startxref points at no cross-reference section"},
    {"obj0.pdf", "the catalog's entry points two bytes into its header"},
    {"prev-loop.pdf", "the update's /Prev names the update itself"},
    {"startxref-nowhere.pdf", "startxref points at no cross-reference section"},
    {"objstm-self.pdf", "the object stream is listed inside itself, and so is every object of it"},
};

void CheckAgainstQpdf(const std::string& Path) {
    SCOPED_TRACE(Leaf(Path));
    const loadtest::TToolRun pages = RunTool("qpdf --show-npages " + Quoted(Path));
    TPDFDocument doc;
    const int32_t result = doc.LoadFromString(ReadFileBytes(Path), u"");
    // qpdf exits with 0 (clean) or 3 (warnings) when it opened the file.
    if (pages.ExitCode != 0 && pages.ExitCode != 3) {
        // Refused by both, or read here as far as its sections go; an encrypted one may also be refused
        // for its password.
        const bool encrypted = ReadFileBytes(Path).find("/Encrypt") != std::string::npos;
        EXPECT_TRUE(result == 0 || result == 2 || (encrypted && result == 1)) << "result " << result;
        return;
    }
    if (auto refused = kRefusedWithoutRebuild.find(Leaf(Path)); refused != kRefusedWithoutRebuild.end()) {
        EXPECT_EQ(result, TPDFDocument::LoadNotPDF) << refused->second;
        return;
    }
    // qpdf opened it without a password, so an encrypted one has an empty user password: it opens here too.
    ASSERT_EQ(result, 0);
    if (auto recovered = kPagesQpdfRecovers.find(Leaf(Path)); recovered != kPagesQpdfRecovers.end()) {
        EXPECT_EQ(doc.PageTree()->GetPageCount(), recovered->second.first) << recovered->second.second;
        return;
    }
    EXPECT_EQ(doc.PageTree()->GetPageCount(), std::stoi(pages.Output));

    // The object table, where qpdf did not have to rebuild it.
    if (pages.ExitCode != 0) return;
    const loadtest::TToolRun xref = RunTool("qpdf --show-xref " + Quoted(Path));
    ASSERT_EQ(xref.ExitCode, 0);
    std::map<int32_t, std::string> theirs = QpdfTable(xref.Output);
    std::map<int32_t, std::string> ours = OurTable(doc);
    auto freed = kFreedInNewerSection.find(Leaf(Path));
    if (freed != kFreedInNewerSection.end()) {
        for (int32_t n : freed->second) EXPECT_EQ(ours.erase(n), 1u) << n;
    }
    EXPECT_EQ(ours, theirs);
}

TEST(DocumentCorpus, QpdfTestFilesAgreeWithQpdf) {
    const std::vector<std::string> files = PdfFilesIn(std::string(BRINVALE_FIXTURES) + "/qpdf-corpus");
    ASSERT_GT(files.size(), 50u);
    for (const std::string& file : files) CheckAgainstQpdf(file);
}

TEST(DocumentCorpus, FixturesAgreeWithQpdf) {
    for (const std::string& file : PdfFilesIn(std::string(BRINVALE_FIXTURES) + "/load")) CheckAgainstQpdf(file);
}

// Files qpdf writes itself, at test time: object streams, linearization and an incremental update of a
// corpus file with several pages.
TEST(DocumentCorpus, FilesQpdfWritesAgreeWithQpdf) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("dravik-load-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string source = loadtest::CorpusPath("link-annots.pdf");
    const std::vector<std::pair<std::string, std::string>> variants = {
        {"object-streams.pdf", "--object-streams=generate"},
        {"linearized.pdf", "--linearize"},
        {"linearized-object-streams.pdf", "--linearize --object-streams=generate"},
        {"preserved.pdf", "--object-streams=preserve --newline-before-endstream"},
    };
    for (const auto& [name, options] : variants) {
        const std::string target = (dir / name).string();
        ASSERT_EQ(RunTool("qpdf " + options + " " + Quoted(source) + " " + Quoted(target)).ExitCode, 0) << name;
        CheckAgainstQpdf(target);
    }
    // An update appended to a file with object streams that drops all pages but the first. The numbers it
    // needs come from qpdf.
    const std::string base = (dir / "object-streams.pdf").string();
    auto number = [&](const std::string& Object, const std::string& Key) {
        const std::string shown = RunTool("qpdf --show-object=" + Object + " " + Quoted(base)).Output;
        std::smatch match;
        EXPECT_TRUE(std::regex_search(shown, match, std::regex("/" + Key + " \\[? ?(\\d+)"))) << Key;
        return match.empty() ? std::string("0") : match[1].str();
    };
    const std::string root = number("trailer", "Root");
    const std::string size = number("trailer", "Size");
    const std::string pagesNum = number(root, "Pages");
    const std::string firstKid = number(pagesNum, "Kids");
    std::string bytes = ReadFileBytes(base);
    const size_t at = bytes.rfind("startxref");
    ASSERT_NE(at, std::string::npos);
    const std::string prev = std::to_string(std::stoll(bytes.substr(at + 9)));
    const size_t objAt = bytes.size();
    bytes += pagesNum + " 0 obj\n<< /Type /Pages /Kids [" + firstKid + " 0 R] /Count 1 >>\nendobj\n";
    const size_t xrefAt = bytes.size();
    char entry[32];
    snprintf(entry, sizeof entry, "%010zu 00000 n \n", objAt);
    bytes += "xref\n" + pagesNum + " 1\n" + entry + "trailer\n<< /Size " + size + " /Root " + root + " 0 R /Prev " +
             prev + " >>\nstartxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
    const std::string updated = (dir / "appended-update.pdf").string();
    std::ofstream(updated, std::ios::binary) << bytes;
    EXPECT_EQ(RunTool("qpdf --show-npages " + Quoted(updated)).Output, "1\n");
    CheckAgainstQpdf(updated);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brinvale
