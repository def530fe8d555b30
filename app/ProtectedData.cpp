#include "app/ProtectedData.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <optional>

#include "pdf/crypto/DravikAES.h"
#include "pdf/crypto/DravikDigest.h"
#include "platform/PlatformRandom.h"
#include "platform/PlatformRegistry.h"

namespace brinvale {
namespace {

constexpr size_t kMasterKeyBytes = 32;
constexpr size_t kIVBytes = 16;
constexpr size_t kBlockBytes = 16;
constexpr size_t kTagBytes = 32;
// Passwords are short; a stored value far past this is not ours and is not decoded.
constexpr size_t kMaxStoredChars = 64 * 1024;

constexpr std::string_view kEncryptionLabel = "Brinvale protected data: encryption key";
constexpr std::string_view kAuthenticationLabel = "Brinvale protected data: authentication key";
constexpr std::string_view kTagVersion = "BLP1";

constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

[[noreturn]] void Fail(const std::string& message) { throw EProtectedDataError(message); }

std::string Base64Encode(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        for (size_t j = 0; j < 3; ++j)
            group = group << 8 | (j < n ? static_cast<uint8_t>(bytes[i + j]) : 0u);
        for (size_t j = 0; j < 4; ++j)
            text.push_back(j <= n ? kBase64Digits[(group >> (18 - 6 * j)) & 0x3F] : '=');
    }
    return text;
}

int Base64Value(char16_t c) {
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return c - u'a' + 26;
    if (c >= u'0' && c <= u'9') return c - u'0' + 52;
    if (c == u'+') return 62;
    if (c == u'/') return 63;
    return -1;
}

// Strict: whole groups of four, padding only at the end, no other characters.
std::optional<std::string> Base64Decode(std::u16string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const size_t padding = last ? (text[i + 3] == u'=') + (text[i + 2] == u'=' && text[i + 3] == u'=') : 0;
        uint32_t group = 0;
        for (size_t j = 0; j < 4; ++j) {
            const int value = j < 4 - padding ? Base64Value(text[i + j]) : 0;
            if (value < 0) return std::nullopt;
            group = group << 6 | static_cast<uint32_t>(value);
        }
        for (size_t j = 0; j < 3 - padding; ++j) bytes.push_back(static_cast<char>((group >> (16 - 8 * j)) & 0xFF));
    }
    return bytes;
}

// UTF-16 code units as little-endian bytes, so every text (lone surrogates too) comes back unchanged.
std::string BytesOf(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (const char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

std::u16string TextOf(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    return text;
}

bool SameBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Every byte is compared, so the time taken tells nothing about where a forged tag goes wrong.
    uint8_t difference = 0;
    for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<uint8_t>(a[i] ^ b[i]);
    return difference == 0;
}

struct TDerivedKeys {
    std::string Encryption;
    std::string Authentication;
};

TDerivedKeys DeriveKeys(std::string_view master) {
    return {HMACSHA256(master, kEncryptionLabel), HMACSHA256(master, kAuthenticationLabel)};
}

// The key file must be a regular file of this user that nobody else can read or write; a key that others
// could have read protects nothing, so it is refused rather than used.
void CheckKeyFileIsPrivate(const std::filesystem::path& path) {
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) Fail("The protection key " + path.string() + " cannot be read");
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        Fail("The protection key " + path.string() + " is not private to this user");
}

// The master key, or nullopt when the user has none yet.
std::optional<std::string> ReadMasterKey() {
    const auto bytes = ReadSettingsFile(HKEY_CURRENT_USER, kProtectionKeyFileName);
    if (!bytes) Fail("The protection key " + ProtectionKeyPath().string() + " cannot be read");
    if (bytes->empty()) return std::nullopt;
    CheckKeyFileIsPrivate(ProtectionKeyPath());
    if (bytes->size() != kMasterKeyBytes) Fail("The protection key " + ProtectionKeyPath().string() + " is damaged");
    return bytes;
}

std::string ReadOrMakeMasterKey() {
    if (auto key = ReadMasterKey()) return *key;
    // Under the file's lock: of two programs making a key at once, the second finds the first one's key.
    const bool made = RewriteSettingsFile(HKEY_CURRENT_USER, kProtectionKeyFileName, [](std::string& bytes) {
        if (!bytes.empty()) return false;
        bytes = RandomByteString(kMasterKeyBytes);
        return true;
    });
    if (auto key = ReadMasterKey()) return *key;
    Fail(made ? "The protection key cannot be read back" : "No protection key can be made in " +
                                                                 RegistryRootFolder(HKEY_CURRENT_USER).string());
}

// The tag covers the format version, the purpose and everything encrypted.
std::string TagOf(std::string_view authenticationKey, std::u16string_view purpose, std::string_view sealed) {
    const std::string purposeBytes = Utf16ToUtf8(purpose);
    std::string message(kTagVersion);
    const auto length = static_cast<uint32_t>(purposeBytes.size());
    for (int shift = 24; shift >= 0; shift -= 8) message.push_back(static_cast<char>((length >> shift) & 0xFF));
    message += purposeBytes;
    message += sealed;
    return HMACSHA256(authenticationKey, message);
}

}  // namespace

std::filesystem::path ProtectionKeyPath() {
    const std::filesystem::path folder = RegistryRootFolder(HKEY_CURRENT_USER);
    return folder.empty() ? folder : folder / kProtectionKeyFileName;
}

bool IsProtectedText(std::u16string_view Stored) { return Stored.starts_with(kProtectedPrefix); }

std::u16string ProtectText(std::u16string_view Text, std::u16string_view Purpose) {
    const TDerivedKeys keys = DeriveKeys(ReadOrMakeMasterKey());
    const std::string sealed = AESEncryptString(keys.Encryption, BytesOf(Text));
    if (sealed.empty()) Fail("The value cannot be encrypted");
    const std::string encoded = Base64Encode(sealed + TagOf(keys.Authentication, Purpose, sealed));
    return std::u16string(kProtectedPrefix) + Utf8ToUtf16(encoded);
}

std::u16string UnprotectText(std::u16string_view Stored, std::u16string_view Purpose) {
    if (!IsProtectedText(Stored)) return std::u16string(Stored);
    const std::u16string_view body = Stored.substr(kProtectedPrefix.size());
    if (body.size() > kMaxStoredChars) Fail("The protected value is damaged");
    const auto bytes = Base64Decode(body);
    if (!bytes || bytes->size() < kIVBytes + kBlockBytes + kTagBytes ||
        (bytes->size() - kIVBytes - kTagBytes) % kBlockBytes != 0)
        Fail("The protected value is damaged");
    const auto master = ReadMasterKey();
    if (!master) Fail("The protected value cannot be read: there is no protection key");
    const TDerivedKeys keys = DeriveKeys(*master);
    const std::string_view all(*bytes);
    const std::string_view sealed = all.substr(0, all.size() - kTagBytes);
    if (!SameBytes(TagOf(keys.Authentication, Purpose, sealed), all.substr(sealed.size())))
        Fail("The protected value does not check out; it was changed or belongs to another key");
    const std::string plain = AESDecryptString(keys.Encryption, sealed);
    // An empty result is a decryption failure unless the text was empty (one block of padding).
    if ((plain.empty() && sealed.size() != kIVBytes + kBlockBytes) || plain.size() % 2 != 0)
        Fail("The protected value is damaged");
    return TextOf(plain);
}

std::string HMACSHA256(std::string_view Key, std::string_view Data) {
    constexpr size_t kBlock = 64;
    std::string key = Key.size() > kBlock ? SHA256OfBytes(Key) : std::string(Key);
    key.resize(kBlock, '\0');
    std::string inner(kBlock, '\0'), outer(kBlock, '\0');
    for (size_t i = 0; i < kBlock; ++i) {
        inner[i] = static_cast<char>(key[i] ^ 0x36);
        outer[i] = static_cast<char>(key[i] ^ 0x5C);
    }
    return SHA256OfBytes(outer + SHA256OfBytes(inner + std::string(Data)));
}

}  // namespace brinvale
