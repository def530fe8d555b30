// The text operators of the interpreter: text state and positioning update the graphics state; showing
// text draws the glyphs of the font collection's current font, each glyph's outline added to the path by
// its drawer (or, for a Type 3 font, its procedure run as nested content), and paints the collected
// outlines by the render mode.
#include <algorithm>
#include <cmath>
#include <limits>

#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikMath.h"
#include "pdf/core/DravikStructure.h"
#include "pdf/render/DravikFontRasterizer.h"
#include "pdf/render/DravikGlyphCache.h"
#include "pdf/render/DravikPicasso.h"
#include "pdf/render/DravikRendererInternal.h"

namespace brinvale {

namespace {

void MoveTextLine(TPDFGraphicsState& s, double tx, double ty) {
    s.TextLineMatrix = MultiplyMatrix({1, 0, 0, 1, tx, ty}, s.TextLineMatrix);
    s.TextMatrix = s.TextLineMatrix;
}

// Passes the path to the canvas and keeps a copy, for the clip at the end of the text object.
class TTeeCanvas final : public TPDFGenericCanvas {
public:
    TTeeCanvas(TPDFGenericCanvas& Canvas, TPDFGenericShape* Copy) : Canvas_(Canvas), Copy_(Copy) {}
    void BeginPath() override { Canvas_.BeginPath(); }
    void MoveTo(double X, double Y) override {
        Canvas_.MoveTo(X, Y);
        if (Copy_) Copy_->MoveTo(X, Y);
    }
    void LineTo(double X, double Y) override {
        Canvas_.LineTo(X, Y);
        if (Copy_) Copy_->LineTo(X, Y);
    }
    void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) override {
        Canvas_.CurveTo(X1, Y1, X2, Y2, X3, Y3);
        if (Copy_) Copy_->CurveTo(X1, Y1, X2, Y2, X3, Y3);
    }
    void QuadCurveTo(double X1, double Y1, double X2, double Y2) override {
        Canvas_.QuadCurveTo(X1, Y1, X2, Y2);
        if (Copy_) Copy_->QuadCurveTo(X1, Y1, X2, Y2);
    }
    void ClosePath() override {
        Canvas_.ClosePath();
        if (Copy_) Copy_->ClosePath();
    }
    void StrokePath() override {}
    void FillPath() override {}
    void FillStrokePath() override {}
    void DrawGraphic(const TGraphic&, double, double, double, double, double, double) override {}

private:
    TPDFGenericCanvas& Canvas_;
    TPDFGenericShape* Copy_;
};

bool Usable(double v) { return std::isfinite(v) && v != 0; }

// "U+" and four upper-case hexadecimal digits.
std::string UnicodeKey(char16_t U) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string key = "U+0000";
    for (int i = 0; i < 4; ++i) key[5 - i] = kHex[(U >> (4 * i)) & 0xF];
    return key;
}

// The rightmost point of an outline, control points included (they bound the curves).
class TRightEdgeCanvas final : public TPDFGenericCanvas {
public:
    double Right = 0;
    bool Any = false;
    void BeginPath() override {}
    void MoveTo(double X, double) override { Take(X); }
    void LineTo(double X, double) override { Take(X); }
    void CurveTo(double X1, double, double X2, double, double X3, double) override {
        Take(X1);
        Take(X2);
        Take(X3);
    }
    void QuadCurveTo(double X1, double, double X2, double) override {
        Take(X1);
        Take(X2);
    }
    void ClosePath() override {}
    void StrokePath() override {}
    void FillPath() override {}
    void FillStrokePath() override {}
    void DrawGraphic(const TGraphic&, double, double, double, double, double, double) override {}

private:
    void Take(double X) {
        if (!std::isfinite(X)) return;
        Right = Any ? std::max(Right, X) : X;
        Any = true;
    }
};

// A glyph of a stand-in font whose outline reaches past the width the file gives it is narrowed just
// enough to end within it, so that it does not run into the next glyph and keeps its shape as far as it
// can. Width is in 1/1000 em; 1 when the glyph fits or nothing is known.
double SubstituteGlyphScale(TPDFFontRasterizer& Drawer, const std::string& Key, int32_t Width) {
    TRightEdgeCanvas edge;
    Drawer.DrawGlyph(edge, TPDFMatrix(), 0, 0, Key);
    if (!edge.Any || Width <= 0 || edge.Right <= Width) return 1;
    const double scale = Width / edge.Right;
    return scale >= 0.25 ? scale : 1;
}

// "12 0 R": the object and generation numbers.
bool ParseReferenceText(std::string_view Text, int32_t& Num, int32_t& Gen) {
    const std::string t = TrimByteString(Text);
    const size_t space = t.find(' ');
    if (space == std::string::npos) return false;
    const size_t space2 = t.find(' ', space + 1);
    if (space2 == std::string::npos) return false;
    const double n = PDFStrToFloat(t.substr(0, space)), g = PDFStrToFloat(t.substr(space + 1, space2 - space - 1));
    if (!(n >= 1 && n <= INT32_MAX && g >= 0 && g <= 65535)) return false;
    Num = static_cast<int32_t>(n);
    Gen = static_cast<int32_t>(g);
    return true;
}

}  // namespace

bool TPDFContentRun::DispatchText(std::string_view Op) {
    if (Op == "BT") {
        // A text object left open by a missing ET ends here.
        ApplyTextClip();
        State.TextMatrix = TPDFMatrix();
        State.TextLineMatrix = TPDFMatrix();
    } else if (Op == "ET") {
        ApplyTextClip();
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
        State.FontDictionary = nullptr;
        SelectGraphicsFont();
    } else if (Op == "Ts") {
        State.Rise = PopNumber();
    } else if (Op == "Tr") {
        State.RenderMode = static_cast<int32_t>(std::clamp<int64_t>(RoundHalfEven(PopNumber()), INT32_MIN, INT32_MAX));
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
    TPDFRenderer& r = Renderer;
    TPDFFontCollection* fonts = r.FontCollection();
    if (!fonts) return;
    if (!fonts->OnResolveObject && r.OnResolveObject) fonts->OnResolveObject = r.OnResolveObject;
    if (r.OnStreamDecodeStart)
        fonts->OnDecryptStream = [hook = r.OnStreamDecodeStart](TPDFStream* s, TPDFObject* ref) { hook(s, PDFCast<TPDFIndRef>(ref)); };
    if (r.OnStreamDecodeEnd)
        fonts->OnEncryptStream = [hook = r.OnStreamDecodeEnd](TPDFStream* s, TPDFObject* ref) { hook(s, PDFCast<TPDFIndRef>(ref)); };
    if (State.FontDictionary) {
        fonts->LoadAndSelectFont(State.FontDictionary);
        return;
    }
    const std::string& name = State.FontName;
    if (name.size() >= 2 && name.ends_with(" R")) {
        // Set by an ExtGState: the font's reference.
        int32_t num = 0, gen = 0;
        if (!ParseReferenceText(name, num, gen)) return;
        if (fonts->FindFontIndex(static_cast<uint32_t>(num)) >= 0) {
            fonts->SelectFontByNumber(static_cast<uint32_t>(num));
        } else if (r.Structure) {
            fonts->SelectFontByReference(r.Structure->NewIndRef(num, gen));
        }
        return;
    }
    if (!Resources || name.empty() || name[0] != '/') return;
    auto* dict = PDFCast<TPDFDictionary>(r.ResolveObject(Resources->GetValue("Font")));
    if (!dict) return;
    TPDFObject* entry = dict->GetValue(std::string_view(name).substr(1));
    if (auto* ref = PDFCast<TPDFIndRef>(entry)) {
        fonts->SelectFontByReference(ref);
    } else if (auto* fontDict = PDFCast<TPDFDictionary>(entry)) {
        fonts->LoadAndSelectFont(fontDict);
    }
}

void TPDFContentRun::ApplyTextClip() {
    if (!TextClipPending) return;
    TextClipPending = false;
    Canvas.BeginPath();
    TPDFGenericCanvas::DrawShape(Canvas, TextClip, TPDFMatrix());
    Canvas.MarkPathAsClip(1);
    Canvas.EndPath();
    TextClip = TPDFGenericShape();
}

void TPDFContentRun::DrawType3Glyph(TPDFFontCollection& Fonts, TPDFType3Rasterizer& Drawer, double X, double Y,
                                    const std::string& Key) {
    const std::string content = Drawer.GetCharProc(Key);
    // A glyph without a procedure draws nothing (and an empty text would read the font as a page).
    if (content.empty()) return;
    TPDFRenderer& r = Renderer;
    TPDFFontCollectionData* font = Fonts.CurrentFont();
    SaveGraphicsState();
    r.FallbackResources = Resources;
    const TPDFMatrix m1 = r.CurrentMatrix;
    r.CurrentMatrix = MultiplyMatrix({1, 0, 0, 1, X, Y}, m1);
    r.CarriedState = State;
    r.CarriedStateSet = true;
    r.RunContent(Canvas, Drawer.FontDictionary(), content, nullptr);
    r.CarriedStateSet = false;
    RestoreGraphicsState(false);
    r.CurrentMatrix = m1;
    Fonts.SelectRecord(font);
}

void TPDFContentRun::ShowText() {
    TPDFRenderer& r = Renderer;
    TPDFFontCollection* fonts = r.FontCollection();
    TPDFFontCollectionData* font = fonts ? fonts->CurrentFont() : nullptr;
    const double S = State.FontSize;
    const int32_t n = std::min<int32_t>(std::max(ArrayCount, 0), static_cast<int32_t>(Operands.size()));
    if (!font || !Usable(S)) {
        DropOperands(n);
        ArrayCount = 0;
        return;
    }
    TPDFFontRasterizer* drawer = font->Drawer.get();
    TPDFType3Rasterizer* type3 = font->Type3();
    const int32_t mode = State.RenderMode;
    const double absS = std::fabs(S);
    const double Tz = State.HorizontalScaling;
    double p = 1000, d = 1;
    if (drawer) {
        d = drawer->GetGlyphScale();
        if (!Usable(d)) d = 1;
    }
    if (type3) type3->RenderMode = mode;
    PathOpen = false;
    Canvas.BeginPath();

    const TPDFMatrix m0 = r.CurrentMatrix;
    struct TRestore {
        TPDFRenderer& R;
        TPDFMatrix M;
        ~TRestore() { R.CurrentMatrix = M; }
    } restore{r, m0};
    r.CurrentMatrix = MultiplyMatrix(State.TextMatrix, r.CurrentMatrix);
    double kx = p / (absS * d), ky = kx;
    // Invisible text, and modes beyond the eight, add no outlines.
    bool drawGlyphs = drawer != nullptr && Visible && mode != 3 && mode >= 0 && mode <= 7;
    if (type3) {
        p = 1;
        const TPDFMatrix& fm = type3->FontMatrix;
        // A font matrix without a scale on either axis gives no glyph space to measure in: the glyphs are
        // skipped and the text advances as if the matrix were the usual thousandth.
        if (Usable(fm.a) && Usable(fm.d) && Usable(fm.a * fm.d - fm.b * fm.c)) {
            kx = 1 / (absS * fm.a);
            ky = 1 / (absS * fm.d);
            r.CurrentMatrix = MultiplyMatrix(fm, r.CurrentMatrix);
        } else {
            kx = ky = 1000 / absS;
            r.CurrentMatrix = MultiplyMatrix({0.001, 0, 0, 0.001, 0, 0}, r.CurrentMatrix);
            drawGlyphs = false;
        }
        type3->FillColor = State.FillColor;
        // Neither filled nor stroked: an invisible or clip-only Type 3 glyph paints nothing.
        if (mode == 3 || mode == 7) drawGlyphs = false;
    }
    r.CurrentMatrix = MultiplyMatrix({S / p * Tz / 100, 0, 0, S / p, 0, 0}, r.CurrentMatrix);
    const TPDFMatrix glyphMatrix = r.CurrentMatrix;

    const bool clips = mode >= 4 && mode <= 7 && !type3;
    if (clips) TextClipPending = true;
    TTeeCanvas tee(Canvas, clips ? &TextClip : nullptr);
    TPDFGenericCanvas& target = clips ? static_cast<TPDFGenericCanvas&>(tee) : Canvas;

    // Vertical writing moves down the column by each glyph's vertical advance, each glyph hung from its
    // vertical origin; x stays at the column's axis.
    const bool vertical = font->IsComposite && font->Vertical;
    double x = 0, yv = 0;
    const double y = State.Rise * ky;
    const double tc = State.CharacterSpacing * kx;
    const double tw = State.WordSpacing * kx;
    // Glyphs filled with a plain colour are painted through cached coverage masks; the rest (strokes,
    // clips, patterns, translucent fills) take their outlines to the path as before. A Type 3 glyph goes
    // through a mask when its procedure is one plain fill, and runs as content otherwise.
    TPDFGlyphMaskCache* masks = nullptr;
    uint64_t maskFont = 0;
    if (mode == 0 && drawGlyphs) {
        ApplyFillState(1);
        if (Canvas.CanFillWithCoverageMask()) masks = &fonts->GlyphMasksFor(*font, maskFont);
    }
    bool type3Ran = false;
    auto draw = [&](const std::string& key, double sx = 1, double px = 0, double py = 0) {
        if (!drawGlyphs) return;
        if (type3) {
            if (masks && type3->IsPlainFill(key)) {
                // A glyph run as content before may have left its own colour on the canvas.
                if (type3Ran) ApplyFillState(1);
                type3Ran = false;
                if (Canvas.CanFillWithCoverageMask() && masks->Draw(Canvas, *type3, maskFont, glyphMatrix, x, y, key))
                    return;
            }
            DrawType3Glyph(*fonts, *type3, x, y, key);
            type3Ran = true;
            r.CurrentMatrix = glyphMatrix;
            return;
        }
        const double ox = x + px, oy = y + py;
        // A glyph narrowed or widened about its origin: the scale goes before the matrix, the offset is
        // measured in the scaled units.
        const TPDFMatrix m = sx == 1 ? glyphMatrix : MultiplyMatrix({sx, 0, 0, 1, 0, 0}, glyphMatrix);
        const double gx = sx == 1 ? ox : ox / sx;
        if (!masks || !masks->Draw(Canvas, *drawer, maskFont, m, gx, oy, key)) drawer->DrawGlyph(target, m, gx, oy, key);
    };
    TDravikCodeList codes, cids, lengths;
    std::string key;
    std::u16string unicode;
    for (size_t i = Operands.size() - static_cast<size_t>(n); i < Operands.size(); ++i) {
        const std::string& operand = Operands[i];
        if (operand.empty()) continue;
        if (operand[0] == '(' || operand[0] == '<') {
            const std::string bytes = operand[0] == '(' ? TPDFStructure::DecodeLiteralString(operand)
                                                        : TPDFStructure::DecodeHexString(operand);
            if (font->IsComposite) {
                // Glyphs and widths go by CID; the text (for a stand-in font's glyphs) by code.
                fonts->GetCharCodes(bytes, codes, &cids, &lengths);
                for (size_t k = 0; k < codes.size(); ++k) {
                    const uint32_t c = codes[k], cid = cids[k];
                    uint32_t g = cid;
                    font->MapCode(cid, g);
                    key = "GID:" + ByteIntToStr(g);
                    // Glyph numbers mean nothing in a stand-in font: its glyphs go by the code's text.
                    if (font->Substituted) {
                        fonts->GetCharUnicode(c, unicode);
                        if (!unicode.empty() && unicode[0] != 0) key = UnicodeKey(unicode[0]);
                    }
                    int32_t w = 1000;
                    double advance = 1000 / d;
                    if (font->CIDWidths) {
                        if (!font->CIDWidths->Find(cid, w)) w = font->CIDWidths->Default;
                        advance = w / d + tc;
                    }
                    const double scale = font->Substituted && drawGlyphs ? SubstituteGlyphScale(*drawer, key, w) : 1;
                    if (vertical) {
                        double w1 = 0, vx = 0, vy = 0;
                        font->VerticalMetrics.Find(cid, w, w1, vx, vy);
                        draw(key, scale, -vx / d, yv - vy / d);
                        // Character and word spacing move along the column as the advance does.
                        yv += w1 / d + State.CharacterSpacing * ky;
                        if (c == 32 && lengths[k] == 1) yv += State.WordSpacing * ky;
                        continue;
                    }
                    // A one-byte code 32 is a word space, as in a simple font; the two-byte 0x0020 is not.
                    if (c == 32 && lengths[k] == 1) advance += tw;
                    draw(key, scale);
                    x += advance;
                }
            } else {
                for (const unsigned char b : bytes) {
                    double advance = (type3 ? font->Widths[b] : font->Widths[b] / d) + tc;
                    if (b == 32) advance += tw;
                    draw(font->GlyphNames[b], font->Substituted ? font->GlyphWidthScale[b] : 1);
                    x += advance;
                }
            }
        } else if (vertical) {
            yv -= PDFStrToFloat(operand) / 1000 * absS * ky;
        } else {
            x -= PDFStrToFloat(operand) / 1000 * absS * kx;
        }
    }
    if (vertical) {
        // Down the column in text space, which the horizontal scaling does not touch.
        const double ty = yv / ky;
        if (std::isfinite(ty)) State.TextMatrix = MultiplyMatrix({1, 0, 0, 1, 0, ty}, State.TextMatrix);
    } else {
        // The text matrix moves by the shown width in text space, scaled horizontally once.
        const double tx = x / kx * Tz / 100;
        if (std::isfinite(tx)) State.TextMatrix = MultiplyMatrix({1, 0, 0, 1, tx, 0}, State.TextMatrix);
    }
    r.CurrentMatrix = m0;
    DropOperands(n);
    ArrayCount = 0;

    if (type3) {
        Canvas.EndPath();
        return;
    }
    if (mode == 1 || mode == 2 || mode == 5 || mode == 6) ApplyStrokeState();
    if (mode == 0 || mode == 2 || mode == 4 || mode == 6) ApplyFillState(1);
    switch (mode) {
        case 0:
        case 4: Canvas.FillPath(); break;
        case 1:
        case 5: Canvas.StrokePath(); break;
        case 2:
        case 6: Canvas.FillStrokePath(); break;
        default: Canvas.EndPath(); break;
    }
}

}  // namespace brinvale
