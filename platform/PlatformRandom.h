// Random bytes for keys, salts, IVs, file IDs and unique names: the operating system's CSPRNG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace brinvale {

// Fills out with cryptographically strong random bytes; throws EOSError when the system cannot supply them.
void RandomBytes(std::span<uint8_t> out);
std::string RandomByteString(size_t count);

// Hands out RandomBytes in small pieces from blocks read at once: one read of the source per block instead
// of one per piece (a save needs an IV for every string and stream). Each byte is handed out once and the
// block is wiped as it is used up and at the end, so what was handed out cannot be read back from here.
class TRandomPool {
public:
    TRandomPool() = default;
    TRandomPool(const TRandomPool&) = delete;
    TRandomPool& operator=(const TRandomPool&) = delete;
    ~TRandomPool();
    // Throws EOSError as RandomBytes does.
    void Fill(std::span<uint8_t> out);

private:
    static constexpr size_t kBlockSize = 4096;
    uint8_t Block_[kBlockSize];
    size_t Used_ = kBlockSize;
};

// Tests replace the source to get repeatable output; an empty function restores the system's generator.
using RandomSource = std::function<void(std::span<uint8_t>)>;
void SetRandomSourceForTesting(RandomSource source);

}  // namespace brinvale
