// Type 1 font programs from arbitrary bytes. Input starting with 0x80 is read as a PFB file; anything else
// is the plain text of a private part, encrypted here with the eexec key so that the fuzzer works on
// the text the tokenizer sees. Then the private part is read and every glyph (up to a bound) and a few
// glyph keys are interpreted into outlines. Seeds: the synthetic programs of the test fixtures
// (tests/fixtures/render/type1/make_fixtures.py), as PFB and as decrypted private parts.
#include <algorithm>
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

namespace {

std::string Encrypt(std::string_view plain) {
    std::string out;
    uint16_t r = 55665;
    for (char ch : std::string(4, '\0') + std::string(plain)) {
        const uint8_t c = static_cast<uint8_t>(static_cast<uint8_t>(ch) ^ (r >> 8));
        r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
        out += static_cast<char>(c);
    }
    return out;
}

std::string Pfb(std::string_view encrypted) {
    std::string out("\x80\x01\x01\x00\x00\x00%\x80\x02", 9);
    const uint32_t n = static_cast<uint32_t>(encrypted.size());
    for (int k = 0; k < 4; ++k) out += static_cast<char>((n >> (8 * k)) & 0xFF);
    out += encrypted;
    return out + std::string("\x80\x03", 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    TPDFType1Decoder decoder(TPDFFontProgramLimits::ForFuzzing());
    if (!input.empty() && static_cast<uint8_t>(input[0]) == 0x80) decoder.LoadFromPFB(input);
    else decoder.LoadFromPFB(Pfb(Encrypt(input)));
    decoder.ReadPrivatePart();
    TCountingSink sink;
    for (int32_t g = 0; g < std::min(decoder.GlyphCount(), 64); ++g) decoder.DrawGlyphOutline(decoder.GlyphName(g), sink);
    for (const char* key : {"GID:0", "GID:1", "GID:99999", "A", "Aacute"}) decoder.DrawGlyphOutline(key, sink);
    for (int32_t n : {0, 1, 4, -1}) decoder.GetSubr(n);
    // The program's matrix maps every outline: whatever the clear text says, it stays finite.
    for (const double v : decoder.GetFontMatrix())
        if (!std::isfinite(v)) __builtin_trap();
    return 0;
}
