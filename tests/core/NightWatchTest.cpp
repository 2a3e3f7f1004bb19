/*
 * Drives one night of the backup schedule and the shutdown check through fake services and a fake
 * window, moving a wall clock and a steady clock by hand and ending launched command lines and
 * programs on demand. The fixture fills the window's fields with times at 02:00, 02:10 and 03:00,
 * the data folder, the archive path and a stop command. It then hands the same window and services
 * to TBackupSchedule, and the schedule itself to TShutdownCheck, so a power-off check can see a
 * running backup. Each test checks the night log's events and messages, what the window shows,
 * Timer4, and whether power-off is requested.
 */
#include "Fakes.h"
#include "scheduler/BackupSchedule.h"
#include "scheduler/ShutdownCheck.h"

#include <gtest/gtest.h>

namespace vesperkeep::test {
namespace {

using Events = std::vector<TNightEvent>;

// The night through the seam: the stand-in launcher's programs run until the test ends them.
class NightWatch : public ::testing::Test {
protected:
    // The schedule reads its settings from the window's fields, so they are filled before any
    // timer handler runs. Files.Free gives the space check ample room; a good night records
    // SpaceChecked before the stop command starts.
    NightWatch() {
        window.Fields[TField::Edit1] = "02:00:00";
        window.Fields[TField::Edit2] = "02:10:00";
        window.Fields[TField::Edit3] = "/var/lib/mysql";
        window.Fields[TField::Edit4] = "/srv/backup/MySQL20240305";
        window.Fields[TField::Edit5] = "03:00:00";
        window.Fields[TField::Edit6] = "systemctl stop mariadb";
        fakes.Files.Free = 1'000'000'000;
    }

    // The backup check at 02:00:30 starts the stop command and arms the archive step.
    void StartTheBackup() {
        // 02:00:30 is just past the 02:00 field, so one Timer3Timer check begins the backup: it
        // launches exactly one command line, the stop command, and switches Timer4 on to poll for
        // the archive step.
        fakes.Clock.Now = At(2, 0, 30);
        backup.Timer3Timer();
        ASSERT_EQ(fakes.Launcher.CommandLines.size(), 1u);
        ASSERT_TRUE(window.TimerEnabled(TTimerId::Timer4));
    }
    // Timer4 firing as the window delivers it: only while it is on.
    void FireTimer4(int times = 1) {
        // Each call stands for one tick, and the tests count a tick as five seconds (12 ticks a
        // minute, 120 ten minutes). The loop stops as soon as the schedule turns Timer4 off, so
        // extra requested ticks are dropped as a real window would drop them.
        for (int i = 0; i < times && window.TimerEnabled(TTimerId::Timer4); ++i)
            backup.Timer4Timer();
    }
    // Runs a single Timer2Timer check at the given wall-clock time and reports whether it raised
    // the fake's power-off request count, so earlier requests never count for this check.
    bool PowersOffAt(TTimeOfDay now) {
        const int before = fakes.PowerOff.Requests;
        fakes.Clock.Now = now;
        shutdown.Timer2Timer();
        return fakes.PowerOff.Requests > before;
    }

    TFakeWindow window;
    TFakeServices fakes;
    TRegionalSettings regional;
    // Members are built in declaration order, so window, fakes and regional exist before backup
    // takes them, and backup exists before shutdown takes it.
    TBackupSchedule backup{window, fakes.Services(), regional};
    TShutdownCheck shutdown{window, fakes.Services(), regional, backup};
};

TEST_F(NightWatch, AGoodNightLeavesARecordOfEveryStepAndShowsNothing) {
    StartTheBackup();
    fakes.Launcher.EndCommandLine(0, 0);
    FireTimer4();
    ASSERT_EQ(fakes.Launcher.Programs.size(), 1u);
    // 7-Zip writes to the .unfinished name, and this size becomes the 123456 bytes in the
    // ArchiveMade record.
    fakes.Files.Sizes["/srv/backup/MySQL20240305.zip.unfinished"] = 123456;
    fakes.Clock.Now = At(2, 3, 5);
    // 154.6 seconds of steady time are reported as 155 seconds, rounded up rather than cut off;
    // the wall clock moving to 02:03:05 plays no part in the duration.
    fakes.Clock.Steady += std::chrono::milliseconds(154'600);
    // A clean end with the file present launches program 1, 7-Zip's test of the archive, and keeps
    // no output tail.
    fakes.Launcher.EndProgram(0, 0, false, "Everything is Ok");
    ASSERT_EQ(fakes.Launcher.Programs.size(), 2u);
    fakes.Clock.Now = At(2, 3, 15);
    // The test's clean end completes the night work, which is what lets the 02:15 check request
    // the power-off.
    fakes.Launcher.EndProgram(1, 0);
    EXPECT_TRUE(PowersOffAt(At(2, 15)));

    // Every step is recorded in order, from the space check to the power-off request, with no
    // warning in between.
    EXPECT_EQ(fakes.Log.Events(),
              (Events{TNightEvent::SpaceChecked, TNightEvent::StopCommandStarted,
                      TNightEvent::StopCommandEnded, TNightEvent::ArchiveStarted,
                      TNightEvent::ArchiveMade, TNightEvent::ArchiveTestStarted,
                      TNightEvent::ArchiveTested, TNightEvent::PowerOffRequested}));
    EXPECT_EQ(fakes.Log.Records[1].Message, "The stop command started: systemctl stop mariadb");
    EXPECT_EQ(fakes.Log.Records[3].Message,
              "The archive started: 7z.exe a -tzip /srv/backup/MySQL20240305.zip.unfinished "
              "/var/lib/mysql");
    const TNightRecord& made = fakes.Log.Last(TNightEvent::ArchiveMade);
    EXPECT_EQ(made.Message,
              "The archive /srv/backup/MySQL20240305.zip.unfinished was made: 123456 bytes in 155 "
              "seconds. It takes the name /srv/backup/MySQL20240305.zip once it has passed 7-Zip's "
              "test.");
    EXPECT_EQ(made.Archive, "/srv/backup/MySQL20240305.zip");
    EXPECT_EQ(made.ExitCode, 0);
    EXPECT_EQ(made.Size, 123456u);
    EXPECT_EQ(made.Seconds, 155);
    // ArchiveMade carries 7-Zip's process id, and the stop command's end record carries the stop
    // command's own, each as a one-element list.
    EXPECT_EQ(made.ProcessIds, std::vector<std::int64_t>{1002});
    EXPECT_EQ(made.OutputTail, "") << "a good night's output is not kept";
    EXPECT_EQ(fakes.Log.Records[2].Message,
              "The stop command ended with code 0 after 0 seconds: systemctl stop mariadb");
    EXPECT_EQ(fakes.Log.Records[2].ProcessIds, std::vector<std::int64_t>{1001});
    // A good night shows nothing: no error box and no plain message.
    EXPECT_TRUE(window.Errors.empty());
    EXPECT_TRUE(window.PlainMessages.empty());
}

TEST_F(NightWatch, TheArchiveWaitsForAStopCommandThatRunsLongerThanFiveSeconds) {
    StartTheBackup();
    // Twelve ticks leave the stop command running, so the archive is held back and Timer4 stays
    // on.
    FireTimer4(12); // a minute
    EXPECT_TRUE(fakes.Launcher.Programs.empty());
    EXPECT_TRUE(window.TimerEnabled(TTimerId::Timer4));
    // Once the first five seconds are past, the stop command's end starts 7-Zip from the end
    // itself and turns Timer4 off, instead of waiting for the next tick.
    fakes.Launcher.EndCommandLine(0, 0);
    // At once, not at the next five seconds.
    EXPECT_EQ(fakes.Launcher.Programs.size(), 1u);
    EXPECT_FALSE(window.TimerEnabled(TTimerId::Timer4));
}

TEST_F(NightWatch, AStopCommandThatEndsWithinFiveSecondsStillLeavesThemWhole) {
    StartTheBackup();
    // Ending within the first five seconds starts nothing at once; the archive waits for the first
    // Timer4 tick.
    fakes.Launcher.EndCommandLine(0, 0);
    EXPECT_TRUE(fakes.Launcher.Programs.empty());
    FireTimer4();
    EXPECT_EQ(fakes.Launcher.Programs.size(), 1u);
}

TEST_F(NightWatch, AStopCommandThatNeverEndsIsWaitedForTenMinutesThenArchivedWithAWarning) {
    StartTheBackup();
    // After 119 ticks the stop command has had 9 minutes 55 seconds; the 120th tick reaches ten
    // minutes, records StopCommandStillRunning, starts 7-Zip beside it and turns Timer4 off.
    FireTimer4(119); // 9 minutes 55 seconds
    EXPECT_TRUE(fakes.Launcher.Programs.empty());
    FireTimer4();
    EXPECT_EQ(fakes.Launcher.Programs.size(), 1u);
    EXPECT_FALSE(window.TimerEnabled(TTimerId::Timer4));
    EXPECT_EQ(fakes.Log.Last(TNightEvent::StopCommandStillRunning).Message,
              "The stop command is still running after 10 minutes; the archive is made all the "
              "same.");
    // Its late end starts no second archive.
    fakes.Launcher.EndCommandLine(0, 0);
    // The late end of the stop command finds the archive already started and launches nothing
    // more.
    EXPECT_EQ(fakes.Launcher.Programs.size(), 1u);
}

TEST_F(NightWatch, AStopCommandThatFailsIsRecordedWithItsCodeAndTheArchiveStillRuns) {
    StartTheBackup();
    // Three steady seconds before the end become Seconds 3; the non-zero code is recorded as a
    // failure, yet the next tick still starts the archive.
    fakes.Clock.Steady += std::chrono::seconds(3);
    fakes.Launcher.EndCommandLine(0, 2);
    FireTimer4();
    const TNightRecord& failed = fakes.Log.Last(TNightEvent::StopCommandFailed);
    EXPECT_EQ(failed.ExitCode, 2);
    EXPECT_EQ(failed.Seconds, 3);
    EXPECT_EQ(failed.Message, "The stop command ended with code 2 after 3 seconds: systemctl stop "
                              "mariadb. The database may still be running while it is archived.");
    EXPECT_EQ(fakes.Launcher.Programs.size(), 1u);
}

TEST_F(NightWatch, AStopCommandThatCannotStartIsRecordedShownAndStillArchivedFiveSecondsLater) {
    // A program named in Missing cannot be launched. The schedule records StopCommandNotStarted,
    // shows "Command error" as a plain message, and keeps the night work running so the next tick
    // still archives.
    fakes.Launcher.Missing.insert("systemctl");
    fakes.Clock.Now = At(2, 0, 30);
    backup.Timer3Timer();
    EXPECT_EQ(fakes.Log.Last(TNightEvent::StopCommandNotStarted).Message,
              "The stop command could not be started: systemctl stop mariadb (not found)");
    EXPECT_EQ(window.PlainMessages, std::vector<std::string>{"Command error"});
    EXPECT_TRUE(backup.NightWorkRunning()) << "the archive step is still to come";
    FireTimer4();
    EXPECT_EQ(fakes.Launcher.Programs.size(), 1u);
}

// How 7-Zip ended, and whether the file is there, decide the record, whether it is tested, and
// whether it is shown; what it wrote never carries the archive's name untested.
struct TArchiveEnd {
    const char* Name;
    int Code;
    // When true, Code is a signal number and is compared with the record's Signal instead of its
    // ExitCode.
    bool Signalled;
    // Whether the .unfinished file exists, with a size, when 7-Zip ends.
    bool FileMade;
    TNightEvent Event;
    const char* Shown; // nothing when the archive goes on to its test
};

// gtest uses this to print a row as its Name in test names and failure output, instead of the
// struct's bytes.
void PrintTo(const TArchiveEnd& row, std::ostream* out) {
    *out << row.Name;
}

// Joins the NightWatch fixture with one TArchiveEnd row per instance.
class ArchiveEnds : public NightWatch, public ::testing::WithParamInterface<TArchiveEnd> {};

TEST_P(ArchiveEnds, AreRecordedAndShownWhenNoGoodArchiveWasMade) {
    StartTheBackup();
    fakes.Launcher.EndCommandLine(0, 0);
    FireTimer4();
    if (GetParam().FileMade)
        fakes.Files.Sizes["/srv/backup/MySQL20240305.zip.unfinished"] = 10;
    fakes.Launcher.EndProgram(0, GetParam().Code, GetParam().Signalled);

    // In every row the record names the final archive, never the .unfinished file.
    const TNightRecord& record = fakes.Log.Last(GetParam().Event);
    EXPECT_EQ(record.Archive, "/srv/backup/MySQL20240305.zip");
    EXPECT_EQ(GetParam().Signalled ? record.Signal : record.ExitCode, GetParam().Code);
    // No row leaves a file under the final name, since only a passed test would give it that name.
    EXPECT_EQ(fakes.Files.Sizes.count("/srv/backup/MySQL20240305.zip"), 0u);
    // A row with Shown text is a failure: that text reaches the error display and the night work
    // ends. A row without one goes on to the archive test, which keeps the night work running.
    if (GetParam().Shown) {
        EXPECT_EQ(window.Errors, std::vector<std::string>{GetParam().Shown});
        EXPECT_FALSE(backup.NightWorkRunning());
    } else {
        EXPECT_TRUE(window.Errors.empty());
        EXPECT_EQ(fakes.Log.Records.back().Event, TNightEvent::ArchiveTestStarted);
        EXPECT_TRUE(backup.NightWorkRunning()) << "the power-off waits for the test";
    }
}

// Code 1 is recorded as made with warnings and still tested; code 2 keeps what 7-Zip wrote as
// .incomplete; code 0 without a file is a failure in its own words. The last argument names each
// instance by its Name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveEnds,
    ::testing::Values(
        TArchiveEnd{"Made", 0, false, true, TNightEvent::ArchiveMade, nullptr},
        TArchiveEnd{"MadeWithWarnings", 1, false, true, TNightEvent::ArchiveMadeWithWarnings,
                    nullptr},
        TArchiveEnd{"FatalError", 2, false, true, TNightEvent::ArchiveFailed,
                    "The archive /srv/backup/MySQL20240305.zip was not made: 7-Zip ended with "
                    "code 2; what it wrote is kept as "
                    "/srv/backup/MySQL20240305.zip.incomplete"},
        TArchiveEnd{"Killed", 9, true, false, TNightEvent::ArchiveFailed,
                    "The archive /srv/backup/MySQL20240305.zip was not made: 7-Zip was ended by "
                    "signal 9"},
        TArchiveEnd{"NoFileDespiteSuccess", 0, false, false, TNightEvent::ArchiveFailed,
                    "The archive /srv/backup/MySQL20240305.zip was not made: 7-Zip ended with "
                    "code 0 but there is no such file"}),
    [](const auto& info) { return std::string(info.param.Name); });

// An archiver that never starts: not found, or found but refused by the system.
struct TArchiverNotStarted {
    const char* Name;
    bool Missing; // else refused
    TNightEvent Event;
    const char* Shown;
};

void PrintTo(const TArchiverNotStarted& row, std::ostream* out) {
    *out << row.Name;
}

class ArchiverNotStarted : public NightWatch,
                           public ::testing::WithParamInterface<TArchiverNotStarted> {};

TEST_P(ArchiverNotStarted, IsRecordedAndReachesTheErrorDisplay) {
    (GetParam().Missing ? fakes.Launcher.Missing : fakes.Launcher.Refused).insert("7z.exe");
    StartTheBackup();
    fakes.Launcher.EndCommandLine(0, 0);
    // The window's handler passes it to the default error display.
    try {
        // The failure is recorded and thrown out of Timer4Timer, so nothing after this line runs
        // unless the schedule throws nothing.
        FireTimer4();
        FAIL() << "no error";
    } catch (const ECoreError& error) {
        EXPECT_EQ(error.Message(), GetParam().Shown);
    }
    EXPECT_EQ(fakes.Log.Records.back().Event, GetParam().Event);
    // Both causes are logged at Error severity, and Timer4 is off afterwards, so no later tick
    // tries again.
    EXPECT_EQ(SeverityOf(GetParam().Event), TSeverity::Error);
    EXPECT_FALSE(backup.NightWorkRunning()) << "the power-off waits for nothing";
    EXPECT_FALSE(window.TimerEnabled(TTimerId::Timer4));
}

// The refused row's text ends with the system's own reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiverNotStarted,
    ::testing::Values(TArchiverNotStarted{"Missing", true, TNightEvent::ArchiverNotFound,
                                          "7-Zip (7z.exe) cannot be found, so the archive "
                                          "/srv/backup/MySQL20240305.zip was not made"},
                      TArchiverNotStarted{
                          "RefusedWithTheSystemsReason", false, TNightEvent::ArchiveNotStarted,
                          "7-Zip could not be started, so the archive "
                          "/srv/backup/MySQL20240305.zip was not made: Access is denied."}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(NightWatch, ThePowerOffWaitsForTheWholeBackupAndIsRecordedOnceWhilePutOff) {
    StartTheBackup();
    // From the stop command on: a database that is still stopping is not cut off either.
    EXPECT_FALSE(PowersOffAt(At(2, 15)));
    fakes.Launcher.EndCommandLine(0, 0);
    EXPECT_FALSE(PowersOffAt(At(2, 20))) << "the archive step is still to come";
    FireTimer4();
    EXPECT_FALSE(PowersOffAt(At(2, 25)));
    EXPECT_FALSE(PowersOffAt(At(2, 30)));
    fakes.Files.Sizes["/srv/backup/MySQL20240305.zip.unfinished"] = 10;
    fakes.Launcher.EndProgram(0, 0);
    // Between 7-Zip's end and its test's end the hold continues; only the test's clean end frees
    // the 02:40 check.
    EXPECT_FALSE(PowersOffAt(At(2, 35))) << "nor is the test";
    fakes.Launcher.EndProgram(1, 0);
    EXPECT_TRUE(PowersOffAt(At(2, 40)));
    const Events events = fakes.Log.Events();
    // Four held checks produce a single PowerOffPutOff record: the put-off is logged once while it
    // lasts.
    EXPECT_EQ(std::count(events.begin(), events.end(), TNightEvent::PowerOffPutOff), 1);
    // Past the window it never powers off, running backup or not.
    backup.Edit6DblClick();
    EXPECT_FALSE(PowersOffAt(At(3, 5)));
    EXPECT_EQ(fakes.Log.Last(TNightEvent::ArchiveStarted).ProcessIds,
              std::vector<std::int64_t>{1002});
}

TEST_F(NightWatch, TheHoldEndsWith7ZipWhileTheStopCommandHangs) {
    StartTheBackup();
    FireTimer4(120); // the longest wait: the archive starts beside the stop command
    ASSERT_EQ(fakes.Launcher.Programs.size(), 1u);
    // 7-Zip, running beside the hung stop command, holds the 02:15 check.
    EXPECT_FALSE(PowersOffAt(At(2, 15)));
    fakes.Files.Sizes["/srv/backup/MySQL20240305.zip.unfinished"] = 10;
    fakes.Launcher.EndProgram(0, 0);
    EXPECT_FALSE(PowersOffAt(At(2, 17))) << "7-Zip tests the archive";
    fakes.Launcher.EndProgram(1, 0);
    EXPECT_TRUE(PowersOffAt(At(2, 20))) << "the stop command alone holds nothing once archived";
    // Its late end is still recorded, with the command and how long it ran.
    fakes.Clock.Steady += std::chrono::hours(1);
    fakes.Launcher.EndCommandLine(0, 0);
    EXPECT_EQ(fakes.Log.Last(TNightEvent::StopCommandEnded).Message,
              "The stop command ended with code 0 after 3600 seconds: systemctl stop mariadb");
}

TEST_F(NightWatch, DurationsComeFromTheSteadyClockWhenTheWallClockGoesBack) {
    StartTheBackup();
    fakes.Launcher.EndCommandLine(0, 0);
    FireTimer4();
    // Summer time ends while 7-Zip runs an hour: the wall clock reads 02:00 again.
    fakes.Clock.Now = At(2, 0, 40);
    fakes.Clock.Steady += std::chrono::hours(1);
    fakes.Files.Sizes["/srv/backup/MySQL20240305.zip.unfinished"] = 10;
    fakes.Launcher.EndProgram(0, 0);
    // The wall clock moved back to 02:00:40, yet Seconds is the steady clock's 3600.
    EXPECT_EQ(fakes.Log.Last(TNightEvent::ArchiveMade).Seconds, 3600);
}

TEST_F(NightWatch, A7ZipStillRunningWhenTheWindowClosesIsRecordedOnceWithItsIdAndNotEnded) {
    StartTheBackup();
    fakes.Launcher.EndCommandLine(0, 0);
    FireTimer4();
    EXPECT_FALSE(PowersOffAt(At(2, 15)));
    // 65 steady minutes since 7-Zip started give the message's 65 minutes; the wall clock is set
    // separately, past the 03:00 field.
    fakes.Clock.Steady += std::chrono::minutes(65);
    EXPECT_FALSE(PowersOffAt(At(3, 5)));
    // A second check past the window adds no second ArchiveStillRunning record.
    EXPECT_FALSE(PowersOffAt(At(3, 10)));
    const Events events = fakes.Log.Events();
    ASSERT_EQ(std::count(events.begin(), events.end(), TNightEvent::ArchiveStillRunning), 1);
    const TNightRecord& still = fakes.Log.Last(TNightEvent::ArchiveStillRunning);
    EXPECT_EQ(still.Message,
              "7-Zip (process 1002) is still making the archive "
              "/srv/backup/MySQL20240305.zip.unfinished after 65 minutes, and the shutdown window "
              "has closed: the computer stays on. "
              "Nothing is ended; if 7-Zip hangs (a network folder that does not answer), end it "
              "and check the archive.");
    EXPECT_EQ(still.ProcessIds, std::vector<std::int64_t>{1002});
    EXPECT_EQ(still.Seconds, 65 * 60);
    EXPECT_EQ(SeverityOf(TNightEvent::ArchiveStillRunning), TSeverity::Warning);
    EXPECT_TRUE(backup.NightWorkRunning()) << "nothing is ended";
}

TEST_F(NightWatch, TheArchivesFailureCarries7ZipsLastWords) {
    StartTheBackup();
    fakes.Launcher.EndCommandLine(0, 0);
    FireTimer4();
    // The fourth argument is 7-Zip's output and the fifth its error output. The message puts the
    // error tail before the output tail, each under its own heading and joined by line ends, and
    // the window shows that same text.
    fakes.Launcher.EndProgram(0, 2, false, "Scanning the drive:",
                              "ERROR: /var/lib/mysql/ibdata1 : No space left on device");
    const TNightRecord& failed = fakes.Log.Last(TNightEvent::ArchiveFailed);
    const std::string expected =
        "The archive /srv/backup/MySQL20240305.zip was not made: 7-Zip ended with code 2\n"
        "7-Zip's error output ended with:\nERROR: /var/lib/mysql/ibdata1 : No space left on "
        "device\n7-Zip's output ended with:\nScanning the drive:";
    EXPECT_EQ(failed.Message, expected);
    EXPECT_EQ(failed.ErrorOutputTail, "ERROR: /var/lib/mysql/ibdata1 : No space left on device");
    EXPECT_EQ(failed.OutputTail, "Scanning the drive:");
    EXPECT_EQ(window.Errors, std::vector<std::string>{expected});
}

// The program's own end, however it comes: once, with what it leaves running.
TEST_F(NightWatch, TheProgramsEndIsRecordedOnceWithWhatItLeavesRunning) {
    StartTheBackup();
    fakes.Launcher.EndCommandLine(0, 0);
    FireTimer4();
    fakes.Clock.Steady += std::chrono::seconds(42);
    // A SIGTERM end followed by a window close: only the first is recorded, with signal 15 and the
    // 42 steady seconds 7-Zip has run.
    backup.RecordProgramEnd({TEndingCause::Signal, 15});
    backup.RecordProgramEnd({TEndingCause::WindowClosed, 0});
    ASSERT_EQ(fakes.Log.Records.back().Event, TNightEvent::EndedDuringBackup);
    const TNightRecord& ended = fakes.Log.Records.back();
    EXPECT_EQ(ended.Message,
              "Vesperkeep ends: it was sent SIGTERM (signal 15). It leaves running, and no "
              "longer watched: 7-Zip, process 1002 for 42 seconds, making "
              "/srv/backup/MySQL20240305.zip.unfinished. Nothing is ended: check the archive "
              "once 7-Zip "
              "has ended.");
    EXPECT_EQ(ended.ProcessIds, std::vector<std::int64_t>{1002});
    EXPECT_EQ(ended.Signal, 15);
    const Events events = fakes.Log.Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), TNightEvent::EndedDuringBackup), 1);
}

TEST_F(NightWatch, TheProgramsEndBeforeTheArchiveSaysItWasNotStarted) {
    StartTheBackup();
    // Ending while only the stop command runs names that command with its id, and says the archive
    // never started.
    backup.RecordProgramEnd({TEndingCause::SessionEnd, 0});
    EXPECT_EQ(fakes.Log.Records.back().Message,
              "Vesperkeep ends with the user's session. It leaves running, and no longer "
              "watched: the stop command, process 1001 for 0 seconds: systemctl stop mariadb. "
              "The archive of this backup was not started.");
}

TEST_F(NightWatch, ASessionsEndWaitsFor7ZipAloneAndTheHoldIsRecorded) {
    // The session's end is held only while 7-Zip or its test runs; the stop command alone never
    // holds it. Holding records SessionEndHeld with 7-Zip's id.
    EXPECT_FALSE(backup.SessionEndMustWait());
    StartTheBackup();
    EXPECT_FALSE(backup.SessionEndMustWait()) << "a stop command is not cut partway";
    fakes.Launcher.EndCommandLine(0, 0);
    FireTimer4();
    EXPECT_TRUE(backup.SessionEndMustWait());
    EXPECT_EQ(fakes.Log.Last(TNightEvent::SessionEndHeld).ProcessIds,
              std::vector<std::int64_t>{1002});
    fakes.Files.Sizes["/srv/backup/MySQL20240305.zip.unfinished"] = 10;
    fakes.Launcher.EndProgram(0, 0);
    EXPECT_TRUE(backup.SessionEndMustWait()) << "nor is its test";
    fakes.Launcher.EndProgram(1, 0);
    EXPECT_FALSE(backup.SessionEndMustWait());
}

TEST_F(NightWatch, TheProgramsEndOnAQuietNightIsInformation) {
    // With no backup running, the end is logged as plain information.
    backup.RecordProgramEnd({TEndingCause::WindowClosed, 0});
    EXPECT_EQ(fakes.Log.Records.back().Event, TNightEvent::Ended);
    EXPECT_EQ(fakes.Log.Records.back().Message,
              "Vesperkeep ends: its window was closed. Nothing it started is still running.");
    EXPECT_EQ(SeverityOf(TNightEvent::Ended), TSeverity::Information);
}

TEST_F(NightWatch, ARefusedPowerOffIsRecordedWithTheSystemsReasonAndAskedAgain) {
    EXPECT_TRUE(PowersOffAt(At(2, 15)));
    // LastRefused answers the latest request with a refusal. It is logged with the system's
    // reason, and the 02:20 check asks again rather than treating the power-off as done.
    fakes.PowerOff.LastRefused("Access denied");
    EXPECT_EQ(fakes.Log.Last(TNightEvent::PowerOffRefused).Message,
              "The power-off was refused: Access denied");
    EXPECT_TRUE(PowersOffAt(At(2, 20)));
}

} // namespace
} // namespace vesperkeep::test
