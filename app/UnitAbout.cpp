#include "app/UnitAbout.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <array>

#include "platform/PlatformShell.h"

namespace brinvale {
namespace {

constexpr int kClientWidth = 424;
constexpr int kClientHeight = 223;

QString ToQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The background: the program's colours, its name and a stack of pages turning into a PDF.
QPixmap MakeBackground() {
    QPixmap picture(kClientWidth, kClientHeight);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, kClientWidth, kClientHeight);
    gradient.setColorAt(0, QColor(0x1F, 0x3A, 0x5F));
    gradient.setColorAt(1, QColor(0x2E, 0x8B, 0x7A));
    painter.fillRect(picture.rect(), gradient);

    // Three pages, fanned.
    for (int i = 0; i < 3; ++i) {
        painter.save();
        painter.translate(52 + i * 20, 40 + i * 6);
        painter.rotate(-8 + i * 8);
        painter.setPen(QPen(QColor(255, 255, 255, 160), 1));
        painter.setBrush(QColor(255, 255, 255, 40 + i * 30));
        painter.drawRect(0, 0, 58, 76);
        painter.restore();
    }
    painter.setPen(Qt::white);
    QFont title = painter.font();
    title.setPointSize(16);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(160, 36, 250, 40), Qt::AlignLeft | Qt::AlignVCenter, "Brinvale Larkspan");
    QFont subtitle = painter.font();
    subtitle.setPointSize(9);
    subtitle.setBold(false);
    painter.setFont(subtitle);
    painter.drawText(QRect(160, 110, 250, 40), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     "Excel workbooks to PDF files, in batches");
    return picture;
}

QLabel* MakeLabel(const QString& Text, int Left, int Top, QWidget* Parent, bool Bold = false) {
    auto* label = new QLabel(Text, Parent);
    label->move(Left, Top);
    QFont font = label->font();
    font.setBold(Bold);
    label->setFont(font);
    label->setStyleSheet("color: white;");
    label->adjustSize();
    return label;
}

}  // namespace

std::u16string MakerWebLink() { return std::u16string(kMakerContact.WebAddress); }

std::u16string MakerSupportLink() { return u"mailto:" + std::u16string(kMakerContact.SupportAddress); }

TLinkLabel::TLinkLabel(const QString& Text, QWidget* Parent) : QLabel(Text, Parent) {
    setCursor(Qt::PointingHandCursor);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* Event) {
    QLabel::mouseReleaseEvent(Event);
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint())) emit clicked();
}

TFormAbout::TFormAbout(QWidget* Parent, TOpenLink OpenLink)
    : QDialog(Parent, Qt::Dialog | Qt::FramelessWindowHint), openLink_(std::move(OpenLink)) {
    if (!openLink_) {
        openLink_ = [](std::u16string_view Target) {
            const std::u16string web = MakerWebLink(), support = MakerSupportLink();
            const std::array<std::u16string_view, 2> allowed = {web, support};
            ShellOpen(Target, allowed);
        };
    }
    setWindowTitle("About");
    setFixedSize(kClientWidth, kClientHeight);
    CreateComponents();
}

void TFormAbout::CreateComponents() {
    Image2 = new QLabel(this);
    Image2->setGeometry(0, 0, kClientWidth, kClientHeight);
    Image2->setPixmap(MakeBackground());

    Label1 = MakeLabel("v 1.0.1.3", 294, 83, this, true);
    QFont larger = Label1->font();
    larger.setPointSize(larger.pointSize() + 4);
    Label1->setFont(larger);
    Label1->adjustSize();
    Label2 = MakeLabel(ToQString(kMakerContact.Notice), 166, 4, this);
    Label3 = MakeLabel("Website: ", 13, 171, this, true);
    Label4 = MakeLabel("Support:", 14, 190, this, true);

    const auto makeLink = [this](std::u16string_view Text, int Top) {
        auto* link = new TLinkLabel(ToQString(Text), this);
        link->move(74, Top);
        link->setStyleSheet("color: white; text-decoration: underline;");
        link->adjustSize();
        return link;
    };
    Label5 = makeLink(kMakerContact.WebAddress, 171);
    Label6 = makeLink(kMakerContact.SupportAddress, 190);

    BitBtn1 = new QPushButton("OK", this);
    BitBtn1->setGeometry(349, 183, 67, 29);
    BitBtn1->setDefault(true);

    connect(Label5, &TLinkLabel::clicked, this, &TFormAbout::Label5Click);
    connect(Label6, &TLinkLabel::clicked, this, &TFormAbout::Label6Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TFormAbout::BitBtn1Click);
}

void TFormAbout::Label5Click() { openLink_(MakerWebLink()); }

void TFormAbout::Label6Click() { openLink_(MakerSupportLink()); }

void TFormAbout::BitBtn1Click() { accept(); }

}  // namespace brinvale
