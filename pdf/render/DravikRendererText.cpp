// The text operators of the interpreter: text state and positioning update the graphics state; showing
// text draws the glyphs of the font collection's current font. The font collection and its glyph drawers
// come with the text work: until then the renderer has no collection, fonts are not selected and shown
// text draws nothing (its operands are taken from the stack all the same).
#include <algorithm>
#include <limits>

#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikMath.h"
#include "pdf/render/DravikRendererInternal.h"

namespace brinvale {

namespace {

void MoveTextLine(TPDFGraphicsState& s, double tx, double ty) {
    s.TextLineMatrix = MultiplyMatrix({1, 0, 0, 1, tx, ty}, s.TextLineMatrix);
    s.TextMatrix = s.TextLineMatrix;
}

}  // namespace

bool TPDFContentRun::DispatchText(std::string_view Op) {
    if (Op == "BT") {
        State.TextMatrix = TPDFMatrix();
        State.TextLineMatrix = TPDFMatrix();
    } else if (Op == "Tc") {
        State.CharacterSpacing = PopNumber();
    } else if (Op == "Tw") {
        State.WordSpacing = PopNumber();
    } else if (Op == "Tz") {
        State.HorizontalScaling = PopNumber();
    } else if (Op == "TL") {
        State.Leading = PopNumber();
    } else if (Op == "Tf") {
        State.FontSize = PopNumber();
        State.FontName = PopString();
        SelectGraphicsFont();
    } else if (Op == "Ts") {
        State.Rise = PopNumber();
    } else if (Op == "Tr") {
        State.RenderMode = static_cast<int32_t>(std::clamp<int64_t>(DelphiRound(PopNumber()), INT32_MIN, INT32_MAX));
    } else if (Op == "Td" || Op == "TD") {
        const double ty = PopNumber(), tx = PopNumber();
        if (Op == "TD") State.Leading = -ty;
        MoveTextLine(State, tx, ty);
    } else if (Op == "Tm") {
        double v[6];
        for (int i = 5; i >= 0; --i) v[i] = PopNumber();
        State.TextMatrix = State.TextLineMatrix = {v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if (Op == "T*") {
        MoveTextLine(State, 0, -State.Leading);
    } else if (Op == "Tj") {
        ArrayCount = 1;
        ShowText();
    } else if (Op == "TJ") {
        if (ArrayCount > 0) ShowText();
    } else if (Op == "'") {
        MoveTextLine(State, 0, -State.Leading);
        ArrayCount = 1;
        ShowText();
    } else if (Op == "\"") {
        std::string text = PopString();
        State.CharacterSpacing = PopNumber();
        State.WordSpacing = PopNumber();
        PushOperand(text);
        MoveTextLine(State, 0, -State.Leading);
        ArrayCount = 1;
        ShowText();
    } else {
        return false;
    }
    return true;
}

void TPDFContentRun::SelectGraphicsFont() {
    // Fonts are selected in the renderer's font collection, which comes with the text work.
    if (!Renderer.FontCollection()) return;
}

void TPDFContentRun::ShowText() {
    // Without a current font nothing is drawn and the text matrix stays; the shown operands go.
    DropOperands(ArrayCount);
    ArrayCount = 0;
}

}  // namespace brinvale
