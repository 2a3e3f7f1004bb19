// The floor the program is measured against: its window as the form lays it out, with the same
// controls, picture and icon, and the caption, frame buttons, place, size, colours and font the
// program's window takes (ui/MainWindowLook.h), and nothing else: no settings, no schedule, no
// tray, no message boxes. Two timers with the periods of the program's idle checks fire into
// empty handlers, so the floor wakes as often as any window that keeps such timers must.
#include "ui/MainWindowLook.h"
#include "ui_fmMain.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <QWidget>

#include <chrono>

int main(int argc, char* argv[]) {
    using namespace std::chrono_literals;
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vesperkeep/vesperkeep.ico")));
    QWidget window;
    Ui::TMain form;
    form.setupUi(&window);
    vesperkeep::ApplyMainWindowLook(window, *form.Label7);

    QTimer minute;
    QTimer fiveMinutes;
    QObject::connect(&minute, &QTimer::timeout, [] {});
    QObject::connect(&fiveMinutes, &QTimer::timeout, [] {});
    minute.start(60s);
    fiveMinutes.start(300s);

    window.show();
    return application.exec();
}
