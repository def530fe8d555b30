// Run-length decoding for RunLengthDecode streams, images and the rest alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "pdf/core/DravikCodedEnd.h"

namespace brinvale {

// A length byte n of 0..127 copies the next n + 1 bytes (fewer when the data ends first), 128 ends the
// data, 129..255 repeat the next byte 257 - n times. At most MaxOutput bytes are produced.
std::string RunLengthDecodeData(std::string_view Data, size_t MaxOutput);
// Where the data ends: up to and including its end byte 128. Reading stops once its runs have given more
// than MaxOutput bytes (Overran), and at the end of Data (not ended).
TCodedEnd RunLengthCodedEnd(std::string_view Data, size_t MaxOutput);

}  // namespace brinvale
