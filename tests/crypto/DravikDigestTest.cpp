#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "pdf/crypto/DravikDigest.h"

namespace brinvale {
namespace {

using testsupport::ToHex;

std::string Md5Hex(std::string_view s) { return MD5DigestToHex(MD5OfString(s)); }

// A byte pattern that visits every byte value, so digests see NULs and high bytes.
std::string Pattern(size_t length) {
    std::string s(length, '\0');
    for (size_t i = 0; i < length; ++i) s[i] = static_cast<char>((i * 167 + 13) & 0xFF);
    return s;
}

const std::string kFipsTwoBlock256 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string kFipsTwoBlock512 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

TEST(MD5, RfcTestSuite) {
    const struct {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(Md5Hex(c.input), c.digest) << '"' << c.input << '"';
}

TEST(MD5, DigestFormsAndNulBytes) {
    const TMD5Digest d = MD5OfString("abc");
    EXPECT_EQ(MD5DigestToHex(d), "900150983cd24fb0d6963f7d28e17f72");
    const std::string bytes = MD5DigestToBytes(d);
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(ToHex(bytes), "900150983cd24fb0d6963f7d28e17f72");
    // Embedded NULs are message bytes, not terminators.
    EXPECT_EQ(Md5Hex(std::string("a\0b", 3)), "70350f6027bce3713f6b76473084309b");
}

TEST(MD5, StreamIsReadFromTheStartWhateverItsPosition) {
    const std::string data = Pattern(200000);  // several read chunks
    TMemoryStream stream(data);
    stream.SetPosition(12345);
    EXPECT_EQ(MD5OfStream(stream), MD5DigestToBytes(MD5OfString(data)));
}

TEST(MD5, IncrementalUpdatesMatchOneShotAndFinalWipesTheContext) {
    const std::string data = Pattern(1000);
    const TMD5Digest whole = MD5OfString(data);
    for (size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 129u}) {
        TMD5Context context;
        MD5Init(context);
        for (size_t at = 0; at < data.size(); at += piece) {
            const size_t n = std::min(piece, data.size() - at);
            MD5Update(context, data.data() + at, static_cast<uint32_t>(n));
        }
        EXPECT_EQ(MD5Final(context), whole) << "piece " << piece;
        const auto* raw = reinterpret_cast<const unsigned char*>(&context);
        EXPECT_TRUE(std::all_of(raw, raw + sizeof context, [](unsigned char b) { return b == 0; }));
    }
}

TEST(SHA2, FipsExamples) {
    const std::string million(1000000, 'a');
    EXPECT_EQ(ToHex(SHA256OfBytes("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(ToHex(SHA256OfBytes("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(ToHex(SHA256OfBytes(kFipsTwoBlock256)),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(ToHex(SHA256OfBytes(million)), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

    EXPECT_EQ(ToHex(SHA384OfBytes("")),
              "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b");
    EXPECT_EQ(ToHex(SHA384OfBytes("abc")),
              "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
    EXPECT_EQ(ToHex(SHA384OfBytes(kFipsTwoBlock512)),
              "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039");
    EXPECT_EQ(ToHex(SHA384OfBytes(million)),
              "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985");

    EXPECT_EQ(ToHex(SHA512OfBytes("")),
              "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
              "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
    EXPECT_EQ(ToHex(SHA512OfBytes("abc")),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    EXPECT_EQ(ToHex(SHA512OfBytes(kFipsTwoBlock512)),
              "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
              "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909");
    EXPECT_EQ(ToHex(SHA512OfBytes(million)),
              "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
              "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b");
}

TEST(SHA2, DigestLengths) {
    EXPECT_EQ(SHA256OfBytes("x").size(), 32u);
    EXPECT_EQ(SHA384OfBytes("x").size(), 48u);
    EXPECT_EQ(SHA512OfBytes("x").size(), 64u);
}

template <typename Hash>
std::string Incremental(std::string_view data, size_t piece) {
    Hash hash;
    hash.Init();
    for (size_t at = 0; at < data.size(); at += piece) {
        hash.Update(data.data() + at, static_cast<uint32_t>(std::min(piece, data.size() - at)));
    }
    std::string digest(Hash::kDigestSize, '\0');
    hash.Final(digest.data());
    return digest;
}

// Pieces that straddle block borders in every way must give the one-shot digest.
TEST(SHA2, IncrementalUpdatesMatchOneShot) {
    const std::string data = Pattern(1000);
    for (size_t piece : {1u, 7u, 55u, 56u, 63u, 64u, 65u, 111u, 112u, 127u, 128u, 129u}) {
        EXPECT_EQ(Incremental<TDCP_sha256>(data, piece), SHA256OfBytes(data)) << piece;
        EXPECT_EQ(Incremental<TDCP_sha384>(data, piece), SHA384OfBytes(data)) << piece;
        EXPECT_EQ(Incremental<TDCP_sha512>(data, piece), SHA512OfBytes(data)) << piece;
    }
}

template <typename Hash>
void ExpectNotInitializedUntilInit() {
    Hash hash;
    char digest[Hash::kDigestSize];
    const auto expectRefused = [&](auto call) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const EDCP_hash& e) {
            EXPECT_STREQ(e.what(), "Hash not initialized");
        }
    };
    expectRefused([&] { hash.Update("a", 1); });
    expectRefused([&] { hash.Final(digest); });

    hash.Init();
    hash.Update("abc", 3);
    hash.Final(digest);
    EXPECT_FALSE(hash.IsStarted());
    expectRefused([&] { hash.Update("a", 1); });
    expectRefused([&] { hash.Final(digest); });

    // Init after Final starts afresh: nothing of the earlier message remains.
    hash.Init();
    hash.Update("abc", 3);
    hash.Final(digest);
    Hash fresh;
    fresh.Init();
    fresh.Update("abc", 3);
    char expected[Hash::kDigestSize];
    fresh.Final(expected);
    EXPECT_EQ(std::string(digest, sizeof digest), std::string(expected, sizeof expected));
}

TEST(SHA2, UpdateAndFinalRefuseAnObjectThatIsNotStarted) {
    ExpectNotInitializedUntilInit<TDCP_sha256>();
    ExpectNotInitializedUntilInit<TDCP_sha384>();
    ExpectNotInitializedUntilInit<TDCP_sha512>();
}

TEST(SHA2, RefusedUpdateLeavesTheObjectAsItWas) {
    TDCP_sha256 hash;
    hash.Init();
    hash.Update("ab", 2);
    hash.Wipe();
    EXPECT_THROW(hash.Update("c", 1), EDCP_hash);
    EXPECT_FALSE(hash.IsStarted());
}

// ---- differential check against openssl over every length 0..300 ----

class OpensslDifferential : public ::testing::Test {
protected:
    static constexpr size_t kMaxLength = 300;

    void SetUp() override {
        if (!testsupport::HaveTool("openssl version")) GTEST_SKIP() << "openssl not installed";
        for (size_t n = 0; n <= kMaxLength; ++n) dir_.Write(Leaf(n), Pattern(n));
    }

    static std::string Leaf(size_t n) { return "len" + std::to_string(n); }
    std::string FileFor(size_t n) const { return dir_.File(Leaf(n)); }

    // One openssl run digests all files; its "-r" lines read "HEX *PATH".
    std::map<std::string, std::string> OpensslDigests(const std::string& algorithm) const {
        std::string command = "openssl dgst -" + algorithm + " -r";
        for (size_t n = 0; n <= kMaxLength; ++n) command += " " + testsupport::ShellQuote(FileFor(n));
        std::map<std::string, std::string> digests;
        std::istringstream lines(testsupport::RunCommand(command).Output);
        for (std::string line; std::getline(lines, line);) {
            const size_t space = line.find(" *");
            if (space != std::string::npos) digests[line.substr(space + 2)] = line.substr(0, space);
        }
        return digests;
    }

    template <typename Digest>
    void Compare(const std::string& algorithm, Digest ours) {
        const auto theirs = OpensslDigests(algorithm);
        ASSERT_EQ(theirs.size(), kMaxLength + 1) << "openssl gave too few digests";
        for (size_t n = 0; n <= kMaxLength; ++n) {
            EXPECT_EQ(ours(Pattern(n)), theirs.at(FileFor(n))) << algorithm << " length " << n;
        }
    }

    testsupport::TTempDir dir_{"digest"};
};

TEST_F(OpensslDifferential, MD5) {
    Compare("md5", [](const std::string& s) { return Md5Hex(s); });
}
TEST_F(OpensslDifferential, SHA256) {
    Compare("sha256", [](const std::string& s) { return ToHex(SHA256OfBytes(s)); });
}
TEST_F(OpensslDifferential, SHA384) {
    Compare("sha384", [](const std::string& s) { return ToHex(SHA384OfBytes(s)); });
}
TEST_F(OpensslDifferential, SHA512) {
    Compare("sha512", [](const std::string& s) { return ToHex(SHA512OfBytes(s)); });
}

}  // namespace
}  // namespace brinvale
