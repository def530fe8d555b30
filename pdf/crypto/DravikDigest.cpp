#include "pdf/crypto/DravikDigest.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string.h>  // explicit_bzero

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define BRINVALE_SHA_INSTRUCTIONS 1
#endif

namespace brinvale {

namespace {

// Secrets pass through these buffers; a plain memset before they go out of scope may be optimised away.
void WipeBytes(void* p, size_t n) { explicit_bzero(p, n); }

// Inputs longer than a 32-bit count are hashed in pieces.
constexpr size_t kMaxPiece = size_t{1} << 30;

template <typename Feed>
void FeedInPieces(std::string_view data, Feed feed) {
    for (size_t done = 0; done < data.size(); done += kMaxPiece) {
        const size_t n = std::min(kMaxPiece, data.size() - done);
        feed(data.data() + done, static_cast<uint32_t>(n));
    }
}

constexpr uint32_t Rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
constexpr uint32_t Rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
constexpr uint64_t Rotr64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

uint32_t LoadLE32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void StoreLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t LoadBE32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
void StoreBE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint64_t LoadBE64(const uint8_t* p) {
    return uint64_t{LoadBE32(p)} << 32 | LoadBE32(p + 4);
}
void StoreBE64(uint8_t* p, uint64_t v) {
    StoreBE32(p, static_cast<uint32_t>(v >> 32));
    StoreBE32(p + 4, static_cast<uint32_t>(v));
}

// ---- MD5 steps of RFC 1321 ----

inline void FF(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t) {
    a = b + Rotl32(a + ((b & c) | (~b & d)) + x + t, s);
}
inline void GG(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t) {
    a = b + Rotl32(a + ((b & d) | (c & ~d)) + x + t, s);
}
inline void HH(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t) {
    a = b + Rotl32(a + (b ^ c ^ d) + x + t, s);
}
inline void II(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t) {
    a = b + Rotl32(a + (c ^ (b | ~d)) + x + t, s);
}

// ---- SHA-256 ----

constexpr uint32_t kSha256K[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
};

inline void Round256(uint32_t a, uint32_t b, uint32_t c, uint32_t& d, uint32_t e, uint32_t f, uint32_t g,
                     uint32_t& h, uint32_t kw) {
    const uint32_t t1 = h + (Rotr32(e, 6) ^ Rotr32(e, 11) ^ Rotr32(e, 25)) + ((e & f) ^ (~e & g)) + kw;
    const uint32_t t2 = (Rotr32(a, 2) ^ Rotr32(a, 13) ^ Rotr32(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    d += t1;
    h = t1 + t2;
}

// Eight rounds with the working variables renamed in place of moving them.
inline void EightRounds256(uint32_t (&v)[8], const uint32_t* w, int i) {
    auto& [a, b, c, d, e, f, g, h] = v;
    Round256(a, b, c, d, e, f, g, h, kSha256K[i + 0] + w[i + 0]);
    Round256(h, a, b, c, d, e, f, g, kSha256K[i + 1] + w[i + 1]);
    Round256(g, h, a, b, c, d, e, f, kSha256K[i + 2] + w[i + 2]);
    Round256(f, g, h, a, b, c, d, e, kSha256K[i + 3] + w[i + 3]);
    Round256(e, f, g, h, a, b, c, d, kSha256K[i + 4] + w[i + 4]);
    Round256(d, e, f, g, h, a, b, c, kSha256K[i + 5] + w[i + 5]);
    Round256(c, d, e, f, g, h, a, b, kSha256K[i + 6] + w[i + 6]);
    Round256(b, c, d, e, f, g, h, a, kSha256K[i + 7] + w[i + 7]);
}

// ---- SHA-384 / SHA-512 ----

constexpr uint64_t kSha512K[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL,
};

inline void Round512(uint64_t a, uint64_t b, uint64_t c, uint64_t& d, uint64_t e, uint64_t f, uint64_t g,
                     uint64_t& h, uint64_t kw) {
    const uint64_t t1 = h + (Rotr64(e, 14) ^ Rotr64(e, 18) ^ Rotr64(e, 41)) + ((e & f) ^ (~e & g)) + kw;
    const uint64_t t2 = (Rotr64(a, 28) ^ Rotr64(a, 34) ^ Rotr64(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
    d += t1;
    h = t1 + t2;
}

inline void EightRounds512(uint64_t (&v)[8], const uint64_t* w, int i) {
    auto& [a, b, c, d, e, f, g, h] = v;
    Round512(a, b, c, d, e, f, g, h, kSha512K[i + 0] + w[i + 0]);
    Round512(h, a, b, c, d, e, f, g, kSha512K[i + 1] + w[i + 1]);
    Round512(g, h, a, b, c, d, e, f, kSha512K[i + 2] + w[i + 2]);
    Round512(f, g, h, a, b, c, d, e, kSha512K[i + 3] + w[i + 3]);
    Round512(e, f, g, h, a, b, c, d, kSha512K[i + 4] + w[i + 4]);
    Round512(d, e, f, g, h, a, b, c, kSha512K[i + 5] + w[i + 5]);
    Round512(c, d, e, f, g, h, a, b, kSha512K[i + 6] + w[i + 6]);
    Round512(b, c, d, e, f, g, h, a, kSha512K[i + 7] + w[i + 7]);
}

// Copies input into a hash's block, compressing each time the block fills (which empties it again).
template <size_t N, typename Compress>
void Absorb(uint8_t (&block)[N], int32_t& blockFill, const void* buffer, uint32_t size, Compress compress) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (size > 0) {
        const uint32_t n = std::min<uint32_t>(size, N - static_cast<uint32_t>(blockFill));
        std::memcpy(block + blockFill, in, n);
        in += n;
        size -= n;
        if (blockFill + n == N) {
            compress();
        } else {
            blockFill += static_cast<int32_t>(n);
        }
    }
}

template <typename Hash>
std::string OneShot(std::string_view data) {
    Hash hash;
    hash.Init();
    if (!data.empty()) FeedInPieces(data, [&](const char* p, uint32_t n) { hash.Update(p, n); });
    std::string digest(Hash::kDigestSize, '\0');
    hash.Final(digest.data());
    return digest;
}

// SHA-256 through the processor's SHA instructions, where it has them: the same compression of one block,
// several times faster (the PDF 2.0 password hash runs it thousands of times).
#ifdef BRINVALE_SHA_INSTRUCTIONS

bool PortableCryptoAsked() {
    const char* v = std::getenv("BRINVALE_PORTABLE_CRYPTO");
    return v != nullptr && *v != '\0';
}

bool HaveSHAInstructions() {
    // BRINVALE_PORTABLE_CRYPTO keeps the table code in use, so that the tests cover it on any processor.
    // Asked of cpuid itself: not every compiler's __builtin_cpu_supports knows "sha".
    static const bool have = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1)) return false;
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || !(b & bit_SHA)) return false;
        return !PortableCryptoAsked();
    }();
    return have;
}

__attribute__((target("sha,sse4.1"))) void Sha256BlockNI(uint32_t (&State)[8], const uint8_t* Data) {
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The instructions keep the state as ABEF and CDGH.
    __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&State[0])), 0xB1);
    __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&State[4])), 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    const __m128i abefStart = abef, cdghStart = cdgh;
    __m128i w[4];  // w[k % 4] holds words 4k .. 4k + 3 of the schedule
    for (int k = 0; k < 4; ++k)
        w[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + 16 * k)), byteSwap);
    for (int i = 0; i < 16; ++i) {
        __m128i wk = _mm_add_epi32(w[i % 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kSha256K[4 * i])));
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
        wk = _mm_shuffle_epi32(wk, 0x0E);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);
        if (i < 12) {
            // Words 4i + 16 .. 4i + 19 from 4i .. 4i + 15.
            __m128i next = _mm_sha256msg1_epu32(w[i % 4], w[(i + 1) % 4]);
            next = _mm_add_epi32(next, _mm_alignr_epi8(w[(i + 3) % 4], w[(i + 2) % 4], 4));
            w[i % 4] = _mm_sha256msg2_epu32(next, w[(i + 3) % 4]);
        }
    }
    abef = _mm_add_epi32(abef, abefStart);
    cdgh = _mm_add_epi32(cdgh, cdghStart);
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&State[0]), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&State[4]), _mm_alignr_epi8(dchg, feba, 8));
    for (__m128i& v : w) v = _mm_setzero_si128();
}

#else

bool HaveSHAInstructions() { return false; }
void Sha256BlockNI(uint32_t (&)[8], const uint8_t*) {}

#endif

}  // namespace

// ---- MD5 ----

void MD5Init(TMD5Context& Context) {
    Context.State[0] = 0x67452301u;
    Context.State[1] = 0xefcdab89u;
    Context.State[2] = 0x98badcfeu;
    Context.State[3] = 0x10325476u;
    Context.BitCount[0] = 0;
    Context.BitCount[1] = 0;
    std::memset(Context.Buffer, 0, sizeof Context.Buffer);
}

void MD5Transform(uint32_t (&State)[4], const uint8_t* Block) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLE32(Block + 4 * i);
    uint32_t a = State[0], b = State[1], c = State[2], d = State[3];

    FF(a, b, c, d, x[0], 7, 0xd76aa478u);    FF(d, a, b, c, x[1], 12, 0xe8c7b756u);
    FF(c, d, a, b, x[2], 17, 0x242070dbu);   FF(b, c, d, a, x[3], 22, 0xc1bdceeeu);
    FF(a, b, c, d, x[4], 7, 0xf57c0fafu);    FF(d, a, b, c, x[5], 12, 0x4787c62au);
    FF(c, d, a, b, x[6], 17, 0xa8304613u);   FF(b, c, d, a, x[7], 22, 0xfd469501u);
    FF(a, b, c, d, x[8], 7, 0x698098d8u);    FF(d, a, b, c, x[9], 12, 0x8b44f7afu);
    FF(c, d, a, b, x[10], 17, 0xffff5bb1u);  FF(b, c, d, a, x[11], 22, 0x895cd7beu);
    FF(a, b, c, d, x[12], 7, 0x6b901122u);   FF(d, a, b, c, x[13], 12, 0xfd987193u);
    FF(c, d, a, b, x[14], 17, 0xa679438eu);  FF(b, c, d, a, x[15], 22, 0x49b40821u);

    GG(a, b, c, d, x[1], 5, 0xf61e2562u);    GG(d, a, b, c, x[6], 9, 0xc040b340u);
    GG(c, d, a, b, x[11], 14, 0x265e5a51u);  GG(b, c, d, a, x[0], 20, 0xe9b6c7aau);
    GG(a, b, c, d, x[5], 5, 0xd62f105du);    GG(d, a, b, c, x[10], 9, 0x02441453u);
    GG(c, d, a, b, x[15], 14, 0xd8a1e681u);  GG(b, c, d, a, x[4], 20, 0xe7d3fbc8u);
    GG(a, b, c, d, x[9], 5, 0x21e1cde6u);    GG(d, a, b, c, x[14], 9, 0xc33707d6u);
    GG(c, d, a, b, x[3], 14, 0xf4d50d87u);   GG(b, c, d, a, x[8], 20, 0x455a14edu);
    GG(a, b, c, d, x[13], 5, 0xa9e3e905u);   GG(d, a, b, c, x[2], 9, 0xfcefa3f8u);
    GG(c, d, a, b, x[7], 14, 0x676f02d9u);   GG(b, c, d, a, x[12], 20, 0x8d2a4c8au);

    HH(a, b, c, d, x[5], 4, 0xfffa3942u);    HH(d, a, b, c, x[8], 11, 0x8771f681u);
    HH(c, d, a, b, x[11], 16, 0x6d9d6122u);  HH(b, c, d, a, x[14], 23, 0xfde5380cu);
    HH(a, b, c, d, x[1], 4, 0xa4beea44u);    HH(d, a, b, c, x[4], 11, 0x4bdecfa9u);
    HH(c, d, a, b, x[7], 16, 0xf6bb4b60u);   HH(b, c, d, a, x[10], 23, 0xbebfbc70u);
    HH(a, b, c, d, x[13], 4, 0x289b7ec6u);   HH(d, a, b, c, x[0], 11, 0xeaa127fau);
    HH(c, d, a, b, x[3], 16, 0xd4ef3085u);   HH(b, c, d, a, x[6], 23, 0x04881d05u);
    HH(a, b, c, d, x[9], 4, 0xd9d4d039u);    HH(d, a, b, c, x[12], 11, 0xe6db99e5u);
    HH(c, d, a, b, x[15], 16, 0x1fa27cf8u);  HH(b, c, d, a, x[2], 23, 0xc4ac5665u);

    II(a, b, c, d, x[0], 6, 0xf4292244u);    II(d, a, b, c, x[7], 10, 0x432aff97u);
    II(c, d, a, b, x[14], 15, 0xab9423a7u);  II(b, c, d, a, x[5], 21, 0xfc93a039u);
    II(a, b, c, d, x[12], 6, 0x655b59c3u);   II(d, a, b, c, x[3], 10, 0x8f0ccc92u);
    II(c, d, a, b, x[10], 15, 0xffeff47du);  II(b, c, d, a, x[1], 21, 0x85845dd1u);
    II(a, b, c, d, x[8], 6, 0x6fa87e4fu);    II(d, a, b, c, x[15], 10, 0xfe2ce6e0u);
    II(c, d, a, b, x[6], 15, 0xa3014314u);   II(b, c, d, a, x[13], 21, 0x4e0811a1u);
    II(a, b, c, d, x[4], 6, 0xf7537e82u);    II(d, a, b, c, x[11], 10, 0xbd3af235u);
    II(c, d, a, b, x[2], 15, 0x2ad7d2bbu);   II(b, c, d, a, x[9], 21, 0xeb86d391u);

    State[0] += a;
    State[1] += b;
    State[2] += c;
    State[3] += d;
    WipeBytes(x, sizeof x);
}

void MD5Update(TMD5Context& Context, const void* Input, uint32_t Size) {
    const auto* in = static_cast<const uint8_t*>(Input);
    uint32_t index = (Context.BitCount[0] >> 3) & 0x3F;
    const uint32_t bits = Size << 3;
    Context.BitCount[0] += bits;
    if (Context.BitCount[0] < bits) ++Context.BitCount[1];
    Context.BitCount[1] += Size >> 29;

    const uint32_t partLen = 64 - index;
    uint32_t i = 0;
    if (Size >= partLen) {
        std::memcpy(Context.Buffer + index, in, partLen);
        MD5Transform(Context.State, Context.Buffer);
        for (i = partLen; Size - i >= 64; i += 64) MD5Transform(Context.State, in + i);
        index = 0;
    }
    if (Size > i) std::memcpy(Context.Buffer + index, in + i, Size - i);
}

TMD5Digest MD5Final(TMD5Context& Context) {
    static constexpr uint8_t kPadding[64] = {0x80};
    uint8_t bits[8];
    StoreLE32(bits, Context.BitCount[0]);
    StoreLE32(bits + 4, Context.BitCount[1]);
    const uint32_t index = (Context.BitCount[0] >> 3) & 0x3F;
    MD5Update(Context, kPadding, index < 56 ? 56 - index : 120 - index);
    MD5Update(Context, bits, 8);

    TMD5Digest digest;
    for (int i = 0; i < 4; ++i) StoreLE32(digest.data() + 4 * i, Context.State[i]);
    WipeBytes(&Context, sizeof Context);
    return digest;
}

TMD5Digest MD5OfString(std::string_view S) {
    TMD5Context context;
    MD5Init(context);
    FeedInPieces(S, [&](const char* p, uint32_t n) { MD5Update(context, p, n); });
    return MD5Final(context);
}

std::string MD5OfStream(TMemoryStream& Stream) {
    TMD5Context context;
    MD5Init(context);
    Stream.SetPosition(0);
    char buffer[65536];
    for (int32_t n; (n = Stream.Read(buffer, sizeof buffer)) > 0;) {
        MD5Update(context, buffer, static_cast<uint32_t>(n));
    }
    WipeBytes(buffer, sizeof buffer);
    return MD5DigestToBytes(MD5Final(context));
}

std::string MD5DigestToHex(const TMD5Digest& D) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(32);
    for (uint8_t b : D) {
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
    }
    return hex;
}

std::string MD5DigestToBytes(const TMD5Digest& D) {
    return std::string(reinterpret_cast<const char*>(D.data()), D.size());
}

// ---- common base ----

void TDCP_hash::CheckStarted() const {
    if (!Started) throw EDCP_hash("Hash not initialized");
}

// ---- SHA-256 ----

void TDCP_sha256::Init() {
    Wipe();
    static constexpr uint32_t kInit[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                          0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
    std::memcpy(State, kInit, sizeof State);
    Started = true;
}

void TDCP_sha256::Wipe() {
    BitCountHigh = 0;
    BitCountLow = 0;
    BlockFill = 0;
    WipeBytes(State, sizeof State);
    WipeBytes(Block, sizeof Block);
    Started = false;
}

void TDCP_sha256::Compress() {
    BlockFill = 0;
    if (HaveSHAInstructions()) {
        Sha256BlockNI(State, Block);
        WipeBytes(Block, sizeof Block);
        return;
    }
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = LoadBE32(Block + 4 * i);
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = Rotr32(w[i - 15], 7) ^ Rotr32(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = Rotr32(w[i - 2], 17) ^ Rotr32(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t v[8];
    std::memcpy(v, State, sizeof v);
    EightRounds256(v, w, 0);
    EightRounds256(v, w, 8);
    EightRounds256(v, w, 16);
    EightRounds256(v, w, 24);
    EightRounds256(v, w, 32);
    EightRounds256(v, w, 40);
    EightRounds256(v, w, 48);
    EightRounds256(v, w, 56);
    for (int i = 0; i < 8; ++i) State[i] += v[i];
    WipeBytes(v, sizeof v);
    WipeBytes(w, sizeof w);
    WipeBytes(Block, sizeof Block);
}

void TDCP_sha256::Update(const void* Buffer, uint32_t Size) {
    CheckStarted();
    BitCountHigh += Size >> 29;
    const uint32_t bits = Size << 3;
    BitCountLow += bits;
    if (BitCountLow < bits) ++BitCountHigh;

    Absorb(Block, BlockFill, Buffer, Size, [this] { Compress(); });
}

void TDCP_sha256::Final(void* Digest) {
    CheckStarted();
    Block[BlockFill] = 0x80;
    if (BlockFill >= 56) Compress();
    StoreBE32(Block + 56, BitCountHigh);
    StoreBE32(Block + 60, BitCountLow);
    Compress();
    auto* out = static_cast<uint8_t*>(Digest);
    for (int i = 0; i < 8; ++i) StoreBE32(out + 4 * i, State[i]);
    Wipe();
}

// ---- SHA-384 / SHA-512 ----

void TDCP_sha512base::Wipe() {
    BitCountHigh = 0;
    BitCountLow = 0;
    BlockFill = 0;
    WipeBytes(State, sizeof State);
    WipeBytes(Block, sizeof Block);
    Started = false;
}

void TDCP_sha512base::Compress() {
    BlockFill = 0;
    uint64_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = LoadBE64(Block + 8 * i);
    for (int i = 16; i < 80; ++i) {
        const uint64_t s0 = Rotr64(w[i - 15], 1) ^ Rotr64(w[i - 15], 8) ^ (w[i - 15] >> 7);
        const uint64_t s1 = Rotr64(w[i - 2], 19) ^ Rotr64(w[i - 2], 61) ^ (w[i - 2] >> 6);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint64_t v[8];
    std::memcpy(v, State, sizeof v);
    EightRounds512(v, w, 0);
    EightRounds512(v, w, 8);
    EightRounds512(v, w, 16);
    EightRounds512(v, w, 24);
    EightRounds512(v, w, 32);
    EightRounds512(v, w, 40);
    EightRounds512(v, w, 48);
    EightRounds512(v, w, 56);
    EightRounds512(v, w, 64);
    EightRounds512(v, w, 72);
    for (int i = 0; i < 8; ++i) State[i] += v[i];
    WipeBytes(v, sizeof v);
    WipeBytes(w, sizeof w);
    WipeBytes(Block, sizeof Block);
}

void TDCP_sha512base::Update(const void* Buffer, uint32_t Size) {
    CheckStarted();
    const uint64_t bits = uint64_t{Size} << 3;
    BitCountLow += bits;
    if (BitCountLow < bits) ++BitCountHigh;

    Absorb(Block, BlockFill, Buffer, Size, [this] { Compress(); });
}

void TDCP_sha512base::FinishInto(void* Digest, int WordCount) {
    CheckStarted();
    Block[BlockFill] = 0x80;
    if (BlockFill >= 112) Compress();
    StoreBE64(Block + 112, BitCountHigh);
    StoreBE64(Block + 120, BitCountLow);
    Compress();
    auto* out = static_cast<uint8_t*>(Digest);
    for (int i = 0; i < WordCount; ++i) StoreBE64(out + 8 * i, State[i]);
    Wipe();
}

void TDCP_sha384::Init() {
    Wipe();
    static constexpr uint64_t kInit[8] = {0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL,
                                          0x152fecd8f70e5939ULL, 0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL,
                                          0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};
    std::memcpy(State, kInit, sizeof State);
    Started = true;
}

void TDCP_sha384::Final(void* Digest) { FinishInto(Digest, 6); }

void TDCP_sha512::Init() {
    Wipe();
    static constexpr uint64_t kInit[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                          0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                          0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};
    std::memcpy(State, kInit, sizeof State);
    Started = true;
}

void TDCP_sha512::Final(void* Digest) { FinishInto(Digest, 8); }

// ---- one-shot routines ----

std::string SHA256OfBytes(std::string_view Data) { return OneShot<TDCP_sha256>(Data); }
std::string SHA384OfBytes(std::string_view Data) { return OneShot<TDCP_sha384>(Data); }
std::string SHA512OfBytes(std::string_view Data) { return OneShot<TDCP_sha512>(Data); }

}  // namespace brinvale
