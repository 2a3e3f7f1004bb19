#include "scheduler/CommandLine.h"
#include "scheduler/EndSignals.h"
#include "scheduler/Files.h"
#include "scheduler/NightLog.h"
#include "scheduler/NightStart.h"
#include "scheduler/PowerOff.h"
#include "service/EventTimer.h"
#include "service/ServiceManager.h"
#include "service/ServiceNight.h"
#include "settings/BackupSettings.h"
#include "settings/Clock.h"
#include "settings/SettingsFileClaim.h"

#include <glib.h>

#include <clocale>
#include <memory>
#include <string>

// The night as a systemd service: no window, no display, no Qt. It reads dbbkcfg.txt from its
// working folder (the unit's WorkingDirectory) and takes no argument.
int main(int, char*[]) {
    std::setlocale(LC_ALL, "");
    const std::unique_ptr<vesperkeep::TNightLog> log = vesperkeep::SystemNightLog();
    const std::unique_ptr<vesperkeep::TServiceManager> manager = vesperkeep::SystemServiceManager();
    // One program per settings file, whether the service or a tray program holds it.
    const vesperkeep::TSettingsFileClaim claim{std::string(vesperkeep::SettingsFileName)};
    if (claim.HeldElsewhere()) {
        const std::string text = vesperkeep::AlreadyRunningText(claim.Path(), claim.Holder());
        vesperkeep::RecordStep(*log, vesperkeep::TNightEvent::AlreadyRunning, text);
        manager->Stopping(text);
        // Its own status, which the unit does not restart on: a restart would meet the same.
        return 2;
    }
    // A claim that cannot be made at all is no sign of another copy: the night runs, and the
    // records say that nothing keeps a second copy away.
    if (!claim.Failure().empty())
        vesperkeep::RecordStep(*log, vesperkeep::TNightEvent::ClaimFailed,
                               vesperkeep::ClaimFailedText(claim.Path(), claim.Failure()));

    vesperkeep::TSystemClock clock;
    vesperkeep::TSystemLauncher launcher;
    const std::unique_ptr<vesperkeep::TPowerOff> powerOff = vesperkeep::SystemPowerOff();
    vesperkeep::TSystemFiles files;
    const std::unique_ptr<vesperkeep::TEventTimers> timers = vesperkeep::SystemEventTimers();
    // Made before the night, so it goes after it.
    const std::unique_ptr<GMainLoop, void (*)(GMainLoop*)> loop(g_main_loop_new(nullptr, FALSE),
                                                                g_main_loop_unref);
    vesperkeep::TServiceNight night({clock, launcher, *powerOff, *log, files}, *timers, *manager);
    // SIGTERM is how systemd stops the service: on the event loop, never in a handler.
    const vesperkeep::TEndSignalWatch endSignals([&night, &loop](int signal) {
        night.StopRequested("Stopping on signal " + std::to_string(signal) + ".",
                            {vesperkeep::TEndingCause::Signal, signal},
                            [&loop] { g_main_loop_quit(loop.get()); });
    });
    night.Start();
    g_main_loop_run(loop.get());
    return 0;
}
