// Encrypted PDF files as a whole: loaded with the empty password or "user", every object read (and so
// decrypted) and written as text. Beyond "no crash" it checks what must hold for any file: each object put
// through the cipher with its key and back is unchanged, also after the document is encrypted anew at the
// level the file's first byte picks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf/core/DravikDocument.h"

using namespace brinvale;

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

void RoundTripEveryObject(TPDFDocument& Doc) {
    for (int32_t i = 0; i < Doc.IndirectCount(); ++i) {
        TPDFIndObj* ind = Doc.IndirectObject(i);
        TPDFObject* body = ind->GetObject();
        if (!body) continue;
        const std::string text = body->SaveToString();
        if (auto* stream = PDFCast<TPDFStream>(body)) (void)stream->GetDecodedData();
        const std::string key = Doc.ComputeObjectKey(ind->ObjNum(), ind->GenNum());
        Doc.EncryptData(key, body);
        Doc.DecryptData(key, body);
        Check(body->SaveToString() == text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file(reinterpret_cast<const char*>(data), size);
    TPDFDocument doc(TPDFLimits::ForFuzzing());
    int32_t result = doc.LoadFromString(file, u"");
    if (result == TPDFDocument::LoadWrongPassword) result = doc.LoadFromString(file, u"user");
    if (result != TPDFDocument::LoadOK) return 0;
    Check(doc.GetEncryptionState() != 1 || doc.IsDecryptable());
    RoundTripEveryObject(doc);

    const uint8_t level = size > 0 ? data[0] % 4 : 0;
    if (doc.SetupEncryption(u"owner", u"user", level, 15, 15)) {
        Check(doc.GetEncryptionState() == 1 && doc.IsDecryptable());
        RoundTripEveryObject(doc);
    }
    return 0;
}
