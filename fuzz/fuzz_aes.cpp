// Hostile ciphertext, keys and IVs of every length against the decryption routines. Beyond "no crash",
// it checks what must hold for any input: a decryption that succeeds encrypts back to the very input.
//
// Input layout: byte 0 picks the key length, byte 1 the IV length, then the key, the IV, and the data.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "pdf/crypto/DravikAES.h"
#include "pdf/crypto/DravikEncrypt.h"
#include "platform/PlatformRandom.h"

using namespace brinvale;

namespace {

constexpr size_t KeyLengths[] = {16, 24, 32, 0, 1, 2, 5, 15, 17, 31, 33};
constexpr size_t IVLengths[] = {16, 0, 8, 15, 17, 32};

std::string gNextIV;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

std::string Take(const uint8_t*& p, size_t& left, size_t n) {
    n = std::min(n, left);
    std::string s(reinterpret_cast<const char*>(p), n);
    p += n;
    left -= n;
    return s;
}

void IncrementCounter(std::span<uint8_t, 16> block) {
    for (int i = 15; i >= 0 && ++block[i] == 0; --i) {
    }
}

void CheckDecryptString(const std::string& key, const std::string& data) {
    const std::string plain = AESDecryptString(key, data);
    if (plain.empty()) return;
    Check(data.size() > 16 && (data.size() - 16) % 16 == 0 && plain.size() < data.size() - 16);
    gNextIV = data.substr(0, 16);  // valid padding: the same IV must give back the same ciphertext
    Check(AESEncryptString(key, plain) == data);
}

void CheckBlocks(const std::string& key, const std::string& iv, const std::string& data) {
    const std::string plain = AESCBCDecryptBlocks(key, iv, data);
    if (plain.empty()) return;
    Check(plain.size() == data.size());
    Check(AESCBCEncryptBlocks(key, iv, plain) == data);
}

// A stream mode fed in two pieces must give what it gives in one (CTR: when cut at a block boundary).
void CheckStreamModes(const std::string& key, const std::string& data, size_t split) {
    TAESContext context;
    const auto* keyBytes = reinterpret_cast<const uint8_t*>(key.data());
    if (AESCoreSetEncryptKey({keyBytes, key.size()}, static_cast<int>(key.size()), context) != AESCoreSuccess) return;
    const std::span<const uint8_t> in(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    std::string whole(data.size(), '\0'), pieces(data.size(), '\0');
    auto out = [](std::string& s, size_t from, size_t n) {
        return std::span<uint8_t>(reinterpret_cast<uint8_t*>(s.data()) + from, n);
    };
    for (int mode = 0; mode < 3; ++mode) {
        uint8_t iv1[16] = {}, iv2[16] = {};
        TAESContext c1 = context, c2 = context;
        auto run = [&](TAESContext& c, uint8_t* iv, std::span<const uint8_t> input, std::span<uint8_t> output) {
            std::span<uint8_t, 16> block(iv, 16);
            if (mode == 0) return AESCoreCFBDecrypt(input, output, block, c);
            if (mode == 1) return AESCoreOFBCrypt(input, output, block, c);
            return AESCoreCTRCrypt(input, output, block, IncrementCounter, c);
        };
        Check(run(c1, iv1, in, out(whole, 0, data.size())) == AESCoreSuccess);
        Check(run(c2, iv2, in.first(split), out(pieces, 0, split)) == AESCoreSuccess);
        Check(run(c2, iv2, in.subspan(split), out(pieces, split, data.size() - split)) == AESCoreSuccess);
        if (mode == 2 && split % 16 != 0) {
            // CTR starts every call on a fresh counter block: a cut inside a block only keeps the first piece.
            Check(whole.compare(0, split, pieces, 0, split) == 0);
            continue;
        }
        Check(whole == pieces && std::memcmp(iv1, iv2, 16) == 0 && c1.Info == c2.Info);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const bool sourceSet = [] {
        SetRandomSourceForTesting([](std::span<uint8_t> out) {
            for (size_t i = 0; i < out.size(); ++i) out[i] = i < gNextIV.size() ? uint8_t(gNextIV[i]) : 0;
        });
        return true;
    }();
    (void)sourceSet;
    if (size < 2) return 0;
    const size_t keyLength = KeyLengths[bytes[0] % std::size(KeyLengths)];
    const size_t ivLength = IVLengths[bytes[1] % std::size(IVLengths)];
    const uint8_t* p = bytes + 2;
    size_t left = size - 2;
    const std::string key = Take(p, left, keyLength);
    const std::string iv = Take(p, left, ivLength);
    const std::string data = Take(p, left, left);

    CheckDecryptString(key, data);
    CheckBlocks(key, iv, data);
    CheckStreamModes(key, data, data.empty() ? 0 : bytes[1] % (data.size() + 1));
    if (!key.empty()) Check(RC4Crypt(key, RC4Crypt(key, data)) == data);
    return 0;
}
