#include "ServiceNight.h"

namespace vesperkeep {

TServiceNight::TServiceNight(TCoreServices services, TEventTimers& timers, TServiceManager& manager)
    : Services(services), Manager(manager), Night(services, timers) {
    Night.WatchRecords([this](const TNightRecord& record) {
        Status.Seen(record, Services.Clock.Today(), Services.Clock.CurrentTimeOfDay());
    });
    Night.AfterEachHandler([this] {
        if (Started)
            Manager.Status(StatusText());
    });
    // On the event loop, so a loop that hangs stops saying it is alive and is restarted.
    const std::chrono::milliseconds alive = Manager.AlivePeriod();
    if (alive.count() > 0) {
        AliveTimer = timers.NewTimer(alive, [this] { Manager.Alive(); });
        AliveTimer->Start();
    }
}

void TServiceNight::Start() {
    Night.Start();
    Started = true;
    Manager.Ready(StatusText());
}

void TServiceNight::Stopping(const std::string& why) {
    Manager.Stopping(why + " " + StatusText());
}

std::string TServiceNight::StatusText() {
    return Status.Text(Night, Night.RegionalSettings(), Services.Clock.CurrentTimeOfDay());
}

} // namespace vesperkeep
