// The fax decoder with every procedure and setting, on sizes small enough to run fast.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pdf/image/DravikCCITT.h"

using namespace brinvale;

namespace {

// A megabyte of output at most, so a fuzzer's huge row counts stay quick.
constexpr size_t kFuzzMaxOutputBytes = size_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // byte 0: bits 0-1 procedure (0 Group 3 1-D, 1 Group 3 2-D, else Group 4), bit 2 EncodedByteAlign,
    // bit 3 PaddedEOL, bit 4 fill order 2, bit 5 fill order 3 (refused); bytes 1-2 Columns, 3-4 Rows
    // (big-endian); then the coded data.
    if (size < 5) return 0;
    const int32_t columns = data[1] << 8 | data[2];
    const int32_t rows = data[3] << 8 | data[4];
    const int32_t fillOrder = (data[0] & 0x20) ? 3 : ((data[0] & 0x10) ? 2 : 1);
    if (!TDVKCCITTDecoder::ValidGeometry(columns, rows, kFuzzMaxOutputBytes)) return 0;
    TDVKCCITTDecoder decoder(columns, rows, fillOrder, (data[0] & 4) != 0, (data[0] & 8) != 0, kFuzzMaxOutputBytes);
    const std::string_view body(reinterpret_cast<const char*>(data) + 5, size - 5);
    TCCITTByteArray output;
    try {
        switch (data[0] & 3) {
            case 0: decoder.DecodeGroup3OneD(output, body); break;
            case 1: decoder.DecodeGroup3TwoD(output, body); break;
            default: decoder.DecodeGroup4(output, body); break;
        }
    } catch (const EInvalidOperation&) {
        // Two-dimensional Group 3 reports bad data this way.
    }
    // The output is exactly Rows rows, and no bit right of the last column is ever set.
    if (output.size() != static_cast<size_t>(rows) * decoder.RowBytes()) abort();
    if (columns % 8 != 0) {
        const uint8_t pad = static_cast<uint8_t>(0xFF >> (columns % 8));
        for (size_t r = 0; r < static_cast<size_t>(rows); ++r)
            if (output[(r + 1) * decoder.RowBytes() - 1] & pad) abort();
    }
    return 0;
}
