// Inflate, the predictors, a compression round trip, and the counting of a stream's codes against zlib's
// inflating on arbitrary bytes.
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

    // Where zlib ends a stream, the count of its codes ends it too, having counted what zlib gave; and a
    // part asked for ends where zlib, given those bytes, gives at least that part.
    TCodedEnd byZlib;
    const std::string whole = FlateDecodeEnd(body, cap, byZlib);
    const TCodedEnd counted = FlateCodedEnd(body, kToTheDataEnd);
    if (byZlib.Stop == TCodedStop::Marked &&
        (counted.Stop != TCodedStop::Marked || counted.Read != byZlib.Read || counted.Produced != whole.size()))
        abort();
    if (!whole.empty()) {
        const TCodedEnd part = FlateCodedEnd(body, whole.size() / 2 + 1);
        if (part.Read > body.size()) abort();
        if (part.Stop == TCodedStop::Complete && FlateDecompressString(body.substr(0, part.Read), cap).size() <= whole.size() / 2)
            abort();
    }

    // Whatever is compressed inflates back unchanged.
    if (body.size() <= 65536) {
        const std::string packed = FlateCompress(body, data[0] % 4);
        if (FlateDecompress(packed, body.size() + 1) != body) abort();
    }
    return 0;
}
