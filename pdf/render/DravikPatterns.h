// Patterns and shadings read into a plain description the canvas can paint with: an axial or radial
// gradient as evenly spaced RGB colour stops, or a tiling pattern as a cell box and steps whose cell
// image the renderer draws. Everything else reads as an empty pattern (kind 0), which the canvas treats as
// no pattern.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pdf/render/DravikColorManagement.h"
#include "pdf/render/DravikFunctions.h"
#include "platform/PlatformStream.h"

namespace brinvale {

class TPDFDictionary;
class TPDFStream;

class TDVKPattern {
public:
    static constexpr uint8_t KindNone = 0;
    static constexpr uint8_t KindAxial = 1;
    // Radial shadings are read too: without them a radial shading would fill its whole area with the
    // last solid colour.
    static constexpr uint8_t KindRadial = 2;
    static constexpr uint8_t KindTiling = 3;

    // Manager is borrowed and must outlive the pattern.
    explicit TDVKPattern(TPDFSimpleColorManager* ColorManager,
                         const TPDFFunctionLimits& FunctionLimits = TPDFFunctionLimits());
    TDVKPattern(const TDVKPattern&) = delete;
    TDVKPattern& operator=(const TDVKPattern&) = delete;

    // Reads a pattern dictionary (PatternType 1 or 2) or a shading dictionary used directly (sh).
    // PatternStream is the pattern's stream for a tiling pattern; the loader does not read it. Errors of
    // a function while the stops are sampled (EPDFFunctionError) pass out after the temporaries are freed.
    void Load(TPDFDictionary* PatternDict, TPDFStream* PatternStream);
    void LoadShading(TPDFDictionary* ShadingDict);
    void LoadTiling(TPDFDictionary* PatternDict);

    // Accessors with a neutral value out of range.
    // Axial: 0..3 x0 y0 x1 y1; radial: 0..5 x0 y0 r0 x1 y1 r1.
    double GetCoord(int32_t Index) const;
    bool GetExtend(int32_t Index) const;
    int32_t GetStopCount() const { return static_cast<int32_t>(Stops_.size()); }
    double GetStopColor(int32_t Stop, int32_t Component) const;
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
    const std::vector<std::array<double, 3>>& Stops() const { return Stops_; }

    // The encoded image of one tiling cell (PNG with alpha), written by the renderer: it covers XStep x
    // YStep pattern units from the BBox's lower-left corner, its first row at the top.
    TMemoryStream CellImage;
    double CellScale = 1.0;
    // Set once the renderer has drawn (or failed to draw) the cell.
    bool CellRendered = false;

    TResolveObjectEvent OnResolveObject;

private:
    TPDFObject* Resolve(TPDFObject* Obj) const;
    // Components the shading's function must give for its colour space; 0 for a space not read.
    int32_t ShadingComponents(TPDFObject* Space, std::unique_ptr<TPDFSeparationColorSpace>& Separation,
                              std::unique_ptr<TPDFDeviceNColorSpace>& DeviceN) const;

    TPDFDictionary* Dictionary_ = nullptr;
    TPDFStream* Stream_ = nullptr;
    uint8_t Kind_ = KindNone;
    TPDFMatrix Matrix_;
    TPDFSimpleColorManager* ColorManager_;
    TPDFFunctionLimits FunctionLimits_;
    std::array<double, 6> Coords_{};
    double Domain_[2] = {0, 1};
    bool Extend_[2] = {false, false};
    std::vector<std::array<double, 3>> Stops_;
    double BBox_[4] = {0, 0, 0, 0};
    double XStep_ = 0;
    double YStep_ = 0;
    int32_t PaintType_ = 1;
};

}  // namespace brinvale
