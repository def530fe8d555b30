// The content-stream interpreter: tokens, operands, path construction and painting, the graphics-state
// stack, form XObjects and optional content.
#include <algorithm>
#include <cmath>
#include <limits>

#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikMath.h"
#include "pdf/core/DravikStructure.h"
#include "pdf/render/DravikPicasso.h"
#include "pdf/render/DravikRendererInternal.h"

namespace brinvale {

namespace {

// The value is rounded by RoundHalfEven and then clamped to the 32-bit range, so 1e12 becomes
// 2147483647 and -1e12 becomes -2147483648, and never overflows the cast.
int32_t RoundToInt32(double v) {
    return static_cast<int32_t>(std::clamp<int64_t>(RoundHalfEven(v), std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The caller checks that arr holds at least count items. Every item is resolved first, and a
// non-numeric item stops the read at once; out then holds only the items before it.
bool ReadNumbers(TPDFRenderer& r, TPDFArray* arr, int32_t count, double* out) {
    for (int32_t i = 0; i < count; ++i) {
        auto* n = PDFCast<TPDFNumeric>(r.ResolveObject(arr->GetItem(i)));
        if (!n) return false;
        out[i] = n->GetValue();
    }
    return true;
}

}  // namespace

// Groups are matched by this text in GroupState. A null reference gives an empty string.
std::string ReferenceText(const TPDFIndRef* Ref) { return Ref ? Ref->SaveToString() : std::string(); }

// A non-empty ContentText is content already at hand (a glyph procedure); with an empty one, Run
// has GetContentText decode the text from ContentObject.
TPDFContentRun::TPDFContentRun(TPDFRenderer& Renderer, TPDFPicasso& Canvas, TPDFObject* ContentObject,
                               std::string ContentText, TPDFIndRef* Reference)
    : Renderer(Renderer), Canvas(Canvas), ContentObject(ContentObject), Reference(Reference), Text(std::move(ContentText)) {}

// ---- set-up ----

void TPDFContentRun::FindResources() {
    TPDFRenderer& r = Renderer;
    // A dictionary is either a page or, when Text is already set, the dictionary a glyph procedure
    // was started with.
    if (auto* dict = PDFCast<TPDFDictionary>(ContentObject)) {
        if (!Text.empty()) {
            // A glyph procedure: its font's own resources, else those of the content that shows it.
            Resources = PDFCast<TPDFDictionary>(r.ResolveObject(dict->GetValue("Resources")));
            if (!Resources) Resources = r.FallbackResources;
        } else {
            // A page without its own Resources takes them from an ancestor, as GetInheritedValue
            // finds them.
            Resources = PDFCast<TPDFDictionary>(r.GetInheritedValue(dict, "Resources"));
        }
    } else if (auto* stream = PDFCast<TPDFStream>(ContentObject)) {
        Resources = PDFCast<TPDFDictionary>(r.GetInheritedValue(stream->Dictionary(), "Resources"));
        if (!Resources) {
            auto* type = PDFCast<TPDFName>(r.ResolveObject(stream->Dictionary()->GetValue("Type")));
            // A stream with no Resources borrows the caller's (FallbackResources, which DrawForm
            // sets) only when it has no Type or its Type is XObject. Any other Type leaves
            // Resources null, and so named resources draw nothing.
            if (!type || type->Value() == "XObject") Resources = r.FallbackResources;
        }
    }
    // Structure is part of the key that the inline-image cache matches entries against.
    r.Structure = ContentObject->Owner();
}

std::string TPDFContentRun::GetContentText() {
    TPDFRenderer& r = Renderer;
    // The whole text stays within what one stream may decode to, and within the 32-bit positions.
    const size_t limit = std::min<size_t>(r.Limits().MaxDecodedStreamBytes, std::numeric_limits<int32_t>::max() - 1);
    auto decode = [&r](TPDFStream* stream, TPDFIndRef* ref) {
        if (r.OnStreamDecodeStart) r.OnStreamDecodeStart(stream, ref);
        std::string data = stream->GetDecodedData();
        if (r.OnStreamDecodeEnd) r.OnStreamDecodeEnd(stream, ref);
        return data;
    };
    // A glyph procedure's text was given to the constructor and is not decoded again.
    if (!Text.empty()) return Text;
    if (auto* page = PDFCast<TPDFDictionary>(ContentObject)) {
        TPDFObject* contents = page->GetValue("Contents");
        TPDFObject* resolved = r.ResolveObject(contents);
        if (auto* stream = PDFCast<TPDFStream>(resolved)) return decode(stream, PDFCast<TPDFIndRef>(contents));
        std::string text;
        if (auto* arr = PDFCast<TPDFArray>(resolved)) {
            // Streams are appended only until the text reaches the limit. The last stream can
            // still push past it, which the resize below trims.
            for (int32_t i = 0; i < arr->Count() && text.size() < limit; ++i) {
                if (auto* stream = PDFCast<TPDFStream>(r.ResolveObject(arr->GetItem(i)))) {
                    text += decode(stream, PDFCast<TPDFIndRef>(arr->GetItem(i)));
                    // A space between streams keeps the last token of one from joining the first
                    // token of the next.
                    text += ' ';
                }
            }
        }
        if (text.size() > limit) text.resize(limit);
        return text;
    }
    // A stream run decodes only when it has a reference; without one the text is empty and the run
    // does nothing.
    if (auto* stream = PDFCast<TPDFStream>(ContentObject); stream && Reference) return decode(stream, Reference);
    return {};
}

void TPDFContentRun::Run() {
    // A dictionary run without glyph text is the page's own run, which ends with the annotations.
    const bool pageRun = PDFCast<TPDFDictionary>(ContentObject) && Text.empty();
    FindResources();
    Text = GetContentText();
    // The cap keeps every 1-based Position, including Length + 1, within int32_t.
    Length = static_cast<int32_t>(std::min<size_t>(Text.size(), std::numeric_limits<int32_t>::max() - 1));
    Position = 1;
    Operands.reserve(100);
    // Small at first and doubled when full: a page runs a content for every Type 3 glyph it shows.
    StateStack.resize(8);
    // DrawForm sets the carried state for exactly one run. The flag is cleared here so that a
    // later run does not start from a stale state.
    if (Renderer.CarriedStateSet) {
        Renderer.CarriedStateSet = false;
        State = Renderer.CarriedState;
    }
    State.TextMatrix = TPDFMatrix();
    State.TextLineMatrix = TPDFMatrix();
    // MatrixCopy travels with each saved state, and RestoreGraphicsState puts CurrentMatrix back
    // from it.
    State.MatrixCopy = Renderer.CurrentMatrix;
    // PaintStencilWithPattern places patterns relative to this matrix, as it stood when the run
    // began.
    PatternBase = Renderer.CurrentMatrix;
    // Whatever ran before on the canvas, this content mixes as its own state says.
    Canvas.SetBlendMode(State.BlendMode);

    try {
        for (;;) {
            const std::string_view token = NextToken();
            // An empty token means the text is used up.
            if (token.empty()) break;
            Dispatch(token);
        }
    } catch (const Exception& e) {
        Renderer.ErrorText_ =
            "Rendering exception: " + std::string(e.what()) + "\r\nToken position " + ByteIntToStr(Position);
    }
    // Annotations are drawn only for a page run that finished without a recorded error.
    if (pageRun && Renderer.ErrorText_.empty()) Renderer.DrawAnnotations(*this);
}

// ---- tokens and operands ----

std::string_view TPDFContentRun::NextToken() {
    if (Position > Length) return {};
    // With t one byte before the data, t[Position] is the byte at the 1-based Position.
    const char* t = Text.data() - 1;  // 1-based
    // The skip works on 0-based offsets, so one is subtracted from Position going in and one is
    // added coming out.
    Position = static_cast<int32_t>(
                   SkipPDFWhiteSpaceAndComments(std::string_view(Text.data(), static_cast<size_t>(Length)),
                                                static_cast<size_t>(Position - 1))) +
               1;
    if (Position > Length) return {};
    // A single byte left at the end is returned as a token by itself.
    if (Position == Length) {
        ++Position;
        return {t + Length, 1};
    }
    const int32_t start = Position;
    const unsigned char first = t[start];
    int32_t end = start;  // last byte of the token
    // Depth counts nested parentheses, and a backslash skips the byte after it. For "(a\)b)": "("
    // sets depth 1, "\)" is stepped over, and the last ")" brings depth to 0, so the token ends
    // there. An unclosed string runs to the end of the text.
    if (first == '(') {
        int32_t depth = 0, i = start;
        while (i <= Length) {
            const char c = t[i];
            if (c == '\\') {
                i += 2;
                continue;
            }
            if (c == '(') ++depth;
            if (c == ')') --depth;
            ++i;
            if (depth == 0) break;
        }
        end = std::min(i - 1, Length);
        Position = end + 1;
    } else if (first == '<') {
        int32_t i = start;
        while (i <= Length && t[i] != '>') ++i;
        end = std::min(i, Length);
        Position = end + 1;
    } else if (first == '\'' || (IsPDFDelimiter(first) && first != '/')) {
        // A delimiter that opens nothing is a token of its own: the second ">" of "<</MCID 0>>BDC" must not
        // swallow the operator after it.
        Position = start + 1;
    } else {
        int32_t i = start + 1;
        // A sign or a dot only opens a number. After it, only digits and dots are taken, so "-.5"
        // is a single token, while in "1-2" the "-" starts a new token.
        if (IsPDFDigit(first) || first == '+' || first == '-' || first == '.') {
            // A number ends where its digits do: readers take "100re" for 100 and re.
            while (i <= Length && (IsPDFDigit(t[i]) || t[i] == '.')) ++i;
        } else {
            while (i <= Length && !EndsPDFToken(t[i])) ++i;
        }
        end = i - 1;
        // A delimiter that is the text's last byte is stepped over; others are left for the next call.
        Position = (i == Length && IsPDFDelimiter(t[i])) ? Length + 1 : i;
    }
    const std::string_view token(t + start, static_cast<size_t>(end - start + 1));
    // Every name comes out as its bytes, whichever operator takes it: "/F#31" is the font "/F1".
    if (first == '/' && token.find('#') != std::string_view::npos) {
        NameToken_ = "/" + ResolveNameEscapes(token.substr(1));
        return NameToken_;
    }
    return token;
}

void TPDFContentRun::PushOperand(std::string_view Token) {
    if (Token.empty()) return;
    // The cap is at least 16, whatever the limit says.
    const size_t cap = static_cast<size_t>(std::max(Renderer.Limits().MaxOperandStack, 16));
    // Operands nobody takes stay for the rest of the run; past the cap the older half is dropped.
    if (Operands.size() >= cap) {
        // For example, with a cap of 100, the 101st push drops the 50 oldest operands and moves
        // OperandMark_ back by 50, or to 0 if it was lower.
        Operands.erase(Operands.begin(), Operands.begin() + static_cast<ptrdiff_t>(cap / 2));
        OperandMark_ = OperandMark_ > cap / 2 ? OperandMark_ - cap / 2 : 0;
    }
    Operands.emplace_back(Token);
}

// This counts the trailing numeric operands pushed since the last operator. With "1 0 0 rg"
// pending, it gives 3, and a name among them stops the count.
int32_t TPDFContentRun::NumbersGiven() const {
    const size_t mark = std::min(OperandMark_, Operands.size());
    size_t i = Operands.size();
    while (i > mark && IsPDFNumber(Operands[i - 1])) --i;
    return static_cast<int32_t>(Operands.size() - i);
}

// With no operand left, the result is 0, so a missing operand reads as 0. Operands come off the
// back, so an operator pops its last operand first.
double TPDFContentRun::PopNumber() {
    if (Operands.empty()) return 0;
    const double v = PDFStrToFloat(Operands.back());
    Operands.pop_back();
    return v;
}

std::string TPDFContentRun::PopString() {
    if (Operands.empty()) return {};
    std::string s = std::move(Operands.back());
    Operands.pop_back();
    return s;
}

void TPDFContentRun::DropOperands(int32_t N) {
    // N is clamped to the range 0 to Operands.size().
    const size_t n = std::min<size_t>(Operands.size(), static_cast<size_t>(std::max(N, 0)));
    Operands.resize(Operands.size() - n);
}

// The elements become ordinary operands and ArrayCount records how many there are. The array ends
// at "]" or at the end of the text.
void TPDFContentRun::ReadArray() {
    ArrayCount = 0;
    for (;;) {
        const std::string_view token = NextToken();
        if (token.empty() || token == "]") break;
        PushOperand(token);
        ++ArrayCount;
    }
}

// ---- graphics state ----

void TPDFContentRun::SaveGraphicsState() {
    // The clip is saved into State before the depth check, so a saved copy taken later also holds
    // the clip as it was then.
    State.ClipSnapshot = Canvas.SaveClip();
    // Saves beyond the limit are only counted. The matching restores then reuse the deepest slot
    // without popping it.
    if (Depth >= Renderer.Limits().MaxGraphicsStateDepth) {
        // Deeper levels share the deepest saved state.
        ++StateOverflow_;
        return;
    }
    ++Depth;
    // Slot 0 is never written, because Depth rises before each store. With 8 slots, Depth 8 grows
    // the stack to 16.
    if (Depth >= static_cast<int32_t>(StateStack.size())) StateStack.resize(StateStack.size() * 2);
    StateStack[static_cast<size_t>(Depth)] = State;
}

void TPDFContentRun::RestoreGraphicsState(bool SelectFont) {
    // A restore that matches an overflowed save reloads the deepest state but leaves Depth where
    // it is.
    if (StateOverflow_ > 0) {
        --StateOverflow_;
        State = StateStack[static_cast<size_t>(Depth)];
    } else if (Depth > 0) {
        State = StateStack[static_cast<size_t>(Depth)];
        --Depth;
    }
    // A Q with nothing saved keeps State but still reapplies its clip, blend mode and matrix.
    Canvas.RestoreClip(State.ClipSnapshot);
    Canvas.SetBlendMode(State.BlendMode);
    Renderer.CurrentMatrix = State.MatrixCopy;
    if (SelectFont) SelectGraphicsFont();
}

void TPDFContentRun::SetDashPattern(std::vector<double> Dashes, double Phase) {
    // An odd count stands for the array twice, as PDF's dash patterns repeat.
    if (Dashes.size() % 2) Dashes.insert(Dashes.end(), Dashes.begin(), Dashes.end());
    State.DashArray = std::move(Dashes);
    State.DashPhase = Phase;
}

// ---- dispatch ----

void TPDFContentRun::Dispatch(std::string_view Token) {
    // Everything up to "]" is collected here, so operators inside an array are never run.
    if (Token == "[") {
        ReadArray();
        return;
    }
    // After an operator runs, the mark moves past all the operands left, so NumbersGiven counts
    // only those pushed afterwards.
    if (RunOperator(Token))
        OperandMark_ = Operands.size();
    else
        PushOperand(Token);
}

bool TPDFContentRun::RunOperator(std::string_view Token) {
    // The groups are tried in this order, and the first that accepts the token runs it.
    if (DispatchPath(Token) || DispatchState(Token) || DispatchColour(Token) || DispatchText(Token) ||
        DispatchMarkedContent(Token))
        return true;
    if (Token == "Do") {
        DoXObject(PopString());
    } else if (Token == "BI") {
        InlineImage();
    } else if (Token == "sh") {
        ShadingOperator(PopString());
    } else {
        return false;
    }
    return true;
}

bool TPDFContentRun::DispatchPath(std::string_view Op) {
    TPDFRenderer& r = Renderer;
    // CurrentX and CurrentY hold device coordinates, because every point passes through ToDevice
    // before it reaches the canvas.
    auto setCurrent = [this](TPDFPoint p) {
        State.CurrentX = p.x;
        State.CurrentY = p.y;
    };
    // m and re start a new canvas path only when none is open. Paint closes the open path.
    if (Op == "m") {
        const double y = PopNumber(), x = PopNumber();
        if (!PathOpen) {
            Canvas.BeginPath();
            PathOpen = true;
        }
        const TPDFPoint p = r.ToDevice({x, y});
        Canvas.MoveTo(p.x, p.y);
        setCurrent(p);
    } else if (Op == "l") {
        const double y = PopNumber(), x = PopNumber();
        const TPDFPoint p = r.ToDevice({x, y});
        // The test compares device points. With round caps and a line width of 2, the end moves by
        // 0.02 in both x and y.
        if (p.x == State.CurrentX && p.y == State.CurrentY && State.LineCap == 1) {
            // A zero-length segment with round caps is a dot: the end is moved by a hundredth of the width
            // so that it has a direction. With other caps readers paint nothing for it, and so it stays.
            const double w = State.LineWidth;
            Canvas.LineTo(p.x - 0.01 * w, p.y - 0.01 * w);
        } else {
            Canvas.LineTo(p.x, p.y);
        }
        setCurrent(p);
    } else if (Op == "c") {
        const double y3 = PopNumber(), x3 = PopNumber(), y2 = PopNumber(), x2 = PopNumber();
        const double y1 = PopNumber(), x1 = PopNumber();
        const TPDFPoint p1 = r.ToDevice({x1, y1}), p2 = r.ToDevice({x2, y2}), p3 = r.ToDevice({x3, y3});
        Canvas.CurveTo(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
        setCurrent(p3);
    } else if (Op == "v") {
        const double y3 = PopNumber(), x3 = PopNumber(), y2 = PopNumber(), x2 = PopNumber();
        const TPDFPoint p2 = r.ToDevice({x2, y2}), p3 = r.ToDevice({x3, y3});
        // v takes the current point as its first control point.
        Canvas.CurveTo(State.CurrentX, State.CurrentY, p2.x, p2.y, p3.x, p3.y);
        setCurrent(p3);
    } else if (Op == "y") {
        const double y3 = PopNumber(), x3 = PopNumber(), y1 = PopNumber(), x1 = PopNumber();
        const TPDFPoint p1 = r.ToDevice({x1, y1}), p3 = r.ToDevice({x3, y3});
        // y repeats the end point as its second control point.
        Canvas.CurveTo(p1.x, p1.y, p3.x, p3.y, p3.x, p3.y);
        setCurrent(p3);
    } else if (Op == "re") {
        // The operands come off in reverse, so x y w h are popped as h, w, y, x.
        const double h = PopNumber(), w = PopNumber(), y = PopNumber(), x = PopNumber();
        if (!PathOpen) {
            Canvas.BeginPath();
            PathOpen = true;
        }
        const TPDFPoint p = r.ToDevice({x, y});
        Canvas.MoveTo(p.x, p.y);
        setCurrent(p);
        // The rectangle runs (x,y) → (x+w,y) → (x+w,y+h) → (x,y+h) and is then closed.
        for (const TPDFPoint& q : {r.ToDevice({x + w, y}), r.ToDevice({x + w, y + h}), r.ToDevice({x, y + h})})
            Canvas.LineTo(q.x, q.y);
        Canvas.ClosePath();
    } else if (Op == "h") {
        Canvas.ClosePath();
    } else if (Op == "S" || Op == "s" || Op == "f" || Op == "F" || Op == "f*" || Op == "B" || Op == "B*" ||
               Op == "b" || Op == "b*" || Op == "n") {
        Paint(Op);
    } else if (Op == "W") {
        // Fill rule 1 is nonzero and 2 is even-odd, the same numbering Paint uses.
        Canvas.MarkPathAsClip(1);
    } else if (Op == "W*") {
        Canvas.MarkPathAsClip(2);
    } else {
        return false;
    }
    return true;
}

void TPDFContentRun::Paint(std::string_view Op) {
    PathOpen = false;
    if (Op == "n") {
        Canvas.EndPath();
        return;
    }
    // S, s, B, B*, b and b* stroke. Everything except S and s fills, so f, F, f*, B, B*, b and b*
    // fill.
    const bool stroke = Op == "S" || Op == "s" || Op[0] == 'B' || Op[0] == 'b';
    const bool fill = Op != "S" && Op != "s";
    // f*, B* and b* are two bytes long and end in "*", and they select the even-odd rule.
    const bool evenOdd = Op.size() == 2 && Op[1] == '*';
    if (stroke) ApplyStrokeState();
    if (fill) ApplyFillState(evenOdd ? 2 : 1);
    if (Op == "s" || Op == "b" || Op == "b*") Canvas.ClosePath();
    // A path inside hidden content is ended without painting, so it does not carry over into the
    // next path.
    if (!Visible) {
        Canvas.EndPath();
    } else if (fill && stroke) {
        Canvas.FillStrokePath();
    } else if (fill) {
        Canvas.FillPath();
    } else {
        Canvas.StrokePath();
    }
}

bool TPDFContentRun::DispatchState(std::string_view Op) {
    TPDFRenderer& r = Renderer;
    if (Op == "q") {
        SaveGraphicsState();
    } else if (Op == "Q") {
        RestoreGraphicsState(true);
    } else if (Op == "cm") {
        double v[6];
        // Popping from index 5 down to 0 puts the six operands back in written order, a b c d e f.
        for (int i = 5; i >= 0; --i) v[i] = PopNumber();
        // The new matrix is applied before the current one, so its coordinates are mapped into the
        // current space.
        r.CurrentMatrix = MultiplyMatrix({v[0], v[1], v[2], v[3], v[4], v[5]}, r.CurrentMatrix);
        State.MatrixCopy = r.CurrentMatrix;
    } else if (Op == "w") {
        // A width of 0 stays 0: the thinnest line the device draws, whatever the matrix when it is stroked.
        State.LineWidth = PopNumber();
    } else if (Op == "J") {
        // Line caps and joins are whole numbers: a written 1.6 becomes 2.
        State.LineCap = RoundToInt32(PopNumber());
    } else if (Op == "j") {
        State.LineJoin = RoundToInt32(PopNumber());
    } else if (Op == "M") {
        State.MiterLimit = PopNumber();
    } else if (Op == "d") {
        // The phase is on top of the stack, and the array's ArrayCount elements lie under it. For
        // "[3 2] 0 d", the phase is 0 and the dashes are [3 2].
        const double phase = PopNumber();
        const int32_t n = std::min<int32_t>(ArrayCount, static_cast<int32_t>(Operands.size()));
        std::vector<double> dashes;
        dashes.reserve(static_cast<size_t>(n) * 2);
        for (size_t i = Operands.size() - n; i < Operands.size(); ++i) dashes.push_back(PDFStrToFloat(Operands[i]));
        DropOperands(n);
        SetDashPattern(std::move(dashes), phase);
        ArrayCount = 0;
    } else if (Op == "gs") {
        ApplyExtGState(PopString());
    } else if (Op == "d1") {
        // An uncoloured glyph is a stencil painted in the text's fill colour, strokes included.
        UncolouredGlyph = true;
        // From here on, strokes also take the fill colour and fill pattern.
        State.StrokeColor = State.FillColor;
        State.StrokePattern = State.FillPattern;
    } else {
        return false;
    }
    return true;
}

// ---- XObjects ----

void TPDFContentRun::DoXObject(std::string_view Name) {
    // Hidden content draws no XObjects at all.
    if (!Visible) return;
    TPDFRenderer& r = Renderer;
    if (Name.empty() || Name[0] != '/' || !Resources) return;
    auto* xobjects = PDFCast<TPDFDictionary>(r.ResolveObject(Resources->GetValue("XObject")));
    if (!xobjects) return;
    // The name is looked up without its leading "/".
    TPDFObject* entry = xobjects->GetValue(Name.substr(1));
    auto* reference = PDFCast<TPDFIndRef>(entry);
    auto* stream = PDFCast<TPDFStream>(r.ResolveObject(entry));
    if (!stream) return;
    TPDFDictionary* dict = stream->Dictionary();
    // An XObject's own OC entry can hide it even inside visible content.
    if (!OptionalContentVisible(dict->GetValue("OC"))) return;
    auto* subtype = PDFCast<TPDFName>(r.ResolveObject(dict->GetValue("Subtype")));
    if (!subtype) return;
    if (subtype->Value() == "Form") DrawForm(stream, reference);
    if (subtype->Value() == "Image") DrawImageXObject(stream, reference);
}

void TPDFContentRun::DrawForm(TPDFStream* Form, TPDFIndRef* FormReference) {
    TPDFRenderer& r = Renderer;
    TPDFDictionary* dict = Form->Dictionary();
    double box[4];
    auto* bbox = PDFCast<TPDFArray>(r.ResolveObject(dict->GetValue("BBox")));
    // The box is used only when its first four entries are all numbers.
    const bool hasBox = bbox && bbox->Count() >= 4 && ReadNumbers(r, bbox, 4, box);
    if (auto* m = PDFCast<TPDFArray>(r.ResolveObject(dict->GetValue("Matrix"))); m && m->Count() == 6) {
        double v[6];
        // The form's matrix is applied before the save. The saved MatrixCopy therefore still holds
        // the caller's matrix, and the restore at the end returns to it.
        if (ReadNumbers(r, m, 6, v)) r.CurrentMatrix = MultiplyMatrix({v[0], v[1], v[2], v[3], v[4], v[5]}, r.CurrentMatrix);
    }
    // The form uses these resources when it has none of its own (see FindResources).
    r.FallbackResources = Resources;
    SaveGraphicsState();
    // The form starts from this content's graphics state rather than a fresh one.
    r.CarriedState = State;
    r.CarriedStateSet = true;
    // The box, mapped to device space, is clipped with the even-odd rule before the form's content
    // runs.
    if (hasBox) {
        if (!PathOpen) Canvas.BeginPath();
        const TPDFPoint p1 = r.ToDevice({box[0], box[1]});
        Canvas.MoveTo(p1.x, p1.y);
        for (const TPDFPoint& p : {r.ToDevice({box[0], box[3]}), r.ToDevice({box[2], box[3]}), r.ToDevice({box[2], box[1]})})
            Canvas.LineTo(p.x, p.y);
        Canvas.ClosePath();
        Canvas.MarkPathAsClip(2);
        Canvas.EndPath();
        PathOpen = false;
    }
    // An empty text makes the nested run decode the form's own stream.
    r.RunContent(Canvas, Form, std::string(), FormReference);
    // A run that was refused (nesting) leaves the carried state unused.
    r.CarriedStateSet = false;
    RestoreGraphicsState(true);
}

// ---- optional content ----

int32_t TPDFContentRun::GroupState(TPDFIndRef* Group) const {
    // A group named several times takes its state from the last match. A group that no entry names
    // gives -1.
    const std::string text = ReferenceText(Group);
    int32_t state = -1;
    for (const TDVKOCGState& s : Renderer.OCGStates)
        if (s.OCG && ReferenceText(s.OCG) == text) state = s.Visible ? 1 : 0;
    return state;
}

// The result is 1 when visible, 0 when hidden, and -1 when the expression cannot be used.
int32_t TPDFContentRun::ExpressionVisible(TPDFObject* Expression, int32_t Depth) {
    constexpr int32_t kMaxExpressionDepth = 32;
    // Nesting deeper than 32 levels makes the whole expression unusable.
    if (Depth > kMaxExpressionDepth) return -1;
    if (auto* ref = PDFCast<TPDFIndRef>(Expression)) {
        if (auto* arr = PDFCast<TPDFArray>(Renderer.ResolveObject(ref))) return ExpressionVisible(arr, Depth + 1);
        // A group that no state names counts as on.
        return PDFCast<TPDFDictionary>(Renderer.ResolveObject(ref)) ? GroupState(ref) != 0 : -1;
    }
    auto* arr = PDFCast<TPDFArray>(Expression);
    // An expression needs an operator name and at least one operand.
    auto* op = arr && arr->Count() >= 2 ? PDFCast<TPDFName>(Renderer.ResolveObject(arr->GetItem(0))) : nullptr;
    if (!op) return -1;
    if (op->Value() == "Not") {
        const int32_t v = arr->Count() == 2 ? ExpressionVisible(arr->GetItem(1), Depth + 1) : -1;
        // Not flips 1 to 0 and 0 to 1. A Not with other than one operand is unusable.
        return v < 0 ? -1 : 1 - v;
    }
    const bool isAnd = op->Value() == "And";
    if (!isAnd && op->Value() != "Or") return -1;
    bool result = isAnd;
    // With And over a group that is on and one that is off, result goes from true to true and then
    // to false, giving 0.
    for (int32_t i = 1; i < arr->Count(); ++i) {
        const int32_t v = ExpressionVisible(arr->GetItem(i), Depth + 1);
        // A single unusable operand makes the whole expression unusable, and MembershipVisible
        // then falls back to OCGs and P.
        if (v < 0) return -1;
        result = isAnd ? result && v == 1 : result || v == 1;
    }
    return result ? 1 : 0;
}

bool TPDFContentRun::MembershipVisible(TPDFDictionary* OCMD) {
    TPDFRenderer& r = Renderer;
    // A visibility expression, where there is a usable one, decides before the groups and policy.
    if (TPDFObject* expression = OCMD->GetValue("VE")) {
        if (const int32_t v = ExpressionVisible(expression, 0); v >= 0) return v == 1;
    }
    std::vector<TPDFIndRef*> groups;
    TPDFObject* ocgs = OCMD->GetValue("OCGs");
    // OCGs may be a single group reference or an array of them. Entries that do not resolve to
    // dictionaries are ignored.
    if (auto* ref = PDFCast<TPDFIndRef>(ocgs); ref && PDFCast<TPDFDictionary>(r.ResolveObject(ref))) {
        groups.push_back(ref);
    } else if (auto* arr = PDFCast<TPDFArray>(r.ResolveObject(ocgs))) {
        for (int32_t i = 0; i < arr->Count(); ++i)
            if (auto* ref = PDFCast<TPDFIndRef>(arr->GetItem(i)); ref && PDFCast<TPDFDictionary>(r.ResolveObject(ref)))
                groups.push_back(ref);
    }
    // Without groups the dictionary has no effect.
    if (groups.empty()) return true;
    auto* policy = PDFCast<TPDFName>(r.ResolveObject(OCMD->GetValue("P")));
    // When no policy is given, AnyOn applies.
    const std::string p = policy ? policy->Value() : "AnyOn";
    int32_t on = 0, off = 0;
    // Only a group known to be off counts as off; unknown groups count as on. With one group off
    // and one unknown, AllOn hides the content while AnyOn shows it.
    for (TPDFIndRef* g : groups) (GroupState(g) == 0 ? off : on)++;
    if (p == "AllOn") return off == 0;
    if (p == "AnyOn") return on > 0;
    if (p == "AllOff") return on == 0;
    if (p == "AnyOff") return off > 0;
    // A policy other than the four named ones hides the content.
    return false;
}

bool TPDFContentRun::OptionalContentVisible(TPDFObject* OC) {
    auto* ref = PDFCast<TPDFIndRef>(OC);
    auto* dict = PDFCast<TPDFDictionary>(Renderer.ResolveObject(ref));
    // An entry that does not resolve to a dictionary leaves the content visible.
    if (!dict) return true;
    const std::string type = dict->GetTypeName();
    if (type == "OCG") return GroupState(ref) != 0;
    if (type == "OCMD") return MembershipVisible(dict);
    return true;
}

void TPDFContentRun::BeginMarkedContent(std::string_view Tag, std::string_view Properties) {
    // Each BMC and BDC pushes the visibility in force, so each EMC can restore it, whatever the
    // tag.
    MarkedContent.push_back(Visible);
    if (Tag != "/OC" || !Resources) return;
    auto* properties = PDFCast<TPDFDictionary>(Renderer.ResolveObject(Resources->GetValue("Properties")));
    if (!properties) return;
    // The property name may arrive with or without its "/".
    if (!Properties.empty() && Properties[0] == '/') Properties.remove_prefix(1);
    auto* ref = PDFCast<TPDFIndRef>(properties->GetValue(Properties));
    auto* dict = PDFCast<TPDFDictionary>(Renderer.ResolveObject(ref));
    if (!dict) return;
    // Content inside hidden content stays hidden whatever its own group says.
    const std::string type = dict->GetTypeName();
    if (type == "OCG") {
        const int32_t state = GroupState(ref);
        // A group with no recorded state leaves visibility as it was.
        if (state >= 0) Visible = Visible && state == 1;
    } else if (type == "OCMD") {
        Visible = Visible && MembershipVisible(dict);
    }
}

bool TPDFContentRun::DispatchMarkedContent(std::string_view Op) {
    if (Op == "BMC") {
        BeginMarkedContent(PopString(), {});
    } else if (Op == "BDC") {
        // The properties operand is on top, so it is popped before the tag.
        const std::string properties = PopString();
        BeginMarkedContent(PopString(), properties);
    } else if (Op == "EMC") {
        // An EMC with no matching begin makes content visible.
        if (MarkedContent.empty()) {
            Visible = true;
        } else {
            Visible = MarkedContent.back();
            MarkedContent.pop_back();
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace brinvale
