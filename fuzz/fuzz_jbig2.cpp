// The JBIG2 segment reader: whole streams, embedded (with globals) or stand-alone, through the entry object.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pdf/image/DravikJBIG2.h"

using namespace brinvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Bytes 0-1: how many of the following bytes are the globals; the rest is the stream.
    if (size < 2) return 0;
    const std::string_view all(reinterpret_cast<const char*>(data) + 2, size - 2);
    const size_t split = std::min<size_t>(size_t(data[0]) << 8 | data[1], all.size());
    TDVKJBIG2Decoder decoder(TJBIG2Limits::ForFuzzing());
    const bool ok = decoder.DecodeWithGlobals(all.substr(split), all.substr(0, split));
    if (ok != (decoder.Width > 0 && decoder.Height > 0)) abort();
    if (decoder.Scanlines.size() != size_t(decoder.Width) * size_t(decoder.Height)) abort();
    if (!ok && decoder.Warnings().empty()) abort();
    return 0;
}
