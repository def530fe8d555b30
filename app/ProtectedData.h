// Per-user data protection for the password settings: values are encrypted and authenticated under a
// random key that only the current user can read, so the settings file alone reveals no password.
//
// The key: 32 random bytes in "protection.key" beside the user's registry hive (mode 0600 in the user's
// 0700 folder), made on the first protection. Two keys are derived from it with HMAC-SHA-256, one for
// AES-256-CBC and one for the HMAC-SHA-256 tag (encrypt-then-MAC).
//
// A protected value is kProtectedPrefix followed by the base64 of IV, ciphertext and tag. The tag also
// covers a purpose text (the value's name), so a value copied under another name does not read. Text
// without the prefix is a plain value written before protection existed and reads as it is.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/PlatformErrors.h"

namespace brinvale {

inline constexpr std::u16string_view kProtectedPrefix = u"{BrinvaleProtected:1}";
inline constexpr std::string_view kProtectionKeyFileName = "protection.key";

// Protection failed (no key can be made or read) or a protected value does not check out.
class EProtectedDataError : public Exception {
public:
    using Exception::Exception;
};

// Where the user's key lives; empty when no user folder is known.
std::filesystem::path ProtectionKeyPath();

bool IsProtectedText(std::u16string_view Stored);

// Text (any UTF-16, lone surrogates and NUL included) protected for Purpose. Makes the key when the user
// has none yet. Throws EProtectedDataError when no key can be made or read.
std::u16string ProtectText(std::u16string_view Text, std::u16string_view Purpose);

// The text back from a protected value; plain text as it is. Throws EProtectedDataError when the value is
// damaged, was changed, belongs to another purpose or key, or the key is missing or not private. Never
// makes a key.
std::u16string UnprotectText(std::u16string_view Stored, std::u16string_view Purpose);

// HMAC-SHA-256 (RFC 2104) over the engine's SHA-256: 32 bytes.
std::string HMACSHA256(std::string_view Key, std::string_view Data);

}  // namespace brinvale
