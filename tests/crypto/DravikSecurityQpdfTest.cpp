// The security handler against qpdf: files qpdf encrypted (fixtures and qpdf's own test files) open with
// their passwords, give qpdf's file key and permissions and decrypt to qpdf's bytes; and what the handler
// sets up for writing, put into a small PDF here, opens in qpdf with its passwords.
#include <gtest/gtest.h>


#include "crypto/SecurityTestSupport.h"
#include "pdf/crypto/DravikPasswordText.h"
#include "pdf/crypto/DravikSecurity.h"

namespace brinvale {
namespace {

using namespace securitytest;

TPDFSecurityHandler ReadCase(const TQpdfCase& c) {
    TPDFSecurityHandler handler;
    const TPDFEncryptDictionary dict = c.Dictionary();
    handler.ReadEncryptDictionary(true, c.Int("encrypt-object"), &dict);
    return handler;
}

const std::vector<TQpdfCase>& Cases() {
    static const std::vector<TQpdfCase> cases = LoadQpdfCases();
    return cases;
}

// qpdf's permission report from the permission sets, with qpdf's reading of revision 2 (no extended set:
// its four entries follow the basic ones).
std::string PermissionReport(const TPDFSecurityHandler& h) {
    const bool print = h.BasicPermissions & 1, copy = h.BasicPermissions & 2, change = h.BasicPermissions & 4,
               annotate = h.BasicPermissions & 8;
    const bool r2 = h.Encryption.Revision < 3;
    const bool forms = r2 ? annotate : (h.ExtendedPermissions & 1);
    const bool accessibility = r2 ? copy : (h.ExtendedPermissions & 2);
    const bool assemble = r2 ? change : (h.ExtendedPermissions & 4);
    const bool printHigh = print && (r2 || (h.ExtendedPermissions & 8));
    std::ostringstream out;
    out << "accessibility=" << accessibility << " extract=" << copy << " print-low=" << print
        << " print-high=" << printHigh << " assemble=" << assemble << " forms=" << forms
        << " annotate=" << annotate << " modify-other=" << change;
    return out.str();
}

TEST(SecurityQpdfFiles, FixturesAreThere) {
    ASSERT_GE(Cases().size(), 20u) << "tests/fixtures/encrypted/values.txt missing or short";
}

TEST(SecurityQpdfFiles, UserAndOwnerPasswordsOpenWithQpdfsKey) {
    for (const TQpdfCase& c : Cases()) {
        SCOPED_TRACE(c.Name());
        const std::string id0 = c.Bytes("ID0");
        EXPECT_EQ(ReadCase(c).GetEncryptionState(), 1);
        if (const auto user = c.Password("user")) {
            TPDFSecurityHandler h = ReadCase(c);
            EXPECT_TRUE(h.CheckUserPassword(*user, id0));
            ASSERT_TRUE(h.CheckPassword(*user, id0));
            EXPECT_TRUE(h.UserAuthenticated);
            EXPECT_FALSE(h.OwnerAuthenticated);
            EXPECT_EQ(ToHex(h.FileKey), c.Get("file-key"));
        }
        if (const auto owner = c.Password("owner")) {
            TPDFSecurityHandler h = ReadCase(c);
            EXPECT_TRUE(h.CheckOwnerPassword(*owner, id0));
            ASSERT_TRUE(h.CheckPassword(*owner, id0));
            // A password that is both counts as the user password.
            EXPECT_EQ(h.OwnerAuthenticated, *owner != c.Password("user"));
            EXPECT_EQ(ToHex(h.FileKey), c.Get("file-key"));
        }
        for (const std::u16string wrong : {u"wrong", u"user ", u"owner2", u"User"}) {
            TPDFSecurityHandler h = ReadCase(c);
            EXPECT_FALSE(h.CheckPassword(wrong, id0));
            EXPECT_FALSE(h.UserAuthenticated || h.OwnerAuthenticated);
            EXPECT_TRUE(h.FileKey.empty());
            EXPECT_FALSE(h.IsDecryptable());
        }
    }
}

// qpdf's own file whose password is not known: neither qpdf nor the handler opens it with the usual ones.
TEST(SecurityQpdfFiles, FileWithoutKnownPasswordStaysClosed) {
    size_t seen = 0;
    for (const TQpdfCase& c : Cases()) {
        if (c.Has("user")) continue;
        SCOPED_TRACE(c.Name());
        ++seen;
        for (const std::u16string pw : {u"", u"user", u"owner"}) {
            TPDFSecurityHandler h = ReadCase(c);
            EXPECT_FALSE(h.CheckPassword(pw, c.Bytes("ID0")));
        }
    }
    EXPECT_EQ(seen, 1u);
}

TEST(SecurityQpdfFiles, PermissionsMatchQpdfsReport) {
    for (const TQpdfCase& c : Cases()) {
        if (!c.Has("permissions")) continue;
        SCOPED_TRACE(c.Name());
        TPDFSecurityHandler h = ReadCase(c);
        EXPECT_EQ(PermissionReport(h), c.Get("permissions"));
        // The same sets give back the same /P, so a file this engine writes says what qpdf's says.
        const int32_t p = h.Permissions;
        h.ComputePermissionValue();
        EXPECT_EQ(h.Permissions, p);
    }
}

TEST(SecurityQpdfFiles, PositivePermissionValueCountsAs32Bits) {
    for (const TQpdfCase& c : Cases()) {
        if (c.Name() != "encrypted-positive-P") continue;
        EXPECT_EQ(c.Get("P"), "4294967292");
        const TPDFSecurityHandler h = ReadCase(c);
        EXPECT_EQ(h.Permissions, -4);
        EXPECT_EQ(h.BasicPermissions, 15);
        EXPECT_EQ(h.ExtendedPermissions, 15);
        return;
    }
    FAIL() << "case missing";
}

TEST(SecurityQpdfFiles, ObjectsDecryptToQpdfsBytes) {
    for (const TQpdfCase& c : Cases()) {
        if (!c.Has("stream")) continue;
        SCOPED_TRACE(c.Name());
        for (const char* side : {"user", "owner"}) {
            const auto password = c.Password(side);
            if (!password) continue;
            SCOPED_TRACE(side);
            TPDFSecurityHandler h = ReadCase(c);
            ASSERT_TRUE(h.CheckPassword(*password, c.Bytes("ID0")));
            for (const char* key : {"stream", "string"}) {
                const auto sample = c.Sample(key);
                if (!sample) continue;
                const std::string objectKey = h.ComputeObjectKey(sample->Number, sample->Generation);
                EXPECT_FALSE(objectKey.empty());
                EXPECT_EQ(ToHex(h.DecryptString(objectKey, sample->Stored)), ToHex(sample->Clear)) << key;
            }
            if (const auto metadata = c.Sample("metadata")) {
                const bool clear = c.Get("EncryptMetadata") == "false";
                EXPECT_EQ(h.StreamStaysInClear("Metadata"), clear);
                EXPECT_FALSE(h.StreamStaysInClear("XObject"));
                const std::string key = h.ComputeObjectKey(metadata->Number, metadata->Generation);
                EXPECT_EQ(clear ? metadata->Stored : h.DecryptString(key, metadata->Stored), metadata->Clear);
            }
            EXPECT_TRUE(h.ComputeObjectKey(c.Int("encrypt-object"), 0).empty());
        }
    }
}

// /O and /U of revisions 2 to 4 follow from the passwords, /P and the file identifier alone, so the
// handler must compute the very bytes qpdf wrote.
TEST(SecurityQpdfFiles, OwnerAndUserValuesEqualQpdfs) {
    int compared = 0;
    for (const TQpdfCase& c : Cases()) {
        if (!c.Has("owner") || c.Int("R") > 4) continue;
        SCOPED_TRACE(c.Name());
        TPDFSecurityHandler h = ReadCase(c);
        h.OwnerPassword = PasswordBytesForRevision(*c.Password("owner"), h.Encryption.Revision);
        h.UserPassword = PasswordBytesForRevision(*c.Password("user"), h.Encryption.Revision);
        h.ComputedO.clear();
        h.ComputedU.clear();
        h.ComputeKeys(c.Bytes("ID0"));
        EXPECT_EQ(ToHex(h.ComputedO), c.Get("O"));
        const size_t compare = h.Encryption.Revision == 2 ? 32 : 16;
        EXPECT_EQ(ToHex(h.ComputedU.substr(0, compare)), c.Get("U").substr(0, compare * 2));
        EXPECT_EQ(ToHex(h.WorkingKey), c.Get("file-key"));
        ++compared;
    }
    EXPECT_GE(compared, 14);
}

// ---- Writing: the values of SetupEncryption in a small PDF, opened by qpdf ----

std::string PDFNumber(double v) { return std::to_string(static_cast<long long>(v)); }

std::string EncryptDictionaryText(const TPDFEncryptDictionary& d) {
    std::string s = "<< /Filter /" + d.Filter + " /V " + PDFNumber(*d.V) + " /R " + PDFNumber(*d.R);
    if (d.Length) s += " /Length " + PDFNumber(*d.Length);
    if (d.HasStdCF) {
        s += " /StrF /" + d.StrF + " /StmF /" + d.StmF + " /CF << /StdCF << /AuthEvent /" + d.StdCFAuthEvent +
             " /Length " + PDFNumber(*d.StdCFLength) + " /CFM /" + d.StdCFCFM + " >> >>";
    }
    const std::pair<const char*, const std::string*> strings[] = {
        {"O", &d.O}, {"U", &d.U}, {"OE", &d.OE}, {"UE", &d.UE}, {"Perms", &d.Perms}};
    for (const auto& [key, value] : strings)
        if (!value->empty()) s += std::string(" /") + key + " <" + ToHex(*value) + ">";
    return s + " /P " + PDFNumber(*d.P) + " >>";
}

const std::string PageContent = "BT /F1 12 Tf 20 100 Td (Encrypted by Dravik) Tj ET\n";
const std::string InfoTitle = "Quarterly report";

// A one-page file: content stream 4 and Info title 5 encrypted with their object keys, /Encrypt in 6.
std::string BuildEncryptedPDF(const TPDFSecurityHandler& h, const TPDFEncryptDictionary& dict,
                              const std::string& id0) {
    const std::string content = h.EncryptString(h.ComputeObjectKey(4, 0), PageContent);
    const std::string title = h.EncryptString(h.ComputeObjectKey(5, 0), InfoTitle);
    const std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
        "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Title <" + ToHex(title) + "> >>",
        EncryptDictionaryText(dict),
    };
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R /Info 5 0 R /Encrypt 6 0 R /ID [<" +
           ToHex(id0) + "> <" + ToHex(id0) + ">] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

struct TWriteCase {
    const char* Name;
    uint8_t Level;
    std::u16string User, Owner;
    std::string UserUTF8, OwnerUTF8;  // the same passwords for qpdf's command line
    uint8_t Basic, Extended;
    int Revision;
};

class SecurityQpdfWrite : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QpdfAvailable()) GTEST_SKIP() << "qpdf is not installed";
    }

    std::string Write(const std::string& name, const std::string& bytes) { return dir_.Write(name + ".pdf", bytes); }

    static TCommandResult Qpdf(const std::string& args, const std::string& password, const std::string& path) {
        return RunCommand("qpdf " + args + " --password=" + ShellQuote(password) + " " + ShellQuote(path) + " 2>&1");
    }

    static bool OpensWith(const std::string& password, const std::string& path) {
        const auto shown = Qpdf("--show-encryption", password, path);
        EXPECT_NE(shown.Output.find("R = "), std::string::npos) << shown.Output;
        return shown.Output.find("Supplied password is") != std::string::npos;
    }

    testsupport::TTempDir dir_{"dravik-security"};
};

TEST_F(SecurityQpdfWrite, EveryLevelOpensInQpdfWithItsPasswords) {
    const TWriteCase cases[] = {
        {"rc4-40", 0, u"user", u"owner", "user", "owner", 1 | 8, 0, 2},
        {"rc4-40-empty-user", 0, u"", u"owner", "", "owner", 15, 15, 2},
        {"rc4-128", 1, u"user", u"owner", "user", "owner", 15, 15 & ~4, 3},
        {"rc4-128-latin", 1, u"p\u00e4ssw\u00f6rd", u"Own\u00e9r", "p\xC3\xA4ssw\xC3\xB6rd", "Own\xC3\xA9r", 1 | 2, 2 | 8, 3},
        {"aes-128", 2, u"user", u"owner", "user", "owner", 2 | 4, 1, 4},
        {"aes-256", 3, u"user", u"owner", "user", "owner", 1, 8, 6},
        {"aes-256-unicode", 3, u"p\u00e4ssw\u00f6rd\u20ac", u"\u00d8wn\u00e9r",
         "p\xC3\xA4ssw\xC3\xB6rd\xE2\x82\xAC", "\xC3\x98wn\xC3\xA9r", 15, 15, 6},
    };
    for (const TWriteCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string id0 = FromHex("00112233445566778899aabbccddeeff");
        TPDFSecurityHandler h;
        h.Encryption.EncryptObjectNumber = 6;
        const TPDFEncryptDictionary dict = h.SetupEncryption(PasswordBytesForLevel(c.Owner, c.Level),
                                                             PasswordBytesForLevel(c.User, c.Level), c.Level,
                                                             c.Basic, c.Extended, id0);
        const std::string path = Write(c.Name, BuildEncryptedPDF(h, dict, id0));

        const auto check = Qpdf("--check", c.UserUTF8, path);
        EXPECT_EQ(check.ExitCode, 0) << check.Output;
        for (const auto& [password, side] : {std::pair{c.UserUTF8, "user"}, std::pair{c.OwnerUTF8, "owner"}}) {
            SCOPED_TRACE(side);
            const auto shown = Qpdf("--show-encryption --show-encryption-key", password, path);
            EXPECT_NE(shown.Output.find(std::string("Supplied password is ") + side + " password"),
                      std::string::npos) << shown.Output;
            EXPECT_NE(shown.Output.find("Encryption key = " + ToHex(h.FileKey)), std::string::npos) << shown.Output;
            EXPECT_NE(shown.Output.find("R = " + std::to_string(c.Revision) + "\n"), std::string::npos);
            EXPECT_NE(shown.Output.find("P = " + std::to_string(h.Permissions) + "\n"), std::string::npos);
            const auto stream = Qpdf("--show-object=4 --raw-stream-data", password, path);
            EXPECT_EQ(stream.Output, PageContent);
            const auto info = Qpdf("--show-object=5", password, path);
            EXPECT_NE(info.Output.find("/Title (" + InfoTitle + ")"), std::string::npos) << info.Output;
        }
        EXPECT_FALSE(OpensWith("wrong", path));
    }
}

TEST_F(SecurityQpdfWrite, WrittenPermissionsReadTheSameInQpdf) {
    for (uint8_t level = 0; level <= 3; ++level) {
        for (const auto& [basic, extended] : {std::pair{0, 0}, std::pair{15, 15}, std::pair{1, 8}, std::pair{10, 5}}) {
            SCOPED_TRACE(std::to_string(level) + "/" + std::to_string(basic) + "/" + std::to_string(extended));
            TPDFSecurityHandler h;
            h.Encryption.EncryptObjectNumber = 6;
            const std::string id0(16, '\x42');
            const auto dict = h.SetupEncryption("owner", "user", level, basic, extended, id0);
            const std::string path = Write("perm", BuildEncryptedPDF(h, dict, id0));
            const auto shown = Qpdf("--show-encryption", "user", path);
            TPDFSecurityHandler read;
            read.ReadEncryptDictionary(true, 6, &dict);
            std::string report;
            const std::string labels[][2] = {{"extract for accessibility", "accessibility"},
                                             {"extract for any purpose", "extract"},
                                             {"print low resolution", "print-low"},
                                             {"print high resolution", "print-high"},
                                             {"modify document assembly", "assemble"},
                                             {"modify forms", "forms"},
                                             {"modify annotations", "annotate"},
                                             {"modify other", "modify-other"}};
            for (const auto& label : labels) {
                const bool allowed = shown.Output.find(label[0] + std::string(": allowed")) != std::string::npos;
                report += (report.empty() ? "" : " ") + label[1] + "=" + (allowed ? "1" : "0");
            }
            EXPECT_EQ(report, PermissionReport(read)) << shown.Output;
        }
    }
}

// At AES-256 an empty owner password would have opened the file as its owner without any password.
TEST_F(SecurityQpdfWrite, EmptyOwnerPasswordDoesNotOpenAes256WithoutPassword) {
    TPDFSecurityHandler h;
    h.Encryption.EncryptObjectNumber = 6;
    const std::string id0(16, '\x17');
    const auto dict = h.SetupEncryption("", "user", 3, 15, 15, id0);
    const std::string path = Write("empty-owner", BuildEncryptedPDF(h, dict, id0));
    EXPECT_FALSE(OpensWith("", path));
    const auto shown = Qpdf("--show-encryption", "user", path);
    EXPECT_NE(shown.Output.find("Supplied password is owner password"), std::string::npos) << shown.Output;
    EXPECT_NE(shown.Output.find("Supplied password is user password"), std::string::npos) << shown.Output;
}

}  // namespace
}  // namespace brinvale
