#include "app/CheckEntry.h"
#include "scheduler/CheckCommand.h"
#include "scheduler/CommandLine.h"
#include "scheduler/EndSignals.h"
#include "scheduler/Files.h"
#include "scheduler/NightLog.h"
#include "scheduler/NightStart.h"
#include "scheduler/PowerOff.h"
#include "settings/BackupSettings.h"
#include "settings/Clock.h"
#include "settings/SettingsFileClaim.h"
#include "ui/Application.h"
#include "ui/ErrorDisplay.h"
#include "ui/PlatformChoice.h"
#include "ui/fmMain.h"

#include <QApplication>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    // The check for monitors runs before any Qt object exists, so it needs no display. Without
    // --check no argument is read.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (vesperkeep::AsksForCheck(arguments))
        return vesperkeep::RunCheckEntry(arguments);

    // Texts, times and numbers follow the user's locale. Qt sets it itself on Unix only.
    std::setlocale(LC_ALL, "");
    // The settings file is the whole configuration: Qt is given the program's name and nothing
    // the command line holds, so no option of its own (-platform, -stylesheet, -reverse, ...)
    // can change or stop the program. Qt keeps these for the application's lifetime.
    static char programName[] = "vesperkeep";
    static char* qtArgv[] = {programName, nullptr};
    static int qtArgc = 1;
    vesperkeep::ApplyPlatformChoice();
    // The started programs are watched from GLib's default main context, which only Qt's GLib
    // event dispatcher runs: without it no end would ever be reported, and the power-off would
    // wait for a backup that never ends.
    unsetenv("QT_NO_GLIB");
    QApplication application(qtArgc, qtArgv);
    vesperkeep::SetUpApplication(application);

    const std::unique_ptr<vesperkeep::TNightLog> log = vesperkeep::SystemNightLog();
    vesperkeep::TQtMessageBoxes messageBoxes;
    // A second program on the same settings file would run a second stop command and a second
    // archiver on the same archive: it says so and ends before it starts anything.
    const vesperkeep::TSettingsFileClaim claim{std::string(vesperkeep::SettingsFileName)};
    if (claim.HeldElsewhere()) {
        const std::string text = vesperkeep::AlreadyRunningText(claim.Path(), claim.Holder());
        vesperkeep::RecordStep(*log, vesperkeep::TNightEvent::AlreadyRunning, text);
        vesperkeep::TErrorDisplay(messageBoxes).ShowErrorAndWait(text);
        return 1;
    }
    // A claim that cannot be made at all is no sign of another copy: the night runs, and the
    // operator learns that nothing keeps a second copy away. The box waits for the event loop,
    // so the timers run behind it.
    vesperkeep::TErrorDisplay claimDisplay(messageBoxes);
    if (!claim.Failure().empty()) {
        const std::string text = vesperkeep::ClaimFailedText(claim.Path(), claim.Failure());
        vesperkeep::RecordStep(*log, vesperkeep::TNightEvent::ClaimFailed, text);
        claimDisplay.ShowError(text);
    }

    vesperkeep::TSystemClock clock;
    vesperkeep::TSystemLauncher launcher;
    const std::unique_ptr<vesperkeep::TPowerOff> powerOff = vesperkeep::SystemPowerOff();
    vesperkeep::TSystemFiles files;
    vesperkeep::TMain Main({clock, launcher, *powerOff, *log, files}, messageBoxes);
    QObject::connect(&Main, &vesperkeep::TMain::Closed, &application, &QApplication::quit);
    // systemctl, kill, Ctrl+C and a closed terminal end the program as closing its window does,
    // from the event loop, once its end is recorded with what it leaves running.
    bool ending = false;
    const vesperkeep::TEndSignalWatch endSignals([&](int signal) {
        ending = true;
        Main.ProgramEnds({vesperkeep::TEndingCause::Signal, signal});
        application.quit();
    });
    Main.Open();
    // A signal that came while the box at start was open ended only the box's own loop.
    if (ending)
        return 0;
    return application.exec();
}
