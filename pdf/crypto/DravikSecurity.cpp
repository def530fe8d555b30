#include "pdf/crypto/DravikSecurity.h"

#include <string.h>  // explicit_bzero

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "pdf/core/DravikMath.h"
#include "pdf/crypto/DravikAES.h"
#include "pdf/crypto/DravikDigest.h"
#include "pdf/crypto/DravikEncrypt.h"
#include "pdf/crypto/DravikPasswordText.h"
#include "pdf/crypto/DravikSecurityKeys.h"
#include "platform/PlatformRandom.h"

namespace brinvale {
namespace {

const std::string ZeroIV(16, '\0');

// What each level writes and computes with.
struct TLevelEntries {
    int32_t Version;
    int32_t Revision;
    int32_t KeyLength;  // bits; also the /Length written, except at level 0
    uint8_t Method;
    const char* CFM;  // crypt filter method; none for the RC4 levels
    int32_t CFLength;  // bytes
};

constexpr TLevelEntries LevelEntries[4] = {
    {1, 2, 40, EncryptMethodRC4, nullptr, 0},
    {2, 3, 128, EncryptMethodRC4, nullptr, 0},
    {4, 4, 128, EncryptMethodAESV2, "AESV2", 16},
    // Revision 6, the standard form of AES-256: revision 5's single SHA-256 makes guessing passwords cheap.
    {5, 6, 256, EncryptMethodAESV3, "AESV3", 32},
};

void Wipe(std::string& s) {
    if (!s.empty()) explicit_bzero(s.data(), s.size());
}

// Writers differ in how long they make these strings: some drop trailing zero bytes, some pad. Every value
// is used at its standard length, cut or filled with zeros, so no length from a file decides a read.
std::string FitLength(std::string_view Value, size_t Length) {
    std::string fitted(Value.substr(0, Length));
    fitted.resize(Length, '\0');
    return fitted;
}

std::string LittleEndian32(int32_t Value) {
    const auto v = static_cast<uint32_t>(Value);
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
            static_cast<char>(v >> 24)};
}

int32_t FromLittleEndian32(std::string_view Bytes) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(Bytes[static_cast<size_t>(i)]);
    return static_cast<int32_t>(v);
}

// A number of the dictionary as an integer; absent, NaN or beyond 32 bits gives 0 (an unknown value).
int32_t RoundedInt(const std::optional<double>& Value) {
    if (!Value) return 0;
    return CheckedToInt<int32_t>(static_cast<double>(RoundHalfEven(*Value))).value_or(0);
}

// /P is a 32-bit field; some writers store it unsigned (4294967292 for -4), so it counts modulo 2^32.
int32_t PermissionInt(const std::optional<double>& Value) {
    if (!Value) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(RoundHalfEven(*Value))));
}

// The RC4 key lengths the PDF standard allows: whole bytes from 40 to 128 bits.
bool ValidRC4KeyLength(int64_t Bits) { return Bits % 8 == 0 && Bits >= 40 && Bits <= 128; }

// The crypt filter's /Length counts bytes; some writers put bits there instead. Only a value that is valid
// in bits and not in bytes is taken as bits.
int64_t CryptFilterKeyBits(const std::optional<double>& Length, int64_t Default) {
    if (!Length) return Default;
    const int64_t value = RoundedInt(Length);
    if (ValidRC4KeyLength(value * 8)) return value * 8;
    if (ValidRC4KeyLength(value)) return value;
    return value * 8;
}

// The AES key lengths only name the level; the key size follows from the cipher.
int32_t AESKeyLengthBits(const std::optional<double>& Length) {
    if (!Length) return 128;
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{RoundedInt(Length)} * 8, INT32_MIN, INT32_MAX));
}

uint8_t LevelOfRC4KeyLength(int32_t Bits) {
    if (Bits == 40) return 0;
    if (Bits > 40 && Bits < 128) return 5;
    return 1;
}

// The crypt filter of /CF that Name names; nothing when /CF has none of that name.
std::optional<TPDFCryptFilterEntries> FindCryptFilter(const TPDFEncryptDictionary& Dict, std::string_view Name) {
    if (Name == "StdCF" && Dict.HasStdCF) return TPDFCryptFilterEntries{"StdCF", Dict.StdCFAuthEvent, Dict.StdCFLength, Dict.StdCFCFM};
    for (const TPDFCryptFilterEntries& filter : Dict.OtherCryptFilters)
        if (filter.Name == Name) return filter;
    return std::nullopt;
}

// What /StrF, /StmF or /EFF asks of one kind of data: nothing (/Identity, also the default when the entry
// is absent), a named filter's method, or a filter that is not there.
struct TFilterUse {
    bool Identity = true;
    std::optional<TPDFCryptFilterEntries> Filter;  // set unless Identity; empty for a missing filter
};

TFilterUse UseOfFilter(const TPDFEncryptDictionary& Dict, const std::string& Name) {
    if (Name.empty() || Name == "Identity") return {};
    return {false, FindCryptFilter(Dict, Name)};
}

std::string MD5Bytes(std::string_view Data) { return MD5DigestToBytes(MD5OfString(Data)); }

}  // namespace

TPDFSecurityHandler::~TPDFSecurityHandler() {
    for (std::string* s : {&FileKey, &WorkingKey, &OwnerPassword, &UserPassword}) Wipe(*s);
}

// ---- Set-up ----

TPDFEncryptDictionary TPDFSecurityHandler::SetupEncryption(std::string_view Owner, std::string_view User,
                                                           uint8_t Level, uint8_t Basic, uint8_t Extended,
                                                           std::string_view ID0) {
    if (Level > 3) throw std::invalid_argument("Unknown encryption level");
    const TLevelEntries& entries = LevelEntries[Level];
    OwnerPassword = Owner;
    UserPassword = User;
    BasicPermissions = Basic & 15;
    ExtendedPermissions = Extended & 15;
    OwnerAuthenticated = true;
    UserAuthenticated = false;
    for (std::string* s : {&ComputedO, &ComputedU, &ComputedOE, &ComputedUE, &ComputedPerms}) s->clear();
    EncryptionLevel = Level;

    // The record describes the new dictionary at once, so the key computation sees its revision.
    const int32_t objectNumber = Encryption.EncryptObjectNumber;
    Encryption = TPDFEncryption{};
    Encryption.Present = true;
    Encryption.Loaded = true;
    Encryption.EncryptObjectNumber = objectNumber;
    Encryption.Version = entries.Version;
    Encryption.Revision = entries.Revision;
    Encryption.KeyLength = entries.KeyLength;
    Encryption.Method = entries.Method;

    ComputePermissionValue();
    ComputeKeys(ID0);
    FileKey = WorkingKey;

    Encryption.O = ComputedO;
    Encryption.U = ComputedU;
    Encryption.OE = ComputedOE;
    Encryption.UE = ComputedUE;
    Encryption.Perms = ComputedPerms;
    Encryption.P = Permissions;

    TPDFEncryptDictionary dict;
    dict.Filter = "Standard";
    dict.V = entries.Version;
    dict.R = entries.Revision;
    if (Level != 0) dict.Length = entries.KeyLength;
    if (entries.CFM) {
        dict.StrF = dict.StmF = "StdCF";
        dict.HasStdCF = true;
        dict.StdCFAuthEvent = "DocOpen";
        dict.StdCFLength = entries.CFLength;
        dict.StdCFCFM = entries.CFM;
    }
    dict.O = ComputedO;
    dict.U = ComputedU;
    dict.OE = ComputedOE;
    dict.UE = ComputedUE;
    dict.Perms = ComputedPerms;
    dict.P = Permissions;
    return dict;
}

// ---- Reading ----

void TPDFSecurityHandler::ReadEncryptDictionary(bool Present, int32_t ObjectNumber, const TPDFEncryptDictionary* Dict) {
    const uint8_t method = Encryption.Method;
    Encryption = TPDFEncryption{};
    Encryption.Method = method;
    Encryption.Loaded = true;
    Encryption.Present = Present;
    if (!Present) return;
    Encryption.EncryptObjectNumber = ObjectNumber;
    if (!Dict) return;
    if (Dict->Filter == "Standard") ReadStandardFilter(*Dict, RoundedInt(Dict->V), RoundedInt(Dict->R));
    SetPermissions(PermissionInt(Dict->P));
}

void TPDFSecurityHandler::StoreEncryptEntries(const TPDFEncryptDictionary& Dict, int32_t Version, int32_t Revision) {
    Encryption.Version = Version;
    Encryption.Revision = Revision;
    Encryption.O = Dict.O;
    Encryption.U = Dict.U;
    Encryption.P = PermissionInt(Dict.P);
}

void TPDFSecurityHandler::ReadStandardFilter(const TPDFEncryptDictionary& Dict, int32_t Version, int32_t Revision) {
    if ((Version == 1 || Version == 2) && (Revision == 2 || Revision == 3)) {
        // Revision 2 keys are 40 bits whatever /Length claims, as the PDF standard says. Any other length
        // opens: 41 to 127 bits give a key of that many whole bytes, anything else 16 bytes (the levels).
        const int64_t bits = (Revision == 3 && Dict.Length) ? RoundedInt(Dict.Length) : 40;
        StoreEncryptEntries(Dict, Version, Revision);
        Encryption.KeyLength = static_cast<int32_t>(bits);
        Encryption.Method = EncryptMethodRC4;
        EncryptionLevel = LevelOfRC4KeyLength(Encryption.KeyLength);
        return;
    }
    const bool aes256 = Version == 5 && (Revision == 5 || Revision == 6);
    if (!(Version == 4 && Revision == 4) && !aes256) return;
    if (Dict.EncryptMetadata) Encryption.EncryptMetadata = *Dict.EncryptMetadata;

    // Strings, streams and embedded files may each name a filter or /Identity; those that encrypt must
    // agree on one method, since the file key is one.
    const TFilterUse uses[3] = {UseOfFilter(Dict, Dict.StrF), UseOfFilter(Dict, Dict.StmF),
                                UseOfFilter(Dict, Dict.EFF.empty() ? Dict.StmF : Dict.EFF)};
    std::optional<TPDFCryptFilterEntries> method;
    for (const TFilterUse& use : uses) {
        if (use.Identity) continue;
        if (!use.Filter) return;  // a filter /CF does not hold
        if (method && (method->CFM != use.Filter->CFM || method->Length != use.Filter->Length)) return;
        method = use.Filter;
    }
    // Nothing encrypted at all: the passwords still count, with the file key of the usual method.
    if (!method) method = TPDFCryptFilterEntries{"Identity", {}, std::nullopt, aes256 ? "AESV3" : "AESV2"};

    if (aes256) {
        if (method->CFM != "AESV3") return;
        StoreEncryptEntries(Dict, Version, Revision);
        Encryption.OE = Dict.OE;
        Encryption.UE = Dict.UE;
        Encryption.Perms = Dict.Perms;
        Encryption.KeyLength = AESKeyLengthBits(method->Length);
        Encryption.Method = EncryptMethodAESV3;
        EncryptionLevel = 3;
    } else if (method->CFM == "AESV2") {
        StoreEncryptEntries(Dict, Version, Revision);
        Encryption.KeyLength = AESKeyLengthBits(method->Length);
        Encryption.Method = EncryptMethodAESV2;
        EncryptionLevel = 2;
    } else if (method->CFM == "V2") {
        // A filter without /Length takes the dictionary's (in bits), else 40 bits.
        const int64_t bits = CryptFilterKeyBits(method->Length, Dict.Length ? RoundedInt(Dict.Length) : 40);
        StoreEncryptEntries(Dict, Version, Revision);
        Encryption.KeyLength = static_cast<int32_t>(std::clamp<int64_t>(bits, INT32_MIN, INT32_MAX));
        Encryption.Method = EncryptMethodRC4;
        EncryptionLevel = LevelOfRC4KeyLength(Encryption.KeyLength);
    } else {
        return;  // /None or a method this handler does not know
    }
    Encryption.StringsInClear = uses[0].Identity;
    Encryption.StreamsInClear = uses[1].Identity;
    Encryption.EmbeddedFilesInClear = uses[2].Identity;
}

int TPDFSecurityHandler::GetEncryptionState() const {
    if (!Encryption.Present) return 0;
    return Encryption.Version != 0 ? 1 : 2;
}

bool TPDFSecurityHandler::IsDecryptable() const {
    return GetEncryptionState() == 1 && (UserAuthenticated || OwnerAuthenticated);
}

bool TPDFSecurityHandler::StreamStaysInClear(std::string_view StreamType) const {
    if (!Encryption.Present) return false;
    if (StreamType == "EmbeddedFile") return Encryption.EmbeddedFilesInClear;
    if (Encryption.StreamsInClear) return true;
    return !Encryption.EncryptMetadata && StreamType == "Metadata";
}

bool TPDFSecurityHandler::StringsStayInClear() const { return Encryption.Present && Encryption.StringsInClear; }

// ---- Keys ----

size_t TPDFSecurityHandler::RC4KeyBytes() const {
    switch (EncryptionLevel) {
        case 0: return 5;
        case 5: return static_cast<size_t>(std::clamp(Encryption.KeyLength / 8, 5, 16));
        default: return 16;
    }
}

bool TPDFSecurityHandler::LongForm() const { return EncryptionLevel != 0 || Encryption.Revision >= 3; }

void TPDFSecurityHandler::ComputeKeys(std::string_view ID0) {
    WorkingKey.clear();
    if (EncryptionLevel == 3) {
        Encryption.Method = EncryptMethodAESV3;
        ComputeKeysAES256();
        return;
    }
    const size_t keyBytes = RC4KeyBytes();
    const bool longForm = LongForm();
    if (ComputedO.empty()) {
        const std::string ownerKey =
            OwnerPasswordKey(OwnerPassword.empty() ? UserPassword : OwnerPassword, keyBytes, longForm);
        ComputedO = ComputeOwnerValue(ownerKey, UserPassword, longForm);
    }
    WorkingKey = FileKeyFromUserPassword(UserPassword, ComputedO, Permissions, ID0, Encryption.EncryptMetadata,
                                         keyBytes, longForm);
    ComputedU = ComputeUserValue(WorkingKey, ID0, longForm);
}

void TPDFSecurityHandler::ComputeKeysAES256() {
    const int32_t revision = Encryption.Revision;
    WorkingKey = RandomByteString(32);
    const std::string userSalts = RandomByteString(16);
    ComputedU = HashAES256Password(revision, UserPassword, userSalts.substr(0, 8), {}) + userSalts;
    ComputedUE = AESCBCEncryptBlocks(HashAES256Password(revision, UserPassword, userSalts.substr(8, 8), {}), ZeroIV,
                                     WorkingKey);

    // An empty owner password would let anyone in as the owner, past the user password; the lower levels
    // take the user password then, and so does this one.
    const std::string& owner = OwnerPassword.empty() ? UserPassword : OwnerPassword;
    const std::string ownerSalts = RandomByteString(16);
    ComputedO = HashAES256Password(revision, owner, ownerSalts.substr(0, 8), ComputedU) + ownerSalts;
    ComputedOE = AESCBCEncryptBlocks(HashAES256Password(revision, owner, ownerSalts.substr(8, 8), ComputedU), ZeroIV,
                                     WorkingKey);

    std::string perms = LittleEndian32(Permissions);
    perms.append(4, '\xFF');
    perms.push_back(Encryption.EncryptMetadata ? 'T' : 'F');
    perms.append("adb");
    perms.append(RandomByteString(4));
    ComputedPerms = AESCBCEncryptBlocks(WorkingKey, ZeroIV, perms);
}

std::string TPDFSecurityHandler::ComputeObjectKey(int32_t ObjectNumber, int32_t Generation) const {
    if (ObjectNumber == Encryption.EncryptObjectNumber || FileKey.empty()) return {};
    if (Encryption.Method == EncryptMethodAESV3) return FileKey;
    std::string input = FileKey;
    const auto number = static_cast<uint32_t>(ObjectNumber);
    const auto generation = static_cast<uint32_t>(Generation);
    for (int shift : {0, 8, 16}) input.push_back(static_cast<char>((number >> shift) & 0xFF));
    for (int shift : {0, 8}) input.push_back(static_cast<char>((generation >> shift) & 0xFF));
    if (Encryption.Method == EncryptMethodAESV2) input.append("sAlT");
    return MD5Bytes(input).substr(0, std::min<size_t>(FileKey.size() + 5, 16));
}

// ---- Passwords ----

std::optional<bool> TPDFSecurityHandler::PrepareCheck(std::u16string_view Password, std::string& Bytes) {
    Bytes = PasswordBytesForRevision(Password, Encryption.Revision);
    switch (GetEncryptionState()) {
        case 0: return Password.empty();
        case 2: return false;  // nothing of /O and /U was kept, so nothing can match
        default: break;
    }
    if (Encryption.Method == EncryptMethodAESV3)
        EncryptionLevel = 3;
    else if (Encryption.Method == EncryptMethodAESV2)
        EncryptionLevel = 2;
    else
        EncryptionLevel = LevelOfRC4KeyLength(Encryption.KeyLength);
    return std::nullopt;
}

bool TPDFSecurityHandler::UserValueMatches() const {
    // Revision 2 stores all 32 bytes of /U; later revisions only 16 that count.
    const size_t count = (Encryption.KeyLength == 40 && Encryption.Revision < 3) ? 32 : 16;
    const std::string u = FitLength(Encryption.U, 32);
    return ComputedU.size() >= count && ComputedU.compare(0, count, u, 0, count) == 0;
}

bool TPDFSecurityHandler::CheckUserPassword(std::u16string_view Password, std::string_view ID0) {
    std::string bytes;
    if (const auto answer = PrepareCheck(Password, bytes)) return *answer;
    if (EncryptionLevel == 3) return CheckUserAES256(bytes);
    if (CheckUserBytes(bytes, ID0)) return true;
    // Other writers hash the PDF standard's PDFDocEncoding, where "€" is A0 rather than Windows-1252's 80.
    const std::string docBytes = PasswordToPDFDocEncoding(Password);
    return docBytes != bytes && CheckUserBytes(docBytes, ID0);
}

bool TPDFSecurityHandler::CheckOwnerPassword(std::u16string_view Password, std::string_view ID0) {
    std::string bytes;
    if (const auto answer = PrepareCheck(Password, bytes)) return *answer;
    if (EncryptionLevel == 3) return CheckOwnerAES256(bytes);
    if (CheckOwnerBytes(bytes, ID0)) return true;
    const std::string docBytes = PasswordToPDFDocEncoding(Password);
    return docBytes != bytes && CheckOwnerBytes(docBytes, ID0);
}

bool TPDFSecurityHandler::CheckUserBytes(std::string_view Password, std::string_view ID0) {
    UserPassword = Password;
    OwnerPassword.clear();
    ComputedO = FitLength(Encryption.O, 32);
    ComputedU.clear();
    ComputeKeys(ID0);
    return UserValueMatches();
}

bool TPDFSecurityHandler::CheckOwnerBytes(std::string_view Password, std::string_view ID0) {
    // The owner password unlocks the user password kept in /O; that one then gives the file key.
    const std::string o = FitLength(Encryption.O, 32);
    const std::string ownerKey = OwnerPasswordKey(Password, RC4KeyBytes(), LongForm());
    OwnerPassword = Password;
    UserPassword = UserPasswordFromOwnerValue(ownerKey, o, LongForm());
    ComputedO = o;
    ComputedU.clear();
    ComputeKeys(ID0);
    return UserValueMatches();
}

bool TPDFSecurityHandler::CheckUserAES256(std::string_view Password) {
    const std::string u = FitLength(Encryption.U, 48);
    const int32_t revision = Encryption.Revision;
    const std::string_view validationSalt = std::string_view(u).substr(32, 8);
    if (HashAES256Password(revision, Password, validationSalt, {}) != std::string_view(u).substr(0, 32)) return false;
    const std::string key = HashAES256Password(revision, Password, std::string_view(u).substr(40, 8), {});
    WorkingKey = AESCBCDecryptBlocks(key, ZeroIV, FitLength(Encryption.UE, 32));
    ReadPermsEntry();
    return !WorkingKey.empty();
}

bool TPDFSecurityHandler::CheckOwnerAES256(std::string_view Password) {
    const std::string o = FitLength(Encryption.O, 48);
    const std::string u = FitLength(Encryption.U, 48);
    const int32_t revision = Encryption.Revision;
    const std::string_view validationSalt = std::string_view(o).substr(32, 8);
    if (HashAES256Password(revision, Password, validationSalt, u) != std::string_view(o).substr(0, 32)) return false;
    const std::string key = HashAES256Password(revision, Password, std::string_view(o).substr(40, 8), u);
    WorkingKey = AESCBCDecryptBlocks(key, ZeroIV, FitLength(Encryption.OE, 32));
    ReadPermsEntry();
    return !WorkingKey.empty();
}

void TPDFSecurityHandler::ReadPermsEntry() {
    if (Encryption.Perms.empty()) return;
    const std::string perms = AESCBCDecryptBlocks(WorkingKey, ZeroIV, FitLength(Encryption.Perms, 16));
    if (perms.size() == 16 && perms.compare(9, 3, "adb") == 0) Encryption.P = FromLittleEndian32(perms);
}

bool TPDFSecurityHandler::CheckPassword(std::u16string_view Password, std::string_view ID0) {
    UserAuthenticated = false;
    OwnerAuthenticated = false;
    if (CheckUserPassword(Password, ID0)) {
        UserAuthenticated = true;
    } else if (CheckOwnerPassword(Password, ID0)) {
        OwnerAuthenticated = true;
    } else {
        Wipe(FileKey);
        FileKey.clear();
        return false;
    }
    FileKey = WorkingKey;
    return true;
}

// ---- Permissions ----

void TPDFSecurityHandler::ComputePermissionValue() {
    int32_t p = -4;
    if (!(BasicPermissions & 1)) p &= ~4;
    if (!(BasicPermissions & 4)) p &= ~8;
    if (!(BasicPermissions & 2)) p &= ~16;
    if (!(BasicPermissions & 8)) p &= ~32;
    // Revision 2 has no extended permissions; their bits stay set.
    if (EncryptionLevel != 0) {
        if (!(ExtendedPermissions & 1)) p &= ~256;
        if (!(ExtendedPermissions & 2)) p &= ~512;
        if (!(ExtendedPermissions & 4)) p &= ~1024;
        if (!(ExtendedPermissions & 8)) p &= ~2048;
    }
    Permissions = p;
}

void TPDFSecurityHandler::SetPermissions(int32_t Value) {
    Permissions = Value;
    const auto bit = [Value](int32_t mask, uint8_t flag) { return (Value & mask) ? flag : uint8_t{0}; };
    BasicPermissions = bit(4, 1) | bit(16, 2) | bit(8, 4) | bit(32, 8);
    ExtendedPermissions = bit(256, 1) | bit(512, 2) | bit(1024, 4) | bit(2048, 8);
}

// ---- Strings and streams ----

std::string TPDFSecurityHandler::EncryptString(std::string_view Key, std::string_view Data) const {
    if (Key.empty()) return std::string(Data);
    return Encryption.Method != EncryptMethodRC4 ? AESEncryptString(Key, Data) : RC4Crypt(Key, Data);
}

std::string TPDFSecurityHandler::DecryptString(std::string_view Key, std::string_view Data) const {
    if (Key.empty() || !(UserAuthenticated || OwnerAuthenticated)) return std::string(Data);
    return Encryption.Method != EncryptMethodRC4 ? AESDecryptString(Key, Data) : RC4Crypt(Key, Data);
}

// ---- Packed permission value ----

int32_t PackPermissions(int32_t Print, int32_t Copy, int32_t Change, int32_t Annotate, int32_t FillForms,
                        int32_t Accessibility, int32_t Assemble, int32_t HighQualityPrint) {
    const int32_t flags[8] = {Print, Copy, Change, Annotate, FillForms, Accessibility, Assemble, HighQualityPrint};
    uint32_t low = 0;
    for (uint32_t i = 0; i < 8; ++i)
        if (flags[i] == 1) low |= 1u << i;
    return static_cast<int32_t>(low | ((low ^ PermissionCheckConstant) << 16));
}

std::optional<TPDFPermissionSets> UnpackPermissions(int32_t Packed) {
    const auto value = static_cast<uint32_t>(Packed);
    const uint32_t low = value & 0xFF;
    if (((value >> 16) & 0xFF) != (low ^ PermissionCheckConstant)) return std::nullopt;
    return TPDFPermissionSets{static_cast<uint8_t>(low & 15), static_cast<uint8_t>(low >> 4)};
}

}  // namespace brinvale
