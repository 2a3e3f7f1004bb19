#pragma once

#include "ArchiveName.h"
#include "CoreServices.h"
#include "ScheduleWindow.h"
#include "settings/RegionalSettings.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vesperkeep {

// The longest the archive waits for the stop command to end; past it the archive is made all the
// same, with a warning that the stop command was still running.
constexpr std::chrono::minutes StopCommandLongestWait{10};

// The backup side of the schedule: the minute check that stops the database at the backup time,
// the archive step once the stop command has ended (five seconds after its start at the
// earliest), and the two double-click shortcuts. Every step leaves a record in the night's log,
// and the end of each started program is watched.
class TBackupSchedule {
public:
    TBackupSchedule(TScheduleWindow& window, TCoreServices services,
                    const TRegionalSettings& regional);

    // The backup check: starts the backup when the clock lies within two minutes from the backup
    // time, or when it went forward past the backup time since the previous check and now lies
    // less than an hour after it. The first check after start has no previous one.
    void Timer3Timer();
    // The archive step: waits, firing again every five seconds, while a stop command still runs
    // and the longest wait has not passed; then the archiver with the archive name as one word,
    // whatever bytes it holds (the operator cannot quote it, since the stamp is appended to line
    // 2), then the source as the operator wrote it, which may list several paths or quote them.
    void Timer4Timer();
    void Edit1DblClick(); // the backup check at once, for this moment only
    void Edit6DblClick(); // the stop command at once, then the archive step

    // From the start of a stop command until the archiver it leads to has ended: the power-off
    // waits for this.
    bool NightWorkRunning() const;

private:
    // A double-click neither looks back to the previous check nor becomes the one a later check
    // looks back to: the operator asks about this moment, and once the periodic check is off the
    // last reading may be hours old.
    void RunBackupCheck(bool periodic);
    void RunStopCommandAndArmArchive();
    void StopCommandEnded(const std::string& commandLine, const TProgramEnd& end);
    void StartArchive();
    void ArchiveEnded(const TArchiveNames& names, TTimeOfDay startedAt, const TProgramEnd& end);
    // 7-Zip tests what it wrote; only a passed test gives the archive its name.
    void StartArchiveTest(const TArchiveNames& names, std::int64_t writeSeconds, bool warnings);
    void ArchiveTestEnded(const TArchiveNames& names, std::int64_t writeSeconds, bool warnings,
                          TTimeOfDay startedAt, const TProgramEnd& end);
    // The night ends without a tested archive: what 7-Zip left keeps a name that says so.
    [[noreturn]] void FailNight(TNightEvent event, const std::string& message,
                                const std::string& archive, const TProgramEnd* end);
    void Record(TNightEvent event, std::string message, const std::string& archive = {},
                const TProgramEnd* end = nullptr);

    TScheduleWindow& Window;
    TCoreServices Services;
    const TRegionalSettings& Regional;
    std::optional<TTimeOfDay> PreviousCheckReading; // of the last periodic check
    int StopCommandsRunning = 0;
    int ArchivesRunning = 0;
    int Timer4Firings = 0;              // since Timer4 was last armed
    bool WaitingForStopCommand = false; // Timer4 has fired and waits for the stop command's end
};

} // namespace vesperkeep
