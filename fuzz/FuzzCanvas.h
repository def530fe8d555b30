// A canvas for fuzz targets that outline glyphs: it paints nothing and counts the path segments it is given
// (moves, lines and curves).
#pragma once

#include <cstddef>

#include "pdf/render/DravikGenericCanvas.h"

namespace brinvale::fuzzing {

class TSegmentCountingCanvas final : public TPDFGenericCanvas {
public:
    size_t Segments = 0;
    void BeginPath() override {}
    void MoveTo(double, double) override { ++Segments; }
    void LineTo(double, double) override { ++Segments; }
    void CurveTo(double, double, double, double, double, double) override { ++Segments; }
    void QuadCurveTo(double, double, double, double) override { ++Segments; }
    void ClosePath() override {}
    void StrokePath() override {}
    void FillPath() override {}
    void FillStrokePath() override {}
    void DrawGraphic(const TGraphic&, double, double, double, double, double, double) override {}
};

}  // namespace brinvale::fuzzing
