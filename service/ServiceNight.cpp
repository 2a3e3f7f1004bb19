/*
 * Runs the service's night and keeps the service manager informed. Every record of the night
 * updates the status and tracks the archive being made. Once Start has sent READY, each handler
 * ends with a fresh status, and a timer on the event loop tells the manager the loop is alive. A
 * stop that arrives while an archive is being made waits for that archive's end record, then ends.
 */
#include "ServiceNight.h"

#include "scheduler/CheckCommand.h"
#include "scheduler/NightState.h"
#include "settings/BackupSettings.h"

#include <ctime>
#include <utility>

namespace vesperkeep {

TServiceNight::TServiceNight(TCoreServices services, TEventTimers& timers, TServiceManager& manager)
    : Services(services), Manager(manager), Night(services, timers) {
    Night.WatchRecords([this](const TNightRecord& record) {
        Status.Seen(record, Services.Clock.Today(), Services.Clock.CurrentTimeOfDay());
        // The archive's start record is kept so that a stop can name the archive and its process
        // ids.
        if (record.Event == TNightEvent::ArchiveStarted)
            Archiving = record;
        if (!EndsTheArchive(record.Event))
            return;
        Archiving.reset();
        if (!EndAfterArchive)
            return;
        Night.ProgramEnds(Ending);
        // The waiting stop is cleared before it is called, so it runs only once, and a later
        // request finds nothing waiting.
        std::exchange(EndAfterArchive, nullptr)();
    });
    Night.AfterEachHandler([this] {
        // Steps run before Start sends READY tell the manager nothing; Ready carries the first
        // status.
        if (Started)
            Manager.Status(StatusText());
    });
    // On the event loop, so a loop that hangs stops saying it is alive and is restarted.
    const std::chrono::milliseconds alive = Manager.AlivePeriod();
    // A zero period means no one watches the loop, so no timer is made.
    if (alive.count() > 0) {
        AliveTimer = timers.NewTimer(alive, [this] { Manager.Alive(); });
        AliveTimer->Start();
    }
}

namespace {

// "2026-12-14 01:00:43" on the local clock, or nothing where the system cannot tell.
std::string LocalMoment(std::int64_t unixSeconds) {
    const auto time = static_cast<std::time_t>(unixSeconds);
    const std::tm* local = std::localtime(&time);
    char text[32] = {};
    // localtime gives null for a time it cannot convert, and strftime gives zero when the text
    // does not fit; either way the moment is empty.
    if (!local || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local) == 0)
        return {};
    return text;
}

} // namespace

void TServiceNight::ReadEarlierNight() {
    // The service starts each morning after the night's power-off: what it remembers of the
    // night before is the state the archive step wrote.
    const std::string settings = Services.Files.FullPath(std::string(SettingsFileName));
    const std::optional<std::string> text =
        Services.Files.ReadSmallFile(StateFilePath(Services.Files, settings));
    const std::optional<TNightState> state = text ? ParseState(*text) : std::nullopt;
    if (!state || state->LastNightText.empty())
        return;
    // Only the first line is shown, and its final period is dropped so the moment can follow:
    // "Archive made." becomes "Archive made (moment)".
    std::string night = state->LastNightText.substr(0, state->LastNightText.find('\n'));
    if (!night.empty() && night.back() == '.')
        night.pop_back();
    const std::string moment = LocalMoment(state->LastNightTime);
    Status.SetEarlierNight(moment.empty() ? night : night + " (" + moment + ")");
}

void TServiceNight::Start() {
    // The earlier night is read first, so the first status the manager gets already shows it.
    ReadEarlierNight();
    Night.Start();
    Started = true;
    Manager.Ready(StatusText());
}

void TServiceNight::Stopping(const std::string& why) {
    Manager.Stopping(why + " " + StatusText());
}

void TServiceNight::StopRequested(const std::string& why, const TProgramEnding& ending,
                                  std::function<void()> end) {
    // The stop ends at once when no archive is running or a stop is already waiting; clearing the
    // waiting stop keeps the archive's end from calling it a second time.
    if (EndAfterArchive || !Archiving) {
        EndAfterArchive = nullptr;
        Stopping(why);
        Night.ProgramEnds(ending);
        end();
        return;
    }
    // Otherwise the stop and its ending are kept until the watcher sees the record that ends the
    // archive.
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
    // The wait is recorded through the log itself, with the archive and its process ids, before
    // the manager is told.
    Services.Log.Record(record);
    Manager.Stopping(why + " Waiting for 7-Zip to finish " + Archiving->Archive + ".");
}

std::string TServiceNight::StatusText() {
    return Status.Text(Night, Night.RegionalSettings(), Services.Clock.CurrentTimeOfDay());
}

} // namespace vesperkeep
