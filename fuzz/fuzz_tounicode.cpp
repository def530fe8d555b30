// Any bytes as a ToUnicode CMap, and as a composite font's /W array: the reader must end on every input,
// keep codes within 16 bits, never expand a range entry by entry and find the first entry of a code. The
// same bytes as an embedded /Encoding CMap split a string into codes: every code comes from bytes of it,
// the map's ranges stay ascending and apart, and its codespaces stay within the limit of each first byte.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pdf/core/DravikCMap.h"
#include "pdf/core/DravikStructure.h"
#include "pdf/render/DravikFontRasterizer.h"

using namespace brinvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view text(reinterpret_cast<const char*>(Data), Size);
    const TDravikCMapLimits limits = TDravikCMapLimits::ForFuzzing();
    TPDFCMap map;
    ParseToUnicodeCMap(text, map, limits);
    // Every entry comes from at least a few bytes of input: a range cannot become thousands of entries.
    if (map.size() > Size || map.size() > size_t(limits.MaxEntries)) __builtin_trap();
    for (const TPDFCMapEntry& e : map.Entries()) {
        if (e.First > e.Last) __builtin_trap();
        if (e.Destination.size() > Size) __builtin_trap();
    }
    // The index answers as the first entry that covers a code.
    for (uint32_t code : {0u, 0x41u, 0xFFu, 0x100u, 0xFFFFu}) {
        const TPDFCMapEntry* first = nullptr;
        for (const TPDFCMapEntry& e : map.Entries())
            if (code >= e.First && code <= e.Last) {
                first = &e;
                break;
            }
        if (map.Find(code) != first) __builtin_trap();
    }
    (void)map.LatestOfEachByte();

    if (const auto cids = ParseEncodingCMap(text, nullptr, limits)) {
        for (uint32_t length = 1; length <= 4; ++length) {
            const auto& ranges = cids->Ranges(length);
            if (ranges.size() > size_t(limits.MaxEntries) + 100000) __builtin_trap();  // a usecmap base adds its own
            for (size_t i = 0; i < ranges.size(); ++i) {
                if (ranges[i].First > ranges[i].Last) __builtin_trap();
                if (i > 0 && ranges[i - 1].Last >= ranges[i].First) __builtin_trap();
            }
        }
        // No first byte begins more kept codespace ranges than the limit.
        uint32_t perFirstByte[256] = {};
        for (const auto& space : cids->Codespaces())
            for (uint32_t b = space.Low[0]; b <= space.High[0]; ++b)
                if (++perFirstByte[b] > uint32_t(limits.MaxCodespaceRangesPerFirstByte)) __builtin_trap();
        size_t pos = 0, codes = 0;
        uint32_t code = 0, length = 0;
        const std::string_view shown = text.substr(0, 256);
        while (cids->NextCode(shown, pos, code, length)) {
            if (length < 1 || length > 4 || pos > shown.size()) __builtin_trap();
            (void)cids->CIDOf(code, length);
            ++codes;
        }
        if (codes > shown.size()) __builtin_trap();
        (void)cids->CIDOfValue(0x4142);
    }

    TPDFStructure arena(TPDFLimits::ForFuzzing());
    auto* w = PDFCast<TPDFArray>(arena.ParseObject(text));
    TPDFCIDWidths widths;
    widths.Read(w, 1000, {});
    if (widths.Ranges.size() > Size) __builtin_trap();
    int32_t width = 0;
    for (uint32_t cid : {0u, 1u, 500u, 0xFFFFu, 0xFFFFFFFFu}) widths.Find(cid, width);
    return 0;
}
