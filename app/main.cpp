// The program: the main window, kept until it closes. It takes no command line.
#include <QApplication>

#include "app/UnitMain.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Brinvale Larkspan");
    brinvale::TMainForm mainForm;
    mainForm.show();
    return QApplication::exec();
}
