// ASCII85 decoding for ASCII85Decode streams.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brinvale {

// Decodes the data up to its first "~>" end marker (white space and bytes outside the alphabet are
// skipped, "z" stands for four zero bytes); data without the end marker gives the bytes of its whole
// groups; a final lone "~" ends it as the marker does. At most maxOutput bytes are produced.
std::string ASCII85DecodeData(std::string_view data, size_t maxOutput);
// Where the end marker whose "~" stands at At ends: one past its ">" (white space and bytes outside the
// alphabet may stand between the two); npos when the "~" at At begins no marker.
size_t ASCII85MarkerEnd(std::string_view data, size_t At);

}  // namespace brinvale
