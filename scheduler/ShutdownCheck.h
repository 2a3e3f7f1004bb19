#pragma once

#include "BackupSchedule.h"
#include "CoreServices.h"
#include "ScheduleWindow.h"
#include "settings/RegionalSettings.h"

#include <set>
#include <string>

namespace vesperkeep {

// The five-minute check that forces a power-off while the clock lies strictly between the
// shutdown time and the not-shutdown-after time of the same day, unless the night's backup is
// still running: then it asks again at its next check.
class TShutdownCheck {
public:
    TShutdownCheck(TScheduleWindow& window, TCoreServices services,
                   const TRegionalSettings& regional, const TBackupSchedule& backup);

    void Timer2Timer();

private:
    TTimeOfDay FieldTime(TField field, const char* name);
    void WindowClosed();
    void Record(TNightEvent event, std::string message);

    TScheduleWindow& Window;
    TCoreServices Services;
    const TRegionalSettings& Regional;
    const TBackupSchedule& Backup;
    bool PutOffRecorded = false;       // for the backup now running
    bool StillRunningRecorded = false; // for the 7-Zip now running
    std::set<std::string> RecordedCheckFailures;
};

} // namespace vesperkeep
