#include "ShutdownCheck.h"

#include "settings/Errors.h"
#include "settings/TimeOfDay.h"

#include <utility>

namespace vesperkeep {

TShutdownCheck::TShutdownCheck(TScheduleWindow& window, TCoreServices services,
                               const TRegionalSettings& regional, const TBackupSchedule& backup)
    : Window(window), Services(services), Regional(regional), Backup(backup) {}

void TShutdownCheck::Timer2Timer() {
    // Both bounds are excluded, and the window never runs past midnight: a not-shutdown-after
    // time at or before the shutdown time switches the shutdown off.
    const TTimeOfDay shutdownTime = FieldTime(TField::Edit2, "Shutdown Time");
    if (ToMilliseconds(Services.Clock.CurrentTimeOfDay()) <= ToMilliseconds(shutdownTime))
        return;
    // Parsed only once the shutdown time has passed.
    const TTimeOfDay notAfterTime = FieldTime(TField::Edit5, "Not Shutdown after Time");
    if (ToMilliseconds(Services.Clock.CurrentTimeOfDay()) >= ToMilliseconds(notAfterTime)) {
        WindowClosed();
        return;
    }
    // A forced power-off would end 7-Zip in the middle of the archive, or archive a database
    // that is still stopping; the next check asks again, under the same window.
    if (Backup.NightWorkRunning()) {
        if (!std::exchange(PutOffRecorded, true))
            Record(TNightEvent::PowerOffPutOff,
                   "The power-off is put off while the backup is still running; the next check "
                   "asks again.");
        return;
    }
    PutOffRecorded = false;
    Record(TNightEvent::PowerOffRequested, "The power-off was requested.");
    // A refusal is recorded; the timer stays on and the next check asks again.
    Services.PowerOff.PowerOffComputer([this](const std::string& reason) {
        Record(TNightEvent::PowerOffRefused, "The power-off was refused: " + reason);
    });
}

TTimeOfDay TShutdownCheck::FieldTime(TField field, const char* name) {
    try {
        return ParseTimeOfDay(Window.FieldText(field), Regional);
    } catch (const EConvertError& error) {
        // The box comes at every check; the record once for each text.
        if (RecordedCheckFailures.insert(error.Message()).second)
            Record(TNightEvent::ShutdownCheckFailed,
                   std::string("The shutdown check cannot read the ") + name + ": " +
                       error.Message() +
                       ". The computer is not powered off until the field holds a valid time.");
        throw;
    }
}

void TShutdownCheck::WindowClosed() {
    // A 7-Zip that hangs (on a network folder that does not answer) would keep the computer on
    // all night with one line said: its state is told once the window it held has closed. It
    // is not ended: it may yet finish, and the archive is the operator's to judge.
    const std::optional<TArchiverRun> archiver = Backup.ArchiverRunning();
    if (!archiver) {
        StillRunningRecorded = false;
        return;
    }
    if (!PutOffRecorded || std::exchange(StillRunningRecorded, true))
        return;
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(archiver->Running);
    TNightRecord record;
    record.Event = TNightEvent::ArchiveStillRunning;
    record.Message = "7-Zip (process " + std::to_string(archiver->ProcessId) +
                     ") is still making the archive " + archiver->Archive + " after " +
                     std::to_string(minutes.count()) +
                     " minutes, and the shutdown window has closed: the computer stays on. "
                     "Nothing is ended; if 7-Zip hangs (a network folder that does not answer), "
                     "end it and check the archive.";
    record.Archive = archiver->Archive;
    record.ProcessIds = {archiver->ProcessId};
    record.Seconds = std::chrono::duration_cast<std::chrono::seconds>(
                         archiver->Running + std::chrono::milliseconds(500))
                         .count();
    Services.Log.Record(record);
}

void TShutdownCheck::Record(TNightEvent event, std::string message) {
    RecordStep(Services.Log, event, std::move(message));
}

} // namespace vesperkeep
