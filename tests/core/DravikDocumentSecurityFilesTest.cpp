// Encrypted files made by qpdf (revisions 2 to 6, RC4 and AES, with and without object streams, with
// clear metadata, with an empty user password) and qpdf's own encrypted test files: the document opens
// them with the user and with the owner password, refuses a wrong one, and then holds what
// `qpdf --decrypt` gives.
#include <gtest/gtest.h>

#include "core/DocumentSecurityTestSupport.h"

namespace brinvale {
namespace {

using namespace docsecuritytest;
using securitytest::FromUTF8;

bool HasEncryptionWarning(const TPDFDocument& Doc) {
    for (const TPDFWarning& w : Doc.Warnings())
        if (w.Kind == TPDFWarningKind::Encryption) return true;
    return false;
}

TEST(DocumentSecurityFiles, PasswordsOpenAndWrongOnesAreRefused) {
    ASSERT_GE(EncryptedFiles().size(), 27u);
    for (const TEncryptedFile& f : EncryptedFiles()) {
        SCOPED_TRACE(f.Name);
        if (f.User) {
            TPDFDocument doc;
            ASSERT_EQ(LoadFile(doc, f.Path, *f.User), 0);
            EXPECT_EQ(doc.GetEncryptionState(), 1);
            EXPECT_TRUE(doc.SecurityHandler().UserAuthenticated);
            EXPECT_TRUE(doc.IsDecryptable());
            EXPECT_EQ(doc.OpensWithoutPassword(), f.User->empty());
            // The document hands the handler the right file identifier: qpdf's file key.
            if (!f.FileKey.empty()) {
                EXPECT_EQ(ToHex(doc.SecurityHandler().FileKey), f.FileKey);
            }
            EXPECT_EQ(doc.EncryptObjectNumber() == 0, f.DirectEncrypt);
            EXPECT_EQ(doc.SecurityHandler().Encryption.EncryptObjectNumber, doc.EncryptObjectNumber());
        }
        if (f.Owner) {
            TPDFDocument doc;
            ASSERT_EQ(LoadFile(doc, f.Path, *f.Owner), 0);
            // A password that is both counts as the user password.
            const bool same = f.User && *f.User == *f.Owner;
            EXPECT_EQ(doc.SecurityHandler().OwnerAuthenticated, !same);
            EXPECT_EQ(doc.SecurityHandler().UserAuthenticated, same);
            if (!f.FileKey.empty()) {
                EXPECT_EQ(ToHex(doc.SecurityHandler().FileKey), f.FileKey);
            }
        }
        for (const char* wrong : {"wrong", "User", "owner2"}) {
            if (f.User && f.User->empty()) continue;  // the empty password opens it whatever is given
            TPDFDocument doc;
            EXPECT_EQ(LoadFile(doc, f.Path, wrong), 1) << wrong;
            EXPECT_EQ(doc.IndirectCount(), 0);
            EXPECT_FALSE(doc.IsDecryptable());
            EXPECT_TRUE(HasEncryptionWarning(doc));
        }
    }
}

TEST(DocumentSecurityFiles, ContentsEqualQpdfsDecryption) {
    if (!securitytest::QpdfAvailable()) GTEST_SKIP() << "qpdf not installed";
    int compared = 0;
    for (const TEncryptedFile& f : EncryptedFiles()) {
        if (!f.User) continue;
        SCOPED_TRACE(f.Name);
        TTempDir dir("dravik-decrypt");
        const std::string decrypted = QpdfDecrypt(dir, f.Path, *f.User);
        ASSERT_FALSE(decrypted.empty());
        TPDFDocument theirs;
        ASSERT_EQ(theirs.LoadFromString(decrypted, u""), 0);
        const std::vector<std::string> expected = DocumentDump(theirs);
        for (const std::optional<std::string>& password : {f.User, f.Owner}) {
            if (!password) continue;
            TPDFDocument ours;
            ASSERT_EQ(LoadFile(ours, f.Path, *password), 0);
            EXPECT_EQ(DocumentDump(ours), expected) << "password " << *password;
        }
        ++compared;
    }
    EXPECT_GE(compared, 26);
}

// The samples qpdf recorded: a content stream, the metadata stream (left in clear in the file when
// /EncryptMetadata is false) and an /Info string, each as stored and as qpdf decrypts it.
TEST(DocumentSecurityFiles, ObjectsHoldQpdfsBytes) {
    int metadataInClear = 0;
    for (const securitytest::TQpdfCase& c : securitytest::LoadQpdfCases()) {
        if (!c.Has("stream")) continue;
        SCOPED_TRACE(c.Name());
        TPDFDocument doc;
        const std::string path = c.Get("source") == "corpus"
                                     ? std::string(BRINVALE_FIXTURES) + "/qpdf-corpus/" + c.Name() + ".pdf"
                                     : FixturePath("encrypted/" + c.Name() + ".pdf");
        ASSERT_EQ(LoadFile(doc, path, c.Get("user")), 0);
        const auto stream = c.Sample("stream");
        EXPECT_EQ(ToHex(PDFCast<TPDFStream>(doc.FindIndirectObject(stream->Number)->GetObject())->Data()),
                  ToHex(stream->Clear));
        if (const auto metadata = c.Sample("metadata")) {
            auto* body = PDFCast<TPDFStream>(doc.FindIndirectObject(metadata->Number)->GetObject());
            ASSERT_NE(body, nullptr);
            EXPECT_EQ(ToHex(body->Data()), ToHex(metadata->Clear));
            if (metadata->Stored == metadata->Clear) {
                ++metadataInClear;
                EXPECT_EQ(c.Get("EncryptMetadata"), "false");
                EXPECT_FALSE(doc.SecurityHandler().Encryption.EncryptMetadata);
            }
        }
        if (const auto string = c.Sample("string")) {
            auto* info = PDFCast<TPDFDictionary>(doc.FindIndirectObject(string->Number)->GetObject());
            ASSERT_NE(info, nullptr);
            bool found = false;
            for (int32_t i = 0; i < info->Count(); ++i)
                if (auto* s = PDFCast<TPDFString>(info->GetEntry(i).Value)) found |= s->GetValue() == string->Clear;
            EXPECT_TRUE(found) << ToHex(string->Clear);
        }
    }
    EXPECT_GE(metadataInClear, 5);
}

// qpdf's file whose passwords are not known, and files opened with the empty password when a user
// password is needed.
TEST(DocumentSecurityFiles, UnknownPasswordKeepsTheFileClosed) {
    for (const TEncryptedFile& f : EncryptedFiles()) {
        if (f.User && !f.User->empty()) {
            TPDFDocument doc;
            EXPECT_EQ(LoadFile(doc, f.Path, ""), 1) << f.Name;
        }
        if (f.User) continue;
        SCOPED_TRACE(f.Name);
        for (const char* password : {"", "user", "owner"}) {
            TPDFDocument doc;
            EXPECT_EQ(LoadFile(doc, f.Path, password), 1);
            EXPECT_EQ(doc.GetEncryptionState(), 0);  // the document was emptied
        }
    }
}

// A /V 2 /R 3 dictionary without /Length (the key misspelt /Lenght): a 40-bit key computed by revision 3's
// algorithms, as poppler and MuPDF read it. The empty password opens it, "owner" opens it as the owner, and
// the encrypted title and page text come out in clear.
TEST(DocumentSecurityFiles, RC4WithoutLengthHasAFortyBitKey) {
    const std::string path = FixturePath("encrypted-docs/r3-rc4-no-length.pdf");
    for (const char* password : {"", "owner"}) {
        SCOPED_TRACE(password);
        TPDFDocument doc;
        ASSERT_EQ(LoadFile(doc, path, password), 0);
        EXPECT_EQ(doc.GetEncryptionState(), 1);
        EXPECT_EQ(doc.SecurityHandler().UserAuthenticated, *password == '\0');
        EXPECT_EQ(doc.SecurityHandler().OwnerAuthenticated, *password != '\0');
        EXPECT_EQ(doc.SecurityHandler().Encryption.KeyLength, 40);
        EXPECT_EQ(doc.SecurityHandler().Encryption.Revision, 3);
        EXPECT_EQ(ToHex(doc.SecurityHandler().FileKey), "3faf7d90a4") << "the key the file was made with";
        EXPECT_EQ(doc.GetInfo("Title"), u"Key misspelt");
        TPDFIndObj* content = doc.FindIndirectObject(4);
        ASSERT_NE(content, nullptr);
        auto* stream = PDFCast<TPDFStream>(content->GetObject());
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->GetDecodedData(), "BT /F1 24 Tf 72 700 Td (RC4 without Length) Tj ET\n");
    }
    TPDFDocument doc;
    EXPECT_EQ(LoadFile(doc, path, "wrong"), 1);
}

// With object streams the compressed objects come out of an object stream decrypted once as a whole,
// and the file's cross-reference stream, which is never encrypted, is read as stored.
TEST(DocumentSecurityFiles, ObjectStreamsOnceAndCrossReferenceStreamsInClear) {
    if (!securitytest::QpdfAvailable()) GTEST_SKIP() << "qpdf not installed";
    int objectStreams = 0, xrefStreams = 0;
    for (const TEncryptedFile& f : EncryptedFiles()) {
        if (f.Path.find("encrypted-docs") == std::string::npos) continue;
        SCOPED_TRACE(f.Name);
        TPDFDocument doc;
        ASSERT_EQ(LoadFile(doc, f.Path, *f.Owner), 0);
        DocumentDump(doc);  // reads the compressed objects
        for (int32_t i = 0; i < doc.IndirectCount(); ++i) {
            TPDFIndObj* ind = doc.IndirectObject(i);
            auto* stream = PDFCast<TPDFStream>(ind->GetObject());
            if (!stream) continue;
            const std::string type = stream->Dictionary()->GetTypeName();
            if (type != "ObjStm" && type != "XRef") continue;
            // qpdf shows the object stream decrypted (not decoded) and the cross-reference stream as stored.
            const std::string qpdf =
                RunCommand("qpdf --show-object=" + std::to_string(ind->ObjNum()) + " --raw-stream-data --password=owner " +
                           ShellQuote(f.Path) + " 2>/dev/null")
                    .Output;
            EXPECT_EQ(ToHex(stream->Data()), ToHex(qpdf)) << type << " " << ind->ObjNum();
            EXPECT_TRUE(ind->IsDecrypted());
            (type == "ObjStm" ? objectStreams : xrefStreams)++;
            if (type == "XRef") {
                auto* ids = PDFCast<TPDFArray>(stream->Dictionary()->GetValue("ID"));
                ASSERT_NE(ids, nullptr);
                EXPECT_EQ(PDFCast<TPDFString>(ids->GetItem(0))->GetValue(), doc.FileID0());
            }
        }
    }
    EXPECT_EQ(objectStreams, 6);
    EXPECT_EQ(xrefStreams, 6);
}

}  // namespace
}  // namespace brinvale
