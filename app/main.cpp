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

int main(int, char*[]) {
    // Texts, times and numbers follow the user's locale. Qt sets it itself on Unix only.
    std::setlocale(LC_ALL, "");
    // The settings file is the whole configuration: Qt is given the program's name and nothing
    // the command line holds, so no option of its own (-platform, -stylesheet, -reverse, ...)
    // can change or stop the program. Qt keeps these for the application's lifetime.
    static char programName[] = "vesperkeep";
    static char* qtArgv[] = {programName, nullptr};
    static int qtArgc = 1;
    vesperkeep::ApplyPlatformChoice();
    QApplication application(qtArgc, qtArgv);
    vesperkeep::SetUpApplication(application);

    vesperkeep::TSystemClock clock;
    vesperkeep::TSystemLauncher launcher;
    const std::unique_ptr<vesperkeep::TPowerOff> powerOff = vesperkeep::SystemPowerOff();
    vesperkeep::TQtMessageBoxes messageBoxes;
    vesperkeep::TMain Main(clock, launcher, *powerOff, messageBoxes);
    QObject::connect(&Main, &vesperkeep::TMain::Closed, &application, &QApplication::quit);
    Main.Open();
    return application.exec();
}
