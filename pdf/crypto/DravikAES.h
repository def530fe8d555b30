// AES (FIPS-197: AES-128, AES-192, AES-256) with the block-cipher modes of NIST SP 800-38A, and the
// byte-string routines the security handler encrypts strings, streams and key material with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace brinvale {

// Key schedule and mode state of the AES core.
struct TAESContext {
    // The expanded key as FIPS-197 words (the first key byte in the most significant byte of word 0);
    // 44, 52 or 60 words are used. A decryption schedule holds the round keys of the equivalent inverse
    // cipher, indexed like the encryption schedule.
    std::array<uint32_t, 60> RoundKeys{};
    // Byte 0: sixteen times the number of rounds (160, 192 or 224) once a schedule is set; the block
    // routines refuse any other value, so an unset or damaged context never encrypts.
    // Byte 2: the position (0 to 15) within the current keystream block for CFB, OFB and CTR.
    // Bytes 1 and 3 stay 0.
    alignas(4) std::array<uint8_t, 4> Info{};
};

// Results of the core routines.
inline constexpr int AESCoreSuccess = 0;
inline constexpr int AESCoreFailure = 1;

// Advances a CTR counter block in place (for SP 800-38A: the whole block as one big-endian number).
using TAESCounterIncrement = void (*)(std::span<uint8_t, 16> CounterBlock);

// ---- The core. Every routine returns AESCoreSuccess or AESCoreFailure. ----
// The mode routines take Length from Input.size(); Output must hold at least that many bytes and be either
// the very buffer of Input or not overlap it. CFB, OFB and CTR use an encryption schedule both ways.

int AESCoreInit();

// KeyLength is 16, 24 or 32 (bytes) or 128, 192 or 256 (bits); Key must hold that many bytes. On failure
// the context is left as it was.
int AESCoreSetEncryptKey(std::span<const uint8_t> Key, int KeyLength, TAESContext& Context);
int AESCoreSetDecryptKey(std::span<const uint8_t> Key, int KeyLength, TAESContext& Context);

// One block; In and Out may be the same bytes.
int AESCoreEncryptBlock(std::span<const uint8_t, 16> In, std::span<uint8_t, 16> Out, const TAESContext& Context);
int AESCoreDecryptBlock(std::span<const uint8_t, 16> In, std::span<uint8_t, 16> Out, const TAESContext& Context);

// Length must be a multiple of 16; IV ends as the last ciphertext block, ready for the next call.
int AESCoreCBCEncrypt(std::span<const uint8_t> Input, std::span<uint8_t> Output, std::span<uint8_t, 16> IV,
                      const TAESContext& Context);
int AESCoreCBCDecrypt(std::span<const uint8_t> Input, std::span<uint8_t> Output, std::span<uint8_t, 16> IV,
                      const TAESContext& Context);

// Length must be a multiple of 16.
int AESCoreECBEncrypt(std::span<const uint8_t> Input, std::span<uint8_t> Output, const TAESContext& Context);
int AESCoreECBDecrypt(std::span<const uint8_t> Input, std::span<uint8_t> Output, const TAESContext& Context);

// CFB-128 and OFB over any length; a message may be fed in pieces of any size (Info byte 2 and IV carry
// the position from one call to the next).
int AESCoreCFBEncrypt(std::span<const uint8_t> Input, std::span<uint8_t> Output, std::span<uint8_t, 16> IV,
                      TAESContext& Context);
int AESCoreCFBDecrypt(std::span<const uint8_t> Input, std::span<uint8_t> Output, std::span<uint8_t, 16> IV,
                      TAESContext& Context);
int AESCoreOFBCrypt(std::span<const uint8_t> Input, std::span<uint8_t> Output, std::span<uint8_t, 16> IV,
                    TAESContext& Context);

// CTR over any length, in batches of at most eight blocks: each batch takes successive counter blocks, and
// CounterBlock is advanced after every one of them, the last (partly used) block of a call included, so
// the next call starts on a fresh block. Info byte 2 keeps the offset in the last keystream block.
int AESCoreCTRCrypt(std::span<const uint8_t> Input, std::span<uint8_t> Output, std::span<uint8_t, 16> CounterBlock,
                    TAESCounterIncrement CounterIncrement, TAESContext& Context);

// Starts the next CFB or OFB message at the beginning of a keystream block (CTR starts every call on one).
int AESCoreModeReset(TAESContext& Context);

// Checks the pointer rounding used for N-byte alignment, N from 4 to 16.
int AESCoreTestAlignment(int N);

// ---- Byte-string routines. Each returns a new string; the key length (16, 24 or 32 bytes) selects
// AES-128, AES-192 or AES-256. Failure gives an empty string. ----

// A fresh IV from the system's CSPRNG followed by the AES-CBC encryption of Data with PKCS#7 padding:
// 16 + 16 * (Data.size() / 16 + 1) bytes. Empty for a key of a wrong length. Throws EOSError when the
// system cannot supply random bytes (an unencrypted or predictable result would be worse).
std::string AESEncryptString(std::string_view Key, std::string_view Data);
// The same with the IV given (fresh CSPRNG bytes, one IV per message), into Out, whose contents are replaced
// and whose storage is reused; false (Out empty) for a key of a wrong length.
bool AESEncryptStringTo(std::string_view Key, std::span<const uint8_t, 16> IV, std::string_view Data,
                        std::string& Out);
// The same appended to Out, whose earlier contents stay: AESEncryptedSize(Data.size()) bytes are added.
// False (Out as it was) for a key of a wrong length.
bool AESEncryptAppend(std::string_view Key, std::span<const uint8_t, 16> IV, std::string_view Data, std::string& Out);
inline constexpr size_t AESEncryptedSize(size_t PlainSize) { return 16 + PlainSize + (16 - PlainSize % 16); }

// The first 16 bytes of Data are the IV; the rest is decrypted and its PKCS#7 padding removed. Empty for
// a wrong key length, Data of 16 bytes or fewer, a rest that is not whole blocks, or invalid padding.
std::string AESDecryptString(std::string_view Key, std::string_view Data);

// AES-CBC without padding under the first 16 bytes of IV; the result has the length of Data. Empty for
// empty Data, a wrong key length, a Data length that is not a multiple of 16, or an IV under 16 bytes.
std::string AESCBCEncrypt(std::string_view Key, std::string_view IV, std::string_view Data);
std::string AESCBCEncryptBlocks(std::string_view Key, std::string_view IV, std::string_view Data);
std::string AESCBCDecryptBlocks(std::string_view Key, std::string_view IV, std::string_view Data);

}  // namespace brinvale
