// Colour conversion from PDF colour spaces to the canvas's RGB: the colour manager (CMYK, RGB packing,
// CIE L*a*b*), the Lab, Separation and DeviceN colour-space objects with their tint caches, small readers
// for ICCBased and Indexed spaces, a cache of colour-space objects for one render, and the two matrix
// routines shared by the renderer, the canvas and the glyph drawers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf/render/DravikFunctions.h"

namespace brinvale {

class TPDFObject;
class TPDFArray;
class TPDFStream;

// ---- Matrices ----

// x' = a·x + c·y + e, y' = b·x + d·y + f. Default: the identity.
struct TPDFMatrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

struct TPDFPoint {
    double x = 0, y = 0;
};

// Result := A followed by B (a point goes through A first). Both inputs are read before Result is written,
// so Result may be A or B.
void MultiplyMatrix(TPDFMatrix& Result, const TPDFMatrix& A, const TPDFMatrix& B);
TPDFMatrix MultiplyMatrix(const TPDFMatrix& A, const TPDFMatrix& B);
// Q := P mapped through M.
void TransformPoint(const TPDFMatrix& M, const TPDFPoint& P, TPDFPoint& Q);
TPDFPoint TransformPoint(const TPDFMatrix& M, const TPDFPoint& P);

// ---- Colours ----

// A packed colour: red in the low byte, green in the second, blue in the third, top byte 0 (0x00BBGGRR).
using TColor = int32_t;

using TPDFRGBColor = std::array<double, 3>;   // R, G, B from 0 to 1
using TPDFCMYKColor = std::array<double, 4>;  // C, M, Y, K from 0 to 1
using TPDFXYZColor = std::array<double, 3>;

// Red, green and blue bytes of a packed colour.
inline uint8_t ColorRed(TColor Color) { return static_cast<uint8_t>(Color & 0xFF); }
inline uint8_t ColorGreen(TColor Color) { return static_cast<uint8_t>((Color >> 8) & 0xFF); }
inline uint8_t ColorBlue(TColor Color) { return static_cast<uint8_t>((Color >> 16) & 0xFF); }

class TPDFColorManager {
public:
    virtual ~TPDFColorManager() = default;
    // Multilinear in C, M, Y, K; neither inputs nor outputs are clamped.
    virtual TPDFRGBColor CMYKToRGB(const TPDFCMYKColor& CMYK) const = 0;
    // Each component clamped to 0..1 (NaN as 0), times 255, rounded half to even, packed.
    virtual TColor RGBToColor(double R, double G, double B) const = 0;
    TColor RGBToColor(const TPDFRGBColor& RGB) const { return RGBToColor(RGB[0], RGB[1], RGB[2]); }
    // L* 0..100, a* and b* within the manager's range, under its white point; the result is sRGB 0..1.
    virtual TPDFRGBColor LabToRGB(double L, double A, double B) const = 0;
};

class TPDFSimpleColorManager : public TPDFColorManager {
public:
    static constexpr double D65X = 0.9505, D65Y = 1.0, D65Z = 1.089;

    TPDFSimpleColorManager() = default;

    TPDFRGBColor CMYKToRGB(const TPDFCMYKColor& CMYK) const override;
    TColor RGBToColor(double R, double G, double B) const override;
    using TPDFColorManager::RGBToColor;
    TPDFRGBColor LabToRGB(double L, double A, double B) const override;

    // Stores the white point when X > 0, Y = 1 and Z > 0 and returns true; otherwise restores D65 and
    // returns false.
    bool SetWhitePoint(double X, double Y, double Z);
    void SetLabRange(double AMin, double AMax, double BMin, double BMax);
    // The two halves of LabToRGB.
    TPDFXYZColor LabToXYZ(double L, double A, double B) const;
    TPDFRGBColor XYZToRGB(const TPDFXYZColor& XYZ) const;

    double WhitePointX() const { return WhiteX_; }
    double WhitePointY() const { return WhiteY_; }
    double WhitePointZ() const { return WhiteZ_; }
    double AMin() const { return AMin_; }
    double AMax() const { return AMax_; }
    double BMin() const { return BMin_; }
    double BMax() const { return BMax_; }

private:
    double WhiteX_ = D65X, WhiteY_ = D65Y, WhiteZ_ = D65Z;
    double AMin_ = -128, AMax_ = 127;
    double BMin_ = -128, BMax_ = 127;
};

// ---- Colour-space objects ----

// [/Lab << /WhitePoint [...] /Range [...] >>]. Without a readable dictionary the space keeps D65 and the
// range -100..100, the defaults a Lab space without them gets in other readers.
class TPDFLabColorSpace {
public:
    explicit TPDFLabColorSpace(TResolveObjectEvent OnResolveObject = {});
    void LoadFromArray(TPDFArray* Arr);
    // AMin + (AMax − AMin) × Sample / MaxSample (AMin when MaxSample is 0); ScaleBStar likewise.
    double ScaleAStar(int32_t Sample, double MaxSample) const;
    double ScaleBStar(int32_t Sample, double MaxSample) const;

    double WhitePointX = TPDFSimpleColorManager::D65X;
    double WhitePointY = TPDFSimpleColorManager::D65Y;
    double WhitePointZ = TPDFSimpleColorManager::D65Z;
    double AMin = -100, AMax = 100, BMin = -100, BMax = 100;
    TResolveObjectEvent OnResolveObject;
};

// The packed colour of L*, a*, b* in Space: a simple manager first takes the space's white point (D65
// when it is not valid) and range. A null Space uses the manager as it is; a null Manager gives black.
TColor LabComponentsToColor(const TPDFLabColorSpace* Space, double L, double A, double B, TPDFColorManager* Manager);

using TPDFDeviceNColor = std::vector<double>;

// [/Separation /Name alternate tintTransform]. SetTint converts a tint through the tint transform and the
// alternate space and keeps the result (and its PostScript text) in a cache.
class TPDFSeparationColorSpace {
public:
    // Manager is borrowed and must outlive the space.
    explicit TPDFSeparationColorSpace(TPDFSimpleColorManager* Manager, TResolveObjectEvent OnResolveObject = {});
    ~TPDFSeparationColorSpace();
    TPDFSeparationColorSpace(const TPDFSeparationColorSpace&) = delete;
    TPDFSeparationColorSpace& operator=(const TPDFSeparationColorSpace&) = delete;

    void LoadFromArray(TPDFArray* Arr, std::string_view ResourceName);
    // Makes CurrentColor and CurrentText those of Tint. May raise EPDFFunctionError from the tint transform.
    void SetTint(double Tint);

    TColor CurrentColor() const { return CurrentColor_; }
    const std::string& CurrentText() const { return CurrentText_; }
    const std::string& AlternateName() const { return AlternateName_; }
    const std::string& ColourantName() const { return ColourantName_; }
    const std::string& ResourceName() const { return ResourceName_; }
    const TPDFFunction* TintTransform() const { return TintTransform_.get(); }
    const TPDFLabColorSpace* LabSpace() const { return LabSpace_.get(); }
    TPDFSimpleColorManager* ColorManager() const { return Manager_; }
    int32_t CacheCount() const { return static_cast<int32_t>(Cache_.size()); }

    TResolveObjectEvent OnResolveObject;

private:
    struct TEntry {
        TColor Color;
        std::string Text;
    };
    std::string AlternateName_;
    std::unique_ptr<TPDFLabColorSpace> LabSpace_;
    std::string ColourantName_;
    std::unique_ptr<TPDFFunction> TintTransform_;
    std::string ResourceName_;
    std::unordered_map<uint64_t, TEntry> Cache_;  // by the tint's bits
    TColor CurrentColor_ = 0;
    std::string CurrentText_;
    TPDFSimpleColorManager* Manager_;
};

// [/DeviceN [names] alternate tintTransform attributes?].
class TPDFDeviceNColorSpace {
public:
    explicit TPDFDeviceNColorSpace(TPDFSimpleColorManager* Manager, TResolveObjectEvent OnResolveObject = {});
    ~TPDFDeviceNColorSpace();
    TPDFDeviceNColorSpace(const TPDFDeviceNColorSpace&) = delete;
    TPDFDeviceNColorSpace& operator=(const TPDFDeviceNColorSpace&) = delete;

    void LoadFromArray(TPDFArray* Arr, std::string_view ResourceName);
    // One tint per colourant. May raise EPDFFunctionError from the tint transform.
    void SetTints(const TPDFDeviceNColor& Tints);

    TColor CurrentColor() const { return CurrentColor_; }
    const std::string& CurrentText() const { return CurrentText_; }
    const std::string& AlternateName() const { return AlternateName_; }
    // "[" + the colourant names joined by "," + "]".
    const std::string& ColourantListText() const { return ColourantList_; }
    const std::string& ResourceName() const { return ResourceName_; }
    int32_t ColourantCount() const { return ColourantCount_; }
    const TPDFFunction* TintTransform() const { return TintTransform_.get(); }
    const TPDFLabColorSpace* LabSpace() const { return LabSpace_.get(); }
    TPDFSimpleColorManager* ColorManager() const { return Manager_; }
    int32_t CacheCount() const { return static_cast<int32_t>(Cache_.size()); }

    TResolveObjectEvent OnResolveObject;

private:
    struct TEntry {
        TColor Color;
        std::string Text;
    };
    std::string AlternateName_;
    std::unique_ptr<TPDFLabColorSpace> LabSpace_;
    std::string ColourantList_;
    std::unique_ptr<TPDFFunction> TintTransform_;
    std::string ResourceName_;
    std::unordered_map<std::string, TEntry> Cache_;
    TColor CurrentColor_ = 0;
    std::string CurrentText_;
    TPDFSimpleColorManager* Manager_;
    int32_t ColourantCount_ = 0;
};

// ---- Readers shared by the interpreter, the shading loader and the image decoder ----

// The family of a colour space: the name itself, or the name that begins an array (items resolved);
// empty for anything else.
std::string ColorSpaceFamily(TPDFObject* Space, const TResolveObjectEvent& OnResolveObject);

// The device space an ICCBased profile stream stands for: its /Alternate when that is a name, else by
// /N: 1 "DeviceGray", 3 "DeviceRGB", 4 "DeviceCMYK"; empty when neither tells. Profiles are not applied.
std::string ICCBasedAlternateName(TPDFObject* Profile, const TResolveObjectEvent& OnResolveObject);

// Components of a colour in a space named by its family or alternate: 1 for DeviceGray, CalGray and
// Separation; 3 for DeviceRGB, CalRGB and Lab; 4 for DeviceCMYK; 1 for Indexed (the index); 0 otherwise.
int32_t ColorSpaceComponentCount(std::string_view Name);

// [/Indexed base hival lookup]. The base is named by its family (ICCBased by its alternate, CalGray and
// CalRGB by their device spaces); a base that is itself Indexed or Pattern (which also ends a loop of
// references) is refused. hival is clamped to 0..255 and the lookup is cut or extended with zeros to
// (hival + 1) × components bytes, so every index 0..255 reads inside it.
class TPDFIndexedColorSpace {
public:
    explicit TPDFIndexedColorSpace(TResolveObjectEvent OnResolveObject = {});
    // False (and an empty space) when the array is not a usable Indexed space.
    bool LoadFromArray(TPDFArray* Arr);

    // Base family after the alternate rules: "DeviceGray", "DeviceRGB", "DeviceCMYK", "Lab",
    // "Separation", "DeviceN", or empty.
    const std::string& BaseName() const { return BaseName_; }
    // The base space as it stands in the array (resolved), for the Lab, Separation and DeviceN objects.
    TPDFObject* BaseSpace() const { return BaseSpace_; }
    int32_t BaseComponents() const { return BaseComponents_; }
    int32_t Hival() const { return Hival_; }
    // (Hival + 1) × BaseComponents bytes.
    const std::string& Lookup() const { return Lookup_; }
    // The BaseComponents bytes of entry Index, Index lowered to Hival (negative to 0).
    std::string_view Entry(int32_t Index) const;

    TResolveObjectEvent OnResolveObject;

private:
    std::string BaseName_;
    TPDFObject* BaseSpace_ = nullptr;
    int32_t BaseComponents_ = 0;
    int32_t Hival_ = 0;
    std::string Lookup_;
};

// Any colour space a colour can be given in, read once: converts component values to sRGB. CalGray and
// CalRGB go through CIE XYZ under their gamma, matrix and white point, adapted to sRGB's white as Lab is;
// ICCBased stands for its alternate (or the device space of its component count), profiles not applied;
// Indexed looks its entries up in its base. Pattern and unknown spaces do not load.
class TPDFColorSpaceConverter {
public:
    // Manager is borrowed and must outlive the converter.
    explicit TPDFColorSpaceConverter(TPDFSimpleColorManager* Manager, TResolveObjectEvent OnResolveObject = {});
    ~TPDFColorSpaceConverter();
    TPDFColorSpaceConverter(const TPDFColorSpaceConverter&) = delete;
    TPDFColorSpaceConverter& operator=(const TPDFColorSpaceConverter&) = delete;

    // False (and no components) when the space gives no colours.
    bool Load(TPDFObject* Space);
    // "DeviceGray", "DeviceRGB", "DeviceCMYK", "CalGray", "CalRGB", "Lab", "Separation", "DeviceN" or
    // "Indexed" after ICCBased is replaced; empty when not loaded.
    const std::string& Family() const { return Family_; }
    int32_t Components() const { return Components_; }
    // Missing values read as 0, extra ones are ignored. May raise EPDFFunctionError from a tint transform.
    TPDFRGBColor ToRGB(const double* Values, size_t Count);
    TColor ToColor(const double* Values, size_t Count) { return Manager_->RGBToColor(ToRGB(Values, Count)); }

private:
    bool LoadAt(TPDFObject* Space, int32_t Depth);
    TPDFSimpleColorManager* Manager_;
    TResolveObjectEvent OnResolveObject_;
    std::string Family_;
    int32_t Components_ = 0;
    // CalGray and CalRGB: white point, gamma per component and the matrix (columns A, B, C).
    double White_[3] = {TPDFSimpleColorManager::D65X, 1, TPDFSimpleColorManager::D65Z};
    double Gamma_[3] = {1, 1, 1};
    double CalMatrix_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::unique_ptr<TPDFLabColorSpace> Lab_;
    std::unique_ptr<TPDFSeparationColorSpace> Separation_;
    std::unique_ptr<TPDFDeviceNColorSpace> DeviceN_;
    std::unique_ptr<TPDFIndexedColorSpace> Indexed_;
    std::unique_ptr<TPDFColorSpaceConverter> Base_;
};

// sRGB (0..1) of a CIE XYZ colour seen under the white point (X, 1, Z): adapted to D65 (Bradford), then
// the sRGB primaries and curve, clamped.
TPDFRGBColor XYZToSRGB(const TPDFXYZColor& XYZ, double WhiteX, double WhiteZ);

// The Separation, DeviceN and Lab space objects of one render, reused for every colour operator that names
// the same colour-space array instead of being built again each time. Owns what it returns; the objects
// live as long as the cache. At most MaxSpaces are made: a later request gives null (the caller keeps its
// colour), so a file with a million distinct spaces cannot exhaust memory.
class TPDFColorSpaceCache {
public:
    // Real pages use a handful of special colour spaces, heavy maps a few hundred.
    static constexpr int32_t DefaultMaxSpaces = 1024;

    explicit TPDFColorSpaceCache(TPDFSimpleColorManager* Manager, TResolveObjectEvent OnResolveObject = {},
                                 int32_t MaxSpaces = DefaultMaxSpaces);
    ~TPDFColorSpaceCache();
    TPDFColorSpaceCache(const TPDFColorSpaceCache&) = delete;
    TPDFColorSpaceCache& operator=(const TPDFColorSpaceCache&) = delete;

    // The space loaded from Arr (resolved; the same array object gives the same space), loaded on first
    // use with ResourceName; null when Arr is not an array or the cache is full.
    TPDFSeparationColorSpace* GetSeparation(TPDFObject* Arr, std::string_view ResourceName);
    TPDFDeviceNColorSpace* GetDeviceN(TPDFObject* Arr, std::string_view ResourceName);
    TPDFLabColorSpace* GetLab(TPDFObject* Arr);
    // The converter of any space (CalGray, CalRGB, Indexed...); null when it gives no colours.
    TPDFColorSpaceConverter* GetConverter(TPDFObject* Arr);
    int32_t Count() const;
    // True when GetConverter (Arr) would give null for want of room rather than because Arr gives no
    // colours: the cache is full and has no converter entry for it (a space that failed to load has one).
    bool RefusesConverter(TPDFObject* Arr);

private:
    TPDFArray* Admit(TPDFObject* Arr);
    TPDFSimpleColorManager* Manager_;
    TResolveObjectEvent OnResolveObject_;
    int32_t MaxSpaces_;
    std::unordered_map<const TPDFArray*, std::unique_ptr<TPDFSeparationColorSpace>> Separation_;
    std::unordered_map<const TPDFArray*, std::unique_ptr<TPDFDeviceNColorSpace>> DeviceN_;
    std::unordered_map<const TPDFArray*, std::unique_ptr<TPDFLabColorSpace>> Lab_;
    std::unordered_map<const TPDFArray*, std::unique_ptr<TPDFColorSpaceConverter>> Converters_;
};

}  // namespace brinvale
