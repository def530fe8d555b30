// The document's calls into the security handler. Without a handler an encrypted file is one the engine
// cannot open: no password matches, so its load ends with result 1 and nothing is ever decrypted.
#include "pdf/core/DravikDocument.h"

namespace brinvale {

int32_t TPDFDocument::GetEncryptionState() { return Trailer_->IndexOfKey("Encrypt") >= 0 ? 2 : 0; }

bool TPDFDocument::CheckPassword(std::u16string_view Password) {
    // An unencrypted document accepts the empty password only.
    PasswordMatched_ = GetEncryptionState() == 0 && Password.empty();
    return PasswordMatched_;
}

std::string TPDFDocument::ComputeObjectKey(int32_t, int32_t) { return {}; }

void TPDFDocument::DecryptData(std::string_view, TPDFObject*) {}

void TPDFDocument::EncryptData(std::string_view, TPDFObject*) {}

}  // namespace brinvale
