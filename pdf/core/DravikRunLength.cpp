/*
 * Decodes run-length coded bytes in two ways that share no state. RunLengthDecodeData expands the
 * runs into their bytes, capped at MaxOutput. RunLengthCodedEnd walks the same runs to find where
 * the coded data ends once Need bytes have come out, and reports how it stopped. It can also
 * collect those bytes, or only count them.
 */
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
            // A literal run is cut to what the data still holds and to the room left: with n = 4
            // but only 3 bytes after the length byte, 3 bytes are copied.
            const size_t count = std::min<size_t>({size_t{n} + 1, Data.size() - i, MaxOutput - out.size()});
            out.append(Data.substr(i, count));
            i += count;
        } else if (i < Data.size()) {
            // A repeat of n = 255 gives 2 copies and n = 129 gives 128, each cut to the room left.
            // A repeat byte at the very end of Data gives nothing, and the loop then ends.
            out.append(std::min<size_t>(257 - n, MaxOutput - out.size()), Data[i++]);
        }
    }
    return out;
}

TCodedEnd RunLengthCodedEnd(std::string_view Data, uint64_t Need, std::string* Output) {
    TCodedEnd end;
    size_t i = 0;
    while (i < Data.size()) {
        const uint8_t n = static_cast<uint8_t>(Data[i]);
        if (n == 128) {
            end.Read = i + 1;
            end.Stop = end.Produced >= Need ? TCodedStop::Complete : TCodedStop::Marked;
            return end;
        }
        // Tested after the end byte, so a 128 right after the run that reached Need is still
        // consumed and counts as Complete.
        if (end.Produced >= Need) break;
        // A literal count is cut to the bytes after the length byte, so the step below never moves
        // past the end of Data.
        const size_t count = n < 128 ? std::min<size_t>(size_t{n} + 1, Data.size() - i - 1) : 257 - size_t{n};
        if (n > 128 && i + 1 >= Data.size()) {
            ++i;  // a repeat without its byte gives nothing
            break;
        }
        if (Output) {
            if (n < 128)
                Output->append(Data.substr(i + 1, count));
            else
                Output->append(count, Data[i + 1]);
        }
        end.Produced += count;
        i += n < 128 ? count + 1 : 2;
    }
    end.Read = i;
    end.Stop = end.Produced >= Need ? TCodedStop::Complete : TCodedStop::RanOut;
    return end;
}

}  // namespace brinvale
