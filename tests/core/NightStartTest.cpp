/*
 * Tests StartNight, which reads the six-line settings file from the working folder, records what
 * it finds through the fake services and fills the window's fields. Settings that can work record
 * Started, plus warnings such as limited rights or an old tested archive. Problems that keep the
 * night from working are gathered into one ENightNotReady text. An unreadable file (EInOutError)
 * or one that others may write (EUntrustedSettings) is recorded as an error and thrown on. The
 * last two tests check the texts for a copy that is already running and for a failed claim.
 */
#include "scheduler/NightStart.h"
#include "Fakes.h"
#include "OpenToOthers.h"
#include "TempDir.h"
#include "scheduler/CheckCommand.h"
#include "scheduler/NightState.h"

#include <gtest/gtest.h>

#include <functional>

namespace vesperkeep::test {
namespace {

// The start: the settings file read in a folder of the test's own, the services stand-ins.
class NightStart : public ::testing::Test {
protected:
    // Starts on a settings file with these six lines; returns the start box's text, or nothing.
    std::string StartOn(const std::vector<std::string>& lines) {
        // Each line gets a newline, so the file holds the lines in the given order even when some
        // are empty.
        std::string bytes;
        for (const std::string& line : lines)
            bytes += line + "\n";
        Folder.Write("dbbkcfg.txt", bytes);
        // ENightNotReady carries the box text, so catching it turns a refused start into a string,
        // and an empty result means StartNight returned normally. Any other exception passes
        // through to the test.
        try {
            StartNight(Window, Fakes.Services(), Regional);
        } catch (const ENightNotReady& error) {
            return error.Message();
        }
        return {};
    }

    TTempDir Folder;
    // This member is declared after Folder, so it is built once Folder exists. It makes the
    // temporary folder the working folder, where StartNight reads dbbkcfg.txt.
    TWorkingDirectory InFolder{Folder.Path()};
    TFakeWindow Window;
    TFakeServices Fakes;
    TRegionalSettings Regional;
};

TEST_F(NightStart, RecordsTheFolderAndTimesAndShowsNothingForSettingsThatCanWork) {
    // The lines are the stop command, the archive folder, what to back up, the backup time, the
    // shutdown time and the time after which no shutdown happens. The record names /work, the
    // folder the fakes report, not the temporary one.
    EXPECT_EQ(StartOn({"stopdb", "/srv/backup/", "/var/lib/mysql", "02:00", "02:30", "05:00"}), "");
    ASSERT_EQ(Fakes.Log.Events(), std::vector<TNightEvent>{TNightEvent::Started});
    EXPECT_EQ(Fakes.Log.Records[0].Message,
              "Vesperkeep started in /work: backup at '02:00', shutdown window from '02:30' to "
              "'05:00'.");
    EXPECT_EQ(Window.FieldText(TField::Edit4), "/srv/backup/MySQL20240305");
}

TEST_F(NightStart, WarnsInTheRecordsOnlyOfAFilteredAdministratorToken) {
    // The fake launcher reports a filtered administrator token. The start still succeeds, and only
    // a warning event follows Started.
    Fakes.Launcher.FilteredRights = true;
    EXPECT_EQ(StartOn({"net stop MySQL80", "D:\\b\\", "C:\\data", "02:00", "02:30", "05:00"}), "");
    EXPECT_EQ(Fakes.Log.Events(),
              (std::vector<TNightEvent>{TNightEvent::Started, TNightEvent::LimitedRights}));
    EXPECT_EQ(SeverityOf(TNightEvent::LimitedRights), TSeverity::Warning);
}

TEST_F(NightStart, WarnsOfALastTestedArchiveOlderThanTheCriticalAge) {
    // A stored state for this settings file is placed in the fake files under the path
    // StateFilePath derives, so StartNight finds a last tested archive to judge.
    TNightState state;
    state.SettingsFile = "/work/dbbkcfg.txt";
    state.LastNight = TNightOutcome::Failed;
    state.LastTested = TTestedArchive{"/srv/backup/MySQL20240301.zip", 5, 0};
    // The fake clock is set to a moment the test expects to be past the critical age for the
    // recorded archive.
    Fakes.Clock.Unix = 50 * 3600 + 1;
    Fakes.Files.Texts[StateFilePath(Fakes.Files, "/work/dbbkcfg.txt")] = StateText(state);
    EXPECT_EQ(StartOn({"stopdb", "/srv/backup/", "/var/lib/mysql", "02:00", "02:30", "05:00"}), "");
    EXPECT_EQ(Fakes.Log.Events(),
              (std::vector<TNightEvent>{TNightEvent::Started, TNightEvent::LastTestedArchiveOld}));
    EXPECT_EQ(SeverityOf(TNightEvent::LastTestedArchiveOld), TSeverity::Warning);
}

TEST_F(NightStart, RecordsASettingsFileThatCannotBeReadAsAnErrorAndPassesTheErrorOn) {
    // No settings file is written, so reading fails. The EInOutError is thrown on instead of being
    // turned into an ENightNotReady box, so StartOn is not used here.
    EXPECT_THROW(StartNight(Window, Fakes.Services(), Regional), EInOutError);
    ASSERT_EQ(Fakes.Log.Events(),
              (std::vector<TNightEvent>{TNightEvent::Started, TNightEvent::SettingsNotRead}));
    // The Started record itself carries the reason, and a second record explains that nothing will
    // run.
    EXPECT_EQ(Fakes.Log.Records[0].Message,
              "Vesperkeep started in /work, but its settings could not be read: File not found");
    EXPECT_EQ(Fakes.Log.Records[1].Message,
              "The settings file /work/dbbkcfg.txt could not be read (File not found), so "
              "nothing is set up: no backup and no power-off will run until it can be read and "
              "Vesperkeep is started again.");
    // Seen by those who watch for warnings and worse only.
    EXPECT_EQ(SeverityOf(TNightEvent::SettingsNotRead), TSeverity::Error);
}

TEST_F(NightStart, ShowsNothingForAFolderThatIsMissingButCanBeMade) {
    // Only the fake folder answer changes: a missing folder that can be made is no problem,
    // because the archiver makes missing folders.
    Fakes.Files.Folders["/srv/new/backup"] = TFolderWrite::CanBeMade;
    EXPECT_EQ(StartOn({"stopdb", "/srv/new/backup/", "/data", "02:00", "02:30", "05:00"}), "");
}

// Whoever else may write the file may have planted its stop command: an error record of its
// own, with the whole refusal, and no field filled.
TEST_F(NightStart, RecordsARefusedSettingsFileAsAnErrorAndFillsNothing) {
    // The file is written and then opened to writing by everyone, which StartNight must refuse
    // before it fills any field.
    LetEveryoneWrite(Folder.Write("dbbkcfg.txt", "stopdb\n/srv/backup/\n/var/lib/mysql\n"));
    try {
        StartNight(Window, Fakes.Services(), Regional);
        // This is reached only if StartNight returned instead of throwing.
        FAIL() << "started on a file everyone may write";
    } catch (const EUntrustedSettings& error) {
        // No Started event comes first here, unlike with an unreadable file: the refusal record
        // alone says that the start happened.
        ASSERT_EQ(Fakes.Log.Events(), std::vector<TNightEvent>{TNightEvent::SettingsRefused});
        EXPECT_EQ(Fakes.Log.Records[0].Message,
                  "Vesperkeep started in /work, but refused its settings: " + error.Message());
        // rfind at position 0 tests that the message begins with this text.
        EXPECT_EQ(error.Message().rfind("dbbkcfg.txt may be changed by other users", 0), 0u);
    }
    EXPECT_EQ(SeverityOf(TNightEvent::SettingsRefused), TSeverity::Error);
    EXPECT_EQ(StepName(TNightEvent::SettingsRefused), "settings-refused");
    // All six fields stay empty, so nothing from the refused file reaches the window.
    for (const TField field :
         {TField::Edit1, TField::Edit2, TField::Edit3, TField::Edit4, TField::Edit5, TField::Edit6})
        EXPECT_EQ(Window.FieldText(field), "");
}

// What keeps the night from working, each problem on a line of its own after the heading. Every
// program is found, every path is there and readable, and every folder writable, unless `Given`
// says otherwise.
struct TProblemCase {
    // The case name, used for the instantiated test's name and by PrintTo.
    const char* Name;
    // The six settings lines, in file order.
    std::vector<std::string> Lines;
    // The expected problem texts, in the order the box lists them.
    std::vector<std::string> Problems;
    // Changes to the fakes or the regional settings before the start; leaving it empty lets every
    // check pass.
    std::function<void(TFakeServices&, TRegionalSettings&)> Given = {};
};

// Lets the test framework print a case by its name instead of its raw bytes.
void PrintTo(const TProblemCase& row, std::ostream* out) {
    *out << row.Name;
}

// Reuses the NightStart fixture, so every case starts in a fresh temporary folder with fresh
// fakes.
class NightProblems : public NightStart, public ::testing::WithParamInterface<TProblemCase> {};

TEST_P(NightProblems, AreToldInOneBoxThatStopsNothing) {
    // Given must run before StartOn, because StartOn consults the fakes during the start.
    if (GetParam().Given)
        GetParam().Given(Fakes, Regional);
    // The heading comes first, then one line per problem: a line break, a dash, a blank and the
    // text. With two problems the box holds three lines.
    std::string expected = "The night's backup will not work as set up in /work/dbbkcfg.txt:";
    for (const std::string& problem : GetParam().Problems)
        expected += "\n- " + problem;
    EXPECT_EQ(StartOn(GetParam().Lines), expected);
    EXPECT_EQ(Fakes.Log.Events(),
              (std::vector<TNightEvent>{TNightEvent::Started, TNightEvent::NightCannotWork}));
    EXPECT_EQ(Fakes.Log.Records[1].Message, expected);
    // The fields are set and nothing is switched off: the night still does what it can.
    EXPECT_EQ(Window.FieldText(TField::Edit1), GetParam().Lines[3]);
    // Timer3 stays enabled and the start launches no command, so reporting problems switches
    // nothing off.
    EXPECT_TRUE(Window.TimerEnabled(TTimerId::Timer3));
    EXPECT_TRUE(Fakes.Launcher.CommandLines.empty());
}

// These texts are shared by several cases, so a change of wording is made in one place.
const char* const NothingSetUp = "Nothing is set up yet: write the command that stops the "
                                 "database in line 1 and what to back up in line 3 of "
                                 "/work/dbbkcfg.txt, then start Vesperkeep again.";
const char* const NoArchiver = "7-Zip (7z.exe) cannot be found, so no archive can be made: "
                               "install 7-Zip and put its folder on the search path (PATH).";
const char* const MysqlUnreadable =
    "/var/lib/mysql cannot be read with this user's rights, so 7-Zip cannot pack it: let this "
    "user read it, or run Vesperkeep as a user who can.";

// The last argument names each instantiated test after the case's Name.
INSTANTIATE_TEST_SUITE_P(
    Cases, NightProblems,
    ::testing::Values(
        TProblemCase{"NothingSetUp", {"", "", "", "22:30", "23:00", "23:30"}, {NothingSetUp}},
        TProblemCase{"StopProgramMissing",
                     {"/opt/db-tools/stop --fast", "/b/", "/data", "1:00", "2:00", "3:00"},
                     {"The stop command's program /opt/db-tools/stop cannot be found: write its "
                      "full path in line 1."},
                     [](TFakeServices& fakes, TRegionalSettings&) {
                         // Neither the launcher nor the file check finds the program, so the
                         // problem is that it cannot be found.
                         fakes.Launcher.Missing = {"/opt/db-tools/stop"};
                         fakes.Files.Missing = {"/opt/db-tools/stop"};
                     }},
        // A script without its execute bit is there, and found by no search.
        TProblemCase{"StopProgramNotRunnable",
                     {"./stop.sh --fast", "/b/", "/data", "1:00", "2:00", "3:00"},
                     {"The stop command's program ./stop.sh exists but this user cannot run it: "
                      "make it a program this user may run (executable), or write in line 1 the "
                      "program that runs it followed by its name."},
                     [](TFakeServices& fakes, TRegionalSettings&) {
                         // Only the launcher misses it while the files still report it present,
                         // which gives the exists-but-cannot-run text instead.
                         fakes.Launcher.Missing = {"./stop.sh"};
                     }},
        TProblemCase{"StopCommandOfBlanks",
                     {"   ", "/b/", "/data", "1:00", "2:00", "3:00"},
                     {"Line 1 holds only blanks, so no stop command can start: at the backup time "
                      "\"Command error\" is shown and the database is archived while it runs. "
                      "Write the command that stops the database in line 1."}},
        // Nothing of the backup would run, so neither 7-Zip nor the sources are looked at.
        TProblemCase{"NoStopCommand",
                     {"", "", "/var/lib/mysql", "1:00", "2:00", "3:00"},
                     {"Line 1 is empty, so no backup will run: the backup starts with the command "
                      "that stops the database. Write that command in line 1."},
                     [](TFakeServices& fakes, TRegionalSettings&) {
                         fakes.Launcher.Missing = {"7z.exe"};
                         fakes.Files.Unreadable = {"/var/lib/mysql"};
                     }},
        TProblemCase{"NoFolder",
                     {"stopdb", "", "/data", "1:00", "2:00", "3:00"},
                     {"Line 2 is empty, so the archive goes into the settings folder, as "
                      "/work/MySQL20240305.zip: write in line 2 the folder to keep the backups "
                      "in, ending with its path separator."}},
        TProblemCase{"FolderCannotBeMade",
                     {"stopdb", "/mnt/usb/backup/", "/data", "1:00", "2:00", "3:00"},
                     {"The folder /mnt/usb/backup of line 2 does not exist and this user cannot "
                      "make it, so 7-Zip cannot write the archive: make the folder, or write "
                      "another in line 2."},
                     [](TFakeServices& fakes, TRegionalSettings&) {
                         fakes.Files.Folders["/mnt/usb/backup"] = TFolderWrite::CannotBeMade;
                     }},
        TProblemCase{"FolderNotWritable",
                     {"stopdb", "/srv/backup/", "/data", "1:00", "2:00", "3:00"},
                     {"This user cannot write in the folder /srv/backup of line 2, so 7-Zip "
                      "cannot write the archive there: let this user write in it, or write "
                      "another folder in line 2."},
                     [](TFakeServices& fakes, TRegionalSettings&) {
                         // The folder shape is the same as in the first test, but now the fake
                         // answers NotWritable.
                         fakes.Files.Folders["/srv/backup"] = TFolderWrite::NotWritable;
                     }},
        TProblemCase{"NoSource",
                     {"stopdb", "/b/", "", "1:00", "2:00", "3:00"},
                     {"A stop command is set but line 3 is empty, so the database would be "
                      "stopped and nothing archived: write what to back up in line 3."}},
        TProblemCase{"NoArchiver",
                     {"stopdb", "/b/", "/data", "1:00", "2:00", "3:00"},
                     {NoArchiver},
                     [](TFakeServices& fakes, TRegionalSettings&) {
                         fakes.Launcher.Missing = {"7z.exe"};
                     }},
        // Switches, list files and patterns are 7-Zip's to read; plain paths are checked.
        TProblemCase{"UnreadableSource",
                     {"stopdb", "/b/", "-r /var/lib/mysql @list /etc/*.cnf /etc/my.cnf", "1:00",
                      "2:00", "3:00"},
                     {MysqlUnreadable},
                     [](TFakeServices& fakes, TRegionalSettings&) {
                         // The switch, the list file and the pattern are marked unreadable too,
                         // yet only the plain path is reported, which shows they are passed to the
                         // archiver unchecked.
                         fakes.Files.Unreadable = {"/var/lib/mysql", "-r", "@list", "/etc/*.cnf"};
                     }},
        TProblemCase{"MissingSourceBesideAnUnreadableOne",
                     {"stopdb", "/b/", "~/data /var/lib/mysql /srv/dbs", "1:00", "2:00", "3:00"},
                     {"~/data in line 3 does not exist (looked for as /work/~/data), so 7-Zip "
                      "finds nothing there to pack: write the full path of what to back up, as ~ "
                      "and variables are not expanded.",
                      MysqlUnreadable,
                      "/srv/dbs in line 3 does not exist, so 7-Zip finds nothing there to pack: "
                      "write the full path of what to back up."},
                     [](TFakeServices& fakes, TRegionalSettings&) {
                         fakes.Files.Missing = {"~/data", "/srv/dbs"};
                         fakes.Files.Unreadable = {"/var/lib/mysql"};
                     }},
        TProblemCase{"BackupTimeNotATime",
                     {"stopdb", "/b/", "/data", "2 o'clock", "03:00", "05:00"},
                     {"Line 4, the backup time, '2 o'clock', is not a time as this system's "
                      "regional settings write one (23:30:00): every backup check shows an error "
                      "and no backup runs. Write the time in that form."}},
        // The installed example's times under a system that writes 23.30.00.
        TProblemCase{"TimesOfAnotherSeparator",
                     {"stopdb", "/b/", "/data", "01.00", "02:00", "05.00"},
                     {"Line 5, the shutdown time, '02:00', is not a time as this system's "
                      "regional settings write one (23.30.00): every shutdown check shows an "
                      "error and the computer is never powered off. Write the time in that "
                      "form."},
                     [](TFakeServices&, TRegionalSettings& regional) {
                         regional.TimeSeparator = ".";
                         regional.DecimalSeparator = ",";
                     }},
        TProblemCase{"TimesEmpty",
                     {"stopdb", "/b/", "/data", "", "", ""},
                     {"Line 4, the backup time, is empty: every backup check shows an error and "
                      "no backup runs. Write a time such as 23:30:00.",
                      "Line 5, the shutdown time, is empty: every shutdown check shows an error "
                      "and the computer is never powered off. Write a time such as 23:30:00.",
                      "Line 6, the time after which the computer is not shut down, is empty: "
                      "once the shutdown time has passed, every shutdown check shows an error "
                      "and the computer is never powered off. Write a time such as 23:30:00."}},
        TProblemCase{"BackupInsideTheShutdownWindow",
                     {"stopdb", "/b/", "/data", "02:30", "02:00", "05:00"},
                     {"The backup time 02:30 lies inside the shutdown window from 02:00 to 05:00, "
                      "so the computer can be powered off before the backup starts: set the "
                      "backup time before the shutdown time."}},
        TProblemCase{"BackupAtTheShutdownTime",
                     {"stopdb", "/b/", "/data", "2:00", "02:00:00", "05:00"},
                     {"The backup time 2:00 lies inside the shutdown window from 02:00:00 to "
                      "05:00, so the computer can be powered off before the backup starts: set "
                      "the backup time before the shutdown time."}},
        TProblemCase{"SeveralAtOnce",
                     {"stopdb", "/b/", "/data", "1:00", "2:00", "3:00"},
                     {"The stop command's program stopdb cannot be found: write its full path in "
                      "line 1.",
                      NoArchiver},
                     [](TFakeServices& fakes, TRegionalSettings&) {
                         // With both programs missing, both texts appear in one box, the stop
                         // command's first.
                         fakes.Launcher.Missing = {"stopdb", "7z.exe"};
                     }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(AlreadyRunning, NamesTheFileAndTheHolderWhereKnown) {
    // Without a process id, the text names only the settings file.
    EXPECT_EQ(AlreadyRunningText("/home/op/db/dbbkcfg.txt"),
              "Vesperkeep is already running for /home/op/db/dbbkcfg.txt.");
    // With the holder's process id, the text adds it in parentheses.
    EXPECT_EQ(AlreadyRunningText("/etc/vesperkeep/dbbkcfg.txt", 812),
              "Vesperkeep is already running for /etc/vesperkeep/dbbkcfg.txt (process 812).");
}

// The night runs on without the claim, and the record says what that leaves open.
TEST(ClaimFailed, NamesTheFileAndTheReasonAsAWarning) {
    // The given reason is placed in parentheses after the file name.
    EXPECT_EQ(ClaimFailedText("/home/op/db/dbbkcfg.txt", "Read-only file system"),
              "Vesperkeep cannot make sure that it is the only copy running for "
              "/home/op/db/dbbkcfg.txt (Read-only file system): it runs on, but a second copy "
              "started on the same file would run a second backup beside this one's.");
    // It is a warning, not an error, since the night goes on without the claim.
    EXPECT_EQ(SeverityOf(TNightEvent::ClaimFailed), TSeverity::Warning);
    EXPECT_EQ(StepName(TNightEvent::ClaimFailed), "claim-failed");
}

} // namespace
} // namespace vesperkeep::test
