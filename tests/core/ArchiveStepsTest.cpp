/*
 * Tests the archive steps one at a time, without the schedule. These are name building and folder
 * splitting, finding the newest earlier archive in a folder listing, the free-space check,
 * choosing a free name, and remembering nights in the state file. The ArchiveSteps fixture gives
 * each test fresh fakes, builds services from them on each call, and reads the state file back.
 */
#include "scheduler/ArchiveSteps.h"
#include "Fakes.h"
#include "scheduler/ArchiveSpace.h"
#include "scheduler/CheckCommand.h"
#include "settings/Errors.h"

#include <gtest/gtest.h>

namespace vesperkeep::test {
namespace {

TEST(ArchiveNames, NumberTheChoicesBeforeTheExtensionAndKeepEveryOtherNameOffTheArchives) {
    // Number 1 gives the plain name. ".zip" is added when the name has no extension, and each kept
    // name adds its suffix after the extension.
    const TArchiveNames first = ArchiveNamesFor("/srv/backup/MySQL20261213", 1);
    EXPECT_EQ(first.Final, "/srv/backup/MySQL20261213.zip");
    EXPECT_EQ(first.Unfinished, "/srv/backup/MySQL20261213.zip.unfinished");
    EXPECT_EQ(first.TestFailed, "/srv/backup/MySQL20261213.zip.test-failed");
    EXPECT_EQ(first.Incomplete, "/srv/backup/MySQL20261213.zip.incomplete");
    EXPECT_EQ(ArchiveNamesFor("/srv/backup/MySQL20261213", 2).Final,
              "/srv/backup/MySQL20261213-2.zip");
    // With an existing extension, the number goes before it. The dot in the folder "b.d" is not
    // taken for an extension.
    EXPECT_EQ(ArchiveNamesFor("D:\\b.d\\MySQL20261213.7z", 3).Final, "D:\\b.d\\MySQL20261213-3.7z");
    // A folder at the root keeps its separator, and a bare file name gets the folder ".".
    EXPECT_EQ(SplitFolder("D:\\MySQL20261213.zip").Folder, "D:\\");
    EXPECT_EQ(SplitFolder("/MySQL20261213.zip").Folder, "/");
    EXPECT_EQ(SplitFolder("/srv/b/MySQL20261213.zip").Folder, "/srv/b");
    EXPECT_EQ(SplitFolder("MySQL20261213.zip").Folder, ".");
}

// The newest earlier archive of the same name in a folder listing.
struct TEarlierCase {
    const char* Name;
    // In NewestDay, day 10's entry has the largest third field, yet day 12 is found. So the day in
    // the name decides, not that field.
    std::vector<TFolderEntry> Entries;
    const char* Tonight;
    // An empty Found means nullopt, which the test maps to "".
    const char* Found; // nothing found: empty
};

void PrintTo(const TEarlierCase& row, std::ostream* out) {
    *out << row.Name;
}

class EarlierArchives : public ::testing::TestWithParam<TEarlierCase> {};

TEST_P(EarlierArchives, AreTheNewestDayOfTheSameNameNeverTonightsNorAKeptOne) {
    const std::optional<TEarlierArchive> found =
        NewestEarlierArchive(GetParam().Entries, GetParam().Tonight);
    EXPECT_EQ(found ? found->Name : "", GetParam().Found);
}

// The cases: the newest day wins, and a numbered name of that day beats its plain one. Tonight's
// own day is never earlier. Kept suffixes, another prefix, too few digits, a non-number after the
// dash and a flagged entry are all skipped. Only tonight's prefix matches. A name with no day
// finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, EarlierArchives,
    ::testing::Values(
        TEarlierCase{"NewestDay",
                     {{"MySQL20261211.zip", false, 1},
                      {"MySQL20261212.zip", false, 2},
                      {"MySQL20261210.zip", false, 3}},
                     "MySQL20261213.zip",
                     "MySQL20261212.zip"},
        TEarlierCase{"NumberedOfThatDay",
                     {{"MySQL20261212.zip", false, 1}, {"MySQL20261212-2.zip", false, 2}},
                     "MySQL20261213.zip",
                     "MySQL20261212-2.zip"},
        TEarlierCase{
            "NotTonightsOwn", {{"MySQL20261213.zip", false, 1}}, "MySQL20261213-2.zip", ""},
        TEarlierCase{"NotAKeptOne",
                     {{"MySQL20261212.zip.test-failed", false, 1},
                      {"MySQL20261212.zip.unfinished", false, 1}},
                     "MySQL20261213.zip",
                     ""},
        TEarlierCase{"NotAnotherName",
                     {{"other-MySQL20261212.zip", false, 1},
                      {"MySQL2026121.zip", false, 1},
                      {"MySQL20261212-x.zip", false, 1},
                      {"MySQL20261212.zip", true, 0}},
                     "MySQL20261213.zip",
                     ""},
        TEarlierCase{"APrefixOfLineTwo",
                     {{"db-MySQL20261212.zip", false, 1}, {"MySQL20261212.zip", false, 1}},
                     "db-MySQL20261213.zip",
                     "db-MySQL20261212.zip"},
        TEarlierCase{"NoDayInTonightsName", {{"MySQL20261212.zip", false, 1}}, "backup.zip", ""}));

class ArchiveSteps : public ::testing::Test {
protected:
    TCoreServices Services() { return fakes.Services(); }
    std::optional<TNightState> State() {
        const auto found = fakes.Files.Texts.find(StateFilePath(fakes.Files, "/work/dbbkcfg.txt"));
        return found == fakes.Files.Texts.end() ? std::nullopt : ParseState(found->second);
    }

    TFakeServices fakes;
};

// Free space against the newest earlier archive and a tenth more.
struct TSpaceCase {
    const char* Name;
    std::optional<std::uint64_t> Free;
    std::optional<std::uint64_t> EarlierSize;
    // Whether a refusal text is expected. With one, the night is recorded as failed at once.
    bool Short;
    TNightEvent Event;
    const char* Says;
};

void PrintTo(const TSpaceCase& row, std::ostream* out) {
    *out << row.Name;
}

class ArchiveSpace : public ArchiveSteps, public ::testing::WithParamInterface<TSpaceCase> {};

TEST_P(ArchiveSpace, SkipsTheNightOnlyWhenTheRoomIsKnownShort) {
    fakes.Files.Free = GetParam().Free;
    if (GetParam().EarlierSize)
        fakes.Files.Sizes["/srv/backup/MySQL20261212.zip"] = *GetParam().EarlierSize;
    const std::optional<std::string> shortText =
        SpaceShortForArchive(Services(), "/srv/backup/MySQL20261213");
    EXPECT_EQ(shortText.has_value(), GetParam().Short);
    ASSERT_EQ(fakes.Log.Events(), std::vector<TNightEvent>{GetParam().Event});
    const TNightRecord& record = fakes.Log.Records[0];
    EXPECT_NE(record.Message.find(GetParam().Says), std::string::npos) << record.Message;
    EXPECT_EQ(record.Archive, "/srv/backup/MySQL20261213.zip");
    EXPECT_EQ(fakes.Files.FreeSpaceAsked, std::vector<std::string>{"/srv/backup"});
    if (shortText) {
        EXPECT_EQ(*shortText, record.Message);
        ASSERT_TRUE(State());
        EXPECT_EQ(State()->LastNight, TNightOutcome::Failed);
        EXPECT_EQ(State()->LastNightText, record.Message);
    } else {
        EXPECT_FALSE(State()) << "a night that goes on is remembered at its end";
    }
}

// Short: 2,000,000,000 plus a tenth needs 2,200,000,000 bytes, and 2,199,999,999 free is one byte
// short. JustEnough shows that equal room passes. With no earlier archive, or unknown room, the
// night goes on.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveSpace,
    ::testing::Values(
        TSpaceCase{"Short", 2'199'999'999, 2'000'000'000, true, TNightEvent::NotEnoughSpace,
                   "/srv/backup has 2.2 GB (2199999999 bytes) free, and tonight's archive may "
                   "need 2.2 GB (2200000000 bytes): the last one, MySQL20261212.zip, took 2.0 GB "
                   "(2000000000 bytes), and a tenth more. The database was not stopped"},
        TSpaceCase{"JustEnough", 2'200'000'000, 2'000'000'000, false, TNightEvent::SpaceChecked,
                   "/srv/backup has 2.2 GB (2200000000 bytes) free"},
        TSpaceCase{"NoEarlierArchive", 5'000, std::nullopt, false, TNightEvent::SpaceChecked,
                   "/srv/backup has 5.0 kB (5000 bytes) free; no earlier archive"},
        TSpaceCase{"Unknown", std::nullopt, 2'000'000'000, false, TNightEvent::SpaceUnknown,
                   "The free space in /srv/backup cannot be told"}));

TEST_F(ArchiveSteps, TakeTheNextFreeNameWhereTonightsOrItsKeptNameIsTaken) {
    EXPECT_EQ(FreeArchiveNames(Services(), "/srv/backup/MySQL20261213").Final,
              "/srv/backup/MySQL20261213.zip");
    // A free plain name is taken silently, with no record.
    EXPECT_TRUE(fakes.Log.Records.empty());

    // The final name is taken, and so is -2's test-failed name, which rules out -2 as well. So -3
    // is chosen, and the record names only the first taken name.
    fakes.Files.Sizes["/srv/backup/MySQL20261213.zip"] = 1;
    fakes.Files.Sizes["/srv/backup/MySQL20261213-2.zip.test-failed"] = 1;
    EXPECT_EQ(FreeArchiveNames(Services(), "/srv/backup/MySQL20261213").Final,
              "/srv/backup/MySQL20261213-3.zip");
    const TNightRecord& taken = fakes.Log.Last(TNightEvent::ArchiveNameTaken);
    EXPECT_EQ(taken.Message, "/srv/backup already holds MySQL20261213.zip, so tonight's archive "
                             "is /srv/backup/MySQL20261213-3.zip: an archive that exists is "
                             "never added to.");
    EXPECT_EQ(taken.Archive, "/srv/backup/MySQL20261213-3.zip");
}

// A folder where every name is taken ends the night before the database is stopped.
TEST_F(ArchiveSteps, GiveUpWhenEveryNameIsTaken) {
    // Every name from the plain one up to -1000 is taken. The step throws and records the night as
    // failed, and the record carries the plain final name.
    fakes.Files.Sizes["/srv/backup/MySQL20261213.zip"] = 1;
    for (int number = 2; number <= 1000; ++number)
        fakes.Files.Sizes["/srv/backup/MySQL20261213-" + std::to_string(number) + ".zip"] = 1;
    const std::string text = "Tonight's archive has no free name in /srv/backup: "
                             "/srv/backup/MySQL20261213-1000.zip and every name before it are "
                             "taken. Move earlier archives away.";
    try {
        FreeArchiveNames(Services(), "/srv/backup/MySQL20261213");
        FAIL() << "a name was given";
    } catch (const ECoreError& error) {
        EXPECT_EQ(error.Message(), text);
    }
    const TNightRecord& taken = fakes.Log.Last(TNightEvent::ArchiveNameTaken);
    EXPECT_EQ(taken.Message, text);
    EXPECT_EQ(taken.Archive, "/srv/backup/MySQL20261213.zip");
    const std::optional<TNightState> state = State();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->LastNight, TNightOutcome::Failed);
    EXPECT_EQ(state->LastNightText, text);
}

TEST_F(ArchiveSteps, RememberTheLastTestedArchiveThroughFailedNights) {
    fakes.Clock.Unix = 1000;
    // A tested night, then a failed one. LastTested survives from the first, and LastNightTime
    // comes from the second.
    RememberNight(Services(), TNightOutcome::Tested, "tested",
                  TTestedArchive{"/srv/backup/MySQL20261213.zip", 42, 990});
    fakes.Clock.Unix = 90'000;
    RememberNight(Services(), TNightOutcome::Failed, "7-Zip cannot be found.");
    const std::optional<TNightState> state = State();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->SettingsFile, "/work/dbbkcfg.txt");
    EXPECT_EQ(state->LastNight, TNightOutcome::Failed);
    EXPECT_EQ(state->LastNightTime, 90'000);
    ASSERT_TRUE(state->LastTested);
    EXPECT_EQ(state->LastTested->Path, "/srv/backup/MySQL20261213.zip");
    EXPECT_EQ(state->LastTested->Time, 990);
    // Writing the state leaves no log record when it succeeds.
    EXPECT_TRUE(fakes.Log.Records.empty());

    // A state file that cannot be read makes RememberNight log StateNotWritten with the system's
    // text instead of throwing.
    fakes.Files.Unreadable.insert(StateFilePath(fakes.Files, "/work/dbbkcfg.txt"));
    RememberNight(Services(), TNightOutcome::Failed, "again");
    EXPECT_NE(fakes.Log.Last(TNightEvent::StateNotWritten).Message.find("Permission denied"),
              std::string::npos);
}

TEST_F(ArchiveSteps, RecordAtStartALastTestedArchiveOlderThanTheCriticalAge) {
    fakes.Clock.Unix = 1'000'000;
    RememberNight(Services(), TNightOutcome::Tested, "tested",
                  TTestedArchive{"/srv/backup/MySQL20261213.zip", 42, 1'000'000 - 50 * 3600});
    RecordStaleLastArchive(Services());
    EXPECT_TRUE(fakes.Log.Records.empty()) << "at the critical age, not past it";
    fakes.Clock.Unix += 3600;
    RecordStaleLastArchive(Services());
    EXPECT_EQ(fakes.Log.Last(TNightEvent::LastTestedArchiveOld).Message,
              "The last archive that passed its test, /srv/backup/MySQL20261213.zip (42 bytes), "
              "is 51 h old: the nights since made none. Their records tell why.");
}

} // namespace
} // namespace vesperkeep::test
