#include "pdf/crypto/DravikSecurityKeys.h"

#include <algorithm>

#include "pdf/crypto/DravikAES.h"
#include "pdf/crypto/DravikDigest.h"
#include "pdf/crypto/DravikEncrypt.h"

namespace brinvale {
namespace {

constexpr char PaddingBytes[32] = {'\x28', '\xBF', '\x4E', '\x5E', '\x4E', '\x75', '\x8A', '\x41',
                                   '\x64', '\x00', '\x4E', '\x56', '\xFF', '\xFA', '\x01', '\x08',
                                   '\x2E', '\x2E', '\x00', '\xB6', '\xD0', '\x68', '\x3E', '\x80',
                                   '\x2F', '\x0C', '\xA9', '\xFE', '\x64', '\x53', '\x69', '\x7A'};

constexpr size_t MaxAES256PasswordBytes = 127;
constexpr int LongFormMD5Rounds = 50;
constexpr int LongFormRC4Passes = 20;

std::string MD5Bytes(std::string_view Data) { return MD5DigestToBytes(MD5OfString(Data)); }

std::string XorEach(std::string_view Key, uint8_t Value) {
    std::string out(Key);
    for (char& c : out) c = static_cast<char>(static_cast<uint8_t>(c) ^ Value);
    return out;
}

std::string LittleEndian32(int32_t Value) {
    const auto v = static_cast<uint32_t>(Value);
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
            static_cast<char>(v >> 24)};
}

// The RC4 passes under the key XORed with 1 to 19: upwards after the plain pass when encrypting, downwards
// before it when decrypting.
std::string RC4Passes(std::string_view Key, std::string Data, bool Forward) {
    for (int pass = 1; pass < LongFormRC4Passes; ++pass) {
        const int i = Forward ? pass : LongFormRC4Passes - pass;
        Data = RC4Crypt(XorEach(Key, static_cast<uint8_t>(i)), Data);
    }
    return Data;
}

// The top 128 bits of E, as four words with Words[3] the most significant.
std::array<uint32_t, 4> BigEndianWords(std::string_view E) {
    std::array<uint32_t, 4> words{};
    for (int w = 0; w < 4; ++w) {
        uint32_t v = 0;
        for (int b = 0; b < 4; ++b) v = (v << 8) | static_cast<uint8_t>(E[static_cast<size_t>(w * 4 + b)]);
        words[static_cast<size_t>(3 - w)] = v;
    }
    return words;
}

}  // namespace

const std::string_view PasswordPadding(PaddingBytes, sizeof PaddingBytes);

std::string PadPassword(std::string_view Password) {
    std::string padded(Password.substr(0, 32));
    padded.append(PasswordPadding.substr(0, 32 - padded.size()));
    return padded;
}

std::string OwnerPasswordKey(std::string_view OwnerPassword, size_t KeyBytes, bool LongForm) {
    std::string h = MD5Bytes(PadPassword(OwnerPassword));
    if (LongForm)
        for (int i = 0; i < LongFormMD5Rounds; ++i) h = MD5Bytes(h);
    return h.substr(0, std::min<size_t>(KeyBytes, 16));
}

std::string ComputeOwnerValue(std::string_view OwnerKey, std::string_view UserPassword, bool LongForm) {
    std::string o = RC4Crypt(OwnerKey, PadPassword(UserPassword));
    return LongForm ? RC4Passes(OwnerKey, std::move(o), true) : o;
}

std::string UserPasswordFromOwnerValue(std::string_view OwnerKey, std::string_view O, bool LongForm) {
    std::string data(O);
    if (LongForm) data = RC4Passes(OwnerKey, std::move(data), false);
    return RC4Crypt(OwnerKey, data);
}

std::string FileKeyFromUserPassword(std::string_view UserPassword, std::string_view O, int32_t P,
                                    std::string_view ID0, bool EncryptMetadata, size_t KeyBytes,
                                    bool LongForm) {
    KeyBytes = std::min<size_t>(KeyBytes, 16);
    std::string input = PadPassword(UserPassword);
    input.append(O);
    input.append(LittleEndian32(P));
    input.append(ID0);
    if (!EncryptMetadata) input.append(4, '\xFF');
    std::string h = MD5Bytes(input);
    if (LongForm)
        for (int i = 0; i < LongFormMD5Rounds; ++i) h = MD5Bytes(std::string_view(h).substr(0, KeyBytes));
    return h.substr(0, KeyBytes);
}

std::string ComputeUserValue(std::string_view FileKey, std::string_view ID0, bool LongForm) {
    if (!LongForm) return RC4Crypt(FileKey, PasswordPadding);
    std::string x = RC4Crypt(FileKey, MD5Bytes(std::string(PasswordPadding) + std::string(ID0)));
    x = RC4Passes(FileKey, std::move(x), true);
    x.append(16, '\0');
    return x;
}

std::string HashRevision5(std::string_view Password, std::string_view Salt, std::string_view UserKey) {
    std::string input(Password.substr(0, MaxAES256PasswordBytes));
    input.append(Salt);
    input.append(UserKey);
    return SHA256OfBytes(input);
}

std::string HashRevision6(std::string_view Password, std::string_view Salt, std::string_view UserKey,
                          int* Rounds) {
    Password = Password.substr(0, MaxAES256PasswordBytes);
    std::string k = HashRevision5(Password, Salt, UserKey);
    int round = 0;
    for (;;) {
        ++round;
        std::string block(Password);
        block.append(k);
        block.append(UserKey);
        std::string k1;
        k1.reserve(block.size() * 64);
        for (int i = 0; i < 64; ++i) k1.append(block);
        // k1 is 64 copies, so always whole AES blocks; k is at least 32 bytes (key and IV).
        const std::string e = AESCBCEncrypt(std::string_view(k).substr(0, 16), std::string_view(k).substr(16, 16), k1);
        if (e.size() < 16) return {};  // cannot happen with these sizes; never read past a failed result
        switch (RemainderOf128Bit(BigEndianWords(e), 3)) {
            case 0: k = SHA256OfBytes(e); break;
            case 1: k = SHA384OfBytes(e); break;
            default: k = SHA512OfBytes(e); break;
        }
        if (round >= 64 && static_cast<uint8_t>(e.back()) <= round - 32) break;
    }
    if (Rounds) *Rounds = round;
    return k.substr(0, 32);
}

std::string HashAES256Password(int32_t Revision, std::string_view Password, std::string_view Salt,
                               std::string_view UserKey) {
    return Revision == 5 ? HashRevision5(Password, Salt, UserKey) : HashRevision6(Password, Salt, UserKey);
}

uint32_t DivModBig(uint32_t Value, uint32_t Divisor, uint32_t& Remainder) {
    if (Divisor == 0) return 0;
    const uint64_t n = (static_cast<uint64_t>(Remainder) << 32) | Value;
    Remainder = static_cast<uint32_t>(n % Divisor);
    return static_cast<uint32_t>(n / Divisor);
}

uint32_t RemainderOf128Bit(const std::array<uint32_t, 4>& Words, uint32_t Divisor) {
    uint32_t remainder = 0;
    for (int i = 3; i >= 0; --i) DivModBig(Words[static_cast<size_t>(i)], Divisor, remainder);
    return remainder;
}

}  // namespace brinvale
