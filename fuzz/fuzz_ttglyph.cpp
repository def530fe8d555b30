// Any bytes as a TrueType program under the renderer's TrueType glyph drawer: glyph keys of every kind
// (Unicode, glyph names, symbol codes, glyph indexes) are outlined into a recording canvas. Nothing may
// crash, hang or allocate without bound; a font without units per em draws nothing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCanvas.h"
#include "pdf/render/DravikTrueTypeRasterizer.h"

using namespace brinvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string bytes(reinterpret_cast<const char*>(Data), Size);
    for (const int32_t flags : {0, 4}) {
        TPDFTrueTypeRasterizer2 drawer(TPDFTrueTypeLimits::ForFuzzing(), TPDFFontProgramLimits::ForFuzzing().MaxCachedGlyphs);
        drawer.LoadFromString(bytes);
        drawer.SetSymbolicFlag(flags);
        fuzzing::TSegmentCountingCanvas canvas;
        const bool drawn = drawer.DrawGlyph(canvas, TPDFMatrix(), 0, 0, "A");
        if (drawer.Parser().GetHeadFields().UnitsPerEm == 0 && (drawn || canvas.Segments)) __builtin_trap();
        for (const char* key : {"U+0041", "PS:a1", "CID:65", "space", "GID:1", "GID:99999999999", "U+ZZZZ"})
            drawer.DrawGlyph(canvas, {2, 0, 0, 2, 1, 1}, 3, 4, key);
        const int32_t glyphs = std::min(drawer.Parser().GetGlyphCount(), 64);
        for (int32_t g = 0; g < glyphs; ++g) drawer.DrawGlyph(canvas, TPDFMatrix(), 0, 0, "GID:" + std::to_string(g));
        TGlyphNames names;
        names.fill("A");
        std::array<double, 256> widths{};
        drawer.GetWidths(names, widths);
    }
    return 0;
}
