// ASCII85 decoding of arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pdf/core/DravikAscii85.h"
#include "pdf/core/DravikLimits.h"

using namespace brinvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t cap = TPDFLimits::ForFuzzing().MaxDecodedStreamBytes;
    // Every five input bytes give at most four output bytes, or four for a "z".
    if (ASCII85DecodeData(text, cap).size() > size * 4) abort();
    // A small cap cuts the output there.
    if (ASCII85DecodeData(text, 3).size() > 3) abort();
    return 0;
}
