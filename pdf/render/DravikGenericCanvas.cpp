/*
 * Recording and replay of canvas calls: the shape's builders turn each call into one command with
 * up to three points and append it, and DrawShape maps every point of every command through a
 * matrix and calls the matching canvas method in recorded order.
 */
#include "pdf/render/DravikGenericCanvas.h"

namespace brinvale {

// Storage starts with room for the initial capacity of 20 commands.
TPDFGenericShape::TPDFGenericShape() { Commands_.reserve(Capacity_); }

// For example, the 20th command raises Capacity to 40 and the 40th raises it to 60.
void TPDFGenericShape::AddCommand(const TPDFShapeCommand& Command) {
    Commands_.push_back(Command);
    // The capacity callers see grows by 20; the storage grows by the vector's own steps, as reserving
    // 20 more at a time copies every command again for each 20 added (a clip of ten thousand glyphs
    // copied for seconds).
    if (Count() == Capacity_) Capacity_ += 20;
}

void TPDFGenericShape::MoveTo(double X, double Y) { AddCommand({KindMoveTo, X, Y}); }
void TPDFGenericShape::LineTo(double X, double Y) { AddCommand({KindLineTo, X, Y}); }
void TPDFGenericShape::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
    AddCommand({KindCurveTo, X1, Y1, X2, Y2, X3, Y3});
}
void TPDFGenericShape::QuadCurveTo(double X1, double Y1, double X2, double Y2) {
    AddCommand({KindQuadCurveTo, X1, Y1, X2, Y2});
}
// Only the kind is recorded here; its points stay 0.
void TPDFGenericShape::ClosePath() { AddCommand({KindClosePath}); }

void TPDFGenericCanvas::DrawShape(TPDFGenericCanvas& Canvas, const TPDFGenericShape& Shape, const TPDFMatrix& M) {
    for (const TPDFShapeCommand& c : Shape.Commands()) {
        // All three points are mapped for every command, and each kind reads only the ones it
        // needs.
        const TPDFPoint p1 = TransformPoint(M, {c.X1, c.Y1});
        const TPDFPoint p2 = TransformPoint(M, {c.X2, c.Y2});
        const TPDFPoint p3 = TransformPoint(M, {c.X3, c.Y3});
        switch (c.Kind) {
            case TPDFGenericShape::KindBeginPath: Canvas.BeginPath(); break;
            case TPDFGenericShape::KindMoveTo: Canvas.MoveTo(p1.x, p1.y); break;
            case TPDFGenericShape::KindLineTo: Canvas.LineTo(p1.x, p1.y); break;
            case TPDFGenericShape::KindCurveTo: Canvas.CurveTo(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y); break;
            case TPDFGenericShape::KindQuadCurveTo: Canvas.QuadCurveTo(p1.x, p1.y, p2.x, p2.y); break;
            case TPDFGenericShape::KindClosePath: Canvas.ClosePath(); break;
            case TPDFGenericShape::KindStrokePath: Canvas.StrokePath(); break;
            case TPDFGenericShape::KindFillPath: Canvas.FillPath(); break;
            case TPDFGenericShape::KindFillStrokePath: Canvas.FillStrokePath(); break;
            // Kinds above 8 draw nothing.
            default: break;
        }
    }
}

}  // namespace brinvale
