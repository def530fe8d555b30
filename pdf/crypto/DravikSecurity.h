// The standard security handler of a PDF document, apart from the document: the settings read from
// /Encrypt, the keys, the password checks, the permission value and the cipher of one object's strings and
// streams. The document owns one TPDFSecurityHandler and turns its own objects into the plain values used
// here (TPDFEncryptDictionary) and back; nothing in this unit knows the object model.
//
// How the document drives it:
//   load:  ReadEncryptDictionary(trailer has /Encrypt, its object number, the dictionary's values);
//          CheckPassword(u"", ID0), then CheckPassword(Password, ID0); the load goes on when IsDecryptable().
//          Each object: Key = ComputeObjectKey(num, gen); when Key is not empty, every string and stream
//          data inside goes through DecryptString(Key, bytes), except streams for which
//          StreamStaysInClear(their /Type) holds, and strings when StringsStayInClear().
//   save:  the same with EncryptString for every object but the one numbered Encryption.EncryptObjectNumber.
//   setup: SetupEncryption(...) returns the new /Encrypt dictionary's values; the document writes them
//          as an indirect object and stores its number in Encryption.EncryptObjectNumber.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinvale {

// Ciphers of strings and streams (TPDFEncryption::Method).
inline constexpr uint8_t EncryptMethodRC4 = 0;
inline constexpr uint8_t EncryptMethodAESV2 = 1;  // AES-128
inline constexpr uint8_t EncryptMethodAESV3 = 2;  // AES-256

// The settings read from the /Encrypt dictionary.
struct TPDFEncryption {
    bool Present = false;  // the trailer has an /Encrypt entry
    bool Loaded = false;   // the fields below reflect the trailer's current /Encrypt entry
    int32_t KeyLength = 0;  // file key length in bits
    int32_t Revision = 0;   // /R
    int32_t Version = 0;    // /V; stays 0 for a dictionary the handler does not handle
    std::string O, U, OE, UE, Perms;  // as read; empty when absent
    int32_t P = 0;                    // /P as read
    uint8_t Method = EncryptMethodRC4;
    int32_t EncryptObjectNumber = 0;  // the indirect object holding /Encrypt; 0 when the dictionary is direct
    bool EncryptMetadata = true;      // /EncryptMetadata; true unless the dictionary says false
    // Data whose crypt filter is /Identity, which leaves it as it is: strings (/StrF), streams (/StmF) and
    // embedded files (/EFF, else as /StmF).
    bool StringsInClear = false;
    bool StreamsInClear = false;
    bool EmbeddedFilesInClear = false;
};

// One crypt filter of an /Encrypt dictionary's /CF.
struct TPDFCryptFilterEntries {
    std::string Name;
    std::string AuthEvent;          // name
    std::optional<double> Length;   // number
    std::string CFM;                // name
};

// The entries of an /Encrypt dictionary as plain values, both ways: the document fills one from the
// dictionary it reads (a member it does not find, or finds with another type, stays empty), and
// SetupEncryption returns one for the dictionary to write. Written in this order: /Filter, /V, /R,
// /Length, /StrF, /StmF, /CF << /StdCF << /AuthEvent /Length /CFM >> >>, /O, /U, /OE, /UE, /Perms, /P,
// each only when it has a value (byte strings as hexadecimal strings, the rest as names and numbers).
struct TPDFEncryptDictionary {
    std::string Filter;                    // name
    std::optional<double> V, R, Length;    // numbers
    std::string StrF, StmF, EFF;           // names; /EFF is only read
    bool HasStdCF = false;                 // /CF is a dictionary holding a dictionary /StdCF
    std::string StdCFAuthEvent;            // name
    std::optional<double> StdCFLength;     // number
    std::string StdCFCFM;                  // name
    // Read only: the other crypt filters of /CF that are dictionaries (StdCF is the fields above).
    std::vector<TPDFCryptFilterEntries> OtherCryptFilters;
    std::string O, U, OE, UE, Perms;       // byte strings
    std::optional<double> P;               // number
    std::optional<bool> EncryptMetadata;   // boolean; never written by SetupEncryption
};

class TPDFSecurityHandler {
public:
    TPDFSecurityHandler() = default;
    TPDFSecurityHandler(const TPDFSecurityHandler&) = default;
    TPDFSecurityHandler& operator=(const TPDFSecurityHandler&) = default;
    TPDFSecurityHandler(TPDFSecurityHandler&&) = default;
    TPDFSecurityHandler& operator=(TPDFSecurityHandler&&) = default;
    // Wipes the keys and passwords it holds, so they do not linger in freed memory after the document.
    ~TPDFSecurityHandler();

    TPDFEncryption Encryption;
    bool UserAuthenticated = false;   // the last check matched the user password
    bool OwnerAuthenticated = false;  // the last check matched the owner password, or encryption was set up
    std::string FileKey;     // the key in force: set by a successful check and by set-up, emptied by a failed check
    std::string WorkingKey;  // the key of the latest key computation
    int32_t Permissions = 0;           // the /P value in force
    uint8_t BasicPermissions = 0;      // bit 0 print, 1 copy, 2 change, 3 annotate
    uint8_t ExtendedPermissions = 0;   // bit 0 fill forms, 1 accessibility, 2 assemble, 3 high-quality print
    // 0 RC4 40-bit, 1 RC4 128-bit, 2 AES-128, 3 AES-256, 5 RC4 of 41 to 127 bits, keyed with
    // its whole bytes (read only).
    uint8_t EncryptionLevel = 0;
    std::string ComputedO, ComputedU, ComputedOE, ComputedUE, ComputedPerms;
    // Bytes as the algorithms take them: Windows-1252 (or PDFDocEncoding, for a file that took it) below
    // level 3, UTF-8 at level 3.
    std::string OwnerPassword, UserPassword;

    // ---- Set-up ----

    // Encryption of the whole document at Level 0..3 (PasswordBytesForLevel gives the password bytes) with
    // the basic and extended permission sets; ID0 is the first string of the trailer's /ID (the document
    // creates /ID first). Afterwards the handler is as after opening with the owner password, and the
    // record describes the returned dictionary (EncryptObjectNumber is the document's to set). At level 3
    // an empty owner password is replaced by the user password. Throws std::invalid_argument for another
    // Level and EOSError when the system has no random bytes for level 3.
    TPDFEncryptDictionary SetupEncryption(std::string_view Owner, std::string_view User, uint8_t Level,
                                          uint8_t Basic, uint8_t Extended, std::string_view ID0);

    // ---- Reading ----

    // Fills Encryption from the trailer's /Encrypt: Present tells whether the trailer has the entry,
    // ObjectNumber is the referenced object's number (0 for a direct dictionary) and Dict its values, null
    // when the entry is no dictionary. A dictionary the handler cannot use leaves Version 0. /P then sets
    // the permissions (a /P above 2^31, as some writers store it, counts modulo 2^32).
    void ReadEncryptDictionary(bool Present, int32_t ObjectNumber, const TPDFEncryptDictionary* Dict);

    // 0 not encrypted, 1 encrypted in a way the handler opens, 2 encrypted otherwise.
    int GetEncryptionState() const;
    // Encrypted in a way the handler opens, and a password matched (or encryption was set up).
    bool IsDecryptable() const;
    // Whether a stream whose /Type is StreamType is stored unencrypted: every stream under an /Identity
    // stream filter, an embedded file under an /Identity /EFF, the metadata stream of a file whose
    // /EncryptMetadata is false.
    bool StreamStaysInClear(std::string_view StreamType) const;
    // Whether strings are stored unencrypted (an /Identity string filter).
    bool StringsStayInClear() const;

    // ---- Keys ----

    // WorkingKey, ComputedO (when empty) and ComputedU from the passwords, Permissions and the record
    // (levels 0, 1, 2, 5), or the AES-256 values (level 3) of the record's revision.
    void ComputeKeys(std::string_view ID0);
    // AES-256: a new random file key, /U, /UE, /O, /OE and /Perms, hashed as the record's revision (5 or 6)
    // says; the set-up writes revision 6.
    void ComputeKeysAES256();
    // The key of one indirect object: empty for the /Encrypt object itself and while no password matched;
    // FileKey for AES-256; otherwise from MD5 of FileKey, number and generation (and "sAlT" for AES-128).
    std::string ComputeObjectKey(int32_t ObjectNumber, int32_t Generation) const;

    // ---- Passwords ----

    // A password checked against the document's entries; ID0 is the first string of the trailer's /ID.
    // An unencrypted document accepts the empty password only; one the handler cannot open accepts none.
    // Below revision 5 the Windows-1252 bytes are tried first (what this engine writes), then the
    // PDFDocEncoding bytes (what other writers hash) when they differ.
    bool CheckUserPassword(std::u16string_view Password, std::string_view ID0);
    bool CheckOwnerPassword(std::u16string_view Password, std::string_view ID0);
    // The user check, then the owner check; sets the two flags and FileKey. True when either matched.
    bool CheckPassword(std::u16string_view Password, std::string_view ID0);

    // ---- Permissions ----

    // Permissions from BasicPermissions, ExtendedPermissions and EncryptionLevel.
    void ComputePermissionValue();
    // Permissions and both permission sets from a /P value.
    void SetPermissions(int32_t Value);

    // ---- Strings and streams ----

    // One string, or one stream's stored (still encoded) bytes, under an object key: AES with a random IV
    // and padding for AESV2/AESV3, RC4 otherwise. An empty Key leaves the data as it is.
    std::string EncryptString(std::string_view Key, std::string_view Data) const;
    // The reverse; unchanged data while no password matched or with an empty Key. AES data whose padding
    // is wrong come back empty.
    std::string DecryptString(std::string_view Key, std::string_view Data) const;

private:
    size_t RC4KeyBytes() const;
    bool LongForm() const;
    // The common start of both checks: the converted password, or the answer when there is nothing to check.
    std::optional<bool> PrepareCheck(std::u16string_view Password, std::string& Bytes);
    bool UserValueMatches() const;
    // The checks of revisions 2 to 4 on password bytes as they are hashed.
    bool CheckUserBytes(std::string_view Password, std::string_view ID0);
    bool CheckOwnerBytes(std::string_view Password, std::string_view ID0);
    bool CheckUserAES256(std::string_view Password);
    bool CheckOwnerAES256(std::string_view Password);
    void ReadPermsEntry();
    void StoreEncryptEntries(const TPDFEncryptDictionary& Dict, int32_t Version, int32_t Revision);
    void ReadStandardFilter(const TPDFEncryptDictionary& Dict, int32_t Version, int32_t Revision);
};

// ---- The packed permission value of the program's encryption command ----

// Bits 0..7: print, copy, change, annotate, fill forms, accessibility, assemble, high-quality print;
// bits 16..23: bits 0..7 XORed with this constant, so a value with a stray bit is refused.
inline constexpr uint32_t PermissionCheckConstant = 0x5A;

// Each argument counts as allowed when it equals 1.
int32_t PackPermissions(int32_t Print, int32_t Copy, int32_t Change, int32_t Annotate, int32_t FillForms,
                        int32_t Accessibility, int32_t Assemble, int32_t HighQualityPrint);

struct TPDFPermissionSets {
    uint8_t Basic = 0;     // bits 0..3 of the packed value
    uint8_t Extended = 0;  // bits 4..7
};

// The two permission sets, or nothing when the check byte does not belong to the low byte.
std::optional<TPDFPermissionSets> UnpackPermissions(int32_t Packed);

}  // namespace brinvale
