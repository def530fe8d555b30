// Hostile /Encrypt dictionaries against the security handler: numbers, names and strings of any length,
// any password. Beyond "no crash", it checks what must hold for any input: a matched password leaves a key
// of a size the cipher takes, object data round-trip under it, and what set-up writes opens again with
// its own passwords.
//
// Input layout: V, R, flags, Length (2 bytes), crypt filter /Length, P (4 bytes), object number, then
// O, U, OE, UE, Perms, the first /ID string and the password (UTF-16LE), each one length byte and the
// bytes; the rest is the object data to decrypt.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf/crypto/DravikPasswordText.h"
#include "pdf/crypto/DravikSecurity.h"

using namespace brinvale;

namespace {

// Longer passwords only make the revision 6 hash slower; the cut at 127 bytes is a unit test's job.
constexpr size_t MaxPasswordBytes = 64;

const char* const CryptFilterMethods[] = {"V2", "AESV2", "AESV3", "None"};

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

struct TReader {
    const uint8_t* P;
    size_t Left;

    uint8_t Byte() {
        if (Left == 0) return 0;
        --Left;
        return *P++;
    }
    std::string Bytes(size_t n) {
        n = std::min(n, Left);
        std::string s(reinterpret_cast<const char*>(P), n);
        P += n;
        Left -= n;
        return s;
    }
    std::string Field() { return Bytes(Byte()); }
};

std::u16string FromUTF16LE(const std::string& bytes) {
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size() && text.size() * 2 < MaxPasswordBytes; i += 2)
        text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    return text;
}

bool KeySizeFits(const TPDFSecurityHandler& h) {
    const size_t n = h.FileKey.size();
    return h.Encryption.Method == EncryptMethodAESV3 ? n == 32 : (n >= 5 && n <= 16);
}

void CheckOpenedHandler(const TPDFSecurityHandler& h, int32_t objectNumber, const std::string& data) {
    Check(h.GetEncryptionState() == 1 && h.IsDecryptable() && KeySizeFits(h));
    const std::string key = h.ComputeObjectKey(objectNumber, 0);
    Check(key.empty() == (objectNumber == h.Encryption.EncryptObjectNumber));
    const std::string plain = h.DecryptString(key, data);
    Check(plain.size() <= data.size());
    Check(h.DecryptString(key, h.EncryptString(key, plain)) == plain);
}

// Set-up from the fuzzed passwords must open again through its own dictionary.
void CheckSetupRoundTrip(uint8_t level, const std::u16string& password, const std::string& id0) {
    const std::u16string owner = password.substr(0, password.size() / 2);
    const std::u16string user = password.substr(password.size() / 2);
    TPDFSecurityHandler writer;
    const TPDFEncryptDictionary dict = writer.SetupEncryption(
        PasswordBytesForLevel(owner, level), PasswordBytesForLevel(user, level), level, 15, 15, id0);
    TPDFSecurityHandler reader;
    reader.ReadEncryptDictionary(true, 1, &dict);
    Check(reader.CheckPassword(user, id0) && reader.UserAuthenticated && reader.FileKey == writer.FileKey);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    TReader in{bytes, size};
    TPDFEncryptDictionary dict;
    dict.Filter = "Standard";
    dict.V = in.Byte() % 7;
    dict.R = in.Byte() % 8;
    const uint8_t flags = in.Byte();
    const auto length = static_cast<int16_t>(in.Byte() | in.Byte() << 8);
    if (flags & 1) dict.Length = length;
    const auto cfLength = static_cast<int8_t>(in.Byte());
    if (flags & 2) dict.StdCFLength = cfLength;
    dict.HasStdCF = flags & 4;
    dict.StrF = dict.StmF = (flags & 8) ? "StdCF" : "Identity";
    if (flags & 16) dict.EncryptMetadata = (flags & 32) != 0;
    dict.StdCFCFM = CryptFilterMethods[flags >> 6];
    uint32_t p = 0;
    for (int i = 0; i < 4; ++i) p |= static_cast<uint32_t>(in.Byte()) << (8 * i);
    dict.P = static_cast<int32_t>(p);
    const int32_t objectNumber = in.Byte();
    dict.O = in.Field();
    dict.U = in.Field();
    dict.OE = in.Field();
    dict.UE = in.Field();
    dict.Perms = in.Field();
    const std::string id0 = in.Field();
    const std::u16string password = FromUTF16LE(in.Field());
    const std::string data = in.Bytes(in.Left);

    TPDFSecurityHandler h;
    h.ReadEncryptDictionary(true, 0, &dict);
    if (h.CheckPassword(password, id0)) {
        CheckOpenedHandler(h, objectNumber, data);
    } else {
        Check(h.FileKey.empty() && !h.IsDecryptable() && h.DecryptString("key", data) == data);
    }
    if (flags & 1) CheckSetupRoundTrip(static_cast<uint8_t>(length & 3), password, id0);
    return 0;
}
