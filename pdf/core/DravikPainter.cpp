/*
 * Builds one page's content stream as text. Text-state lines (render mode, font, colour, scaling,
 * rise, spacing) are held as pending text and written out before the next text that is drawn.
 * Content_ holds the bytes and WritePos_ is where the next write lands; writes overwrite bytes
 * past it before appending. A trailing "ET" can be taken back so that consecutive text shares one
 * text object. Reset and each draw report through OnContentChanged.
 */
#include "pdf/core/DravikPainter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikFont.h"
#include "pdf/core/DravikLimits.h"

namespace brinvale {

namespace {

// Rotated text is placed with more digits than other numbers, since the rotation is undone by a second
// matrix and every rounding error of the first would stay on the page.
constexpr int32_t kRotationDigits = 8;
// BeginText matches exactly these three bytes just before WritePos_; an "ET" without its newline
// is not taken back.
constexpr std::string_view kEndText = "ET\n";

// A number the page can take: written without an exponent, it stays within what readers hold.
bool IsContentNumber(double Value) { return std::isfinite(Value) && std::fabs(Value) <= MaxContentNumber; }

// Components are pinned into 0..1, so 1.5 gives 1 and -0.2 gives 0.
double ClampColor(double Value) {
    if (!(Value > 0)) return 0;  // also NaN
    return Value > 1 ? 1 : Value;
}

// Text codes as a PDF literal string.
std::string LiteralString(std::string_view Codes) {
    // Only the listed bytes are escaped, and every other byte goes in unchanged. Parentheses are
    // always escaped rather than balanced, so "a(b" gives "(a\(b)".
    std::string Out = "(";
    Out.reserve(Codes.size() + 8);
    for (char C : Codes) {
        switch (C) {
            case '\b': Out += "\\b"; break;
            case '\t': Out += "\\t"; break;
            case '\n': Out += "\\n"; break;
            case '\f': Out += "\\f"; break;
            case '\r': Out += "\\r"; break;
            case '(': Out += "\\("; break;
            case ')': Out += "\\)"; break;
            case '\\': Out += "\\\\"; break;
            default: Out += C;
        }
    }
    return Out + ")";
}

}  // namespace

TPDFPainter::TPDFPainter(TPDFPageTree* PageTree) : PageTree_(PageTree) { Reset(); }

void TPDFPainter::Reset() {
    Font_ = nullptr;
    FontSize_ = 0;
    WordSpacing_ = 0;
    CharSpacing_ = 0;
    HorizScaling_ = 100;
    TextRenderMode_ = 0;
    // The font line keeps its text: it is only written after a font has been set again, which replaces it.
    TextColorLine_ = "0 0 0 rg";
    ScalingLine_ = "100 Tz";
    RiseLine_ = "0 Ts";
    SpacingLine_ = "0 Tw 0 Tc";
    RenderModePending_ = true;
    FontPending_ = true;
    TextColorPending_ = true;
    ScalingPending_ = true;
    RisePending_ = true;
    SpacingPending_ = true;
    Content_.clear();
    WritePos_ = 0;
    Notify();
}

void TPDFPainter::LoadContent(std::string_view Text) {
    Content_.assign(Text);
    // The space keeps the next operator apart from the loaded ones, and the write position at the
    // end makes new writes append. For example, "q" becomes "q " and writing starts at 2.
    if (!Content_.empty() && Content_.back() != ' ') Content_ += ' ';
    WritePos_ = Content_.size();
}

std::string TPDFPainter::GetContent() const {
    std::string Result = Content_;
    // The stream always ends in a newline, so empty content becomes "\n".
    if (Result.empty() || Result.back() != '\n') Result += '\n';
    return Result;
}

void TPDFPainter::Notify() {
    if (OnContentChanged) OnContentChanged(this);
}

void TPDFPainter::Write(std::string_view Bytes) {
    // Over is the number of bytes already present past WritePos_ that the new bytes replace; the
    // rest is appended. For example, with "ABCDE", WritePos_ 3 and "xyz", Over is 2 and the result
    // is "ABCxyz" with WritePos_ 6.
    const size_t Over = std::min(Bytes.size(), Content_.size() - WritePos_);
    Content_.replace(WritePos_, Over, Bytes.substr(0, Over));
    Content_.append(Bytes.substr(Over));
    WritePos_ += Bytes.size();
}

void TPDFPainter::WriteLine(std::string_view Line) {
    if (Line.empty()) return;
    Write(Line);
    Write("\n");
}

std::string TPDFPainter::Number(double Value) const { return FormatPDFNumber(NumberDigits, Value) + ' '; }

void TPDFPainter::BeginText() {
    // This only matches when no state line was pending, since pending lines are written before
    // BeginText. The three bytes become spaces and the next writes go over them, so "...ET\n"
    // continues the open text object.
    if (WritePos_ >= kEndText.size() && std::string_view(Content_).substr(WritePos_ - kEndText.size(), kEndText.size()) == kEndText) {
        // Take the last text object back up: its "ET" is blanked and written over by what follows.
        WritePos_ -= kEndText.size();
        Content_.replace(WritePos_, kEndText.size(), kEndText.size(), ' ');
        return;
    }
    WriteLine("BT");
}

bool TPDFPainter::SetFont(TPDFFont* Font, double Size) {
    if (!Font || !IsContentNumber(Size)) return false;
    // A size of zero or below becomes 1, after the range check.
    if (!(Size > 0)) Size = 1;
    Font_ = Font;
    FontSize_ = Size;
    FontLine_ = "/" + Font->ResourceName() + " " + Number(Size) + "Tf";
    FontPending_ = true;
    // A new font also marks the colour pending, so both go out before the next text.
    TextColorPending_ = true;
    return true;
}

void TPDFPainter::SetFillColor(double Red, double Green, double Blue) {
    TextColorLine_ = Number(ClampColor(Red)) + Number(ClampColor(Green)) + Number(ClampColor(Blue)) + "rg";
    TextColorPending_ = true;
}

void TPDFPainter::WritePendingLines() {
    if (RenderModePending_) WriteLine(ByteIntToStr(TextRenderMode_) + " Tr");
    RenderModePending_ = false;
    if (FontPending_) WriteLine(FontLine_);
    if (TextColorPending_) WriteLine(TextColorLine_);
    if (ScalingPending_) WriteLine(ScalingLine_);
    if (RisePending_) WriteLine(RiseLine_);
    if (SpacingPending_) WriteLine(SpacingLine_);
}

bool TPDFPainter::DrawText(std::u16string_view Text, double X, double Y) {
    if (!Font_ || !IsContentNumber(X) || !IsContentNumber(Y)) return false;
    WritePendingLines();
    BeginText();
    // An absolute text matrix per draw keeps placement right inside a text object that was taken
    // back.
    WriteLine("1 0 0 1 " + Number(X) + Number(Y) + "Tm");
    WriteLine(LiteralString(Font_->MapTextToCodes(Text)) + "Tj");
    WriteLine("ET");
    // The flags are cleared only after drawing; a draw rejected at the top leaves them pending.
    FontPending_ = false;
    TextColorPending_ = false;
    ScalingPending_ = false;
    RisePending_ = false;
    SpacingPending_ = false;
    Notify();
    return true;
}

bool TPDFPainter::DrawRotatedText(std::u16string_view Text, double X, double Y, double Angle) {
    if (!IsContentNumber(X) || !IsContentNumber(Y) || !std::isfinite(Angle)) return false;
    const int32_t SavedDigits = NumberDigits;
    NumberDigits = kRotationDigits;
    const double A = Angle * std::numbers::pi / 180;
    const auto Undo = [&] {
        const double B = -A;
        WriteLine(Number(std::cos(B)) + Number(std::sin(B)) + Number(-std::sin(B)) + Number(std::cos(B)) + " " +
                  Number(0) + Number(0) + "cm");
        WriteLine("1 0 0 1 " + Number(-X) + Number(-Y) + "cm");
        NumberDigits = SavedDigits;
    };
    // This rotates about (X, Y) and then draws at (0, 0); at 90 degrees it writes "0 1 -1 0 X Y
    // cm". Undo applies the inverse rotation, then the translation by -X, -Y. It runs even when
    // DrawText fails or throws, and it restores NumberDigits.
    WriteLine(Number(std::cos(A)) + Number(std::sin(A)) + Number(-std::sin(A)) + Number(std::cos(A)) + " " +
              Number(X) + Number(Y) + "cm");
    bool drawn = false;
    try {
        drawn = DrawText(Text, 0, 0);
    } catch (...) {
        Undo();
        throw;
    }
    Undo();
    Notify();
    return drawn;
}

double TPDFPainter::GetTextWidth(std::u16string_view Text) const {
    if (!Font_) return 0;
    double Sum = 0;
    int64_t Spaces = 0;
    for (char16_t Char : Text) {
        Sum += Font_->GetCharWidth(Char);
        if (Char == u' ') ++Spaces;
    }
    // Widths are in thousandths of an em. For example, widths 500 + 250 with one space, size 12,
    // CharSpacing 1, WordSpacing 2 and scaling 100 give 9 + 2 + 2 = 13.
    const double Width = Sum * FontSize_ / 1000 + CharSpacing_ * static_cast<double>(Text.size()) +
                         WordSpacing_ * static_cast<double>(Spaces);
    return Width * HorizScaling_ / 100;
}

double TPDFPainter::GetTextHeight() const {
    if (!Font_) return 0;
    // This is the ascent only; the descent is not counted.
    return Font_->Ascent() * FontSize_ / 1000;
}

}  // namespace brinvale
