// The main window with its dialogs answered by the test instead of a user.
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QTableWidget>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "app/UnitMain.h"

namespace brinvale::testing {

class TTestMainForm : public TMainForm {
public:
    using TMainForm::TMainForm;

    // The answers.
    QStringList FilesToChoose;
    QString DirectoryToChoose;
    bool Answer = false;
    // The real shell "open" with this viewer program, instead of writing the target down.
    bool RealShell = false;
    std::string Launcher;

    // What the window asked, showed and opened. Messages are "kind|text|caption".
    std::vector<std::string> Questions;
    std::vector<std::string> Messages;
    std::vector<std::u16string> Opened;
    // With the real shell: how many opens have their answer (or gave up waiting for it).
    int ShellAnswers = 0;
    int Terminations = 0;
    int Beeps = 0;
    // Runs while a message box is shown, as the box's own event loop would.
    std::function<void(const QString& Text)> WhileShown;

protected:
    QStringList ExecuteOpenDialog() override { return FilesToChoose; }
    QString SelectDirectory() override { return DirectoryToChoose; }
    bool Confirm(const QString& Text) override {
        Questions.push_back(Text.toStdString());
        return Answer;
    }
    void ShowMessageBox(TMessageKind Kind, const QString& Text, const QString& Caption) override {
        static const char* const kinds[] = {"Plain", "Information", "Warning", "Error"};
        Messages.push_back(std::string(kinds[static_cast<int>(Kind)]) + "|" + Text.toStdString() + "|" +
                           Caption.toStdString());
        if (WhileShown) WhileShown(Text);
    }
    void Beep() override { ++Beeps; }
    void OpenWithShell(std::u16string_view Target, std::function<void()> Then) override {
        if (RealShell) {
            return TMainForm::OpenWithShell(Target, [this, Then = std::move(Then)] {
                ++ShellAnswers;
                if (Then) Then();
            });
        }
        Opened.emplace_back(Target);
        if (Then) Then();
    }
    std::string ShellLauncher() const override { return Launcher; }
    void TerminateProgram() override { ++Terminations; }
    // A modal dialog is not run: the test sees which one was asked for and where it stood.
    int ExecuteModal(QDialog& Dialog) override {
        Shown.push_back(&Dialog);
        ShownAt.push_back(Dialog.pos());
        return QDialog::Rejected;
    }

public:
    std::vector<QDialog*> Shown;
    std::vector<QPoint> ShownAt;
};

// Rows as "caption|location|status".
inline std::vector<std::string> RowsOf(const TMainForm& form) {
    std::vector<std::string> rows;
    for (int row = 0; row < form.ListView1->rowCount(); ++row) {
        std::string text;
        for (int column = 0; column < 3; ++column) {
            const QTableWidgetItem* item = form.ListView1->item(row, column);
            text += (column ? "|" : "") + (item ? item->text().toStdString() : std::string("<none>"));
        }
        rows.push_back(text);
    }
    return rows;
}

inline int SelectedRow(const TMainForm& form) {
    const auto rows = form.ListView1->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.first().row() : -1;
}

// Runs the event loop until done() holds. The bound only turns a broken test into a failure instead of a
// hang; a working one returns as soon as the condition holds.
inline bool ProcessEventsUntil(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    QCoreApplication::processEvents();
    return true;
}

}  // namespace brinvale::testing
