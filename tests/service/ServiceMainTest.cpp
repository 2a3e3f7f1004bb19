/*
 * Tests of the windowless front end, run through the driver over fakes. Each test writes a
 * settings file into its temporary folder, builds the front end, fires its timers by hand and then
 * checks the night log's records, the timers' states or the hooks it installed. A test that needs
 * a watch or a hook builds the front end itself, so they are in place before Start.
 */
#include "ServiceDriver.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vesperkeep::test {
namespace {

// The backup time is the fourth line of the settings file. The other lines stay fixed, so a test
// changes only when the night is due.
std::string Settings(const std::string& backupTime) {
    return "stop-db\n/backup/\n/data\n" + backupTime + "\n22:00:00\n23:00:00\n";
}

class ServiceMain : public ::testing::Test {
protected:
    void OpenWith(const std::string& backupTime) { Driver.Open(Settings(backupTime)); }
    std::vector<TNightEvent> Events() const { return Driver.Fakes.Log.Events(); }

    TServiceDriver Driver;
};

// With an unreadable time, Timer3 fires three times but the error is recorded once. New text in
// Edit1 gives a second record once, however often Timer3 fires after it.
TEST_F(ServiceMain, ABoxIsRecordedOnceForEachDistinctText) {
    OpenWith("half past one");
    for (int minute = 0; minute < 3; ++minute)
        Driver.Fire(TTimerId::Timer3);
    Driver.Main->SetFieldText(TField::Edit1, "quarter to two");
    Driver.Fire(TTimerId::Timer3);
    Driver.Fire(TTimerId::Timer3);
    std::vector<std::string> errors;
    for (const TNightRecord& record : Driver.Fakes.Log.Records)
        if (record.Event == TNightEvent::ErrorMessage)
            errors.push_back(record.Message);
    EXPECT_EQ(errors, (std::vector<std::string>{"'half past one' is not a valid time.",
                                                "'quarter to two' is not a valid time."}));
    EXPECT_EQ(SeverityOf(TNightEvent::ErrorMessage), TSeverity::Error);
    EXPECT_EQ(StepName(TNightEvent::ErrorMessage), "error-message");
}

// At 01:30:20 Timer3 starts the stop command. Its exit code 0 lets Timer4 start the archive, whose
// code 2 ends the night as failed. No ErrorMessage follows ArchiveFailed, so the box in those same
// words is not recorded again.
TEST_F(ServiceMain, AnErrorTheNightRecordedInTheSameWordsIsNotRecordedAgain) {
    OpenWith("01:30:00");
    TFakeServices& fakes = Driver.Fakes;
    fakes.Clock.Now = At(1, 30, 20);
    Driver.Fire(TTimerId::Timer3);
    fakes.Launcher.EndCommandLine(0, 0);
    Driver.Fire(TTimerId::Timer4);
    fakes.Launcher.EndProgram(0, 2);
    EXPECT_EQ(Events(), (std::vector<TNightEvent>{
                            TNightEvent::Started, TNightEvent::SpaceChecked,
                            TNightEvent::StopCommandStarted, TNightEvent::StopCommandEnded,
                            TNightEvent::ArchiveStarted, TNightEvent::ArchiveFailed}));
}

TEST_F(ServiceMain, CommandErrorFollowsTheRecordOfWhyAndIsAWarning) {
    OpenWith("01:30:00");
    // A missing program makes the launcher answer not found, so the stop command never starts.
    Driver.Fakes.Launcher.Missing = {"stop-db"};
    Driver.Fakes.Clock.Now = At(1, 30, 20);
    Driver.Fire(TTimerId::Timer3);
    const std::vector<TNightEvent> events = Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], TNightEvent::StopCommandNotStarted);
    EXPECT_EQ(events.back(), TNightEvent::PlainMessage);
    EXPECT_EQ(Driver.Fakes.Log.Records.back().Message, "Command error");
    EXPECT_EQ(SeverityOf(TNightEvent::PlainMessage), TSeverity::Warning);
    EXPECT_EQ(StepName(TNightEvent::PlainMessage), "plain-message");
}

TEST_F(ServiceMain, SwitchingATimerToItsStateChangesNothing) {
    OpenWith("01:30:00");
    TFakeTimers::TTimer& timer3 = Driver.Timers.Of(TTimerId::Timer3);
    // Opening starts Timer3 once, and Starts counts every start the timer is given.
    ASSERT_EQ(timer3.Starts, 1);
    Driver.Main->SetTimerEnabled(TTimerId::Timer3, true);
    EXPECT_EQ(timer3.Starts, 1) << "switching on a running timer began its count again";
    Driver.Main->SetTimerEnabled(TTimerId::Timer4, false);
    EXPECT_FALSE(Driver.TimerOn(TTimerId::Timer4));
    Driver.Main->SetTimerEnabled(TTimerId::Timer3, false);
    Driver.Main->SetTimerEnabled(TTimerId::Timer3, true);
    EXPECT_EQ(timer3.Starts, 2);
}

TEST_F(ServiceMain, TheWatchSeesEveryRecordAndEachHandlerEndsWithTheHook) {
    std::vector<TNightEvent> seen;
    int handlersDone = 0;
    // Open is bypassed so the watch and the hook are installed after construction but before Start
    // records anything.
    Driver.Folder.Write("dbbkcfg.txt", Settings("bad"));
    Driver.Main = std::make_unique<TServiceMain>(Driver.Fakes.Services(), Driver.Timers);
    Driver.Main->WatchRecords([&](const TNightRecord& record) { seen.push_back(record.Event); });
    Driver.Main->AfterEachHandler([&] {
        ++handlersDone;
        throw std::runtime_error("a hook that fails changes nothing");
    });
    Driver.Main->Start();
    // Start counts as one handler. The hook's exception is thrown away, so the second count still
    // follows the fire.
    EXPECT_EQ(handlersDone, 1);
    Driver.Fire(TTimerId::Timer3);
    EXPECT_EQ(handlersDone, 2);
    EXPECT_EQ(seen, Events());
    EXPECT_EQ(seen.back(), TNightEvent::ErrorMessage);
}

TEST_F(ServiceMain, AWatchThatThrowsLosesNoRecordAndStopsNoHandler) {
    Driver.Folder.Write("dbbkcfg.txt", Settings("bad"));
    Driver.Main = std::make_unique<TServiceMain>(Driver.Fakes.Services(), Driver.Timers);
    std::size_t seen = 0;
    Driver.Main->WatchRecords([&](const TNightRecord&) {
        ++seen;
        throw std::runtime_error("a watch that fails changes nothing");
    });
    Driver.Main->Start();
    Driver.Fire(TTimerId::Timer3);
    // Every record reached the watch even though each call of it threw.
    EXPECT_EQ(seen, Driver.Fakes.Log.Records.size());
    const std::vector<TNightEvent> events = Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front(), TNightEvent::Started);
    EXPECT_EQ(events.back(), TNightEvent::ErrorMessage) << "the box after the failed watch";
}

TEST_F(ServiceMain, StopsItsTimersWhenItGoes) {
    OpenWith("01:30:00");
    Driver.Main.reset();
    // The timers are gone, so the driver's pointers to them are dropped, as Open does.
    Driver.Timers.Made.clear();
    // Four timers were destroyed, and none of them was still running when it went.
    EXPECT_EQ(Driver.Timers.Ended, 4);
    EXPECT_EQ(Driver.Timers.EndedRunning, 0);
}

} // namespace
} // namespace vesperkeep::test
