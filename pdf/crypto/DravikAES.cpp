/*
 * Implements AES block encryption and decryption with 16-, 24- and 32-byte keys, the CBC, ECB,
 * CFB, OFB and CTR modes over caller buffers, and string routines that add an IV and PKCS#7
 * padding. Tables built at compile time from GF(2^8) arithmetic drive a table-based cipher. On
 * x86-64 processors with AES instructions, the CBC and ECB routines use those instructions
 * instead, with the same key schedule. Every block and mode routine first checks Info byte 0,
 * which only a successful key setup writes, so a key must be set before any cipher call. CFB, OFB
 * and CTR keep their offset within the current keystream block in Info byte 2 between calls, and
 * the string routines build a context for each call and wipe it afterwards.
 */
#include "pdf/crypto/DravikAES.h"

#include <string.h>  // explicit_bzero

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Defined only for x86-64 builds with GCC or Clang, which provide the target attributes,
// intrinsics and __builtin_cpu_supports used below.
#define BRINVALE_AES_INSTRUCTIONS 1
#endif

#include "platform/PlatformRandom.h"

namespace brinvale {
namespace {

constexpr size_t BlockSize = 16;
// CTR works on this many keystream bytes at a time.
constexpr size_t CTRBatchBytes = 8 * BlockSize;

// ---- Tables, derived at compile time from GF(2^8) arithmetic so no hand-typed constant can be wrong ----

constexpr uint8_t XTime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

// Shift-and-add multiplication: each set bit of b adds the current multiple of a, and XTime
// doubles a modulo the AES polynomial. For example, GFMul(s, 3) ends as s ^ XTime(s).
constexpr uint8_t GFMul(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    while (b) {
        if (b & 1) product ^= a;
        a = XTime(a);
        b >>= 1;
    }
    return product;
}

// Called with n from 1 to 4 only, by the S-box affine step.
constexpr uint8_t RotL8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }
// Called with n of 8, 16 or 24.
constexpr uint32_t RotR32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Packs big-endian, so b0 becomes the most significant byte, matching the FIPS-197 word layout.
constexpr uint32_t Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return (uint32_t{b0} << 24) | (uint32_t{b1} << 16) | (uint32_t{b2} << 8) | uint32_t{b3};
}

// S and Si are inverse permutations: Si[S[x]] == x for every byte x. Rcon[0] stays 0 and is never
// read, because ExpandKey indexes it with i / nk, which is at least 1.
struct TAESTables {
    uint8_t S[256]{};
    uint8_t Si[256]{};
    uint32_t Te[4][256]{};  // round of the cipher: SubBytes and MixColumns for one byte, in four rotations
    uint32_t Td[4][256]{};  // round of the inverse cipher: InvSubBytes and InvMixColumns
    uint8_t Rcon[11]{};
};

// Evaluated entirely at compile time, so the cipher pays no table setup at run time.
constexpr TAESTables MakeTables() {
    TAESTables t;
    // Powers of the generator 3 give the multiplicative inverse as 3^(255 - log x) without a search.
    uint8_t power[255]{}, log[256]{};
    uint8_t p = 1;
    for (int i = 0; i < 255; ++i) {
        power[i] = p;
        log[p] = static_cast<uint8_t>(i);
        // p ^ XTime(p) is 3 * p in GF(2^8), so power[i] is 3^i and log inverts it over all 255
        // nonzero bytes.
        p = p ^ XTime(p);
    }
    for (int x = 0; x < 256; ++x) {
        // The % 255 covers log[x] == 0: for x == 1 the index is 255 % 255 == 0, and power[0] == 1
        // is indeed its own inverse. Zero has no inverse and maps to 0 by definition.
        const uint8_t b = x == 0 ? 0 : power[(255 - log[x]) % 255];
        // The FIPS-197 affine transform. For x == 0 it gives b == 0 and s == 0x63, which the first
        // static_assert checks.
        const uint8_t s = b ^ RotL8(b, 1) ^ RotL8(b, 2) ^ RotL8(b, 3) ^ RotL8(b, 4) ^ 0x63;
        t.S[x] = s;
        t.Si[s] = static_cast<uint8_t>(x);
    }
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = t.S[x];
        const uint8_t si = t.Si[x];
        // The MixColumns column (2, 1, 1, 3) times S[x] for a byte in row 0. EncryptRaw XORs four
        // of these per output word, which folds SubBytes and MixColumns into lookups.
        t.Te[0][x] = Word(GFMul(s, 2), s, s, GFMul(s, 3));
        // Indexed by the ciphertext-side byte: Si undoes SubBytes, and the InvMixColumns
        // coefficients (14, 9, 13, 11) are applied to the result.
        t.Td[0][x] = Word(GFMul(si, 14), GFMul(si, 9), GFMul(si, 13), GFMul(si, 11));
        for (int r = 1; r < 4; ++r) {
            // A byte in row r contributes the same column rotated right by 8 * r bits, so Te[r]
            // and Td[r] serve the other three rows.
            t.Te[r][x] = RotR32(t.Te[0][x], 8 * r);
            t.Td[r][x] = RotR32(t.Td[0][x], 8 * r);
        }
    }
    // Successive doublings: 01, 02, 04 up to 80, then XTime(0x80) == 0x1B and XTime(0x1B) == 0x36,
    // which the second static_assert checks at Rcon[10].
    uint8_t rc = 1;
    for (int i = 1; i < 11; ++i) {
        t.Rcon[i] = rc;
        rc = XTime(rc);
    }
    return t;
}

constexpr TAESTables Tables = MakeTables();
// Spot checks against the published S-box; a mistake in the derivation stops the build rather than
// producing wrong ciphertext.
static_assert(Tables.S[0x00] == 0x63 && Tables.S[0x01] == 0x7C && Tables.S[0x53] == 0xED && Tables.S[0xFF] == 0x16);
static_assert(Tables.Si[0x63] == 0x00 && Tables.Rcon[10] == 0x36);

// ---- Helpers ----

void SecureWipe(void* p, size_t n) { explicit_bzero(p, n); }

// Reads four bytes as one big-endian word; the pointer needs no alignment.
uint32_t LoadBE(const uint8_t* p) { return Word(p[0], p[1], p[2], p[3]); }

// The inverse of LoadBE: the most significant byte goes first.
void StoreBE(uint8_t* p, uint32_t w) {
    p[0] = static_cast<uint8_t>(w >> 24);
    p[1] = static_cast<uint8_t>(w >> 16);
    p[2] = static_cast<uint8_t>(w >> 8);
    p[3] = static_cast<uint8_t>(w);
}

// Byte 0 is the most significant byte of w and byte 3 the least.
uint8_t B(uint32_t w, int byteFromTop) { return static_cast<uint8_t>(w >> (24 - 8 * byteFromTop)); }

// Out = A xor B over n bytes; word by word when every buffer is 4-byte aligned. Out may equal A or B.
void XorBytes(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n) {
    // A low bit set in any of the three addresses shows in the OR, so one test covers the
    // alignment of all three buffers.
    const auto addresses = reinterpret_cast<uintptr_t>(out) | reinterpret_cast<uintptr_t>(a) |
                           reinterpret_cast<uintptr_t>(b);
    size_t i = 0;
    if (addresses % 4 == 0) {
        for (; i + 4 <= n; i += 4) {
            // memcpy into locals avoids type-punned access to byte buffers; each word is read in
            // full before it is written, which lets out alias a or b.
            uint32_t x, y;
            std::memcpy(&x, a + i, 4);
            std::memcpy(&y, b + i, 4);
            x ^= y;
            std::memcpy(out + i, &x, 4);
        }
    }
    // Finishes the last n % 4 bytes, or all n bytes when any buffer is unaligned.
    for (; i < n; ++i) out[i] = a[i] ^ b[i];
}

// Rounds of a schedule, or 0 when the context holds none.
int RoundsOf(const TAESContext& Context) {
    // Only ExpandKey writes these values, so a zeroed or foreign context yields 0 and every cipher
    // routine refuses it.
    const uint8_t tag = Context.Info[0];
    if (tag != 160 && tag != 192 && tag != 224) return 0;
    // 160 / 16 == 10, 192 / 16 == 12, 224 / 16 == 14.
    return tag / 16;
}

// Key length in words for a KeyLength in bytes or bits; 0 when it names no AES variant.
int KeyWordsFor(int KeyLength) {
    // Either unit is accepted: 16 and 128 both mean AES-128, and so on.
    switch (KeyLength) {
        case 16: case 128: return 4;
        case 24: case 192: return 6;
        case 32: case 256: return 8;
        default: return 0;
    }
}

// Applies the S-box to each of the four bytes of a word independently.
uint32_t SubWord(uint32_t w) {
    return Word(Tables.S[B(w, 0)], Tables.S[B(w, 1)], Tables.S[B(w, 2)], Tables.S[B(w, 3)]);
}

// FIPS-197 KeyExpansion; false for a length that names no variant or a key that is too short.
bool ExpandKey(std::span<const uint8_t> Key, int KeyLength, TAESContext& Context) {
    const int nk = KeyWordsFor(KeyLength);
    // Key may be longer than the length asked for; only its first 4 * nk bytes are read.
    if (nk == 0 || Key.size() < static_cast<size_t>(4 * nk)) return false;
    // AES-128: nk 4 gives 10 rounds and 44 words; AES-192: 6 gives 12 and 52; AES-256: 8 gives 14
    // and 60, which fills RoundKeys exactly.
    const int rounds = nk + 6;
    const int total = 4 * (rounds + 1);
    auto& w = Context.RoundKeys;
    // The first nk words are the key itself, taken big-endian.
    for (int i = 0; i < nk; ++i) w[i] = LoadBE(Key.data() + 4 * i);
    for (int i = nk; i < total; ++i) {
        uint32_t temp = w[i - 1];
        // RotR32 by 24 equals a left rotation by 8, which is RotWord. The largest Rcon index is 40
        // / 4 == 10 for AES-128, and smaller for the longer keys.
        if (i % nk == 0)
            temp = SubWord(RotR32(temp, 24)) ^ (uint32_t{Tables.Rcon[i / nk]} << 24);
        else if (nk > 6 && i % nk == 4)
            temp = SubWord(temp);
        w[i] = w[i - nk] ^ temp;
    }
    // Zeroes the words a shorter key leaves unused, so none from an earlier, longer key remain.
    std::fill(w.begin() + total, w.end(), 0u);
    // Written last, after every check has passed, so a failure leaves the context as it was. It
    // also sets the stream offset in byte 2 to 0.
    Context.Info = {static_cast<uint8_t>(16 * rounds), 0, 0, 0};
    return true;
}

// Used only to turn the inner encryption round keys into those of the equivalent inverse cipher.
uint32_t InvMixColumn(uint32_t w) {
    // Td[r][S[x]] is InvMixColumns of byte x alone, so the S-box cancels the table's InvSubBytes.
    return Tables.Td[0][Tables.S[B(w, 0)]] ^ Tables.Td[1][Tables.S[B(w, 1)]] ^ Tables.Td[2][Tables.S[B(w, 2)]] ^
           Tables.Td[3][Tables.S[B(w, 3)]];
}

// The cipher on a checked context; In and Out may be the same bytes.
void EncryptRaw(const uint8_t* in, uint8_t* out, const TAESContext& Context, int rounds) {
    // rk walks forward four words per round, from the whitening key at word 0 to the last round
    // key at word 4 * rounds.
    const uint32_t* rk = Context.RoundKeys.data();
    uint32_t s0 = LoadBE(in) ^ rk[0], s1 = LoadBE(in + 4) ^ rk[1];
    uint32_t s2 = LoadBE(in + 8) ^ rk[2], s3 = LoadBE(in + 12) ^ rk[3];
    const auto& T = Tables.Te;
    // The last round is left out of this loop, because it has no MixColumns.
    for (int r = 1; r < rounds; ++r) {
        rk += 4;
        // ShiftRows is done by the choice of source column: output column c takes row r from
        // column (c + r) % 4.
        const uint32_t t0 = T[0][B(s0, 0)] ^ T[1][B(s1, 1)] ^ T[2][B(s2, 2)] ^ T[3][B(s3, 3)] ^ rk[0];
        const uint32_t t1 = T[0][B(s1, 0)] ^ T[1][B(s2, 1)] ^ T[2][B(s3, 2)] ^ T[3][B(s0, 3)] ^ rk[1];
        const uint32_t t2 = T[0][B(s2, 0)] ^ T[1][B(s3, 1)] ^ T[2][B(s0, 2)] ^ T[3][B(s1, 3)] ^ rk[2];
        const uint32_t t3 = T[0][B(s3, 0)] ^ T[1][B(s0, 1)] ^ T[2][B(s1, 2)] ^ T[3][B(s2, 3)] ^ rk[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    // The final round uses the bare S-box, so no MixColumns is applied. Every input word was
    // loaded before the first store, which is why in and out may coincide.
    rk += 4;
    const auto& S = Tables.S;
    StoreBE(out, Word(S[B(s0, 0)], S[B(s1, 1)], S[B(s2, 2)], S[B(s3, 3)]) ^ rk[0]);
    StoreBE(out + 4, Word(S[B(s1, 0)], S[B(s2, 1)], S[B(s3, 2)], S[B(s0, 3)]) ^ rk[1]);
    StoreBE(out + 8, Word(S[B(s2, 0)], S[B(s3, 1)], S[B(s0, 2)], S[B(s1, 3)]) ^ rk[2]);
    StoreBE(out + 12, Word(S[B(s3, 0)], S[B(s0, 1)], S[B(s1, 2)], S[B(s2, 3)]) ^ rk[3]);
}

// The equivalent inverse cipher on a checked decryption context.
void DecryptRaw(const uint8_t* in, uint8_t* out, const TAESContext& Context, int rounds) {
    // Decryption starts from the last round key and walks back to word 0.
    const uint32_t* rk = Context.RoundKeys.data() + 4 * rounds;
    uint32_t s0 = LoadBE(in) ^ rk[0], s1 = LoadBE(in + 4) ^ rk[1];
    uint32_t s2 = LoadBE(in + 8) ^ rk[2], s3 = LoadBE(in + 12) ^ rk[3];
    const auto& T = Tables.Td;
    for (int r = rounds - 1; r >= 1; --r) {
        rk -= 4;
        // InvShiftRows: output column c takes row r from column (c - r) % 4, hence s3 for row 1 of
        // t0.
        const uint32_t t0 = T[0][B(s0, 0)] ^ T[1][B(s3, 1)] ^ T[2][B(s2, 2)] ^ T[3][B(s1, 3)] ^ rk[0];
        const uint32_t t1 = T[0][B(s1, 0)] ^ T[1][B(s0, 1)] ^ T[2][B(s3, 2)] ^ T[3][B(s2, 3)] ^ rk[1];
        const uint32_t t2 = T[0][B(s2, 0)] ^ T[1][B(s1, 1)] ^ T[2][B(s0, 2)] ^ T[3][B(s3, 3)] ^ rk[2];
        const uint32_t t3 = T[0][B(s3, 0)] ^ T[1][B(s2, 1)] ^ T[2][B(s1, 2)] ^ T[3][B(s0, 3)] ^ rk[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    rk -= 4;
    // The final inverse round uses Si alone and then the original key at word 0, which
    // SetDecryptKey leaves untransformed.
    const auto& S = Tables.Si;
    StoreBE(out, Word(S[B(s0, 0)], S[B(s3, 1)], S[B(s2, 2)], S[B(s1, 3)]) ^ rk[0]);
    StoreBE(out + 4, Word(S[B(s1, 0)], S[B(s0, 1)], S[B(s3, 2)], S[B(s2, 3)]) ^ rk[1]);
    StoreBE(out + 8, Word(S[B(s2, 0)], S[B(s1, 1)], S[B(s0, 2)], S[B(s3, 3)]) ^ rk[2]);
    StoreBE(out + 12, Word(S[B(s3, 0)], S[B(s2, 1)], S[B(s1, 2)], S[B(s0, 3)]) ^ rk[3]);
}

// ---- The processor's AES instructions, where it has them: the same cipher, ten times faster than the
// tables. The schedule stays the one above (the instructions take the round keys as bytes in order, and
// decryption the keys of the equivalent inverse cipher, as the decryption schedule holds them).

#ifdef BRINVALE_AES_INSTRUCTIONS

bool PortableCryptoAsked() {
    // Any non-empty value counts, even "0".
    const char* v = std::getenv("BRINVALE_PORTABLE_CRYPTO");
    return v != nullptr && *v != '\0';
}

bool HaveAESInstructions() {
    // BRINVALE_PORTABLE_CRYPTO keeps the table code in use, so that the tests cover it on any processor.
    static const bool have = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2") && !PortableCryptoAsked();
    return have;
}

// Fifteen slots cover the whitening key plus up to 14 rounds of AES-256.
struct TRoundKeys128 {
    __m128i K[15];
};

// Turns the big-endian schedule words back into bytes in key order, the layout the AES
// instructions expect. The temporary bytes are wiped on every round.
__attribute__((target("aes,sse2"))) void LoadRoundKeys(const TAESContext& Context, int rounds, TRoundKeys128& Keys) {
    for (int r = 0; r <= rounds; ++r) {
        alignas(16) uint8_t bytes[16];
        for (int w = 0; w < 4; ++w) StoreBE(bytes + 4 * w, Context.RoundKeys[size_t(4 * r + w)]);
        Keys.K[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
        SecureWipe(bytes, sizeof bytes);
    }
}

__attribute__((target("aes,sse2"))) inline __m128i EncryptBlockNI(__m128i state, const TRoundKeys128& Keys, int rounds) {
    state = _mm_xor_si128(state, Keys.K[0]);
    for (int r = 1; r < rounds; ++r) state = _mm_aesenc_si128(state, Keys.K[r]);
    return _mm_aesenclast_si128(state, Keys.K[rounds]);
}

__attribute__((target("aes,sse2"))) inline __m128i DecryptBlockNI(__m128i state, const TRoundKeys128& Keys, int rounds) {
    // The decryption schedule already holds InvMixColumns-transformed inner keys, as
    // _mm_aesdec_si128 requires.
    state = _mm_xor_si128(state, Keys.K[rounds]);
    for (int r = rounds - 1; r >= 1; --r) state = _mm_aesdec_si128(state, Keys.K[r]);
    return _mm_aesdeclast_si128(state, Keys.K[0]);
}

// Count bytes (whole blocks) in CBC or ECB (IV null), either way; In and Out may be the same bytes.
__attribute__((target("aes,sse2"))) void BlocksNI(bool Encrypt, const uint8_t* In, uint8_t* Out, size_t Count,
                                                  uint8_t* IV, const TAESContext& Context, int rounds) {
    TRoundKeys128 keys;
    LoadRoundKeys(Context, rounds, keys);
    const auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const auto store = [](uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
    // With IV null the chain stays unused, which gives ECB.
    __m128i chain = IV ? load(IV) : _mm_setzero_si128();
    for (size_t i = 0; i < Count; i += BlockSize) {
        const __m128i block = load(In + i);
        if (Encrypt) {
            chain = EncryptBlockNI(IV ? _mm_xor_si128(block, chain) : block, keys, rounds);
            store(Out + i, chain);
        } else {
            // Chaining XORs the decrypted block with the previous ciphertext, which is the IV on
            // the first block.
            store(Out + i, IV ? _mm_xor_si128(DecryptBlockNI(block, keys, rounds), chain) : DecryptBlockNI(block, keys, rounds));
            // The ciphertext was loaded into block before the store above, so in-place decryption
            // still chains correctly.
            chain = block;
        }
    }
    // The IV leaves as the last ciphertext block, so the next call continues the same CBC stream.
    if (IV) store(IV, chain);
    SecureWipe(&keys, sizeof keys);
}

#else

bool HaveAESInstructions() { return false; }
// Never called: HaveAESInstructions is false in this build.
void BlocksNI(bool, const uint8_t*, uint8_t*, size_t, uint8_t*, const TAESContext&, int) {}

#endif

// Common checks of the mode routines: a schedule, and room for the output.
bool ModeArgumentsValid(std::span<const uint8_t> Input, std::span<uint8_t> Output, const TAESContext& Context) {
    // Output may be larger than Input; only Input.size() bytes of it are written.
    return RoundsOf(Context) != 0 && Output.size() >= Input.size();
}

bool StreamArgumentsValid(std::span<const uint8_t> Input, std::span<uint8_t> Output, const TAESContext& Context) {
    // An offset of 16 or more would index past the IV in the byte steps, so such a context is
    // refused.
    return ModeArgumentsValid(Input, Output, Context) && Context.Info[2] < BlockSize;
}

}  // namespace

// ---- Core ----

int AESCoreInit() { return AESCoreSuccess; }

// A failure returns before any write, so the context keeps its earlier schedule.
int AESCoreSetEncryptKey(std::span<const uint8_t> Key, int KeyLength, TAESContext& Context) {
    return ExpandKey(Key, KeyLength, Context) ? AESCoreSuccess : AESCoreFailure;
}

int AESCoreSetDecryptKey(std::span<const uint8_t> Key, int KeyLength, TAESContext& Context) {
    if (!ExpandKey(Key, KeyLength, Context)) return AESCoreFailure;
    // FIPS-197 5.3.5: the inner round keys pass through InvMixColumns.
    const int rounds = RoundsOf(Context);
    // Words 4 to 4 * rounds - 1 are transformed, skipping the first and last round keys; for
    // AES-128 that is words 4 through 39.
    for (int i = 4; i < 4 * rounds; ++i) Context.RoundKeys[i] = InvMixColumn(Context.RoundKeys[i]);
    return AESCoreSuccess;
}

int AESCoreEncryptBlock(std::span<const uint8_t, 16> In, std::span<uint8_t, 16> Out, const TAESContext& Context) {
    const int rounds = RoundsOf(Context);
    // Refuses a context without a schedule instead of reading uninitialized round keys.
    if (rounds == 0) return AESCoreFailure;
    EncryptRaw(In.data(), Out.data(), Context, rounds);
    return AESCoreSuccess;
}

int AESCoreDecryptBlock(std::span<const uint8_t, 16> In, std::span<uint8_t, 16> Out, const TAESContext& Context) {
    const int rounds = RoundsOf(Context);
    if (rounds == 0) return AESCoreFailure;
    DecryptRaw(In.data(), Out.data(), Context, rounds);
    return AESCoreSuccess;
}

int AESCoreCBCEncrypt(std::span<const uint8_t> Input, std::span<uint8_t> Output, std::span<uint8_t, 16> IV,
                      const TAESContext& Context) {
    if (!ModeArgumentsValid(Input, Output, Context) || Input.size() % BlockSize != 0) return AESCoreFailure;
    const int rounds = RoundsOf(Context);
    // Both paths produce the same bytes and leave the same final IV.
    if (HaveAESInstructions()) {
        BlocksNI(true, Input.data(), Output.data(), Input.size(), IV.data(), Context, rounds);
        return AESCoreSuccess;
    }
    for (size_t i = 0; i < Input.size(); i += BlockSize) {
        // The caller's IV serves as the working block: IV ^= plaintext, then it is encrypted in
        // place into the ciphertext, which becomes the next chain value.
        XorBytes(IV.data(), IV.data(), Input.data() + i, BlockSize);
        EncryptRaw(IV.data(), IV.data(), Context, rounds);
        // The input block was read by XorBytes before this write, which keeps in-place use
        // correct.
        std::memcpy(Output.data() + i, IV.data(), BlockSize);
    }
    return AESCoreSuccess;
}

int AESCoreCBCDecrypt(std::span<const uint8_t> Input, std::span<uint8_t> Output, std::span<uint8_t, 16> IV,
                      const TAESContext& Context) {
    if (!ModeArgumentsValid(Input, Output, Context) || Input.size() % BlockSize != 0) return AESCoreFailure;
    const int rounds = RoundsOf(Context);
    if (HaveAESInstructions()) {
        BlocksNI(false, Input.data(), Output.data(), Input.size(), IV.data(), Context, rounds);
        return AESCoreSuccess;
    }
    alignas(4) uint8_t saved[BlockSize];
    alignas(4) uint8_t plain[BlockSize];
    for (size_t i = 0; i < Input.size(); i += BlockSize) {
        // Saved first: Output may be the Input buffer.
        std::memcpy(saved, Input.data() + i, BlockSize);
        // The decrypted block goes into plain rather than Output, because it still has to be XORed
        // with the previous ciphertext held in IV.
        DecryptRaw(saved, plain, Context, rounds);
        XorBytes(Output.data() + i, plain, IV.data(), BlockSize);
        // The saved ciphertext becomes the chain value for the next block.
        std::memcpy(IV.data(), saved, BlockSize);
    }
    // Only the last decrypted block lingers in plain; saved holds ciphertext, which is not secret.
    SecureWipe(plain, sizeof plain);
    return AESCoreSuccess;
}

int AESCoreECBEncrypt(std::span<const uint8_t> Input, std::span<uint8_t> Output, const TAESContext& Context) {
    if (!ModeArgumentsValid(Input, Output, Context) || Input.size() % BlockSize != 0) return AESCoreFailure;
    const int rounds = RoundsOf(Context);
    if (HaveAESInstructions()) {
        BlocksNI(true, Input.data(), Output.data(), Input.size(), nullptr, Context, rounds);
        return AESCoreSuccess;
    }
    // ECB has no chaining, so each block is independent, and in-place works block by block.
    for (size_t i = 0; i < Input.size(); i += BlockSize)
        EncryptRaw(Input.data() + i, Output.data() + i, Context, rounds);
    return AESCoreSuccess;
}

int AESCoreECBDecrypt(std::span<const uint8_t> Input, std::span<uint8_t> Output, const TAESContext& Context) {
    if (!ModeArgumentsValid(Input, Output, Context) || Input.size() % BlockSize != 0) return AESCoreFailure;
    const int rounds = RoundsOf(Context);
    if (HaveAESInstructions()) {
        BlocksNI(false, Input.data(), Output.data(), Input.size(), nullptr, Context, rounds);
        return AESCoreSuccess;
    }
    for (size_t i = 0; i < Input.size(); i += BlockSize)
        DecryptRaw(Input.data() + i, Output.data() + i, Context, rounds);
    return AESCoreSuccess;
}

namespace {

// The walk CFB and OFB share: finish the keystream block a previous call began, then whole blocks, then the
// start of a new block. At each block start IV is encrypted in place; the steps combine it with the data.
template <typename ByteStep, typename BlockStep>
int FeedbackMode(std::span<const uint8_t> Input, std::span<uint8_t> Output, std::span<uint8_t, 16> IV,
                 TAESContext& Context, ByteStep byteStep, BlockStep blockStep) {
    // The same schedule serves both directions, because CFB and OFB only ever encrypt the IV.
    if (!StreamArgumentsValid(Input, Output, Context)) return AESCoreFailure;
    const int rounds = RoundsOf(Context);
    const size_t n = Input.size();
    // Example: an offset of 10 and 30 bytes of input give 6 bytes that finish the old block, one
    // whole block, and 8 bytes of a new one, so the stored offset ends at 8.
    size_t pos = Context.Info[2], i = 0;
    // Runs only when an earlier call stopped inside a block; pos wraps to 0 after byte 15.
    for (; pos != 0 && i < n; ++i) {
        byteStep(i, pos);
        pos = (pos + 1) % BlockSize;
    }
    // Reached only with pos == 0, since the first loop either wraps pos to 0 or consumes all of
    // the input. n - i cannot underflow, because i never passes n.
    for (; n - i >= BlockSize; i += BlockSize) {
        EncryptRaw(IV.data(), IV.data(), Context, rounds);
        blockStep(i);
    }
    // The leftover bytes start a fresh keystream block at pos 0, and pos ends as their count,
    // which is below 16.
    if (i < n) {
        EncryptRaw(IV.data(), IV.data(), Context, rounds);
        for (; i < n; ++i, ++pos) byteStep(i, pos);
    }
    // With empty input nothing changes, and the offset is stored as it came.
    Context.Info[2] = static_cast<uint8_t>(pos);
    return AESCoreSuccess;
}

}  // namespace

// CFB keeps, in IV, the ciphertext bytes of the current block so far followed by the keystream bytes not
// used yet; at a block boundary IV is exactly the last ciphertext block.
int AESCoreCFBEncrypt(std::span<const uint8_t> Input, std::span<uint8_t> Output, std::span<uint8_t, 16> IV,
                      TAESContext& Context) {
    const uint8_t* in = Input.data();
    uint8_t* out = Output.data();
    return FeedbackMode(
        Input, Output, IV, Context,
        [&](size_t i, size_t pos) {
            // XORing the keystream byte into IV in place turns it into the ciphertext byte, which
            // is exactly the feedback the next block encrypts.
            IV[pos] ^= in[i];
            out[i] = IV[pos];
        },
        [&](size_t i) {
            // IV becomes the ciphertext block, which is both the output and the next cipher input.
            XorBytes(IV.data(), IV.data(), in + i, BlockSize);
            std::memcpy(out + i, IV.data(), BlockSize);
        });
}

int AESCoreCFBDecrypt(std::span<const uint8_t> Input, std::span<uint8_t> Output, std::span<uint8_t, 16> IV,
                      TAESContext& Context) {
    const uint8_t* in = Input.data();
    uint8_t* out = Output.data();
    alignas(4) uint8_t cipher[BlockSize];
    return FeedbackMode(
        Input, Output, IV, Context,
        [&](size_t i, size_t pos) {
            const uint8_t c = in[i];  // Output may be the Input buffer
            out[i] = c ^ IV[pos];
            IV[pos] = c;
        },
        [&](size_t i) {
            // The ciphertext is copied out before Output is written, since Output may be the Input
            // buffer and the copy has to become the next IV.
            std::memcpy(cipher, in + i, BlockSize);
            XorBytes(out + i, IV.data(), cipher, BlockSize);
            std::memcpy(IV.data(), cipher, BlockSize);
        });
}

// OFB keeps the current keystream block in IV; it is also the input of the next block.
int AESCoreOFBCrypt(std::span<const uint8_t> Input, std::span<uint8_t> Output, std::span<uint8_t, 16> IV,
                    TAESContext& Context) {
    const uint8_t* in = Input.data();
    uint8_t* out = Output.data();
    // The steps never modify IV, so after EncryptRaw it is both the keystream block in use and the
    // input of the next block.
    return FeedbackMode(
        Input, Output, IV, Context, [&](size_t i, size_t pos) { out[i] = in[i] ^ IV[pos]; },
        [&](size_t i) { XorBytes(out + i, in + i, IV.data(), BlockSize); });
}

int AESCoreCTRCrypt(std::span<const uint8_t> Input, std::span<uint8_t> Output, std::span<uint8_t, 16> CounterBlock,
                    TAESCounterIncrement CounterIncrement, TAESContext& Context) {
    // A null increment function is refused instead of being called.
    if (!StreamArgumentsValid(Input, Output, Context) || CounterIncrement == nullptr) return AESCoreFailure;
    const int rounds = RoundsOf(Context);
    const uint8_t* in = Input.data();
    uint8_t* out = Output.data();
    const size_t n = Input.size();
    // The offset left by the previous call is read only for the empty-input case; each call's
    // keystream starts on a fresh counter block.
    size_t pos = Context.Info[2], i = 0;
    alignas(4) uint8_t batch[CTRBatchBytes];
    // Every counter block that goes into a batch is used once and advanced past, the last one of a call
    // too, even when only part of its keystream was needed: no counter ever serves two calls.
    while (i < n) {
        // Example: 20 bytes make one batch of length 20, using 2 counter blocks and advancing the
        // counter twice, with an offset of 4 stored afterwards.
        const size_t length = std::min(n - i, CTRBatchBytes);
        const size_t blocks = (length + BlockSize - 1) / BlockSize;
        for (size_t b = 0; b < blocks; ++b) {
            std::memcpy(batch + b * BlockSize, CounterBlock.data(), BlockSize);
            CounterIncrement(CounterBlock);
        }
        // All counter blocks of a batch are copied first and only then encrypted, so
        // CounterIncrement sees the counter block alone and never the keystream.
        for (size_t b = 0; b < blocks; ++b) EncryptRaw(batch + b * BlockSize, batch + b * BlockSize, Context, rounds);
        XorBytes(out + i, in + i, batch, length);
        i += length;
        // A length that is a whole number of blocks, such as a full batch of 128, stores 0.
        pos = length % BlockSize;
    }
    SecureWipe(batch, sizeof batch);
    Context.Info[2] = static_cast<uint8_t>(pos);
    return AESCoreSuccess;
}

int AESCoreModeReset(TAESContext& Context) {
    // Only the offset is cleared; the caller sets the IV for the next message.
    Context.Info[2] = 0;
    return AESCoreSuccess;
}

int AESCoreTestAlignment(int N) {
    // Covers only the alignment range this module's buffers use.
    if (N < 4 || N > 16) return AESCoreFailure;
    alignas(16) uint8_t buffer[64];
    const auto n = static_cast<uintptr_t>(N);
    for (uintptr_t offset = 0; offset < n; ++offset) {
        const auto address = reinterpret_cast<uintptr_t>(buffer) + offset;
        // Rounds address up to a multiple of n. For n == 8 and address % 8 == 3, it adds (8 - 3) %
        // 8 == 5; an address that is already aligned gets (n - 0) % n == 0.
        const uintptr_t rounded = address + (n - address % n) % n;
        // The rounded address must be a multiple of n, not below the original, and less than n
        // bytes ahead.
        if (rounded % n != 0 || rounded < address || rounded - address >= n) return AESCoreFailure;
    }
    return AESCoreSuccess;
}

// ---- Byte-string routines ----

namespace {

// Bytes only; bit counts are accepted only by the core key setters.
bool KeyLengthValid(size_t bytes) { return bytes == 16 || bytes == 24 || bytes == 32; }

std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Requires offset <= s.size().
std::span<uint8_t> Bytes(std::string& s, size_t offset = 0) {
    return {reinterpret_cast<uint8_t*>(s.data()) + offset, s.size() - offset};
}

// CBC over Buffer in place with a schedule that lives only for this call; false on a bad key or length.
bool CBCInPlace(bool encrypt, std::string_view Key, std::string_view IV, std::span<uint8_t> Buffer) {
    // Only the first 16 bytes of IV are used, and an empty buffer passes these checks and changes
    // nothing.
    if (!KeyLengthValid(Key.size()) || IV.size() < BlockSize || Buffer.size() % BlockSize != 0) return false;
    AESCoreInit();
    TAESContext context;
    // Working on a copy leaves the caller's IV untouched, even though the core routines advance
    // it.
    alignas(4) std::array<uint8_t, BlockSize> chain;
    std::memcpy(chain.data(), IV.data(), BlockSize);
    // 16, 24 or 32 bytes become 128, 192 or 256 bits, which KeyWordsFor accepts.
    const int keyBits = static_cast<int>(8 * Key.size());
    int status = encrypt ? AESCoreSetEncryptKey(Bytes(Key), keyBits, context)
                         : AESCoreSetDecryptKey(Bytes(Key), keyBits, context);
    if (status == AESCoreSuccess)
        status = encrypt ? AESCoreCBCEncrypt(Buffer, Buffer, chain, context)
                         : AESCoreCBCDecrypt(Buffer, Buffer, chain, context);
    // The schedule and the chain are wiped on success and on failure alike.
    SecureWipe(&context, sizeof context);
    SecureWipe(chain.data(), chain.size());
    return status == AESCoreSuccess;
}

std::string CBCBlocks(bool encrypt, std::string_view Key, std::string_view IV, std::string_view Data) {
    // Empty data yields an empty result, the same value as a failure.
    if (Data.empty()) return {};
    std::string result(Data);
    if (!CBCInPlace(encrypt, Key, IV, Bytes(result))) {
        SecureWipe(result.data(), result.size());
        return {};
    }
    return result;
}

// PKCS#7 check that does not branch on the plaintext bytes; the pad length, or 0 when invalid.
size_t ValidPadding(std::string_view plain) {
    // Callers pass at least one block, so the 16 bytes read below are all within the string.
    const auto n = static_cast<uint8_t>(plain.back());
    // A last byte of 0 or above 16 cannot be a PKCS#7 pad length.
    unsigned bad = (n == 0) | (n > BlockSize);
    for (size_t k = 1; k <= BlockSize; ++k) {
        const unsigned inPad = k <= n;
        // Example: a block ending in 04 04 04 04 gives n == 4; k from 1 to 4 must match, and k
        // from 5 to 16 is outside the pad and ignored.
        bad |= inPad & (static_cast<uint8_t>(plain[plain.size() - k]) != n);
    }
    return bad ? 0 : n;
}

}  // namespace

std::string AESEncryptString(std::string_view Key, std::string_view Data) {
    // The key is checked here too, so no IV is drawn for a key that would fail anyway.
    if (!KeyLengthValid(Key.size())) return {};
    alignas(4) std::array<uint8_t, BlockSize> iv;
    RandomBytes(iv);
    std::string result;
    // AESEncryptStringTo leaves result empty on failure, so its return value is not needed here.
    AESEncryptStringTo(Key, iv, Data, result);
    SecureWipe(iv.data(), iv.size());
    return result;
}

bool AESEncryptStringTo(std::string_view Key, std::span<const uint8_t, 16> IV, std::string_view Data,
                        std::string& Out) {
    // Cleared first, so every failure leaves Out empty.
    Out.clear();
    if (!KeyLengthValid(Key.size())) return false;
    // The pad is always 1 to 16 bytes. An empty Data gets a full block of 16, and 20 bytes get 12,
    // giving 16 + 20 + 12 == 48 bytes in all.
    const size_t pad = BlockSize - Data.size() % BlockSize;
    // Keeps the size sum below max_size, so the resize below cannot overflow.
    if (Data.size() > Out.max_size() - BlockSize - pad) return false;
    Out.resize(BlockSize + Data.size() + pad);
    std::memcpy(Out.data(), IV.data(), BlockSize);
    std::memcpy(Out.data() + BlockSize, Data.data(), Data.size());
    std::memset(Out.data() + BlockSize + Data.size(), static_cast<int>(pad), pad);
    // The IV is copied before the blocks after it change.
    const std::string_view iv(Out.data(), BlockSize);
    // Encryption starts after the IV, so the IV stays in clear at the front of Out.
    if (!CBCInPlace(true, Key, iv, Bytes(Out, BlockSize))) {
        SecureWipe(Out.data(), Out.size());
        Out.clear();
        return false;
    }
    return true;
}

bool AESEncryptAppend(std::string_view Key, std::span<const uint8_t, 16> IV, std::string_view Data, std::string& Out) {
    if (!KeyLengthValid(Key.size())) return false;
    const size_t pad = BlockSize - Data.size() % BlockSize;
    const size_t start = Out.size();
    // The same overflow guard, counting the bytes Out already holds.
    if (Data.size() > Out.max_size() - start - BlockSize - pad) return false;
    Out.resize(start + BlockSize + Data.size() + pad);
    std::memcpy(Out.data() + start, IV.data(), BlockSize);
    std::memcpy(Out.data() + start + BlockSize, Data.data(), Data.size());
    std::memset(Out.data() + start + BlockSize + Data.size(), static_cast<int>(pad), pad);
    // The view is taken after the resize, because the resize may move the string's storage.
    const std::string_view iv(Out.data() + start, BlockSize);
    if (!CBCInPlace(true, Key, iv, Bytes(Out, start + BlockSize))) {
        SecureWipe(Out.data() + start, Out.size() - start);
        // The appended bytes are wiped and cut off, and the earlier contents stay.
        Out.resize(start);
        return false;
    }
    return true;
}

std::string AESDecryptString(std::string_view Key, std::string_view Data) {
    // Nothing beyond the IV means there is no block to decrypt, so this returns empty before
    // decrypting.
    if (Data.size() <= BlockSize) return {};
    std::string plain(Data.substr(BlockSize));
    // CBCInPlace refuses a wrong key length or a rest that is not whole blocks.
    if (!CBCInPlace(false, Key, Data.substr(0, BlockSize), Bytes(plain))) return {};
    const size_t pad = ValidPadding(plain);
    if (pad == 0) {
        SecureWipe(plain.data(), plain.size());
        return {};
    }
    // pad is 1 to 16 here, and never larger than plain, which holds at least one block.
    plain.resize(plain.size() - pad);
    return plain;
}

std::string AESCBCEncrypt(std::string_view Key, std::string_view IV, std::string_view Data) {
    // The same routine as AESCBCEncryptBlocks: no padding, and Data must be whole blocks.
    return AESCBCEncryptBlocks(Key, IV, Data);
}

std::string AESCBCEncryptBlocks(std::string_view Key, std::string_view IV, std::string_view Data) {
    return CBCBlocks(true, Key, IV, Data);
}

std::string AESCBCDecryptBlocks(std::string_view Key, std::string_view IV, std::string_view Data) {
    return CBCBlocks(false, Key, IV, Data);
}

}  // namespace brinvale
