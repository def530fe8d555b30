/*
 * Turns PDF colour values into RGB and platform colours. A simple colour manager supplies the base
 * conversions: a fixed polynomial for CMYK, and Lab through XYZ with Bradford adaptation to sRGB.
 * Separation and DeviceN spaces evaluate their tint transform into an alternate space and cache
 * the colour together with a PostScript text. Indexed spaces look entries up in a byte table. A
 * general converter loads any supported space recursively, and a cache keyed by the resolved array
 * pointer hands out bounded numbers of these objects. The manager's white point and Lab range are
 * shared mutable state that the Lab paths set just before calling LabToRGB, so the order of those
 * calls matters.
 */
#include "pdf/render/DravikColorManagement.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikMath.h"
#include "pdf/core/DravikStructure.h"

namespace brinvale {

// ---- Matrices ----

void MultiplyMatrix(TPDFMatrix& Result, const TPDFMatrix& A, const TPDFMatrix& B) {
    // Row-vector product: a point transformed by the result is transformed by A first, then by B.
    // It is built in a temporary so that Result may alias A or B.
    const TPDFMatrix r{A.a * B.a + A.b * B.c, A.a * B.b + A.b * B.d,        A.c * B.a + A.d * B.c,
                       A.c * B.b + A.d * B.d, A.e * B.a + A.f * B.c + B.e, A.e * B.b + A.f * B.d + B.f};
    Result = r;
}

TPDFMatrix MultiplyMatrix(const TPDFMatrix& A, const TPDFMatrix& B) {
    TPDFMatrix r;
    MultiplyMatrix(r, A, B);
    return r;
}

// The point is treated as the row [x y 1] times M. The temporary lets Q alias P.
void TransformPoint(const TPDFMatrix& M, const TPDFPoint& P, TPDFPoint& Q) {
    const TPDFPoint r{M.a * P.x + M.c * P.y + M.e, M.b * P.x + M.d * P.y + M.f};
    Q = r;
}

TPDFPoint TransformPoint(const TPDFMatrix& M, const TPDFPoint& P) {
    TPDFPoint q;
    TransformPoint(M, P, q);
    return q;
}

// ---- Colour manager ----

namespace {

// Coefficients of the CMYK polynomial per channel, terms in the order
// 1, C, M, Y, K, CM, CY, CK, MY, MK, YK, CMY, CMK, CYK, MYK, CMYK.
constexpr double kCMYKTerms[3][16] = {
    {1, -1, -0.0745, 0, -0.8627, 0.2549, 0, 0.8627, 0.0039, 0.0784, -0.0275, 0.0275, -0.2588, 0.0275, 0.0157, -0.0471},
    {1, -0.3216, -1, -0.051, -0.8784, 0.5138, 0.0236, 0.2588, 0.1608, 0.8784, 0.0314, -0.1137, -0.451, 0.0117,
     -0.1412, 0.0784},
    {1, -0.0627, -0.451, -1, -0.8745, 0.0862, 0.5176, 0.0784, 0.451, 0.3255, 0.8745, -0.3176, -0.0941, -0.5333,
     -0.3255, 0.3255},
};

// Into lo..hi; NaN goes to lo.
double ClampTo(double v, double lo, double hi) {
    // The negated test also catches NaN, because every comparison with NaN is false.
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

// The value is clamped to 0..1 before scaling, so out-of-range or NaN inputs become 0 or 255
// instead of wrapping in the byte cast.
uint8_t ChannelByte(double v) { return static_cast<uint8_t>(RoundHalfEven(ClampTo(v, 0, 1) * 255)); }

double SRGBCompand(double v) {
    // The linear segment also takes every negative value, so std::pow only ever sees positive
    // bases.
    v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return ClampTo(v, 0, 1);
}

}  // namespace

// Each channel is the dot product of its coefficient row with the 16 multilinear terms. For
// example, all inks at 0 leave only the constant term, giving white (1,1,1). K=1 alone gives
// (0.1373, 0.1216, 0.1255), and C=1 alone gives (0, 0.6784, 0.9373). Results are not clamped here;
// RGBToColor and ToRGB clamp them.
TPDFRGBColor TPDFSimpleColorManager::CMYKToRGB(const TPDFCMYKColor& CMYK) const {
    const double c = CMYK[0], m = CMYK[1], y = CMYK[2], k = CMYK[3];
    const double terms[16] = {1,         c,         m,         y,         k,         c * m,         c * y, c * k,
                              m * y,     m * k,     y * k,     c * m * y, c * m * k, c * y * k,     m * y * k,
                              c * m * y * k};
    TPDFRGBColor rgb{};
    for (int ch = 0; ch < 3; ++ch) {
        double sum = 0;
        for (int t = 0; t < 16; ++t) sum += kCMYKTerms[ch][t] * terms[t];
        rgb[ch] = sum;
    }
    return rgb;
}

TColor TPDFSimpleColorManager::RGBToColor(double R, double G, double B) const {
    // Red goes in the low byte, green in the next and blue in the third; the top byte stays zero.
    return static_cast<TColor>(ChannelByte(R) | (ChannelByte(G) << 8) | (ChannelByte(B) << 16));
}

TPDFXYZColor TPDFSimpleColorManager::LabToXYZ(double L, double A, double B) const {
    // L* is clamped to 0..100 and a*, b* to the range last set by SetLabRange.
    L = ClampTo(L, 0, 100);
    A = ClampTo(A, AMin_, AMax_);
    B = ClampTo(B, BMin_, BMax_);
    const double fy = (L + 16) / 116;
    const double fx = fy + A / 500;
    const double fz = fy - B / 200;
    // Inverse CIE function: the cube above 6/29, the linear segment below. L=0 gives fy = 16/116 =
    // 4/29, so g yields 0 (black). L=100 with a=b=0 gives fy=1, so the result is exactly the white
    // point.
    auto g = [](double t) { return t >= 6.0 / 29 ? t * t * t : (108.0 / 841) * (t - 4.0 / 29); };
    return {WhiteX_ * g(fx), WhiteY_ * g(fy), WhiteZ_ * g(fz)};
}

// Y of the source white is taken as 1. A non-positive X or Z falls back to D65's, which makes the
// adaptation a no-op for that component.
TPDFRGBColor XYZToSRGB(const TPDFXYZColor& XYZ, double WhiteX, double WhiteZ) {
    // Bradford cone responses of the source white and of D65 scale the colour's, so the space's white
    // becomes sRGB's white (other readers adapt the same way; without it a D50 Lab white turns yellow).
    static constexpr double kB[3][3] = {{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
    // The inverse is computed once, on the first call, by cofactors over the determinant. The
    // cyclic indices (c+1, c+2) against (r+1, r+2) give the transposed cofactor with its sign
    // already built in, so no explicit sign factor is needed.
    static const auto kBInv = [] {
        std::array<std::array<double, 3>, 3> inv{};
        const auto& m = kB;
        const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
                inv[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
            }
        return inv;
    }();
    auto cone = [](const double* v, double* out) {
        for (int i = 0; i < 3; ++i) out[i] = kB[i][0] * v[0] + kB[i][1] * v[1] + kB[i][2] * v[2];
    };
    const double src[3] = {WhiteX > 0 ? WhiteX : TPDFSimpleColorManager::D65X, 1,
                           WhiteZ > 0 ? WhiteZ : TPDFSimpleColorManager::D65Z};
    const double dst[3] = {TPDFSimpleColorManager::D65X, 1, TPDFSimpleColorManager::D65Z};
    double s[3], d[3], c[3], xyz[3];
    cone(src, s);
    cone(dst, d);
    cone(XYZ.data(), c);
    // Von Kries scaling in cone space. A zero source response leaves the component unscaled so
    // that nothing divides by zero. When the source white is D65, s equals d and the colour passes
    // through unchanged.
    for (int i = 0; i < 3; ++i) c[i] = s[i] != 0 ? c[i] * d[i] / s[i] : c[i];
    for (int i = 0; i < 3; ++i) xyz[i] = kBInv[i][0] * c[0] + kBInv[i][1] * c[1] + kBInv[i][2] * c[2];
    const double x = xyz[0], y = xyz[1], z = xyz[2];
    // The result is the standard XYZ to linear sRGB matrix for D65, then companded and clamped per
    // channel.
    return {SRGBCompand(3.2406 * x - 1.5372 * y - 0.4986 * z), SRGBCompand(-0.9689 * x + 1.8758 * y + 0.0415 * z),
            SRGBCompand(0.0557 * x - 0.204 * y + 1.057 * z)};
}

TPDFRGBColor TPDFSimpleColorManager::XYZToRGB(const TPDFXYZColor& XYZ) const { return XYZToSRGB(XYZ, WhiteX_, WhiteZ_); }

TPDFRGBColor TPDFSimpleColorManager::LabToRGB(double L, double A, double B) const {
    return XYZToRGB(LabToXYZ(L, A, B));
}

bool TPDFSimpleColorManager::SetWhitePoint(double X, double Y, double Z) {
    // Only a white point with Y exactly 1 and positive X and Z is kept. Anything else resets to
    // D65 and returns false, so a rejected white point never leaves an earlier space's white in
    // place.
    if (X > 0 && Y == 1 && Z > 0) {
        WhiteX_ = X, WhiteY_ = Y, WhiteZ_ = Z;
        return true;
    }
    WhiteX_ = D65X, WhiteY_ = D65Y, WhiteZ_ = D65Z;
    return false;
}

void TPDFSimpleColorManager::SetLabRange(double AMin, double AMax, double BMin, double BMax) {
    // These bounds clamp a* and b* in LabToXYZ and persist on the manager until the next call.
    AMin_ = AMin, AMax_ = AMax, BMin_ = BMin, BMax_ = BMax;
}

// ---- Shared readers ----

namespace {

TPDFObject* ArrayItem(TPDFArray* Arr, int32_t Index, const TResolveObjectEvent& Event) {
    // A null array yields null; otherwise the item is resolved through the event, so callers
    // always see the referenced object.
    return Arr ? ResolvePDFObject(Arr->GetItem(Index), Event) : nullptr;
}

std::string NameOf(TPDFObject* Obj) {
    auto* name = PDFCast<TPDFName>(Obj);
    return name ? name->Value() : std::string();
}

// Exactly Count numbers (items resolved), or nothing.
bool ReadNumbers(TPDFObject* Obj, size_t Count, double* Out, const TResolveObjectEvent& Event) {
    auto* arr = PDFCast<TPDFArray>(Obj);
    double values[9];
    // Counts above nine are refused. Values are staged locally, so Out stays untouched on any
    // failure and callers' defaults survive, as the Lab range's do.
    if (!arr || static_cast<size_t>(arr->Count()) != Count || Count > std::size(values)) return false;
    for (size_t i = 0; i < Count; ++i) {
        auto* num = PDFCast<TPDFNumeric>(ArrayItem(arr, static_cast<int32_t>(i), Event));
        if (!num) return false;
        values[i] = num->GetValue();
    }
    std::copy(values, values + Count, Out);
    return true;
}

// Numbers in the PostScript colour texts: at most three decimals, then a blank.
std::string PSNumber(double v) { return FormatPDFNumber(3, v) + " "; }

// A PostScript string literal's body: the backslash and both parentheses escaped, so a colourant name
// such as "Red (spot)" cannot end the string early.
std::string PSStringBody(std::string_view Text) {
    std::string out;
    for (char c : Text) {
        // For example, "Red (spot)" becomes "Red \(spot\)".
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

bool IsRGBAlternate(const std::string& Name) {
    // ICCBased is still the name here only when ReadAlternate could not replace it with the
    // profile's alternate; with three outputs it is read as RGB.
    return Name == "DeviceRGB" || Name == "CalRGB" || Name == "ICCBased";
}

// Gray alternates convert in both Separation and DeviceN spaces (CalGray as DeviceGray), as other readers do.
bool IsGrayAlternate(const std::string& Name) { return Name == "DeviceGray" || Name == "CalGray"; }

// Item 2 of a Separation or DeviceN array: the alternate's name, and its Lab space when it is one.
void ReadAlternate(TPDFObject* Item, const TResolveObjectEvent& Event, std::string& Name,
                   std::unique_ptr<TPDFLabColorSpace>& Lab) {
    // In the array form, an ICCBased profile stream replaces the name with the profile's Alternate
    // name or its N-derived device name. A Lab array with its dictionary builds a Lab object. The
    // name-only form never touches Lab, so callers reset it beforehand.
    if (auto* arr = PDFCast<TPDFArray>(Item)) {
        Name = NameOf(ArrayItem(arr, 0, Event));
        if (Name == "ICCBased" && PDFCast<TPDFStream>(ArrayItem(arr, 1, Event))) {
            std::string alternate = ICCBasedAlternateName(arr->GetItem(1), Event);
            if (!alternate.empty()) Name = std::move(alternate);
        } else if (Name == "Lab" && arr->Count() >= 2) {
            Lab = std::make_unique<TPDFLabColorSpace>(Event);
            Lab->LoadFromArray(arr);
        }
    } else {
        Name = NameOf(Item);
    }
}

// The colour and PostScript text of tint-transform outputs in the three-component alternates.
bool ConvertThreeOutputs(const TPDFDoubleArray& Out, const std::string& Alternate, const TPDFLabColorSpace* Lab,
                         TPDFSimpleColorManager* Manager, TColor& Color, std::string& Text) {
    if (IsRGBAlternate(Alternate)) {
        // Clamped per component like every other colour, so an output above 1 cannot carry into the next byte.
        Color = Manager->RGBToColor(Out[0], Out[1], Out[2]);
        Text = PSNumber(Out[0]) + PSNumber(Out[1]) + PSNumber(Out[2]) + "setrgbcolor";
        return true;
    }
    if (Alternate == "Lab") {
        // The alternate's own white point and range, as other readers use them; without a Lab object the
        // manager's current ones.
        if (Lab) {
            // This changes the shared manager's state, and it stays set for later LabToRGB calls
            // elsewhere until another caller sets it again.
            Manager->SetWhitePoint(Lab->WhitePointX, Lab->WhitePointY, Lab->WhitePointZ);
            Manager->SetLabRange(Lab->AMin, Lab->AMax, Lab->BMin, Lab->BMax);
        }
        const TPDFRGBColor rgb = Manager->LabToRGB(Out[0], Out[1], Out[2]);
        Color = Manager->RGBToColor(rgb);
        // For Lab the PostScript text carries the converted RGB, not the raw Lab outputs.
        Text = PSNumber(rgb[0]) + PSNumber(rgb[1]) + PSNumber(rgb[2]) + "setrgbcolor";
        return true;
    }
    // On false, Color and Text keep whatever the caller put there: black and the default text in
    // both tint setters. A DeviceCMYK alternate with three outputs lands here.
    return false;
}

bool ConvertGrayOutput(double Gray, TPDFSimpleColorManager* Manager, TColor& Color, std::string& Text) {
    // Always succeeds: one gray output becomes an equal RGB triple, clamped by RGBToColor.
    Color = Manager->RGBToColor(Gray, Gray, Gray);
    Text = PSNumber(Gray) + PSNumber(Gray) + PSNumber(Gray) + "setrgbcolor";
    return true;
}

// Both tint caches start again once they hold more than this many colours: a content stream or shading
// with endless distinct tints must not grow them without end.
constexpr size_t kMaxCachedTints = 1000;

// This is the text for every tint that could not be converted; its colour stays 0.
constexpr const char* kDefaultTintText = "0.5 setgray";

}  // namespace

// Returns the first name of an array, or the name itself; any other object yields an empty string.
std::string ColorSpaceFamily(TPDFObject* Space, const TResolveObjectEvent& OnResolveObject) {
    Space = ResolvePDFObject(Space, OnResolveObject);
    if (auto* arr = PDFCast<TPDFArray>(Space)) return NameOf(ArrayItem(arr, 0, OnResolveObject));
    return NameOf(Space);
}

std::string ICCBasedAlternateName(TPDFObject* Profile, const TResolveObjectEvent& OnResolveObject) {
    auto* stream = PDFCast<TPDFStream>(ResolvePDFObject(Profile, OnResolveObject));
    if (!stream) return {};
    TPDFDictionary* dict = stream->Dictionary();
    // An Alternate given as an array yields no name here, so N decides.
    std::string alternate = NameOf(ResolvePDFObject(dict->GetValue("Alternate"), OnResolveObject));
    if (!alternate.empty()) return alternate;
    auto* n = PDFCast<TPDFNumeric>(ResolvePDFObject(dict->GetValue("N"), OnResolveObject));
    // Only N of 1, 3 or 4 maps to a device space; a missing N or any other value gives an empty
    // string.
    switch (n ? n->GetInteger() : 0) {
        case 1: return "DeviceGray";
        case 3: return "DeviceRGB";
        case 4: return "DeviceCMYK";
        default: return {};
    }
}

int32_t ColorSpaceComponentCount(std::string_view Name) {
    // DeviceN, ICCBased and Pattern give 0, since their count depends on the array and not on the
    // name.
    if (Name == "DeviceGray" || Name == "CalGray" || Name == "Separation" || Name == "Indexed") return 1;
    if (Name == "DeviceRGB" || Name == "CalRGB" || Name == "Lab") return 3;
    if (Name == "DeviceCMYK") return 4;
    return 0;
}

// ---- Lab ----

TPDFLabColorSpace::TPDFLabColorSpace(TResolveObjectEvent Event) : OnResolveObject(std::move(Event)) {}

void TPDFLabColorSpace::LoadFromArray(TPDFArray* Arr) {
    // A short array or a missing dictionary leaves every field as it was.
    if (!Arr || Arr->Count() < 2) return;
    auto* dict = PDFCast<TPDFDictionary>(ArrayItem(Arr, 1, OnResolveObject));
    if (!dict) return;
    double white[3];
    // The white point is replaced only by exactly three numbers. The range, by contrast, falls
    // back to -100..100 on every load when absent, because ReadNumbers leaves the defaults in
    // place on failure.
    if (ReadNumbers(ResolvePDFObject(dict->GetValue("WhitePoint"), OnResolveObject), 3, white, OnResolveObject)) {
        WhitePointX = white[0], WhitePointY = white[1], WhitePointZ = white[2];
    }
    double range[4] = {-100, 100, -100, 100};
    ReadNumbers(ResolvePDFObject(dict->GetValue("Range"), OnResolveObject), 4, range, OnResolveObject);
    AMin = range[0], AMax = range[1], BMin = range[2], BMax = range[3];
}

double TPDFLabColorSpace::ScaleAStar(int32_t Sample, double MaxSample) const {
    // Maps 0..MaxSample linearly onto AMin..AMax. With the default range, 0 gives -100, 255 of 255
    // gives 100, and 128 gives about 0.39. A zero MaxSample returns AMin instead of dividing by
    // zero.
    return MaxSample == 0 ? AMin : AMin + (AMax - AMin) * Sample / MaxSample;
}

double TPDFLabColorSpace::ScaleBStar(int32_t Sample, double MaxSample) const {
    return MaxSample == 0 ? BMin : BMin + (BMax - BMin) * Sample / MaxSample;
}

TColor LabComponentsToColor(const TPDFLabColorSpace* Space, double L, double A, double B, TPDFColorManager* Manager) {
    // Without a manager the colour is black.
    if (!Manager) return 0;
    // Only the simple manager takes the space's white point and range. Other managers, or a null
    // space, convert with whatever state they already hold.
    if (auto* simple = dynamic_cast<TPDFSimpleColorManager*>(Manager); simple && Space) {
        simple->SetWhitePoint(Space->WhitePointX, Space->WhitePointY, Space->WhitePointZ);
        simple->SetLabRange(Space->AMin, Space->AMax, Space->BMin, Space->BMax);
    }
    return Manager->RGBToColor(Manager->LabToRGB(L, A, B));
}

// ---- Separation ----

TPDFSeparationColorSpace::TPDFSeparationColorSpace(TPDFSimpleColorManager* Manager, TResolveObjectEvent Event)
    : OnResolveObject(std::move(Event)), CurrentText_(kDefaultTintText), Manager_(Manager) {}

TPDFSeparationColorSpace::~TPDFSeparationColorSpace() = default;

void TPDFSeparationColorSpace::LoadFromArray(TPDFArray* Arr, std::string_view ResourceName) {
    // Every field is cleared before reading, so a reload or a null array leaves nothing from the
    // previous array. The tint transform exists only when a fourth item is present.
    ResourceName_ = ResourceName;
    AlternateName_.clear();
    ColourantName_.clear();
    LabSpace_.reset();
    TintTransform_.reset();
    Cache_.clear();  // colours of an earlier array would be wrong for this one
    if (!Arr) return;
    ColourantName_ = NameOf(ArrayItem(Arr, 1, OnResolveObject));
    ReadAlternate(ArrayItem(Arr, 2, OnResolveObject), OnResolveObject, AlternateName_, LabSpace_);
    if (Arr->Count() > 3) TintTransform_ = TPDFFunction::CreateFromObject(Arr->GetItem(3), OnResolveObject);
}

void TPDFSeparationColorSpace::SetTint(double Tint) {
    // Keyed by the bits, so that even a NaN tint finds its entry; 0 and -0 are one tint.
    const uint64_t key = Tint == 0 ? 0 : std::bit_cast<uint64_t>(Tint);
    // A hit restores both the colour and the text without evaluating the function again.
    if (auto it = Cache_.find(key); it != Cache_.end()) {
        CurrentColor_ = it->second.Color;
        CurrentText_ = it->second.Text;
        return;
    }
    TColor color = 0;
    std::string text = kDefaultTintText;
    // The transform must take exactly one input. Otherwise, or when the outputs do not fit the
    // alternate, the tint stays black with the default text.
    if (TintTransform_ && TintTransform_->InputCount() == 1 && Manager_) {
        TPDFDoubleArray out;
        TintTransform_->Evaluate(TPDFDoubleArray{Tint}, out);
        if (out.size() == 4 && AlternateName_ == "DeviceCMYK") {
            color = Manager_->RGBToColor(Manager_->CMYKToRGB({out[0], out[1], out[2], out[3]}));
            TPDFDoubleArray full;
            // The custom-colour text gives the colourant's CMYK at full tint, from the transform
            // evaluated at 1 and padded with zeros to four values, followed by the actual tint for
            // setcustomcolor.
            TintTransform_->Evaluate(TPDFDoubleArray{1.0}, full);
            full.resize(4, 0.0);
            text = PSNumber(full[0]) + PSNumber(full[1]) + PSNumber(full[2]) + PSNumber(full[3]) + "(" +
                   PSStringBody(ColourantName_) + ") findcmykcustomcolor " + PSNumber(Tint) + "setcustomcolor";
        } else if (out.size() == 3) {
            ConvertThreeOutputs(out, AlternateName_, LabSpace_.get(), Manager_, color, text);
        } else if (out.size() == 1 && IsGrayAlternate(AlternateName_)) {
            ConvertGrayOutput(out[0], Manager_, color, text);
        }
    }
    // The whole cache is dropped only when it already holds more than kMaxCachedTints. It can
    // therefore reach 1001 entries, and the next miss empties it before inserting.
    if (Cache_.size() > kMaxCachedTints) Cache_.clear();
    Cache_[key] = {color, text};
    CurrentColor_ = color;
    CurrentText_ = std::move(text);
}

// ---- DeviceN ----

TPDFDeviceNColorSpace::TPDFDeviceNColorSpace(TPDFSimpleColorManager* Manager, TResolveObjectEvent Event)
    : OnResolveObject(std::move(Event)), CurrentText_(kDefaultTintText), Manager_(Manager) {}

TPDFDeviceNColorSpace::~TPDFDeviceNColorSpace() = default;

void TPDFDeviceNColorSpace::LoadFromArray(TPDFArray* Arr, std::string_view ResourceName) {
    // As with Separation, all state is cleared first. A missing or non-array names item leaves
    // ColourantCount_ at 0, which the converter refuses.
    ResourceName_ = ResourceName;
    AlternateName_.clear();
    ColourantList_.clear();
    ColourantCount_ = 0;
    LabSpace_.reset();
    TintTransform_.reset();
    Cache_.clear();
    if (!Arr) return;
    if (auto* names = PDFCast<TPDFArray>(ArrayItem(Arr, 1, OnResolveObject))) {
        // The count includes items that are not names, while the list skips them. For example,
        // [/Cyan 5 /Spot] counts 3 but lists "[Cyan,Spot]".
        ColourantCount_ = names->Count();
        std::string list;
        for (int32_t i = 0; i < names->Count(); ++i) {
            const std::string name = NameOf(ArrayItem(names, i, OnResolveObject));
            if (name.empty()) continue;
            if (!list.empty()) list += ",";
            list += name;
        }
        ColourantList_ = "[" + list + "]";
    }
    ReadAlternate(ArrayItem(Arr, 2, OnResolveObject), OnResolveObject, AlternateName_, LabSpace_);
    if (Arr->Count() > 3) TintTransform_ = TPDFFunction::CreateFromObject(Arr->GetItem(3), OnResolveObject);
}

void TPDFDeviceNColorSpace::SetTints(const TPDFDeviceNColor& Tints) {
    std::string key;
    // The key is each tint in PSNumber form with a trailing blank, so tints that format alike
    // share one entry. The same key text also ends the setcustomcolor text.
    for (double t : Tints) key += PSNumber(t);
    if (auto it = Cache_.find(key); it != Cache_.end()) {
        CurrentColor_ = it->second.Color;
        CurrentText_ = it->second.Text;
        return;
    }
    TColor color = 0;
    std::string text = kDefaultTintText;
    // The number of tints must match the function's input count exactly; otherwise the default
    // black and text are cached.
    if (TintTransform_ && Manager_ && static_cast<int64_t>(Tints.size()) == TintTransform_->InputCount()) {
        TPDFDoubleArray out;
        TintTransform_->Evaluate(Tints, out);
        if (out.size() == 4 && AlternateName_ == "DeviceCMYK") {
            color = Manager_->RGBToColor(Manager_->CMYKToRGB({out[0], out[1], out[2], out[3]}));
            // Unlike Separation, the CMYK in the text is the outputs at these tints, not at full
            // tint.
            text = PSNumber(out[0]) + PSNumber(out[1]) + PSNumber(out[2]) + PSNumber(out[3]) + "(" +
                   PSStringBody(ColourantList_) + ") findcmykcustomcolor " + key + "setcustomcolor";
        } else if (out.size() == 3) {
            ConvertThreeOutputs(out, AlternateName_, LabSpace_.get(), Manager_, color, text);
        } else if (out.size() == 1 && IsGrayAlternate(AlternateName_)) {
            ConvertGrayOutput(out[0], Manager_, color, text);
        }
    }
    if (Cache_.size() > kMaxCachedTints) Cache_.clear();
    Cache_[key] = {color, text};
    CurrentColor_ = color;
    CurrentText_ = std::move(text);
}

// ---- Indexed ----

namespace {

// Colourants of a DeviceN base are capped here: PDF readers support 32, and the lookup is sized by them.
constexpr int32_t kMaxIndexedBaseComponents = 32;

// A base space's family mapped onto the names the callers convert from; empty when it cannot be a base.
std::string IndexedBaseName(TPDFObject* Base, const TResolveObjectEvent& Event) {
    // The abbreviated names G, RGB and CMYK are accepted alongside the full family names.
    const std::string family = ColorSpaceFamily(Base, Event);
    if (family == "DeviceGray" || family == "G" || family == "CalGray") return "DeviceGray";
    if (family == "DeviceRGB" || family == "RGB" || family == "CalRGB") return "DeviceRGB";
    if (family == "DeviceCMYK" || family == "CMYK") return "DeviceCMYK";
    if (family == "Lab" || family == "Separation" || family == "DeviceN") return family;
    if (family == "ICCBased") {
        auto* arr = PDFCast<TPDFArray>(Base);
        // A bare ICCBased name has no profile to read, so it yields an empty string and the base
        // is refused.
        const std::string alternate = ICCBasedAlternateName(arr ? arr->GetItem(1) : nullptr, Event);
        if (alternate == "DeviceGray" || alternate == "CalGray") return "DeviceGray";
        if (alternate == "DeviceRGB" || alternate == "CalRGB") return "DeviceRGB";
        if (alternate == "DeviceCMYK" || alternate == "Lab") return alternate;
    }
    return {};  // Indexed, Pattern or unknown: an Indexed base never leads to another Indexed space
}

}  // namespace

TPDFIndexedColorSpace::TPDFIndexedColorSpace(TResolveObjectEvent Event) : OnResolveObject(std::move(Event)) {}

bool TPDFIndexedColorSpace::LoadFromArray(TPDFArray* Arr) {
    // Everything is cleared first, so any false return leaves an empty space whose Entry returns
    // an empty view.
    BaseName_.clear();
    BaseSpace_ = nullptr;
    BaseComponents_ = 0;
    Hival_ = 0;
    Lookup_.clear();
    if (!Arr || Arr->Count() < 4) return false;
    const std::string family = NameOf(ArrayItem(Arr, 0, OnResolveObject));
    if (family != "Indexed" && family != "I") return false;

    TPDFObject* base = ArrayItem(Arr, 1, OnResolveObject);
    std::string baseName = IndexedBaseName(base, OnResolveObject);
    int32_t components = ColorSpaceComponentCount(baseName);
    if (baseName == "DeviceN") {
        auto* names = PDFCast<TPDFArray>(ArrayItem(PDFCast<TPDFArray>(base), 1, OnResolveObject));
        // A DeviceN base's component count is the length of its names array, including items that
        // are not names.
        components = names ? names->Count() : 0;
    }
    if (components < 1 || components > kMaxIndexedBaseComponents) return false;

    auto* hival = PDFCast<TPDFNumeric>(ArrayItem(Arr, 2, OnResolveObject));
    if (!hival) return false;
    // Out-of-range hival values are clamped, as other readers do: an index is one byte at most.
    const int32_t high = static_cast<int32_t>(std::clamp<int64_t>(hival->GetInteger(), 0, 255));

    TPDFObject* lookup = ArrayItem(Arr, 3, OnResolveObject);
    std::string bytes;
    if (auto* str = PDFCast<TPDFString>(lookup)) bytes = str->GetValue();
    else if (auto* stream = PDFCast<TPDFStream>(lookup)) bytes = stream->GetDecodedData();
    else return false;
    // A short table reads zeros for its missing entries; a long one is cut.
    bytes.resize(static_cast<size_t>(high + 1) * static_cast<size_t>(components), '\0');

    // Members are set only once every check has passed.
    BaseName_ = std::move(baseName);
    BaseSpace_ = base;
    BaseComponents_ = components;
    Hival_ = high;
    Lookup_ = std::move(bytes);
    return true;
}

std::string_view TPDFIndexedColorSpace::Entry(int32_t Index) const {
    if (BaseComponents_ == 0) return {};
    // The index is clamped into 0..Hival. Because Lookup_ was sized to exactly
    // (Hival+1)*BaseComponents_, the view always has full length. For example, with hival 3 and 3
    // components, index 7 reads bytes 9..11. The view points into Lookup_ and lasts until the next
    // LoadFromArray.
    const int32_t i = std::clamp(Index, 0, Hival_);
    return std::string_view(Lookup_).substr(static_cast<size_t>(i) * BaseComponents_, BaseComponents_);
}

// ---- Cache ----

TPDFColorSpaceCache::TPDFColorSpaceCache(TPDFSimpleColorManager* Manager, TResolveObjectEvent Event, int32_t MaxSpaces)
    : Manager_(Manager), OnResolveObject_(std::move(Event)), MaxSpaces_(MaxSpaces) {}

TPDFColorSpaceCache::~TPDFColorSpaceCache() = default;

int32_t TPDFColorSpaceCache::Count() const {
    // Converter slots that hold null after a failed load still count toward MaxSpaces.
    return static_cast<int32_t>(Separation_.size() + DeviceN_.size() + Lab_.size() + Converters_.size());
}

bool TPDFColorSpaceCache::RefusesConverter(TPDFObject* Arr) {
    // Refuses only when the cache is full and this array has no converter slot; arrays already
    // cached and non-arrays are never refused.
    if (Count() < MaxSpaces_) return false;
    const TPDFArray* arr = Admit(Arr);
    return arr && !Converters_.contains(arr);
}

TPDFArray* TPDFColorSpaceCache::Admit(TPDFObject* Arr) {
    return PDFCast<TPDFArray>(ResolvePDFObject(Arr, OnResolveObject_));
}

TPDFSeparationColorSpace* TPDFColorSpaceCache::GetSeparation(TPDFObject* Arr, std::string_view ResourceName) {
    TPDFArray* arr = Admit(Arr);
    if (!arr) return nullptr;
    // The key is the resolved array's address. A second request for the same array returns the
    // first space unchanged, including its first ResourceName.
    if (auto it = Separation_.find(arr); it != Separation_.end()) return it->second.get();
    // Once the cache is full, new arrays get null while cached ones are still served.
    if (Count() >= MaxSpaces_) return nullptr;
    auto space = std::make_unique<TPDFSeparationColorSpace>(Manager_, OnResolveObject_);
    space->LoadFromArray(arr, ResourceName);
    return (Separation_[arr] = std::move(space)).get();
}

TPDFDeviceNColorSpace* TPDFColorSpaceCache::GetDeviceN(TPDFObject* Arr, std::string_view ResourceName) {
    TPDFArray* arr = Admit(Arr);
    if (!arr) return nullptr;
    if (auto it = DeviceN_.find(arr); it != DeviceN_.end()) return it->second.get();
    if (Count() >= MaxSpaces_) return nullptr;
    auto space = std::make_unique<TPDFDeviceNColorSpace>(Manager_, OnResolveObject_);
    space->LoadFromArray(arr, ResourceName);
    return (DeviceN_[arr] = std::move(space)).get();
}

TPDFLabColorSpace* TPDFColorSpaceCache::GetLab(TPDFObject* Arr) {
    TPDFArray* arr = Admit(Arr);
    if (!arr) return nullptr;
    if (auto it = Lab_.find(arr); it != Lab_.end()) return it->second.get();
    if (Count() >= MaxSpaces_) return nullptr;
    auto space = std::make_unique<TPDFLabColorSpace>(OnResolveObject_);
    space->LoadFromArray(arr);
    return (Lab_[arr] = std::move(space)).get();
}

// ---- Any colour space ----

namespace {

// Indexed bases and alternates nest at most this deep; loops of references end here too.
constexpr int32_t kMaxSpaceNesting = 4;

}  // namespace

TPDFColorSpaceConverter::TPDFColorSpaceConverter(TPDFSimpleColorManager* Manager, TResolveObjectEvent Event)
    : Manager_(Manager), OnResolveObject_(std::move(Event)) {}

TPDFColorSpaceConverter::~TPDFColorSpaceConverter() = default;

bool TPDFColorSpaceConverter::Load(TPDFObject* Space) {
    // Family_ and Components_ are reset both before and after a failed LoadAt, because LoadAt may
    // assign them partway through.
    Family_.clear();
    Components_ = 0;
    if (!LoadAt(Space, 0)) {
        Family_.clear();
        Components_ = 0;
        return false;
    }
    return true;
}

bool TPDFColorSpaceConverter::LoadAt(TPDFObject* Space, int32_t Depth) {
    // Depth counts nested bases and alternates, so a chain of references that leads back to itself
    // stops after five levels.
    if (Depth > kMaxSpaceNesting) return false;
    Space = ResolvePDFObject(Space, OnResolveObject_);
    auto* arr = PDFCast<TPDFArray>(Space);
    // The family comes from the array's first item or the bare name; abbreviations are normalised
    // below.
    std::string family = arr ? NameOf(ArrayItem(arr, 0, OnResolveObject_)) : NameOf(Space);
    if (family == "G") family = "DeviceGray";
    if (family == "RGB") family = "DeviceRGB";
    if (family == "CMYK") family = "DeviceCMYK";
    if (family == "I") family = "Indexed";
    if (family == "ICCBased") {
        // A bare ICCBased name gives a null array, so no profile is found and the load fails.
        auto* profile = PDFCast<TPDFStream>(ArrayItem(arr, 1, OnResolveObject_));
        if (!profile) return false;
        TPDFObject* alternate = ResolvePDFObject(profile->Dictionary()->GetValue("Alternate"), OnResolveObject_);
        // An Alternate given as a full space, such as a CalRGB or Lab array, is loaded first. If
        // that fails, the device name from the Alternate name or from N is used, with Cal spaces
        // read as device spaces.
        if (PDFCast<TPDFArray>(alternate) || PDFCast<TPDFName>(alternate)) {
            if (LoadAt(alternate, Depth + 1)) return true;
        }
        family = ICCBasedAlternateName(profile, OnResolveObject_);
        if (family == "CalGray") family = "DeviceGray";
        if (family == "CalRGB") family = "DeviceRGB";
        if (family != "DeviceGray" && family != "DeviceRGB" && family != "DeviceCMYK") return false;
    }
    // Set before the branches. Any unsupported family returns false below, and Load then clears
    // it.
    Family_ = family;
    if (family == "DeviceGray" || family == "DeviceRGB" || family == "DeviceCMYK") {
        Components_ = ColorSpaceComponentCount(family);
        return true;
    }
    if (family == "CalGray" || family == "CalRGB") {
        const bool rgb = family == "CalRGB";
        Components_ = rgb ? 3 : 1;
        // A bare CalGray or CalRGB name finds no dictionary and falls back to the device space.
        auto* dict = PDFCast<TPDFDictionary>(ArrayItem(arr, 1, OnResolveObject_));
        double white[3];
        if (!dict ||
            !ReadNumbers(ResolvePDFObject(dict->GetValue("WhitePoint"), OnResolveObject_), 3, white, OnResolveObject_) ||
            !(white[0] > 0 && white[1] > 0 && white[2] > 0)) {
            // Without a usable white point there is nothing to convert from: the device space's values.
            Family_ = rgb ? "DeviceRGB" : "DeviceGray";
            return true;
        }
        // The white point is normalised so Y is 1. For example, [1.9284 2 1.6498] becomes [0.9642
        // 1 0.8249].
        White_[0] = white[0] / white[1];
        White_[1] = 1;
        White_[2] = white[2] / white[1];
        TPDFObject* gamma = ResolvePDFObject(dict->GetValue("Gamma"), OnResolveObject_);
        if (rgb) {
            double g[3];
            // Gamma and Matrix replace the current values only when complete. A non-positive gamma
            // component becomes 1.
            if (ReadNumbers(gamma, 3, g, OnResolveObject_))
                for (int i = 0; i < 3; ++i) Gamma_[i] = g[i] > 0 ? g[i] : 1;
            double m[9];
            if (ReadNumbers(ResolvePDFObject(dict->GetValue("Matrix"), OnResolveObject_), 9, m, OnResolveObject_))
                std::copy(m, m + 9, CalMatrix_);
        } else if (auto* g = PDFCast<TPDFNumeric>(gamma); g && g->GetValue() > 0) {
            Gamma_[0] = g->GetValue();
        }
        return true;
    }
    if (family == "Lab") {
        Components_ = 3;
        Lab_ = std::make_unique<TPDFLabColorSpace>(OnResolveObject_);
        Lab_->LoadFromArray(arr);
        return true;
    }
    if (family == "Separation" && arr) {
        Components_ = 1;
        Separation_ = std::make_unique<TPDFSeparationColorSpace>(Manager_, OnResolveObject_);
        Separation_->LoadFromArray(arr, "");
        return true;
    }
    if (family == "DeviceN" && arr) {
        DeviceN_ = std::make_unique<TPDFDeviceNColorSpace>(Manager_, OnResolveObject_);
        DeviceN_->LoadFromArray(arr, "");
        // The count comes from the colourant names; zero or more than 32 is refused.
        Components_ = DeviceN_->ColourantCount();
        return Components_ > 0 && Components_ <= kMaxIndexedBaseComponents;
    }
    if (family == "Indexed" && arr) {
        Indexed_ = std::make_unique<TPDFIndexedColorSpace>(OnResolveObject_);
        if (!Indexed_->LoadFromArray(arr)) return false;
        Base_ = std::make_unique<TPDFColorSpaceConverter>(Manager_, OnResolveObject_);
        // The base's own reading (CalRGB's curves, a Lab white point), its entries scaled from bytes.
        if (!Base_->LoadAt(Indexed_->BaseSpace(), Depth + 1) || Base_->Family_ == "Indexed" ||
            Base_->Components_ != Indexed_->BaseComponents())
            return false;
        Components_ = 1;
        return true;
    }
    return false;
}

TPDFRGBColor TPDFColorSpaceConverter::ToRGB(const double* Values, size_t Count) {
    double v[kMaxIndexedBaseComponents] = {};
    // At most Components_ values are read, and never more than 32. Non-finite values count as 0,
    // and missing ones stay 0.
    const size_t n = std::min<size_t>(std::min<size_t>(Count, static_cast<size_t>(std::max(Components_, 0))),
                                      kMaxIndexedBaseComponents);
    for (size_t i = 0; i < n; ++i) v[i] = std::isfinite(Values[i]) ? Values[i] : 0;
    const std::string& f = Family_;
    // For example, a DeviceGray value of 0.5 gives (0.5, 0.5, 0.5); values outside 0..1 are
    // clamped.
    if (f == "DeviceGray") return {ClampTo(v[0], 0, 1), ClampTo(v[0], 0, 1), ClampTo(v[0], 0, 1)};
    if (f == "DeviceRGB") return {ClampTo(v[0], 0, 1), ClampTo(v[1], 0, 1), ClampTo(v[2], 0, 1)};
    if (f == "DeviceCMYK") {
        const TPDFRGBColor rgb = Manager_->CMYKToRGB({v[0], v[1], v[2], v[3]});
        return {ClampTo(rgb[0], 0, 1), ClampTo(rgb[1], 0, 1), ClampTo(rgb[2], 0, 1)};
    }
    if (f == "CalGray") {
        // The gamma-curved value scales the white point to give XYZ, which is then adapted from
        // that white to D65.
        const double a = std::pow(ClampTo(v[0], 0, 1), Gamma_[0]);
        return XYZToSRGB({White_[0] * a, a, White_[2] * a}, White_[0], White_[2]);
    }
    if (f == "CalRGB") {
        double c[3];
        for (int i = 0; i < 3; ++i) c[i] = std::pow(ClampTo(v[i], 0, 1), Gamma_[i]);
        const double* m = CalMatrix_;
        // The matrix is read by columns: items 0..2 are the X, Y, Z contribution of the first
        // component, 3..5 of the second and 6..8 of the third.
        return XYZToSRGB({m[0] * c[0] + m[3] * c[1] + m[6] * c[2], m[1] * c[0] + m[4] * c[1] + m[7] * c[2],
                          m[2] * c[0] + m[5] * c[1] + m[8] * c[2]},
                         White_[0], White_[2]);
    }
    if (f == "Lab") {
        const TColor c = LabComponentsToColor(Lab_.get(), v[0], v[1], v[2], Manager_);
        // The result passes through a TColor, so it comes back quantised to 1/255 steps.
        return {ColorRed(c) / 255.0, ColorGreen(c) / 255.0, ColorBlue(c) / 255.0};
    }
    TColor c = 0;
    if (f == "Separation") {
        // Separation and DeviceN go through their tint caches and return that cached colour, also
        // quantised to bytes.
        Separation_->SetTint(v[0]);
        c = Separation_->CurrentColor();
    } else if (f == "DeviceN") {
        DeviceN_->SetTints(TPDFDeviceNColor(v, v + n));
        c = DeviceN_->CurrentColor();
    } else if (f == "Indexed") {
        // The index is rounded and clamped to a byte, then clamped again to Hival inside Entry.
        const double rounded = std::round(v[0]);
        const std::string_view entry = Indexed_->Entry(static_cast<int32_t>(ClampTo(rounded, 0, 255)));
        double base[kMaxIndexedBaseComponents] = {};
        const std::string& bf = Base_->Family_;
        for (size_t i = 0; i < entry.size() && i < kMaxIndexedBaseComponents; ++i) {
            const double byte = static_cast<uint8_t>(entry[i]);
            // Ordinary bases read each byte as byte/255. A Lab base instead maps bytes onto L*
            // 0..100 and the a*, b* range; with the default range, bytes (255,128,0) give L*=100,
            // a*≈0.39 and b*=-100.
            base[i] = byte / 255.0;
            // Lab entries span L* 0..100 and the a*, b* range.
            if (bf == "Lab" && Base_->Lab_)
                base[i] = i == 0 ? byte * 100 / 255
                                 : (i == 1 ? Base_->Lab_->ScaleAStar(static_cast<int32_t>(byte), 255)
                                           : Base_->Lab_->ScaleBStar(static_cast<int32_t>(byte), 255));
        }
        return Base_->ToRGB(base, entry.size());
    } else {
        // An empty or unknown family, as after a failed Load, gives black.
        return {0, 0, 0};
    }
    return {ColorRed(c) / 255.0, ColorGreen(c) / 255.0, ColorBlue(c) / 255.0};
}

TPDFColorSpaceConverter* TPDFColorSpaceCache::GetConverter(TPDFObject* Arr) {
    TPDFArray* arr = Admit(Arr);
    if (!arr) return nullptr;
    if (auto it = Converters_.find(arr); it != Converters_.end()) return it->second.get();
    if (Count() >= MaxSpaces_) return nullptr;
    auto space = std::make_unique<TPDFColorSpaceConverter>(Manager_, OnResolveObject_);
    // A failed load still stores a null slot, so the array is not loaded again and keeps counting
    // toward MaxSpaces; the call returns null.
    if (!space->Load(arr)) space.reset();
    return (Converters_[arr] = std::move(space)).get();
}

}  // namespace brinvale
