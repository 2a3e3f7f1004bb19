#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesperkeep {

// Each step of the night that leaves a record. The numbers are the event ids in the Windows
// event log and stay as they are once released; operators filter on them.
enum class TNightEvent : unsigned {
    Started = 1,         // the settings folder, the backup time and the shutdown window
    NightCannotWork = 2, // what the check at start found, and how to mend it
    AlreadyRunning = 3,  // a second start on the same settings file, which ends at once
    LimitedRights = 4,   // started with an administrator's filtered token
    SettingsNotRead = 5, // the settings file is missing or refused: nothing is set up
    ClaimFailed = 6,     // the one-program-per-file claim could not be made, for another reason
                         // than another program holding it
    StopCommandStarted = 10,
    StopCommandNotStarted = 11,
    StopCommandEnded = 12,        // with code 0
    StopCommandFailed = 13,       // with another code, or by a signal
    StopCommandStillRunning = 14, // the archive is made all the same, after the longest wait
    ArchiveStarted = 20,
    ArchiverNotFound = 21,
    ArchiveNotStarted = 22,
    ArchiveMade = 23,
    ArchiveMadeWithWarnings = 24,
    ArchiveFailed = 25,
    PowerOffRequested = 30,
    PowerOffRefused = 31,
    PowerOffPutOff = 32,
    BackupCheckFailed = 40,   // the backup time did not parse; once for each distinct text
    ShutdownCheckFailed = 41, // a shutdown-window time did not parse; once for each text
    BackupRefused = 42,       // a new backup while the last one's programs still run
    ArchiveStillRunning = 43, // 7-Zip still runs when the shutdown window closes
    Ended = 44,               // the program ends and leaves nothing running
    EndedDuringBackup = 45,   // the program ends while its stop command or 7-Zip runs
    SessionEndHeld = 46,      // a sign-out asked to wait while 7-Zip runs
    // Where no one sees a window (a service), what a box would have shown, with its text.
    PlainMessage = 50,    // a plain message box
    ErrorMessage = 51,    // the default error display
    ServiceStopping = 52, // the service is stopped while 7-Zip runs, and waits for it
    SettingsRefused = 60, // other accounts may change the settings file: who, and the mending
    // The archive tested before it is named, never added to, and the room for it.
    ArchiveTestStarted = 70, // 7-Zip tests the archive it wrote
    ArchiveTested = 71,      // passed, and named
    ArchiveTestFailed = 72,
    ArchiveNameTaken = 73, // the next free name is taken
    NotEnoughSpace = 74,   // the night is skipped before the stop command
    SpaceChecked = 75,
    SpaceUnknown = 76,
    LastTestedArchiveOld = 77, // at start
    StateNotWritten = 78,
    ArchiveNotNamed = 79, // tested, but its name could not be given
};

// The kinds of record, from the journal's priorities and the event log's types.
enum class TSeverity { Information, Notice, Warning, Error };

TSeverity SeverityOf(TNightEvent event);
// A short name for the step, the same on every system ("archive-made").
std::string_view StepName(TNightEvent event);

struct TNightRecord {
    TNightEvent Event = TNightEvent::Started;
    std::string Message;                  // the whole record, in the program's own words
    std::optional<int> ExitCode;          // of the program the record is about
    std::optional<int> Signal;            // that ended it, on POSIX systems
    std::string Archive;                  // the archive's full path, where the record is about it
    std::optional<std::uint64_t> Size;    // of the archive, in bytes
    std::optional<std::int64_t> Seconds;  // how long the program ran, from a steady clock
    std::vector<std::int64_t> ProcessIds; // of the programs the record is about
    std::string OutputTail;               // the last lines of the program's standard output
    std::string ErrorOutputTail;          // the last lines of its standard error
};

// Where the records go: the systemd journal on Linux, the Application event log on Windows.
class TNightLog {
public:
    virtual ~TNightLog() = default;
    // Never fails: a record that cannot be written is dropped, and the night goes on.
    virtual void Record(const TNightRecord& record) = 0;
};

// A record that its text tells whole, about the archive `archive` where there is one.
void RecordStep(TNightLog& log, TNightEvent event, std::string message,
                const std::string& archive = {});

std::unique_ptr<TNightLog> SystemNightLog();

} // namespace vesperkeep
