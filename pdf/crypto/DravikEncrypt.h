// Ciphers and helpers of the standard security handler. RC4 serves the RC4 encryption levels and the /O
// and /U computations of every level below AES-256.
#pragma once

#include <string>
#include <string_view>

namespace brinvale {

// Data enciphered with RC4 under Key (the whole key schedule, nothing of the keystream dropped); the same
// call deciphers. Same length as Data; empty when Key is empty, which no RC4 key can be.
std::string RC4Crypt(std::string_view Key, std::string_view Data);

}  // namespace brinvale
