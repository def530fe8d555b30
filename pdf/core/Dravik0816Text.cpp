// The interface object's font and text commands.
#include <cmath>

#include "pdf/core/Dravik0816.h"
#include "pdf/core/DravikDocument.h"
#include "pdf/core/DravikFont.h"
#include "pdf/core/DravikLimits.h"
#include "pdf/core/DravikPageTree.h"
#include "pdf/core/DravikPainter.h"
#include "pdf/core/DravikUnicode.h"

namespace brinvale {

namespace {

// The font the text commands fall back on: Helvetica.
constexpr int32_t kDefaultFontIndex = 4;
constexpr int32_t kLastBuiltInFont = 13;
// The size a font is set with when it becomes current on a page.
constexpr double kDefaultTextSize = 12;
// AddInstalledFont's options.
constexpr int32_t kEmbed = 1;
constexpr int32_t kEmbedWithoutTest = 2;

// A coordinate, length or size the page content can hold.
bool IsContentNumber(double Value) { return std::isfinite(Value) && std::fabs(Value) <= MaxContentNumber; }

// The selected page's painter: where the font and text state live.
TPDFPainter* Painter(const TDravik& Dravik) { return Dravik.CurrentDocument()->PageTree()->Painter(); }

}  // namespace

int32_t TDravik::AddBuiltInFont(int32_t Index) {
    if (Index < 0 || Index > kLastBuiltInFont) return 0;
    TPDFFont* font = CurrentDocument_->AddBuiltInFont(Index);
    if (!font) return 0;
    const int32_t id = ObjectToID(font);
    SetCurrentFont(id);
    return id;
}

int32_t TDravik::AddInstalledFont(std::u16string_view Name, int32_t Options) {
    // Linux names font families in UTF-8 (fontconfig's own form), so a request crosses as UTF-8 rather
    // than in an 8-bit code page that could not hold every family name.
    const std::string request = WideStringToUTF8(Name);
    const bool embed = Options == kEmbed || Options == kEmbedWithoutTest;
    TPDFFont* font = CurrentDocument_->AddInstalledFont(request, embed, true, Options == kEmbedWithoutTest);
    if (!font) return 0;
    const int32_t id = ObjectToID(font);
    SetCurrentFont(id);
    return id;
}

int32_t TDravik::SetCurrentFont(int32_t FontID) {
    TPDFFont* font = FontFromID(FontID);
    if (!font || !CurrentDocument_->OwnsFont(font)) return 0;
    CurrentFont_ = font;
    CurrentDocument_->PageTree()->AddFontResource(font);
    Painter(*this)->SetFont(font, kDefaultTextSize);
    return 1;
}

int32_t TDravik::GetCurrentFontID() { return ObjectToID(CurrentFont_); }

void TDravik::EnsureCurrentFont() {
    if (!CurrentFont_ || CurrentDocument_->GetFontCount() == 0) {
        AddBuiltInFont(kDefaultFontIndex);
        return;
    }
    // The page's painter may have lost the font (a page selected by the document itself, as an opening
    // view does) or hold another one (the document was made current again): text written then would name
    // no font of the page, or be encoded for a font other than the one it was filtered for.
    TPDFPainter* painter = Painter(*this);
    if (painter->Font() != CurrentFont_) {
        const double size = painter->FontSize();
        CurrentDocument_->PageTree()->AddFontResource(CurrentFont_);
        painter->SetFont(CurrentFont_, size > 0 ? size : kDefaultTextSize);
    }
}

int32_t TDravik::SetTextSize(double Size) {
    if (!IsContentNumber(Size)) {
        LastError_ = DravikErrorNumber;
        return 0;
    }
    EnsureCurrentFont();
    if (!CurrentFont_) return 0;
    return Painter(*this)->SetFont(CurrentFont_, Size) ? 1 : 0;
}

double TDravik::GetTextSize() {
    EnsureCurrentFont();
    return Painter(*this)->FontSize();
}

int32_t TDravik::SetTextColor(double Red, double Green, double Blue) {
    EnsureCurrentFont();
    Painter(*this)->SetFillColor(Red, Green, Blue);
    return 1;
}

int32_t TDravik::DrawTextAt(double X, double Y, std::u16string_view Text) {
    if (Text.empty()) return 1;
    const double x = UserXToPoints(X);
    const double y = UserYToPoints(Y);
    if (!IsContentNumber(x) || !IsContentNumber(y)) {
        LastError_ = DravikErrorNumber;
        return 0;
    }
    EnsureCurrentFont();
    if (!CurrentFont_) return 0;
    return Painter(*this)->DrawText(CurrentFont_->KeepEncodableText(Text), x, y) ? 1 : 0;
}

int32_t TDravik::DrawTextAtAngle(double X, double Y, double Angle, std::u16string_view Text) {
    if (Text.empty() || !(Angle >= 0 && Angle <= 360)) return 0;
    const double x = UserXToPoints(X);
    const double y = UserYToPoints(Y);
    if (!IsContentNumber(x) || !IsContentNumber(y)) {
        LastError_ = DravikErrorNumber;
        return 0;
    }
    EnsureCurrentFont();
    if (!CurrentFont_) return 0;
    return Painter(*this)->DrawRotatedText(CurrentFont_->KeepEncodableText(Text), x, y, Angle) ? 1 : 0;
}

double TDravik::GetTextWidth(std::u16string_view Text) {
    LastError_ = DravikErrorNone;
    EnsureCurrentFont();
    if (!CurrentFont_) return 0;
    return Painter(*this)->GetTextWidth(CurrentFont_->KeepEncodableText(Text)) * CurrentDocument_->UnitFactor;
}

double TDravik::GetTextHeight() {
    LastError_ = DravikErrorNone;
    EnsureCurrentFont();
    return Painter(*this)->GetTextHeight() * CurrentDocument_->UnitFactor;
}

}  // namespace brinvale
