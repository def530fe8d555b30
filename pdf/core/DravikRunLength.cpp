#include "pdf/core/DravikRunLength.h"

#include <algorithm>
#include <cstdint>

namespace brinvale {

std::string RunLengthDecodeData(std::string_view Data, size_t MaxOutput) {
    std::string out;
    out.reserve(std::min<size_t>(MaxOutput, 4096));
    size_t i = 0;
    while (i < Data.size() && out.size() < MaxOutput) {
        const uint8_t n = static_cast<uint8_t>(Data[i++]);
        if (n == 128) break;
        if (n < 128) {
            const size_t count = std::min<size_t>({size_t{n} + 1, Data.size() - i, MaxOutput - out.size()});
            out.append(Data.substr(i, count));
            i += count;
        } else if (i < Data.size()) {
            out.append(std::min<size_t>(257 - n, MaxOutput - out.size()), Data[i++]);
        }
    }
    return out;
}

size_t RunLengthCodedLength(std::string_view Data) {
    size_t i = 0;
    while (i < Data.size()) {
        const uint8_t n = static_cast<uint8_t>(Data[i]);
        if (n == 128) return i + 1;
        i += n < 128 ? size_t{n} + 2 : 2;
    }
    return std::string_view::npos;
}

}  // namespace brinvale
