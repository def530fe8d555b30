// Run-length decoding for RunLengthDecode streams, images and the rest alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/core/DravikCodedEnd.h"

namespace brinvale {

// A length byte n of 0..127 copies the next n + 1 bytes (fewer when the data ends first), 128 ends the
// data, 129..255 repeat the next byte 257 - n times. At most MaxOutput bytes are produced.
std::string RunLengthDecodeData(std::string_view Data, size_t MaxOutput);
// Reads runs until they have given Need bytes (Complete: through that run, and the end byte 128 when it
// follows at once), or up to the end byte (Marked), or to the end of Data (RanOut). Output, when given,
// receives what the runs give, else they are only counted.
TCodedEnd RunLengthCodedEnd(std::string_view Data, uint64_t Need, std::string* Output = nullptr);

}  // namespace brinvale
