// The settings dialog's preview of the page numbers: the sample page stamped in preview mode and rendered
// by the engine, and the image view that shows it with the margin rectangle.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>
#include <string>

#include "app/PageNumbering.h"

namespace brinvale {

// The sample page's lines, drawn in Helvetica before the number.
inline constexpr std::u16string_view kSampleLine1 = u"Brinvale";
inline constexpr std::u16string_view kSampleLine2 = u"Larkspan";
inline constexpr std::u16string_view kSampleLine3 = u"Excel workbooks to PDF files, in batches";
// The sample page is rendered at this resolution, where a point is a pixel.
inline constexpr double kPreviewDPI = 72;

struct TPreview {
    QImage Image;  // null when the engine wrote no image
    // The number had no Roman form, so none was drawn.
    bool RomanOutOfRange = false;
    // The renderer's failure text, empty when the page rendered.
    std::string RenderError;
};

// Preview mode: a new interface object with a one-page sample document, Job's number on page 1 at
// kPreviewNumberSize points (Job's pages and size are not used), rendered at 72 dpi.
TPreview RenderPageNumberPreview(const TPageNumberJob& Job);

// The image view of the preview: the image fitted into the view with its proportions kept, smoothly
// scaled, on a chessboard, with a selection rectangle given in image pixels. The user resizes the
// selection by dragging its edges or corners; it stays within the image.
class TImageView : public QWidget {
    Q_OBJECT

public:
    explicit TImageView(QWidget* Parent = nullptr);

    void SetImage(QImage Image);
    const QImage& Image() const { return image_; }
    // Replaces any selection; an empty rectangle shows none.
    void SetSelection(const QRect& Selection);
    const QRect& Selection() const { return selection_; }
    // Where the image lies in the view.
    QRectF ImageArea() const;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    // Edges of the selection, as bits, near a point of the view.
    enum : unsigned { kLeftEdge = 1, kTopEdge = 2, kRightEdge = 4, kBottomEdge = 8 };
    unsigned EdgesAt(const QPointF& Point) const;

    QImage image_;
    QRect selection_;
    // The edges being dragged; 0 when none.
    unsigned dragged_ = 0;
};

}  // namespace brinvale
