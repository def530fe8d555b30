/*
 * Tests the PDF standard security handler in both directions. They read /Encrypt dictionaries into
 * a TPDFSecurityHandler, write new ones with SetupEncryption and read them back, check passwords,
 * pack and unpack permissions, derive per-object keys, encrypt and decrypt strings, and cover the
 * low-level key algorithms. Most tests follow one order: Read or SetupEncryption first, then
 * CheckPassword (which fills FileKey and the authenticated flags), then ComputeObjectKey with
 * EncryptString or DecryptString. Where a test needs a key without a matching password, it sets
 * FileKey directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>

#include "crypto/CipherTestSupport.h"
#include "crypto/SecurityTestSupport.h"
#include "pdf/crypto/DravikPasswordText.h"
#include "pdf/crypto/DravikSecurity.h"
#include "pdf/crypto/DravikSecurityKeys.h"

namespace brinvale {
namespace {

using namespace securitytest;

// The 16-byte file identifier that every set-up and password check in this file passes. Writer and
// reader use the same one, so keys derived from it agree.
const std::string ID0 = FromHex("0123456789abcdeffedcba9876543210");

// Builds a Standard-filter dictionary with 32-byte /O and /U made of one repeated letter, and /P
// of -4. /Length is optional so the absent case can be read. No test here expects a password to
// match these /O and /U values.
TPDFEncryptDictionary RC4Dictionary(double V, double R, std::optional<double> Length) {
    TPDFEncryptDictionary d;
    d.Filter = "Standard";
    d.V = V;
    d.R = R;
    d.Length = Length;
    d.O = std::string(32, 'o');
    d.U = std::string(32, 'u');
    d.P = -4;
    return d;
}

// Starts from an RC4 dictionary with /Length 128 and routes both strings and streams through StdCF
// with the given method and length. It adds 32-byte /OE and /UE and a 16-byte /Perms, so the V5
// cases carry every entry that revisions 5 and 6 read.
TPDFEncryptDictionary CryptFilterDictionary(double V, double R, const std::string& CFM, std::optional<double> CFLength) {
    TPDFEncryptDictionary d = RC4Dictionary(V, R, 128);
    d.StrF = d.StmF = "StdCF";
    d.HasStdCF = true;
    d.StdCFCFM = CFM;
    d.StdCFLength = CFLength;
    d.OE = d.UE = std::string(32, 'e');
    d.Perms = std::string(16, 'p');
    return d;
}

// Passes true for "entry present". The default object number 9 is the EncryptObjectNumber the
// first test expects back.
TPDFSecurityHandler Read(const TPDFEncryptDictionary& d, int32_t objectNumber = 9) {
    TPDFSecurityHandler h;
    h.ReadEncryptDictionary(true, objectNumber, &d);
    return h;
}

// ---- Reading the dictionary ----

TEST(ReadEncryptDictionary, WhatEachDictionaryReadsAs) {
    // Takes the dictionary by value, applies the change and returns the copy, so a case can be a
    // small variation of a base dictionary built inline.
    const auto with = [](TPDFEncryptDictionary d, const std::function<void(TPDFEncryptDictionary&)>& change) {
        change(d);
        return d;
    };
    // State is GetEncryptionState: 1 for readable and 2 for refused, as these cases show. Method
    // reads 0 for V2, 1 for AESV2 and 2 for AESV3. Level is 0 for 40-bit RC4, 1 for 128-bit and
    // out-of-range RC4, 2 for AES-128, 3 for AES-256, and 5 for RC4 lengths of 41 to 127 bits.
    const struct {
        const char* Name;
        TPDFEncryptDictionary Dict;
        int State;
        int32_t KeyLength;
        uint8_t Method, Level;
    } cases[] = {
        {"V2 without /Length", RC4Dictionary(2, 3, std::nullopt), 1, 40, 0, 0},
        {"V2 128", RC4Dictionary(2, 3, 128), 1, 128, 0, 1},
        {"V2 56", RC4Dictionary(2, 3, 56), 1, 56, 0, 5},
        {"V1 R3 with /Length", RC4Dictionary(1, 3, 40), 1, 40, 0, 0},
        {"R2 is 40 bits whatever /Length says", RC4Dictionary(2, 2, 128), 1, 40, 0, 0},
        {"V rounds like a number", RC4Dictionary(2.2, 3, 128), 1, 128, 0, 1},
        // Lengths the PDF standard does not allow still open: 41 to 127 bits as that many whole bytes,
        // anything else as 16 bytes.
        {"/Length not whole bytes", RC4Dictionary(2, 3, 44), 1, 44, 0, 5},
        {"/Length too long for RC4", RC4Dictionary(2, 3, 256), 1, 256, 0, 1},
        {"/Length 0", RC4Dictionary(2, 3, 0), 1, 0, 0, 1},
        {"/Length negative", RC4Dictionary(2, 3, -40), 1, -40, 0, 1},
        {"/Length huge", RC4Dictionary(2, 3, 1e300), 1, 0, 0, 1},
        {"V3", RC4Dictionary(3, 3, 128), 2, 0, 0, 0},
        {"V2 R4", RC4Dictionary(2, 4, 128), 2, 0, 0, 0},
        {"R unknown", RC4Dictionary(2, 7, 128), 2, 0, 0, 0},
        {"another filter", with(RC4Dictionary(2, 3, 128), [](auto& d) { d.Filter = "FooSecurity"; }), 2, 0, 0, 0},
        {"V4 V2 in bytes", CryptFilterDictionary(4, 4, "V2", 16), 1, 128, 0, 1},
        {"V4 V2 of 5 bytes", CryptFilterDictionary(4, 4, "V2", 5), 1, 40, 0, 0},
        {"V4 V2 without /Length takes the dictionary's", CryptFilterDictionary(4, 4, "V2", std::nullopt), 1, 128, 0, 1},
        {"V4 V2 without any /Length",
         with(CryptFilterDictionary(4, 4, "V2", std::nullopt), [](auto& d) { d.Length.reset(); }), 1, 40, 0, 0},
        {"V4 V2 in bits", CryptFilterDictionary(4, 4, "V2", 128), 1, 128, 0, 1},
        {"V4 V2 of 17 bytes", CryptFilterDictionary(4, 4, "V2", 17), 1, 136, 0, 1},
        {"V4 AESV2", CryptFilterDictionary(4, 4, "AESV2", 16), 1, 128, 1, 2},
        {"V4 AESV2 without /Length", CryptFilterDictionary(4, 4, "AESV2", std::nullopt), 1, 128, 1, 2},
        {"V4 None", CryptFilterDictionary(4, 4, "None", 16), 2, 0, 0, 0},
        {"V4 AESV3", CryptFilterDictionary(4, 4, "AESV3", 32), 2, 0, 0, 0},
        {"V4 strings in clear", with(CryptFilterDictionary(4, 4, "AESV2", 16), [](auto& d) { d.StrF = "Identity"; }),
         1, 128, 1, 2},
        {"V4 nothing encrypted",
         with(CryptFilterDictionary(4, 4, "V2", 16), [](auto& d) { d.StrF = d.StmF = "Identity"; }), 1, 128, 1, 2},
        {"V4 a filter of another name",
         with(CryptFilterDictionary(4, 4, "AESV2", 16), [](auto& d) {
             // The filter named by /StrF and /StmF decides the method and length, even though
             // /StdCF says AESV2. Here that is 5 bytes of V2, which reads as 40-bit RC4 at level
             // 0.
             d.StrF = d.StmF = "Mine";
             d.OtherCryptFilters.push_back({"Mine", "DocOpen", 5, "V2"});
         }), 1, 40, 0, 0},
        {"V4 a filter /CF does not hold", with(CryptFilterDictionary(4, 4, "AESV2", 16), [](auto& d) { d.StmF = "Gone"; }),
         2, 0, 0, 0},
        {"V4 filters of two methods",
         with(CryptFilterDictionary(4, 4, "AESV2", 16), [](auto& d) {
             // Strings go through a V2 filter while streams stay on AESV2. Two methods in one file
             // are refused, so this case is expected to read as state 2.
             d.StrF = "Mine";
             d.OtherCryptFilters.push_back({"Mine", "DocOpen", 16, "V2"});
         }), 2, 0, 0, 0},
        {"V4 without /StdCF", with(CryptFilterDictionary(4, 4, "AESV2", 16), [](auto& d) { d.HasStdCF = false; }),
         2, 0, 0, 0},
        {"V5 R5", CryptFilterDictionary(5, 5, "AESV3", 32), 1, 256, 2, 3},
        {"V5 R6", CryptFilterDictionary(5, 6, "AESV3", 32), 1, 256, 2, 3},
        {"V5 AESV2", CryptFilterDictionary(5, 6, "AESV2", 16), 2, 0, 0, 0},
        {"V5 R4", CryptFilterDictionary(5, 4, "AESV3", 32), 2, 0, 0, 0},
    };
    // SCOPED_TRACE attaches the case name to any failure. Even a refused dictionary sets Present,
    // the object number and Permissions.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPDFSecurityHandler h = Read(c.Dict);
        EXPECT_EQ(h.GetEncryptionState(), c.State);
        EXPECT_TRUE(h.Encryption.Present);
        EXPECT_EQ(h.Encryption.EncryptObjectNumber, 9);
        EXPECT_EQ(h.Permissions, -4);  // /P counts whatever the filter
        // A refused dictionary must leave Version at 0 and /O and /U empty, so no later password
        // check can work on half-read data.
        if (c.State != 1) {
            EXPECT_EQ(h.Encryption.Version, 0);
            EXPECT_TRUE(h.Encryption.O.empty() && h.Encryption.U.empty());
            continue;
        }
        EXPECT_EQ(h.Encryption.KeyLength, c.KeyLength);
        EXPECT_EQ(h.Encryption.Method, c.Method);
        EXPECT_EQ(h.EncryptionLevel, c.Level);
        EXPECT_EQ(h.Encryption.O, c.Dict.O);
        EXPECT_EQ(h.Encryption.U, c.Dict.U);
        // /OE is kept only at level 3, the only level that uses it.
        EXPECT_EQ(h.Encryption.OE.empty(), c.Level != 3);
    }
}

// /Identity leaves one kind of data as it is: strings (/StrF), streams (/StmF) or embedded files (/EFF,
// which follows /StmF when absent). A missing /StrF or /StmF is /Identity too.
TEST(ReadEncryptDictionary, IdentityFiltersLeaveTheirDataInClear) {
    // An empty EFF string means the entry is absent, so it follows /StmF. An empty StrF is a
    // missing /StrF, which reads as /Identity.
    const struct {
        const char *StrF, *StmF, *EFF;
        bool Strings, Streams, Files;
    } cases[] = {
        {"StdCF", "StdCF", "", false, false, false},
        {"Identity", "StdCF", "", true, false, false},
        {"StdCF", "Identity", "", false, true, true},
        {"StdCF", "StdCF", "Identity", false, false, true},
        {"StdCF", "Identity", "StdCF", false, true, false},
        {"", "StdCF", "", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.StrF) + " " + c.StmF + " " + c.EFF);
        TPDFEncryptDictionary d = CryptFilterDictionary(4, 4, "AESV2", 16);
        d.StrF = c.StrF;
        d.StmF = c.StmF;
        d.EFF = c.EFF;
        const TPDFSecurityHandler h = Read(d);
        ASSERT_EQ(h.GetEncryptionState(), 1);
        EXPECT_EQ(h.StringsStayInClear(), c.Strings);
        // Streams with no subtype and streams of any subtype other than EmbeddedFile and Metadata
        // follow /StmF.
        EXPECT_EQ(h.StreamStaysInClear("XObject"), c.Streams);
        EXPECT_EQ(h.StreamStaysInClear(""), c.Streams);
        // Embedded files follow /EFF when it is given and /StmF otherwise, as the fourth and fifth
        // cases show.
        EXPECT_EQ(h.StreamStaysInClear("EmbeddedFile"), c.Files);
    }
}

// An absent entry gives state 0, marks the encryption as loaded, and accepts only the empty
// password as a match.
TEST(ReadEncryptDictionary, AbsentEntryAndNonDictionary) {
    TPDFSecurityHandler h;
    h.ReadEncryptDictionary(false, 0, nullptr);
    EXPECT_EQ(h.GetEncryptionState(), 0);
    EXPECT_TRUE(h.Encryption.Loaded);
    EXPECT_TRUE(h.CheckPassword(u"", ID0));
    EXPECT_FALSE(h.CheckPassword(u"x", ID0));

    // The same handler is read again with the entry present but no dictionary. This gives state 2,
    // and the second read replaces the first one's state. No password passes, and the handler
    // reports itself not decryptable.
    h.ReadEncryptDictionary(true, 4, nullptr);
    EXPECT_EQ(h.GetEncryptionState(), 2);
    EXPECT_EQ(h.Encryption.EncryptObjectNumber, 4);
    for (const std::u16string pw : {u"", u"x"}) {
        EXPECT_FALSE(h.CheckPassword(pw, ID0));
        EXPECT_FALSE(h.IsDecryptable());
    }
}

// Under /EncryptMetadata false only the "Metadata" subtype stays in clear. Other streams are still
// encrypted.
TEST(ReadEncryptDictionary, EncryptMetadataFalseKeepsTheMetadataStreamInClear) {
    auto d = CryptFilterDictionary(4, 4, "AESV2", 16);
    EXPECT_FALSE(Read(d).StreamStaysInClear("Metadata"));
    d.EncryptMetadata = false;
    const TPDFSecurityHandler h = Read(d);
    EXPECT_FALSE(h.Encryption.EncryptMetadata);
    EXPECT_TRUE(h.StreamStaysInClear("Metadata"));
    EXPECT_FALSE(h.StreamStaysInClear("XObject"));
    EXPECT_FALSE(h.StreamStaysInClear(""));
}

// /P arrives as a double and ends up as a signed 32-bit value. For example, 4294967292 is 2^32 - 4
// and reads as -4, and -3.6 also gives -4.
TEST(ReadEncryptDictionary, PermissionValueWrapsTo32Bits) {
    const struct {
        double P;
        int32_t Expected;
    } cases[] = {{-4, -4}, {4294967292.0, -4}, {-3904, -3904}, {4294963392.0, -3904}, {-3.6, -4}, {2147483647, 2147483647}};
    for (const auto& c : cases) {
        auto d = RC4Dictionary(2, 3, 128);
        d.P = c.P;
        EXPECT_EQ(Read(d).Permissions, c.Expected) << c.P;
    }
}

// ---- Setting up ----

TEST(SetupEncryption, DictionaryOfEachLevel) {
    // OU is 48 at level 3, against 32 below it. Level 0 writes no /Length, which reads back as 40
    // bits. /Perms is written only alongside /OE and /UE.
    const struct {
        uint8_t Level;
        double V, R;
        std::optional<double> Length;
        const char* CFM;
        double CFLength;
        size_t OU, Salts;  // length of /O and /U, and of /OE and /UE (0: absent)
    } cases[] = {
        {0, 1, 2, std::nullopt, "", 0, 32, 0},
        {1, 2, 3, 128, "", 0, 32, 0},
        {2, 4, 4, 128, "AESV2", 16, 32, 0},
        {3, 5, 6, 256, "AESV3", 32, 48, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Level));
        TPDFSecurityHandler h;
        // The arguments are owner password, user password, level, basic permissions, extended
        // permissions and file identifier. Basic and extended sets of 15 give /P of -4, as in the
        // permissions table below.
        const TPDFEncryptDictionary d = h.SetupEncryption("owner", "user", c.Level, 15, 15, ID0);
        EXPECT_EQ(d.Filter, "Standard");
        EXPECT_EQ(d.V, c.V);
        EXPECT_EQ(d.R, c.R);
        EXPECT_EQ(d.Length, c.Length);
        EXPECT_EQ(d.HasStdCF, *c.CFM != 0);
        if (d.HasStdCF) {
            EXPECT_EQ(d.StrF, "StdCF");
            EXPECT_EQ(d.StmF, "StdCF");
            EXPECT_EQ(d.StdCFAuthEvent, "DocOpen");
            EXPECT_EQ(d.StdCFCFM, c.CFM);
            EXPECT_EQ(d.StdCFLength, c.CFLength);
        }
        EXPECT_EQ(d.O.size(), c.OU);
        EXPECT_EQ(d.U.size(), c.OU);
        EXPECT_EQ(d.OE.size(), c.Salts);
        EXPECT_EQ(d.UE.size(), c.Salts);
        EXPECT_EQ(d.Perms.size(), c.Salts ? 16u : 0u);
        EXPECT_EQ(d.P, -4);
        EXPECT_FALSE(d.EncryptMetadata);
        // The file key is 5 bytes (40 bits) at level 0, 32 at level 3 and 16 otherwise.
        EXPECT_EQ(h.FileKey.size(), c.Level == 0 ? 5u : c.Level == 3 ? 32u : 16u);
        // After set-up the handler counts as owner-authenticated and decryptable, so it can
        // encrypt objects without a password check.
        EXPECT_TRUE(h.OwnerAuthenticated);
        EXPECT_FALSE(h.UserAuthenticated);
        EXPECT_EQ(h.GetEncryptionState(), 1);
        EXPECT_TRUE(h.IsDecryptable());
    }
    TPDFSecurityHandler h;
    // Only levels 0 to 3 can be written, even though reading maps some RC4 lengths to level 5.
    EXPECT_THROW(h.SetupEncryption("o", "u", 4, 15, 15, ID0), std::invalid_argument);
}

// What set-up writes opens again with either password, and objects encrypted by the writer decrypt.
TEST(SetupEncryption, RoundTripThroughTheDictionary) {
    // The pairs cover an empty user password, an empty owner password, equal passwords and
    // characters outside Latin-1.
    const std::pair<std::u16string, std::u16string> passwords[] = {
        {u"owner", u"user"}, {u"owner", u""}, {u"same", u"same"}, {u"", u"user"}, {u"\u00d8wn\u00e9r", u"p\u00e4ss\u20ac"}};
    for (uint8_t level = 0; level <= 3; ++level) {
        for (const auto& [owner, user] : passwords) {
            // The trace shows the password lengths rather than the text.
            SCOPED_TRACE(::testing::Message() << "level " << int(level) << ", passwords " << owner.size() << "/" << user.size());
            TPDFSecurityHandler writer;
            // The writer's /Encrypt object number 7 matches the one given to Read, so object 3 is
            // an ordinary object and gets a real key on both sides.
            writer.Encryption.EncryptObjectNumber = 7;
            // The writer takes bytes produced by PasswordBytesForLevel, while the reader takes the
            // UTF-16 text. This checks that both sides convert a password the same way at each
            // level.
            const auto dict = writer.SetupEncryption(PasswordBytesForLevel(owner, level),
                                                     PasswordBytesForLevel(user, level), level, 5, 10, ID0);
            const std::string stored = writer.EncryptString(writer.ComputeObjectKey(3, 0), "page content");

            TPDFSecurityHandler reader = Read(dict, 7);
            ASSERT_TRUE(reader.CheckPassword(user, ID0));
            EXPECT_TRUE(reader.UserAuthenticated);
            EXPECT_EQ(reader.FileKey, writer.FileKey);
            EXPECT_EQ(reader.DecryptString(reader.ComputeObjectKey(3, 0), stored), "page content");
            EXPECT_EQ(reader.BasicPermissions, 5);
            // Level 0 has no room for the extended set: the table below gives -64 for both 0 and
            // 15 extended. So 10 is written but 15 is read back.
            EXPECT_EQ(reader.ExtendedPermissions, level == 0 ? 15 : 10);

            reader = Read(dict, 7);
            if (owner.empty()) {
                // The user password stands in for an empty owner password; the empty one opens nothing.
                EXPECT_FALSE(reader.CheckOwnerPassword(u"", ID0));
                EXPECT_TRUE(reader.CheckOwnerPassword(user, ID0));
            } else {
                ASSERT_TRUE(reader.CheckPassword(owner, ID0));
                // When both passwords are equal, the match counts as the user's and
                // OwnerAuthenticated stays false.
                EXPECT_EQ(reader.OwnerAuthenticated, owner != user);
                EXPECT_EQ(reader.FileKey, writer.FileKey);
            }

            // A fresh reader each time keeps an earlier successful check from carrying over.
            reader = Read(dict, 7);
            EXPECT_FALSE(reader.CheckPassword(u"intruder", ID0));
            EXPECT_TRUE(reader.FileKey.empty());
            // A failed check leaves FileKey empty, and DecryptString then hands the data back
            // unchanged.
            EXPECT_EQ(reader.DecryptString(reader.ComputeObjectKey(3, 0), stored), stored);
        }
    }
}

// At level 3 an empty owner password is replaced by the user password. The empty string therefore
// passes neither check, and "user" passes the owner check.
TEST(SetupEncryption, Aes256EmptyOwnerPasswordIsTheUserPassword) {
    TPDFSecurityHandler writer;
    const auto dict = writer.SetupEncryption("", "user", 3, 15, 15, ID0);
    TPDFSecurityHandler reader = Read(dict);
    EXPECT_FALSE(reader.CheckOwnerPassword(u"", ID0));
    EXPECT_FALSE(reader.CheckPassword(u"", ID0));
    EXPECT_TRUE(reader.CheckOwnerPassword(u"user", ID0));
}

// The same inputs at level 3 give different keys, /O, /U, /OE, /UE and /Perms on each call. Both
// results still open with both passwords.
TEST(SetupEncryption, Aes256DrawsNewKeysAndSaltsEveryTime) {
    TPDFSecurityHandler a, b;
    const auto first = a.SetupEncryption("owner", "user", 3, 15, 15, ID0);
    const auto second = b.SetupEncryption("owner", "user", 3, 15, 15, ID0);
    EXPECT_NE(a.FileKey, b.FileKey);
    EXPECT_NE(first.O, second.O);
    EXPECT_NE(first.U, second.U);
    EXPECT_NE(first.OE, second.OE);
    EXPECT_NE(first.UE, second.UE);
    EXPECT_NE(first.Perms, second.Perms);
    for (const auto* dict : {&first, &second}) {
        TPDFSecurityHandler reader = Read(*dict);
        EXPECT_TRUE(reader.CheckPassword(u"user", ID0));
        EXPECT_TRUE(reader.CheckPassword(u"owner", ID0) && reader.OwnerAuthenticated);
    }
}

// Basic 1 with extended 0 gives -3900, which is -3904 plus the print bit 4. After /P is altered,
// the reader takes Encryption.P from /Perms and Permissions from /P.
TEST(SetupEncryption, RevisionFivePermsHoldsThePermissionValue) {
    TPDFSecurityHandler writer;
    auto dict = writer.SetupEncryption("owner", "user", 3, 1, 0, ID0);
    EXPECT_EQ(writer.Permissions, -3900);
    dict.P = -4;  // /P altered after writing; /Perms still says -3900
    TPDFSecurityHandler reader = Read(dict);
    ASSERT_TRUE(reader.CheckPassword(u"user", ID0));
    EXPECT_EQ(reader.Encryption.P, -3900);
    EXPECT_EQ(reader.Permissions, -4);  // the permissions in force stay as /P set them
}

// Levels 0 to 2 count 32 bytes of a password, level 3 counts 127.
TEST(SetupEncryption, LongPasswordsCountUpToTheirLimit) {
    const struct {
        uint8_t Level;
        size_t Counted;
    } cases[] = {{0, 32}, {1, 32}, {2, 32}, {3, 127}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Level));
        // The password is ten characters longer than the counted limit. sameStart keeps the
        // counted prefix and changes the tail, which must still match. changedInside alters the
        // last counted character, which must not match.
        const std::u16string user(c.Counted + 10, u'u');
        TPDFSecurityHandler writer;
        const auto dict = writer.SetupEncryption("owner", PasswordBytesForLevel(user, c.Level), c.Level, 15, 15, ID0);
        std::u16string sameStart = user.substr(0, c.Counted) + u"different tail";
        std::u16string changedInside = user;
        changedInside[c.Counted - 1] = u'v';
        TPDFSecurityHandler reader = Read(dict);
        EXPECT_TRUE(reader.CheckUserPassword(sameStart, ID0));
        EXPECT_FALSE(reader.CheckUserPassword(changedInside, ID0));
    }
}

// ---- Hostile entries ----

// Every length of /O, /U, /OE, /UE and /Perms at every revision: a clean "no", never a read out of bounds.
TEST(HostileEntries, OddLengthsAreRefusedCleanly) {
    // These bases cover revisions 2, 3, 4, 5 and 6.
    const TPDFEncryptDictionary bases[] = {
        RC4Dictionary(1, 2, 40), RC4Dictionary(2, 3, 128), CryptFilterDictionary(4, 4, "AESV2", 16),
        CryptFilterDictionary(5, 5, "AESV3", 32), CryptFilterDictionary(5, 6, "AESV3", 32)};
    // The fixed seed makes every run draw the same bytes.
    std::mt19937 rng(7);
    for (const auto& base : bases) {
        // The pointer to member lets one loop replace each of the five entries in turn while the
        // others keep their base values.
        for (std::string TPDFEncryptDictionary::*member : {&TPDFEncryptDictionary::O, &TPDFEncryptDictionary::U,
                                                           &TPDFEncryptDictionary::OE, &TPDFEncryptDictionary::UE,
                                                           &TPDFEncryptDictionary::Perms}) {
            // The lengths sit around the 32- and 48-byte sizes the revisions use, plus empty, tiny
            // and oversized values.
            for (size_t length : {0, 1, 16, 31, 33, 47, 49, 300}) {
                TPDFEncryptDictionary d = base;
                d.*member = ciphertest::PseudoRandomBytes(rng, length);
                TPDFSecurityHandler h = Read(d);
                EXPECT_FALSE(h.CheckPassword(u"owner", ID0));  // runs the user and the owner check
                EXPECT_TRUE(h.FileKey.empty());
            }
        }
    }
}

// Writers that drop trailing zero bytes or pad the strings: the standard lengths still decide.
TEST(HostileEntries, ShortenedOrPaddedStringsStillOpen) {
    // At levels 1 and 2 the assertion shows that the last 16 bytes of /U are zero, and those are
    // dropped. At every level /O gets 20 zero bytes appended, and at level 3 /UE gets 16 more.
    for (uint8_t level : {1, 2, 3}) {
        SCOPED_TRACE(int(level));
        TPDFSecurityHandler writer;
        auto dict = writer.SetupEncryption("owner", "user", level, 15, 15, ID0);
        if (level != 3) {
            ASSERT_EQ(dict.U.substr(16), std::string(16, '\0'));
            dict.U.resize(16);  // the zero half dropped
        }
        dict.O += std::string(20, '\0');
        if (level == 3) dict.UE += std::string(16, '\0');
        TPDFSecurityHandler reader = Read(dict);
        EXPECT_TRUE(reader.CheckPassword(u"user", ID0));
        reader = Read(dict);
        EXPECT_TRUE(reader.CheckPassword(u"owner", ID0));
        EXPECT_EQ(reader.FileKey, writer.FileKey);
    }
}

// ---- Permissions ----

TEST(Permissions, ValueOfEachSet) {
    // Each basic bit and each extended bit maps to one /P bit. Basic 1, 4, 2 and 8 add 4, 8, 16
    // and 32 to -3904. Extended 1, 2, 4 and 8 add 256, 512, 1024 and 2048, so -3904 + 256 = -3648.
    // Level 0 clears only the four basic bits: -4 - 60 = -64.
    const struct {
        uint8_t Level, Basic, Extended;
        int32_t P;
    } cases[] = {
        {0, 15, 15, -4}, {1, 15, 15, -4}, {2, 15, 15, -4}, {3, 15, 15, -4},
        {0, 0, 0, -64},  {1, 0, 0, -3904}, {2, 0, 0, -3904}, {3, 0, 0, -3904},
        {3, 1, 0, -3900}, {0, 0, 15, -64},  {1, 2, 0, -3888}, {1, 4, 0, -3896}, {1, 8, 0, -3872},
        {1, 0, 1, -3648}, {1, 0, 2, -3392}, {1, 0, 4, -2880}, {1, 0, 8, -1856},
    };
    for (const auto& c : cases) {
        TPDFSecurityHandler h;
        h.EncryptionLevel = c.Level;
        h.BasicPermissions = c.Basic;
        h.ExtendedPermissions = c.Extended;
        h.ComputePermissionValue();
        EXPECT_EQ(h.Permissions, c.P) << int(c.Level) << " " << int(c.Basic) << " " << int(c.Extended);
        // The round trip is checked only above level 0, because level 0 drops the extended set.
        if (c.Level != 0) {
            TPDFSecurityHandler back;
            back.SetPermissions(c.P);
            EXPECT_EQ(back.BasicPermissions, c.Basic);
            EXPECT_EQ(back.ExtendedPermissions, c.Extended);
        }
    }
    TPDFSecurityHandler h;
    // SetPermissions works on a handler with no level set and still unpacks -3904 to empty sets
    // and -4 to full sets.
    h.SetPermissions(-3904);
    EXPECT_EQ(h.BasicPermissions, 0);
    EXPECT_EQ(h.ExtendedPermissions, 0);
    h.SetPermissions(-4);
    EXPECT_EQ(h.BasicPermissions, 15);
    EXPECT_EQ(h.ExtendedPermissions, 15);
}

TEST(Permissions, PackedValueCarriesItsCheckByte) {
    // Only the low byte holds the eight flags. Bits 16 to 23 hold that byte XORed with
    // PermissionCheckConstant, which is how UnpackPermissions detects a value changed without its
    // check byte.
    const int32_t printOnly = PackPermissions(1, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(printOnly & 0xFF, 1);
    EXPECT_EQ((printOnly >> 16) & 0xFF, static_cast<int32_t>(1 ^ PermissionCheckConstant));
    // A flag of 2 packs like 0. With all eight flags set the low 16 bits are 0xFF, so byte 1 stays
    // zero.
    EXPECT_EQ(PackPermissions(2, 0, 0, 0, 0, 0, 0, 0), PackPermissions(0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(PackPermissions(1, 1, 1, 1, 1, 1, 1, 1) & 0xFFFF, 0xFF);

    // The first four flags form Basic and the last four form Extended. Here 1,0,1,0 gives 5 and
    // 0,1,0,1 gives 10.
    const auto sets = UnpackPermissions(PackPermissions(1, 0, 1, 0, 0, 1, 0, 1));
    ASSERT_TRUE(sets);
    EXPECT_EQ(sets->Basic, 5);
    EXPECT_EQ(sets->Extended, 10);
    EXPECT_FALSE(UnpackPermissions(printOnly | 2));  // copy added without a new check byte
    EXPECT_FALSE(UnpackPermissions(0));               // no check byte at all
    EXPECT_TRUE(UnpackPermissions(printOnly | 0x0F00 | static_cast<int32_t>(0xFF000000u)));  // ignored bits
}

// ---- Object keys and data ----

TEST(ObjectKeys, LengthSaltAndExceptions) {
    // The RC4 object key is the file key plus 5 bytes, capped at 16. A 5-byte key gives 10, 7
    // gives 12 and 16 stays 16. AES-256 uses the 32-byte file key as it is.
    const struct {
        const char* Name;
        TPDFEncryptDictionary Dict;
        size_t KeyBytes;
    } cases[] = {
        {"RC4 40", RC4Dictionary(1, 2, 40), 10},
        {"RC4 56", RC4Dictionary(2, 3, 56), 12},
        {"RC4 128", RC4Dictionary(2, 3, 128), 16},
        {"AES-128", CryptFilterDictionary(4, 4, "AESV2", 16), 16},
        {"AES-256", CryptFilterDictionary(5, 6, "AESV3", 32), 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPDFSecurityHandler h = Read(c.Dict, 12);
        EXPECT_TRUE(h.ComputeObjectKey(3, 0).empty());  // no password matched yet
        // Chooses the file key length that produces each expected object-key length.
        h.FileKey = std::string(c.KeyBytes == 32 ? 32 : c.KeyBytes == 10 ? 5 : c.KeyBytes == 12 ? 7 : 16, 'k');
        const std::string key = h.ComputeObjectKey(3, 0);
        EXPECT_EQ(key.size(), c.KeyBytes);
        // Object 12 is the /Encrypt object of this read, so it gets an empty key and its strings
        // stay as they are.
        EXPECT_TRUE(h.ComputeObjectKey(12, 0).empty());  // the /Encrypt object itself
        if (c.KeyBytes == 32) {
            EXPECT_EQ(key, h.FileKey);
            continue;
        }
        EXPECT_NE(h.ComputeObjectKey(4, 0), key);
        EXPECT_NE(h.ComputeObjectKey(3, 1), key);
        // Three bytes of the number and two of the generation take part.
        EXPECT_EQ(h.ComputeObjectKey(3 + (1 << 24), 0), key);
        EXPECT_EQ(h.ComputeObjectKey(3, 1 << 16), key);
    }
    // AES-128 keys differ from RC4 keys of the same file key by the "sAlT".
    TPDFSecurityHandler rc4 = Read(CryptFilterDictionary(4, 4, "V2", 16));
    TPDFSecurityHandler aes = Read(CryptFilterDictionary(4, 4, "AESV2", 16));
    rc4.FileKey = aes.FileKey = std::string(16, 'k');
    EXPECT_NE(rc4.ComputeObjectKey(3, 0), aes.ComputeObjectKey(3, 0));
}

TEST(ObjectData, CipherFollowsTheMethodAndEmptyKeysLeaveDataAlone) {
    for (const auto& dict : {RC4Dictionary(2, 3, 128), CryptFilterDictionary(4, 4, "AESV2", 16),
                             CryptFilterDictionary(5, 5, "AESV3", 32)}) {
        TPDFSecurityHandler h = Read(dict);
        const bool aes = h.Encryption.Method != EncryptMethodRC4;
        // AESV3 takes a 32-byte key, AESV2 and RC4 take 16.
        const std::string key(aes && h.Encryption.Method == EncryptMethodAESV3 ? 32 : 16, 'k');
        const std::string data = "BT (secret) Tj ET";
        const std::string stored = h.EncryptString(key, data);
        // AES output is a 16-byte IV plus the 17 data bytes padded to 32. RC4 keeps the length.
        EXPECT_EQ(stored.size(), aes ? 16 + 32u : data.size());
        EXPECT_EQ(h.EncryptString("", data), data);
        EXPECT_EQ(h.DecryptString(key, stored), stored);  // nothing is decrypted before a password matched
        h.UserAuthenticated = true;
        EXPECT_EQ(h.DecryptString(key, stored), data);
        EXPECT_EQ(h.DecryptString("", stored), stored);
        if (aes) {
            // 20 bytes is an IV plus a partial block, which cannot decrypt, so the result is
            // empty. Empty input is also empty rather than returned as is.
            EXPECT_EQ(h.DecryptString(key, stored.substr(0, 20)), "");  // damaged AES data become empty
            EXPECT_EQ(h.DecryptString(key, ""), "");
        }
    }
}

// ---- The key algorithms ----

TEST(KeyAlgorithms, PaddedPasswords) {
    // Passwords are filled out to 32 bytes from PasswordPadding and cut at 32 when longer.
    EXPECT_EQ(PadPassword(""), PasswordPadding);
    EXPECT_EQ(PadPassword("ab"), "ab" + std::string(PasswordPadding.substr(0, 30)));
    EXPECT_EQ(PadPassword(std::string(40, 'x')), std::string(32, 'x'));
    // Pins the exact 32 padding bytes so any change to the table shows up here.
    EXPECT_EQ(ToHex(PasswordPadding), "28bf7f20dcef9844d386e1df6054b3f17c49251d70ecaeea260402c5bb9e582a");
}

// In both forms, the owner key derived from the owner password decrypts /O back to the padded user
// password, for 40-, 56- and 128-bit keys.
TEST(KeyAlgorithms, OwnerValueGivesBackTheUserPassword) {
    for (bool longForm : {false, true}) {
        for (size_t keyBytes : {5u, 7u, 16u}) {
            const std::string ownerKey = OwnerPasswordKey("owner", keyBytes, longForm);
            EXPECT_EQ(ownerKey.size(), keyBytes);
            const std::string o = ComputeOwnerValue(ownerKey, "user", longForm);
            EXPECT_EQ(UserPasswordFromOwnerValue(ownerKey, o, longForm), PadPassword("user"));
        }
    }
}

TEST(KeyAlgorithms, DivisionOf128BitNumbers) {
    EXPECT_EQ(RemainderOf128Bit({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 3), 0u);
    EXPECT_EQ(RemainderOf128Bit({5, 0, 0, 0}, 3), 2u);
    EXPECT_EQ(RemainderOf128Bit({1, 2, 3, 4}, 0), 0u);
    std::mt19937 rng(11);
    // Checks a thousand random values against the compiler's unsigned __int128, using 3 for every
    // third case and odd random divisors otherwise.
    for (int i = 0; i < 1000; ++i) {
        const std::array<uint32_t, 4> words = {static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()),
                                                static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng())};
        const uint32_t divisor = i % 3 == 0 ? 3 : static_cast<uint32_t>(rng() | 1);
        unsigned __int128 n = 0;
        for (int w = 3; w >= 0; --w) n = (n << 32) | words[static_cast<size_t>(w)];
        EXPECT_EQ(RemainderOf128Bit(words, divisor), static_cast<uint32_t>(n % divisor));
    }
    uint32_t remainder = 2;
    // DivModBig divides (remainder << 32) + low and stores the new remainder. Here 8589934602 / 3
    // gives 2863311534 with remainder 0.
    EXPECT_EQ(DivModBig(10, 3, remainder), static_cast<uint32_t>(((uint64_t{2} << 32) + 10) / 3));
    EXPECT_EQ(remainder, static_cast<uint32_t>(((uint64_t{2} << 32) + 10) % 3));
    remainder = 7;
    // A zero divisor returns 0 and leaves the remainder unchanged.
    EXPECT_EQ(DivModBig(10, 0, remainder), 0u);
    EXPECT_EQ(remainder, 7u);
}

// At least 64 rounds, never more than 287, whatever the password and salt.
TEST(KeyAlgorithms, RevisionSixHashRoundsAreBounded) {
    // Thirty random passwords of up to 19 bytes, each with an 8-byte salt and alternately an empty
    // or a 48-byte third input. The round count comes back through the pointer.
    std::mt19937 rng(3);
    int least = 1000, most = 0;
    for (int i = 0; i < 30; ++i) {
        int rounds = 0;
        const std::string pw = ciphertest::PseudoRandomBytes(rng, static_cast<size_t>(i % 20));
        const std::string hash = HashRevision6(pw, ciphertest::PseudoRandomBytes(rng, 8),
                                               i % 2 ? ciphertest::PseudoRandomBytes(rng, 48) : "", &rounds);
        EXPECT_EQ(hash.size(), 32u);
        least = std::min(least, rounds);
        most = std::max(most, rounds);
    }
    EXPECT_GE(least, 64);
    EXPECT_LE(most, 287);
    // Passwords count with their first 127 bytes.
    const std::string salt(8, 's');
    EXPECT_EQ(HashRevision6(std::string(127, 'p') + "x", salt, ""), HashRevision6(std::string(127, 'p'), salt, ""));
    EXPECT_EQ(HashRevision5(std::string(127, 'p') + "x", salt, ""), HashRevision5(std::string(127, 'p'), salt, ""));
}

}  // namespace
}  // namespace brinvale
