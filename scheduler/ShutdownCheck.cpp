#include "ShutdownCheck.h"

#include "settings/TimeOfDay.h"

#include <utility>

namespace vesperkeep {

TShutdownCheck::TShutdownCheck(TScheduleWindow& window, TCoreServices services,
                               const TRegionalSettings& regional, const TBackupSchedule& backup)
    : Window(window), Services(services), Regional(regional), Backup(backup) {}

void TShutdownCheck::Timer2Timer() {
    // Both bounds are excluded, and the window never runs past midnight: a not-shutdown-after
    // time at or before the shutdown time switches the shutdown off.
    const TTimeOfDay shutdownTime = ParseTimeOfDay(Window.FieldText(TField::Edit2), Regional);
    if (ToMilliseconds(Services.Clock.CurrentTimeOfDay()) <= ToMilliseconds(shutdownTime))
        return;
    // Parsed only once the shutdown time has passed.
    const TTimeOfDay notAfterTime = ParseTimeOfDay(Window.FieldText(TField::Edit5), Regional);
    if (ToMilliseconds(Services.Clock.CurrentTimeOfDay()) >= ToMilliseconds(notAfterTime))
        return;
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

void TShutdownCheck::Record(TNightEvent event, std::string message) {
    TNightRecord record;
    record.Event = event;
    record.Message = std::move(message);
    Services.Log.Record(record);
}

} // namespace vesperkeep
