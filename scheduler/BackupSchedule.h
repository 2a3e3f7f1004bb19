#pragma once

#include "ArchiveName.h"
#include "CoreServices.h"
#include "ScheduleWindow.h"
#include "settings/RegionalSettings.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vesperkeep {

// The longest the archive waits for the stop command to end; past it the archive is made all the
// same, with a warning that the stop command was still running.
constexpr std::chrono::minutes StopCommandLongestWait{10};

// How the program itself comes to its end, as a front end learns it.
enum class TEndingCause {
    WindowClosed, // the operator closed the window
    Signal,       // a POSIX signal asked it to end (SIGTERM, SIGINT, SIGHUP)
    SessionEnd,   // the user's session ends (sign-out, shutdown)
    ServiceStop,  // the service manager stopped it
};
struct TProgramEnding {
    TEndingCause Cause = TEndingCause::WindowClosed;
    int Signal = 0; // its number, for TEndingCause::Signal
};

// 7-Zip while it runs: what the shutdown check and a sign-out need to know of it.
struct TArchiverRun {
    std::int64_t ProcessId = 0;
    std::chrono::milliseconds Running{0};
    std::string Archive; // the archive's full path
};

// The backup side of the schedule: the minute check that stops the database at the backup time,
// the archive step once the stop command has ended (five seconds after its start at the
// earliest), and the two double-click shortcuts. Every step leaves a record in the night's log,
// and the end of each started program is watched. One backup runs at a time.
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

    // What the power-off waits for: 7-Zip running, or the stop command running (or the archive
    // step still to come) before the archive has started. A stop command that outlives its
    // archive holds nothing.
    bool NightWorkRunning() const;
    std::optional<TArchiverRun> ArchiverRunning() const;

    // Records the program's end, once, with what it leaves running; nothing is ended.
    void RecordProgramEnd(const TProgramEnding& ending);
    // A sign-out or shutdown that can wait asks whether it may go on: not while 7-Zip runs,
    // which it would end partway through the archive. A hold is recorded.
    bool SessionEndMustWait();

private:
    enum class TProgramKind { StopCommand, Archiver };
    // A program this schedule started and has not yet seen end.
    struct TRunningProgram {
        TProgramKind Kind = TProgramKind::StopCommand;
        unsigned Ticket = 0; // tells two runs apart whatever ids the system gives
        std::int64_t ProcessId = 0;
        std::chrono::milliseconds StartedAt{0}; // on the steady clock
        std::string CommandLine;
        std::string Archive;           // the file 7-Zip writes or tests, under its unfinished name
        TArchiveNames Names;           // the archive's, for 7-Zip
        bool Testing = false;          // 7-Zip tests what it wrote
        std::int64_t WriteSeconds = 0; // how long writing took, for the test
        bool Warnings = false;         // 7-Zip wrote it with warnings
    };

    // A double-click neither looks back to the previous check nor becomes the one a later check
    // looks back to: the operator asks about this moment, and once the periodic check is off the
    // last reading may be hours old.
    void RunBackupCheck(bool periodic);
    // From a check (`byOperator` false) or a double-click: refused while the last backup runs.
    void RunStopCommandAndArmArchive(bool byOperator);
    bool BackupRunning() const;
    // Timer4 is armed with the stop command and goes off at the archive step.
    bool ArchiveStepToCome() const;
    void StopCommandEnded(unsigned ticket, const TProgramEnd& end);
    void StartArchive();
    void ArchiveEnded(unsigned ticket, const TProgramEnd& end);
    // 7-Zip tests what it wrote; only a passed test gives the archive its name.
    void StartArchiveTest(TRunningProgram written);
    void ArchiveTestEnded(unsigned ticket, const TProgramEnd& end);
    // The night ends without a tested archive: recorded, remembered for monitors, and shown.
    [[noreturn]] void FailNight(TNightRecord record);
    const TRunningProgram* Running(TProgramKind kind) const;
    TRunningProgram Forget(unsigned ticket);
    std::int64_t SecondsSince(std::chrono::milliseconds startedAt) const;
    std::string RunningText() const;
    std::vector<std::int64_t> RunningProcessIds() const;
    void Record(TNightEvent event, std::string message);
    void Record(TNightRecord record);

    TScheduleWindow& Window;
    TCoreServices Services;
    const TRegionalSettings& Regional;
    std::optional<TTimeOfDay> PreviousCheckReading; // of the last periodic check
    std::vector<TRunningProgram> Programs;
    unsigned NextTicket = 1;
    int Timer4Firings = 0;              // since Timer4 was last armed
    bool WaitingForStopCommand = false; // Timer4 has fired and waits for the stop command's end
    std::set<std::string> RecordedCheckFailures;
    bool EndRecorded = false;
};

} // namespace vesperkeep
