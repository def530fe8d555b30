// Saving a document: the file layout byte for byte, the table and trailer the writer makes, what it keeps and
// drops, saving over files (whole or not at all), and writing encrypted through a stand-in security handler.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SaveTestSupport.h"
#include "pdf/core/DravikExtraFiles.h"
#include "platform/PlatformErrors.h"

namespace brinvale {
namespace {

using namespace savetest;
namespace fs = std::filesystem;

int32_t LoadFixture(TPDFDocument& Doc, const std::string& Name, std::u16string_view Password = u"") {
    return Doc.LoadFromString(ReadFileBytes(FixturePath(Name)), Password);
}

std::string Entry(size_t Offset, const char* Kind) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 %s \n", Offset, Kind);
    return line;
}

// Every file in a folder, by name.
std::vector<std::string> FolderListing(const fs::path& Folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A stand-in security handler: strings and stream data are XORed with a key made from the object number
// (the fixtures' script encrypts them the same way). The /Encrypt object has no key.
class TXorDocument : public TPDFDocument {
public:
    using TPDFDocument::TPDFDocument;
    int32_t FailOnObject = 0;  // EncryptData raises for this object, before touching it
    int32_t Encryptions = 0;

    int32_t GetEncryptionState() override { return Trailer()->IndexOfKey("Encrypt") >= 0 ? 1 : 0; }
    bool CheckPassword(std::u16string_view Password) override {
        PasswordMatched_ = GetEncryptionState() == 0 ? Password.empty() : Password == u"secret";
        return PasswordMatched_;
    }
    std::string ComputeObjectKey(int32_t ObjNum, int32_t) override {
        if (ObjNum == EncryptObjectNumber()) return {};
        return {static_cast<char>(ObjNum & 0xFF), static_cast<char>((ObjNum >> 8) & 0xFF), '\x5A'};
    }
    void DecryptData(std::string_view Key, TPDFObject* Obj) override { Xor(Key, Obj); }
    void EncryptData(std::string_view Key, TPDFObject* Obj) override {
        if (Obj->ObjNum() == FailOnObject) throw EWriteError("stand-in handler failure");
        ++Encryptions;
        Xor(Key, Obj);
    }

private:
    static std::string Xored(std::string_view Key, const std::string& Bytes) {
        std::string out = Bytes;
        for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ Key[i % Key.size()]);
        return out;
    }
    static void Xor(std::string_view Key, TPDFObject* Obj) {
        if (auto* s = PDFCast<TPDFString>(Obj)) s->SetValue(Xored(Key, s->GetValue()));
        if (auto* d = PDFCast<TPDFDictionary>(Obj))
            for (int32_t i = 0; i < d->Count(); ++i) Xor(Key, d->GetEntry(i).Value);
        if (auto* a = PDFCast<TPDFArray>(Obj))
            for (int32_t i = 0; i < a->Count(); ++i) Xor(Key, a->GetItem(i));
        if (auto* st = PDFCast<TPDFStream>(Obj)) {
            st->SetRawData(Xored(Key, st->Data()));
            Xor(Key, st->Dictionary());
        }
    }
};

TPDFObject* Body(TPDFDocument& Doc, int32_t ObjNum) {
    TPDFIndObj* ind = Doc.FindIndirectObject(ObjNum);
    return ind ? ind->GetObject() : nullptr;
}

std::string StringValue(TPDFDocument& Doc, int32_t ObjNum, const char* Key) {
    auto* dict = PDFCast<TPDFDictionary>(Body(Doc, ObjNum));
    auto* value = dict ? PDFCast<TPDFString>(dict->GetValue(Key)) : nullptr;
    return value ? value->GetValue() : "<missing>";
}

std::string StreamData(TPDFDocument& Doc, int32_t ObjNum) {
    auto* stream = PDFCast<TPDFStream>(Body(Doc, ObjNum));
    return stream ? stream->Data() : "<missing>";
}

// ---- layout, table and trailer ----

TEST(DocumentSave, WritesTheLayoutByteForByte) {
    TPDFDocument doc;
    ASSERT_EQ(LoadFixture(doc, "gaps.pdf"), 0);
    const std::vector<std::pair<int32_t, std::string>> objects = {
        {1, "1 0 obj\n<<\n/Type /Catalog\n/Pages 2 0 R\n>>\nendobj\n"},
        {2, "2 0 obj\n<<\n/Type /Pages\n/Kids [ 5 0 R ]\n/Count 1\n>>\nendobj\n"},
        // The page tree put the page's one content stream into an array when it selected the page.
        {5, "5 0 obj\n<<\n/Type /Page\n/Parent 2 0 R\n/Contents [ 6 0 R ]\n>>\nendobj\n"},
        {6, "6 0 obj\n<<\n/Length 5\n/LC /vKTN\n>>\nstream\n0 0 m\nendstream\nendobj\n"},
    };
    std::string expected = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets(7, 0);
    for (const auto& [number, text] : objects) {
        offsets[static_cast<size_t>(number)] = expected.size();
        expected += text;
    }
    const size_t table = expected.size();
    expected += "xref\n0 7\n0000000000 65535 f \n";
    for (size_t n = 1; n < 7; ++n) expected += Entry(offsets[n], offsets[n] ? "n" : "f");
    // /Size was 3 in the loaded trailer; the table decides.
    expected += "trailer\n<<\n/Size 7\n/Root 1 0 R\n>>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";

    EXPECT_EQ(SavedBytes(doc), expected);
    // The entry records hold the written table.
    const std::vector<TPDFXRefEntry>& entries = doc.Entries();
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_FALSE(entries[0].InUse);
    EXPECT_EQ(entries[0].GenNum, 65535);
    for (size_t n = 1; n < 7; ++n) {
        EXPECT_EQ(entries[n].ObjNum, static_cast<int32_t>(n));
        EXPECT_EQ(entries[n].InUse, offsets[n] != 0) << n;
        EXPECT_EQ(entries[n].Offset, static_cast<int32_t>(offsets[n])) << n;
    }
}

TEST(DocumentSave, AnEmptyDocumentWritesTheFreeHeadAlone) {
    TPDFDocument doc;
    EXPECT_EQ(SavedBytes(doc), "%PDF-\n%\xE2\xE3\xCF\xD3\nxref\n0 1\n0000000000 65535 f \ntrailer\n<<\n/Size 1\n>>\n"
                               "startxref\n12\n%%EOF\n");
}

TEST(DocumentSave, OffsetsCountFromTheStartOfTheStream) {
    TPDFDocument doc;
    ASSERT_EQ(LoadFixture(doc, "gaps.pdf"), 0);
    TMemoryStream out;
    out.WriteString("junk in front");
    ASSERT_TRUE(doc.SaveToStream(out));
    const std::string bytes = out.Bytes();
    EXPECT_EQ(bytes.compare(13, 8, "%PDF-1.4"), 0);
    const TWrittenTable table = ReadWrittenTable(bytes);
    ASSERT_TRUE(table.Found);
    EXPECT_EQ(bytes.compare(std::stoul(table.Lines[1].substr(0, 10)), 7, "1 0 obj"), 0);
    EXPECT_EQ(bytes.compare(std::stoul(table.Lines[6].substr(0, 10)), 7, "6 0 obj"), 0);
}

TEST(DocumentSave, TheTableNeverGrowsToNumbersTheLoaderDropped) {
    // Entries for 2147483646 and 4294967294 and a /Size of 4294967295 in the file.
    TPDFDocument doc;
    ASSERT_EQ(LoadFixture(doc, "top-numbers.pdf"), 0);
    const std::string bytes = SavedBytes(doc);
    const TWrittenTable table = ReadWrittenTable(bytes);
    ASSERT_TRUE(table.Found);
    EXPECT_EQ(table.Count, HighestObjectNumber(doc) + 1);
    EXPECT_LT(table.Count, 10);
    EXPECT_NE(bytes.find("/Size " + std::to_string(table.Count) + "\n"), std::string::npos);
}

TEST(DocumentSave, RefusesATableBeyondTheObjectNumberLimit) {
    TPDFLimits limits;
    limits.MaxObjectNumber = 8;
    TPDFDocument doc(limits);
    ASSERT_EQ(LoadFixture(doc, "gaps.pdf"), 0);
    EXPECT_FALSE(SavedBytes(doc).empty());
    for (int i = 0; i < 3; ++i) doc.AddIndirect(doc.Structure().NewNull());  // 7, 8, 9
    TMemoryStream out;
    EXPECT_FALSE(doc.SaveToStream(out));
    EXPECT_EQ(out.Bytes(), "") << "nothing is written for a table that is refused";
    testsupport::TTempDir dir("save-limit");
    EXPECT_FALSE(doc.SaveToFile(dir.WideName("out.pdf")));
    EXPECT_TRUE(FolderListing(dir.Path()).empty());
}

// ---- what is kept and what is dropped ----

TEST(DocumentSave, ObjectsOfObjectStreamsBecomeOrdinaryAndTheStreamsGo) {
    TPDFDocument doc;
    ASSERT_EQ(LoadFixture(doc, "rich-object-streams.pdf"), 0);
    std::vector<int32_t> compressed;
    for (int32_t i = 0; i < doc.IndirectCount(); ++i)
        if (doc.IndirectObject(i)->IsCompressed()) compressed.push_back(doc.IndirectObject(i)->ObjNum());
    ASSERT_FALSE(compressed.empty());
    const std::string bytes = SavedBytes(doc);
    EXPECT_EQ(bytes.find("/ObjStm"), std::string::npos);

    TPDFDocument again;
    ASSERT_EQ(again.LoadFromString(bytes, u""), 0);
    EXPECT_EQ(again.PageTree()->GetPageCount(), 3);
    for (int32_t number : compressed) {
        TPDFIndObj* ind = again.FindIndirectObject(number);
        ASSERT_NE(ind, nullptr) << number;
        EXPECT_FALSE(ind->IsCompressed());
        EXPECT_EQ(ind->GetObject()->SaveToString(), Body(doc, number)->SaveToString()) << number;
    }
    EXPECT_TRUE(again.Warnings().empty());
}

TEST(DocumentSave, AnObjectMisnamedAsObjectStreamKeepsItsContent) {
    TPDFDocument doc;
    ASSERT_EQ(LoadFixture(doc, "misnamed-object-stream.pdf"), 0);
    const std::string bytes = SavedBytes(doc);
    EXPECT_NE(bytes.find("4 0 obj\n"), std::string::npos);
    EXPECT_NE(bytes.find("(Content kept) Tj"), std::string::npos);
    EXPECT_NE(bytes.find("8 0 obj\nnull\nendobj\n"), std::string::npos) << "a body that could not be read";
}

TEST(DocumentSave, HybridAndLinearizedFilesAreWrittenPlainly) {
    TPDFDocument hybrid;
    ASSERT_EQ(LoadFixture(hybrid, "rich-hybrid.pdf"), 0);
    ASSERT_TRUE(hybrid.IsHybrid());
    EXPECT_EQ(SavedBytes(hybrid).find("/XRefStm"), std::string::npos);
    EXPECT_EQ(hybrid.Trailer()->IndexOfKey("XRefStm"), -1);

    TPDFDocument linearized;
    ASSERT_EQ(LoadFixture(linearized, "rich-linearized.pdf"), 0);
    ASSERT_TRUE(linearized.IsLinearized());
    const std::string bytes = SavedBytes(linearized);
    EXPECT_EQ(bytes.find("/Linearized"), std::string::npos);
    EXPECT_NE(bytes.find(" 0 obj\n<<\n>>\nendobj\n"), std::string::npos) << "the emptied dictionary is written";
}

TEST(DocumentSave, ObjectZeroIsNeverWritten) {
    const std::string path = FixturePath("object-zero.pdf");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromString(ReadFileBytes(path), u""), 0);
    ASSERT_NE(doc.FindIndirectObject(0), nullptr);
    const std::string bytes = SavedBytes(doc);
    EXPECT_EQ(bytes.find("\n0 0 obj"), std::string::npos);
    const TWrittenTable table = ReadWrittenTable(bytes);
    ASSERT_TRUE(table.Found);
    EXPECT_EQ(table.Lines[0], "0000000000 65535 f \n");
}

TEST(DocumentSave, SavingLeavesTheDocumentAsItWas) {
    TPDFDocument doc;
    ASSERT_EQ(LoadFixture(doc, "rich-incremental.pdf"), 0);
    const int32_t count = doc.IndirectCount();
    const std::string first = SavedBytes(doc);
    std::vector<std::string> texts;
    for (int32_t i = 0; i < count; ++i) texts.push_back(doc.IndirectObject(i)->GetObject()->SaveToString());
    TPDFDictionary* page = doc.PageTree()->Page();
    EXPECT_EQ(SavedBytes(doc), first);
    EXPECT_EQ(doc.IndirectCount(), count);
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(doc.IndirectObject(i)->GetObject()->SaveToString(), texts[i]);
    EXPECT_EQ(doc.PageTree()->PageNumber(), 1);
    EXPECT_EQ(doc.PageTree()->Page(), page);
}

// Saving holds one read object at a time: what the save read goes again, what was read before stays as it was.
TEST(DocumentSave, ObjectsReadOnlyToBeWrittenAreLetGo) {
    for (const char* name : {"rich.pdf", "rich-object-streams.pdf"}) {
        SCOPED_TRACE(name);
        TPDFDocument doc;
        ASSERT_EQ(LoadFixture(doc, name), 0);
        // Object streams are read to take their objects out; they are never written, so they stay.
        for (int32_t i = 0; i < doc.IndirectCount(); ++i)
            if (doc.IndirectObject(i)->IsCompressed()) doc.FindIndirectObject(doc.IndirectObject(i)->StreamNum())->GetObject();
        std::vector<TPDFObject*> bodies;
        for (int32_t i = 0; i < doc.IndirectCount(); ++i) bodies.push_back(doc.IndirectObject(i)->LoadedObject());
        const auto unread = std::count(bodies.begin(), bodies.end(), nullptr);
        ASSERT_GT(unread, 5) << "the fixture must leave objects unread";
        const std::string first = SavedBytes(doc);
        int32_t stillRead = 0;
        for (int32_t i = 0; i < doc.IndirectCount(); ++i) {
            TPDFObject* body = doc.IndirectObject(i)->LoadedObject();
            if (!bodies[i])
                stillRead += body != nullptr;
            else
                EXPECT_EQ(body, bodies[i]) << i;
        }
        // In rich.pdf object 10's /Length is object 11: reading 10 reads 11 along, and 11 stays, as anything
        // does that the reading of another object reads.
        EXPECT_EQ(stillRead, std::string_view(name) == "rich.pdf" ? 1 : 0);
        // Read again, the objects give the same file.
        for (int32_t i = 0; i < doc.IndirectCount(); ++i) doc.IndirectObject(i)->GetObject();
        EXPECT_EQ(SavedBytes(doc), first);
    }
}

// A stream that takes a number of bytes and then refuses every write.
class TShortStream : public TMemoryStream {
public:
    explicit TShortStream(int64_t Room) : Room_(Room) {}
    int32_t Write(const void* Buffer, int32_t Count) override {
        if (Count > Room_) return 0;
        Room_ -= Count;
        return TMemoryStream::Write(Buffer, Count);
    }

private:
    int64_t Room_;
};

TEST(DocumentSave, AStreamThatFailsGivesFalse) {
    TPDFDocument doc;
    ASSERT_EQ(LoadFixture(doc, "rich.pdf"), 0);
    TShortStream out(100);
    EXPECT_FALSE(doc.SaveToStream(out));
    TMemoryStream whole;
    EXPECT_TRUE(doc.SaveToStream(whole));
}

// ---- saving to files ----

class DocumentSaveFile : public ::testing::Test {
protected:
    testsupport::TTempDir dir_{"save-file"};
};

TEST_F(DocumentSaveFile, ReplacesTheFileItWasLoadedFrom) {
    const std::string original = ReadFileBytes(FixturePath("rich-object-streams.pdf"));
    const std::string path = dir_.Write("doc.pdf", original);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    TPDFDocument doc;
    {
        auto in = OpenWideFileStream(dir_.WideName("doc.pdf"), fmOpenRead | fmShareDenyWrite);
        ASSERT_EQ(doc.LoadFromStream(*in, u""), 0);
    }
    ASSERT_TRUE(doc.SaveToFile(dir_.WideName("doc.pdf")));
    EXPECT_EQ(FolderListing(dir_.Path()), std::vector<std::string>{"doc.pdf"}) << "no temporary file stays";
    const std::string written = ReadFileBytes(path);
    EXPECT_EQ(written, SavedBytes(doc));
    EXPECT_NE(written, original);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    TPDFDocument again;
    EXPECT_EQ(again.LoadFromString(written, u""), 0);
    EXPECT_EQ(again.PageTree()->GetPageCount(), 3);
}

TEST_F(DocumentSaveFile, AFailedSaveLeavesTheOldFileIntact) {
    const std::string old = ReadFileBytes(FixturePath("xor-encrypted.pdf"));
    const std::string path = dir_.Write("doc.pdf", old);
    TXorDocument doc;
    ASSERT_EQ(doc.LoadFromString(old, u"secret"), 0);
    doc.FailOnObject = 5;
    EXPECT_FALSE(doc.SaveToFile(dir_.WideName("doc.pdf")));
    EXPECT_EQ(ReadFileBytes(path), old);
    EXPECT_EQ(FolderListing(dir_.Path()), std::vector<std::string>{"doc.pdf"});
}

TEST_F(DocumentSaveFile, PlacesThatCannotTakeTheFileGiveFalse) {
    TPDFDocument doc;
    ASSERT_EQ(LoadFixture(doc, "gaps.pdf"), 0);
    EXPECT_FALSE(doc.SaveToFile(dir_.WideName("missing/out.pdf")));
    fs::create_directory(dir_.Path() / "folder");
    EXPECT_FALSE(doc.SaveToFile(dir_.WideName("folder")));
    EXPECT_TRUE(fs::is_directory(dir_.Path() / "folder"));
    EXPECT_FALSE(doc.SaveToFile(u""));
    EXPECT_EQ(FolderListing(dir_.Path()), std::vector<std::string>{"folder"});
    EXPECT_TRUE(fs::is_empty(dir_.Path() / "folder"));
}

TEST_F(DocumentSaveFile, AFileAnotherOpenHoldsIsNotReplaced) {
    const std::string path = dir_.Write("held.pdf", "old bytes");
    TPDFDocument doc;
    ASSERT_EQ(LoadFixture(doc, "gaps.pdf"), 0);
    {
        auto holder = OpenWideFileStream(dir_.WideName("held.pdf"), fmOpenRead | fmShareDenyWrite);
        EXPECT_FALSE(doc.SaveToFile(dir_.WideName("held.pdf")));
        EXPECT_EQ(ReadFileBytes(path), "old bytes");
    }
    EXPECT_TRUE(doc.SaveToFile(dir_.WideName("held.pdf")));
    EXPECT_EQ(ReadFileBytes(path), SavedBytes(doc));
}

// ---- writing encrypted ----

TEST(DocumentSaveEncrypted, TwoSavesAreIdenticalAndTheDocumentStaysUsable) {
    TXorDocument doc;
    ASSERT_EQ(LoadFixture(doc, "xor-encrypted.pdf", u"secret"), 0);
    const std::string first = SavedBytes(doc);
    ASSERT_FALSE(first.empty());
    EXPECT_GT(doc.Encryptions, 0);
    // Bodies are held decrypted again.
    EXPECT_EQ(StreamData(doc, 4), "BT /F1 24 Tf 72 720 Td (Secret text) Tj ET");
    EXPECT_EQ(StringValue(doc, 6, "Title"), "Secret title");
    EXPECT_TRUE(doc.FindIndirectObject(4)->IsDecrypted());
    EXPECT_EQ(SavedBytes(doc), first);

    // Nothing in clear in the file, except the /Encrypt object, which is written as it is.
    EXPECT_EQ(first.find("Secret"), std::string::npos);
    EXPECT_NE(first.find("7 0 obj\n<<\n/Filter /XorStandIn\n/O (owner check)\n>>\nendobj\n"), std::string::npos);

    TXorDocument again;
    ASSERT_EQ(again.LoadFromString(first, u"secret"), 0);
    EXPECT_EQ(StreamData(again, 4), StreamData(doc, 4));
    EXPECT_EQ(StringValue(again, 6, "Title"), "Secret title");
    EXPECT_EQ(StringValue(again, 6, "Subject"), "(s)");
    EXPECT_EQ(SavedBytes(again), first);
}

TEST(DocumentSaveEncrypted, ObjectsFromAnObjectStreamGetTheirOwnKeys) {
    TXorDocument doc;
    ASSERT_EQ(LoadFixture(doc, "xor-encrypted-objstm.pdf", u"secret"), 0);
    EXPECT_EQ(StringValue(doc, 9, "Note"), "in the stream");
    const std::string bytes = SavedBytes(doc);
    EXPECT_EQ(bytes.find("in the stream"), std::string::npos);
    EXPECT_EQ(bytes.find("/ObjStm"), std::string::npos);
    EXPECT_EQ(SavedBytes(doc), bytes);

    TXorDocument again;
    ASSERT_EQ(again.LoadFromString(bytes, u"secret"), 0);
    EXPECT_FALSE(again.FindIndirectObject(9)->IsCompressed());
    EXPECT_EQ(StringValue(again, 9, "Note"), "in the stream");
    EXPECT_EQ(again.PageTree()->GetPageCount(), 1);
    EXPECT_EQ(StreamData(again, 4), "BT /F1 24 Tf 72 720 Td (Secret text) Tj ET");
}

TEST(DocumentSaveEncrypted, AnErrorHalfwayLeavesEveryBodyDecrypted) {
    TXorDocument doc;
    ASSERT_EQ(LoadFixture(doc, "xor-encrypted.pdf", u"secret"), 0);
    const std::string clean = SavedBytes(doc);
    doc.FailOnObject = 6;  // after object 4's content was encrypted and written
    EXPECT_FALSE(doc.SaveToStream(*std::make_unique<TMemoryStream>()));
    EXPECT_EQ(StreamData(doc, 4), "BT /F1 24 Tf 72 720 Td (Secret text) Tj ET");
    EXPECT_EQ(StringValue(doc, 6, "Title"), "Secret title");
    doc.FailOnObject = 0;
    EXPECT_EQ(SavedBytes(doc), clean);
}

}  // namespace
}  // namespace brinvale
