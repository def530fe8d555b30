// Decode parameters for the filter fuzzers, read from the first bytes of an input so that both ordinary
// values and hostile ones (zero, negative, huge) come up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "pdf/core/DravikFlate.h"

namespace brinvale::fuzzing {

constexpr size_t kParmsBytes = 5;

// byte 0: predictor; byte 1: bits per component; byte 2: colours (high bit: negative, 0xFF: huge);
// bytes 3-4: columns, big-endian (high bit: negative, 0xFFFF: huge).
inline TPDFFlateParms ReadParms(const uint8_t* data) {
    constexpr int32_t kHuge = std::numeric_limits<int32_t>::max();
    static const int32_t predictors[] = {1, 2, 10, 11, 12, 13, 14, 15, 3, 0, -1, kHuge};
    static const int32_t bits[] = {8, 1, 2, 4, 16, 0, 3, 32, -8, kHuge};
    TPDFFlateParms parms;
    parms.Predictor = predictors[data[0] % 12];
    parms.BitsPerComponent = bits[data[1] % 10];
    parms.Colors = (data[2] == 0xFF) ? kHuge : (data[2] & 0x80) ? -(data[2] & 0x7F) : data[2];
    const int32_t columns = (data[3] << 8) | data[4];
    parms.Columns = (columns == 0xFFFF) ? kHuge : (columns & 0x8000) ? -(columns & 0x7FFF) : columns;
    return parms;
}

}  // namespace brinvale::fuzzing
