// LZW decoding with every setting the decoder offers, and its predictors; where coded data ends, at its end
// code or once its codes stand for more output than asked.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/FilterFuzzParms.h"
#include "pdf/core/DravikLZW.h"
#include "pdf/core/DravikLimits.h"

using namespace brinvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // byte 0: bit 0 least significant bit first, bit 1 early change off, bits 2-4 initial code size;
    // then the decode parameters.
    if (size < 1 + fuzzing::kParmsBytes) return 0;
    static const int32_t codeSizes[] = {9, 8, 12, 2, 10, 0, 13, 9};
    TPDFLZWDecompressor lzw;
    lzw.SetFillOrder((data[0] & 1) == 0);
    lzw.SetEarlyChange((data[0] & 2) == 0);
    lzw.SetInitialCodeSize(codeSizes[(data[0] >> 2) & 7]);
    const TPDFLZWParms parms = fuzzing::ReadParms(data + 1);
    const size_t skip = 1 + fuzzing::kParmsBytes;
    const std::string_view body(reinterpret_cast<const char*>(data) + skip, size - skip);
    const size_t cap = TPDFLimits::ForFuzzing().MaxDecodedStreamBytes;
    if (lzw.Decode(body, parms, cap).size() > cap) abort();
    // The data up to the end code, as CodedEnd measures it, decodes as the whole does.
    const TCodedEnd whole = lzw.CodedEnd(body, kToTheDataEnd);
    if (whole.Read > body.size() ||
        (whole.Stop == TCodedStop::Marked && lzw.DecodeData(body.substr(0, whole.Read), cap) != lzw.DecodeData(body, cap)))
        abort();
    // Stopped once its codes gave what was asked: the codes it read decode to that much, as decoding for a
    // further filter says, which stops at the same place.
    const size_t asked = body.size() / 2;
    const TCodedEnd part = lzw.CodedEnd(body, asked);
    if (part.Read > body.size() ||
        (part.Stop == TCodedStop::Complete && lzw.DecodeData(body.substr(0, part.Read), cap).size() < asked))
        abort();
    TCodedEnd decoded;
    const std::string some = lzw.DecodeDataEnd(body, asked, decoded);
    if (part.Stop == TCodedStop::Complete && (decoded.Stop != TCodedStop::Complete || decoded.Read != part.Read))
        abort();
    return 0;
}
