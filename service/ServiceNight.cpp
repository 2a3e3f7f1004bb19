#include "ServiceNight.h"

#include <utility>

namespace vesperkeep {

TServiceNight::TServiceNight(TCoreServices services, TEventTimers& timers, TServiceManager& manager)
    : Services(services), Manager(manager), Night(services, timers) {
    Night.WatchRecords([this](const TNightRecord& record) {
        Status.Seen(record, Services.Clock.Today(), Services.Clock.CurrentTimeOfDay());
        if (record.Event == TNightEvent::ArchiveStarted)
            Archiving = record;
        if (!EndsTheArchive(record.Event))
            return;
        Archiving.reset();
        if (!EndAfterArchive)
            return;
        Night.ProgramEnds(Ending);
        std::exchange(EndAfterArchive, nullptr)();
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

void TServiceNight::StopRequested(const std::string& why, const TProgramEnding& ending,
                                  std::function<void()> end) {
    if (EndAfterArchive || !Archiving) {
        EndAfterArchive = nullptr;
        Stopping(why);
        Night.ProgramEnds(ending);
        end();
        return;
    }
    EndAfterArchive = std::move(end);
    Ending = ending;
    TNightRecord record;
    record.Event = TNightEvent::ServiceStopping;
    record.Archive = Archiving->Archive;
    record.ProcessIds = Archiving->ProcessIds;
    if (ending.Cause == TEndingCause::Signal)
        record.Signal = ending.Signal;
    const std::string process =
        record.ProcessIds.empty() ? "" : " (process " + std::to_string(record.ProcessIds[0]) + ")";
    record.Message = why + " 7-Zip" + process + " is still making the archive " +
                     Archiving->Archive +
                     ": the service waits for it to end and records the archive, then ends. Past "
                     "the service manager's time limit for a stop, 7-Zip is ended and the "
                     "archive is not made.";
    Services.Log.Record(record);
    Manager.Stopping(why + " Waiting for 7-Zip to finish " + Archiving->Archive + ".");
}

std::string TServiceNight::StatusText() {
    return Status.Text(Night, Night.RegionalSettings(), Services.Clock.CurrentTimeOfDay());
}

} // namespace vesperkeep
