// Encrypted files of other tools that the security handler read or wrote wrongly, each shown by a small
// file of tests/fixtures/faults (made by its script, with qpdf or Python, never by the engine).
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "core/DocumentSecurityTestSupport.h"
#include "platform/PlatformStream.h"

namespace brinvale {
namespace {

using namespace docsecuritytest;

std::string Fault(const std::string& Name) { return FixturePath("faults/" + Name); }

std::string Save(TPDFDocument& Doc) {
    TMemoryStream out;
    EXPECT_TRUE(Doc.SaveToStream(out));
    return out.TakeBytes();
}

std::string StringOf(TPDFDictionary* Dict, const char* Key) {
    auto* s = Dict ? PDFCast<TPDFString>(Dict->GetValue(Key)) : nullptr;
    return s ? s->GetValue() : std::string("<none>");
}

// The signature dictionaries of the fixture's three fields, in field order.
std::vector<TPDFDictionary*> Signatures(TPDFDocument& Doc) {
    std::vector<TPDFDictionary*> found;
    auto* form = PDFCast<TPDFDictionary>(Doc.GetCatalog()->GetValue("AcroForm", true));
    auto* fields = form ? PDFCast<TPDFArray>(form->GetValue("Fields", true)) : nullptr;
    for (int32_t i = 0; fields && i < fields->Count(); ++i) {
        auto* field = PDFCast<TPDFDictionary>(PDFCast<TPDFIndRef>(fields->GetItem(i))->Resolve());
        found.push_back(field ? PDFCast<TPDFDictionary>(field->GetValue("V", true)) : nullptr);
    }
    return found;
}

// A signature's /Contents stays out of the cipher both ways: the engine reads it as stored and writes it
// as it is, at every level, while the signature's other strings are encrypted like any other.
TEST(SecurityForeignFiles, SignatureContentsStayInClear) {
    TPDFDocument plain;
    ASSERT_EQ(LoadFile(plain, Fault("signature-fields.pdf"), ""), 0);
    const std::string cms = StringOf(Signatures(plain)[0], "Contents");
    ASSERT_EQ(cms.substr(0, 2), "\x30\x82");

    // qpdf leaves the /Type /Sig one in clear.
    TPDFDocument theirs;
    ASSERT_EQ(LoadFile(theirs, Fault("signature-fields-aes-128.pdf"), "user"), 0);
    ASSERT_EQ(Signatures(theirs).size(), 3u);
    EXPECT_EQ(StringOf(Signatures(theirs)[0], "Contents"), cms);
    EXPECT_EQ(StringOf(Signatures(theirs)[0], "Reason"), "Approved by the board");

    for (uint8_t level = 0; level <= 3; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        TTempDir dir("signature");
        TPDFDocument doc;
        ASSERT_EQ(LoadFile(doc, Fault("signature-fields.pdf"), ""), 0);
        ASSERT_TRUE(doc.SetupEncryption(u"owner", u"user", level, 15, 15));
        const std::string bytes = Save(doc);
        const std::string path = dir.Write("saved.pdf", bytes);
        // Each of the three signatures keeps its value byte for byte in the file; the reasons do not show.
        std::string lower = bytes;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t clear = 0;
        for (size_t at = lower.find(ToHex(cms)); at != std::string::npos; at = lower.find(ToHex(cms), at + 1)) ++clear;
        EXPECT_EQ(clear, 3u);
        EXPECT_EQ(bytes.find("Approved by the board"), std::string::npos);

        TPDFDocument again;
        ASSERT_EQ(again.LoadFromString(bytes, u"user"), 0);
        for (TPDFDictionary* sig : Signatures(again)) {
            EXPECT_EQ(StringOf(sig, "Contents"), cms);
        }
        EXPECT_EQ(StringOf(Signatures(again)[1], "Reason"), "Approved by the board");
        // poppler parses the /Type /Sig one (it takes only those out of the cipher, as qpdf does).
        const std::string report = RunCommand("pdfsig -upw user " + ShellQuote(path) + " 2>/dev/null").Output;
        const size_t first = report.find("Signature #1:");
        ASSERT_NE(first, std::string::npos) << report;
        const std::string block = report.substr(first, report.find("Signature #2:") - first);
        EXPECT_NE(block.find("Signer Certificate Common Name: John Doe"), std::string::npos) << report;
        EXPECT_NE(block.find("Digest Mismatch"), std::string::npos) << report;  // parsed, and not of this file
    }
}

// What every crypt-filter fixture holds, whatever its filters encrypt.
void ExpectFixtureContent(TPDFDocument& Doc) {
    EXPECT_EQ(StringOf(Doc.GetInfoDict(), "Title"), "Clear title");
    auto* content = PDFCast<TPDFStream>(Doc.FindIndirectObject(4)->GetObject());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->GetDecodedData(), "BT /F1 24 Tf 72 720 Td (Hello) Tj ET");
    auto* attachment = PDFCast<TPDFStream>(Doc.FindIndirectObject(8)->GetObject());
    ASSERT_NE(attachment, nullptr);
    EXPECT_EQ(attachment->GetDecodedData(), "attached,data\n1,2\n");
}

// Crypt filters: /Identity leaves strings, streams or attachments in clear; a /V2 filter without /Length
// takes the dictionary's 128 bits. Each opens with its password, reads as written, and saves so that it
// opens again the same (qpdf checks the saved file).
TEST(SecurityForeignFiles, CryptFiltersOfEveryKindOpen) {
    const std::string title = ToHex("Clear title"), hello = "(hello) tj", attached = "attached,data";
    const struct {
        const char* File;
        std::vector<std::string> Clear, Hidden;  // in the saved file as they are, and not (hex in lower case)
    } cases[] = {
        {"crypt-identity-strings.pdf", {title}, {hello, attached}},
        {"crypt-identity-streams.pdf", {hello, attached}, {title}},
        {"crypt-identity-attachments.pdf", {attached}, {title, hello}},
        {"crypt-v2-length-in-dictionary.pdf", {}, {title, hello, attached}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        for (const char* password : {"user", "owner"}) {
            TPDFDocument doc;
            ASSERT_EQ(LoadFile(doc, Fault(c.File), password), 0) << password;
            ExpectFixtureContent(doc);
        }
        TTempDir dir("crypt-filters");
        TPDFDocument doc;
        ASSERT_EQ(LoadFile(doc, Fault(c.File), "user"), 0);
        const std::string saved = Save(doc);
        std::string lower = saved;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        for (const std::string& text : c.Clear) EXPECT_NE(lower.find(text), std::string::npos) << text;
        for (const std::string& text : c.Hidden) EXPECT_EQ(lower.find(text), std::string::npos) << text;
        TPDFDocument again;
        ASSERT_EQ(again.LoadFromString(saved, u"user"), 0);
        ExpectFixtureContent(again);
        const std::string path = dir.Write("saved.pdf", saved);
        EXPECT_EQ(RunCommand("qpdf --password=user --check " + ShellQuote(path) + " >/dev/null 2>&1").ExitCode, 0);
    }
}

// RC4 /Length values outside the PDF standard's 40 to 128 bits in whole bytes open: 44 bits as a 5-byte
// key, 0 and 256 as 16 bytes (qpdf agrees on the two; it takes 44 bits as 16 bytes).
TEST(SecurityForeignFiles, OddRC4LengthsOpen) {
    const struct {
        const char* File;
        size_t KeyBytes;
    } cases[] = {{"rc4-length-44.pdf", 5}, {"rc4-length-256.pdf", 16}, {"rc4-length-0.pdf", 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        for (const char* password : {"user", "owner"}) {
            TPDFDocument doc;
            ASSERT_EQ(LoadFile(doc, Fault(c.File), password), 0) << password;
            EXPECT_EQ(doc.SecurityHandler().FileKey.size(), c.KeyBytes);
            ExpectFixtureContent(doc);
        }
        TPDFDocument doc;
        ASSERT_EQ(LoadFile(doc, Fault(c.File), "user"), 0);
        TPDFDocument again;
        ASSERT_EQ(again.LoadFromString(Save(doc), u"owner"), 0);
        ExpectFixtureContent(again);
    }
}

// A method the handler does not know: no password can open the file, so none is wrong either; the load
// says the file is unreadable here, with the reason.
TEST(SecurityForeignFiles, UnknownMethodIsNoWrongPassword) {
    TPDFDocument doc;
    EXPECT_EQ(LoadFile(doc, Fault("crypt-unknown-method.pdf"), "user"), TPDFDocument::LoadNotPDF);
    bool told = false;
    for (const TPDFWarning& w : doc.Warnings())
        told |= w.Kind == TPDFWarningKind::Encryption && w.Message.find("cannot open") != std::string::npos;
    EXPECT_TRUE(told);
}

// qpdf hashes "€ bullet•" as PDFDocEncoding bytes (A0 ... 80), Windows-1252 would give 80 ... 95: the
// password opens either way, user and owner side alike.
TEST(SecurityForeignFiles, PasswordsInPDFDocEncodingOpen) {
    for (const char* name : {"pdfdoc-password-rc4-128.pdf", "pdfdoc-password-aes-128.pdf"}) {
        SCOPED_TRACE(name);
        TPDFDocument user;
        ASSERT_EQ(user.LoadFromString(ReadFileBytes(Fault(name)), u"€ bullet•"), 0);
        EXPECT_TRUE(user.SecurityHandler().UserAuthenticated);
        auto* content = PDFCast<TPDFStream>(user.FindIndirectObject(4)->GetObject());
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->GetDecodedData(), "BT /F1 24 Tf 72 720 Td (Hello) Tj ET");
        TPDFDocument owner;
        ASSERT_EQ(owner.LoadFromString(ReadFileBytes(Fault(name)), u"owner€"), 0);
        EXPECT_TRUE(owner.SecurityHandler().OwnerAuthenticated);
        TPDFDocument wrong;
        EXPECT_EQ(wrong.LoadFromString(ReadFileBytes(Fault(name)), u"€ bullet"), 1);
    }
}

}  // namespace
}  // namespace brinvale
