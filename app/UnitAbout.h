// The About box: the version, the maker's web and support addresses as links, and the maker's notice.
#pragma once

#include <QDialog>
#include <QLabel>
#include <functional>
#include <string>
#include <string_view>

class QPushButton;

namespace brinvale {

// The maker's contact details shown in the About box.
// PLACEHOLDERS: the maker's real addresses and notice are not settled yet; the ".example" addresses are
// reserved names that reach nobody. Replace all three here, and nowhere else, once they are known.
struct TMakerContact {
    std::u16string_view WebAddress;
    std::u16string_view SupportAddress;  // an e-mail address; the link opens "mailto:" with it
    std::u16string_view Notice;
};
inline constexpr TMakerContact kMakerContact = {
    u"https://www.brinvale.example/",
    u"support@brinvale.example",
    u"\u00A9 Brinvale. All rights reserved.",
};

// The two addresses the About box opens: the web address and "mailto:" with the support address.
std::u16string MakerWebLink();
std::u16string MakerSupportLink();

// Opens a link with the shell's "open"; the main window hands its own opener in.
using TOpenLink = std::function<void(std::u16string_view Target)>;

// A label that acts on a click of the left button and shows a hand over itself.
class TLinkLabel : public QLabel {
    Q_OBJECT

public:
    explicit TLinkLabel(const QString& Text, QWidget* Parent);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* Event) override;
};

class TFormAbout : public QDialog {
    Q_OBJECT

public:
    // Without an opener the links go to the shell directly.
    explicit TFormAbout(QWidget* Parent = nullptr, TOpenLink OpenLink = {});

    QLabel* Image2;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    TLinkLabel* Label5;
    TLinkLabel* Label6;
    QPushButton* BitBtn1;

    void Label5Click();
    void Label6Click();
    void BitBtn1Click();

private:
    void CreateComponents();

    TOpenLink openLink_;
};

}  // namespace brinvale
