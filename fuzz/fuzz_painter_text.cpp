// The painter's text filter and writer on hostile text: the first byte picks a font (a standard font, or
// a code-page font's encoding) and an angle, the rest is UTF-16 text. What the filter keeps must be
// encodable one byte per character, and the literal string the painter writes must parse back to exactly
// those bytes, whatever parentheses, backslashes and control characters the text holds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/DravikFont.h"
#include "pdf/core/DravikPainter.h"
#include "pdf/core/DravikStructure.h"

using namespace brinvale;

namespace {

constexpr int32_t kCodePages[] = {437, 850, 852, 874, 1250, 1251, 1252, 1253, 1254, 1255, 1257, 1258};
constexpr size_t kMaxTextUnits = 4096;

struct TFonts {
    TPDFStructure Arena{TPDFLimits::ForFuzzing()};
    std::vector<std::unique_ptr<TPDFFont>> List;
    TFonts() {
        for (int32_t Index = 1; Index <= 14; ++Index) {
            List.push_back(std::make_unique<TPDFFont>(&Arena, "F" + std::to_string(Index)));
            List.back()->BuildStandardFont(StandardFonts[static_cast<size_t>(Index - 1)].BaseFont, Index);
        }
        for (int32_t CodePage : kCodePages) {
            List.push_back(std::make_unique<TPDFFont>(&Arena, "C" + std::to_string(CodePage)));
            List.back()->BuildEncodingMap("WinAnsiEncoding",
                                          PDFCast<TPDFArray>(Arena.ParseObject(CodePageDifferences(CodePage))));
        }
    }
};

// The bytes of the string before the last "Tj" of Content, parsed back as PDF syntax.
std::string LastShownString(TPDFStructure& Arena, const std::string& Content) {
    const size_t Tj = Content.rfind(")Tj\n");
    const size_t Open = Content.rfind("\n(", Tj);
    if (Tj == std::string::npos || Open == std::string::npos) __builtin_trap();
    auto* Parsed = PDFCast<TPDFString>(Arena.ParseObject(std::string_view(Content).substr(Open + 1, Tj + 1 - Open - 1)));
    if (!Parsed) __builtin_trap();
    return Parsed->GetValue();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Bytes, size_t Size) {
    static TFonts Fonts;
    if (Size < 1) return 0;
    TPDFFont& Font = *Fonts.List[Bytes[0] % Fonts.List.size()];
    std::u16string Text;
    for (size_t I = 1; I + 1 < Size && Text.size() < kMaxTextUnits; I += 2)
        Text.push_back(static_cast<char16_t>(Bytes[I] | Bytes[I + 1] << 8));

    const std::u16string Kept = Font.KeepEncodableText(Text);
    for (char16_t Char : Kept)
        if (!Font.CanEncode(Char)) __builtin_trap();
    const std::string Codes = Font.MapTextToCodes(Kept);
    if (Codes.size() != Kept.size()) __builtin_trap();

    TPDFStructure Arena(TPDFLimits::ForFuzzing());
    TPDFPainter Painter(nullptr);
    Painter.SetFont(&Font, Bytes[0] / 8.0);
    Painter.SetFillColor(Bytes[0] / 100.0, -1, std::nan(""));
    Painter.DrawText(Kept, Size, -static_cast<double>(Size) / 3);
    if (LastShownString(Arena, Painter.GetContent()) != Codes) __builtin_trap();
    Painter.DrawRotatedText(Kept, 1.5, 2.5, Bytes[0] * 1.5);
    if (LastShownString(Arena, Painter.GetContent()) != Codes) __builtin_trap();
    const double Width = Painter.GetTextWidth(Kept);
    if (!(Width >= 0) || !std::isfinite(Width)) __builtin_trap();
    return 0;
}
