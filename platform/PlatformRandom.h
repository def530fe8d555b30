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

// Tests replace the source to get repeatable output; an empty function restores the system's generator.
using RandomSource = std::function<void(std::span<uint8_t>)>;
void SetRandomSourceForTesting(RandomSource source);

}  // namespace brinvale
