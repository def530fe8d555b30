// Encrypted files written by the engine, checked by qpdf and poppler: every level opens with its user and
// owner passwords, refuses a wrong one, carries the permissions asked for and qpdf's file key; objects made
// after the set-up are encrypted too; a loaded encrypted file saved twice keeps its passwords and content;
// a metadata stream kept in clear stays readable without a password.
#include <gtest/gtest.h>

#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "core/DocumentSecurityTestSupport.h"
#include "platform/PlatformRandom.h"
#include "platform/PlatformStream.h"

namespace brinvale {
namespace {

using namespace docsecuritytest;

std::string Save(TPDFDocument& Doc) {
    TMemoryStream out;
    EXPECT_TRUE(Doc.SaveToStream(out));
    return out.TakeBytes();
}

int Qpdf(const std::string& Args, const std::string& Path, std::string* Output = nullptr) {
    const testsupport::TCommandResult run = RunCommand("qpdf " + Args + " " + ShellQuote(Path) + " 2>/dev/null");
    if (Output) *Output = run.Output;
    return run.ExitCode;
}

bool QpdfOpens(int ExitCode) { return ExitCode == 0 || ExitCode == 3; }

// qpdf's permission report (as recorded in values.txt) for the sets given to the set-up; revision 2 has
// no extended set, and qpdf reads its four entries from the basic ones.
std::string ExpectedPermissions(uint8_t Level, uint8_t Basic, uint8_t Extended) {
    const bool print = Basic & 1, copy = Basic & 2, change = Basic & 4, annotate = Basic & 8;
    const bool r2 = Level == 0;
    const bool forms = r2 ? annotate : (Extended & 1);
    const bool accessibility = r2 ? copy : (Extended & 2);
    const bool assemble = r2 ? change : (Extended & 4);
    const bool printHigh = print && (r2 || (Extended & 8));
    std::ostringstream out;
    out << "accessibility=" << accessibility << " extract=" << copy << " print-low=" << print
        << " print-high=" << printHigh << " assemble=" << assemble << " forms=" << forms
        << " annotate=" << annotate << " modify-other=" << change;
    return out.str();
}

std::string QpdfPermissions(const std::string& Report) {
    static const std::pair<const char*, const char*> names[] = {
        {"extract for accessibility", "accessibility"}, {"extract for any purpose", "extract"},
        {"print low resolution", "print-low"},          {"print high resolution", "print-high"},
        {"modify document assembly", "assemble"},       {"modify forms", "forms"},
        {"modify annotations", "annotate"},             {"modify other", "modify-other"}};
    std::string found;
    std::istringstream lines(Report);
    std::string line;
    while (std::getline(lines, line)) {
        for (const auto& [label, name] : names) {
            if (line.rfind(std::string(label) + ": ", 0) != 0) continue;
            if (!found.empty()) found += " ";
            found += std::string(name) + "=" + (line.find("not allowed") == std::string::npos ? "1" : "0");
        }
    }
    return found;
}

std::string Field(const std::string& Report, const std::string& Label) {
    const size_t at = Report.find(Label);
    if (at == std::string::npos) return {};
    const size_t start = at + Label.size();
    return Report.substr(start, Report.find('\n', start) - start);
}

// A plain qpdf-made file (decrypted from a fixture), so the written file is compared with content the
// engine did not make.
std::string PlainSource(const TTempDir& Dir) {
    return QpdfDecrypt(Dir, FixturePath("encrypted-docs/r4-aes-128-objstm.pdf"), "owner");
}

TEST(DocumentSecuritySave, EveryLevelOpensInQpdfAndPoppler) {
    if (!securitytest::QpdfAvailable()) GTEST_SKIP() << "qpdf not installed";
    struct Case {
        uint8_t Level;
        uint8_t Basic, Extended;
        const char* Method;  // qpdf's "stream encryption method"; RC4 files have none
        const char* R;
    };
    const Case cases[] = {
        {0, 1 | 8, 0, "", "2"},
        {1, 2 | 4, 1 | 8, "", "3"},
        {2, 1, 2 | 4, "AESv2", "4"},
        {3, 15, 0, "AESv3", "6"},
    };
    TTempDir dir("dravik-save-levels");
    const std::string plain = PlainSource(dir);
    ASSERT_FALSE(plain.empty());
    TPDFDocument reference;
    ASSERT_EQ(reference.LoadFromString(plain, u""), 0);
    const std::vector<std::string> expected = DocumentDump(reference);
    const bool poppler = testsupport::HaveTool("pdfinfo -v");

    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Level));
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromString(plain, u""), 0);
        ASSERT_TRUE(doc.SetupEncryption(u"owner", u"user", c.Level, c.Basic, c.Extended));
        const std::string path = dir.Write("level" + std::to_string(c.Level) + ".pdf", Save(doc));

        for (const char* password : {"user", "owner"}) {
            EXPECT_EQ(Qpdf("--check --password=" + std::string(password), path), 0) << password;
        }
        EXPECT_EQ(Qpdf("--check --password=wrong", path), 2);
        EXPECT_EQ(Qpdf("--check", path), 2);

        std::string report;
        ASSERT_TRUE(QpdfOpens(Qpdf("--show-encryption --show-encryption-key --password=user", path, &report)));
        EXPECT_EQ(Field(report, "R = "), c.R);
        EXPECT_EQ(Field(report, "stream encryption method: "), c.Method);
        EXPECT_EQ(QpdfPermissions(report), ExpectedPermissions(c.Level, c.Basic, c.Extended));
        EXPECT_EQ(Field(report, "Encryption key = "), ToHex(doc.SecurityHandler().FileKey));
        EXPECT_NE(report.find("Supplied password is user password"), std::string::npos);

        // What qpdf decrypts is what was there before.
        TPDFDocument decrypted;
        ASSERT_EQ(decrypted.LoadFromString(QpdfDecrypt(dir, path, "owner"), u""), 0);
        EXPECT_EQ(DocumentDump(decrypted), expected);

        if (poppler) {
            EXPECT_EQ(RunCommand("pdfinfo -upw user " + ShellQuote(path) + " >/dev/null 2>&1").ExitCode, 0);
            EXPECT_EQ(RunCommand("pdfinfo -opw owner " + ShellQuote(path) + " >/dev/null 2>&1").ExitCode, 0);
            EXPECT_NE(RunCommand("pdfinfo -upw wrong " + ShellQuote(path) + " >/dev/null 2>&1").ExitCode, 0);
        }
    }
}

// Objects made after the set-up (a new /Info, a new page content stream) are encrypted like all others:
// no byte of them shows in the file, and readers decrypt them.
TEST(DocumentSecuritySave, ObjectsMadeAfterTheSetupAreEncrypted) {
    if (!securitytest::QpdfAvailable()) GTEST_SKIP() << "qpdf not installed";
    TTempDir dir("dravik-save-later");
    for (uint8_t level = 0; level <= 3; ++level) {
        SCOPED_TRACE(int(level));
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromString(ReadFileBytes(FixturePath("load/base.pdf")), u""), 0);
        ASSERT_TRUE(doc.SetupEncryption(u"owner", u"user", level, 15, 15));
        TPDFStructure& arena = doc.Structure();
        TPDFDictionary* info = arena.NewDictionary();
        info->SetValue("Title", arena.NewString("Title made after the set-up", TPDFString::ModeLiteral));
        info->SetValue("ModDate", arena.NewString("D:20240102030405Z", TPDFString::ModeLiteral));
        doc.Trailer()->SetValue("Info", doc.GetIndirectReference(info));
        TPDFStream* xmp = arena.NewStream("<x:xmpmeta>made after the set-up</x:xmpmeta>", false);
        xmp->Dictionary()->SetValue("Type", arena.NewName("Metadata"));
        xmp->Dictionary()->SetValue("Subtype", arena.NewName("XML"));
        auto* catalog = PDFCast<TPDFDictionary>(doc.Trailer()->GetValue("Root", true));
        catalog->SetValue("Metadata", doc.GetIndirectReference(xmp));

        const std::string bytes = Save(doc);
        for (const char* plain : {"Title made after", "D:2024", "made after the set-up", "(Hello)"})
            EXPECT_EQ(bytes.find(plain), std::string::npos) << plain;
        const std::string path = dir.Write("later.pdf", bytes);
        std::string title;
        EXPECT_TRUE(QpdfOpens(Qpdf("--password=user --show-object=" + std::to_string(info->ObjNum()), path, &title)));
        EXPECT_NE(title.find("Title made after the set-up"), std::string::npos);
        std::string metadata;
        EXPECT_TRUE(QpdfOpens(Qpdf("--password=user --filtered-stream-data --show-object=" +
                                       std::to_string(xmp->ObjNum()),
                                   path, &metadata)));
        EXPECT_EQ(metadata, "<x:xmpmeta>made after the set-up</x:xmpmeta>");
    }
}

// Every string and stream gets a fresh IV, yet a save reads the system's source only once per block of
// random bytes; the file still opens, and the document in memory is not touched by the save.
TEST(DocumentSecuritySave, IVsComeFromOneBlockOfRandomBytes) {
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(ReadFileBytes(FixturePath("load/base.pdf")), u""), 0);
    ASSERT_TRUE(doc.SetupEncryption(u"owner", u"user", 3, 15, 15));
    TPDFStructure& arena = doc.Structure();
    TPDFDictionary* info = arena.NewDictionary();
    for (int i = 0; i < 40; ++i)
        info->SetValue("Field" + std::to_string(i), arena.NewString("value " + std::to_string(i), TPDFString::ModeLiteral));
    doc.Trailer()->SetValue("Info", doc.GetIndirectReference(info));
    const std::vector<std::string> before = DocumentDump(doc);

    int draws = 0;
    uint32_t counter = 0;
    SetRandomSourceForTesting([&](std::span<uint8_t> out) {
        ++draws;
        for (uint8_t& b : out) b = static_cast<uint8_t>(++counter * 2654435761u >> 24);
    });
    const std::string bytes = Save(doc);
    SetRandomSourceForTesting({});
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(bytes.find("value 1"), std::string::npos);
    EXPECT_EQ(DocumentDump(doc), before);
    TPDFDocument reloaded;
    ASSERT_EQ(reloaded.LoadFromString(bytes, u"user"), 0);
    auto* title = PDFCast<TPDFString>(reloaded.GetInfoDict()->GetValue("Field39"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->GetValue(), "value 39");
}

// A loaded encrypted file keeps its /Encrypt: saved twice, both files open with the same passwords and
// hold the same content, which is what qpdf decrypts from the original.
TEST(DocumentSecuritySave, LoadedFileSavedTwice) {
    if (!securitytest::QpdfAvailable()) GTEST_SKIP() << "qpdf not installed";
    for (const TEncryptedFile& f : EncryptedFiles()) {
        if (!f.User || !f.Owner) continue;
        SCOPED_TRACE(f.Name);
        TTempDir dir("dravik-save-twice");
        TPDFDocument original;
        ASSERT_EQ(original.LoadFromString(QpdfDecrypt(dir, f.Path, *f.User), u""), 0);
        const std::vector<std::string> expected = DocumentDump(original);

        TPDFDocument doc;
        ASSERT_EQ(LoadFile(doc, f.Path, *f.Owner), 0);
        const std::string first = dir.Write("first.pdf", Save(doc));
        const std::string second = dir.Write("second.pdf", Save(doc));
        for (const std::string& path : {first, second}) {
            for (const std::string& password : {*f.User, *f.Owner}) {
                EXPECT_TRUE(QpdfOpens(Qpdf("--check --password=" + ShellQuote(password), path))) << password;
                TPDFDocument reloaded;
                ASSERT_EQ(LoadFile(reloaded, path, password), 0);
                EXPECT_EQ(DocumentDump(reloaded), expected);
            }
            if (!f.User->empty()) {
                EXPECT_EQ(Qpdf("--check --password=wrong", path), 2);
            }
            TPDFDocument theirs;
            ASSERT_EQ(theirs.LoadFromString(QpdfDecrypt(dir, path, *f.User), u""), 0);
            EXPECT_EQ(DocumentDump(theirs), expected);
        }
        // The document in memory stays in clear after saving.
        EXPECT_EQ(DocumentDump(doc), expected);
    }
}

// /EncryptMetadata false: the metadata stream is written as it is, readable without any password, and
// qpdf still reads the file's other streams encrypted.
TEST(DocumentSecuritySave, ClearMetadataStaysReadable) {
    if (!securitytest::QpdfAvailable()) GTEST_SKIP() << "qpdf not installed";
    for (const char* name : {"encrypted-docs/r4-aes-128-objstm-clearmeta.pdf",
                             "encrypted-docs/r6-aes-256-objstm-clearmeta.pdf"}) {
        SCOPED_TRACE(name);
        TTempDir dir("dravik-save-clearmeta");
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromString(ReadFileBytes(FixturePath(name)), u"user"), 0);
        const std::string bytes = Save(doc);
        EXPECT_NE(bytes.find("<x:xmpmeta"), std::string::npos);
        EXPECT_NE(bytes.find("/EncryptMetadata false"), std::string::npos);
        EXPECT_EQ(bytes.find("Page one of an encrypted document"), std::string::npos);
        const std::string path = dir.Write("saved.pdf", bytes);
        EXPECT_EQ(Qpdf("--check --password=user", path), 0);
        TPDFDocument decrypted;
        ASSERT_EQ(decrypted.LoadFromString(QpdfDecrypt(dir, path, "user"), u""), 0);
        TPDFDocument original;
        ASSERT_EQ(original.LoadFromString(QpdfDecrypt(dir, FixturePath(name), "user"), u""), 0);
        EXPECT_EQ(DocumentDump(decrypted), DocumentDump(original));
    }
}

}  // namespace
}  // namespace brinvale
