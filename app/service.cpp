#include "scheduler/CommandLine.h"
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

#include <glib-unix.h>
#include <glib.h>

#include <array>
#include <clocale>
#include <csignal>
#include <memory>
#include <string>

namespace {

// SIGTERM, SIGINT and SIGHUP, handled on the event loop, never inside a signal handler.
class TEndSignals {
public:
    TEndSignals(GMainLoop* loop, vesperkeep::TServiceNight& night) : Loop(loop), Night(night) {
        for (std::size_t i = 0; i < Watches.size(); ++i)
            Watches[i] = {this, Numbers[i], g_unix_signal_add(Numbers[i], &Arrived, &Watches[i])};
    }
    ~TEndSignals() {
        for (const TWatch& watch : Watches)
            g_source_remove(watch.Source);
    }
    TEndSignals(const TEndSignals&) = delete;
    TEndSignals& operator=(const TEndSignals&) = delete;

private:
    struct TWatch {
        TEndSignals* Owner = nullptr;
        int Signal = 0;
        guint Source = 0;
    };

    static gboolean Arrived(gpointer data) {
        const auto& watch = *static_cast<TWatch*>(data);
        GMainLoop* loop = watch.Owner->Loop;
        watch.Owner->Night.StopRequested("Stopping on signal " + std::to_string(watch.Signal) + ".",
                                         watch.Signal, [loop] { g_main_loop_quit(loop); });
        return G_SOURCE_CONTINUE;
    }

    static constexpr std::array<int, 3> Numbers{SIGTERM, SIGINT, SIGHUP};
    GMainLoop* Loop;
    vesperkeep::TServiceNight& Night;
    std::array<TWatch, 3> Watches{};
};

} // namespace

// The night as a systemd service: no window, no display, no Qt. It reads dbbkcfg.txt from its
// working folder (the unit's WorkingDirectory) and takes no argument.
int main(int, char*[]) {
    std::setlocale(LC_ALL, "");
    const std::unique_ptr<vesperkeep::TNightLog> log = vesperkeep::SystemNightLog();
    const std::unique_ptr<vesperkeep::TServiceManager> manager = vesperkeep::SystemServiceManager();
    // One program per settings file, whether the service or a tray program holds it.
    const vesperkeep::TSettingsFileClaim claim{std::string(vesperkeep::SettingsFileName)};
    if (claim.HeldElsewhere()) {
        vesperkeep::TNightRecord record;
        record.Event = vesperkeep::TNightEvent::AlreadyRunning;
        record.Message = vesperkeep::AlreadyRunningText(claim.Path());
        log->Record(record);
        manager->Stopping(record.Message);
        // Its own status, which the unit does not restart on: a restart would meet the same.
        return 2;
    }

    vesperkeep::TSystemClock clock;
    vesperkeep::TSystemLauncher launcher;
    const std::unique_ptr<vesperkeep::TPowerOff> powerOff = vesperkeep::SystemPowerOff();
    vesperkeep::TSystemFiles files;
    const std::unique_ptr<vesperkeep::TEventTimers> timers = vesperkeep::SystemEventTimers();
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    {
        vesperkeep::TServiceNight night({clock, launcher, *powerOff, *log, files}, *timers,
                                        *manager);
        const TEndSignals signals(loop, night);
        night.Start();
        g_main_loop_run(loop);
    }
    g_main_loop_unref(loop);
    return 0;
}
