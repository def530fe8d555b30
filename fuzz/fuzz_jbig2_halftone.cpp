// JBIG2 pattern dictionaries and halftone regions (gray-scale planes, MQ and MMR, skipping, the grid),
// read as segments of a small page.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pdf/image/DravikJBIG2.h"

using namespace brinvale;

namespace {

std::string U32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string Segment(uint8_t number, uint8_t type, std::string_view data, int referred = -1) {
    std::string out = U32(number) + char(type) + char(referred >= 0 ? 0x20 : 0);
    if (referred >= 0) out += char(referred);
    return out + char(1) + U32(uint32_t(data.size())) + std::string(data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Byte 0: the pattern dictionary's data length; then its data, then the halftone region's data.
    if (size < 1) return 0;
    const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t split = std::min<size_t>(data[0], all.size());
    const std::string page = U32(64) + U32(64) + U32(0) + U32(0) + char(0) + std::string(2, '\0');
    const std::string stream = Segment(0, 16, all.substr(0, split)) + Segment(1, 48, page) +
                               Segment(2, 22, all.substr(split), 0);
    // Smaller than the fuzzing limits: a halftone's cost is its grid times its patterns.
    TJBIG2Limits limits = TJBIG2Limits::ForFuzzing();
    limits.MaxBitmapPixels = 1 << 18;
    limits.MaxPixelWork = 1 << 22;
    const TJBIG2PackedPage result = DecodeJBIG2Page(stream, {}, limits);
    if (!result.Ok && result.Warnings.empty()) abort();
    return 0;
}
