#include "BackupSchedule.h"

#include "ArchiveName.h"
#include "ArchiveSteps.h"
#include "settings/Errors.h"
#include "settings/TimeOfDay.h"

#include <algorithm>
#include <utility>

namespace vesperkeep {

namespace {

// The backup starts at the first check that lies in [backup time, backup time + two minutes).
constexpr std::int64_t BackupWindowMilliseconds = 2 * 60'000;

// A clock that jumps forward over the window still starts the backup, but only this long after
// the backup time: later than that the database is likely in use again.
constexpr std::int64_t LatestJumpStartMilliseconds = 60 * 60'000;

// The time of day alone cannot tell the clock set back a little from a step forward of almost a
// day, so a step of this much or more between two checks is taken as the clock set back. A real
// step forward that long comes only from a long sleep, after which the hour above nearly always
// rules out a start anyway.
constexpr std::int64_t LongestForwardStepMilliseconds = 12 * 60 * 60'000;

// 7-Zip's exit code for an archive made with warnings, such as a file it could not open.
constexpr int ArchiverWarningCode = 1;

// How far the clock has gone from `from` to `to`, taken forward around the clock, so a window
// that starts just before midnight keeps its full width.
std::int64_t MillisecondsSince(TTimeOfDay from, TTimeOfDay to) {
    const std::int64_t distance = ToMilliseconds(to) - ToMilliseconds(from);
    return distance < 0 ? distance + MillisecondsPerDay : distance;
}

// True when the clock went forward from `previous` to `now` past the backup time, and `now` is
// still less than an hour after it.
bool JumpedOverBackupTime(TTimeOfDay previous, TTimeOfDay now, TTimeOfDay backupTime) {
    const std::int64_t step = MillisecondsSince(previous, now);
    if (step >= LongestForwardStepMilliseconds)
        return false;
    const std::int64_t toBackupTime = MillisecondsSince(previous, backupTime);
    return toBackupTime > 0 && toBackupTime <= step &&
           step - toBackupTime < LatestJumpStartMilliseconds;
}

std::string HowItEnded(const TProgramEnd& end) {
    if (end.Signalled)
        return "was ended by signal " + std::to_string(end.Code);
    return "ended with code " + std::to_string(end.Code);
}

std::string SignalName(int signal) {
    switch (signal) {
    case 1:
        return "SIGHUP";
    case 2:
        return "SIGINT";
    case 15:
        return "SIGTERM";
    default:
        return "signal " + std::to_string(signal);
    }
}

std::string EndingText(const TProgramEnding& ending) {
    switch (ending.Cause) {
    case TEndingCause::WindowClosed:
        return "Vesperkeep ends: its window was closed.";
    case TEndingCause::Signal:
        return "Vesperkeep ends: it was sent " + SignalName(ending.Signal) + " (signal " +
               std::to_string(ending.Signal) + ").";
    case TEndingCause::SessionEnd:
        return "Vesperkeep ends with the user's session.";
    case TEndingCause::ServiceStop:
        break;
    }
    return "Vesperkeep ends: its service was stopped.";
}

// A record of a started program's end: which process it was, and its exit code or signal.
TNightRecord EndRecord(std::int64_t processId, const TProgramEnd& end) {
    TNightRecord record;
    record.ProcessIds = {processId};
    if (end.Signalled)
        record.Signal = end.Code;
    else
        record.ExitCode = end.Code;
    return record;
}

// What 7-Zip wrote last, for a record of its end: its error output first, where the reason is.
std::string OutputText(const TProgramEnd& end) {
    std::string text;
    if (!end.ErrorOutputTail.empty())
        text += "\n7-Zip's error output ended with:\n" + end.ErrorOutputTail;
    if (!end.OutputTail.empty())
        text += "\n7-Zip's output ended with:\n" + end.OutputTail;
    return text;
}

} // namespace

TBackupSchedule::TBackupSchedule(TScheduleWindow& window, TCoreServices services,
                                 const TRegionalSettings& regional)
    : Window(window), Services(services), Regional(regional) {}

void TBackupSchedule::Timer3Timer() {
    RunBackupCheck(true);
}

void TBackupSchedule::RunBackupCheck(bool periodic) {
    const TTimeOfDay now = Services.Clock.CurrentTimeOfDay();
    // Kept before the backup time is parsed, so a check that fails on a bad time still counts:
    // the next check then looks back one minute, not to whenever the time was last good.
    std::optional<TTimeOfDay> previous;
    if (periodic)
        previous = std::exchange(PreviousCheckReading, now);
    TTimeOfDay backupTime = 0;
    try {
        backupTime = ParseTimeOfDay(Window.FieldText(TField::Edit1), Regional);
    } catch (const EConvertError& error) {
        // The box comes at every check; the record once for each text, so that the journal
        // tells what is wrong without a line a minute.
        if (RecordedCheckFailures.insert(error.Message()).second)
            Record(TNightEvent::BackupCheckFailed,
                   "The backup check cannot read the Backup Time: " + error.Message() +
                       ". No backup starts until the field holds a valid time.");
        throw;
    }
    const bool inWindow = MillisecondsSince(backupTime, now) < BackupWindowMilliseconds;
    if (!inWindow && !(previous && JumpedOverBackupTime(*previous, now, backupTime)))
        return;

    // The backup runs once per program run.
    Window.SetTimerEnabled(TTimerId::Timer3, false);
    if (Window.FieldText(TField::Edit6).empty())
        return;
    RunStopCommandAndArmArchive(!periodic);
}

void TBackupSchedule::Edit1DblClick() {
    RunBackupCheck(false);
}

void TBackupSchedule::Edit6DblClick() {
    if (Window.FieldText(TField::Edit6).empty())
        return;
    RunStopCommandAndArmArchive(true);
}

bool TBackupSchedule::BackupRunning() const {
    return !Programs.empty() || ArchiveStepToCome();
}

bool TBackupSchedule::ArchiveStepToCome() const {
    return Window.TimerEnabled(TTimerId::Timer4);
}

bool TBackupSchedule::NightWorkRunning() const {
    // A stop command still running before the archive step holds through Timer4, which runs
    // until that step; one that outlives the step holds nothing.
    return Running(TProgramKind::Archiver) || ArchiveStepToCome();
}

std::optional<TArchiverRun> TBackupSchedule::ArchiverRunning() const {
    const TRunningProgram* archiver = Running(TProgramKind::Archiver);
    if (!archiver)
        return std::nullopt;
    return TArchiverRun{archiver->ProcessId, Services.Clock.SteadyTime() - archiver->StartedAt,
                        archiver->Archive};
}

void TBackupSchedule::RunStopCommandAndArmArchive(bool byOperator) {
    // A second stop command and a second 7-Zip on the same archive would at best fail and at
    // worst damage it.
    if (BackupRunning()) {
        const std::string message =
            "A new backup was not started: the last one is still running (" + RunningText() + ").";
        TNightRecord record;
        record.Event = TNightEvent::BackupRefused;
        record.Message = message;
        record.ProcessIds = RunningProcessIds();
        Record(std::move(record));
        if (byOperator)
            Window.ShowPlainMessage(message);
        return;
    }
    // Stopping the database for an archive that cannot fit would lose the night and keep the
    // database down until the power-off.
    if (!Window.FieldText(TField::Edit3).empty())
        if (const std::optional<std::string> spaceShort =
                SpaceShortForArchive(Services, Window.FieldText(TField::Edit4)))
            throw ECoreError(*spaceShort);
    // The one local guard: whatever goes wrong while starting the stop command is shown as
    // "Command error" and goes no further. A stop command that could not be started still leaves
    // the archive five seconds later: the files may be worth having even so.
    bool started = false;
    try {
        const std::string commandLine = Window.FieldText(TField::Edit6);
        const unsigned ticket = NextTicket++;
        const std::chrono::milliseconds startedAt = Services.Clock.SteadyTime();
        const TProgramStart start =
            Services.Launcher.RunCommandLine(commandLine, [this, ticket](const TProgramEnd& end) {
                Window.RunEventHandler([&] { StopCommandEnded(ticket, end); });
            });
        started = start.Started();
        if (started) {
            TRunningProgram stop;
            stop.Ticket = ticket;
            stop.ProcessId = start.ProcessId;
            stop.StartedAt = startedAt;
            stop.CommandLine = commandLine;
            Programs.push_back(std::move(stop));
            TNightRecord record;
            record.Event = TNightEvent::StopCommandStarted;
            record.Message = "The stop command started: " + commandLine;
            record.ProcessIds = {start.ProcessId};
            Record(std::move(record));
        } else {
            Record(TNightEvent::StopCommandNotStarted, "The stop command could not be started: " +
                                                           commandLine + " (" + start.Reason + ")");
        }
        if (!Window.TimerEnabled(TTimerId::Timer4))
            Timer4Firings = 0;
        Window.SetTimerEnabled(TTimerId::Timer4, true);
    } catch (...) {
        started = false;
    }
    if (!started)
        Window.ShowPlainMessage("Command error");
}

void TBackupSchedule::StopCommandEnded(unsigned ticket, const TProgramEnd& end) {
    const TRunningProgram stop = Forget(ticket);
    const std::int64_t seconds = SecondsSince(stop.StartedAt);
    const std::string took = " after " + std::to_string(seconds) + " seconds";
    TNightRecord record = EndRecord(stop.ProcessId, end);
    if (end.Signalled || end.Code != 0) {
        record.Event = TNightEvent::StopCommandFailed;
        record.Message = "The stop command " + HowItEnded(end) + took + ": " + stop.CommandLine +
                         ". The database may still be running while it is archived.";
    } else {
        record.Event = TNightEvent::StopCommandEnded;
        record.Message = "The stop command ended with code 0" + took + ": " + stop.CommandLine;
    }
    record.Seconds = seconds;
    Record(std::move(record));
    if (!Running(TProgramKind::StopCommand) && WaitingForStopCommand)
        StartArchive();
}

void TBackupSchedule::Timer4Timer() {
    ++Timer4Firings;
    if (Running(TProgramKind::StopCommand)) {
        // Timer4 stays on and asks again in five seconds, unless the longest wait has passed.
        const auto waited = Timer4Firings * TimerPeriod(TTimerId::Timer4);
        if (waited < StopCommandLongestWait) {
            WaitingForStopCommand = true;
            return;
        }
        Record(TNightEvent::StopCommandStillRunning,
               "The stop command is still running after " +
                   std::to_string(StopCommandLongestWait.count()) +
                   " minutes; the archive is made all the same.");
    }
    StartArchive();
}

void TBackupSchedule::StartArchive() {
    WaitingForStopCommand = false;
    Window.SetTimerEnabled(TTimerId::Timer4, false);
    const std::string source = Window.FieldText(TField::Edit3);
    const std::string archiveName = Window.FieldText(TField::Edit4);
    if (source.empty() || archiveName.empty())
        return;

    const TArchiveNames names = FreeArchiveNames(Services, archiveName);
    const std::vector<std::string> arguments{"7z.exe", "a", "-tzip", names.Unfinished};
    const std::string archive = Services.Files.FullPath(names.Final);
    const unsigned ticket = NextTicket++;
    const std::chrono::milliseconds startedAt = Services.Clock.SteadyTime();
    const TProgramStart start =
        Services.Launcher.RunProgram(arguments, source, [this, ticket](const TProgramEnd& end) {
            Window.RunEventHandler([&] { ArchiveEnded(ticket, end); });
        });
    TNightRecord record;
    record.Archive = archive;
    switch (start.Result) {
    case TStartResult::Started: {
        const std::string& commandLine = start.CommandLine;
        TRunningProgram archiver;
        archiver.Kind = TProgramKind::Archiver;
        archiver.Ticket = ticket;
        archiver.ProcessId = start.ProcessId;
        archiver.StartedAt = startedAt;
        archiver.CommandLine = commandLine;
        archiver.Archive = Services.Files.FullPath(names.Unfinished);
        archiver.Names = names;
        Programs.push_back(std::move(archiver));
        record.Event = TNightEvent::ArchiveStarted;
        record.Message = "The archive started: " + commandLine;
        record.ProcessIds = {start.ProcessId};
        Record(std::move(record));
        return;
    }
    case TStartResult::NotFound:
        record.Event = TNightEvent::ArchiverNotFound;
        record.Message =
            "7-Zip (7z.exe) cannot be found, so the archive " + archive + " was not made";
        FailNight(std::move(record));
    case TStartResult::Failed:
        break;
    }
    record.Event = TNightEvent::ArchiveNotStarted;
    record.Message =
        "7-Zip could not be started, so the archive " + archive + " was not made: " + start.Reason;
    FailNight(std::move(record));
}

void TBackupSchedule::ArchiveEnded(unsigned ticket, const TProgramEnd& end) {
    const TRunningProgram archiver = Forget(ticket);
    const std::string& written = archiver.Archive;
    const std::string archive = Services.Files.FullPath(archiver.Names.Final);
    const std::int64_t seconds = SecondsSince(archiver.StartedAt);
    const std::string took = std::to_string(seconds) + " seconds";
    const std::optional<std::uint64_t> size = Services.Files.FileSize(written);
    const bool ranThrough = !end.Signalled && (end.Code == 0 || end.Code == ArchiverWarningCode);
    TNightRecord record = EndRecord(archiver.ProcessId, end);
    record.Archive = archive;
    record.Size = size;
    record.Seconds = seconds;
    record.OutputTail = end.OutputTail;
    record.ErrorOutputTail = end.ErrorOutputTail;
    const std::string testedLater =
        " It takes the name " + archive + " once it has passed 7-Zip's test.";
    if (ranThrough && size && end.Code == 0) {
        record.Event = TNightEvent::ArchiveMade;
        record.Message = "The archive " + written + " was made: " + std::to_string(*size) +
                         " bytes in " + took + "." + testedLater;
        // A good night's output tells nothing an operator needs.
        record.OutputTail.clear();
        record.ErrorOutputTail.clear();
        Record(std::move(record));
        StartArchiveTest(archiver);
        return;
    }
    if (ranThrough && size) {
        record.Event = TNightEvent::ArchiveMadeWithWarnings;
        record.Message = "The archive " + written +
                         " was made with warnings (7-Zip code 1), so files may be missing from "
                         "it: " +
                         std::to_string(*size) + " bytes in " + took + "." + testedLater +
                         OutputText(end);
        Record(std::move(record));
        TRunningProgram withWarnings = archiver;
        withWarnings.Warnings = true;
        StartArchiveTest(std::move(withWarnings));
        return;
    }
    std::string message =
        ranThrough ? "The archive " + archive + " was not made: 7-Zip ended with code " +
                         std::to_string(end.Code) + " but there is no such file"
                   : "The archive " + archive + " was not made: 7-Zip " + HowItEnded(end);
    // What a cut-off 7-Zip left is no archive, and never takes the archive's name.
    if (size)
        message += "; what it wrote is kept as " +
                   KeepUnder(Services, written, Services.Files.FullPath(archiver.Names.Incomplete));
    record.Event = TNightEvent::ArchiveFailed;
    record.Message = message + OutputText(end);
    FailNight(std::move(record));
}

void TBackupSchedule::StartArchiveTest(TRunningProgram written) {
    const std::vector<std::string> arguments{"7z.exe", "t", "-tzip", written.Names.Unfinished};
    const std::string archive = Services.Files.FullPath(written.Names.Final);
    const unsigned ticket = NextTicket++;
    const std::chrono::milliseconds startedAt = Services.Clock.SteadyTime();
    const TProgramStart start =
        Services.Launcher.RunProgram(arguments, {}, [this, ticket](const TProgramEnd& end) {
            Window.RunEventHandler([&] { ArchiveTestEnded(ticket, end); });
        });
    TNightRecord record;
    record.Archive = archive;
    if (!start.Started()) {
        const std::string kept =
            KeepUnder(Services, written.Archive, Services.Files.FullPath(written.Names.Untested));
        record.Event = TNightEvent::ArchiveTestFailed;
        record.Message = "The archive " + archive +
                         " was not tested: 7-Zip could not be started again (" + start.Reason +
                         "). It is kept untested as " + kept;
        FailNight(std::move(record));
    }
    const std::string& commandLine = start.CommandLine;
    const std::int64_t writeSeconds = SecondsSince(written.StartedAt);
    written.Kind = TProgramKind::Archiver;
    written.Ticket = ticket;
    written.ProcessId = start.ProcessId;
    written.StartedAt = startedAt;
    written.CommandLine = commandLine;
    written.Testing = true;
    written.WriteSeconds = writeSeconds;
    Programs.push_back(std::move(written));
    record.Event = TNightEvent::ArchiveTestStarted;
    record.Message = "7-Zip tests the archive: " + commandLine;
    record.ProcessIds = {start.ProcessId};
    Record(std::move(record));
}

void TBackupSchedule::ArchiveTestEnded(unsigned ticket, const TProgramEnd& end) {
    const TRunningProgram test = Forget(ticket);
    const std::string& written = test.Archive;
    const std::string archive = Services.Files.FullPath(test.Names.Final);
    const std::int64_t testSeconds = SecondsSince(test.StartedAt);
    const std::optional<std::uint64_t> size = Services.Files.FileSize(written);
    TNightRecord record = EndRecord(test.ProcessId, end);
    record.Archive = archive;
    record.Size = size;
    if (end.Signalled || end.Code != 0) {
        const std::string kept =
            KeepUnder(Services, written, Services.Files.FullPath(test.Names.TestFailed));
        record.Event = TNightEvent::ArchiveTestFailed;
        record.Message = "The archive " + archive + " did not pass 7-Zip's test: 7-Zip " +
                         HowItEnded(end) + ". It is kept as " + kept +
                         ", and no archive has taken its name" + OutputText(end);
        record.Seconds = testSeconds;
        record.OutputTail = end.OutputTail;
        record.ErrorOutputTail = end.ErrorOutputTail;
        FailNight(std::move(record));
    }
    if (KeepUnder(Services, written, archive) != archive) {
        // The rename's own record says why.
        const std::string message = "The archive " + written +
                                    " passed 7-Zip's test but could not take the name " + archive;
        RememberNight(Services, TNightOutcome::Failed, message);
        throw ECoreError(message);
    }
    record.Event = TNightEvent::ArchiveTested;
    record.Message = "The archive " + archive +
                     " passed 7-Zip's test and took its name: " + std::to_string(size.value_or(0)) +
                     " bytes, written in " + std::to_string(test.WriteSeconds) +
                     " seconds and tested in " + std::to_string(testSeconds) + " seconds.";
    record.Seconds = test.WriteSeconds + testSeconds;
    Record(record);
    RememberNight(
        Services, test.Warnings ? TNightOutcome::TestedWithWarnings : TNightOutcome::Tested,
        record.Message, TTestedArchive{archive, size.value_or(0), Services.Clock.UnixSeconds()});
}

void TBackupSchedule::FailNight(TNightRecord record) {
    const std::string message = record.Message;
    Record(std::move(record));
    RememberNight(Services, TNightOutcome::Failed, message);
    throw ECoreError(message);
}

void TBackupSchedule::RecordProgramEnd(const TProgramEnding& ending) {
    if (std::exchange(EndRecorded, true))
        return;
    TNightRecord record;
    record.Message = EndingText(ending);
    if (ending.Cause == TEndingCause::Signal)
        record.Signal = ending.Signal;
    if (BackupRunning()) {
        record.Event = TNightEvent::EndedDuringBackup;
        if (!Programs.empty())
            record.Message += " It leaves running, and no longer watched: " + RunningText() + ".";
        if (ArchiveStepToCome())
            record.Message += " The archive of this backup was not started.";
        else if (Running(TProgramKind::Archiver))
            record.Message += " Nothing is ended: check the archive once 7-Zip has ended.";
        record.ProcessIds = RunningProcessIds();
    } else {
        record.Event = TNightEvent::Ended;
        record.Message += " Nothing it started is still running.";
    }
    Record(std::move(record));
}

bool TBackupSchedule::SessionEndMustWait() {
    const std::optional<TArchiverRun> archiver = ArchiverRunning();
    if (!archiver)
        return false;
    TNightRecord record;
    record.Event = TNightEvent::SessionEndHeld;
    record.Message = "The session's end was asked to wait: 7-Zip (process " +
                     std::to_string(archiver->ProcessId) + ") is still making the archive " +
                     archiver->Archive + ", and would be ended partway through it.";
    record.Archive = archiver->Archive;
    record.ProcessIds = {archiver->ProcessId};
    Record(std::move(record));
    return true;
}

const TBackupSchedule::TRunningProgram* TBackupSchedule::Running(TProgramKind kind) const {
    const auto found = std::find_if(Programs.begin(), Programs.end(),
                                    [kind](const TRunningProgram& p) { return p.Kind == kind; });
    return found == Programs.end() ? nullptr : &*found;
}

TBackupSchedule::TRunningProgram TBackupSchedule::Forget(unsigned ticket) {
    const auto found =
        std::find_if(Programs.begin(), Programs.end(),
                     [ticket](const TRunningProgram& p) { return p.Ticket == ticket; });
    if (found == Programs.end())
        return {};
    TRunningProgram program = std::move(*found);
    Programs.erase(found);
    return program;
}

std::int64_t TBackupSchedule::SecondsSince(std::chrono::milliseconds startedAt) const {
    const std::chrono::milliseconds took = Services.Clock.SteadyTime() - startedAt;
    return (took.count() + 500) / 1000;
}

std::string TBackupSchedule::RunningText() const {
    std::string text;
    for (const TRunningProgram& program : Programs) {
        if (!text.empty())
            text += "; ";
        const std::string since =
            " for " + std::to_string(SecondsSince(program.StartedAt)) + " seconds";
        if (program.Kind == TProgramKind::StopCommand)
            text += "the stop command, process " + std::to_string(program.ProcessId) + since +
                    ": " + program.CommandLine;
        else
            text += "7-Zip, process " + std::to_string(program.ProcessId) + since +
                    (program.Testing ? ", testing " : ", making ") + program.Archive;
    }
    if (text.empty())
        text = "the archive step, five seconds after the stop command";
    return text;
}

std::vector<std::int64_t> TBackupSchedule::RunningProcessIds() const {
    std::vector<std::int64_t> ids;
    for (const TRunningProgram& program : Programs)
        ids.push_back(program.ProcessId);
    return ids;
}

void TBackupSchedule::Record(TNightEvent event, std::string message) {
    RecordStep(Services.Log, event, std::move(message));
}

void TBackupSchedule::Record(TNightRecord record) {
    Services.Log.Record(record);
}

} // namespace vesperkeep
