#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "crypto/CipherTestSupport.h"
#include "pdf/crypto/DravikEncrypt.h"

namespace brinvale {
namespace {

using namespace ciphertest;

// RFC 6229 keystreams: the cipher of zero bytes is the keystream itself.
struct TRC4Vector {
    const char* Key;
    std::vector<std::pair<size_t, const char*>> Keystream;  // offset, 16 bytes
};

const TRC4Vector RFC6229[] = {
    {"0102030405",
     {{0, "b2396305f03dc027ccc3524a0a1118a8"},
      {16, "6982944f18fc82d589c403a47a0d0919"},
      {240, "28cb1132c96ce286421dcaadb8b69eae"},
      {256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
      {1520, "3294f744d8f9790507e70f62e5bbceea"},
      {1536, "d8729db41882259bee4f825325f5a130"},
      {4080, "068326a2118416d21f9d04b2cd1ca050"},
      {4096, "ff25b58995996707e51fbdf08b34d875"}}},
    {"01020304050607",
     {{0, "293f02d47f37c9b633f2af5285feb46b"},
      {496, "75f81411e871cffa70b90c74c592e454"},
      {3072, "ad26581c0c5be45f4cea01db2f3805d5"},
      {4096, "e74b0b9731227fd37c0ec08a47ddd8b8"}}},
    {"0102030405060708090a0b0c0d0e0f10",
     {{0, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {16, "5248c4959014126a6e8a84f11d1a9e1c"},
      {752, "c5ecf88de897fd57fed301701b82a259"},
      {2048, "8a44126411eaa78bd51e8d87a8879bf5"},
      {4096, "a36a4c301ae8ac13610ccbc12256cacc"}}},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20",
     {{0, "eaa6bd25880bf93d3f5d1e4ca2611d91"},
      {1008, "c799b596738f6b018c76c74b1759bd90"},
      {4080, "a13a7c79c7e119b5ab0296ab28c300b9"},
      {4096, "f3e4c0a2e02d1d01f7f0a74618af2b48"}}},
};

TEST(RC4Crypt, RFC6229Keystreams) {
    const std::string zeros(4112, '\0');
    for (const auto& v : RFC6229) {
        SCOPED_TRACE(v.Key);
        const std::string stream = RC4Crypt(FromHex(v.Key), zeros);
        ASSERT_EQ(stream.size(), zeros.size());
        for (const auto& [offset, hex] : v.Keystream) EXPECT_EQ(ToHex(stream.substr(offset, 16)), hex) << offset;
    }
}

TEST(RC4Crypt, TheSameCallDeciphers) {
    std::mt19937 rng(4);
    for (size_t keyLength : {1u, 5u, 16u, 300u}) {
        const std::string key = PseudoRandomBytes(rng, keyLength);
        const std::string data = PseudoRandomBytes(rng, 1000);
        const std::string cipher = RC4Crypt(key, data);
        EXPECT_EQ(cipher.size(), data.size());
        EXPECT_NE(cipher, data);
        EXPECT_EQ(RC4Crypt(key, cipher), data) << keyLength;
    }
    EXPECT_EQ(RC4Crypt("key", ""), "");
}

TEST(RC4Crypt, EmptyKeyGivesEmptyInsteadOfDividingByZero) { EXPECT_EQ(RC4Crypt("", "data"), ""); }

// Every key byte takes part: keys differing only in their last byte give different streams, and only the
// first 256 key bytes matter (the schedule reads 256 of them).
TEST(RC4Crypt, KeyBytesThatCount) {
    const std::string zeros(32, '\0');
    EXPECT_NE(RC4Crypt(std::string(16, 'k'), zeros), RC4Crypt(std::string(15, 'k') + "j", zeros));
    const std::string key256(256, 'q');
    EXPECT_EQ(RC4Crypt(key256, zeros), RC4Crypt(key256 + "ignored", zeros));
    // A key repeating itself is the same key.
    EXPECT_EQ(RC4Crypt("ab", zeros), RC4Crypt("abab", zeros));
}

// Differential check against the openssl command line (RC4 sits in its legacy provider on OpenSSL 3).
TEST(RC4Crypt, MatchesOpenSSL) {
    if (!OpenSSLAvailable()) GTEST_SKIP() << "openssl is not installed";
    const std::string legacy = " -provider legacy -provider default";
    if (!testsupport::HaveTool("openssl enc -rc4 -K 00112233445566778899aabbccddeeff" + legacy + " </dev/null"))
        GTEST_SKIP() << "openssl has no RC4 (legacy provider missing)";

    std::mt19937 rng(20240612);
    std::vector<std::string> keys;
    std::vector<TOpenSSLJob> jobs;
    for (int k = 0; k < 20; ++k) {
        // openssl's two RC4 names fix the key length: 5 bytes (rc4-40) and 16 bytes (rc4).
        const bool short40 = k % 2 == 0;
        keys.push_back(PseudoRandomBytes(rng, short40 ? 5 : 16));
        const std::string name = short40 ? "-rc4-40" : "-rc4";
        jobs.push_back({name + " -K " + ToHex(keys.back()) + legacy, PseudoRandomBytes(rng, rng() % 700)});
    }
    const std::vector<std::string> out = RunOpenSSL(jobs);
    ASSERT_EQ(out.size(), jobs.size());
    for (size_t k = 0; k < jobs.size(); ++k)
        EXPECT_EQ(ToHex(RC4Crypt(keys[k], jobs[k].Input)), ToHex(out[k])) << "case " << k << ", key " << ToHex(keys[k]);
}

}  // namespace
}  // namespace brinvale
