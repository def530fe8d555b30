// CFF font programs from arbitrary bytes (bare CFF or an OpenType file): the INDEXes, DICTs, charset,
// FDSelect and Private DICTs are loaded, then every glyph (up to a bound) and a few glyph keys are
// interpreted as Type 2 charstrings into outlines, and the font's matrices and encoding are read. Seeds:
// small CFF tables cut from the test fixtures with pyftsubset and fontTools
// (tests/fixtures/render/type1/make_fixtures.py), name-keyed, CID-keyed and the synthetic one with accents,
// flex and hint masks; programs of tests/fixtures/render-fonts/make_fonts.py with the Expert encoding and
// charset and with Font DICT matrices.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/render/DravikType1.h"

using namespace brinvale;

namespace {

// Counts what a glyph drawer would add to its path.
class TCountingSink final : public TPDFGlyphOutlineSink {
public:
    void MoveTo(double, double) override { ++Count; }
    void LineTo(double, double) override { ++Count; }
    void CurveTo(double, double, double, double, double, double) override { ++Count; }
    void ClosePath() override { ++Count; }
    size_t Count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    TPDFType1Decoder decoder(TPDFFontProgramLimits::ForFuzzing());
    if (!decoder.LoadCFF(input)) return 0;
    TCountingSink sink;
    for (int32_t g = 0; g < std::min(decoder.GlyphCount(), 16); ++g) decoder.DrawGlyphOutline("GID:" + std::to_string(g), sink);
    for (int32_t g = 0; g < std::min(decoder.GlyphCount(), 4); ++g) decoder.DrawGlyphOutline(decoder.GlyphName(g), sink);
    for (const char* key : {"CID:1", "GID:70000", "Aacute"}) decoder.DrawGlyphOutline(key, sink);
    // The matrices of the font and of its Font DICTs map every outline: they stay finite.
    for (int32_t fd = -1; fd < 8; ++fd)
        for (const double v : decoder.GetFontMatrix(fd))
            if (!std::isfinite(v)) __builtin_trap();
    std::array<std::string, 256> names;
    decoder.GetCFFEncoding(names);
    return 0;
}
