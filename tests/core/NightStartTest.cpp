#include "scheduler/NightStart.h"
#include "Fakes.h"
#include "OpenToOthers.h"
#include "TempDir.h"
#include "scheduler/CheckCommand.h"
#include "scheduler/NightState.h"

#include <gtest/gtest.h>

namespace vesperkeep::test {
namespace {

// The start: the settings file read in a folder of the test's own, the services stand-ins.
class NightStart : public ::testing::Test {
protected:
    // Starts on a settings file with these six lines; returns the start box's text, or nothing.
    std::string StartOn(const std::vector<std::string>& lines) {
        std::string bytes;
        for (const std::string& line : lines)
            bytes += line + "\n";
        Folder.Write("dbbkcfg.txt", bytes);
        try {
            StartNight(Window, Fakes.Services());
        } catch (const ENightNotReady& error) {
            return error.Message();
        }
        return {};
    }

    TTempDir Folder;
    TWorkingDirectory InFolder{Folder.Path()};
    TFakeWindow Window;
    TFakeServices Fakes;
};

TEST_F(NightStart, RecordsTheFolderAndTimesAndShowsNothingForSettingsThatCanWork) {
    EXPECT_EQ(StartOn({"stopdb", "/srv/backup/", "/var/lib/mysql", "02:00", "02:30", "05:00"}), "");
    ASSERT_EQ(Fakes.Log.Events(), std::vector<TNightEvent>{TNightEvent::Started});
    EXPECT_EQ(Fakes.Log.Records[0].Message,
              "Vesperkeep started in /work: backup at '02:00', shutdown window from '02:30' to "
              "'05:00'.");
    EXPECT_EQ(Window.FieldText(TField::Edit4), "/srv/backup/MySQL20240305");
}

TEST_F(NightStart, WarnsInTheRecordsOnlyOfAFilteredAdministratorToken) {
    Fakes.Launcher.FilteredRights = true;
    EXPECT_EQ(StartOn({"net stop MySQL80", "D:\\b\\", "C:\\data", "02:00", "02:30", "05:00"}), "");
    EXPECT_EQ(Fakes.Log.Events(),
              (std::vector<TNightEvent>{TNightEvent::Started, TNightEvent::LimitedRights}));
    EXPECT_EQ(SeverityOf(TNightEvent::LimitedRights), TSeverity::Warning);
}

TEST_F(NightStart, WarnsOfALastTestedArchiveOlderThanTheCriticalAge) {
    TNightState state;
    state.SettingsFile = "/work/dbbkcfg.txt";
    state.LastNight = TNightOutcome::Failed;
    state.LastTested = TTestedArchive{"/srv/backup/MySQL20240301.zip", 5, 0};
    Fakes.Clock.Unix = 50 * 3600 + 1;
    Fakes.Files.Texts[StateFilePath(Fakes.Files, "/work/dbbkcfg.txt")] = StateText(state);
    EXPECT_EQ(StartOn({"stopdb", "/srv/backup/", "/var/lib/mysql", "02:00", "02:30", "05:00"}), "");
    EXPECT_EQ(Fakes.Log.Events(),
              (std::vector<TNightEvent>{TNightEvent::Started, TNightEvent::LastTestedArchiveOld}));
    EXPECT_EQ(SeverityOf(TNightEvent::LastTestedArchiveOld), TSeverity::Warning);
}

TEST_F(NightStart, RecordsAStartWhoseSettingsCannotBeReadAndPassesTheErrorOn) {
    EXPECT_THROW(StartNight(Window, Fakes.Services()), EInOutError);
    ASSERT_EQ(Fakes.Log.Events(), std::vector<TNightEvent>{TNightEvent::Started});
    EXPECT_EQ(Fakes.Log.Records[0].Message,
              "Vesperkeep started in /work, but its settings could not be read: File not found");
}

// Whoever else may write the file may have planted its stop command: an error record of its
// own, with the whole refusal, and no field filled.
TEST_F(NightStart, RecordsARefusedSettingsFileAsAnErrorAndFillsNothing) {
    LetEveryoneWrite(Folder.Write("dbbkcfg.txt", "stopdb\n/srv/backup/\n/var/lib/mysql\n"));
    try {
        StartNight(Window, Fakes.Services());
        FAIL() << "started on a file everyone may write";
    } catch (const EUntrustedSettings& error) {
        ASSERT_EQ(Fakes.Log.Events(), std::vector<TNightEvent>{TNightEvent::SettingsRefused});
        EXPECT_EQ(Fakes.Log.Records[0].Message,
                  "Vesperkeep started in /work, but refused its settings: " + error.Message());
        EXPECT_EQ(error.Message().rfind("dbbkcfg.txt may be changed by other users", 0), 0u);
    }
    EXPECT_EQ(SeverityOf(TNightEvent::SettingsRefused), TSeverity::Error);
    EXPECT_EQ(StepName(TNightEvent::SettingsRefused), "settings-refused");
    for (const TField field :
         {TField::Edit1, TField::Edit2, TField::Edit3, TField::Edit4, TField::Edit5, TField::Edit6})
        EXPECT_EQ(Window.FieldText(field), "");
}

// What keeps the night from working, each problem on a line of its own after the heading.
struct TProblemCase {
    const char* Name;
    std::vector<std::string> Lines;
    std::set<std::string> Missing;    // programs the search does not find
    std::set<std::string> Unreadable; // paths this user cannot read
    std::vector<std::string> Problems;
};

void PrintTo(const TProblemCase& row, std::ostream* out) {
    *out << row.Name;
}

class NightProblems : public NightStart, public ::testing::WithParamInterface<TProblemCase> {};

TEST_P(NightProblems, AreToldInOneBoxThatStopsNothing) {
    Fakes.Launcher.Missing = GetParam().Missing;
    Fakes.Files.Unreadable = GetParam().Unreadable;
    std::string expected = "The night's backup will not work as set up in /work/dbbkcfg.txt:";
    for (const std::string& problem : GetParam().Problems)
        expected += "\n- " + problem;
    EXPECT_EQ(StartOn(GetParam().Lines), expected);
    EXPECT_EQ(Fakes.Log.Events(),
              (std::vector<TNightEvent>{TNightEvent::Started, TNightEvent::NightCannotWork}));
    EXPECT_EQ(Fakes.Log.Records[1].Message, expected);
    // The fields are set and nothing is switched off: the night still does what it can.
    EXPECT_EQ(Window.FieldText(TField::Edit1), GetParam().Lines[3]);
    EXPECT_TRUE(Window.TimerEnabled(TTimerId::Timer3));
    EXPECT_TRUE(Fakes.Launcher.CommandLines.empty());
}

const char* const NothingSetUp = "Nothing is set up yet: write the command that stops the "
                                 "database in line 1 and what to back up in line 3 of "
                                 "/work/dbbkcfg.txt, then start Vesperkeep again.";
const char* const NoArchiver = "7-Zip (7z.exe) cannot be found, so no archive can be made: "
                               "install 7-Zip and put its folder on the search path (PATH).";

INSTANTIATE_TEST_SUITE_P(
    Cases, NightProblems,
    ::testing::Values(
        TProblemCase{
            "NothingSetUp", {"", "", "", "22:30", "23:00", "23:00"}, {}, {}, {NothingSetUp}},
        TProblemCase{
            "StopProgramMissing",
            {"/opt/db-tools/stop --fast", "/b/", "/data", "1:00", "2:00", "3:00"},
            {"/opt/db-tools/stop"},
            {},
            {"The stop command's program /opt/db-tools/stop cannot be found: write its full path "
             "in line 1."}},
        TProblemCase{"NoFolder",
                     {"stopdb", "", "/data", "1:00", "2:00", "3:00"},
                     {},
                     {},
                     {"A stop command is set but line 2 is empty, so the database would be "
                      "stopped and nothing archived: write where to keep the backup in line 2 "
                      "and what to back up in line 3."}},
        TProblemCase{"NoSource",
                     {"stopdb", "/b/", "", "1:00", "2:00", "3:00"},
                     {},
                     {},
                     {"A stop command is set but line 3 is empty, so the database would be "
                      "stopped and nothing archived: write where to keep the backup in line 2 "
                      "and what to back up in line 3."}},
        TProblemCase{"NoArchiver",
                     {"stopdb", "/b/", "/data", "1:00", "2:00", "3:00"},
                     {"7z.exe"},
                     {},
                     {NoArchiver}},
        // Switches, list files and patterns are 7-Zip's to read; plain paths are checked.
        TProblemCase{"UnreadableSource",
                     {"stopdb", "/b/", "-r /var/lib/mysql @list /etc/*.cnf /etc/my.cnf", "1:00",
                      "2:00", "3:00"},
                     {},
                     {"/var/lib/mysql", "-r", "@list", "/etc/*.cnf"},
                     {"/var/lib/mysql cannot be read with this user's rights, so 7-Zip cannot "
                      "pack it: let this user read it, or run Vesperkeep as a user who can."}},
        TProblemCase{"SeveralAtOnce",
                     {"stopdb", "/b/", "/data", "1:00", "2:00", "3:00"},
                     {"stopdb", "7z.exe"},
                     {},
                     {"The stop command's program stopdb cannot be found: write its full path in "
                      "line 1.",
                      NoArchiver}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(AlreadyRunning, NamesTheFile) {
    EXPECT_EQ(AlreadyRunningText("/home/op/db/dbbkcfg.txt"),
              "Vesperkeep is already running for /home/op/db/dbbkcfg.txt.");
}

} // namespace
} // namespace vesperkeep::test
