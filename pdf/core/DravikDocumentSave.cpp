// Writing a document as a new PDF file: every indirect object anew, one classic cross-reference table, the
// trailer. Objects go out one by one through a buffer; the whole file is never built in memory, and an object
// read only to be written is let go again.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <exception>
#include <optional>
#include <vector>

#include "pdf/core/DravikDocument.h"
#include "platform/PlatformErrors.h"
#include "platform/PlatformFiles.h"

namespace brinvale {

namespace {

// The comment after the header tells transfer programs that the file is binary.
constexpr std::string_view kBinaryComment = "%\xE2\xE3\xCF\xD3\n";
constexpr std::string_view kFreeHead = "0000000000 65535 f \n";

// The highest generation a table entry can carry; higher ones (never valid) are written as this one in the
// object's header and in its entry alike, so that the two agree.
constexpr int32_t kMaxGeneration = 65535;

int32_t WrittenGeneration(int32_t GenNum) { return std::clamp(GenNum, 0, kMaxGeneration); }

void AppendInt(std::string& Out, int64_t Value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, Value);
    Out.append(buffer, result.ptr);
}

void AppendZeroPadded(std::string& Out, int64_t Value, int Width) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, Value);
    const auto digits = static_cast<int>(result.ptr - buffer);
    if (digits < Width) Out.append(static_cast<size_t>(Width - digits), '0');
    Out.append(buffer, result.ptr);
}

// Collects small writes into large ones and counts the bytes, so offsets need no seek on the stream.
class TSaveWriter {
public:
    TSaveWriter(TStream& Stream, int64_t Start) : Stream_(Stream), Position_(Start) { Buffer_.reserve(kCapacity); }

    void Put(std::string_view Bytes) {
        if (Buffer_.size() + Bytes.size() > kCapacity) Flush();
        // A big stream's text goes out directly instead of through the buffer.
        if (Bytes.size() >= kCapacity)
            Stream_.WriteString(Bytes);
        else
            Buffer_.append(Bytes);
        Position_ += static_cast<int64_t>(Bytes.size());
    }
    void Flush() {
        Stream_.WriteString(Buffer_);
        Buffer_.clear();
    }
    int64_t Position() const { return Position_; }

private:
    static constexpr size_t kCapacity = size_t{1} << 20;
    TStream& Stream_;
    std::string Buffer_;
    int64_t Position_;
};

// A stream over a descriptor that the platform's file replacement hands out.
class THandleStream final : public TStream {
public:
    explicit THandleStream(TPlatformFileHandle Handle) : Handle_(Handle) {}
    int32_t Read(void* Buffer, int32_t Count) override { return PlatformReadFile(Handle_, Buffer, Count); }
    int32_t Write(const void* Buffer, int32_t Count) override { return PlatformWriteFile(Handle_, Buffer, Count); }
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
        TFileSeekOrigin origin = TFileSeekOrigin::Beginning;
        if (Origin == TSeekOrigin::soCurrent) origin = TFileSeekOrigin::Current;
        if (Origin == TSeekOrigin::soEnd) origin = TFileSeekOrigin::End;
        return PlatformSeekFile(Handle_, Offset, origin);
    }
    void SetSize(int64_t NewSize) override {
        if (Seek(NewSize, TSeekOrigin::soBeginning) < 0 || !PlatformTruncateFile(Handle_, NewSize))
            throw EOSError("System Error.  Code: " + std::to_string(errno) + ".\n" + PlatformErrorText(errno));
    }

private:
    TPlatformFileHandle Handle_;
};

// Sorted, unique numbers of the object streams that compressed objects name.
std::vector<uint32_t> ObjectStreamNumbers(const TPDFDocument& Doc) {
    std::vector<uint32_t> numbers;
    for (int32_t i = 0; i < Doc.IndirectCount(); ++i) {
        const TPDFIndObj* ind = Doc.IndirectObject(i);
        if (ind->IsCompressed()) numbers.push_back(ind->StreamNum());
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

// An object named as the object stream of compressed objects is dropped, since those objects are written
// on their own. Only when it is one: a damaged table may name any object, and that object's content must
// not be lost with it.
bool IsDroppedObjectStream(TPDFIndObj& Ind, const std::vector<uint32_t>& StreamNumbers) {
    if (!std::binary_search(StreamNumbers.begin(), StreamNumbers.end(), static_cast<uint32_t>(Ind.ObjNum())))
        return false;
    const auto* stream = PDFCast<TPDFStream>(Ind.GetObject());
    return stream && stream->Dictionary()->GetTypeName() == "ObjStm";
}

// Object numbers a table can describe: entry 0 is the head of the free list, never an object.
bool IsWritableNumber(int32_t ObjNum) { return ObjNum > 0; }

// Decrypts a body again after its encrypted text was taken, as the load did.
void RestoreAfterSave(TPDFDocument& Doc, TPDFIndObj& Ind) {
    Ind.SetDecrypted(true);
    const std::string key = Doc.ComputeObjectKey(Ind.ObjNum(), Ind.GenNum());
    if (!key.empty() && Ind.LoadedObject()) Doc.DecryptData(key, Ind.LoadedObject());
}

// How the objects of an encrypted document are encrypted on the way out. The built-in handler's cipher
// works on the text as it is made, leaving the bodies alone; a handler that comes with a document class
// of its own (its EncryptData and DecryptData) encrypts each body in place and decrypts it back after.
struct TSaveEncryption {
    bool Encrypted = false;
    std::optional<TPDFSaveCipher> Cipher;
};

// The text of one object as it goes into the file; when the document is encrypted every object but the
// /Encrypt one is encrypted.
// Text is replaced; its storage is kept from one object to the next, so large objects do not each take
// fresh memory.
void SavedText(TPDFDocument& Doc, TPDFIndObj& Ind, TSaveEncryption& Encryption, std::string& Text) {
    if (!Encryption.Encrypted) return Ind.WriteTextTo(Text);
    Ind.GetObject();
    if (Doc.EncryptObjectNumber() != 0 && Ind.ObjNum() == Doc.EncryptObjectNumber()) return Ind.WriteTextTo(Text);
    if (Encryption.Cipher) {
        if (!Ind.IsDecrypted() || !Ind.LoadedObject()) return Ind.WriteTextTo(Text);
        TPDFSaveCipher& cipher = *Encryption.Cipher;
        return Ind.WriteTextTo(Text, cipher.SelectObject(Ind.ObjNum(), Ind.GenNum()) ? &cipher : nullptr);
    }
    const bool encrypted = Ind.EncryptForSave();
    try {
        Ind.WriteTextTo(Text);
    } catch (...) {
        if (encrypted) RestoreAfterSave(Doc, Ind);
        throw;
    }
    if (encrypted) RestoreAfterSave(Doc, Ind);
}

void WriteTable(TSaveWriter& Out, const std::vector<TPDFXRefEntry>& Entries) {
    std::string line = "xref\n0 ";
    AppendInt(line, static_cast<int64_t>(Entries.size()));
    line += '\n';
    Out.Put(line);
    Out.Put(kFreeHead);
    for (size_t n = 1; n < Entries.size(); ++n) {
        const TPDFXRefEntry& entry = Entries[n];
        line.clear();
        AppendZeroPadded(line, entry.Offset, 10);
        line += ' ';
        AppendZeroPadded(line, entry.GenNum, 5);
        line += entry.InUse ? " n \n" : " f \n";
        Out.Put(line);
    }
}

void WriteTrailer(TSaveWriter& Out, TPDFDocument& Doc, int64_t TableOffset) {
    TPDFDictionary* trailer = Doc.Trailer();
    trailer->RemoveKey("XRefStm");
    // The table just written decides /Size, whatever the loaded file said.
    const auto size = static_cast<double>(Doc.Entries().size());
    if (auto* number = PDFCast<TPDFNumeric>(trailer->GetValue("Size")))
        number->SetValue(size);
    else
        trailer->SetValue("Size", Doc.Structure().NewNumeric(size));
    Out.Put("trailer\n");
    Out.Put(trailer->SaveToString());
    std::string end = "startxref\n";
    AppendInt(end, TableOffset);
    end += "\n%%EOF\n";
    Out.Put(end);
}

// Header, objects, table, trailer. False when the document cannot be written; raises when the stream fails.
bool WriteDocument(TPDFDocument& Doc, TStream& Stream) {
    const int32_t count = Doc.IndirectCount();
    int32_t highest = 0;
    for (int32_t i = 0; i < count; ++i) highest = std::max(highest, Doc.IndirectObject(i)->ObjNum());
    // Numbers above the limit would size a table of billions of entries.
    if (highest > Doc.Limits().MaxObjectNumber) return false;
    TSaveWriter out(Stream, std::max<int64_t>(Stream.GetPosition(), 0));
    out.Put("%PDF-");
    out.Put(Doc.Version());
    out.Put("\n");
    out.Put(kBinaryComment);

    std::vector<TPDFXRefEntry>& entries = Doc.Entries();
    entries.assign(static_cast<size_t>(highest) + 1, TPDFXRefEntry());
    for (size_t n = 0; n < entries.size(); ++n) entries[n].ObjNum = static_cast<int32_t>(n);
    entries[0].GenNum = kMaxGeneration;

    const std::vector<uint32_t> streamNumbers = ObjectStreamNumbers(Doc);
    TSaveEncryption encryption;
    encryption.Encrypted = Doc.GetEncryptionState() == 1;
    if (encryption.Encrypted && Doc.SecurityHandler().GetEncryptionState() == 1) encryption.Cipher.emplace(Doc);
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        TPDFIndObj& ind = *Doc.IndirectObject(i);
        if (!IsWritableNumber(ind.ObjNum()) || IsDroppedObjectStream(ind, streamNumbers)) continue;
        const bool wasLoaded = ind.IsLoaded();
        const bool wasDecrypted = ind.IsDecrypted();
        const size_t warnings = Doc.Warnings().size();
        SavedText(Doc, ind, encryption, text);
        // The table addresses 32-bit offsets only, as the loader reads them.
        if (out.Position() > INT32_MAX) return false;
        TPDFXRefEntry& entry = entries[static_cast<size_t>(ind.ObjNum())];
        entry.Offset = static_cast<int32_t>(out.Position());
        entry.GenNum = WrittenGeneration(ind.GenNum());
        entry.InUse = true;
        out.Put(text);
        // A body read only to be written goes again, so that saving never holds the whole file's objects;
        // one whose reading was warned about stays, so that reading it again does not repeat the warnings.
        if (!wasLoaded && Doc.Warnings().size() == warnings) ind.Unload(wasDecrypted);
    }

    const int64_t tableOffset = out.Position();
    if (tableOffset > INT32_MAX) return false;
    WriteTable(out, entries);
    WriteTrailer(out, Doc, tableOffset);
    out.Flush();
    return true;
}

}  // namespace

// ---- TPDFIndObj ----

std::string TPDFIndObj::WriteText(TPDFTextCipher* Cipher) {
    std::string text;
    WriteTextTo(text, Cipher);
    return text;
}

void TPDFIndObj::WriteTextTo(std::string& text, TPDFTextCipher* Cipher) {
    const TPDFObject* body = GetObject();
    text.clear();
    // Room for the whole object at once: a stream's data is copied a single time. A little more, so that
    // storage kept for the next object also takes a slightly larger one.
    if (const auto* stream = PDFCast<TPDFStream>(body); stream && stream->Data().size() + 1024 > text.capacity())
        text.reserve(stream->Data().size() + 1024 + stream->Data().size() / 16);
    AppendInt(text, ObjNum_);
    text += ' ';
    AppendInt(text, WrittenGeneration(GenNum_));
    text += " obj\n";
    if (body)
        body->AppendText(text, Cipher);
    else
        text += "null";
    if (text.back() != '\n') text += '\n';
    text += "endobj\n";
}

bool TPDFIndObj::EncryptForSave() {
    if (!Decrypted_ || !Object_) return false;
    const std::string key = Document_->ComputeObjectKey(ObjNum_, GenNum_);
    if (!key.empty()) Document_->EncryptData(key, Object_);
    Decrypted_ = false;
    return true;
}

bool TPDFIndObj::Unload(bool Decrypted) {
    if (!Loaded_ || Loading_ || !Object_ || !Document_->Structure().FreeTree(Object_)) return false;
    Object_ = nullptr;
    Loaded_ = false;
    Decrypted_ = Decrypted;
    return true;
}

// ---- TPDFDocument ----

bool TPDFDocument::SaveToFile(std::u16string_view FileName) {
    SaveDamage_.clear();
    try {
        return PlatformReplaceFile(FileName, [this](TPlatformFileHandle Handle) {
            THandleStream stream(Handle);
            return SaveToStream(stream);
        });
    } catch (const EFileDamagedError& e) {
        SaveDamage_ = e.what();
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

bool TPDFDocument::SaveToStream(TStream& Stream) {
    TPDFPageTree* tree = PageTree_.get();
    const int32_t pageNumber = tree ? tree->PageNumber() : 0;
    TPDFDictionary* page = tree ? tree->Page() : nullptr;
    bool ok = false;
    try {
        ok = WriteDocument(*this, Stream);
    } catch (const std::exception&) {
        ok = false;
    }
    // Nothing in the writing changes the selection; select again only if something did, since selecting
    // may add a content stream to the page, and a second save must give the same file.
    if (tree && pageNumber > 0 && (tree->PageNumber() != pageNumber || tree->Page() != page))
        tree->SelectPage(pageNumber);
    return ok;
}

}  // namespace brinvale
