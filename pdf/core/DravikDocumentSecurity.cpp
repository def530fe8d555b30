// The document's side of the standard security handler: it turns the trailer's /Encrypt into the handler's
// plain values and back, hands the handler the file identifier, and walks an object's strings and stream
// data through the cipher. The handler itself (pdf/crypto/DravikSecurity) knows nothing of the object model.
#include <string.h>  // explicit_bzero

#include <array>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pdf/core/DravikDocument.h"
#include "pdf/crypto/DravikAES.h"
#include "pdf/crypto/DravikEncrypt.h"
#include "pdf/crypto/DravikPasswordText.h"
#include "platform/PlatformErrors.h"
#include "platform/PlatformRandom.h"

namespace brinvale {

namespace {

std::string NameValue(const TPDFObject* Obj) {
    const auto* name = PDFCast<TPDFName>(Obj);
    return name ? name->Value() : std::string();
}

std::optional<double> NumberValue(const TPDFObject* Obj) {
    const auto* number = PDFCast<TPDFNumeric>(Obj);
    return number ? std::optional<double>(number->GetValue()) : std::nullopt;
}

std::string StringValue(const TPDFObject* Obj) {
    const auto* string = PDFCast<TPDFString>(Obj);
    return string ? string->GetValue() : std::string();
}

void Wipe(std::string& Secret) {
    if (!Secret.empty()) explicit_bzero(Secret.data(), Secret.size());
}

// Marks /Encrypt as being read for as long as the reading runs, also when it unwinds by an error.
class TReadingScope {
public:
    explicit TReadingScope(bool& Flag) : Flag_(Flag) { Flag_ = true; }
    ~TReadingScope() { Flag_ = false; }
    TReadingScope(const TReadingScope&) = delete;
    TReadingScope& operator=(const TReadingScope&) = delete;

private:
    bool& Flag_;
};

// The PDF standard keeps a signature's /Contents out of the cipher: the signature covers the file's bytes
// as they stand, and readers take its value as stored. A dictionary is a signature by its /Type (/Sig,
// /DocTimeStamp) or, /Type being optional, by holding /ByteRange with /Contents, which every signature
// that is the /V of a signature field has.
bool IsSignatureDictionary(const TPDFDictionary& Dict) {
    if (!PDFCast<TPDFString>(Dict.GetValue("Contents"))) return false;
    const std::string type = Dict.GetTypeName();
    return type == "Sig" || type == "DocTimeStamp" || PDFCast<TPDFArray>(Dict.GetValue("ByteRange")) != nullptr;
}

}  // namespace

// ---- State and passwords ----

int32_t TPDFDocument::GetEncryptionState() {
    // The /Encrypt object is read as stored: nothing counts as encrypted until the reading is done.
    if (ReadingEncrypt_) return 0;
    if (!Security_.Encryption.Loaded || SecurityTrailer_ != Trailer_) ReadEncryptDictionary();
    return Security_.GetEncryptionState();
}

bool TPDFDocument::CheckPassword(std::u16string_view Password) {
    GetEncryptionState();
    PasswordMatched_ = Security_.CheckPassword(Password, FileID0());
    return PasswordMatched_;
}

std::string TPDFDocument::ComputeObjectKey(int32_t ObjNum, int32_t GenNum) {
    return Security_.ComputeObjectKey(ObjNum, GenNum);
}

std::string TPDFDocument::FileID0() const {
    const auto* ids = PDFCast<TPDFArray>(Trailer_->GetValue("ID"));
    return ids ? StringValue(ids->GetItem(0)) : std::string();
}

void TPDFDocument::ResetSecurity() {
    for (std::string* secret : {&Security_.FileKey, &Security_.WorkingKey, &Security_.OwnerPassword,
                                &Security_.UserPassword})
        Wipe(*secret);
    Security_ = TPDFSecurityHandler();
    SecurityTrailer_ = nullptr;
    ReadingEncrypt_ = false;
}

// ---- The /Encrypt dictionary ----

void TPDFDocument::ReadEncryptDictionary() {
    TReadingScope reading(ReadingEncrypt_);
    SecurityTrailer_ = Trailer_;
    TPDFObject* entry = Trailer_->GetValue("Encrypt");
    bool present = entry != nullptr && !PDFCast<TPDFNull>(entry);
    int32_t number = 0;
    if (auto* ref = PDFCast<TPDFIndRef>(entry)) {
        number = ref->GetObjNum();
        TPDFIndObj* holder = FindIndirectObject(number);
        entry = holder ? holder->GetObject() : nullptr;
        // PDF reads a reference to no object as null, and an entry whose value is null as no entry: such a
        // file is not encrypted. An object that is there but cannot be read now still counts as one.
        if (!holder || PDFCast<TPDFNull>(entry)) present = false;
    }
    if (!present) number = 0;
    const auto* dict = PDFCast<TPDFDictionary>(entry);
    const TPDFEncryptDictionary values = dict ? EncryptDictionaryValues(dict) : TPDFEncryptDictionary();
    Security_.ReadEncryptDictionary(present, number, dict ? &values : nullptr);
    EncryptObjNum_ = number;
}

TPDFEncryptDictionary TPDFDocument::EncryptDictionaryValues(const TPDFDictionary* Dict) const {
    TPDFEncryptDictionary values;
    values.Filter = NameValue(Dict->GetValue("Filter", true));
    values.V = NumberValue(Dict->GetValue("V", true));
    values.R = NumberValue(Dict->GetValue("R", true));
    values.Length = NumberValue(Dict->GetValue("Length", true));
    values.StrF = NameValue(Dict->GetValue("StrF", true));
    values.StmF = NameValue(Dict->GetValue("StmF", true));
    values.EFF = NameValue(Dict->GetValue("EFF", true));
    if (const auto* filters = PDFCast<TPDFDictionary>(Dict->GetValue("CF", true))) {
        for (int32_t i = 0; i < filters->Count(); ++i) {
            const auto* filter = PDFCast<TPDFDictionary>(filters->GetValue(filters->GetEntry(i).Key->Value(), true));
            if (!filter) continue;
            TPDFCryptFilterEntries entries{filters->GetEntry(i).Key->Value(), NameValue(filter->GetValue("AuthEvent", true)),
                                           NumberValue(filter->GetValue("Length", true)),
                                           NameValue(filter->GetValue("CFM", true))};
            if (entries.Name == "StdCF") {
                values.HasStdCF = true;
                values.StdCFAuthEvent = entries.AuthEvent;
                values.StdCFLength = entries.Length;
                values.StdCFCFM = entries.CFM;
            } else {
                values.OtherCryptFilters.push_back(std::move(entries));
            }
        }
    }
    values.O = StringValue(Dict->GetValue("O", true));
    values.U = StringValue(Dict->GetValue("U", true));
    values.OE = StringValue(Dict->GetValue("OE", true));
    values.UE = StringValue(Dict->GetValue("UE", true));
    values.Perms = StringValue(Dict->GetValue("Perms", true));
    values.P = NumberValue(Dict->GetValue("P", true));
    if (const auto* flag = PDFCast<TPDFBoolean>(Dict->GetValue("EncryptMetadata", true)))
        values.EncryptMetadata = flag->GetValue();
    return values;
}

TPDFDictionary* TPDFDocument::NewEncryptDictionary(const TPDFEncryptDictionary& Values) {
    TPDFStructure& arena = *Arena_;
    auto name = [&](TPDFDictionary* Dict, std::string_view Key, const std::string& Value) {
        if (!Value.empty()) Dict->SetValue(Key, arena.NewName(Value));
    };
    auto number = [&](TPDFDictionary* Dict, std::string_view Key, const std::optional<double>& Value) {
        if (Value) Dict->SetValue(Key, arena.NewNumeric(*Value));
    };
    auto bytes = [&](std::string_view Key, const std::string& Value, TPDFDictionary* Dict) {
        if (!Value.empty()) Dict->SetValue(Key, arena.NewString(Value, TPDFString::ModeHex));
    };
    TPDFDictionary* dict = arena.NewDictionary();
    name(dict, "Filter", Values.Filter);
    number(dict, "V", Values.V);
    number(dict, "R", Values.R);
    number(dict, "Length", Values.Length);
    name(dict, "StrF", Values.StrF);
    name(dict, "StmF", Values.StmF);
    if (Values.HasStdCF) {
        TPDFDictionary* standard = arena.NewDictionary();
        name(standard, "AuthEvent", Values.StdCFAuthEvent);
        number(standard, "Length", Values.StdCFLength);
        name(standard, "CFM", Values.StdCFCFM);
        TPDFDictionary* filters = arena.NewDictionary();
        filters->SetValue("StdCF", standard);
        dict->SetValue("CF", filters);
    }
    bytes("O", Values.O, dict);
    bytes("U", Values.U, dict);
    bytes("OE", Values.OE, dict);
    bytes("UE", Values.UE, dict);
    bytes("Perms", Values.Perms, dict);
    number(dict, "P", Values.P);
    if (Values.EncryptMetadata) dict->SetValue("EncryptMetadata", arena.NewBoolean(*Values.EncryptMetadata));
    return dict;
}

void TPDFDocument::StoreNewFileID(const std::string& ID) {
    Trailer_->DeleteKey("ID");
    TPDFArray* ids = Arena_->NewArray();
    ids->Add(Arena_->NewString(ID, TPDFString::ModeHex));
    ids->Add(Arena_->NewString(ID, TPDFString::ModeHex));
    Trailer_->SetValue("ID", ids);
}

// ---- Set-up ----

bool TPDFDocument::SetupEncryption(std::u16string_view Owner, std::u16string_view User, uint8_t Level,
                                   uint8_t Basic, uint8_t Extended) {
    if (Level > 3) return false;
    const std::string owner = PasswordBytesForLevel(Owner, Level);
    const std::string user = PasswordBytesForLevel(User, Level);
    return SetupEncryption(std::string_view(owner), std::string_view(user), Level, Basic, Extended);
}

bool TPDFDocument::SetupEncryption(std::string_view Owner, std::string_view User, uint8_t Level, uint8_t Basic,
                                   uint8_t Extended) {
    if (Level > 3) return false;
    const int32_t state = GetEncryptionState();
    // Objects of an encrypted file that were never read are still encrypted under its old keys; marking
    // them as held in clear would write them encrypted twice. They are read (and decrypted) first, which
    // needs a file this handler opens and a password that opened it.
    if (state == 2 || (state == 1 && !IsDecryptable())) return false;
    if (state == 1)
        for (int32_t i = 0; i < IndirectCount(); ++i) IndirectObject(i)->GetObject();

    // The keys hash the first file identifier, so a trailer without /ID gets one. Everything is computed
    // on a copy first, so that a system without random bytes leaves the document as it was.
    const bool haveID = PDFCast<TPDFArray>(Trailer_->GetValue("ID")) != nullptr;
    TPDFSecurityHandler handler = Security_;
    TPDFEncryptDictionary values;
    std::string id0;
    try {
        id0 = haveID ? FileID0() : RandomByteString(16);
        values = handler.SetupEncryption(Owner, User, Level, Basic, Extended, id0);
    } catch (const Exception&) {
        return false;
    }
    if (!haveID) StoreNewFileID(id0);

    // Everything is in clear from now on, so the writer encrypts every object, whatever comes later.
    for (TPDFIndObj& ind : IndObjs_) ind.Decrypted_ = true;
    Trailer_->DeleteKey("Encrypt");
    TPDFIndObj* holder = AddIndirect(NewEncryptDictionary(values));
    // The /Encrypt object is written as it stands; its own key is empty.
    holder->Decrypted_ = false;
    Trailer_->SetValue("Encrypt", Arena_->NewIndRef(holder->ObjNum(), holder->GenNum()));
    handler.Encryption.EncryptObjectNumber = holder->ObjNum();
    ResetSecurity();
    Security_ = std::move(handler);
    SecurityTrailer_ = Trailer_;
    EncryptObjNum_ = holder->ObjNum();
    PasswordMatched_ = true;
    OpensWithoutPassword_ = User.empty();
    if (Level == 3) DeclareAES256Extension();
    return true;
}

void TPDFDocument::DeclareAES256Extension() {
    // PDF 2.0 holds revision 6 itself; below it, readers learn of it from Adobe's extension level 8.
    if (!Version_.empty() && Version_[0] >= '2') return;
    TPDFDictionary* catalog = GetCatalog();
    auto* extensions = PDFCast<TPDFDictionary>(catalog->GetValue("Extensions", true));
    if (!extensions) {
        extensions = Arena_->NewDictionary();
        catalog->SetValue("Extensions", extensions);
    }
    auto* adobe = PDFCast<TPDFDictionary>(extensions->GetValue("ADBE", true));
    if (adobe) {
        const auto* level = PDFCast<TPDFNumeric>(adobe->GetValue("ExtensionLevel", true));
        if (level && level->GetValue() >= 8) return;
    } else {
        adobe = Arena_->NewDictionary();
        extensions->SetValue("ADBE", adobe);
    }
    adobe->SetValue("BaseVersion", Arena_->NewName("1.7"));
    adobe->SetValue("ExtensionLevel", Arena_->NewNumeric(8));
}

// ---- Strings and streams ----

void TPDFDocument::DecryptData(std::string_view Key, TPDFObject* Obj) {
    if (Key.empty() || !(Security_.UserAuthenticated || Security_.OwnerAuthenticated)) return;
    CryptObject(Key, Obj, false);
}

void TPDFDocument::EncryptData(std::string_view Key, TPDFObject* Obj) {
    if (Key.empty()) return;
    CryptObject(Key, Obj, true);
}

void TPDFDocument::CryptObject(std::string_view Key, TPDFObject* Obj, bool Encrypt) {
    auto crypt = [&](std::string_view Data) {
        return Encrypt ? Security_.EncryptString(Key, Data) : Security_.DecryptString(Key, Data);
    };
    // A visited set, so that a member reached twice (objects built in code may share one) goes through
    // the cipher once; an explicit stack, so that no nesting runs out of the call stack.
    std::unordered_set<const TPDFObject*> visited;
    std::vector<TPDFObject*> pending{Obj};
    while (!pending.empty()) {
        TPDFObject* obj = pending.back();
        pending.pop_back();
        if (!obj || !visited.insert(obj).second) continue;
        if (auto* string = PDFCast<TPDFString>(obj)) {
            if (!Security_.StringsStayInClear()) string->SetValue(crypt(string->GetValue()));
        } else if (auto* array = PDFCast<TPDFArray>(obj)) {
            for (int32_t i = 0; i < array->Count(); ++i) pending.push_back(array->GetItem(i));
        } else if (auto* dict = PDFCast<TPDFDictionary>(obj)) {
            if (IsSignatureDictionary(*dict)) visited.insert(dict->GetValue("Contents"));
            for (int32_t i = 0; i < dict->Count(); ++i) pending.push_back(dict->GetEntry(i).Value);
        } else if (auto* stream = PDFCast<TPDFStream>(obj)) {
            const std::string type = stream->Dictionary()->GetTypeName();
            // A cross-reference stream is never encrypted, its dictionary (the trailer with /ID) neither.
            if (type == "XRef") continue;
            if (!Security_.StreamStaysInClear(type)) stream->SetRawData(crypt(stream->Data()));
            pending.push_back(stream->Dictionary());
        }
    }
}

// ---- The writer's cipher ----

TPDFSaveCipher::~TPDFSaveCipher() { explicit_bzero(Key_.data(), Key_.size()); }

bool TPDFSaveCipher::SelectObject(int32_t ObjNum, int32_t GenNum) {
    explicit_bzero(Key_.data(), Key_.size());
    Key_ = Doc_.ComputeObjectKey(ObjNum, GenNum);
    return !Key_.empty();
}

void TPDFSaveCipher::Encrypt(std::string_view Plain, std::string& Out) {
    const TPDFSecurityHandler& security = Doc_.SecurityHandler();
    if (security.Encryption.Method == EncryptMethodRC4) {
        Out = RC4Crypt(Key_, Plain);
        return;
    }
    alignas(4) std::array<uint8_t, 16> iv;
    Random_.Fill(iv);
    if (!AESEncryptStringTo(Key_, iv, Plain, Out)) throw std::runtime_error("object key of a wrong length");
}

bool TPDFSaveCipher::EncryptString(std::string_view Plain, std::string& Out) {
    if (Key_.empty() || Doc_.SecurityHandler().StringsStayInClear()) return false;
    Encrypt(Plain, Out);
    return true;
}

bool TPDFSaveCipher::EncryptStreamData(std::string_view StreamType, std::string_view Data, std::string& Out) {
    if (Key_.empty() || Doc_.SecurityHandler().StreamStaysInClear(StreamType)) return false;
    Encrypt(Data, Out);
    return true;
}

int64_t TPDFSaveCipher::EncryptedStreamSize(std::string_view StreamType, size_t Size) {
    // Only AES is appended in place; RC4 goes through EncryptStreamData.
    if (Key_.empty() || Doc_.SecurityHandler().StreamStaysInClear(StreamType) ||
        Doc_.SecurityHandler().Encryption.Method == EncryptMethodRC4 || Size > (size_t{1} << 62))
        return -1;
    return static_cast<int64_t>(AESEncryptedSize(Size));
}

void TPDFSaveCipher::AppendEncryptedStreamData(std::string_view Data, std::string& Out) {
    alignas(4) std::array<uint8_t, 16> iv;
    Random_.Fill(iv);
    if (!AESEncryptAppend(Key_, iv, Data, Out)) throw std::runtime_error("object key of a wrong length");
}

bool TPDFSaveCipher::KeepsContentsInClear(const TPDFDictionary& Dict) const { return IsSignatureDictionary(Dict); }

}  // namespace brinvale
