// The key algorithms of the standard security handler as plain functions over byte strings: the MD5 and
// RC4 computations of revisions 2 to 4 (file key, /O, /U, the user password kept in /O) and the SHA-2
// password hashes of revisions 5 and 6. TPDFSecurityHandler strings them together; they are public so
// that each can be checked against values other writers produced.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brinvale {

// The 32-byte padding string of the standard security handler.
extern const std::string_view PasswordPadding;

// Password cut to 32 bytes and filled up to 32 bytes with the start of the padding string.
std::string PadPassword(std::string_view Password);

// ---- Revisions 2 to 4. KeyBytes is the file key length, 5 to 16; LongForm is true for revision 3 and
// above (fifty extra MD5 rounds and twenty RC4 passes). ----

// The RC4 key that encrypts /O: MD5 of the padded owner password (the user password when the owner
// password is empty, which is the caller's choice), the first KeyBytes bytes.
std::string OwnerPasswordKey(std::string_view OwnerPassword, size_t KeyBytes, bool LongForm);

// /O: the padded user password encrypted under the owner key. 32 bytes.
std::string ComputeOwnerValue(std::string_view OwnerKey, std::string_view UserPassword, bool LongForm);

// The padded user password that O holds, decrypted under the owner key. 32 bytes.
std::string UserPasswordFromOwnerValue(std::string_view OwnerKey, std::string_view O, bool LongForm);

// The file key from the user password, O (as given), the permission value P, the first file identifier and
// the /EncryptMetadata flag. KeyBytes bytes.
std::string FileKeyFromUserPassword(std::string_view UserPassword, std::string_view O, int32_t P,
                                    std::string_view ID0, bool EncryptMetadata, size_t KeyBytes,
                                    bool LongForm);

// /U from the file key: 32 bytes; in the long form the last 16 are zero (readers compare the first 16).
std::string ComputeUserValue(std::string_view FileKey, std::string_view ID0, bool LongForm);

// ---- Revisions 5 and 6 ----

// Revision 5: SHA-256 of Password (cut to 127 bytes), Salt and UserKey.
std::string HashRevision5(std::string_view Password, std::string_view Salt, std::string_view UserKey);

// Revision 6 (ISO 32000-2 Algorithm 2.B): SHA-256 of Password (cut to 127 bytes), Salt and UserKey,
// then rounds of AES-128-CBC and SHA-256/384/512 until round 64 or later ends on a small last byte; at most
// 287 rounds, because at round 287 every last byte passes. UserKey is empty for the user password's hashes
// and the 48-byte /U for the owner password's. Rounds, when given, receives the number of rounds run.
// 32 bytes.
std::string HashRevision6(std::string_view Password, std::string_view Salt, std::string_view UserKey,
                          int* Rounds = nullptr);

// HashRevision5 for revision 5, HashRevision6 for any other.
std::string HashAES256Password(int32_t Revision, std::string_view Password, std::string_view Salt,
                               std::string_view UserKey);

// ---- Long division for the revision 6 hash ----

// N = Remainder * 2^32 + Value; Remainder becomes N mod Divisor; returns N div Divisor cut to 32 bits
// (the quotient fits whenever Remainder < Divisor on entry). A Divisor of 0 returns 0 and leaves Remainder.
uint32_t DivModBig(uint32_t Value, uint32_t Divisor, uint32_t& Remainder);

// The remainder of the 128-bit number Words[3]..Words[0] (Words[3] most significant) divided by Divisor;
// 0 for a Divisor of 0.
uint32_t RemainderOf128Bit(const std::array<uint32_t, 4>& Words, uint32_t Divisor);

}  // namespace brinvale
