#include "pdf/render/DravikPatterns.h"

#include <algorithm>

#include "pdf/core/DravikStructure.h"

namespace brinvale {

namespace {

bool ReadNumber(TPDFObject* Obj, double& Value) {
    if (auto* n = PDFCast<TPDFNumeric>(Obj)) {
        Value = n->GetValue();
        return true;
    }
    return false;
}

}  // namespace

TDVKPattern::TDVKPattern(TPDFSimpleColorManager* ColorManager, const TPDFFunctionLimits& FunctionLimits)
    : ColorManager_(ColorManager), FunctionLimits_(FunctionLimits) {}

TPDFObject* TDVKPattern::Resolve(TPDFObject* Obj) const { return ResolvePDFObject(Obj, OnResolveObject); }

void TDVKPattern::Load(TPDFDictionary* PatternDict, TPDFStream* PatternStream) {
    Dictionary_ = PatternDict;
    Stream_ = PatternStream;
    Kind_ = KindNone;
    if (!PatternDict) return;
    Matrix_ = TPDFMatrix();
    if (auto* m = PDFCast<TPDFArray>(Resolve(PatternDict->GetValue("Matrix"))); m && m->Count() == 6) {
        double v[6];
        bool numbers = true;
        for (int32_t i = 0; i < 6; ++i) numbers = numbers && ReadNumber(Resolve(m->GetItem(i)), v[i]);
        if (numbers) Matrix_ = {v[0], v[1], v[2], v[3], v[4], v[5]};
    }
    if (auto* type = PDFCast<TPDFNumeric>(Resolve(PatternDict->GetValue("PatternType")))) {
        if (type->GetValue() == 1) LoadTiling(PatternDict);
        if (type->GetValue() == 2)
            if (auto* shading = PDFCast<TPDFDictionary>(Resolve(PatternDict->GetValue("Shading")))) LoadShading(shading);
        return;
    }
    if (PDFCast<TPDFNumeric>(Resolve(PatternDict->GetValue("ShadingType")))) LoadShading(PatternDict);
}

int32_t TDVKPattern::ShadingComponents(TPDFObject* Space, std::unique_ptr<TPDFSeparationColorSpace>& Separation,
                                       std::unique_ptr<TPDFDeviceNColorSpace>& DeviceN) const {
    Space = Resolve(Space);
    // DeviceGray, CalGray and CalRGB are read besides the spaces the shading loader always took: without
    // them their shadings would fill with the last solid colour.
    if (auto* name = PDFCast<TPDFName>(Space)) {
        if (name->Value() == "DeviceRGB") return 3;
        if (name->Value() == "DeviceCMYK") return 4;
        if (name->Value() == "DeviceGray") return 1;
        return 0;
    }
    auto* arr = PDFCast<TPDFArray>(Space);
    if (!arr || arr->Count() < 1) return 0;
    auto* family = PDFCast<TPDFName>(Resolve(arr->GetItem(0)));
    if (!family) return 0;
    const std::string& f = family->Value();
    if (f == "DeviceN") {
        DeviceN = std::make_unique<TPDFDeviceNColorSpace>(ColorManager_, OnResolveObject);
        DeviceN->LoadFromArray(arr, "");
        return DeviceN->ColourantCount();
    }
    if (f == "Separation") {
        Separation = std::make_unique<TPDFSeparationColorSpace>(ColorManager_, OnResolveObject);
        Separation->LoadFromArray(arr, "");
        return 1;
    }
    if (f == "ICCBased" && arr->Count() >= 2 && PDFCast<TPDFStream>(Resolve(arr->GetItem(1)))) {
        const std::string alt = ICCBasedAlternateName(arr->GetItem(1), OnResolveObject);
        if (alt == "DeviceRGB") return 3;
        if (alt == "DeviceCMYK") return 4;
        if (alt == "DeviceGray") return 1;
        return 0;
    }
    if (f == "CalRGB") return 3;
    if (f == "CalGray") return 1;
    return 0;
}

void TDVKPattern::LoadShading(TPDFDictionary* ShadingDict) {
    auto* type = PDFCast<TPDFNumeric>(Resolve(ShadingDict->GetValue("ShadingType")));
    if (!type || (type->GetValue() != 2 && type->GetValue() != 3)) return;
    const bool radial = type->GetValue() == 3;

    std::unique_ptr<TPDFSeparationColorSpace> separation;
    std::unique_ptr<TPDFDeviceNColorSpace> deviceN;
    const int32_t n = ShadingComponents(ShadingDict->GetValue("ColorSpace"), separation, deviceN);
    if (n <= 0) return;

    const int32_t coordCount = radial ? 6 : 4;
    auto* coords = PDFCast<TPDFArray>(Resolve(ShadingDict->GetValue("Coords")));
    if (!coords || coords->Count() != coordCount) return;
    for (int32_t i = 0; i < coordCount; ++i)
        if (!ReadNumber(Resolve(coords->GetItem(i)), Coords_[i])) return;
    // Negative radii have no circle to draw.
    if (radial && (Coords_[2] < 0 || Coords_[5] < 0)) return;

    Domain_[0] = 0;
    Domain_[1] = 1;
    if (auto* domain = PDFCast<TPDFArray>(Resolve(ShadingDict->GetValue("Domain"))); domain && domain->Count() == 2) {
        double d0, d1;
        if (ReadNumber(Resolve(domain->GetItem(0)), d0) && ReadNumber(Resolve(domain->GetItem(1)), d1)) {
            Domain_[0] = d0;
            Domain_[1] = d1;
        }
    }
    Extend_[0] = Extend_[1] = false;
    if (auto* extend = PDFCast<TPDFArray>(Resolve(ShadingDict->GetValue("Extend"))); extend && extend->Count() == 2) {
        if (auto* start = PDFCast<TPDFBoolean>(Resolve(extend->GetItem(0)))) {
            Extend_[0] = start->GetValue();
            if (auto* end = PDFCast<TPDFBoolean>(Resolve(extend->GetItem(1)))) Extend_[1] = end->GetValue();
        }
    }

    TPDFObject* functionObject = Resolve(ShadingDict->GetValue("Function"));
    if (!PDFCast<TPDFDictionary>(functionObject) && !PDFCast<TPDFStream>(functionObject)) return;
    std::unique_ptr<TPDFFunction> function =
        TPDFFunction::CreateFromObject(functionObject, OnResolveObject, FunctionLimits_);
    if (!function || function->InputCount() != 1) return;
    if (function->OutputCount() != n && !(function->OutputCount() == 0 && int32_t(function->Evaluate(0).size()) == n))
        return;

    Kind_ = radial ? KindRadial : KindAxial;
    Stops_.clear();
    const int32_t count = function->StepCount();
    for (int32_t i = 0; i < count; ++i) {
        const double t = count > 1 ? Domain_[0] + (Domain_[1] - Domain_[0]) * i / (count - 1) : Domain_[0];
        TPDFDoubleArray out = function->Evaluate(t);
        out.resize(std::max<size_t>(out.size(), size_t(n)), 0.0);
        std::array<double, 3> rgb{0, 0, 0};
        if (deviceN || separation) {
            TColor color = 0;
            if (deviceN) {
                deviceN->SetTints(TPDFDeviceNColor(out.begin(), out.begin() + n));
                color = deviceN->CurrentColor();
            } else {
                separation->SetTint(out[0]);
                color = separation->CurrentColor();
            }
            rgb = {ColorRed(color) / 255.0, ColorGreen(color) / 255.0, ColorBlue(color) / 255.0};
        } else if (n == 1) {
            rgb = {out[0], out[0], out[0]};
        } else if (n == 3) {
            rgb = {out[0], out[1], out[2]};
        } else {
            rgb = ColorManager_->CMYKToRGB({out[0], out[1], out[2], out[3]});
        }
        Stops_.push_back(rgb);
    }
}

void TDVKPattern::LoadTiling(TPDFDictionary* PatternDict) {
    auto* tiling = PDFCast<TPDFNumeric>(Resolve(PatternDict->GetValue("TilingType")));
    if (!tiling || tiling->GetValue() != 1) return;
    auto* box = PDFCast<TPDFArray>(Resolve(PatternDict->GetValue("BBox")));
    if (!box || box->Count() != 4) return;
    double v[4];
    for (int32_t i = 0; i < 4; ++i)
        if (!ReadNumber(Resolve(box->GetItem(i)), v[i])) return;
    Kind_ = KindTiling;
    BBox_[0] = std::min(v[0], v[2]);
    BBox_[2] = std::max(v[0], v[2]);
    BBox_[1] = std::min(v[1], v[3]);
    BBox_[3] = std::max(v[1], v[3]);
    if (!ReadNumber(Resolve(PatternDict->GetValue("XStep")), XStep_)) XStep_ = BBox_[2] - BBox_[0];
    if (!ReadNumber(Resolve(PatternDict->GetValue("YStep")), YStep_)) YStep_ = BBox_[3] - BBox_[1];
    PaintType_ = PatternDict->GetInteger("PaintType", 1) == 2 ? 2 : 1;
}

double TDVKPattern::GetCoord(int32_t Index) const {
    const int32_t count = Kind_ == KindRadial ? 6 : 4;
    return Index >= 0 && Index < count ? Coords_[Index] : 0;
}

bool TDVKPattern::GetExtend(int32_t Index) const { return Index >= 0 && Index < 2 ? Extend_[Index] : false; }

double TDVKPattern::GetStopColor(int32_t Stop, int32_t Component) const {
    if (Stop < 0 || Stop >= GetStopCount() || Component < 0 || Component > 2) return 0;
    return Stops_[Stop][Component];
}

double TDVKPattern::GetBBox(int32_t Index) const { return Index >= 0 && Index < 4 ? BBox_[Index] : 0; }

double TDVKPattern::GetStep(int32_t Index) const {
    if (Index == 0) return XStep_;
    if (Index == 1) return YStep_;
    return 1.0;
}

double TDVKPattern::GetMatrixValue(int32_t Index) const {
    const double values[6] = {Matrix_.a, Matrix_.b, Matrix_.c, Matrix_.d, Matrix_.e, Matrix_.f};
    return Index >= 0 && Index < 6 ? values[Index] : 0;
}

}  // namespace brinvale
