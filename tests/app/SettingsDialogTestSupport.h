// The settings dialog with its message boxes, colour dialog and beep answered by the test.
#pragma once

#include <QComboBox>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/UnitSettings.h"

namespace brinvale::testing {

class TTestFormSettings : public TFormSettings {
public:
    using TFormSettings::TFormSettings;

    std::optional<TColor> ColorToChoose;
    // What the dialog showed: "text|caption".
    std::vector<std::string> Messages;
    int Beeps = 0;

    // Shows the dialog as the main window does and waits for its activation.
    void Open() {
        PageNumbersEnabled = false;
        show();
        // A busy machine may take its time; the bound only turns a broken test into a failure.
        QTest::qWaitFor([this] { return PageNumbersEnabled; }, 60000);
    }

protected:
    void ShowMessageBox(QMessageBox::Icon, const QString& Text, const QString& Caption) override {
        Messages.push_back(Text.toStdString() + "|" + Caption.toStdString());
    }
    std::optional<TColor> ChooseColor(TColor) override { return ColorToChoose; }
    void Beep() override { ++Beeps; }
};

// Replaces a field's text as a user would: select everything, then type over it (or delete it).
inline void TypeInto(QWidget* Field, const QString& Text) {
    QTest::keyClick(Field, Qt::Key_A, Qt::ControlModifier);
    if (Text.isEmpty()) QTest::keyClick(Field, Qt::Key_Backspace);
    QTest::keyClicks(Field, Text);
}

// Whether the preview shows drawn text: its sample lines in black.
inline bool RendererDrawsText(const QImage& Preview) {
    for (int y = 0; y < Preview.height(); ++y)
        for (int x = 0; x < Preview.width(); ++x)
            if (qGray(Preview.pixel(x, y)) < 64) return true;
    return false;
}

}  // namespace brinvale::testing
