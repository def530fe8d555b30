// Setting up encryption on a document (the /Encrypt dictionary of each level, the file identifier, the
// objects held in clear) and the walk that puts an object's strings and streams through the cipher.
#include <gtest/gtest.h>

#include "core/DocumentSecurityTestSupport.h"
#include "platform/PlatformErrors.h"
#include "platform/PlatformRandom.h"

namespace brinvale {
namespace {

using namespace docsecuritytest;

// A plain one-page file without /ID (objects 1 to 6, content stream 4), none of its objects read yet.
void LoadPlain(TPDFDocument& Doc) {
    ASSERT_EQ(Doc.LoadFromString(ReadFileBytes(FixturePath("load/base.pdf")), u""), 0);
    ASSERT_EQ(Doc.GetEncryptionState(), 0);
}

std::vector<std::string> Keys(const TPDFDictionary* Dict) {
    std::vector<std::string> keys;
    for (int32_t i = 0; i < Dict->Count(); ++i) keys.push_back(Dict->GetEntry(i).Key->Value());
    return keys;
}

double Number(const TPDFDictionary* Dict, const char* Key) {
    const auto* n = PDFCast<TPDFNumeric>(Dict->GetValue(Key));
    return n ? n->GetValue() : -999999;
}

std::string Name(const TPDFDictionary* Dict, const char* Key) {
    const auto* n = PDFCast<TPDFName>(Dict->GetValue(Key));
    return n ? n->Value() : "(none)";
}

const TPDFString* String(const TPDFDictionary* Dict, const char* Key) {
    return PDFCast<TPDFString>(Dict->GetValue(Key));
}

TPDFDictionary* EncryptDictionary(TPDFDocument& Doc) {
    auto* ref = PDFCast<TPDFIndRef>(Doc.Trailer()->GetValue("Encrypt"));
    if (!ref) return nullptr;
    EXPECT_EQ(ref->GetObjNum(), Doc.EncryptObjectNumber());
    return PDFCast<TPDFDictionary>(ref->Resolve());
}

TEST(DocumentSecuritySetup, EncryptDictionaryOfEachLevel) {
    struct Case {
        uint8_t Level;
        std::vector<std::string> Keys;
        double V, R, Length;  // Length 0: none
        const char* CFM;      // null: no crypt filter
        double CFLength;
        size_t OULength;
        int32_t P;  // print and annotate allowed, the rest not
    };
    const std::vector<std::string> aesKeys = {"Filter", "V", "R", "Length", "StrF", "StmF", "CF", "O", "U", "P"};
    const std::vector<Case> cases = {
        {0, {"Filter", "V", "R", "O", "U", "P"}, 1, 2, 0, nullptr, 0, 32, -28},
        {1, {"Filter", "V", "R", "Length", "O", "U", "P"}, 2, 3, 128, nullptr, 0, 32, -3868},
        {2, aesKeys, 4, 4, 128, "AESV2", 16, 32, -3868},
        {3, {"Filter", "V", "R", "Length", "StrF", "StmF", "CF", "O", "U", "OE", "UE", "Perms", "P"}, 5, 6, 256,
         "AESV3", 32, 48, -3868},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Level));
        TPDFDocument doc;
        LoadPlain(doc);
        ASSERT_TRUE(doc.SetupEncryption(u"owner", u"user", c.Level, 1 | 8, 0));
        EXPECT_EQ(doc.GetEncryptionState(), 1);
        // A new indirect object after the file's six.
        EXPECT_EQ(doc.EncryptObjectNumber(), 7);
        TPDFDictionary* dict = EncryptDictionary(doc);
        ASSERT_NE(dict, nullptr);
        EXPECT_EQ(Keys(dict), c.Keys);
        EXPECT_EQ(Name(dict, "Filter"), "Standard");
        EXPECT_EQ(Number(dict, "V"), c.V);
        EXPECT_EQ(Number(dict, "R"), c.R);
        if (c.Length) {
            EXPECT_EQ(Number(dict, "Length"), c.Length);
        }
        EXPECT_EQ(Number(dict, "P"), c.P);
        for (const char* key : {"O", "U"}) {
            ASSERT_NE(String(dict, key), nullptr) << key;
            EXPECT_EQ(String(dict, key)->GetValue().size(), c.OULength) << key;
            EXPECT_EQ(String(dict, key)->Mode(), TPDFString::ModeHex);
        }
        if (c.CFM) {
            EXPECT_EQ(Name(dict, "StrF"), "StdCF");
            EXPECT_EQ(Name(dict, "StmF"), "StdCF");
            auto* cf = PDFCast<TPDFDictionary>(dict->GetValue("CF"));
            ASSERT_NE(cf, nullptr);
            EXPECT_EQ(Keys(cf), std::vector<std::string>{"StdCF"});
            auto* stdcf = PDFCast<TPDFDictionary>(cf->GetValue("StdCF"));
            ASSERT_NE(stdcf, nullptr);
            EXPECT_EQ(Keys(stdcf), (std::vector<std::string>{"AuthEvent", "Length", "CFM"}));
            EXPECT_EQ(Name(stdcf, "AuthEvent"), "DocOpen");
            EXPECT_EQ(Number(stdcf, "Length"), c.CFLength);
            EXPECT_EQ(Name(stdcf, "CFM"), c.CFM);
        }
        if (c.Level == 3) {
            EXPECT_EQ(String(dict, "OE")->GetValue().size(), 32u);
            EXPECT_EQ(String(dict, "UE")->GetValue().size(), 32u);
            EXPECT_EQ(String(dict, "Perms")->GetValue().size(), 16u);
        }

        // As if opened with the owner password; the version is the caller's to raise.
        const TPDFSecurityHandler& h = doc.SecurityHandler();
        EXPECT_TRUE(h.OwnerAuthenticated);
        EXPECT_FALSE(h.UserAuthenticated);
        EXPECT_TRUE(doc.IsDecryptable());
        EXPECT_EQ(h.FileKey.size(), c.Level == 0 ? 5u : c.Level == 3 ? 32u : 16u);
        EXPECT_EQ(doc.Version(), "1.4");
        EXPECT_FALSE(doc.OpensWithoutPassword());
        // Its own object gets no key and is written as it stands; every other object has a key.
        EXPECT_TRUE(doc.ComputeObjectKey(7, 0).empty());
        EXPECT_FALSE(doc.ComputeObjectKey(4, 0).empty());
    }
}

// The keys hash the first file identifier: a trailer without /ID gets one, an existing one is kept.
// Revision 6 below PDF 2.0 is Adobe's extension level 8, which the catalog declares; a higher level
// already declared stays, and the other levels declare nothing.
TEST(DocumentSecuritySetup, AES256DeclaresItsExtensionLevel) {
    const struct {
        uint8_t Level;
        const char* Version;
        const char* Existing;  // the catalog's /Extensions before, or null
        double Expected;       // the ADBE extension level after; 0 for no /Extensions
    } cases[] = {
        {3, "1.4", nullptr, 8},
        {3, "1.7", "<< /ADBE << /BaseVersion /1.7 /ExtensionLevel 3 >> /XYZ << /ExtensionLevel 1 >> >>", 8},
        {3, "1.7", "<< /ADBE << /BaseVersion /1.7 /ExtensionLevel 11 >> >>", 11},
        {3, "2.0", nullptr, 0},
        {2, "1.4", nullptr, 0},
        {0, "1.4", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Level) + " " + c.Version + " " + (c.Existing ? c.Existing : ""));
        TPDFDocument doc;
        LoadPlain(doc);
        doc.SetVersion(c.Version);
        if (c.Existing) doc.GetCatalog()->SetValue("Extensions", doc.Structure().ParseObject(c.Existing));
        ASSERT_TRUE(doc.SetupEncryption(u"owner", u"user", c.Level, 15, 15));
        auto* extensions = PDFCast<TPDFDictionary>(doc.GetCatalog()->GetValue("Extensions"));
        if (c.Expected == 0) {
            EXPECT_EQ(extensions, nullptr);
            continue;
        }
        ASSERT_NE(extensions, nullptr);
        auto* adobe = PDFCast<TPDFDictionary>(extensions->GetValue("ADBE"));
        ASSERT_NE(adobe, nullptr);
        EXPECT_EQ(Name(adobe, "BaseVersion"), "1.7");
        EXPECT_EQ(Number(adobe, "ExtensionLevel"), c.Expected);
        // Other developers' extensions stay as they were.
        EXPECT_EQ(extensions->GetValue("XYZ") != nullptr, c.Existing && std::string(c.Existing).find("XYZ") != std::string::npos);
    }
}

TEST(DocumentSecuritySetup, FileIdentifier) {
    TPDFDocument fresh;
    LoadPlain(fresh);
    ASSERT_TRUE(fresh.SetupEncryption(u"owner", u"user", 1, 15, 15));
    auto* ids = PDFCast<TPDFArray>(fresh.Trailer()->GetValue("ID"));
    ASSERT_NE(ids, nullptr);
    ASSERT_EQ(ids->Count(), 2);
    const std::string id0 = PDFCast<TPDFString>(ids->GetItem(0))->GetValue();
    EXPECT_EQ(id0.size(), 16u);
    EXPECT_EQ(PDFCast<TPDFString>(ids->GetItem(1))->GetValue(), id0);
    EXPECT_EQ(fresh.FileID0(), id0);

    TPDFDocument kept;
    LoadPlain(kept);
    TPDFArray* given = kept.Structure().NewArray();
    given->Add(kept.Structure().NewString("first-identifier", TPDFString::ModeHex));
    given->Add(kept.Structure().NewString("second", TPDFString::ModeHex));
    kept.Trailer()->SetValue("ID", given);
    ASSERT_TRUE(kept.SetupEncryption(u"owner", u"user", 1, 15, 15));
    EXPECT_EQ(kept.Trailer()->GetValue("ID"), given);
    EXPECT_EQ(kept.FileID0(), "first-identifier");
}

// Objects of the plain file not read before the set-up are in clear in the file; objects added afterwards
// are in clear in memory: all of them count as held in clear, so that the writer encrypts every one.
TEST(DocumentSecuritySetup, EveryObjectCountsAsHeldInClear) {
    TPDFDocument doc;
    LoadPlain(doc);
    ASSERT_TRUE(doc.SetupEncryption(u"owner", u"user", 2, 15, 15));
    TPDFIndObj* later = doc.AddIndirect(doc.Structure().NewString("D:20240101000000Z", TPDFString::ModeLiteral));
    for (int32_t i = 0; i < doc.IndirectCount(); ++i) {
        TPDFIndObj* ind = doc.IndirectObject(i);
        EXPECT_EQ(ind->IsDecrypted(), ind->ObjNum() != doc.EncryptObjectNumber()) << ind->ObjNum();
    }
    EXPECT_TRUE(later->IsDecrypted());
    // Read after the set-up, an object of the file is taken as stored, not decrypted.
    auto* content = PDFCast<TPDFStream>(doc.FindIndirectObject(4)->GetObject());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->Data(), "BT /F1 24 Tf 72 720 Td (Hello) Tj ET");
}

TEST(DocumentSecuritySetup, PasswordsInTheEncodingOfTheLevel) {
    TPDFDocument rc4;
    LoadPlain(rc4);
    ASSERT_TRUE(rc4.SetupEncryption(u"\u00d8wn\u00e9r", u"p\u00e4ss\u20ac", 1, 15, 15));
    EXPECT_EQ(rc4.SecurityHandler().UserPassword, "p\xe4ss\x80");  // Windows-1252
    EXPECT_EQ(rc4.SecurityHandler().OwnerPassword, "\xd8wn\xe9r");

    TPDFDocument aes256;
    LoadPlain(aes256);
    ASSERT_TRUE(aes256.SetupEncryption(u"\u00d8wn\u00e9r", u"p\u00e4ss\u20ac", 3, 15, 15));
    EXPECT_EQ(aes256.SecurityHandler().UserPassword, "p\xc3\xa4ss\xe2\x82\xac");  // UTF-8
    EXPECT_EQ(aes256.SecurityHandler().OwnerPassword, "\xc3\x98wn\xc3\xa9r");

    // Bytes are taken as they are.
    TPDFDocument bytes;
    LoadPlain(bytes);
    ASSERT_TRUE(bytes.SetupEncryption(std::string_view("o\xff"), std::string_view(""), 0, 15, 15));
    EXPECT_EQ(bytes.SecurityHandler().OwnerPassword, "o\xff");
    EXPECT_TRUE(bytes.OpensWithoutPassword());
}

struct TRandomFails {
    TRandomFails() {
        SetRandomSourceForTesting([](std::span<uint8_t>) { throw EOSError("no random bytes"); });
    }
    ~TRandomFails() { SetRandomSourceForTesting({}); }
};

TEST(DocumentSecuritySetup, RefusalsLeaveTheDocumentAsItWas) {
    TPDFDocument doc;
    LoadPlain(doc);
    const std::string trailer = doc.Trailer()->SaveToString();
    EXPECT_FALSE(doc.SetupEncryption(u"owner", u"user", 4, 15, 15));
    {
        TRandomFails noRandom;
        EXPECT_FALSE(doc.SetupEncryption(u"owner", u"user", 3, 15, 15));  // key and salts
        EXPECT_FALSE(doc.SetupEncryption(u"owner", u"user", 1, 15, 15));  // the new /ID
    }
    EXPECT_EQ(doc.Trailer()->SaveToString(), trailer);
    EXPECT_EQ(doc.GetEncryptionState(), 0);
    EXPECT_EQ(doc.IndirectCount(), 6);
    EXPECT_FALSE(doc.FindIndirectObject(4)->IsDecrypted());
}

// An opened encrypted file encrypted anew: its objects not read yet are decrypted under the old keys first,
// so that none stays encrypted under them while counting as held in clear.
TEST(DocumentSecuritySetup, EncryptingAnOpenedEncryptedFileAgain) {
    if (!securitytest::QpdfAvailable()) GTEST_SKIP() << "qpdf not installed";
    const std::string path = FixturePath("encrypted-docs/r4-aes-128-objstm.pdf");
    TTempDir dir("dravik-reencrypt");
    TPDFDocument theirs;
    ASSERT_EQ(theirs.LoadFromString(QpdfDecrypt(dir, path, "owner"), u""), 0);

    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(ReadFileBytes(path), u"owner"), 0);
    const int32_t oldEncrypt = doc.EncryptObjectNumber();
    ASSERT_TRUE(doc.SetupEncryption(u"new-owner", u"new-user", 1, 15, 15));
    EXPECT_NE(doc.EncryptObjectNumber(), oldEncrypt);
    EXPECT_EQ(doc.SecurityHandler().Encryption.Method, EncryptMethodRC4);
    EXPECT_EQ(DocumentDump(doc), DocumentDump(theirs));
}

// ---- The cipher walk ----

TEST(DocumentSecurityData, EveryStringAndStreamOnceAndBack) {
    for (uint8_t level = 0; level <= 3; ++level) {
        SCOPED_TRACE(int(level));
        TPDFDocument doc;
        LoadPlain(doc);
        ASSERT_TRUE(doc.SetupEncryption(u"owner", u"user", level, 15, 15));
        TPDFStructure& arena = doc.Structure();
        // << /A [(one) [(two)] (shared) (shared)] /S stream(data) /N 5 /K /Name >> with one string object
        // held twice and a stream with a string in its dictionary.
        TPDFDictionary* dict = arena.NewDictionary();
        TPDFArray* array = arena.NewArray();
        TPDFString* shared = arena.NewString("shared", TPDFString::ModeLiteral);
        TPDFArray* inner = arena.NewArray();
        inner->Add(arena.NewString("two", TPDFString::ModeLiteral));
        array->Add(arena.NewString("one", TPDFString::ModeLiteral));
        array->Add(inner);
        array->Add(shared);
        array->Add(shared);
        dict->SetValue("A", array);
        TPDFStream* stream = arena.NewStream("stream data that is long enough", false);
        stream->Dictionary()->SetValue("Note", arena.NewString("in the dictionary", TPDFString::ModeLiteral));
        dict->SetValue("S", stream);
        dict->SetValue("N", arena.NewNumeric(5));
        dict->SetValue("K", arena.NewName("Name"));
        TPDFIndObj* ind = doc.AddIndirect(dict);
        const std::string plain = dict->SaveToString();
        const std::string key = doc.ComputeObjectKey(ind->ObjNum(), 0);

        doc.EncryptData(key, dict);
        // A string held twice is encrypted once: twice under RC4 would give the plain text back.
        EXPECT_NE(shared->GetValue(), "shared");
        EXPECT_NE(PDFCast<TPDFString>(inner->GetItem(0))->GetValue(), "two");
        EXPECT_NE(stream->Data(), "stream data that is long enough");
        EXPECT_EQ(PDFCast<TPDFNumeric>(stream->Dictionary()->GetValue("Length"))->GetValue(),
                  static_cast<double>(stream->Data().size()));
        if (level >= 2) {
            EXPECT_EQ(stream->Data().size(), 48u);  // IV and two padded blocks
        }
        EXPECT_EQ(PDFCast<TPDFName>(dict->GetValue("K"))->Value(), "Name");

        doc.DecryptData(key, dict);
        EXPECT_EQ(dict->SaveToString(), plain);
    }
}

TEST(DocumentSecurityData, CrossReferenceStreamsAndEmptyKeysAreLeftAlone) {
    TPDFDocument doc;
    LoadPlain(doc);
    ASSERT_TRUE(doc.SetupEncryption(u"owner", u"user", 2, 15, 15));
    TPDFStream* xref = doc.Structure().NewStream("\x01\x00\x0f", false);
    xref->Dictionary()->SetValue("Type", doc.Structure().NewName("XRef"));
    xref->Dictionary()->SetValue("ID", doc.Structure().NewString("identifier", TPDFString::ModeHex));
    const std::string before = xref->SaveToString();
    doc.EncryptData(doc.ComputeObjectKey(9, 0), xref);
    EXPECT_EQ(xref->SaveToString(), before);
    doc.DecryptData(doc.ComputeObjectKey(9, 0), xref);
    EXPECT_EQ(xref->SaveToString(), before);

    TPDFString* s = doc.Structure().NewString("kept", TPDFString::ModeLiteral);
    doc.EncryptData("", s);
    EXPECT_EQ(s->GetValue(), "kept");
}

// /EncryptMetadata false: the metadata stream is read as stored and stays in clear when encrypted again;
// every other stream goes through the cipher.
TEST(DocumentSecurityData, ClearMetadataStaysInClear) {
    for (const char* name : {"encrypted/r4-aes-128-clearmeta.pdf", "encrypted/r6-aes-256-clearmeta.pdf",
                             "encrypted/r4-rc4-128-clearmeta.pdf", "encrypted-docs/r4-aes-128-objstm-clearmeta.pdf"}) {
        SCOPED_TRACE(name);
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromString(ReadFileBytes(FixturePath(name)), u"user"), 0);
        auto* catalog = PDFCast<TPDFDictionary>(doc.Trailer()->GetValue("Root", true));
        auto* metadataRef = PDFCast<TPDFIndRef>(catalog->GetValue("Metadata"));
        ASSERT_NE(metadataRef, nullptr);
        auto* metadata = PDFCast<TPDFStream>(metadataRef->Resolve());
        ASSERT_NE(metadata, nullptr);
        EXPECT_NE(metadata->GetDecodedData().find("x:xmpmeta"), std::string::npos);
        const std::string data = metadata->Data();
        doc.EncryptData(doc.ComputeObjectKey(metadataRef->GetObjNum(), 0), metadata);
        EXPECT_EQ(metadata->Data(), data);

        auto* page = doc.PageTree()->GetPageDict(1);
        TPDFObject* contents = page->GetValue("Contents");
        if (auto* array = PDFCast<TPDFArray>(contents)) contents = array->GetItem(0);
        auto* contentRef = PDFCast<TPDFIndRef>(contents);
        ASSERT_NE(contentRef, nullptr);
        auto* content = PDFCast<TPDFStream>(contentRef->Resolve());
        const std::string clear = content->Data();
        const std::string key = doc.ComputeObjectKey(contentRef->GetObjNum(), 0);
        doc.EncryptData(key, content);
        EXPECT_NE(content->Data(), clear);
        doc.DecryptData(key, content);
        EXPECT_EQ(content->Data(), clear);
    }
}

// A document used again: a load after an encrypted one starts without its settings and keys.
TEST(DocumentSecurityData, ResetForgetsTheHandler) {
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(ReadFileBytes(FixturePath("encrypted/r3-rc4-128.pdf")), u"user"), 0);
    EXPECT_EQ(doc.GetEncryptionState(), 1);
    LoadPlain(doc);
    EXPECT_EQ(doc.GetEncryptionState(), 0);
    EXPECT_TRUE(doc.SecurityHandler().FileKey.empty());
    EXPECT_FALSE(doc.SecurityHandler().Encryption.Present);
    doc.Reset();
    EXPECT_EQ(doc.GetEncryptionState(), 0);
    EXPECT_FALSE(doc.IsDecryptable());
}

}  // namespace
}  // namespace brinvale
