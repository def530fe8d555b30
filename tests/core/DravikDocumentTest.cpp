#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LoadTestSupport.h"
#include "pdf/core/DravikDocument.h"
#include "platform/PlatformStream.h"

namespace brinvale {
namespace {

using loadtest::Fixture;

const std::string kContent = "BT /F1 24 Tf 72 720 Td (Hello) Tj ET";

int32_t Load(TPDFDocument& Doc, const std::string& Name, std::u16string_view Password = u"") {
    return Doc.LoadFromString(Fixture(Name), Password);
}

TPDFObject* Body(TPDFDocument& Doc, int32_t ObjNum) {
    TPDFIndObj* ind = Doc.FindIndirectObject(ObjNum);
    return ind ? ind->GetObject() : nullptr;
}

std::string NameValue(TPDFDictionary* Dict, const char* Key) {
    auto* name = Dict ? PDFCast<TPDFName>(Dict->GetValue(Key)) : nullptr;
    return name ? name->Value() : std::string();
}

bool HasWarning(const TPDFDocument& Doc, TPDFWarningKind Kind, const std::string& Part, int32_t ObjNum = -1) {
    for (const TPDFWarning& w : Doc.Warnings())
        if (w.Kind == Kind && w.Message.find(Part) != std::string::npos && (ObjNum < 0 || w.ObjNum == ObjNum))
            return true;
    return false;
}

// Indirect objects that came from the file (selecting page 1 adds a content stream of the engine's own).
int32_t FileObjectCount(const TPDFDocument& Doc) {
    int32_t count = 0;
    for (int32_t i = 0; i < Doc.IndirectCount(); ++i)
        if (Doc.IndirectObject(i)->Offset() > 0 || Doc.IndirectObject(i)->IsCompressed()) ++count;
    return count;
}

int32_t HighestObjectNumber(const TPDFDocument& Doc) {
    int32_t highest = 0;
    for (int32_t i = 0; i < Doc.IndirectCount(); ++i) highest = std::max(highest, Doc.IndirectObject(i)->ObjNum());
    return highest;
}

std::string AllWarnings(const TPDFDocument& Doc) {
    std::string text;
    for (const TPDFWarning& w : Doc.Warnings()) text += "  " + w.Message + "\n";
    return text;
}

TEST(DocumentLoad, FixturesLoadWithTheirPageCounts) {
    struct Case {
        const char* File;
        int32_t Result;
        int32_t Pages;
    };
    const std::vector<Case> cases = {
        {"base.pdf", 0, 1},
        {"junk-offsets-from-header.pdf", 0, 1},
        {"junk-offsets-from-file.pdf", 0, 1},
        {"ps-adobe-header.pdf", 0, 1},
        {"incremental-twice.pdf", 0, 1},
        {"numbered-from-one.pdf", 0, 1},
        {"same-offset.pdf", 0, 1},
        {"stream-lengths.pdf", 0, 1},
        {"huge-numbers.pdf", 0, 1},
        {"objstm-three.pdf", 0, 1},
        {"objstm-length-inside.pdf", 0, 1},
        {"qpdf-object-streams.pdf", 0, 1},
        {"qpdf-linearized.pdf", 0, 1},
        {"xrefstm-loop.pdf", 0, 1},
        // Sections that lead nowhere: the objects are not looked for by scanning the file.
        {"startxref-nowhere.pdf", 2, 0},
        {"prev-loop.pdf", 2, 0},
        {"objstm-self.pdf", 2, 0},
        // Encrypted, and its user password is not empty.
        {"qpdf-encrypted.pdf", 1, 0},
    };
    for (const Case& c : cases) {
        TPDFDocument doc;
        EXPECT_EQ(Load(doc, c.File), c.Result) << c.File << "\n" << AllWarnings(doc);
        EXPECT_EQ(doc.PageTree()->GetPageCount(), c.Pages) << c.File;
    }
}

TEST(DocumentLoad, JunkBeforeTheHeader) {
    TPDFDocument fromHeader;
    ASSERT_EQ(Load(fromHeader, "junk-offsets-from-header.pdf"), 0);
    // The second attempt reads the file from "%PDF-" on, and says so.
    EXPECT_EQ(fromHeader.FileText().substr(0, 8), "%PDF-1.4");
    EXPECT_TRUE(HasWarning(fromHeader, TPDFWarningKind::Header, "300 bytes of junk"));
    EXPECT_EQ(FileObjectCount(fromHeader), 5);
    EXPECT_EQ(PDFCast<TPDFStream>(Body(fromHeader, 4))->Data(), kContent);

    // Offsets that count the junk load on the first attempt, with the junk kept.
    TPDFDocument fromFile;
    ASSERT_EQ(Load(fromFile, "junk-offsets-from-file.pdf"), 0);
    EXPECT_TRUE(fromFile.Warnings().empty()) << AllWarnings(fromFile);
    EXPECT_EQ(fromFile.FileText().substr(0, 4), "junk");
}

TEST(DocumentLoad, HeaderVersions) {
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, "ps-adobe-header.pdf"), 0);
    EXPECT_EQ(doc.Version(), "1.3");
    ASSERT_EQ(Load(doc, "base.pdf"), 0);
    EXPECT_EQ(doc.Version(), "1.4");
    EXPECT_EQ(doc.LoadFromString("no header here\n", u""), 2);
    EXPECT_EQ(doc.Version(), "");
    EXPECT_TRUE(HasWarning(doc, TPDFWarningKind::Header, "no \"%PDF-\" header"));
}

TEST(DocumentLoad, NewestSectionWinsAndFreeEntriesFallBackToOlderOnes) {
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, "incremental-twice.pdf"), 0);
    EXPECT_EQ(NameValue(PDFCast<TPDFDictionary>(Body(doc, 5)), "BaseFont"), "Times-Roman");
    // Freed by the newest section, in use in the first update: read from there.
    auto* note = PDFCast<TPDFDictionary>(Body(doc, 6));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(PDFCast<TPDFString>(note->GetValue("Note"))->GetValue(), "added by the first update");
    EXPECT_EQ(doc.SectionOffsets().size(), 3u);
    EXPECT_FALSE(doc.Trailer()->GetValue("Prev"));
}

TEST(DocumentLoad, TableNumberedFromOneIsRenumbered) {
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, "numbered-from-one.pdf"), 0);
    EXPECT_EQ(PDFCast<TPDFDictionary>(Body(doc, 1))->GetTypeName(), "Catalog");
    EXPECT_EQ(NameValue(PDFCast<TPDFDictionary>(Body(doc, 5)), "BaseFont"), "Helvetica");
    EXPECT_EQ(FileObjectCount(doc), 5);
    EXPECT_EQ(doc.Entries().size(), 5u);
    for (const TPDFXRefEntry& entry : doc.Entries()) EXPECT_LE(entry.ObjNum, 5);
    EXPECT_TRUE(HasWarning(doc, TPDFWarningKind::XRef, "numbered from 1"));
}

TEST(DocumentLoad, TheObjectHeaderDecidesBetweenEntriesWithTheSameOffset) {
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, "same-offset.pdf"), 0);
    // Object 5 shares its offset with entry 6 and is the smaller number: it still reads.
    EXPECT_EQ(NameValue(PDFCast<TPDFDictionary>(Body(doc, 5)), "BaseFont"), "Helvetica");
    EXPECT_NE(PDFCast<TPDFNull>(Body(doc, 6)), nullptr);
    EXPECT_NE(PDFCast<TPDFNull>(Body(doc, 7)), nullptr);
    EXPECT_EQ(PDFCast<TPDFString>(Body(doc, 8))->GetValue(), "eight");
    EXPECT_TRUE(HasWarning(doc, TPDFWarningKind::Object, "is \"5 0\"", 6));
    EXPECT_TRUE(HasWarning(doc, TPDFWarningKind::Object, "is \"8 0\"", 7));
    EXPECT_EQ(doc.FindIndirectObject(6)->Span(), doc.FindIndirectObject(5)->Span());
}

TEST(DocumentLoad, StreamDataIsFoundWhateverItsLength) {
    const std::string data = "0123456789abcdefghij";
    struct Case {
        int32_t ObjNum;
        bool Stream;
        const char* Warning;  // nullptr: none for this object
    };
    const std::vector<Case> cases = {
        {6, true, "does not end at \"endstream\""},   // /Length 10 bytes short
        {7, false, "\"endstream\" missing"},          // no end marker: the dictionary stays
        {8, true, "runs past the object"},            // /Length 100000
        {9, true, nullptr},                           // /Length 10 0 R
        {11, true, "refers to object 11"},            // /Length refers to the stream itself
        {12, true, "without usable /Length"},         // no /Length
        {13, true, nullptr},                          // right /Length, blank lines before the end
        {14, true, "does not end at \"endstream\""},  // /Length reaches into "endstream"
        {15, true, "does not end at \"endstream\""},  // /Length reaches over "end" of "endstream"
        {16, true, "does not end at \"endstream\""},  // /Length reaches past "endstream" into "endobj"
    };
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, "stream-lengths.pdf"), 0);
    for (const Case& c : cases) {
        TPDFObject* body = Body(doc, c.ObjNum);
        auto* stream = PDFCast<TPDFStream>(body);
        EXPECT_EQ(stream != nullptr, c.Stream) << c.ObjNum;
        if (stream) {
            EXPECT_EQ(stream->Data(), data) << c.ObjNum;
            auto* length = PDFCast<TPDFNumeric>(stream->Dictionary()->GetValue("Length"));
            ASSERT_NE(length, nullptr) << c.ObjNum;
            EXPECT_EQ(length->GetValue(), 20) << c.ObjNum;
        } else {
            EXPECT_NE(PDFCast<TPDFDictionary>(body), nullptr) << c.ObjNum;
        }
        bool warned = false;
        for (const TPDFWarning& w : doc.Warnings())
            if (w.ObjNum == c.ObjNum && c.Warning && w.Message.find(c.Warning) != std::string::npos) warned = true;
        if (c.Warning) {
            EXPECT_TRUE(warned) << c.ObjNum << "\n" << AllWarnings(doc);
        } else {
            for (const TPDFWarning& w : doc.Warnings()) EXPECT_NE(w.ObjNum, c.ObjNum) << w.Message;
        }
    }
}

// A stream whose data is a PDF file holds "endstream" and "endobj" of its own: with a /Length that runs
// past the object, or none, the data ends at the "endstream" that ends the object's text, and with one
// that falls short, at the next "endstream"; never at the first inside the data.
TEST(DocumentLoad, EmbeddedFilesKeepTheEndMarkersInTheirData) {
    const std::string inner = Fixture("base.pdf");
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, "embedded-pdf.pdf"), 0);
    const struct {
        int32_t ObjNum;
        const char* Warning;
    } cases[] = {{6, "runs past the object"}, {7, "without usable /Length"}, {8, "does not end at \"endstream\""}};
    for (const auto& c : cases) {
        auto* stream = PDFCast<TPDFStream>(Body(doc, c.ObjNum));
        ASSERT_NE(stream, nullptr) << c.ObjNum;
        EXPECT_EQ(stream->Data().size(), inner.size()) << c.ObjNum;
        EXPECT_EQ(stream->Data(), inner) << c.ObjNum;
        EXPECT_TRUE(HasWarning(doc, TPDFWarningKind::Stream, c.Warning, c.ObjNum)) << c.ObjNum << AllWarnings(doc);
    }
}

TEST(DocumentLoad, ObjectStreams) {
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, "objstm-three.pdf"), 0);
    TPDFIndObj* second = doc.FindIndirectObject(3);
    ASSERT_TRUE(second->IsCompressed());
    EXPECT_EQ(second->StreamNum(), 6u);
    EXPECT_EQ(second->StreamIndex(), 1u);
    // Cut at the third object's offset.
    const std::string page =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>";
    EXPECT_EQ(second->GetText(), "3 0 obj\r" + page + "\n");
    EXPECT_EQ(PDFCast<TPDFDictionary>(second->GetObject())->GetTypeName(), "Page");
    EXPECT_EQ(NameValue(PDFCast<TPDFDictionary>(Body(doc, 5)), "BaseFont"), "Helvetica");
    EXPECT_TRUE(second->GetObject()->IsIndirect());
    EXPECT_EQ(second->GetObject()->ObjNum(), 3);
    // Compressed objects come first in the list; the rest by offset.
    EXPECT_TRUE(doc.IndirectObject(0)->IsCompressed());
    EXPECT_FALSE(doc.IndirectObject(doc.IndirectCount() - 1)->IsCompressed());
    EXPECT_TRUE(doc.Warnings().empty()) << AllWarnings(doc);
}

TEST(DocumentLoad, CompressedObjectWithoutItsStreamReadsAsNull) {
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, "xref-stream-index.pdf"), 0);
    TPDFIndObj* orphan = doc.FindIndirectObject(4);
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->GetText(), "4 0 obj\rnull\rendobj");
    EXPECT_NE(PDFCast<TPDFNull>(orphan->GetObject()), nullptr);
    EXPECT_TRUE(HasWarning(doc, TPDFWarningKind::ObjectStream, "no such object", 4));
}

TEST(DocumentLoad, ObjectStreamWhoseLengthLiesInsideItself) {
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, "objstm-length-inside.pdf"), 0);
    auto* stream = PDFCast<TPDFStream>(Body(doc, 6));
    ASSERT_NE(stream, nullptr);
    // Object 8 was asked for while its stream was being read; it is read in full afterwards.
    auto* eight = PDFCast<TPDFNumeric>(Body(doc, 8));
    ASSERT_NE(eight, nullptr);
    EXPECT_EQ(eight->GetValue(), 99999);
    EXPECT_TRUE(HasWarning(doc, TPDFWarningKind::Stream, "refers to object 8", 6));
}

TEST(DocumentLoad, LinearizationDictionaryIsEmptied) {
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, "qpdf-linearized.pdf"), 0);
    EXPECT_TRUE(doc.IsLinearized());
    for (int32_t i = 0; i < doc.IndirectCount(); ++i) {
        auto* dict = PDFCast<TPDFDictionary>(doc.IndirectObject(i)->GetObject());
        if (dict) {
            EXPECT_LT(dict->IndexOfKey("Linearized"), 0);
        }
    }
    TPDFDocument plain;
    ASSERT_EQ(Load(plain, "base.pdf"), 0);
    EXPECT_FALSE(plain.IsLinearized());
}

TEST(DocumentLoad, EveryLoadStartsFromAnEmptyDocument) {
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, "stream-lengths.pdf"), 0);
    Body(doc, 6);  // objects are read, and warn, on first use
    ASSERT_FALSE(doc.Warnings().empty());
    ASSERT_EQ(Load(doc, "base.pdf"), 0);
    EXPECT_EQ(FileObjectCount(doc), 5);
    EXPECT_EQ(doc.Entries().size(), 5u);
    EXPECT_TRUE(doc.Warnings().empty()) << AllWarnings(doc);
    EXPECT_EQ(doc.FindIndirectObject(7), nullptr);
    EXPECT_EQ(doc.FindIndirectObject(6)->Offset(), 0);  // the page's new content stream, not the old object

    // A failed load leaves nothing but its warnings.
    EXPECT_EQ(doc.LoadFromString("%PDF-1.4\nnothing else\n", u""), 2);
    EXPECT_EQ(doc.IndirectCount(), 0);
    EXPECT_EQ(doc.Trailer()->Count(), 0);
    EXPECT_TRUE(doc.FileText().empty());
    EXPECT_EQ(doc.PageTree()->GetPageCount(), 0);
    EXPECT_FALSE(doc.Warnings().empty());
    EXPECT_EQ(doc.Structure().LiveCount(), 1u);  // the new empty trailer
}

TEST(DocumentLoad, FromAStream) {
    TMemoryStream stream(Fixture("base.pdf"));
    TPDFDocument doc;
    EXPECT_EQ(doc.LoadFromStream(stream, u""), 0);
    EXPECT_EQ(doc.PageTree()->GetPageCount(), 1);
}

TEST(DocumentLoad, ReferencesResolveThroughTheDocument) {
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, "base.pdf"), 0);
    auto* catalog = PDFCast<TPDFDictionary>(doc.Trailer()->GetValue("Root", true));
    ASSERT_NE(catalog, nullptr);
    EXPECT_EQ(catalog->GetTypeName(), "Catalog");
    EXPECT_EQ(catalog, Body(doc, 1));
    EXPECT_EQ(doc.Structure().NewIndRef(99, 0)->Resolve(), nullptr);
}

TEST(DocumentObjects, AddIndirectNumbersAfterTheHighestAndKeepsSize) {
    TPDFDocument fresh;
    TPDFIndRef* ref = fresh.GetIndirectReference(fresh.Structure().NewDictionary());
    EXPECT_EQ(ref->GetObjNum(), 1);
    EXPECT_EQ(ref->GetGenNum(), 0);
    EXPECT_EQ(fresh.Trailer()->GetInteger("Size", 0), 2);
    EXPECT_NE(PDFCast<TPDFDictionary>(ref->Resolve()), nullptr);

    TPDFDocument doc;
    ASSERT_EQ(Load(doc, "incremental-twice.pdf"), 0);
    const int32_t next = HighestObjectNumber(doc) + 1;
    TPDFNumeric* number = doc.Structure().NewNumeric(42);
    TPDFIndObj* added = doc.AddIndirect(number);
    EXPECT_EQ(added->ObjNum(), next);
    EXPECT_TRUE(added->IsLoaded());
    EXPECT_TRUE(added->IsDecrypted());
    EXPECT_EQ(added->Offset(), 0);
    EXPECT_EQ(number->ObjNum(), next);
    EXPECT_TRUE(number->IsIndirect());
    EXPECT_EQ(doc.FindIndirectObject(next), added);
    EXPECT_EQ(doc.IndirectObject(doc.IndirectCount() - 1), added);
    EXPECT_EQ(doc.Trailer()->GetInteger("Size", 0), next + 1);
    // Through the arena's event, as pattern code registers objects.
    TPDFObjectID id = doc.Structure().OnAddIndirect(nullptr, doc.Structure().NewNull());
    EXPECT_EQ(id.ObjNum, next + 1);
    EXPECT_EQ(doc.Trailer()->GetInteger("Size", 0), next + 2);
}

TEST(DocumentLimits, ObjectNumbersAboveTheLimitAreDropped) {
    TPDFDocument doc;
    ASSERT_EQ(Load(doc, "huge-numbers.pdf"), 0);
    EXPECT_TRUE(HasWarning(doc, TPDFWarningKind::Limit, "above the limit", 2000000000));
    EXPECT_EQ(doc.FindIndirectObject(2000000000), nullptr);
    EXPECT_EQ(FileObjectCount(doc), 5);
}

TEST(DocumentLimits, NestedReadsStopAtTheLimit) {
    TPDFLimits limits;
    limits.MaxObjectLoadNesting = 4;
    TPDFDocument doc(limits);
    ASSERT_EQ(Load(doc, "length-chain.pdf"), 0);
    // Every stream of the chain still gets its data, by its end marker where the chain is cut.
    for (int32_t n = 6; n < 26; ++n) {
        auto* stream = PDFCast<TPDFStream>(Body(doc, n));
        ASSERT_NE(stream, nullptr) << n;
        EXPECT_EQ(stream->Data(), "chained data") << n;
    }
    EXPECT_TRUE(HasWarning(doc, TPDFWarningKind::Limit, "nested deeper than 4"));
}

TEST(DocumentLimits, WarningsAreCapped) {
    TPDFLimits limits;
    limits.MaxLoadWarnings = 3;
    TPDFDocument doc(limits);
    ASSERT_EQ(Load(doc, "stream-lengths.pdf"), 0);
    for (int32_t n = 6; n < 15; ++n) Body(doc, n);
    ASSERT_EQ(doc.Warnings().size(), 3u);
    EXPECT_EQ(doc.Warnings().back().Kind, TPDFWarningKind::Limit);
}

// No cross-reference section where startxref points, or a chain whose only section names itself: the
// file is refused with the reason, and the objects that are plainly there are not looked for.
TEST(DocumentLoad, SectionsThatLeadNowhereAreRefusedWithTheReason) {
    const struct {
        const char* File;
        const char* Reason;
    } cases[] = {
        {"startxref-nowhere.pdf", "no cross-reference section"},
        {"prev-loop.pdf", "comes back to the section"},
    };
    for (const auto& c : cases) {
        TPDFDocument doc;
        EXPECT_EQ(Load(doc, c.File), TPDFDocument::LoadNotPDF) << c.File;
        EXPECT_TRUE(HasWarning(doc, TPDFWarningKind::XRef, c.Reason)) << c.File << "\n" << AllWarnings(doc);
        EXPECT_EQ(doc.IndirectCount(), 0) << c.File;
    }
    // Objects and nothing else: no table to read.
    std::string file = "%PDF-1.4\n";
    for (int i = 0; i < 50; ++i) file += "1 0 obj\n<< /N " + std::to_string(i) + " >>\nendobj\n";
    TPDFDocument doc;
    EXPECT_EQ(doc.LoadFromString(file, u""), TPDFDocument::LoadNotPDF);
    EXPECT_LT(doc.Warnings().size(), 5u);
}

// A stand-in security handler: "encrypted" strings and stream data are stored reversed.
class TReversingDocument : public TPDFDocument {
public:
    bool EmptyUserPassword = false;
    int32_t Decryptions = 0;

    int32_t GetEncryptionState() override { return Trailer()->IndexOfKey("Encrypt") >= 0 ? 1 : 0; }
    bool CheckPassword(std::u16string_view Password) override {
        PasswordMatched_ = GetEncryptionState() == 0 ? Password.empty()
                                                     : Password == u"secret" || (EmptyUserPassword && Password.empty());
        return PasswordMatched_;
    }
    std::string ComputeObjectKey(int32_t ObjNum, int32_t) override {
        return ObjNum == EncryptObjectNumber() ? std::string() : std::string("key");
    }
    void DecryptData(std::string_view, TPDFObject* Obj) override {
        ++Decryptions;
        Reverse(Obj);
    }

private:
    static void Reverse(TPDFObject* Obj) {
        if (auto* s = PDFCast<TPDFString>(Obj)) s->SetValue(std::string(s->GetValue().rbegin(), s->GetValue().rend()));
        if (auto* d = PDFCast<TPDFDictionary>(Obj))
            for (int32_t i = 0; i < d->Count(); ++i) Reverse(d->GetEntry(i).Value);
        if (auto* a = PDFCast<TPDFArray>(Obj))
            for (int32_t i = 0; i < a->Count(); ++i) Reverse(a->GetItem(i));
        if (auto* st = PDFCast<TPDFStream>(Obj)) {
            st->SetRawData(std::string(st->Data().rbegin(), st->Data().rend()));
            Reverse(st->Dictionary());
        }
    }
};

// No password opens it, and it is no wrong password either: the file is unreadable to this engine.
TEST(DocumentSecurity, EncryptionTheHandlerCannotOpenIsRefused) {
    for (const char* name : {"fake-encrypted.pdf", "fake-encrypted-objstm.pdf"}) {
        TPDFDocument doc;
        EXPECT_EQ(Load(doc, name, u"user"), TPDFDocument::LoadNotPDF) << name;
        EXPECT_EQ(doc.IndirectCount(), 0) << name;
        EXPECT_TRUE(HasWarning(doc, TPDFWarningKind::Encryption, "cannot open")) << name;
    }
    // An /Encrypt that is neither a dictionary nor null cannot be opened either, rather than loading as
    // plain and then answering that it is encrypted.
    std::string text = Fixture("base.pdf");
    const size_t root = text.rfind("/Root 1 0 R");
    ASSERT_NE(root, std::string::npos);
    text.insert(root, "/Encrypt /Standard ");
    TPDFDocument doc;
    EXPECT_EQ(doc.LoadFromString(text, u""), TPDFDocument::LoadNotPDF);
    EXPECT_TRUE(HasWarning(doc, TPDFWarningKind::Encryption, "cannot open"));
}

// Null, a reference to no object and a reference to null are no /Encrypt: the file is not encrypted, any
// password opens it, and the entry leaves the trailer so that no object added later takes its number.
TEST(DocumentSecurity, ANullEncryptIsNoEncryption) {
    for (const char* name : {"encrypt-null.pdf", "encrypt-missing.pdf", "encrypt-null-object.pdf"}) {
        TPDFDocument doc;
        ASSERT_EQ(Load(doc, name, u"whatever"), 0) << name << AllWarnings(doc);
        EXPECT_EQ(doc.GetEncryptionState(), 0) << name;
        EXPECT_EQ(doc.EncryptObjectNumber(), 0) << name;
        EXPECT_EQ(doc.Trailer()->GetValue("Encrypt"), nullptr) << name;
        EXPECT_TRUE(HasWarning(doc, TPDFWarningKind::Encryption, "read as not encrypted")) << name;
        EXPECT_EQ(PDFCast<TPDFStream>(Body(doc, 4))->Data(), kContent) << name;
    }
}

TEST(DocumentSecurity, ObjectsAreDecryptedOnceAndTheEncryptObjectNever) {
    TReversingDocument doc;
    ASSERT_EQ(Load(doc, "fake-encrypted.pdf", u"secret"), 0) << AllWarnings(doc);
    EXPECT_FALSE(doc.OpensWithoutPassword());
    EXPECT_EQ(doc.EncryptObjectNumber(), 7);
    auto* info = PDFCast<TPDFStream>(Body(doc, 6));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(PDFCast<TPDFString>(info->Dictionary()->GetValue("Title"))->GetValue(), "World");
    EXPECT_EQ(info->Data(), "string");
    EXPECT_EQ(PDFCast<TPDFStream>(Body(doc, 4))->Data(), kContent);
    auto* encrypt = PDFCast<TPDFDictionary>(Body(doc, 7));
    EXPECT_EQ(PDFCast<TPDFString>(encrypt->GetValue("O"))->GetValue(), "rewo");
    const int32_t decryptions = doc.Decryptions;
    Body(doc, 6);
    Body(doc, 4);
    EXPECT_EQ(doc.Decryptions, decryptions);
    EXPECT_TRUE(doc.FindIndirectObject(6)->IsDecrypted());
}

TEST(DocumentSecurity, TheGivenPasswordDecides) {
    TReversingDocument doc;
    doc.EmptyUserPassword = true;
    EXPECT_EQ(Load(doc, "fake-encrypted.pdf", u"wrong"), 1);
    EXPECT_EQ(doc.IndirectCount(), 0);
    EXPECT_EQ(Load(doc, "fake-encrypted.pdf", u""), 0);
    EXPECT_TRUE(doc.OpensWithoutPassword());
}

TEST(DocumentSecurity, ObjectStreamsAreDecryptedAsAWhole) {
    TReversingDocument doc;
    ASSERT_EQ(Load(doc, "fake-encrypted-objstm.pdf", u"secret"), 0) << AllWarnings(doc);
    EXPECT_EQ(doc.PageTree()->GetPageCount(), 1);
    // In clear once its stream was decrypted: not reversed a second time.
    EXPECT_EQ(PDFCast<TPDFString>(Body(doc, 8))->GetValue(), "plain");
    EXPECT_TRUE(doc.FindIndirectObject(8)->IsDecrypted());
    EXPECT_EQ(PDFCast<TPDFDictionary>(Body(doc, 3))->GetTypeName(), "Page");
    EXPECT_EQ(PDFCast<TPDFStream>(Body(doc, 4))->Data(), kContent);
    EXPECT_EQ(doc.EncryptObjectNumber(), 9);
    for (int32_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9}) Body(doc, n);
    // Objects 1, 4, 6 and the cross-reference stream 7; never 9 (/Encrypt), never the compressed ones.
    EXPECT_EQ(doc.Decryptions, 4);
}

}  // namespace
}  // namespace brinvale
