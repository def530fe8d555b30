// Any bytes as a TrueType or OpenType font (and as a font collection or a kern table): load, read every
// glyph record within a budget, look up names, widths and character maps, rebase the directory. Nothing
// may crash, hang or allocate without bound, and the records must hold together.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf/core/DravikTrueTypeParser.h"
#include "platform/PlatformFontsInternal.h"

using namespace brinvale;

namespace {

// Glyphs read per input: enough to reach every kind of glyph in small fonts, few enough to stay fast.
constexpr int32_t kGlyphsRead = 300;

void CheckGlyph(const TPDFTTglyfTable& glyph) {
    if (glyph.ContourCount > 0) {
        if (glyph.ContourEnds.size() != static_cast<size_t>(glyph.ContourCount)) __builtin_trap();
        if (!std::is_sorted(glyph.ContourEnds.begin(), glyph.ContourEnds.end())) __builtin_trap();
        const size_t points = size_t{glyph.ContourEnds.back()} + 1;
        if (glyph.Points.size() != points || glyph.Flags.size() != points) __builtin_trap();
    } else if (!glyph.Points.empty() || !glyph.Flags.empty()) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const TPDFTrueTypeLimits limits = TPDFTrueTypeLimits::ForFuzzing();

    TPDFTrueTypeParser parser(limits);
    parser.LoadFromString(bytes);
    const int32_t glyphs = parser.GetGlyphCount();
    const int32_t step = std::max(1, glyphs / kGlyphsRead);
    for (int32_t g = 0; g < glyphs; g += step) {
        const TPDFTTglyfTable glyph = parser.GetGlyphHeader(g);
        CheckGlyph(glyph);
        for (const TPDFTTComponent& component : glyph.Components) CheckGlyph(parser.GetGlyphHeader(component.GlyphIndex));
        parser.GetGlyphWidth(g);
        // A bearing is a 16-bit number of the file, when hmtx holds one for the glyph.
        int32_t bearing = 0;
        if (parser.GetLeftSideBearing(g, bearing) && (bearing < INT16_MIN || bearing > INT16_MAX)) __builtin_trap();
    }
    size_t pairs = 0;
    for (const TPDFTTEncodingRecord& record : parser.GetEncodings()) {
        if (record.Codes.size() != record.GlyphIndexes.size()) __builtin_trap();
        pairs += record.Codes.size();
    }
    if (pairs > static_cast<size_t>(limits.MaxCmapPairs)) __builtin_trap();
    if (parser.Warnings().size() > static_cast<size_t>(limits.MaxWarnings)) __builtin_trap();
    parser.FindEncoding(3, 1);
    parser.FindGlyphByName("A");
    parser.GetCFFOffset();

    std::string copy = bytes;
    const uint32_t offset = size > 0 ? data[size - 1] * 4u : 0;
    TPDFTrueTypeParser rebaser(limits);
    if (!rebaser.LoadAndRebase(copy, offset) && copy != bytes) __builtin_trap();

    // The installed-font layer's readers of the same bytes.
    const auto read = fontfiles::StringReader(bytes);
    if (fontfiles::IsCollection(read)) {
        const uint32_t index = size > 12 ? data[12] % 4 : 0;
        if (const auto directory = fontfiles::ReadCollectionDirectory(read, bytes.size(), index)) {
            const auto face = fontfiles::WriteStandalone(*directory, read);
            if (!face || face->size() != fontfiles::StandaloneSize(*directory)) __builtin_trap();
        }
    }
    fontfiles::ReadKernTable(bytes);
    return 0;
}
