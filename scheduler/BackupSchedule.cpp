#include "BackupSchedule.h"

#include "ArchiveName.h"
#include "ArchiveSteps.h"
#include "settings/Errors.h"
#include "settings/TimeOfDay.h"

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
    const TTimeOfDay backupTime = ParseTimeOfDay(Window.FieldText(TField::Edit1), Regional);
    const bool inWindow = MillisecondsSince(backupTime, now) < BackupWindowMilliseconds;
    if (!inWindow && !(previous && JumpedOverBackupTime(*previous, now, backupTime)))
        return;

    // The backup runs once per program run.
    Window.SetTimerEnabled(TTimerId::Timer3, false);
    if (Window.FieldText(TField::Edit6).empty())
        return;
    RunStopCommandAndArmArchive();
}

void TBackupSchedule::Edit1DblClick() {
    RunBackupCheck(false);
}

void TBackupSchedule::Edit6DblClick() {
    if (Window.FieldText(TField::Edit6).empty())
        return;
    RunStopCommandAndArmArchive();
}

bool TBackupSchedule::NightWorkRunning() const {
    return StopCommandsRunning > 0 || ArchivesRunning > 0 || Window.TimerEnabled(TTimerId::Timer4);
}

void TBackupSchedule::RunStopCommandAndArmArchive() {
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
        const TProgramStart start = Services.Launcher.RunCommandLine(
            commandLine, [this, commandLine](const TProgramEnd& end) {
                Window.RunEventHandler([&] { StopCommandEnded(commandLine, end); });
            });
        started = start.Started();
        if (started) {
            ++StopCommandsRunning;
            Record(TNightEvent::StopCommandStarted, "The stop command started: " + commandLine);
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

void TBackupSchedule::StopCommandEnded(const std::string& commandLine, const TProgramEnd& end) {
    --StopCommandsRunning;
    if (end.Signalled || end.Code != 0) {
        Record(TNightEvent::StopCommandFailed,
               "The stop command " + HowItEnded(end) + ": " + commandLine +
                   ". The database may still be running while it is archived.",
               {}, &end);
    } else {
        Record(TNightEvent::StopCommandEnded, "The stop command ended with code 0.", {}, &end);
    }
    if (StopCommandsRunning == 0 && WaitingForStopCommand)
        StartArchive();
}

void TBackupSchedule::Timer4Timer() {
    ++Timer4Firings;
    if (StopCommandsRunning > 0) {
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
    const TTimeOfDay startedAt = Services.Clock.CurrentTimeOfDay();
    const TProgramStart start = Services.Launcher.RunProgram(
        arguments, source, [this, names, startedAt](const TProgramEnd& end) {
            Window.RunEventHandler([&] { ArchiveEnded(names, startedAt, end); });
        });
    switch (start.Result) {
    case TStartResult::Started:
        ++ArchivesRunning;
        Record(TNightEvent::ArchiveStarted,
               "The archive started: " + JoinedCommandLine(arguments, source), archive);
        return;
    case TStartResult::NotFound:
        FailNight(TNightEvent::ArchiverNotFound,
                  "7-Zip (7z.exe) cannot be found, so the archive " + archive + " was not made",
                  archive, nullptr);
    case TStartResult::Failed:
        break;
    }
    FailNight(TNightEvent::ArchiveNotStarted,
              "7-Zip could not be started, so the archive " + archive +
                  " was not made: " + start.Reason,
              archive, nullptr);
}

void TBackupSchedule::ArchiveEnded(const TArchiveNames& names, TTimeOfDay startedAt,
                                   const TProgramEnd& end) {
    --ArchivesRunning;
    const std::string archive = Services.Files.FullPath(names.Final);
    const std::string written = Services.Files.FullPath(names.Unfinished);
    const std::int64_t seconds =
        (MillisecondsSince(startedAt, Services.Clock.CurrentTimeOfDay()) + 500) / 1000;
    const std::string took = std::to_string(seconds) + " seconds";
    const std::optional<std::uint64_t> size = Services.Files.FileSize(written);
    const bool ranThrough = !end.Signalled && (end.Code == 0 || end.Code == ArchiverWarningCode);
    if (ranThrough && size) {
        const bool warnings = end.Code == ArchiverWarningCode;
        Record(
            warnings ? TNightEvent::ArchiveMadeWithWarnings : TNightEvent::ArchiveMade,
            "The archive " + written + " was made" +
                (warnings ? " with warnings (7-Zip code 1), so files may be missing from it" : "") +
                ": " + std::to_string(*size) + " bytes in " + took + ". It takes the name " +
                archive + " once it has passed 7-Zip's test.",
            archive, &end);
        StartArchiveTest(names, seconds, warnings);
        return;
    }
    std::string message =
        ranThrough ? "The archive " + archive + " was not made: 7-Zip ended with code " +
                         std::to_string(end.Code) + " but there is no such file"
                   : "The archive " + archive + " was not made: 7-Zip " + HowItEnded(end);
    if (size)
        message += "; what it wrote is kept as " +
                   Services.Files.FullPath(
                       KeepUnder(Services, written, Services.Files.FullPath(names.Incomplete)));
    FailNight(TNightEvent::ArchiveFailed, message, archive, &end);
}

void TBackupSchedule::StartArchiveTest(const TArchiveNames& names, std::int64_t writeSeconds,
                                       bool warnings) {
    const std::vector<std::string> arguments{"7z.exe", "t", "-tzip", names.Unfinished};
    const std::string archive = Services.Files.FullPath(names.Final);
    const std::string written = Services.Files.FullPath(names.Unfinished);
    const TTimeOfDay startedAt = Services.Clock.CurrentTimeOfDay();
    const TProgramStart start = Services.Launcher.RunProgram(
        arguments, {}, [this, names, writeSeconds, warnings, startedAt](const TProgramEnd& end) {
            Window.RunEventHandler(
                [&] { ArchiveTestEnded(names, writeSeconds, warnings, startedAt, end); });
        });
    if (start.Started()) {
        ++ArchivesRunning;
        Record(TNightEvent::ArchiveTestStarted,
               "7-Zip tests the archive: " + JoinedCommandLine(arguments, {}), archive);
        return;
    }
    const std::string kept = KeepUnder(Services, written, Services.Files.FullPath(names.Untested));
    FailNight(TNightEvent::ArchiveTestFailed,
              "The archive " + archive + " was not tested: 7-Zip could not be started again (" +
                  start.Reason + "). It is kept untested as " + kept,
              archive, nullptr);
}

void TBackupSchedule::ArchiveTestEnded(const TArchiveNames& names, std::int64_t writeSeconds,
                                       bool warnings, TTimeOfDay startedAt,
                                       const TProgramEnd& end) {
    --ArchivesRunning;
    const std::string archive = Services.Files.FullPath(names.Final);
    const std::string written = Services.Files.FullPath(names.Unfinished);
    const std::int64_t testSeconds =
        (MillisecondsSince(startedAt, Services.Clock.CurrentTimeOfDay()) + 500) / 1000;
    if (end.Signalled || end.Code != 0) {
        const std::string kept =
            KeepUnder(Services, written, Services.Files.FullPath(names.TestFailed));
        FailNight(TNightEvent::ArchiveTestFailed,
                  "The archive " + archive + " did not pass 7-Zip's test: 7-Zip " +
                      HowItEnded(end) + ". It is kept as " + kept +
                      ", and no archive has taken its name",
                  archive, &end);
    }
    const std::uint64_t size = Services.Files.FileSize(written).value_or(0);
    if (KeepUnder(Services, written, archive) != archive) {
        // The rename's own record says why.
        const std::string message = "The archive " + written +
                                    " passed 7-Zip's test but could not take the name " + archive;
        RememberNight(Services, TNightOutcome::Failed, message);
        throw ECoreError(message);
    }
    const std::string message = "The archive " + archive +
                                " passed 7-Zip's test and took its name: " + std::to_string(size) +
                                " bytes, written in " + std::to_string(writeSeconds) +
                                " seconds and tested in " + std::to_string(testSeconds) +
                                " seconds.";
    Record(TNightEvent::ArchiveTested, message, archive, &end);
    RememberNight(Services, warnings ? TNightOutcome::TestedWithWarnings : TNightOutcome::Tested,
                  message, TTestedArchive{archive, size, Services.Clock.UnixSeconds()});
}

void TBackupSchedule::FailNight(TNightEvent event, const std::string& message,
                                const std::string& archive, const TProgramEnd* end) {
    Record(event, message, archive, end);
    RememberNight(Services, TNightOutcome::Failed, message);
    throw ECoreError(message);
}

void TBackupSchedule::Record(TNightEvent event, std::string message, const std::string& archive,
                             const TProgramEnd* end) {
    TNightRecord record;
    record.Event = event;
    record.Message = std::move(message);
    record.Archive = archive;
    if (end && end->Signalled)
        record.Signal = end->Code;
    else if (end)
        record.ExitCode = end->Code;
    Services.Log.Record(record);
}

} // namespace vesperkeep
