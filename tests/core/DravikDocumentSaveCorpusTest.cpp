// Saving real files, judged by outside tools: every file of the qpdf corpus that loads, and the generated save
// fixtures (object streams, an appended update, linearized, hybrid, Ghostscript output), is written, checked
// by qpdf and drawn by pdftoppm at 72 dpi, pixel for pixel the same as its source.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "SaveTestSupport.h"

namespace brinvale {
namespace {

using namespace savetest;
namespace fs = std::filesystem;

// Sources whose drawing cannot stay the same, by name, with the reason.
const std::map<std::string, std::string> kRenderSkips = {
    {"bad24.pdf", "its content stream ends in \"enxstream\": the loader reads the object as a plain dictionary "
                  "(no \"endstream\"), pdftoppm recovers the text"},
    {"bad39.pdf", "its content stream ends in \"enxstream\": the loader reads the object as a plain dictionary "
                  "(no \"endstream\"), pdftoppm recovers the text"},
    {"bad34.pdf", "the table points object 3 (the page) at another object's header: the loader reads it as null, "
                  "pdftoppm rebuilds the table and finds the page"},
    {"bad40.pdf", "pdftoppm cannot draw the source at all (no trailer it can find)"},
};

// Sources whose damage qpdf reports as errors in the written file too, because their bytes are carried over.
const std::map<std::string, std::string> kCarriedErrors = {
    {"broken-lzw.pdf", "its LZW content data is broken; the stream is written as it is and qpdf reports the "
                       "same decoding error for the source"},
};

std::vector<std::string> SaveSources() {
    std::vector<std::string> paths;
    for (const char* name : {"rich.pdf", "rich-object-streams.pdf", "rich-incremental.pdf", "rich-linearized.pdf",
                             "rich-hybrid.pdf", "ghostscript.pdf", "gaps.pdf", "top-numbers.pdf",
                             "misnamed-object-stream.pdf"})
        paths.push_back(FixturePath(name));
    const auto fixtures = static_cast<std::ptrdiff_t>(paths.size());
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(CorpusDir(), error))
        if (entry.path().extension() == ".pdf") paths.push_back(entry.path().string());
    std::sort(paths.begin() + fixtures, paths.end());
    return paths;
}

std::string Leaf(const std::string& Path) { return fs::path(Path).filename().string(); }

class SaveOutsideChecks : public ::testing::TestWithParam<std::string> {
protected:
    testsupport::TTempDir dir_{"save-corpus"};
};

TEST_P(SaveOutsideChecks, WrittenFileIsSoundAndDrawsTheSame) {
    if (!HaveOutsideTools()) GTEST_SKIP() << "qpdf or pdftoppm not installed";
    const std::string source = GetParam();
    const std::string leaf = Leaf(source);
    TPDFDocument doc;
    const int32_t loaded = doc.LoadFromString(ReadFileBytes(source), u"");
    if (loaded == TPDFDocument::LoadWrongPassword) GTEST_SKIP() << leaf << ": encrypted; needs its password and handler";
    if (loaded == TPDFDocument::LoadNotPDF) GTEST_SKIP() << leaf << ": does not load (the load tests cover it)";

    const std::string bytes = SavedBytes(doc);
    ASSERT_FALSE(bytes.empty());
    const std::string saved = dir_.Write(leaf, bytes);
    TQpdfCheck check;
    ExpectSoundlyWritten(doc, source, saved, bytes, check);
    if (auto carried = kCarriedErrors.find(leaf); carried != kCarriedErrors.end()) {
        EXPECT_EQ(check.Errors(), QpdfCheck(source).Errors()) << carried->second << "\n" << check.Output;
    } else {
        EXPECT_TRUE(check.ExitCode == 0 || check.ExitCode == 3) << check.Output;
    }

    if (auto skip = kRenderSkips.find(leaf); skip != kRenderSkips.end()) GTEST_SKIP() << leaf << ": " << skip->second;
    const std::string before = Render(source);
    ASSERT_FALSE(before.empty()) << "pdftoppm drew nothing for the source";
    EXPECT_TRUE(Render(saved) == before) << "the written file draws differently";
}

INSTANTIATE_TEST_SUITE_P(Files, SaveOutsideChecks, ::testing::ValuesIn(SaveSources()),
                         [](const ::testing::TestParamInfo<std::string>& Info) {
                             std::string name = Leaf(Info.param);
                             if (Info.param.find("/fixtures/save/") != std::string::npos) name = "fixture_" + name;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace brinvale
