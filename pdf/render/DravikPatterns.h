// Patterns and shadings read into a plain description the canvas can paint with: an axial or radial
// gradient as evenly spaced RGB colour stops, a function-based shading as its function and domain, a
// triangle mesh or patch mesh as a list of patches with corner colours, or a tiling pattern as a cell box
// and steps whose cell image the renderer draws. A pattern that cannot be read is empty (kind 0): the
// canvas paints nothing with it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "pdf/render/DravikColorManagement.h"
#include "pdf/render/DravikFunctions.h"

namespace brinvale {

class TPDFDictionary;
class TPDFStream;
class TPDFIndRef;
class TGPImage;

class TDVKPattern {
public:
    static constexpr uint8_t KindNone = 0;
    static constexpr uint8_t KindAxial = 1;
    // Radial shadings are read too: without them a radial shading would fill its whole area with the
    // last solid colour.
    static constexpr uint8_t KindRadial = 2;
    static constexpr uint8_t KindTiling = 3;
    // Function-based shadings (type 1): the colour of each point of the domain is its function's value.
    static constexpr uint8_t KindFunction = 4;
    // Free-form and lattice triangle meshes and Coons and tensor patches (types 4 to 7), as patches.
    static constexpr uint8_t KindMesh = 5;

    // One patch in shading space: twelve boundary points from corner 0 around the patch (corners at 0, 3,
    // 6 and 9), then for a tensor patch its four inner controls next to corners 0 to 3. A triangle is a
    // patch with straight sides whose fourth corner repeats the first.
    struct TPatch {
        std::array<TPDFPoint, 16> Points{};
        std::array<TPDFRGBColor, 4> Colors{};
        bool Tensor = false;
        bool Triangle = false;  // one of a triangle mesh (types 4 and 5)
    };

    // Manager is borrowed and must outlive the pattern.
    // MaxPatches bounds the patches one mesh shading keeps (its triangles and patches beyond are not read).
    explicit TDVKPattern(TPDFSimpleColorManager* ColorManager,
                         const TPDFFunctionLimits& FunctionLimits = TPDFFunctionLimits(),
                         int64_t MaxPatches = int64_t{1} << 18);
    ~TDVKPattern();
    TDVKPattern(const TDVKPattern&) = delete;
    TDVKPattern& operator=(const TDVKPattern&) = delete;

    // Reads a pattern dictionary (PatternType 1 or 2) or a shading dictionary used directly (sh).
    // PatternStream is the pattern's stream for a tiling pattern; the loader does not read it. A gradient's
    // function is evaluated at its two ends here (its other stops when they are asked for); its errors
    // (EPDFFunctionError) pass out after the temporaries are freed.
    void Load(TPDFDictionary* PatternDict, TPDFStream* PatternStream);
    void LoadShading(TPDFDictionary* ShadingDict);
    void LoadTiling(TPDFDictionary* PatternDict);

    // Accessors with a neutral value out of range.
    // Axial: 0..3 x0 y0 x1 y1; radial: 0..5 x0 y0 r0 x1 y1 r1.
    double GetCoord(int32_t Index) const;
    bool GetExtend(int32_t Index) const;
    int32_t GetStopCount() const { return StopCount_; }
    // Samples the stops when first asked for (their number is known from the load).
    double GetStopColor(int32_t Stop, int32_t Component);
    double GetBBox(int32_t Index) const;
    // 0 XStep, 1 YStep, any other index 1.0.
    double GetStep(int32_t Index) const;
    double GetMatrixValue(int32_t Index) const;

    uint8_t Kind() const { return Kind_; }
    TPDFDictionary* Dictionary() const { return Dictionary_; }
    TPDFStream* Stream() const { return Stream_; }
    const TPDFMatrix& Matrix() const { return Matrix_; }
    // 1 coloured, 2 uncoloured (the cell takes the colour given with the pattern).
    int32_t PaintType() const { return PaintType_; }
    const std::vector<std::array<double, 3>>& Stops();

    // The stops a gradient is painted with when its colour runs over DeviceLength device pixels: no more
    // than about one a pixel (the function sampled evenly at that many places where its stops are denser,
    // never below the shading's minimum) and only those that a straight ramp between their neighbours
    // cannot stand for within half a colour level. Where the function jumps (a stitching function's bound)
    // two stops meet, one on either side, so the jump stays sharp. Built once for each power-of-two class
    // of lengths and kept with the pattern. Raises EPDFFunctionError where the function fails at a place
    // sampled.
    struct TGradientStops {
        std::vector<std::array<double, 3>> Colors;
        std::vector<double> Positions;  // from 0 to 1, rising; two equal ones at a jump
    };
    const TGradientStops& DeviceStops(double DeviceLength);

    // Mesh shadings: the patches read, in their order (later ones paint over earlier ones).
    const std::vector<TPatch>& Patches() const { return Patches_; }
    // Function-based shadings: the domain (x0 x1 y0 y1) and the matrix from it to shading space.
    const std::array<double, 4>& FunctionDomain() const { return FunctionDomain_; }
    const TPDFMatrix& FunctionMatrix() const { return FunctionMatrix_; }
    // The colour at (X, Y) of the domain; false where the function gives no colour. May raise
    // EPDFFunctionError.
    bool FunctionColor(double X, double Y, TPDFRGBColor& Color);

    // The shading's /BBox (left, bottom, right, top in shading space), which clips what it paints.
    bool HasShadingBBox() const { return HasShadingBBox_; }
    const std::array<double, 4>& ShadingBBox() const { return ShadingBBox_; }
    // /Background of a shading used through a pattern (sh ignores it): painted where the shading is not.
    bool HasBackground() const { return HasBackground_; }
    const TPDFRGBColor& Background() const { return Background_; }

    // The image of one tiling cell (its pixels with alpha), drawn by the renderer: it covers XStep x YStep
    // pattern units from the BBox's lower-left corner, its first row at the top. Null until drawn, and
    // when there is nothing to draw. Kept as pixels: it never leaves the process.
    std::shared_ptr<const TGPImage> CellImage;
    double CellScale = 1.0;
    // Set once the renderer has drawn (or failed to draw) the cell.
    bool CellRendered = false;
    // The reference the pattern's stream was reached by (its content is read through it), or null.
    TPDFIndRef* CellReference = nullptr;
    // An uncoloured cell in the colour it was last painted in, and that colour.
    std::shared_ptr<const TGPImage> TintedCell;
    TColor TintedColor = 0;
    // Cells whose content the canvas ran in place of the cell image so far.
    int32_t DirectCells = 0;

    TResolveObjectEvent OnResolveObject;

private:
    TPDFObject* Resolve(TPDFObject* Obj) const;
    // The shading's /Function: one function, or an array of one-output functions, one per colour
    // component. False when it is missing or unreadable.
    bool LoadFunctions(TPDFObject* Obj, int32_t Inputs);
    void EvaluateFunctions(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs);
    void LoadFunctionBased(TPDFDictionary* ShadingDict);
    void LoadMesh(TPDFDictionary* ShadingDict, TPDFStream* ShadingStream, int32_t Type);
    void LoadAxialRadial(TPDFDictionary* ShadingDict, bool Radial);
    TPDFRGBColor ColorOf(const double* Values, size_t Count);
    // The colour of the gradient at T of the shading's domain.
    std::array<double, 3> StopAt(double T);

    TPDFDictionary* Dictionary_ = nullptr;
    TPDFStream* Stream_ = nullptr;
    uint8_t Kind_ = KindNone;
    TPDFMatrix Matrix_;
    TPDFSimpleColorManager* ColorManager_;
    TPDFFunctionLimits FunctionLimits_;
    int64_t MaxPatches_;
    std::unique_ptr<TPDFColorSpaceConverter> Space_;
    std::vector<std::unique_ptr<TPDFFunction>> Functions_;
    std::vector<TPatch> Patches_;
    std::array<double, 4> FunctionDomain_{0, 1, 0, 1};
    TPDFMatrix FunctionMatrix_;
    bool HasShadingBBox_ = false;
    std::array<double, 4> ShadingBBox_{};
    bool HasBackground_ = false;
    TPDFRGBColor Background_{};
    std::array<double, 6> Coords_{};
    double Domain_[2] = {0, 1};
    bool Extend_[2] = {false, false};
    int32_t StopCount_ = 0;
    std::vector<std::array<double, 3>> Stops_;  // sampled when first needed
    // Places along the gradient (0 to 1, ascending, strictly inside) where its functions may jump.
    std::vector<double> Breaks_;
    // Fewest stops a gradient keeps however short it is (more where the colour space is not linear).
    int32_t MinStops_ = 2;
    // Evaluation arrays kept between the many calls a shading makes.
    TPDFDoubleArray Inputs_, Outputs_, Component_;
    // DeviceStops by the stop budget it was built for.
    std::vector<std::pair<int32_t, std::unique_ptr<TGradientStops>>> DeviceStops_;
    double BBox_[4] = {0, 0, 0, 0};
    double XStep_ = 0;
    double YStep_ = 0;
    int32_t PaintType_ = 1;
};

}  // namespace brinvale
