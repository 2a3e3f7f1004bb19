/*
 * Tests the monitoring side of the program. PluginReport gives one status line and a status for a
 * recorded night, and PrometheusReport gives metric text. TNightState must survive the round trip
 * through StateText and ParseState, and state files get names derived from the settings path.
 * RunCheck parses the --check arguments, reads the state file kept for a settings path through
 * TFakeFiles, and returns the output and exit code. StateOf builds the states, and CheckCommand
 * stores them where StateFilePath says RunCheck will look, so each check reads back what the test
 * stored.
 */
#include "scheduler/CheckReport.h"
#include "Fakes.h"
#include "scheduler/ArchiveSpace.h"
#include "scheduler/CheckCommand.h"
#include "scheduler/NightState.h"

#include <gtest/gtest.h>

namespace vesperkeep::test {
namespace {

constexpr std::int64_t Hour = 3600;
// A fixed Unix time used as the present throughout, so the ages come out as exact whole hours.
constexpr std::int64_t Now = 1'765'670'400; // 2025-12-14 00:00 UTC

// Builds a state whose last night ended an hour before Now. When testedAgo is given, it adds a
// tested archive of 1,234,567,890 bytes that is that many seconds old; nullopt leaves no archive.
TNightState StateOf(TNightOutcome outcome, std::optional<std::int64_t> testedAgo,
                    const char* text = "The archive was tested.") {
    TNightState state;
    state.SettingsFile = "/srv/db/dbbkcfg.txt";
    state.LastNight = outcome;
    state.LastNightTime = Now - Hour;
    state.LastNightText = text;
    if (testedAgo)
        state.LastTested =
            TTestedArchive{"/srv/backup/MySQL20251213.zip", 1'234'567'890, Now - *testedAgo};
    return state;
}

// What the monitor sees for each age and outcome: the line and the exit code.
struct TReportCase {
    const char* Name;
    // nullopt means no night was recorded, which the report turns into UNKNOWN naming the settings
    // path.
    std::optional<TNightState> State;
    // Empty braces take the default limits, which the perfdata shows as 93600 s (26 h) for warning
    // and 180000 s (50 h) for critical.
    TCheckLimits Limits;
    TCheckStatus Status;
    const char* Text;
};

void PrintTo(const TReportCase& row, std::ostream* out) {
    *out << row.Name;
}

class PluginReports : public ::testing::TestWithParam<TReportCase> {};

// A failed night is CRITICAL whatever the archive's age. An archive made with warnings is at least
// WARNING even when it is 30 minutes old, and ages under an hour read in minutes.
TEST_P(PluginReports, GiveTheLineAndTheExitCode) {
    const TCheckReport report =
        PluginReport(GetParam().State, Now, GetParam().Limits, "/srv/db/dbbkcfg.txt");
    EXPECT_EQ(report.Status, GetParam().Status);
    EXPECT_EQ(report.Text, GetParam().Text);
}

// The limits are inclusive: an age of exactly 93600 s stays OK, and one second more turns to
// WARNING. With own limits of 2 h and 6 h, 25200 s is past 21600 and so CRITICAL. In a failed
// night's text a newline becomes a space, '|' becomes '/' and the final period is dropped, because
// '|' starts the perfdata.
INSTANTIATE_TEST_SUITE_P(
    Cases, PluginReports,
    ::testing::Values(
        TReportCase{"Good",
                    StateOf(TNightOutcome::Tested, 7 * Hour),
                    {},
                    TCheckStatus::Ok,
                    "VESPERKEEP OK - last tested archive /srv/backup/MySQL20251213.zip, 1.2 GB, "
                    "7 h ago | age=25200s;93600;180000 size=1234567890B"},
        TReportCase{"AtTheWarningAge",
                    StateOf(TNightOutcome::Tested, 26 * Hour),
                    {},
                    TCheckStatus::Ok,
                    "VESPERKEEP OK - last tested archive /srv/backup/MySQL20251213.zip, 1.2 GB, "
                    "26 h ago | age=93600s;93600;180000 size=1234567890B"},
        TReportCase{"PastTheWarningAge",
                    StateOf(TNightOutcome::Tested, 26 * Hour + 1),
                    {},
                    TCheckStatus::Warning,
                    "VESPERKEEP WARNING - last tested archive /srv/backup/MySQL20251213.zip, 1.2 "
                    "GB, 26 h ago | age=93601s;93600;180000 size=1234567890B"},
        TReportCase{"PastTheCriticalAge",
                    StateOf(TNightOutcome::Tested, 74 * Hour),
                    {},
                    TCheckStatus::Critical,
                    "VESPERKEEP CRITICAL - last tested archive /srv/backup/MySQL20251213.zip, 1.2 "
                    "GB, 74 h ago | age=266400s;93600;180000 size=1234567890B"},
        TReportCase{"OwnLimits",
                    StateOf(TNightOutcome::Tested, 7 * Hour),
                    {2 * Hour, 6 * Hour},
                    TCheckStatus::Critical,
                    "VESPERKEEP CRITICAL - last tested archive /srv/backup/MySQL20251213.zip, 1.2 "
                    "GB, 7 h ago | age=25200s;7200;21600 size=1234567890B"},
        TReportCase{"LastNightFailedThoughTheArchiveIsYoung",
                    StateOf(TNightOutcome::Failed, 7 * Hour,
                            "Not enough space for tonight's archive:\n/srv/backup has | 1 GB."),
                    {},
                    TCheckStatus::Critical,
                    "VESPERKEEP CRITICAL - last night failed: Not enough space for tonight's "
                    "archive: /srv/backup has / 1 GB; last tested archive "
                    "/srv/backup/MySQL20251213.zip, 1.2 GB, 7 h ago | age=25200s;93600;180000 "
                    "size=1234567890B"},
        TReportCase{"FailedWithNoArchiveEver",
                    StateOf(TNightOutcome::Failed, std::nullopt, "7-Zip cannot be found."),
                    {},
                    TCheckStatus::Critical,
                    "VESPERKEEP CRITICAL - last night failed: 7-Zip cannot be found; no tested "
                    "archive yet"},
        TReportCase{"MadeWithWarnings",
                    StateOf(TNightOutcome::TestedWithWarnings, Hour / 2),
                    {},
                    TCheckStatus::Warning,
                    "VESPERKEEP WARNING - last tested archive /srv/backup/MySQL20251213.zip, 1.2 "
                    "GB, 30 min ago; 7-Zip made it with warnings, so files may be missing from it "
                    "| age=1800s;93600;180000 size=1234567890B"},
        TReportCase{"NoStateYet",
                    std::nullopt,
                    {},
                    TCheckStatus::Unknown,
                    "VESPERKEEP UNKNOWN - no night recorded yet for /srv/db/dbbkcfg.txt"}));

// Each of the three metrics needs a HELP line and a gauge TYPE line, and each sample carries the
// settings path as its one label.
TEST(PrometheusReport, HasEveryMetricWithHelpAndTypeAndOnlyTheSamplesTheStateHas) {
    const std::string good = PrometheusReport(StateOf(TNightOutcome::Tested, 7 * Hour),
                                              "C:\\Vesperkeep\\dbbkcfg \"a\".txt");
    // Inside the label value each backslash is doubled and each quote gets a backslash before it,
    // as Prometheus text requires.
    const std::string label = "{settings=\"C:\\\\Vesperkeep\\\\dbbkcfg \\\"a\\\".txt\"} ";
    for (const std::string name :
         {"vesperkeep_last_tested_archive_timestamp_seconds",
          "vesperkeep_last_tested_archive_size_bytes", "vesperkeep_last_night_success"}) {
        EXPECT_NE(good.find("# HELP " + name + " "), std::string::npos) << name;
        EXPECT_NE(good.find("# TYPE " + name + " gauge\n"), std::string::npos) << name;
    }
    EXPECT_NE(good.find("vesperkeep_last_tested_archive_timestamp_seconds" + label +
                        std::to_string(Now - 7 * Hour) + "\n"),
              std::string::npos)
        << good;
    EXPECT_NE(good.find("vesperkeep_last_tested_archive_size_bytes" + label + "1234567890\n"),
              std::string::npos);
    EXPECT_NE(good.find("vesperkeep_last_night_success" + label + "1\n"), std::string::npos);

    // A failed night gives a success value of 0. With no tested archive the timestamp sample is
    // left out rather than written as zero.
    const std::string failed =
        PrometheusReport(StateOf(TNightOutcome::Failed, std::nullopt), "/d/dbbkcfg.txt");
    EXPECT_NE(failed.find("vesperkeep_last_night_success{settings=\"/d/dbbkcfg.txt\"} 0\n"),
              std::string::npos);
    EXPECT_EQ(failed.find("_seconds{"), std::string::npos) << "no archive, no timestamp";
    // With no state no sample at all, so an alert on the missing metric fires.
    EXPECT_EQ(PrometheusReport(std::nullopt, "/d/dbbkcfg.txt").find('{'), std::string::npos);
}

// Values holding a newline, a backslash and CR LF test that StateText escapes them and ParseState
// restores them exactly.
TEST(NightState, ComesBackWholeFromItsTextAndRefusesACutOne) {
    TNightState state = StateOf(TNightOutcome::TestedWithWarnings, Hour, "two\nlines \\ here");
    state.LastTested->Path = "/srv/odd\\name\r\n.zip";
    const std::string text = StateText(state);
    const std::optional<TNightState> back = ParseState(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->SettingsFile, state.SettingsFile);
    EXPECT_EQ(back->LastNight, state.LastNight);
    EXPECT_EQ(back->LastNightTime, state.LastNightTime);
    EXPECT_EQ(back->LastNightText, state.LastNightText);
    ASSERT_TRUE(back->LastTested);
    EXPECT_EQ(back->LastTested->Path, state.LastTested->Path);
    EXPECT_EQ(back->LastTested->Size, state.LastTested->Size);
    EXPECT_EQ(back->LastTested->Time, state.LastTested->Time);

    // ParseState returns nullopt rather than a partial state in three cases: a text cut by one
    // character, an empty text, and a short text whose time is "x".
    EXPECT_FALSE(ParseState(text.substr(0, text.size() - 1)));
    EXPECT_FALSE(ParseState(""));
    EXPECT_FALSE(ParseState("settings=/a\nlast_night_time=x\nlast_night=tested\n"));
}

// The name reads like the path with its separators turned into underscores, then a dash and 16
// more characters, then 6 after that: 19 + 16 + 6 for this path.
TEST(NightState, FileNamesReadLikeTheirPathAndTellAlikePathsApart) {
    const std::string onLinux = StateFileName("/srv/db/dbbkcfg.txt");
    EXPECT_EQ(onLinux.substr(0, 19), "srv_db_dbbkcfg.txt-");
    EXPECT_EQ(onLinux.size(), 19 + 16 + 6);
    EXPECT_EQ(StateFileName("C:\\Vesperkeep\\dbbkcfg.txt").substr(0, 25),
              "C_Vesperkeep_dbbkcfg.txt-");
    // Both paths flatten to srv_db_x_dbbkcfg.txt, so only the part after the dash can tell them
    // apart.
    EXPECT_NE(StateFileName("/srv/db_x/dbbkcfg.txt"), StateFileName("/srv/db/x/dbbkcfg.txt"));
    EXPECT_EQ(StateFileName("/srv/db/dbbkcfg.txt"), onLinux) << "the same on every call";
}

// The check as the program runs it: arguments, the state file it reads, and the exit code.
class CheckCommand : public ::testing::Test {
protected:
    // The fake clock's Unix time is Now, so the ages stored through WriteState are measured from
    // it.
    CheckCommand() { clock.Unix = Now; }

    // Stores the state text at the path StateFilePath derives from the settings path, which is
    // where RunCheck looks.
    void WriteState(const std::string& settingsPath, const TNightState& state) {
        files.Texts[StateFilePath(files, settingsPath)] = StateText(state);
    }

    TFakeFiles files;
    TFakeClock clock;
};

// Without --settings, RunCheck reads the state of dbbkcfg.txt in the fake's working folder, /work
// here. Exit codes are 0 OK, 1 WARNING, 2 CRITICAL and 3 UNKNOWN, and the output ends with a
// newline.
TEST_F(CheckCommand, ReadsTheStateOfTheSettingsFileInTheWorkingFolderOrTheOneNamed) {
    WriteState("/work/dbbkcfg.txt", StateOf(TNightOutcome::Tested, 7 * Hour));
    const TCheckRun here = RunCheck({"--check"}, files, clock);
    EXPECT_EQ(here.ExitCode, 0);
    EXPECT_EQ(here.Output.rfind("VESPERKEEP OK - ", 0), 0u) << here.Output;
    EXPECT_EQ(here.Output.back(), '\n');

    const TCheckRun other =
        RunCheck({"--check", "--settings", "/srv/db/dbbkcfg.txt"}, files, clock);
    EXPECT_EQ(other.ExitCode, 3);
    EXPECT_EQ(other.Output, "VESPERKEEP UNKNOWN - no night recorded yet for /srv/db/dbbkcfg.txt\n");
    WriteState("/srv/db/dbbkcfg.txt", StateOf(TNightOutcome::Tested, 30 * Hour));
    // --settings=path works like the two-word form and may come in any position. 30 h is past the
    // default 26 h warning, so the exit code is 1.
    EXPECT_EQ(RunCheck({"--settings=/srv/db/dbbkcfg.txt", "--check"}, files, clock).ExitCode, 1);
    // Limits are given in hours and may be fractional. A 31 h warning makes the 30 h archive OK,
    // and a 29.5 h critical makes it CRITICAL.
    EXPECT_EQ(
        RunCheck({"--check", "--settings", "/srv/db/dbbkcfg.txt", "--warning", "31"}, files, clock)
            .ExitCode,
        0);
    EXPECT_EQ(RunCheck({"--check", "--settings", "/srv/db/dbbkcfg.txt", "--critical", "29.5"},
                       files, clock)
                  .ExitCode,
              2);
}

// The Prometheus format exits 0 even for a failed night that is 80 h old, so alerting rests on the
// metric values.
TEST_F(CheckCommand, PrintsPrometheusTextAndEndsWithZeroWhateverTheNight) {
    WriteState("/work/dbbkcfg.txt", StateOf(TNightOutcome::Failed, 80 * Hour));
    const TCheckRun run = RunCheck({"--check", "--format", "prometheus"}, files, clock);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_NE(run.Output.find("vesperkeep_last_night_success{settings=\"/work/dbbkcfg.txt\"} 0"),
              std::string::npos)
        << run.Output;
}

TEST_F(CheckCommand, TellsABadArgumentOrAStateItCannotReadAsUnknown) {
    // All these end in UNKNOWN with exit 3: a missing value, a non-number, zero or negative hours,
    // a warning of 60 h (past the default 50 h critical), an unknown format, an empty settings
    // path and an unknown option.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--check", "--warning"},
                                               {"--check", "--warning", "soon"},
                                               {"--check", "--warning", "0"},
                                               {"--check", "--critical", "-5"},
                                               {"--check", "--warning", "60"},
                                               {"--check", "--format", "json"},
                                               {"--check", "--settings", ""},
                                               {"--check", "--verbose"}}) {
        const TCheckRun run = RunCheck(arguments, files, clock);
        EXPECT_EQ(run.ExitCode, 3) << arguments.back();
        EXPECT_EQ(run.Output.rfind("VESPERKEEP UNKNOWN - ", 0), 0u) << run.Output;
    }
    // This state text stops after its settings line, so it cannot be parsed. The check reports it
    // as unreadable with UNKNOWN, not as "no night recorded".
    files.Texts[StateFilePath(files, "/work/dbbkcfg.txt")] = "settings=/work/dbbkcfg.txt\n";
    const TCheckRun cut = RunCheck({"--check"}, files, clock);
    EXPECT_EQ(cut.ExitCode, 3);
    EXPECT_NE(cut.Output.find("cannot be read"), std::string::npos) << cut.Output;
}

// Only --check makes the program read its arguments, and it counts anywhere in the list; other
// arguments such as -platform offscreen are left alone.
TEST(CheckArguments, OnlyCheckMakesTheProgramReadItsArguments) {
    EXPECT_FALSE(AsksForCheck({}));
    EXPECT_FALSE(AsksForCheck({"-platform", "offscreen"}));
    EXPECT_TRUE(AsksForCheck({"--settings", "/a", "--check"}));
}

// Units step by 1000 and show one decimal. A value that rounds to 1000 of one unit moves up a
// unit, so 999,960 reads 1.0 MB, and 1.25 TB rounds up to 1.3 TB. Below 1000 the exact count
// shows, with "byte" for one.
TEST(SizeText, ReadsAsAnOperatorSaysIt) {
    EXPECT_EQ(SizeText(0), "0 bytes");
    EXPECT_EQ(SizeText(1), "1 byte");
    EXPECT_EQ(SizeText(999), "999 bytes");
    EXPECT_EQ(SizeText(1000), "1.0 kB");
    EXPECT_EQ(SizeText(1'234'567'890), "1.2 GB");
    EXPECT_EQ(SizeText(999'960), "1.0 MB");
    EXPECT_EQ(SizeText(1'250'000'000'000), "1.3 TB");
}

} // namespace
} // namespace vesperkeep::test
