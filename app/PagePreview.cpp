/*
 * Builds the settings dialog's preview and shows it. RenderPageNumberPreview draws sample lines
 * into a new one-page document, stamps the job's number on that page through StampPageNumbers, and
 * renders the page to BMP bytes that become a QImage. TImageView fits that image into the widget,
 * and ImageArea is the one mapping between image pixels and view coordinates; painting, edge
 * hit-testing and dragging all use it. A left press on a selection edge sets dragged_, later moves
 * resize the selection through SetSelection, and the release clears dragged_ again.
 */
#include "app/PagePreview.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "pdf/core/Dravik0816.h"
#include "platform/PlatformStream.h"

namespace brinvale {
namespace {

// Position of Helvetica in the built-in font order that kBuiltInFontNames follows; the sample
// lines are drawn in it.
constexpr int32_t kHelvetica = 4;
constexpr int32_t kBitmapFormat = 0;
constexpr int kChessSquare = 8;
// How near an edge, in view pixels, the mouse grabs it.
constexpr double kGrabDistance = 4;

}  // namespace

TPreview RenderPageNumberPreview(const TPageNumberJob& Job) {
    TPreview preview;
    TDravik0816 pdf;
    pdf.AddBlankDocument();
    pdf.AddBuiltInFont(kHelvetica);
    // In the new document's own units and origin: points from the bottom left.
    pdf.SetTextSize(50);
    // These are fixed positions in points on the blank page. At kPreviewDPI one point renders as
    // one pixel, so each position maps straight onto the image.
    pdf.DrawTextAt(180, 450, kSampleLine1);
    pdf.DrawTextAt(50, 400, kSampleLine2);
    pdf.SetTextSize(20);
    pdf.DrawTextAt(100, 370, kSampleLine3);

    // This is a copy, so the caller's job keeps its pages and size. Only page 1 exists, and the
    // number is drawn at kPreviewNumberSize whatever size was chosen.
    TPageNumberJob job = Job;
    job.FirstPage = 1;
    job.LastPage = 1;
    job.Size = kPreviewNumberSize;
    // A count above zero means the single page got no number because its Roman form is out of
    // range.
    preview.RomanOutOfRange = StampPageNumbers(pdf, job).RomanOutOfRangePages > 0;

    TMemoryStream stream;
    pdf.RenderPageImage(kPreviewDPI, 1, kBitmapFormat, stream);
    // The text is read after rendering, so it describes this render. The bytes are still decoded,
    // and Image stays null when they do not load as a BMP.
    preview.RenderError = pdf.RenderErrorText();
    const std::string& bytes = stream.Bytes();
    preview.Image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "BMP");
    return preview;
}

TImageView::TImageView(QWidget* Parent) : QWidget(Parent) { setMouseTracking(true); }

void TImageView::SetImage(QImage Image) {
    image_ = std::move(Image);
    update();
}

void TImageView::SetSelection(const QRect& Selection) {
    selection_ = Selection;
    update();
}

QRectF TImageView::ImageArea() const {
    if (image_.isNull() || image_.width() == 0 || image_.height() == 0) return {};
    // One factor for both axes keeps the proportions. For example, a 400 x 300 view and a 612 x
    // 792 image give min(0.654, 0.379) = 0.379, a 232 x 300 area, and 84 pixels of border on the
    // left.
    const double scale = std::min(double(width()) / image_.width(), double(height()) / image_.height());
    const QSizeF size(image_.width() * scale, image_.height() * scale);
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void TImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Squares alternate white and light grey by the parity of their column index plus their row
    // index.
    for (int y = 0; y < height(); y += kChessSquare)
        for (int x = 0; x < width(); x += kChessSquare)
            painter.fillRect(x, y, kChessSquare, kChessSquare,
                             (x / kChessSquare + y / kChessSquare) % 2 ? QColor(0xCC, 0xCC, 0xCC) : Qt::white);
    const QRectF area = ImageArea();
    if (area.isEmpty()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(area, image_);
    if (selection_.isEmpty()) return;
    // Both axes share this scale, so the width ratio alone maps selection pixels into view
    // coordinates.
    const double scale = area.width() / image_.width();
    const QRectF selection(area.left() + selection_.left() * scale, area.top() + selection_.top() * scale,
                           selection_.width() * scale, selection_.height() * scale);
    painter.setPen(QPen(QColor(0x1F, 0x5F, 0xBF), 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(selection);
}

unsigned TImageView::EdgesAt(const QPointF& Point) const {
    const QRectF area = ImageArea();
    if (area.isEmpty() || selection_.isEmpty()) return 0;
    const double scale = area.width() / image_.width();
    const double left = area.left() + selection_.left() * scale, top = area.top() + selection_.top() * scale;
    const double right = left + selection_.width() * scale, bottom = top + selection_.height() * scale;
    // A point grabs an edge only within kGrabDistance of its line and within the edge's span
    // widened by that distance, so points far along the line outside the rectangle grab nothing.
    const auto near = [](double a, double b) { return std::fabs(a - b) <= kGrabDistance; };
    const bool across = Point.x() >= left - kGrabDistance && Point.x() <= right + kGrabDistance;
    const bool along = Point.y() >= top - kGrabDistance && Point.y() <= bottom + kGrabDistance;
    unsigned edges = 0;
    // The else lets left win over right when a narrow selection puts both within reach, and
    // likewise top over bottom. A horizontal bit and a vertical bit together mean a corner.
    if (along && near(Point.x(), left)) edges |= kLeftEdge;
    else if (along && near(Point.x(), right)) edges |= kRightEdge;
    if (across && near(Point.y(), top)) edges |= kTopEdge;
    else if (across && near(Point.y(), bottom)) edges |= kBottomEdge;
    return edges;
}

void TImageView::mousePressEvent(QMouseEvent* Event) {
    // Only a left press on an edge starts a drag; every other press goes to QWidget as usual.
    dragged_ = Event->button() == Qt::LeftButton ? EdgesAt(Event->position()) : 0;
    if (!dragged_) QWidget::mousePressEvent(Event);
}

void TImageView::mouseMoveEvent(QMouseEvent* Event) {
    // With no drag, moving only sets the cursor: falling diagonal for top-left and bottom-right,
    // rising for the other corners, horizontal for left or right, vertical for top or bottom.
    if (!dragged_) {
        const unsigned edges = EdgesAt(Event->position());
        const bool corner = (edges & (kLeftEdge | kRightEdge)) && (edges & (kTopEdge | kBottomEdge));
        if (corner) {
            const bool falling = edges == (kLeftEdge | kTopEdge) || edges == (kRightEdge | kBottomEdge);
            setCursor(falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        } else if (edges & (kLeftEdge | kRightEdge)) {
            setCursor(Qt::SizeHorCursor);
        } else if (edges) {
            setCursor(Qt::SizeVerCursor);
        } else {
            unsetCursor();
        }
        return;
    }
    const QRectF area = ImageArea();
    if (area.isEmpty()) return;
    // In image pixels, within the image; a dragged edge stops one pixel short of the opposite one.
    const double scale = area.width() / image_.width();
    // Example: view x 150 with area left 84 and scale 0.379 gives round(66 / 0.379) = 174.
    // Clamping to width rather than width - 1 lets a right edge sit one past the last pixel.
    const int x = std::clamp(static_cast<int>(std::lround((Event->position().x() - area.left()) / scale)), 0,
                             image_.width());
    const int y = std::clamp(static_cast<int>(std::lround((Event->position().y() - area.top()) / scale)), 0,
                             image_.height());
    // Edges as coordinates: right and bottom one past the last pixel.
    int left = selection_.left(), top = selection_.top();
    int right = left + selection_.width(), bottom = top + selection_.height();
    // min and max keep the selection at least one pixel wide and high: dragging the left edge to x
    // 300 while right is 200 leaves left at 199.
    if (dragged_ & kLeftEdge) left = std::min(x, right - 1);
    if (dragged_ & kRightEdge) right = std::max(x, left + 1);
    if (dragged_ & kTopEdge) top = std::min(y, bottom - 1);
    if (dragged_ & kBottomEdge) bottom = std::max(y, top + 1);
    SetSelection(QRect(left, top, right - left, bottom - top));
}

void TImageView::mouseReleaseEvent(QMouseEvent* Event) {
    // Only a left release during a drag ends it; other releases reach QWidget.
    if (Event->button() == Qt::LeftButton && dragged_) {
        dragged_ = 0;
        return;
    }
    QWidget::mouseReleaseEvent(Event);
}

}  // namespace brinvale
