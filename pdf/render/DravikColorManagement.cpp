#include "pdf/render/DravikColorManagement.h"

#include "pdf/core/DravikStructure.h"

namespace brinvale {

void MultiplyMatrix(TPDFMatrix& Result, const TPDFMatrix& A, const TPDFMatrix& B) {
    const TPDFMatrix r{A.a * B.a + A.b * B.c, A.a * B.b + A.b * B.d, A.c * B.a + A.d * B.c,
                       A.c * B.b + A.d * B.d, A.e * B.a + A.f * B.c + B.e, A.e * B.b + A.f * B.d + B.f};
    Result = r;
}
TPDFMatrix MultiplyMatrix(const TPDFMatrix& A, const TPDFMatrix& B) {
    TPDFMatrix r;
    MultiplyMatrix(r, A, B);
    return r;
}
void TransformPoint(const TPDFMatrix& M, const TPDFPoint& P, TPDFPoint& Q) {
    const TPDFPoint r{M.a * P.x + M.c * P.y + M.e, M.b * P.x + M.d * P.y + M.f};
    Q = r;
}
TPDFPoint TransformPoint(const TPDFMatrix& M, const TPDFPoint& P) {
    TPDFPoint q;
    TransformPoint(M, P, q);
    return q;
}

TPDFRGBColor TPDFSimpleColorManager::CMYKToRGB(const TPDFCMYKColor&) const { return {0, 0, 0}; }
TColor TPDFSimpleColorManager::RGBToColor(double, double, double) const { return 0; }
TPDFRGBColor TPDFSimpleColorManager::LabToRGB(double, double, double) const { return {0, 0, 0}; }
bool TPDFSimpleColorManager::SetWhitePoint(double, double, double) { return false; }
void TPDFSimpleColorManager::SetLabRange(double, double, double, double) {}
TPDFXYZColor TPDFSimpleColorManager::LabToXYZ(double, double, double) const { return {0, 0, 0}; }
TPDFRGBColor TPDFSimpleColorManager::XYZToRGB(const TPDFXYZColor&) const { return {0, 0, 0}; }

TPDFLabColorSpace::TPDFLabColorSpace(TResolveObjectEvent Event) : OnResolveObject(std::move(Event)) {}
void TPDFLabColorSpace::LoadFromArray(TPDFArray*) {}
double TPDFLabColorSpace::ScaleAStar(int32_t, double) const { return 0; }
double TPDFLabColorSpace::ScaleBStar(int32_t, double) const { return 0; }
TColor LabComponentsToColor(const TPDFLabColorSpace*, double, double, double, TPDFColorManager*) { return 0; }

TPDFSeparationColorSpace::TPDFSeparationColorSpace(TPDFSimpleColorManager* Manager, TResolveObjectEvent Event)
    : OnResolveObject(std::move(Event)), Manager_(Manager) {}
TPDFSeparationColorSpace::~TPDFSeparationColorSpace() = default;
void TPDFSeparationColorSpace::LoadFromArray(TPDFArray*, std::string_view) {}
void TPDFSeparationColorSpace::SetTint(double) {}

TPDFDeviceNColorSpace::TPDFDeviceNColorSpace(TPDFSimpleColorManager* Manager, TResolveObjectEvent Event)
    : OnResolveObject(std::move(Event)), Manager_(Manager) {}
TPDFDeviceNColorSpace::~TPDFDeviceNColorSpace() = default;
void TPDFDeviceNColorSpace::LoadFromArray(TPDFArray*, std::string_view) {}
void TPDFDeviceNColorSpace::SetTints(const TPDFDeviceNColor&) {}

std::string ColorSpaceFamily(TPDFObject*, const TResolveObjectEvent&) { return {}; }
std::string ICCBasedAlternateName(TPDFObject*, const TResolveObjectEvent&) { return {}; }
int32_t ColorSpaceComponentCount(std::string_view) { return 0; }

TPDFIndexedColorSpace::TPDFIndexedColorSpace(TResolveObjectEvent Event) : OnResolveObject(std::move(Event)) {}
bool TPDFIndexedColorSpace::LoadFromArray(TPDFArray*) { return false; }
std::string_view TPDFIndexedColorSpace::Entry(int32_t) const { return {}; }

TPDFColorSpaceCache::TPDFColorSpaceCache(TPDFSimpleColorManager* Manager, TResolveObjectEvent Event, int32_t MaxSpaces)
    : Manager_(Manager), OnResolveObject_(std::move(Event)), MaxSpaces_(MaxSpaces) {}
TPDFColorSpaceCache::~TPDFColorSpaceCache() = default;
TPDFSeparationColorSpace* TPDFColorSpaceCache::GetSeparation(TPDFObject*, std::string_view) { return nullptr; }
TPDFDeviceNColorSpace* TPDFColorSpaceCache::GetDeviceN(TPDFObject*, std::string_view) { return nullptr; }
TPDFLabColorSpace* TPDFColorSpaceCache::GetLab(TPDFObject*) { return nullptr; }
int32_t TPDFColorSpaceCache::Count() const { return 0; }
TPDFArray* TPDFColorSpaceCache::Admit(TPDFObject*) { return nullptr; }

}  // namespace brinvale
