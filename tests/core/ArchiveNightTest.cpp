/*
 * Drives whole nights through TBackupSchedule on fake services. The Timer3 check at the set time
 * runs the stop command as one command line. Timer4 then starts 7-Zip as a program writing under
 * the .unfinished name. Ending that program starts 7-Zip's test on the same name, and only a
 * passed test renames the file to its final name. TNightWorld holds the window, the fakes and a
 * schedule built on both. Each test checks the files, renames, log records and window errors, and
 * reads the state file back through State().
 */
#include "Fakes.h"
#include "scheduler/BackupSchedule.h"
#include "scheduler/CheckCommand.h"
#include "scheduler/NightState.h"
#include "scheduler/ShutdownCheck.h"

#include <gtest/gtest.h>

namespace vesperkeep::test {
namespace {

constexpr const char* Final = "/srv/backup/MySQL20240305.zip";
constexpr const char* Unfinished = "/srv/backup/MySQL20240305.zip.unfinished";

// The archive through the seam, from the backup check to the name: 7-Zip writes, then tests, and
// only then does the archive take its name.
struct TNightWorld {
    // Edit1 is the time of the night, Edit3 the source handed to 7-Zip, Edit4 the archive name
    // that ".zip" is added to, and Edit6 the stop command. A free space of 1,000,000 bytes is what
    // the room tests below measure an earlier archive against.
    TNightWorld() {
        window.Fields[TField::Edit1] = "02:00:00";
        window.Fields[TField::Edit3] = "/var/lib/mysql";
        window.Fields[TField::Edit4] = "/srv/backup/MySQL20240305";
        window.Fields[TField::Edit6] = "systemctl stop mariadb";
        fakes.Files.Free = 1'000'000;
        // Nothing advances this clock, so every time written to the state must equal this value.
        fakes.Clock.Unix = 1'709'604'200;
    }

    // The backup check at 02:00:30, the stop command's end, and the archive step.
    void RunUpToTheArchive() {
        // Thirty seconds past the set time, so the check is due. The ASSERTs here end only this
        // helper, not the calling test.
        fakes.Clock.Now = At(2, 0, 30);
        backup.Timer3Timer();
        ASSERT_EQ(fakes.Launcher.CommandLines.size(), 1u);
        fakes.Launcher.EndCommandLine(0, 0);
        backup.Timer4Timer();
        ASSERT_EQ(fakes.Launcher.Programs.size(), 1u);
    }
    // 7-Zip writes `size` bytes under the name it was given, and ends with `code`.
    void ArchiveWritten(std::uint64_t size, int code = 0) {
        // Argument 3 is the output name the schedule chose, so the written size lands on that
        // name, numbered or not. The 60 steady seconds become "written in 60 seconds".
        fakes.Files.Sizes[fakes.Launcher.Programs.at(0).Arguments.at(3)] = size;
        fakes.Clock.Steady += std::chrono::seconds(60);
        // The write's exit code picks the path: 0 or 1 go on to the test, 2 keeps the file as
        // .incomplete.
        fakes.Launcher.EndProgram(0, code);
    }
    // The state lives at a path derived from the settings file. nullopt means no night has written
    // it yet.
    std::optional<TNightState> State() {
        const auto found = fakes.Files.Texts.find(StateFilePath(fakes.Files, "/work/dbbkcfg.txt"));
        return found == fakes.Files.Texts.end() ? std::nullopt : ParseState(found->second);
    }

    TFakeWindow window;
    TFakeServices fakes;
    TRegionalSettings regional;
    // Declared after window and fakes, so both exist when the schedule is built from them.
    TBackupSchedule backup{window, fakes.Services(), regional};
};

// Mixes the gtest fixture with the world, so test bodies use its members directly.
class ArchiveNight : public ::testing::Test, public TNightWorld {};

TEST_F(ArchiveNight, WritesUnderAnUnfinishedNameTestsAndOnlyThenNamesTheArchive) {
    RunUpToTheArchive();
    EXPECT_EQ(fakes.Launcher.Programs[0],
              (TProgramRun{{"7z.exe", "a", "-tzip", "/srv/backup/MySQL20240305.zip.unfinished"},
                           "/var/lib/mysql"}));
    // After the write, the second program is 7-Zip's test. It runs on the unfinished name with
    // nothing more on its command line.
    ArchiveWritten(4321);
    ASSERT_EQ(fakes.Launcher.Programs.size(), 2u);
    EXPECT_EQ(
        fakes.Launcher.Programs[1],
        (TProgramRun{{"7z.exe", "t", "-tzip", "/srv/backup/MySQL20240305.zip.unfinished"}, ""}));
    EXPECT_EQ(fakes.Files.Sizes.count(Final), 0u) << "named before its test";

    // These 12 steady seconds are reported as "tested in 12 seconds".
    fakes.Clock.Steady += std::chrono::seconds(12);
    fakes.Launcher.EndProgram(1, 0);
    // Only Final is left in the map, so the file was moved by a rename, not copied.
    EXPECT_EQ(fakes.Files.Sizes, (std::map<std::string, std::uint64_t>{{Final, 4321}}));
    const TNightRecord& tested = fakes.Log.Last(TNightEvent::ArchiveTested);
    EXPECT_EQ(SeverityOf(tested.Event), TSeverity::Notice);
    EXPECT_EQ(tested.Message, "The archive /srv/backup/MySQL20240305.zip passed 7-Zip's test and "
                              "took its name: 4321 bytes, written in 60 seconds and tested in "
                              "12 seconds.");
    EXPECT_EQ(tested.Archive, Final);
    EXPECT_EQ(fakes.Log.Last(TNightEvent::ArchiveTestStarted).Message,
              "7-Zip tests the archive: 7z.exe t -tzip "
              "/srv/backup/MySQL20240305.zip.unfinished");
    EXPECT_TRUE(window.Errors.empty());
    EXPECT_FALSE(backup.NightWorkRunning());

    const std::optional<TNightState> state = State();
    ASSERT_TRUE(state && state->LastTested);
    EXPECT_EQ(state->LastNight, TNightOutcome::Tested);
    EXPECT_EQ(state->LastTested->Path, Final);
    EXPECT_EQ(state->LastTested->Size, 4321u);
    EXPECT_EQ(state->LastTested->Time, fakes.Clock.Unix);
}

TEST_F(ArchiveNight, AFailedTestKeepsTheArchiveUnderANameThatSaysSoAndShowsIt) {
    // An earlier tested archive is already in the state. This shows that a failed night leaves
    // LastTested alone.
    fakes.Files.Texts[StateFilePath(fakes.Files, "/work/dbbkcfg.txt")] = StateText(
        {"/work/dbbkcfg.txt", TTestedArchive{"/srv/backup/MySQL20240304.zip", 4000, 1'709'517'000},
         1'709'517'000, TNightOutcome::Tested, "tested"});
    RunUpToTheArchive();
    ArchiveWritten(4321);
    // The test ends with code 2. The file becomes .test-failed, and the same text goes to the log,
    // the window and the state.
    fakes.Launcher.EndProgram(1, 2);

    EXPECT_EQ(fakes.Files.Sizes, (std::map<std::string, std::uint64_t>{
                                     {"/srv/backup/MySQL20240305.zip.test-failed", 4321}}));
    const TNightRecord& failed = fakes.Log.Last(TNightEvent::ArchiveTestFailed);
    EXPECT_EQ(SeverityOf(failed.Event), TSeverity::Error);
    EXPECT_EQ(failed.ExitCode, 2);
    const std::string text =
        "The archive /srv/backup/MySQL20240305.zip did not pass 7-Zip's test: 7-Zip ended with "
        "code 2. It is kept as /srv/backup/MySQL20240305.zip.test-failed, and no archive has "
        "taken its name";
    EXPECT_EQ(failed.Message, text);
    EXPECT_EQ(window.Errors, std::vector<std::string>{text});
    EXPECT_FALSE(backup.NightWorkRunning());

    const std::optional<TNightState> state = State();
    ASSERT_TRUE(state && state->LastTested);
    EXPECT_EQ(state->LastNight, TNightOutcome::Failed);
    EXPECT_EQ(state->LastNightText, text);
    EXPECT_EQ(state->LastTested->Path, "/srv/backup/MySQL20240304.zip") << "kept from before";
}

TEST_F(ArchiveNight, AnArchiveCutShortIsKeptAsIncompleteAndNeverNamed) {
    RunUpToTheArchive();
    // The write ends with code 2. No test is started and the file is kept as .incomplete.
    ArchiveWritten(100, 2);
    EXPECT_EQ(fakes.Launcher.Programs.size(), 1u) << "nothing to test";
    EXPECT_EQ(fakes.Files.Sizes, (std::map<std::string, std::uint64_t>{
                                     {"/srv/backup/MySQL20240305.zip.incomplete", 100}}));
    ASSERT_TRUE(State());
    EXPECT_EQ(State()->LastNight, TNightOutcome::Failed);
}

TEST_F(ArchiveNight, ATakenNameGivesTheNextFreeOneAndLeavesTheOldArchiveAlone) {
    // The final name already exists. Tonight's archive becomes -2, and the old 999-byte file is
    // never touched.
    fakes.Files.Sizes[Final] = 999;
    RunUpToTheArchive();
    EXPECT_EQ(fakes.Launcher.Programs[0].Arguments.at(3),
              "/srv/backup/MySQL20240305-2.zip.unfinished");
    EXPECT_EQ(fakes.Log.Last(TNightEvent::ArchiveNameTaken).Archive,
              "/srv/backup/MySQL20240305-2.zip");
    ArchiveWritten(50);
    fakes.Launcher.EndProgram(1, 0);
    EXPECT_EQ(fakes.Files.Sizes, (std::map<std::string, std::uint64_t>{
                                     {Final, 999}, {"/srv/backup/MySQL20240305-2.zip", 50}}));
    // Exactly one rename happens: from -2's unfinished name to -2's final name.
    EXPECT_EQ(fakes.Files.Renames, (std::vector<std::pair<std::string, std::string>>{
                                       {"/srv/backup/MySQL20240305-2.zip.unfinished",
                                        "/srv/backup/MySQL20240305-2.zip"}}));
    EXPECT_EQ(State()->LastTested->Path, "/srv/backup/MySQL20240305-2.zip");
}

TEST_F(ArchiveNight, TooLittleRoomSkipsTheNightBeforeTheStopCommand) {
    // An earlier archive of 1,000,000 bytes plus a tenth needs 1,100,000 bytes, more than the
    // 1,000,000 free. So Timer3Timer throws before any command line runs.
    fakes.Files.Sizes["/srv/backup/MySQL20240304.zip"] = 1'000'000;
    fakes.Clock.Now = At(2, 0, 30);
    try {
        backup.Timer3Timer();
        FAIL() << "nothing shown";
    } catch (const ECoreError& error) {
        EXPECT_EQ(error.Message(), fakes.Log.Last(TNightEvent::NotEnoughSpace).Message);
    }
    EXPECT_TRUE(fakes.Launcher.CommandLines.empty()) << "the database was stopped";
    EXPECT_FALSE(window.TimerEnabled(TTimerId::Timer4));
    // The check timer is turned off as well, so the night is not tried again.
    EXPECT_FALSE(window.TimerEnabled(TTimerId::Timer3)) << "one night a run, as for any night";
    EXPECT_FALSE(backup.NightWorkRunning());
    EXPECT_EQ(State()->LastNight, TNightOutcome::Failed);
    // The double-click is held to the same room.
    EXPECT_THROW(backup.Edit6DblClick(), ECoreError);
    EXPECT_TRUE(fakes.Launcher.CommandLines.empty());
}

TEST_F(ArchiveNight, EnoughOrUnknownRoomLetsTheNightGoOn) {
    // 900,000 bytes plus a tenth is 990,000, within the 1,000,000 free. The space is logged as
    // checked before the stop command starts.
    fakes.Files.Sizes["/srv/backup/MySQL20240304.zip"] = 900'000;
    backup.Edit6DblClick();
    EXPECT_EQ(fakes.Launcher.CommandLines.size(), 1u);
    EXPECT_EQ(fakes.Log.Events(), (std::vector<TNightEvent>{TNightEvent::SpaceChecked,
                                                            TNightEvent::StopCommandStarted}));

    // A second, separate world whose free space cannot be told. The night still goes on and logs
    // SpaceUnknown.
    TNightWorld unknown;
    unknown.fakes.Files.Free.reset();
    unknown.backup.Edit6DblClick();
    EXPECT_EQ(unknown.fakes.Launcher.CommandLines.size(), 1u);
    EXPECT_EQ(
        unknown.fakes.Log.Events(),
        (std::vector<TNightEvent>{TNightEvent::SpaceUnknown, TNightEvent::StopCommandStarted}));
}

// Every way a night ends leaves the state a monitor reads.
TEST_F(ArchiveNight, TheStateIsWrittenAfterEveryOutcome) {
    // Each outcome runs in a fresh world. The lambdas capture nothing, so they convert to this
    // plain function pointer.
    struct TOutcome {
        const char* Name;
        void (*Run)(TNightWorld&);
        TNightOutcome Expected;
    };
    const TOutcome outcomes[] = {
        {"tested",
         [](TNightWorld& night) {
             night.RunUpToTheArchive();
             night.ArchiveWritten(10);
             night.fakes.Launcher.EndProgram(1, 0);
         },
         TNightOutcome::Tested},
        {"tested with warnings",
         [](TNightWorld& night) {
             night.RunUpToTheArchive();
             // A write ending with code 1 is still tested. A passed test then gives
             // TestedWithWarnings.
             night.ArchiveWritten(10, 1);
             night.fakes.Launcher.EndProgram(1, 0);
         },
         TNightOutcome::TestedWithWarnings},
        {"7-Zip missing",
         [](TNightWorld& night) {
             // 7z.exe cannot be found, so Timer4Timer throws after the stop command has ended.
             night.fakes.Launcher.Missing.insert("7z.exe");
             night.fakes.Clock.Now = At(2, 0, 30);
             night.backup.Timer3Timer();
             night.fakes.Launcher.EndCommandLine(0, 0);
             EXPECT_THROW(night.backup.Timer4Timer(), ECoreError);
         },
         TNightOutcome::Failed},
        {"the test could not start",
         [](TNightWorld& night) {
             night.RunUpToTheArchive();
             // The refusal is set after the first 7-Zip run has started, so only the test's launch
             // fails. The file is kept as .untested.
             night.fakes.Launcher.Refused.insert("7z.exe");
             night.ArchiveWritten(10);
             EXPECT_EQ(night.fakes.Log.Last(TNightEvent::ArchiveTestFailed).Message,
                       "The archive /srv/backup/MySQL20240305.zip was not tested: 7-Zip could "
                       "not be started again (Access is denied.). It is kept untested as "
                       "/srv/backup/MySQL20240305.zip.untested");
         },
         TNightOutcome::Failed},
        {"the name could not be given",
         [](TNightWorld& night) {
             night.RunUpToTheArchive();
             night.ArchiveWritten(10);
             // The refusal is set between the write and the test's end, so only the final rename
             // fails. The window names the unfinished file.
             night.fakes.Files.RenameRefusal = "Read-only file system";
             night.fakes.Launcher.EndProgram(1, 0);
             EXPECT_NE(night.fakes.Log.Last(TNightEvent::ArchiveNotNamed)
                           .Message.find("Read-only file system"),
                       std::string::npos);
             EXPECT_EQ(night.window.Errors,
                       std::vector<std::string>{
                           "The archive /srv/backup/MySQL20240305.zip.unfinished passed 7-Zip's "
                           "test but could not take the name /srv/backup/MySQL20240305.zip"});
         },
         TNightOutcome::Failed},
    };
    for (const TOutcome& outcome : outcomes) {
        TNightWorld night;
        outcome.Run(night);
        const std::optional<TNightState> state = night.State();
        ASSERT_TRUE(state) << outcome.Name;
        EXPECT_EQ(state->LastNight, outcome.Expected) << outcome.Name;
        // Every outcome writes the night's time, including the failed ones.
        EXPECT_EQ(state->LastNightTime, night.fakes.Clock.Unix) << outcome.Name;
        // The final name exists exactly when the night did not fail. On success no unfinished file
        // is left over.
        EXPECT_EQ(night.fakes.Files.Sizes.count(Final) != 0,
                  outcome.Expected != TNightOutcome::Failed)
            << outcome.Name;
        if (outcome.Expected != TNightOutcome::Failed) {
            EXPECT_EQ(night.fakes.Files.Sizes.count(Unfinished), 0u) << outcome.Name;
        }
    }
}

} // namespace
} // namespace vesperkeep::test
