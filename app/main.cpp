#include "scheduler/CommandLine.h"
#include "scheduler/PowerOff.h"
#include "settings/Clock.h"
#include "ui/Application.h"
#include "ui/ErrorDisplay.h"
#include "ui/PlatformChoice.h"
#include "ui/fmMain.h"

#include <QApplication>

#include <clocale>
#include <memory>

int main(int argc, char* argv[]) {
    // Texts, times and numbers follow the user's locale. Qt sets it itself on Unix only.
    std::setlocale(LC_ALL, "");
    vesperkeep::ApplyPlatformChoice();
    QApplication application(argc, argv);
    vesperkeep::SetUpApplication(application);

    vesperkeep::TSystemClock clock;
    vesperkeep::TSystemLauncher launcher;
    const std::unique_ptr<vesperkeep::TPowerOff> powerOff = vesperkeep::SystemPowerOff();
    vesperkeep::TQtMessageBoxes messageBoxes;
    vesperkeep::TMain Main(clock, launcher, *powerOff, messageBoxes);
    QObject::connect(&Main, &vesperkeep::TMain::Closed, &application, &QApplication::quit);
    Main.show();
    return application.exec();
}
