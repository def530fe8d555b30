#include "app/PagePreview.h"

#include <QPainter>

#include "pdf/core/Dravik0816.h"
#include "platform/PlatformStream.h"

namespace brinvale {
namespace {

constexpr int32_t kHelvetica = 4;
constexpr int32_t kBitmapFormat = 0;
constexpr int kChessSquare = 8;

}  // namespace

TPreview RenderPageNumberPreview(const TPageNumberJob& Job) {
    TPreview preview;
    TDravik0816 pdf;
    pdf.AddBlankDocument();
    pdf.AddBuiltInFont(kHelvetica);
    // In the new document's own units and origin: points from the bottom left.
    pdf.SetTextSize(50);
    pdf.DrawTextAt(180, 450, kSampleLine1);
    pdf.DrawTextAt(50, 400, kSampleLine2);
    pdf.SetTextSize(20);
    pdf.DrawTextAt(100, 370, kSampleLine3);

    TPageNumberJob job = Job;
    job.FirstPage = 1;
    job.LastPage = 1;
    job.Size = kPreviewNumberSize;
    preview.RomanOutOfRange = StampPageNumbers(pdf, job).RomanOutOfRange;

    TMemoryStream stream;
    pdf.RenderPageImage(kPreviewDPI, 1, kBitmapFormat, stream);
    preview.RenderError = pdf.RenderErrorText();
    const std::string& bytes = stream.Bytes();
    preview.Image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "BMP");
    return preview;
}

TImageView::TImageView(QWidget* Parent) : QWidget(Parent) {}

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
    const double scale = std::min(double(width()) / image_.width(), double(height()) / image_.height());
    const QSizeF size(image_.width() * scale, image_.height() * scale);
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void TImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (int y = 0; y < height(); y += kChessSquare)
        for (int x = 0; x < width(); x += kChessSquare)
            painter.fillRect(x, y, kChessSquare, kChessSquare,
                             (x / kChessSquare + y / kChessSquare) % 2 ? QColor(0xCC, 0xCC, 0xCC) : Qt::white);
    const QRectF area = ImageArea();
    if (area.isEmpty()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(area, image_);
    if (selection_.isEmpty()) return;
    const double scale = area.width() / image_.width();
    const QRectF selection(area.left() + selection_.left() * scale, area.top() + selection_.top() * scale,
                           selection_.width() * scale, selection_.height() * scale);
    painter.setPen(QPen(QColor(0x1F, 0x5F, 0xBF), 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(selection);
}

}  // namespace brinvale
