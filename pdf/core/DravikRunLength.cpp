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

TCodedEnd RunLengthCodedEnd(std::string_view Data, size_t MaxOutput) {
    TCodedEnd end;
    size_t i = 0, output = 0;
    while (i < Data.size()) {
        const uint8_t n = static_cast<uint8_t>(Data[i]);
        if (n == 128) {
            end.Length = end.Read = i + 1;
            return end;
        }
        if (output > MaxOutput) {
            end.Overran = true;
            break;
        }
        output += n < 128 ? size_t{n} + 1 : 257 - size_t{n};
        i += n < 128 ? size_t{n} + 2 : 2;
    }
    end.Read = std::min(i, Data.size());
    return end;
}

}  // namespace brinvale
