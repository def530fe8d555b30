// ASCII85 decoding for ASCII85Decode streams.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "pdf/core/DravikCodedEnd.h"

namespace brinvale {

// Decodes the data up to its first "~>" end marker (white space and bytes outside the alphabet are
// skipped, "z" stands for four zero bytes); data without the end marker gives the bytes of its whole
// groups; a final lone "~" ends it as the marker does. At most maxOutput bytes are produced.
std::string ASCII85DecodeData(std::string_view data, size_t maxOutput);
// Where the end marker whose "~" stands at At ends: one past its ">" (white space and bytes outside the
// alphabet may stand between the two); npos when the "~" at At begins no marker.
size_t ASCII85MarkerEnd(std::string_view data, size_t At);

// Reads groups until they give need bytes (Complete: through that group, and the end marker when it
// follows at once), or up to the end marker (Marked), or to the end of data (RanOut), skipping what the
// decoder skips. Output, when given, receives the bytes, else they are only counted.
TCodedEnd ASCII85CodedEnd(std::string_view data, uint64_t need, std::string* output = nullptr);

}  // namespace brinvale
