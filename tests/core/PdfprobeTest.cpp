// Outside checks of the interface object: pdfprobe drives it from the command line, and pdfinfo, qpdf and
// exiftool read what it reports and what it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace brinvale {
namespace {

using testsupport::EncodeUTF8;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TCommandResult;
using testsupport::TTempDir;

std::string Fixture(const std::string& Relative) { return std::string(BRINVALE_FIXTURES) + "/" + Relative; }
std::string Corpus(const std::string& Name) { return std::string(BRINVALE_FIXTURES) + "/qpdf-corpus/" + Name; }

// Runs pdfprobe with its words quoted; standard error joins the output after a "|" so both can be checked.
TCommandResult Probe(const std::vector<std::string>& Args, std::string* Errors = nullptr) {
    static int serial = 0;
    const TTempDir dir("pdfprobe-err");
    const std::string errFile = dir.File("stderr" + std::to_string(++serial));
    std::string command = ShellQuote(BRINVALE_PDFPROBE);
    for (const std::string& a : Args) command += " " + ShellQuote(a);
    TCommandResult result = RunCommand(command + " 2>" + ShellQuote(errFile));
    if (Errors) *Errors = testsupport::ReadFileBytes(errFile);
    return result;
}

// "Key: value" lines; the value starts after the colon and the spaces that follow it.
std::map<std::string, std::string> KeyValues(const std::string& Text) {
    std::map<std::string, std::string> values;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const size_t start = line.find_first_not_of(' ', colon + 1);
        values[line.substr(0, colon)] = start == std::string::npos ? "" : line.substr(start);
    }
    return values;
}

std::map<std::string, std::string> PdfInfo(const std::string& Path, const std::string& Password = "") {
    std::string command = "pdfinfo -rawdates -enc UTF-8 ";
    if (!Password.empty()) command += "-upw " + ShellQuote(Password) + " ";
    return KeyValues(RunCommand(command + ShellQuote(Path) + " 2>/dev/null").Output);
}

std::map<std::string, std::string> ProbeInfo(const std::string& Path, const std::string& Password = "") {
    std::vector<std::string> args = {"info", Path};
    if (!Password.empty()) args.push_back(Password);
    const TCommandResult run = Probe(args);
    EXPECT_EQ(run.ExitCode, 0) << Path;
    return KeyValues(run.Output);
}

// What a failed command prints: the last-error code and its text.
const std::string kNotPDF = "401: the data is not a readable PDF file\n";
const std::string kWrongPassword = "404: the file is encrypted and the password is missing or wrong\n";

const std::vector<std::string> kInfoKeys = {"Title",    "Author",   "Subject",      "Keywords",
                                            "Creator",  "Producer", "CreationDate", "ModDate"};

// What pdfinfo reports agrees with pdfprobe; a field pdfinfo leaves out must be empty in pdfprobe.
void ExpectSameInfo(const std::string& Path, const std::string& Password = "") {
    auto outside = PdfInfo(Path, Password);
    auto ours = ProbeInfo(Path, Password);
    ASSERT_FALSE(outside.empty()) << Path;
    EXPECT_EQ(ours["Pages"], outside["Pages"]) << Path;
    EXPECT_EQ(ours["Version"], outside["PDF version"]) << Path;
    for (const std::string& key : kInfoKeys) EXPECT_EQ(ours[key], outside[key]) << Path << " " << key;
}

class Pdfprobe : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::HaveTool("qpdf --version") || !testsupport::HaveTool("pdfinfo -v"))
            GTEST_SKIP() << "qpdf and pdfinfo are needed";
    }
    static bool QpdfChecks(const std::string& Path, const std::string& Password = "") {
        std::string command = "qpdf --check ";
        if (!Password.empty()) command += "--password=" + ShellQuote(Password) + " ";
        return RunCommand(command + ShellQuote(Path) + " >/dev/null 2>&1").ExitCode == 0;
    }
    TTempDir dir_{"pdfprobe"};
};

TEST_F(Pdfprobe, InfoAgreesWithPdfinfo) {
    for (const std::string& path :
         {Fixture("probe/info-latin.pdf"), Fixture("probe/info-unicode.pdf"), Corpus("xref-with-short-size.pdf"),
          Corpus("lin-special.pdf"), Corpus("link-annots.pdf"), Corpus("hybrid-xref.pdf"),
          Corpus("object-stream.pdf"), Corpus("minimal.pdf"), Corpus("encrypted-with-images.pdf")})
        ExpectSameInfo(path);
}

TEST_F(Pdfprobe, InfoAndRoundtripTakeThePasswordOfEncryptedFiles) {
    const std::string encrypted = Fixture("encrypted/r4-aes-128.pdf");
    ExpectSameInfo(encrypted, "user");
    EXPECT_EQ(ProbeInfo(encrypted, "owner")["Pages"], PdfInfo(encrypted, "user")["Pages"]);

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", encrypted, "wrong"}, {"info", encrypted},
          {"roundtrip", encrypted, dir_.File("x.pdf"), "wrong"}}) {
        std::string errors;
        EXPECT_EQ(Probe(args, &errors).ExitCode, 2) << args[0];
        EXPECT_EQ(errors, kWrongPassword) << args[0];
    }

    // Saved again, the file stays encrypted with the same passwords.
    const std::string out = dir_.File("again.pdf");
    ASSERT_EQ(Probe({"roundtrip", encrypted, out, "user"}).ExitCode, 0);
    EXPECT_TRUE(QpdfChecks(out, "user"));
    EXPECT_TRUE(QpdfChecks(out, "owner"));
    EXPECT_FALSE(QpdfChecks(out, "wrong"));
    EXPECT_EQ(PdfInfo(out, "user")["Title"], PdfInfo(encrypted, "user")["Title"]);
}

TEST_F(Pdfprobe, RoundtripPassesQpdfCheck) {
    for (const std::string& path :
         {Fixture("probe/info-latin.pdf"), Fixture("probe/info-unicode.pdf"), Fixture("load/incremental-twice.pdf"),
          Fixture("load/qpdf-object-streams.pdf"), Corpus("hybrid-xref.pdf"), Corpus("lin-special.pdf"),
          Corpus("object-stream.pdf"), Corpus("link-annots.pdf"), Corpus("xref-with-short-size.pdf"),
          Corpus("big-ostream.pdf")}) {
        const std::string out = dir_.File("roundtrip.pdf");
        ASSERT_EQ(Probe({"roundtrip", path, out}).ExitCode, 0) << path;
        EXPECT_TRUE(QpdfChecks(out)) << path;
        auto before = PdfInfo(path);
        auto after = PdfInfo(out);
        EXPECT_EQ(after["Pages"], before["Pages"]) << path;
        EXPECT_EQ(after["Title"], before["Title"]) << path;
        EXPECT_NE(after["ModDate"], "") << path;  // stamped by the save
    }
}

TEST_F(Pdfprobe, FailuresExitWithTheLastErrorCode) {
    const std::string notPdf = dir_.Write("text.pdf", "no PDF in here\n");
    struct Case {
        std::vector<std::string> Args;
        std::string Errors;
    };
    const std::vector<Case> cases = {
        {{"info", notPdf}, kNotPDF},
        {{"roundtrip", notPdf, dir_.File("o.pdf")}, kNotPDF},
        {{"set", Fixture("probe/info-latin.pdf"), dir_.File("o.pdf"), "7=x"},
         "202: the information index is outside 0..6\n"},
        {{"set", Fixture("probe/info-latin.pdf"), dir_.File("o.pdf"), "0=1.9"},
         "pdfprobe: field 0 does not take that value\n"},
        {{"encrypt", Fixture("probe/info-latin.pdf"), dir_.File("o.pdf"), "4", "o", "u", "11111111"},
         "101: the encryption level is outside 0..3\n"},
        {{"encrypt", Fixture("encrypted/r4-aes-128.pdf"), dir_.File("o.pdf"), "1", "o", "u", "11111111"},
         kWrongPassword},
        {{"text", "-", dir_.File("o.pdf"), "1", "4", "1e300", "72", "72", "x"},
         "201: a coordinate, length or size is not finite or too large\n"},
        {{"text", "-", dir_.File("o.pdf"), "2", "4", "12", "72", "72", "x"}, "pdfprobe: there is no page 2\n"},
        {{"text", "-", dir_.File("o.pdf"), "1", "14", "12", "72", "72", "x"},
         "pdfprobe: the font 14 cannot be added\n"},
        // A file that is not there is no readable PDF file either.
        {{"info", dir_.File("missing.pdf")}, kNotPDF},
        {{"render", dir_.File("missing.pdf"), "1", "72", dir_.File("o.bmp")}, kNotPDF},
        {{"roundtrip", Fixture("probe/info-latin.pdf"), dir_.File("no/such/dir.pdf")},
         "pdfprobe: cannot write " + dir_.File("no/such/dir.pdf") + "\n"},
    };
    for (const Case& c : cases) {
        std::string errors;
        EXPECT_EQ(Probe(c.Args, &errors).ExitCode, 2) << c.Args[0] << " " << c.Args.back();
        EXPECT_EQ(errors, c.Errors) << c.Args[0] << " " << c.Args.back();
    }
    // None of them left a file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 1);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"bogus"}, {"info"}, {"set", "a", "b"}, {"set", "a", "b", "x=1"},
          {"encrypt", "a", "b", "1", "o", "u", "1111"}, {"encrypt", "a", "b", "1", "o", "u", "11112111"}})
        EXPECT_EQ(Probe(args).ExitCode, 1) << args.size();
}

TEST_F(Pdfprobe, SetFieldsReadBackInPdfinfoAndExiftool) {
    const std::string title = "Bericht " + EncodeUTF8(0x5E74) + EncodeUTF8(0x5EA6) + " (" + EncodeUTF8(0x03A9) +
                              ") \\ " + EncodeUTF8(0x1F680);
    const std::string author = EncodeUTF8(0x0418) + EncodeUTF8(0x0432) + EncodeUTF8(0x0430) + EncodeUTF8(0x043D) +
                               " M" + EncodeUTF8(0xFC) + "ller";
    const std::map<std::string, std::string> fields = {
        {"Author", author},          {"Title", title},       {"Subject", "Sales & costs <2024>"},
        {"Keywords", "one, two"},    {"Creator", "Calc " + EncodeUTF8(0x65E5) + EncodeUTF8(0x672C)},
        {"Producer", "Larkspan"},
    };
    const std::string out = dir_.File("set.pdf");
    ASSERT_EQ(Probe({"set", Fixture("probe/info-latin.pdf"), out, "0=1.6", "1=" + fields.at("Author"),
                     "2=" + fields.at("Title"), "3=" + fields.at("Subject"), "4=" + fields.at("Keywords"),
                     "5=" + fields.at("Creator"), "6=" + fields.at("Producer")})
                  .ExitCode,
              0);
    EXPECT_TRUE(QpdfChecks(out));
    auto outside = PdfInfo(out);
    for (const auto& [key, value] : fields) EXPECT_EQ(outside[key], value) << key;
    EXPECT_EQ(outside["PDF version"], "1.6");
    EXPECT_EQ(outside["CreationDate"], "D:20240102030405+01'00'");

    if (!testsupport::HaveTool("exiftool -ver")) GTEST_SKIP() << "exiftool is not installed";
    const std::map<std::string, std::string> xmpTags = {
        {"XMP-dc:Title", "Title"},          {"XMP-dc:Creator", "Author"},      {"XMP-dc:Description", "Subject"},
        {"XMP-pdf:Keywords", "Keywords"},   {"XMP-xmp:CreatorTool", "Creator"}, {"XMP-pdf:Producer", "Producer"},
    };
    for (const auto& [tag, key] : xmpTags) {
        const TCommandResult run = RunCommand("exiftool -s3 -" + tag + " " + ShellQuote(out) + " 2>/dev/null");
        EXPECT_EQ(run.Output, fields.at(key) + "\n") << tag;
    }
}

// A render that draws nothing fails with the engine's text and leaves no file, not even an empty one, and
// an existing file of that name stays as it was; renderpages skips such pages the same way.
TEST_F(Pdfprobe, RenderFailuresLeaveNoFile) {
    const std::string pdf = Fixture("render-text/pages.pdf");
    const std::string kept = dir_.Write("kept.bmp", "old picture");
    struct Case {
        std::vector<std::string> Args;
        std::string Errors;
    };
    const std::vector<Case> cases = {
        {{"render", pdf, "1", "72", dir_.File("f11.bmp"), "--format", "11"},
         "Rendering exception: Output format 11 is unknown\n"},
        {{"render", pdf, "1", "0", dir_.File("dpi0.bmp")},
         "Rendering exception: A resolution of 0 dpi cannot be rendered; it must be above 0\n"},
        {{"render", pdf, "1", "-5", dir_.File("dpi-5.png")},
         "Rendering exception: A resolution of -5 dpi cannot be rendered; it must be above 0\n"},
        {{"renderhtml", pdf, "1", "0", dir_.File("dpi0.html")},
         "Rendering exception: A resolution of 0 dpi cannot be rendered; it must be above 0\n"},
        {{"render", pdf, "1", "0", kept},
         "Rendering exception: A resolution of 0 dpi cannot be rendered; it must be above 0\n"},
    };
    for (const Case& c : cases) {
        std::string errors;
        EXPECT_EQ(Probe(c.Args, &errors).ExitCode, 2) << c.Args[4];
        EXPECT_EQ(errors, c.Errors) << c.Args[4];
    }
    const std::filesystem::path pages = dir_.Path() / "pages";
    std::filesystem::create_directory(pages);
    std::string errors;
    EXPECT_EQ(Probe({"renderpages", pdf, "1", "0", "0", pages.string()}, &errors).ExitCode, 2);
    EXPECT_NE(errors.find("page 1: Rendering exception: A resolution of 0 dpi"), std::string::npos) << errors;
    EXPECT_TRUE(std::filesystem::is_empty(pages));
    std::filesystem::remove(pages);

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"kept.bmp"});
    EXPECT_EQ(testsupport::ReadFileBytes(kept), "old picture");

    // What renders is written under its name, and only that.
    ASSERT_EQ(Probe({"renderpages", pdf, "1", "2", "72", dir_.Path().string()}).ExitCode, 0);
    ASSERT_EQ(Probe({"render", pdf, "1", "72", kept}).ExitCode, 0);
    EXPECT_EQ(testsupport::ReadFileBytes(kept).substr(0, 2), "BM");
    names.clear();
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"kept.bmp", "page-1.bmp", "page-2.bmp"}));
    // /dev/null is written, never replaced.
    EXPECT_EQ(Probe({"render", pdf, "1", "72", "/dev/null"}).ExitCode, 0);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

// What a render left out goes to standard error as located warnings, and the picture is still written: a
// CMap whose codespace ranges pass the limit of one first byte names that byte; one that repeats a range,
// or declares 70 distinct ones, keeps them all and says nothing.
TEST_F(Pdfprobe, RenderWarnsOfCodespaceRangesLeftOut) {
    const std::string leftOut = "object 5: The Type 0 font's embedded CMap declares more than 64 codespace ranges "
                                "for one first byte; the other 65472, of first byte <10>, are ignored\n";
    const std::pair<std::string, std::string> cases[] = {
        {"cases/cmap_codespaces.pdf", "warning: " + leftOut},
        {"cases/type0_codespace_repeated_ranges.pdf", ""},
        {"cases/type0_codespace_70_ranges.pdf", ""},
    };
    for (const auto& [name, expected] : cases) {
        std::string errors;
        const std::string out = dir_.File("page.bmp");
        EXPECT_EQ(Probe({"render", Fixture(name), "1", "72", out}, &errors).ExitCode, 0) << name;
        EXPECT_EQ(errors, expected) << name;
        EXPECT_EQ(testsupport::ReadFileBytes(out).substr(0, 2), "BM") << name;
    }
    std::string errors;
    EXPECT_EQ(Probe({"renderpages", Fixture("cases/cmap_codespaces.pdf"), "1", "0", "72", "/dev/null"}, &errors).ExitCode, 0);
    EXPECT_EQ(errors, "page 1: warning: " + leftOut);
}

// A page that is not there fails the render commands with its number and leaves no file; renderpages draws
// the pages of its range that are there and fails at the first that is not.
TEST_F(Pdfprobe, MissingPagesFailAndLeaveNoFile) {
    const std::string pdf = Fixture("render-text/pages.pdf");  // three pages
    const std::string none = Fixture("pagetree-repairs/no-pages.pdf");
    const std::string missing4 = "Rendering exception: Page 4 does not exist; the document has 3 pages\n";
    struct Case {
        std::vector<std::string> Args;
        std::string Errors;
    };
    const std::vector<Case> cases = {
        {{"render", pdf, "4", "72", dir_.File("p4.bmp")}, missing4},
        {{"render", pdf, "0", "72", dir_.File("p0.png")},
         "Rendering exception: Page 0 does not exist; the document has 3 pages\n"},
        {{"render", none, "1", "72", dir_.File("none.bmp")},
         "Rendering exception: Page 1 does not exist; the document has 0 pages\n"},
        {{"renderhtml", pdf, "4", "72", dir_.File("p4.html")}, missing4},
    };
    for (const Case& c : cases) {
        std::string errors;
        EXPECT_EQ(Probe(c.Args, &errors).ExitCode, 2) << c.Args[4];
        EXPECT_EQ(errors, c.Errors) << c.Args[4];
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir_.Path()));

    const auto pagesIn = [](const std::filesystem::path& Folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Folder)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::filesystem::path pages = dir_.Path() / "pages";
    std::filesystem::create_directory(pages);
    std::string errors;
    EXPECT_EQ(Probe({"renderpages", pdf, "2", "2000000000", "36", pages.string()}, &errors).ExitCode, 2);
    EXPECT_EQ(errors, "page 4: " + missing4);
    EXPECT_EQ(pagesIn(pages), (std::vector<std::string>{"page-2.bmp", "page-3.bmp"}));
    std::filesystem::remove_all(pages);
    std::filesystem::create_directory(pages);
    // "To the end" of a document without pages asks for its first page.
    EXPECT_EQ(Probe({"renderpages", none, "1", "0", "36", pages.string()}, &errors).ExitCode, 2);
    EXPECT_EQ(errors, "page 1: Rendering exception: Page 1 does not exist; the document has 0 pages\n");
    EXPECT_EQ(Probe({"renderpages", pdf, "4", "0", "36", pages.string()}, &errors).ExitCode, 2);
    EXPECT_EQ(errors, "page 4: " + missing4);
    EXPECT_TRUE(std::filesystem::is_empty(pages));
    EXPECT_EQ(Probe({"renderpages", pdf, "3", "2", "36", pages.string()}).ExitCode, 1);  // a range backwards
}

// Files whose page tree or table readers read although it is unusual: the pages pdfinfo counts, text added
// to the last of them that pdftotext finds there, and a saved file that qpdf reads without an error (its
// warnings about members without /Type are the file's own) and without a page written directly in /Kids.
TEST_F(Pdfprobe, UnusualTreesCountTakeTextAndSaveWhole) {
    if (!testsupport::HaveTool("pdftotext -v")) GTEST_SKIP() << "pdftotext is needed";
    for (const std::string name :
         {"cases/page_tree_without_types.pdf", "cases/page_without_type.pdf", "cases/direct_page_in_kids.pdf",
          "cases/catalog_pages_is_the_page.pdf", "cases/empty_mediabox.pdf", "cases/xref_comment_line.pdf",
          "pagetree-repairs/mixed-members.pdf"}) {
        const std::string path = Fixture(name);
        const std::string pages = PdfInfo(path)["Pages"];
        ASSERT_NE(pages, "") << name;
        EXPECT_EQ(ProbeInfo(path)["Pages"], pages) << name;
        const std::string out = dir_.File("text.pdf");
        ASSERT_EQ(Probe({"text", path, out, pages, "4", "10", "20", "20", "Stamped"}).ExitCode, 0) << name;
        const TCommandResult check = RunCommand("qpdf --check " + ShellQuote(out) + " 2>&1");
        EXPECT_TRUE(check.ExitCode == 0 || check.ExitCode == 3) << name << "\n" << check.Output;
        EXPECT_EQ(check.Output.find("is direct"), std::string::npos) << name << "\n" << check.Output;
        EXPECT_EQ(PdfInfo(out)["Pages"], pages) << name;
        const std::string text =
            RunCommand("pdftotext -f " + pages + " -l " + pages + " " + ShellQuote(out) + " - 2>/dev/null").Output;
        EXPECT_NE(text.find("Stamped"), std::string::npos) << name << ": " << text;
    }
}

// What qpdf --show-encryption reports for the eight flags (print, copy, change, annotate, fill forms,
// accessibility, assemble, high-quality print). Revision 2 (level 0) has no extended bits: there qpdf
// derives those four answers from the basic ones.
std::map<std::string, std::string> ExpectedPermissions(int Level, const std::string& Flags) {
    const auto on = [&](int i) { return Flags[static_cast<size_t>(i)] == '1'; };
    const auto word = [](bool allowed) { return std::string(allowed ? "allowed" : "not allowed"); };
    const bool basicOnly = Level == 0;
    return {
        {"print low resolution", word(on(0))},
        {"extract for any purpose", word(on(1))},
        {"modify other", word(on(2))},
        {"modify annotations", word(on(3))},
        {"modify forms", word(basicOnly ? on(3) : on(4))},
        {"extract for accessibility", word(basicOnly ? on(1) : on(5))},
        {"modify document assembly", word(basicOnly ? on(2) : on(6))},
        {"print high resolution", word(basicOnly ? on(0) : on(0) && on(7))},
    };
}

TEST_F(Pdfprobe, EncryptAtEveryLevelOpensInQpdf) {
    struct Case {
        int Level;
        const char* Revision;
        const char* Method;  // qpdf's name of the string method; empty for RC4 of revisions 2 and 3
    };
    const std::vector<Case> cases = {{0, "2", ""}, {1, "3", ""}, {2, "4", "AESv2"}, {3, "6", "AESv3"}};
    const std::string source = Fixture("probe/info-unicode.pdf");
    const std::string owner = "Own" + EncodeUTF8(0xE9) + "r";  // é: Windows-1252 below level 3, UTF-8 at 3
    for (const Case& c : cases) {
        for (const std::string flags : {"11111111", "10100101", "01011010", "00000000"}) {
            SCOPED_TRACE("level " + std::to_string(c.Level) + " flags " + flags);
            const std::string out = dir_.File("enc.pdf");
            ASSERT_EQ(Probe({"encrypt", source, out, std::to_string(c.Level), owner, "user", flags}).ExitCode, 0);
            EXPECT_TRUE(QpdfChecks(out, owner));
            EXPECT_TRUE(QpdfChecks(out, "user"));
            EXPECT_FALSE(QpdfChecks(out, "wrong"));
            EXPECT_FALSE(QpdfChecks(out));

            auto shown = KeyValues(
                RunCommand("qpdf --show-encryption --password=" + ShellQuote(owner) + " " + ShellQuote(out)).Output);
            // KeyValues splits "R = 4" at no colon; read the revision from its own line.
            const std::string report =
                RunCommand("qpdf --show-encryption --password=user " + ShellQuote(out) + " 2>&1").Output;
            EXPECT_NE(report.find(std::string("R = ") + c.Revision + "\n"), std::string::npos) << report;
            if (*c.Method) {
                EXPECT_EQ(shown["string encryption method"], c.Method);
            }
            for (const auto& [line, answer] : ExpectedPermissions(c.Level, flags)) EXPECT_EQ(shown[line], answer) << line;

            // Strings were encrypted, and decrypt to the original text for the other readers too.
            EXPECT_EQ(PdfInfo(out, "user")["Title"], PdfInfo(source)["Title"]);
            EXPECT_EQ(ProbeInfo(out, "user")["Author"], PdfInfo(source)["Author"]);
            std::string errors;
            EXPECT_EQ(Probe({"info", out, "wrong"}, &errors).ExitCode, 2);
            EXPECT_EQ(errors, kWrongPassword);
        }
    }
    // The AES levels raise the version.
    const std::string out = dir_.File("v.pdf");
    ASSERT_EQ(Probe({"encrypt", source, out, "3", "o", "u", "11111111"}).ExitCode, 0);
    EXPECT_EQ(PdfInfo(out, "u")["PDF version"], "1.7");
}

// Each raster format, chosen by the file's extension or by --format, is a file its outside readers open at
// the page's size and resolution, and it shows what the BMP of the same page shows.
TEST_F(Pdfprobe, RenderWritesRasterFormatsThatOutsideReadersOpen) {
    if (!testsupport::HaveTool("/usr/bin/python3 -c 'import PIL, numpy'") || !testsupport::HaveTool("tiffinfo -h") ||
        !testsupport::HaveTool("djpeg -version"))
        GTEST_SKIP() << "Pillow, numpy, tiffinfo and djpeg are needed";
    const std::string tools = std::string(BRINVALE_FIXTURES) + "/../tools/";
    const std::string facts = "/usr/bin/python3 " + ShellQuote(tools + "image_facts.py");
    const std::string pdf = Fixture("render-text/pages.pdf");
    const std::string bmp = dir_.File("page.bmp");
    ASSERT_EQ(Probe({"render", pdf, "1", "72", bmp}).ExitCode, 0);
    EXPECT_EQ(RunCommand(facts + " info " + ShellQuote(bmp)).Output, "BMP RGB 300x200 72 0\n");
    struct Case {
        std::string Out;
        std::string Format;  // empty: by the extension
        std::string Facts;   // what Pillow reads
        std::string TiffCompression;
    };
    const std::vector<Case> cases = {
        {"page.jpg", "", "JPEG RGB 300x200 72 -", ""},
        {"page.gif", "", "GIF P 300x200 - -", ""},
        {"page.tif", "", "TIFF RGB 300x200 72 tiff_lzw", "LZW"},
        {"page.out", "7", "TIFF RGB 300x200 72 tiff_lzw", "LZW"},
        {"bilevel.tif", "10", "TIFF 1 300x200 72 group4", "CCITT Group 4"},
        {"page.PNG", "", "PNG RGB 300x200 72 -", ""},
    };
    for (const Case& c : cases) {
        const std::string out = dir_.File(c.Out);
        std::vector<std::string> args = {"render", pdf, "1", "72", out};
        if (!c.Format.empty()) args.insert(args.end(), {"--format", c.Format});
        ASSERT_EQ(Probe(args).ExitCode, 0) << c.Out;
        EXPECT_EQ(RunCommand(facts + " info " + ShellQuote(out)).Output, c.Facts + "\n") << c.Out;
        if (!c.TiffCompression.empty()) {
            const auto tiff = RunCommand("tiffinfo " + ShellQuote(out) + " 2>&1");
            EXPECT_NE(tiff.Output.find("Compression Scheme: " + c.TiffCompression), std::string::npos) << tiff.Output;
            EXPECT_NE(tiff.Output.find("Resolution: 72, 72 pixels/inch"), std::string::npos) << tiff.Output;
        }
        const auto same = RunCommand("/usr/bin/python3 " + ShellQuote(tools + "render_compare.py") + " compare " +
                                     ShellQuote(bmp) + " " + ShellQuote(out));
        EXPECT_EQ(same.ExitCode, 0) << c.Out << "\n" << same.Output;
    }
    // djpeg decodes the JPEG close to the BMP (quality 75).
    const std::string decoded = dir_.File("djpeg.bmp");
    ASSERT_EQ(RunCommand("djpeg -bmp -outfile " + ShellQuote(decoded) + " " + ShellQuote(dir_.File("page.jpg"))).ExitCode, 0);
    const std::string psnr = RunCommand(facts + " psnr " + ShellQuote(bmp) + " " + ShellQuote(decoded)).Output;
    EXPECT_GE(std::stod(psnr), 30.0) << psnr;
    // --format needs a number.
    EXPECT_EQ(Probe({"render", pdf, "1", "72", dir_.File("x.bmp"), "--format"}).ExitCode, 1);
    EXPECT_EQ(Probe({"render", pdf, "1", "72", dir_.File("x.bmp"), "--format", "tiff"}).ExitCode, 1);
}

}  // namespace
}  // namespace brinvale
