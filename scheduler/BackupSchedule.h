#pragma once

#include "CommandLine.h"
#include "ScheduleWindow.h"
#include "settings/Clock.h"
#include "settings/RegionalSettings.h"

#include <optional>
#include <string>

namespace vesperkeep {

// The backup side of the schedule: the minute check that stops the database at the backup time,
// the archive step five seconds later, and the two double-click shortcuts.
class TBackupSchedule {
public:
    TBackupSchedule(TScheduleWindow& window, TClock& clock, TLauncher& launcher,
                    const TRegionalSettings& regional);

    // The backup check: starts the backup when the clock lies within two minutes from the backup
    // time, or when it went forward past the backup time since the previous check and now lies
    // less than an hour after it. The first check after start has no previous one.
    void Timer3Timer();
    // The archive step: the archiver with the archive name as one word, whatever bytes it holds
    // (the operator cannot quote it, since the stamp is appended to line 2), then the source as
    // the operator wrote it, which may list several paths or quote them.
    void Timer4Timer();
    void Edit1DblClick(); // the backup check at once, for this moment only
    void Edit6DblClick(); // the stop command at once, then the archive step

private:
    // A double-click neither looks back to the previous check nor becomes the one a later check
    // looks back to: the operator asks about this moment, and once the periodic check is off the
    // last reading may be hours old.
    void RunBackupCheck(bool periodic);
    void RunStopCommandAndArmArchive();

    TScheduleWindow& Window;
    TClock& Clock;
    TLauncher& Launcher;
    const TRegionalSettings& Regional;
    std::optional<TTimeOfDay> PreviousCheckReading; // of the last periodic check
};

} // namespace vesperkeep
