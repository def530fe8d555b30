// Inflate, the predictors and a compression round trip on arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/FilterFuzzParms.h"
#include "pdf/core/DravikFlate.h"
#include "pdf/core/DravikLimits.h"

using namespace brinvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < fuzzing::kParmsBytes) return 0;
    const size_t cap = TPDFLimits::ForFuzzing().MaxDecodedStreamBytes;
    const TPDFFlateParms parms = fuzzing::ReadParms(data);
    const std::string_view body(reinterpret_cast<const char*>(data) + fuzzing::kParmsBytes,
                                size - fuzzing::kParmsBytes);

    const std::string inflated = FlateDecompressString(body, cap);
    if (inflated.size() > cap) abort();
    FlateDecodePredicted(body, parms, cap);
    // The predictors straight on the input too, so the fuzzer need not get through zlib to reach them.
    if (UndoPredictor(std::string(body), parms).size() > body.size()) abort();

    // Whatever is compressed inflates back unchanged.
    if (body.size() <= 65536) {
        const std::string packed = FlateCompress(body, data[0] % 4);
        if (FlateDecompress(packed, body.size() + 1) != body) abort();
    }
    return 0;
}
