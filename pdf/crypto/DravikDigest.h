// Hash functions of the engine: MD5 (RFC 1321) as plain routines over a context record, and SHA-256,
// SHA-384 and SHA-512 (FIPS 180-2) as classes sharing one abstract base, with one-shot routines on top.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/PlatformErrors.h"
#include "platform/PlatformStream.h"

namespace brinvale {

// ---- MD5 ----

// State word A first, each word low byte first (the byte order of RFC 1321).
using TMD5Digest = std::array<uint8_t, 16>;

struct TMD5Context {
    uint32_t State[4];     // A, B, C, D
    uint32_t BitCount[2];  // message length in bits, low word first
    uint8_t Buffer[64];    // bytes of the block not yet transformed
};

void MD5Init(TMD5Context& Context);
void MD5Update(TMD5Context& Context, const void* Input, uint32_t Size);
// Pads, returns the digest and zero-fills the whole context.
TMD5Digest MD5Final(TMD5Context& Context);
// Transforms one 64-byte block into State.
void MD5Transform(uint32_t (&State)[4], const uint8_t* Block);

TMD5Digest MD5OfString(std::string_view S);
// The 16-byte digest of the whole stream, read from position 0.
std::string MD5OfStream(TMemoryStream& Stream);
// 32 lower-case hexadecimal digits, byte 0 first, high half of each byte first.
std::string MD5DigestToHex(const TMD5Digest& D);
std::string MD5DigestToBytes(const TMD5Digest& D);

// ---- SHA-2 ----

class EDCP_hash : public Exception {
public:
    using Exception::Exception;
};

// Calling order: Init, any number of Update, Final. Final ends with Wipe, so the object needs Init again
// before it hashes anything else. Update and Final on an object that is not started raise EDCP_hash
// "Hash not initialized" and change nothing.
class TDCP_hash {
public:
    virtual ~TDCP_hash() = default;

    virtual void Init() = 0;
    // Digest points to a buffer of the digest's size (kDigestSize of the concrete class).
    virtual void Final(void* Digest) = 0;
    virtual void Wipe() = 0;
    virtual void Update(const void* Buffer, uint32_t Size) = 0;

    bool IsStarted() const { return Started; }

protected:
    void CheckStarted() const;

    bool Started = false;
};

class TDCP_sha256 : public TDCP_hash {
public:
    static constexpr size_t kDigestSize = 32;

    void Init() override;
    void Final(void* Digest) override;
    void Wipe() override;
    void Update(const void* Buffer, uint32_t Size) override;

private:
    void Compress();

    uint32_t BitCountHigh = 0;
    uint32_t BitCountLow = 0;
    int32_t BlockFill = 0;
    uint32_t State[8] = {};
    uint8_t Block[64] = {};
};

// Shared by SHA-384 and SHA-512, which differ only in their initial values and digest length.
class TDCP_sha512base : public TDCP_hash {
public:
    void Wipe() override;
    void Update(const void* Buffer, uint32_t Size) override;

protected:
    void Compress();
    // Pads, compresses the last block and writes the first WordCount state words big-endian.
    void FinishInto(void* Digest, int WordCount);

    uint64_t BitCountHigh = 0;
    uint64_t BitCountLow = 0;
    int32_t BlockFill = 0;
    uint64_t State[8] = {};
    uint8_t Block[128] = {};
};

class TDCP_sha384 : public TDCP_sha512base {
public:
    static constexpr size_t kDigestSize = 48;

    void Init() override;
    void Final(void* Digest) override;
};

class TDCP_sha512 : public TDCP_sha512base {
public:
    static constexpr size_t kDigestSize = 64;

    void Init() override;
    void Final(void* Digest) override;
};

// One-shot digests of Data: 32, 48 and 64 bytes.
std::string SHA256OfBytes(std::string_view Data);
std::string SHA384OfBytes(std::string_view Data);
std::string SHA512OfBytes(std::string_view Data);

}  // namespace brinvale
