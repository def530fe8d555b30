#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "crypto/CipherTestSupport.h"
#include "pdf/crypto/DravikAES.h"
#include "platform/PlatformRandom.h"

namespace brinvale {
namespace {

using namespace ciphertest;

std::span<const uint8_t> In(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
std::span<uint8_t> Out(std::string& s) { return {reinterpret_cast<uint8_t*>(s.data()), s.size()}; }
std::span<uint8_t, 16> Block(std::string& s) { return std::span<uint8_t, 16>(reinterpret_cast<uint8_t*>(s.data()), 16); }

// ---- NIST SP 800-38A, Appendix F ----

const std::string Sp800Plain = FromHex(
    "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");
const std::string Sp800IV = FromHex("000102030405060708090a0b0c0d0e0f");
const std::string Sp800Counter = FromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
const char* const Key128 = "2b7e151628aed2a6abf7158809cf4f3c";
const char* const Key192 = "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b";
const char* const Key256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";

enum class TMode { ECB, CBC, CFB, OFB, CTR };

struct TModeVector {
    const char* Name;
    TMode Mode;
    const char* Key;
    const char* Cipher;
};

const TModeVector Sp800Vectors[] = {
    {"F.1.1 ECB-AES128", TMode::ECB, Key128,
     "3ad77bb40d7a3660a89ecaf32466ef97 f5d3d58503b9699de785895a96fdbaaf 43b1cd7f598ece23881b00e3ed030688 "
     "7b0c785e27e8ad3f8223207104725dd4"},
    {"F.1.3 ECB-AES192", TMode::ECB, Key192,
     "bd334f1d6e45f25ff712a214571fa5cc 974104846d0ad3ad7734ecb3ecee4eef ef7afd2270e2e60adce0ba2face6444e "
     "9a4b41ba738d6c72fb16691603c18e0e"},
    {"F.1.5 ECB-AES256", TMode::ECB, Key256,
     "f3eed1bdb5d2a03c064b5a7e3db181f8 591ccb10d410ed26dc5ba74a31362870 b6ed21b99ca6f4f9f153e7b1beafed1d "
     "23304b7a39f9f3ff067d8d8f9e24ecc7"},
    {"F.2.1 CBC-AES128", TMode::CBC, Key128,
     "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2 73bed6b8e3c1743b7116e69e22229516 "
     "3ff1caa1681fac09120eca307586e1a7"},
    {"F.2.3 CBC-AES192", TMode::CBC, Key192,
     "4f021db243bc633d7178183a9fa071e8 b4d9ada9ad7dedf4e5e738763f69145a 571b242012fb7ae07fa9baac3df102e0 "
     "08b0e27988598881d920a9e64f5615cd"},
    {"F.2.5 CBC-AES256", TMode::CBC, Key256,
     "f58c4c04d6e5f1ba779eabfb5f7bfbd6 9cfc4e967edb808d679f777bc6702c7d 39f23369a9d9bacfa530e26304231461 "
     "b2eb05e2c39be9fcda6c19078c6a9d1b"},
    {"F.3.13 CFB128-AES128", TMode::CFB, Key128,
     "3b3fd92eb72dad20333449f8e83cfb4a c8a64537a0b3a93fcde3cdad9f1ce58b 26751f67a3cbb140b1808cf187a4f4df "
     "c04b05357c5d1c0eeac4c66f9ff7f2e6"},
    {"F.3.15 CFB128-AES192", TMode::CFB, Key192,
     "cdc80d6fddf18cab34c25909c99a4174 67ce7f7f81173621961a2b70171d3d7a 2e1e8a1dd59b88b1c8e60fed1efac4c9 "
     "c05f9f9ca9834fa042ae8fba584b09ff"},
    {"F.3.17 CFB128-AES256", TMode::CFB, Key256,
     "dc7e84bfda79164b7ecd8486985d3860 39ffed143b28b1c832113c6331e5407b df10132415e54b92a13ed0a8267ae2f9 "
     "75a385741ab9cef82031623d55b1e471"},
    {"F.4.1 OFB-AES128", TMode::OFB, Key128,
     "3b3fd92eb72dad20333449f8e83cfb4a 7789508d16918f03f53c52dac54ed825 9740051e9c5fecf64344f7a82260edcc "
     "304c6528f659c77866a510d9c1d6ae5e"},
    {"F.4.3 OFB-AES192", TMode::OFB, Key192,
     "cdc80d6fddf18cab34c25909c99a4174 fcc28b8d4c63837c09e81700c1100401 8d9a9aeac0f6596f559c6d4daf59a5f2 "
     "6d9f200857ca6c3e9cac524bd9acc92a"},
    {"F.4.5 OFB-AES256", TMode::OFB, Key256,
     "dc7e84bfda79164b7ecd8486985d3860 4febdc6740d20b3ac88f6ad82a4fb08d 71ab47a086e86eedf39d1c5bba97c408 "
     "0126141d67f37be8538f5a8be740e484"},
    {"F.5.1 CTR-AES128", TMode::CTR, Key128,
     "874d6191b620e3261bef6864990db6ce 9806f66b7970fdff8617187bb9fffdff 5ae4df3edbd5d35e5b4f09020db03eab "
     "1e031dda2fbe03d1792170a0f3009cee"},
    {"F.5.3 CTR-AES192", TMode::CTR, Key192,
     "1abc932417521ca24f2b0459fe7e6e0b 090339ec0aa6faefd5ccc2c6f4ce8e94 1e36b26bd1ebc670d1bd1d665620abf7 "
     "4f78a7f6d29809585a97daec58c6b050"},
    {"F.5.5 CTR-AES256", TMode::CTR, Key256,
     "601ec313775789a5b7a7f504bbf3d228 f443e3ca4d62b59aca84e990cacaf5c5 2b0930daa23de94ce87017ba2d84988d "
     "dfc9c58db67aada613c2dd08457941a6"},
};

// SP 800-38A's standard increment: the whole block as one big-endian number.
void IncrementBigEndian(std::span<uint8_t, 16> block) {
    for (int i = 15; i >= 0 && ++block[i] == 0; --i) {
    }
}

TAESContext EncryptContext(const std::string& key) {
    TAESContext context;
    EXPECT_EQ(AESCoreSetEncryptKey(In(key), static_cast<int>(key.size()), context), AESCoreSuccess);
    return context;
}

TAESContext DecryptContext(const std::string& key) {
    TAESContext context;
    EXPECT_EQ(AESCoreSetDecryptKey(In(key), static_cast<int>(key.size()), context), AESCoreSuccess);
    return context;
}

// Runs one mode of the core over Input with the SP 800-38A IV or counter; encrypt or decrypt.
std::string RunMode(TMode mode, bool encrypt, const std::string& key, const std::string& input) {
    std::string output(input.size(), '\0');
    std::string iv = mode == TMode::CTR ? Sp800Counter : Sp800IV;
    const bool usesDecryptSchedule = !encrypt && (mode == TMode::ECB || mode == TMode::CBC);
    TAESContext context = usesDecryptSchedule ? DecryptContext(key) : EncryptContext(key);
    int status = AESCoreFailure;
    switch (mode) {
        case TMode::ECB:
            status = encrypt ? AESCoreECBEncrypt(In(input), Out(output), context)
                             : AESCoreECBDecrypt(In(input), Out(output), context);
            break;
        case TMode::CBC:
            status = encrypt ? AESCoreCBCEncrypt(In(input), Out(output), Block(iv), context)
                             : AESCoreCBCDecrypt(In(input), Out(output), Block(iv), context);
            break;
        case TMode::CFB:
            status = encrypt ? AESCoreCFBEncrypt(In(input), Out(output), Block(iv), context)
                             : AESCoreCFBDecrypt(In(input), Out(output), Block(iv), context);
            break;
        case TMode::OFB: status = AESCoreOFBCrypt(In(input), Out(output), Block(iv), context); break;
        case TMode::CTR:
            status = AESCoreCTRCrypt(In(input), Out(output), Block(iv), IncrementBigEndian, context);
            break;
    }
    EXPECT_EQ(status, AESCoreSuccess);
    return output;
}

TEST(AESCore, Sp800_38aExamplesEncryptAndDecrypt) {
    for (const auto& v : Sp800Vectors) {
        SCOPED_TRACE(v.Name);
        const std::string key = FromHex(v.Key);
        const std::string cipher = FromHex(v.Cipher);
        EXPECT_EQ(ToHex(RunMode(v.Mode, true, key, Sp800Plain)), ToHex(cipher));
        EXPECT_EQ(ToHex(RunMode(v.Mode, false, key, cipher)), ToHex(Sp800Plain));
    }
}

// ---- FIPS-197 ----

struct TFipsCase {
    const char* Key;
    const char* Cipher;
    uint8_t Info0;
};

const TFipsCase FipsAppendixC[] = {
    {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a", 160},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191", 192},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089", 224},
};
const std::string FipsPlain = FromHex("00112233445566778899aabbccddeeff");

TEST(AESCore, FipsAppendixCBlocks) {
    for (const auto& c : FipsAppendixC) {
        SCOPED_TRACE(c.Key);
        const std::string key = FromHex(c.Key);
        const TAESContext enc = EncryptContext(key);
        const TAESContext dec = DecryptContext(key);
        EXPECT_EQ(enc.Info[0], c.Info0);
        EXPECT_EQ(dec.Info[0], c.Info0);
        EXPECT_EQ(enc.Info[1] | enc.Info[2] | enc.Info[3], 0);

        std::string block = FipsPlain;
        ASSERT_EQ(AESCoreEncryptBlock(Block(block), Block(block), enc), AESCoreSuccess);  // in place
        EXPECT_EQ(ToHex(block), c.Cipher);
        ASSERT_EQ(AESCoreDecryptBlock(Block(block), Block(block), dec), AESCoreSuccess);
        EXPECT_EQ(ToHex(block), ToHex(FipsPlain));

        // CBC of one block under a zero IV is the bare cipher.
        EXPECT_EQ(ToHex(AESCBCEncryptBlocks(key, std::string(16, '\0'), FipsPlain)), c.Cipher);
    }
}

TEST(AESCore, KeyExpansionMatchesFipsAppendixA) {
    struct TExpansion {
        const char* Key;
        int FirstDerived;
        uint32_t FirstWord;
        int Last;
        uint32_t LastWord;
    };
    const TExpansion cases[] = {
        {Key128, 4, 0xa0fafe17, 43, 0xb6630ca6},
        {Key192, 6, 0xfe0c91f7, 51, 0x01002202},
        {Key256, 8, 0x9ba35411, 59, 0x706c631e},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Key);
        const TAESContext context = EncryptContext(FromHex(c.Key));
        EXPECT_EQ(context.RoundKeys[c.FirstDerived], c.FirstWord);
        EXPECT_EQ(context.RoundKeys[c.Last], c.LastWord);
    }
}

TEST(AESCore, KeyLengthInBytesOrBitsAndNothingElse) {
    const std::string key(32, '\x5a');
    for (int length : {16, 24, 32, 128, 192, 256}) {
        TAESContext context;
        EXPECT_EQ(AESCoreSetEncryptKey(In(key), length, context), AESCoreSuccess) << length;
        EXPECT_EQ(AESCoreSetDecryptKey(In(key), length, context), AESCoreSuccess) << length;
    }
    // A bit length and the same length in bytes give the same schedule.
    TAESContext bytes, bits;
    AESCoreSetEncryptKey(In(key), 24, bytes);
    AESCoreSetEncryptKey(In(key), 192, bits);
    EXPECT_EQ(bytes.RoundKeys, bits.RoundKeys);

    const TAESContext untouched = EncryptContext(FromHex(Key128));
    for (int length : {0, 1, 8, 15, 17, 20, 31, 33, 64, 127, 129, 512, -16}) {
        TAESContext context = untouched;
        EXPECT_EQ(AESCoreSetEncryptKey(In(key), length, context), AESCoreFailure) << length;
        EXPECT_EQ(AESCoreSetDecryptKey(In(key), length, context), AESCoreFailure) << length;
        EXPECT_EQ(context.RoundKeys, untouched.RoundKeys);
        EXPECT_EQ(context.Info, untouched.Info);
    }
    // A key shorter than its stated length is refused instead of read past its end.
    TAESContext context;
    EXPECT_EQ(AESCoreSetEncryptKey(In(std::string(15, 'k')), 16, context), AESCoreFailure);
    EXPECT_EQ(AESCoreSetEncryptKey(In(std::string(16, 'k')), 256, context), AESCoreFailure);
}

TEST(AESCore, RoutinesRefuseAContextWithoutSchedule) {
    std::string block(16, 'b'), iv(16, 'i'), out(16, '\0');
    TAESContext empty;
    TAESContext damaged = EncryptContext(FromHex(Key128));
    damaged.Info[0] = 176;  // 11 rounds: no AES variant
    for (TAESContext* context : {&empty, &damaged}) {
        EXPECT_EQ(AESCoreEncryptBlock(Block(block), Block(out), *context), AESCoreFailure);
        EXPECT_EQ(AESCoreDecryptBlock(Block(block), Block(out), *context), AESCoreFailure);
        EXPECT_EQ(AESCoreCBCEncrypt(In(block), Out(out), Block(iv), *context), AESCoreFailure);
        EXPECT_EQ(AESCoreCBCDecrypt(In(block), Out(out), Block(iv), *context), AESCoreFailure);
        EXPECT_EQ(AESCoreECBEncrypt(In(block), Out(out), *context), AESCoreFailure);
        EXPECT_EQ(AESCoreCFBEncrypt(In(block), Out(out), Block(iv), *context), AESCoreFailure);
        EXPECT_EQ(AESCoreOFBCrypt(In(block), Out(out), Block(iv), *context), AESCoreFailure);
        EXPECT_EQ(AESCoreCTRCrypt(In(block), Out(out), Block(iv), IncrementBigEndian, *context), AESCoreFailure);
    }
    EXPECT_EQ(out, std::string(16, '\0'));
}

TEST(AESCore, BlockModesRefuseRaggedLengthsAndShortOutput) {
    const TAESContext enc = EncryptContext(FromHex(Key128));
    const TAESContext dec = DecryptContext(FromHex(Key128));
    for (size_t length : {1u, 15u, 17u, 31u, 33u}) {
        std::string input(length, 'x'), output(length, '\0'), iv = Sp800IV;
        EXPECT_EQ(AESCoreCBCEncrypt(In(input), Out(output), Block(iv), enc), AESCoreFailure) << length;
        EXPECT_EQ(AESCoreCBCDecrypt(In(input), Out(output), Block(iv), dec), AESCoreFailure) << length;
        EXPECT_EQ(AESCoreECBEncrypt(In(input), Out(output), enc), AESCoreFailure) << length;
        EXPECT_EQ(AESCoreECBDecrypt(In(input), Out(output), dec), AESCoreFailure) << length;
        EXPECT_EQ(iv, Sp800IV) << "a refused call leaves the IV alone";
        EXPECT_EQ(output, std::string(length, '\0'));
    }
    std::string input(32, 'x'), shortOutput(16, '\0'), iv = Sp800IV;
    EXPECT_EQ(AESCoreCBCEncrypt(In(input), Out(shortOutput), Block(iv), enc), AESCoreFailure);
    TAESContext stream = enc;
    EXPECT_EQ(AESCoreOFBCrypt(In(input), Out(shortOutput), Block(iv), stream), AESCoreFailure);
    // An empty input is a whole number of blocks.
    std::string none;
    EXPECT_EQ(AESCoreCBCEncrypt(In(none), Out(none), Block(iv), enc), AESCoreSuccess);
}

TEST(AESCore, FeedbackModesContinueAcrossCallsOfAnySize) {
    std::mt19937 rng(1);
    const std::string key = FromHex(Key192);
    const std::string message = PseudoRandomBytes(rng, 411);
    const std::vector<size_t> pieces = {1, 15, 16, 17, 3, 128, 129, 13, 2, 0, 87};  // adds up to 411
    for (TMode mode : {TMode::CFB, TMode::OFB}) {
        for (bool encrypt : {true, false}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(mode) << (encrypt ? " encrypt" : " decrypt"));
            const std::string whole = RunMode(mode, encrypt, key, message);
            TAESContext context = EncryptContext(key);
            std::string iv = mode == TMode::CTR ? Sp800Counter : Sp800IV;
            std::string joined;
            size_t at = 0;
            for (size_t n : pieces) {
                std::string piece = message.substr(at, n), out(n, '\0');
                at += n;
                int status;
                if (mode == TMode::CFB)
                    status = encrypt ? AESCoreCFBEncrypt(In(piece), Out(out), Block(iv), context)
                                     : AESCoreCFBDecrypt(In(piece), Out(out), Block(iv), context);
                else
                    status = AESCoreOFBCrypt(In(piece), Out(out), Block(iv), context);
                ASSERT_EQ(status, AESCoreSuccess);
                EXPECT_EQ(context.Info[2], at % 16);
                joined += out;
            }
            ASSERT_EQ(at, message.size());
            EXPECT_EQ(ToHex(joined), ToHex(whole));
        }
    }
}

// CTR advances the counter past every block it puts into a batch, the partly used last block of a call
// too: each call starts on a fresh counter block, so no keystream serves two calls. A message cut at block
// boundaries therefore reads as the whole; one cut inside a block reads as its pieces, each from the
// counter that the blocks before it left.
TEST(AESCore, CTRStartsEveryCallOnAFreshCounterBlock) {
    std::mt19937 rng(2);
    const std::string key = FromHex(Key192);
    const std::string message = PseudoRandomBytes(rng, 411);
    const std::vector<size_t> pieces = {1, 15, 16, 17, 3, 128, 129, 13, 2, 0, 87};  // adds up to 411
    TAESContext context = EncryptContext(key);
    std::string counter = Sp800Counter, joined, expected;
    size_t at = 0, blocks = 0;
    for (size_t n : pieces) {
        std::string piece = message.substr(at, n), out(n, '\0');
        at += n;
        ASSERT_EQ(AESCoreCTRCrypt(In(piece), Out(out), Block(counter), IncrementBigEndian, context), AESCoreSuccess);
        if (n != 0) EXPECT_EQ(context.Info[2], n % 16) << n;  // an empty call changes nothing
        // The same piece from a fresh context, counted from the blocks the earlier pieces used.
        TAESContext fresh = EncryptContext(key);
        std::string start = Sp800Counter, reference(n, '\0');
        for (size_t b = 0; b < blocks; ++b) IncrementBigEndian(Block(start));
        ASSERT_EQ(AESCoreCTRCrypt(In(piece), Out(reference), Block(start), IncrementBigEndian, fresh), AESCoreSuccess);
        EXPECT_EQ(ToHex(out), ToHex(reference)) << n;
        blocks += (n + 15) / 16;
        // The counter stands on the next unused block.
        EXPECT_EQ(ToHex(counter), ToHex(start)) << n;
    }
    // Cut at block boundaries only, the pieces are the whole message.
    context = EncryptContext(key);
    counter = Sp800Counter;
    for (size_t n : {16, 128, 48, 0, 219}) {
        std::string piece = message.substr(joined.size(), n), out(n, '\0');
        ASSERT_EQ(AESCoreCTRCrypt(In(piece), Out(out), Block(counter), IncrementBigEndian, context), AESCoreSuccess);
        joined += out;
    }
    EXPECT_EQ(ToHex(joined), ToHex(RunMode(TMode::CTR, true, key, message)));
}

TEST(AESCore, ModeResetStartsTheNextMessageOnABlockBoundary) {
    const std::string key = FromHex(Key128);
    TAESContext context = EncryptContext(key);
    std::string iv = Sp800IV, five(5, 'a'), out(5, '\0');
    ASSERT_EQ(AESCoreOFBCrypt(In(five), Out(out), Block(iv), context), AESCoreSuccess);
    EXPECT_EQ(context.Info[2], 5);
    EXPECT_EQ(AESCoreModeReset(context), AESCoreSuccess);
    EXPECT_EQ(context.Info[2], 0);

    // A fresh CFB message after the reset matches the published example.
    std::string cipher(Sp800Plain.size(), '\0');
    iv = Sp800IV;
    ASSERT_EQ(AESCoreCFBEncrypt(In(Sp800Plain), Out(cipher), Block(iv), context), AESCoreSuccess);
    EXPECT_EQ(ToHex(cipher).substr(0, 32), "3b3fd92eb72dad20333449f8e83cfb4a");
}

// The word path (aligned buffers) and the byte path (misaligned ones) must give the same bytes, in place
// or not.
TEST(AESCore, AlignmentAndInPlaceDoNotChangeTheResult) {
    std::mt19937 rng(2);
    const std::string key = FromHex(Key256);
    const std::string message = PseudoRandomBytes(rng, 160);
    for (TMode mode : {TMode::ECB, TMode::CBC, TMode::CFB, TMode::OFB, TMode::CTR}) {
        for (bool encrypt : {true, false}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(mode) << (encrypt ? " encrypt" : " decrypt"));
            const std::string reference = RunMode(mode, encrypt, key, message);
            for (size_t shift : {1u, 2u, 3u}) {
                // Input at one offset, output at another, then both in the same buffer.
                alignas(16) uint8_t inBuf[200], outBuf[200];
                std::memcpy(inBuf + shift, message.data(), message.size());
                std::span<const uint8_t> input(inBuf + shift, message.size());
                std::span<uint8_t> output(outBuf + (4 - shift), message.size());
                std::span<uint8_t> inPlace(inBuf + shift, message.size());
                for (std::span<uint8_t> target : {output, inPlace}) {
                    std::string iv = mode == TMode::CTR ? Sp800Counter : Sp800IV;
                    const bool decSchedule = !encrypt && (mode == TMode::ECB || mode == TMode::CBC);
                    TAESContext context = decSchedule ? DecryptContext(key) : EncryptContext(key);
                    if (target.data() == inPlace.data()) std::memcpy(inBuf + shift, message.data(), message.size());
                    int status = AESCoreFailure;
                    switch (mode) {
                        case TMode::ECB:
                            status = encrypt ? AESCoreECBEncrypt(input, target, context)
                                             : AESCoreECBDecrypt(input, target, context);
                            break;
                        case TMode::CBC:
                            status = encrypt ? AESCoreCBCEncrypt(input, target, Block(iv), context)
                                             : AESCoreCBCDecrypt(input, target, Block(iv), context);
                            break;
                        case TMode::CFB:
                            status = encrypt ? AESCoreCFBEncrypt(input, target, Block(iv), context)
                                             : AESCoreCFBDecrypt(input, target, Block(iv), context);
                            break;
                        case TMode::OFB: status = AESCoreOFBCrypt(input, target, Block(iv), context); break;
                        case TMode::CTR:
                            status = AESCoreCTRCrypt(input, target, Block(iv), IncrementBigEndian, context);
                            break;
                    }
                    ASSERT_EQ(status, AESCoreSuccess);
                    EXPECT_EQ(ToHex({reinterpret_cast<const char*>(target.data()), target.size()}),
                              ToHex(reference))
                        << "shift " << shift << (target.data() == inPlace.data() ? " in place" : "");
                }
            }
        }
    }
}

TEST(AESCore, TestAlignmentAcceptsFourToSixteen) {
    for (int n = 4; n <= 16; ++n) EXPECT_EQ(AESCoreTestAlignment(n), AESCoreSuccess) << n;
    for (int n : {-1, 0, 1, 3, 17, 64}) EXPECT_EQ(AESCoreTestAlignment(n), AESCoreFailure) << n;
    EXPECT_EQ(AESCoreInit(), AESCoreSuccess);
}

// ---- Byte-string routines ----

TEST(AESCBCBlocks, Sp800_38aCBCExamples) {
    for (const auto& v : Sp800Vectors) {
        if (v.Mode != TMode::CBC) continue;
        SCOPED_TRACE(v.Name);
        const std::string key = FromHex(v.Key), cipher = FromHex(v.Cipher);
        EXPECT_EQ(ToHex(AESCBCEncryptBlocks(key, Sp800IV, Sp800Plain)), ToHex(cipher));  // F.2.1, .3, .5
        EXPECT_EQ(ToHex(AESCBCEncrypt(key, Sp800IV, Sp800Plain)), ToHex(cipher));
        EXPECT_EQ(ToHex(AESCBCDecryptBlocks(key, Sp800IV, cipher)), ToHex(Sp800Plain));  // F.2.2, .4, .6
        // Only the first 16 bytes of a longer IV count.
        EXPECT_EQ(ToHex(AESCBCEncryptBlocks(key, Sp800IV + "extra", Sp800Plain)), ToHex(cipher));
    }
}

TEST(AESCBCBlocks, FailuresGiveAnEmptyString) {
    const std::string key = FromHex(Key128), block(16, 'd');
    struct TCase {
        const char* What;
        std::string Key, IV, Data;
    };
    const TCase cases[] = {
        {"empty data", key, Sp800IV, ""},
        {"empty data, bad key", "k", "", ""},
        {"empty key", "", Sp800IV, block},
        {"2-byte key (16 bits)", "ab", Sp800IV, block},
        {"3-byte key (24 bits)", "abc", Sp800IV, block},
        {"15-byte key", std::string(15, 'k'), Sp800IV, block},
        {"17-byte key", std::string(17, 'k'), Sp800IV, block},
        {"33-byte key", std::string(33, 'k'), Sp800IV, block},
        {"15 bytes of data", key, Sp800IV, std::string(15, 'd')},
        {"17 bytes of data", key, Sp800IV, std::string(17, 'd')},
        {"short IV", key, std::string(15, 'i'), block},
        {"no IV", key, "", block},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AESCBCEncryptBlocks(c.Key, c.IV, c.Data), "") << c.What;
        EXPECT_EQ(AESCBCDecryptBlocks(c.Key, c.IV, c.Data), "") << c.What;
    }
}

class AESStringTest : public testing::Test {
protected:
    void TearDown() override { SetRandomSourceForTesting({}); }

    // Every random draw returns the bytes 00 01 02 ... so the IV is known.
    static void UseCountingSource() {
        SetRandomSourceForTesting([](std::span<uint8_t> out) {
            for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i);
        });
    }
};

TEST_F(AESStringTest, EmptyDataGivesIVAndOneBlockOfPadding) {
    UseCountingSource();
    const std::string key = FromHex(Key128);
    const std::string result = AESEncryptString(key, "");
    ASSERT_EQ(result.size(), 32u);
    EXPECT_EQ(result.substr(0, 16), Sp800IV);
    EXPECT_EQ(AESCBCDecryptBlocks(key, Sp800IV, result.substr(16)), std::string(16, '\x10'));
    EXPECT_EQ(AESDecryptString(key, result), "");
}

TEST_F(AESStringTest, RoundTripForEveryLengthUpTo33) {
    std::mt19937 rng(3);
    for (size_t keyLength : {16u, 24u, 32u}) {
        const std::string key = PseudoRandomBytes(rng, keyLength);
        for (size_t n = 0; n <= 33; ++n) {
            const std::string data = PseudoRandomBytes(rng, n);
            const std::string sealed = AESEncryptString(key, data);
            EXPECT_EQ(sealed.size(), 16 + 16 * (n / 16 + 1)) << n;
            EXPECT_EQ(AESDecryptString(key, sealed), data) << keyLength << "/" << n;
        }
    }
}

// Appending gives the same bytes as a string of its own, after whatever Out held; a bad key adds nothing.
TEST_F(AESStringTest, AppendedEncryptionKeepsWhatCameBefore) {
    std::mt19937 rng(5);
    const std::array<uint8_t, 16> iv{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 1000u}) {
        const std::string key = PseudoRandomBytes(rng, 32), data = PseudoRandomBytes(rng, n);
        std::string alone;
        ASSERT_TRUE(AESEncryptStringTo(key, iv, data, alone));
        std::string out = "prefix";
        ASSERT_TRUE(AESEncryptAppend(key, iv, data, out)) << n;
        EXPECT_EQ(out, "prefix" + alone) << n;
        EXPECT_EQ(alone.size(), AESEncryptedSize(n)) << n;
    }
    std::string out = "prefix";
    EXPECT_FALSE(AESEncryptAppend(std::string(20, 'k'), iv, "data", out));
    EXPECT_EQ(out, "prefix");
}

TEST_F(AESStringTest, EachStringGetsAFreshIVFromTheSystem) {
    const std::string key = FromHex(Key256);
    const std::string a = AESEncryptString(key, "same"), b = AESEncryptString(key, "same");
    EXPECT_NE(a.substr(0, 16), b.substr(0, 16));
    EXPECT_NE(a, b);
}

TEST_F(AESStringTest, EncryptStringRefusesABadKeyWithoutDrawingRandomBytes) {
    int draws = 0;
    SetRandomSourceForTesting([&draws](std::span<uint8_t>) { ++draws; });
    for (size_t n : {0u, 5u, 15u, 17u, 33u}) EXPECT_EQ(AESEncryptString(std::string(n, 'k'), "data"), "") << n;
    EXPECT_EQ(draws, 0);
}

TEST(AESDecryptString, DataWithoutWholeBlocksAfterTheIVGivesEmpty) {
    const std::string key = FromHex(Key128);
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 24u, 31u, 33u, 47u, 63u})
        EXPECT_EQ(AESDecryptString(key, std::string(n, '\x10')), "") << n;
    // A wrong key length gives empty even for well-formed data.
    const std::string sealed = AESEncryptString(key, "hello");
    for (size_t n : {0u, 15u, 17u, 31u, 33u}) EXPECT_EQ(AESDecryptString(std::string(n, 'k'), sealed), "") << n;
}

// The plaintext is chosen block by block and encrypted without padding, so every case of the padding
// check is reached exactly.
TEST(AESDecryptString, PaddingCheck) {
    const std::string key = FromHex(Key256);
    struct TCase {
        const char* What;
        std::string Plain;
        std::optional<std::string> Expected;  // nullopt: invalid padding, empty result
    };
    const std::string body = "0123456789abcdef";
    auto last = [](std::string head, std::string tail) { return head.append(tail); };
    const TCase cases[] = {
        {"one byte of 01", last("0123456789abcde", "\x01"), "0123456789abcde"},
        {"three bytes of 03", last("0123456789abc", "\x03\x03\x03"), "0123456789abc"},
        {"a whole block of 10", std::string(16, '\x10'), ""},
        {"a block of data and a block of 10", body + std::string(16, '\x10'), body},
        {"two blocks, pad 05", body + last("01234567890", std::string(5, '\x05')), body + "01234567890"},
        {"last byte 00", last("0123456789abcde", std::string(1, '\0')), std::nullopt},
        {"last byte 11", last("0123456789abcde", "\x11"), std::nullopt},
        {"last byte ff", last("0123456789abcde", "\xff"), std::nullopt},
        {"03 preceded by 02", last("0123456789abc", "\x02\x03\x03"), std::nullopt},
        {"03 preceded by 03 and 04", last("0123456789abc", "\x03\x04\x03"), std::nullopt},
        {"10 with the first byte off", "\x0f" + std::string(15, '\x10'), std::nullopt},
        {"10 with the first byte off, two blocks", body + "\x11" + std::string(15, '\x10'), std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string cipher = Sp800IV + AESCBCEncryptBlocks(key, Sp800IV, c.Plain);
        EXPECT_EQ(AESDecryptString(key, cipher), c.Expected.value_or("")) << c.What;
    }
}

// ---- Differential check against the openssl command line ----

std::string CipherName(size_t keyBytes) { return "-aes-" + std::to_string(8 * keyBytes) + "-cbc"; }

class AESOpenSSL : public AESStringTest {};

TEST_F(AESOpenSSL, StringsAndBlocksMatchOpenSSL) {
    if (!OpenSSLAvailable()) GTEST_SKIP() << "openssl is not installed";
    std::mt19937 rng(20240611);
    struct TCase {
        std::string Key, IV, Data, Blocks;
    };
    std::vector<TCase> cases;
    std::vector<TOpenSSLJob> jobs;
    for (int k = 0; k < 20; ++k) {
        TCase c;
        c.Key = PseudoRandomBytes(rng, 16 + 8 * (rng() % 3));
        c.IV = PseudoRandomBytes(rng, 16);
        c.Data = PseudoRandomBytes(rng, rng() % 200);
        c.Blocks = PseudoRandomBytes(rng, 16 * (1 + rng() % 12));
        const std::string common = CipherName(c.Key.size()) + " -K " + ToHex(c.Key) + " -iv " + ToHex(c.IV);
        jobs.push_back({common, c.Data});                       // padded encryption
        jobs.push_back({common + " -nopad", c.Blocks});         // blocks, encryption
        jobs.push_back({common + " -d -nopad", c.Blocks});      // blocks, decryption
        cases.push_back(std::move(c));
    }
    const std::vector<std::string> out = RunOpenSSL(jobs);
    ASSERT_EQ(out.size(), jobs.size());

    std::string nextIV;
    SetRandomSourceForTesting([&nextIV](std::span<uint8_t> bytes) {
        ASSERT_EQ(bytes.size(), nextIV.size());
        std::memcpy(bytes.data(), nextIV.data(), bytes.size());
    });
    for (size_t k = 0; k < cases.size(); ++k) {
        const TCase& c = cases[k];
        SCOPED_TRACE(testing::Message() << "case " << k << ", key " << ToHex(c.Key));
        nextIV = c.IV;
        EXPECT_EQ(ToHex(AESEncryptString(c.Key, c.Data)), ToHex(c.IV + out[3 * k]));
        EXPECT_EQ(ToHex(AESDecryptString(c.Key, c.IV + out[3 * k])), ToHex(c.Data));
        EXPECT_EQ(ToHex(AESCBCEncryptBlocks(c.Key, c.IV, c.Blocks)), ToHex(out[3 * k + 1]));
        EXPECT_EQ(ToHex(AESCBCDecryptBlocks(c.Key, c.IV, c.Blocks)), ToHex(out[3 * k + 2]));
    }
}

}  // namespace
}  // namespace brinvale
