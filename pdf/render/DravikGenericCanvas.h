// The drawing interface of the interpreter and the glyph drawers: one current path in device
// coordinates, painted with the canvas's own stroke and fill settings; and recorded shapes (a glyph's
// outline, built once) that replay on any canvas under a matrix.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf/render/DravikColorManagement.h"
#include "platform/PlatformBitmap.h"

namespace brinvale {

class TPDFGenericCanvas {
public:
    virtual ~TPDFGenericCanvas() = default;
    virtual void BeginPath() = 0;
    virtual void MoveTo(double X, double Y) = 0;
    virtual void LineTo(double X, double Y) = 0;
    virtual void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) = 0;
    virtual void QuadCurveTo(double X1, double Y1, double X2, double Y2) = 0;
    virtual void ClosePath() = 0;
    // Each paints the current path and ends it.
    virtual void StrokePath() = 0;
    virtual void FillPath() = 0;
    virtual void FillStrokePath() = 0;
    // Draws the picture onto the parallelogram of its upper-left, upper-right and lower-left corners.
    virtual void DrawGraphic(const TGraphic& Graphic, double X1, double Y1, double X2, double Y2, double X3,
                             double Y3) = 0;

    // Replays Shape on Canvas with every point mapped through M.
    static void DrawShape(TPDFGenericCanvas& Canvas, const class TPDFGenericShape& Shape, const TPDFMatrix& M);
};

// One recorded canvas call: the kind is the operation's slot (0 BeginPath .. 8 FillStrokePath).
struct TPDFShapeCommand {
    uint8_t Kind = 0;
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, X3 = 0, Y3 = 0;
};

class TPDFGenericShape {
public:
    static constexpr uint8_t KindBeginPath = 0, KindMoveTo = 1, KindLineTo = 2, KindCurveTo = 3,
                             KindQuadCurveTo = 4, KindClosePath = 5, KindStrokePath = 6, KindFillPath = 7,
                             KindFillStrokePath = 8;

    TPDFGenericShape();
    void AddCommand(const TPDFShapeCommand& Command);
    void MoveTo(double X, double Y);
    void LineTo(double X, double Y);
    void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
    void QuadCurveTo(double X1, double Y1, double X2, double Y2);
    void ClosePath();

    int32_t Count() const { return static_cast<int32_t>(Commands_.size()); }
    // Grows by 20 whenever the commands fill it, so there is always a free entry.
    int32_t Capacity() const { return Capacity_; }
    const std::vector<TPDFShapeCommand>& Commands() const { return Commands_; }

private:
    std::vector<TPDFShapeCommand> Commands_;
    int32_t Capacity_ = 20;
};

}  // namespace brinvale
