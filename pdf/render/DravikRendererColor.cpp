// Colour operators, the ExtGState and shading operators, and the set-up of the canvas's stroke and fill
// parameters before painting.
#include <algorithm>
#include <cmath>

#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikMath.h"
#include "pdf/core/DravikStructure.h"
#include "pdf/render/DravikPatterns.h"
#include "pdf/render/DravikPicasso.h"
#include "pdf/render/DravikRendererInternal.h"

namespace brinvale {

namespace {

constexpr const char* kBlendModes[] = {"Normal",     "Multiply",  "Screen",     "Overlay",   "Darken",
                                       "Lighten",    "ColorDodge", "ColorBurn",  "HardLight", "SoftLight",
                                       "Difference", "Exclusion",  "Hue",        "Saturation", "Color",
                                       "Luminosity"};

// The canvas number of a blend mode name; -1 for a name that is none.
int32_t BlendModeNumber(std::string_view Name) {
    if (Name == "Compatible") return 0;
    for (size_t i = 0; i < std::size(kBlendModes); ++i)
        if (Name == kBlendModes[i]) return static_cast<int32_t>(i);
    return -1;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The colour-space text of a space that gives no colours (not there, an unknown family, an ICCBased space
// without its profile): its colours take the device space of their operand count, as readers take them.
constexpr std::string_view kByOperandCount = "ByOperandCount";

// The device space whose colours have Count components; empty for other counts.
std::string_view DeviceSpaceOfCount(int32_t Count) {
    switch (Count) {
        case 1: return "DeviceGray";
        case 3: return "DeviceRGB";
        case 4: return "DeviceCMYK";
        default: return {};
    }
}

}  // namespace

std::string TPDFContentRun::ResolveColorSpace(std::string_view Name, bool AsPatternBase) {
    if (Name == "/DeviceRGB") return "DeviceRGB";
    if (Name == "/DeviceGray") return "DeviceGray";
    if (Name == "/DeviceCMYK") return "DeviceCMYK";
    if (Name == "/Pattern") return "Pattern";
    const std::string unreadable(kByOperandCount);
    TPDFRenderer& r = Renderer;
    if (!Resources || Name.empty()) return unreadable;
    auto* spaces = PDFCast<TPDFDictionary>(r.ResolveObject(Resources->GetValue("ColorSpace")));
    if (!spaces) return unreadable;
    TPDFObject* entry = r.ResolveObject(spaces->GetValue(Name.substr(1)));
    if (auto* name = PDFCast<TPDFName>(entry)) {
        const std::string& v = name->Value();
        if (v == "DeviceRGB" || v == "DeviceGray" || v == "DeviceCMYK") return v;
        return unreadable;
    }
    auto* arr = PDFCast<TPDFArray>(entry);
    auto* family = arr ? PDFCast<TPDFName>(r.ResolveObject(arr->GetItem(0))) : nullptr;
    if (!family) return unreadable;
    const std::string& f = family->Value();
    if (f == "ICCBased" && arr->Count() >= 2 && PDFCast<TPDFStream>(r.ResolveObject(arr->GetItem(1)))) {
        auto* profile = PDFCast<TPDFStream>(r.ResolveObject(arr->GetItem(1)));
        if (auto* alternate = PDFCast<TPDFName>(r.ResolveObject(profile->Dictionary()->GetValue("Alternate"))))
            return alternate->Value();
        const std::string_view device = DeviceSpaceOfCount(profile->Dictionary()->GetInteger("N", 0));
        return device.empty() ? unreadable : std::string(device);
    }
    // The special spaces come from the render's bounded cache: one object per colour-space array, not one
    // per operator. A full cache gives no object and so ID 0, which finds nothing: the colour operators
    // then keep the colour as it was.
    if (f == "Separation")
        return "Separation" + ByteIntToStr(r.GetObjectID(r.ColorSpaces().GetSeparation(arr, Name)));
    if (f == "Lab") return "Lab" + ByteIntToStr(r.GetObjectID(r.ColorSpaces().GetLab(arr)));
    if (f == "DeviceN") return "DeviceN" + ByteIntToStr(r.GetObjectID(r.ColorSpaces().GetDeviceN(arr, Name)));
    // CalGray, CalRGB, Indexed and the rest convert through their own parameters and lookup. A space that
    // gives no colours takes the space of the operand count; one the full cache refuses keeps the colour
    // as it was.
    auto converter = [&r, &unreadable](TPDFObject* space) -> std::string {
        TPDFColorSpaceCache& cache = r.ColorSpaces();
        if (cache.RefusesConverter(space)) return "Space0";
        TPDFColorSpaceConverter* any = cache.GetConverter(space);
        return any ? "Space" + ByteIntToStr(r.GetObjectID(any)) : unreadable;
    };
    if (f == "Pattern") {
        // A pattern is no base of a pattern: a space whose base names itself ends here.
        if (AsPatternBase) return unreadable;
        // [/Pattern base]: uncoloured patterns take their colour in the base space, kept after a newline.
        TPDFObject* base = arr->Count() >= 2 ? r.ResolveObject(arr->GetItem(1)) : nullptr;
        if (auto* baseName = PDFCast<TPDFName>(base))
            return "Pattern\n" + ResolveColorSpace("/" + baseName->Value(), true);
        if (PDFCast<TPDFArray>(base)) return "Pattern\n" + converter(base);
        return "Pattern";
    }
    return converter(arr);
}

namespace {

// Sets one side's colour (or pattern) from the operands by its colour-space text.
void SetColour(TPDFContentRun& run, bool fill) {
    TPDFRenderer& r = run.Renderer;
    TPDFGraphicsState& s = run.State;
    std::string_view space = fill ? s.FillColorSpace : s.StrokeColorSpace;
    TColor& color = fill ? s.FillColor : s.StrokeColor;
    TDVKPattern*& pattern = fill ? s.FillPattern : s.StrokePattern;
    if (fill) run.Canvas.SetBlendMode(s.BlendMode);
    pattern = nullptr;
    TPDFSimpleColorManager& cm = r.ColorManager();
    if (space == kByOperandCount) {
        const int32_t given = run.NumbersGiven();
        if (given == 4) {
            // Inks of no known press: none is white and full black ink is black, as readers draw them.
            double ink[4];
            for (int i = 3; i >= 0; --i) ink[i] = std::clamp(run.PopNumber(), 0.0, 1.0);
            const double white = 1 - ink[3];
            color = cm.RGBToColor((1 - ink[0]) * white, (1 - ink[1]) * white, (1 - ink[2]) * white);
            return;
        }
        // Other counts than 1 and 3 give no colour: the operands stay and the colour is as it was.
        space = DeviceSpaceOfCount(given);
    }
    auto objectAfter = [&r, &space](size_t prefix) {
        return r.GetObjectByID(static_cast<int32_t>(ByteStrToIntDef(std::string_view(space).substr(prefix), 0)));
    };
    if (space == "DeviceRGB") {
        const double b = run.PopNumber(), g = run.PopNumber(), red = run.PopNumber();
        color = cm.RGBToColor(red, g, b);
    } else if (space == "DeviceCMYK") {
        const double k = run.PopNumber(), y = run.PopNumber(), m = run.PopNumber(), c = run.PopNumber();
        color = cm.RGBToColor(cm.CMYKToRGB({c, m, y, k}));
    } else if (space == "DeviceGray") {
        const double g = std::clamp(run.PopNumber(), 0.0, 1.0);
        color = static_cast<TColor>(RoundHalfEven(g * 255) * 65793);
    } else if (StartsWith(space, "Separation")) {
        const TPDFRenderer::TRendererObject obj = objectAfter(10);
        if (auto* const* sep = std::get_if<TPDFSeparationColorSpace*>(&obj)) {
            (*sep)->SetTint(run.PopNumber());
            color = (*sep)->CurrentColor();
            // The colourant None marks nothing, whatever its tint transform gives.
            if ((*sep)->ColourantName() == "None") pattern = r.EmptyPattern();
        }
    } else if (StartsWith(space, "DeviceN")) {
        const TPDFRenderer::TRendererObject obj = objectAfter(7);
        if (auto* const* dn = std::get_if<TPDFDeviceNColorSpace*>(&obj)) {
            TPDFDeviceNColor tints(static_cast<size_t>(std::max((*dn)->ColourantCount(), 0)));
            for (size_t i = tints.size(); i-- > 0;) tints[i] = run.PopNumber();
            (*dn)->SetTints(tints);
            color = (*dn)->CurrentColor();
        }
    } else if (StartsWith(space, "Lab")) {
        const TPDFRenderer::TRendererObject obj = objectAfter(3);
        if (auto* const* lab = std::get_if<TPDFLabColorSpace*>(&obj)) {
            const double b = run.PopNumber(), a = run.PopNumber(), l = run.PopNumber();
            color = LabComponentsToColor(*lab, l, a, b, &cm);
        }
    } else if (StartsWith(space, "Space")) {
        const TPDFRenderer::TRendererObject obj = objectAfter(5);
        if (auto* const* any = std::get_if<TPDFColorSpaceConverter*>(&obj)) {
            std::vector<double> values(static_cast<size_t>(std::max((*any)->Components(), 0)));
            for (size_t i = values.size(); i-- > 0;) values[i] = run.PopNumber();
            color = (*any)->ToColor(values.data(), values.size());
        }
    } else if (StartsWith(space, "Pattern:")) {
        const size_t newline = space.find('\n');
        const std::string name(space.substr(8, newline == std::string::npos ? std::string::npos : newline - 8));
        pattern = r.FindPattern(run.Resources, name, run.PatternBase, run.Canvas);
        // A name that finds no pattern paints nothing, as readers do: painting white (or the colour before)
        // would cover what lies below, the whole clip for sh.
        if (!pattern) pattern = r.EmptyPattern();
        if (pattern && newline != std::string::npos && pattern->Kind() == TDVKPattern::KindTiling &&
            pattern->PaintType() == 2) {
            // The colour operands before the name colour the uncoloured cell.
            std::string base(space.substr(newline + 1));
            std::swap(fill ? s.FillColorSpace : s.StrokeColorSpace, base);
            TDVKPattern* keep = pattern;
            SetColour(run, fill);
            pattern = keep;
            std::swap(fill ? s.FillColorSpace : s.StrokeColorSpace, base);
        }
    }
}

}  // namespace

void TPDFContentRun::SetFillColour() {
    if (!UncolouredGlyph) SetColour(*this, true);
}

void TPDFContentRun::SetStrokeColour() {
    if (!UncolouredGlyph) SetColour(*this, false);
}

bool TPDFContentRun::DispatchColour(std::string_view Op) {
    if (Op == "CS") {
        State.StrokeColorSpace = ResolveColorSpace(PopString());
    } else if (Op == "cs") {
        State.FillColorSpace = ResolveColorSpace(PopString());
    } else if (Op == "SC") {
        SetStrokeColour();
    } else if (Op == "sc") {
        SetFillColour();
    } else if (Op == "SCN" || Op == "scn") {
        const bool fill = Op == "scn";
        std::string& space = fill ? State.FillColorSpace : State.StrokeColorSpace;
        if (StartsWith(space, "Pattern")) {
            const size_t newline = space.find('\n');
            const std::string base = newline == std::string::npos ? std::string() : space.substr(newline);
            space = "Pattern:" + PopString() + base;
        }
        fill ? SetFillColour() : SetStrokeColour();
    } else if (Op == "G" || Op == "g") {
        (Op == "g" ? State.FillColorSpace : State.StrokeColorSpace) = "DeviceGray";
        Op == "g" ? SetFillColour() : SetStrokeColour();
    } else if (Op == "RG" || Op == "rg") {
        (Op == "rg" ? State.FillColorSpace : State.StrokeColorSpace) = "DeviceRGB";
        Op == "rg" ? SetFillColour() : SetStrokeColour();
    } else if (Op == "K" || Op == "k") {
        (Op == "k" ? State.FillColorSpace : State.StrokeColorSpace) = "DeviceCMYK";
        Op == "k" ? SetFillColour() : SetStrokeColour();
    } else {
        return false;
    }
    return true;
}

void TPDFContentRun::ApplyExtGState(std::string_view Name) {
    TPDFRenderer& r = Renderer;
    if (!Resources || Name.empty()) return;
    auto* states = PDFCast<TPDFDictionary>(r.ResolveObject(Resources->GetValue("ExtGState")));
    auto* gs = states ? PDFCast<TPDFDictionary>(r.ResolveObject(states->GetValue(Name.substr(1)))) : nullptr;
    // A /Type other than ExtGState does not keep readers from applying the entries.
    if (!gs) return;
    auto number = [&](const char* key, double& out) {
        if (auto* n = PDFCast<TPDFNumeric>(r.ResolveObject(gs->GetValue(key)))) {
            out = n->GetValue();
            return true;
        }
        return false;
    };
    double v;
    if (number("LW", v)) State.LineWidth = v;
    if (number("LC", v)) State.LineCap = static_cast<int32_t>(std::clamp<int64_t>(RoundHalfEven(v), INT32_MIN, INT32_MAX));
    if (number("LJ", v)) State.LineJoin = static_cast<int32_t>(std::clamp<int64_t>(RoundHalfEven(v), INT32_MIN, INT32_MAX));
    if (number("ML", v)) State.MiterLimit = v;
    // /D [[dashes] phase], as the d operator takes them.
    if (auto* dash = PDFCast<TPDFArray>(r.ResolveObject(gs->GetValue("D"))); dash && dash->Count() == 2) {
        auto* lengths = PDFCast<TPDFArray>(r.ResolveObject(dash->GetItem(0)));
        auto* phase = PDFCast<TPDFNumeric>(r.ResolveObject(dash->GetItem(1)));
        if (lengths && phase) {
            std::vector<double> dashes;
            const int32_t count = std::min(lengths->Count(), Renderer.Limits().MaxOperandStack);
            for (int32_t i = 0; i < count; ++i) {
                auto* n = PDFCast<TPDFNumeric>(r.ResolveObject(lengths->GetItem(i)));
                dashes.push_back(n ? n->GetValue() : 0);
            }
            SetDashPattern(std::move(dashes), phase->GetValue());
        }
    }
    if (auto* font = PDFCast<TPDFArray>(r.ResolveObject(gs->GetValue("Font"))); font && font->Count() == 2) {
        auto* ref = PDFCast<TPDFIndRef>(font->GetItem(0));
        auto* dict = PDFCast<TPDFDictionary>(r.ResolveObject(font->GetItem(0)));
        auto* size = PDFCast<TPDFNumeric>(r.ResolveObject(font->GetItem(1)));
        if (dict && size) {
            // The font and size are those of the text shown next, as with Tf; a font written into the
            // array as a dictionary is taken too.
            State.FontName = ref ? ReferenceText(ref) : std::string();
            State.FontDictionary = ref ? nullptr : dict;
            State.FontSize = size->GetValue();
            SelectGraphicsFont();
        }
    }
    if (number("CA", v)) State.StrokeAlpha = v;
    if (number("ca", v)) State.FillAlpha = v;
    // A name, or an array of names of which the first known one counts.
    TPDFObject* bm = r.ResolveObject(gs->GetValue("BM"));
    if (auto* names = PDFCast<TPDFArray>(bm)) {
        for (int32_t i = 0; i < names->Count(); ++i) {
            auto* name = PDFCast<TPDFName>(r.ResolveObject(names->GetItem(i)));
            if (const int32_t mode = name ? BlendModeNumber(name->Value()) : -1; mode >= 0) {
                State.BlendMode = static_cast<uint8_t>(mode);
                break;
            }
        }
    } else if (auto* name = PDFCast<TPDFName>(bm)) {
        if (const int32_t mode = BlendModeNumber(name->Value()); mode >= 0) State.BlendMode = static_cast<uint8_t>(mode);
    }
    Canvas.SetBlendMode(State.BlendMode);
}

namespace {

// Pattern space to device: a pattern colour's space is the default space of the content it is used in; a
// shading painted by sh lies in the current user space.
TPDFMatrix PatternMatrix(const TPDFContentRun& run, const TDVKPattern& pattern) {
    if (run.ShadingInProgress) return run.Renderer.CurrentMatrix;
    return MultiplyMatrix(pattern.Matrix(), run.PatternBase);
}

}  // namespace

void TPDFContentRun::ApplyStrokeState() {
    TPDFRenderer& r = Renderer;
    Canvas.SetStrokeAlpha(State.StrokeAlpha);
    if (State.StrokePattern) {
        Canvas.SetStrokeColor(State.StrokeColor);  // an uncoloured pattern's colour
        Canvas.SetMatrix(PatternMatrix(*this, *State.StrokePattern));
        Canvas.SetStrokePattern(State.StrokePattern);
    } else {
        Canvas.SetStrokeColor(State.StrokeColor);
    }
    const double w = State.LineWidth;
    const TPDFPoint origin = r.ToDevice({0, 0}), top = r.ToDevice({0, w});
    // A width of 0 is the thinnest line the device draws: one pixel, however the matrix scales.
    const double deviceWidth = w == 0 ? 1.0 : std::hypot(top.x - origin.x, top.y - origin.y);
    Canvas.SetLineWidth(deviceWidth);
    // The pen is the width's circle in user space: under a matrix that stretches one way more than another
    // (or skews) it is an ellipse on the device, so lines across the stretch are wider than along it.
    const TPDFMatrix& m = r.CurrentMatrix;
    const double k = std::hypot(m.c, m.d);
    TPDFMatrix pen;
    if (w != 0 && k > 0 && std::isfinite(k)) pen = {m.a / k, m.b / k, m.c / k, m.d / k, 0, 0};
    Canvas.SetPenTransform(pen);
    TGPDashArray dashes;
    double phase = 0;
    if (!State.DashArray.empty()) {
        // Dash lengths go to the canvas in units of the line width, exactly as given: the canvas's dashes
        // end with the line's caps as PDF's do. A line of no width is drawn one pixel wide, so its dashes
        // go in device pixels.
        const double unit = w > 0 ? 1 / w : std::hypot(r.CurrentMatrix.c, r.CurrentMatrix.d);
        for (double d : State.DashArray) dashes.push_back(static_cast<float>(d * unit));
        phase = State.DashPhase * unit;
    }
    Canvas.SetDash(dashes, phase);
    Canvas.SetLineJoin(State.LineJoin);
    Canvas.SetLineCap(State.LineCap);
    Canvas.SetMiterLimit(State.MiterLimit);
}

void TPDFContentRun::ApplyFillState(uint8_t Rule) {
    Canvas.SetFillAlpha(State.FillAlpha);
    Canvas.SetFillRule(Rule);
    if (State.FillPattern) {
        Canvas.SetFillColor(State.FillColor);  // an uncoloured pattern's colour
        Canvas.SetMatrix(PatternMatrix(*this, *State.FillPattern));
        Canvas.SetFillPattern(State.FillPattern);
    } else {
        Canvas.SetFillColor(State.FillColor);
    }
}

void TPDFContentRun::ShadingOperator(std::string_view Name) {
    const TColor color = State.FillColor;
    TDVKPattern* pattern = State.FillPattern;
    const std::string space = State.FillColorSpace;
    State.FillColorSpace = "Pattern:" + std::string(Name);
    SetFillColour();
    ShadingInProgress = true;
    ApplyFillState(1);
    ShadingInProgress = false;
    if (Visible) Canvas.FillClipBounds();
    State.FillColor = color;
    State.FillPattern = pattern;
    State.FillColorSpace = space;
}

}  // namespace brinvale
