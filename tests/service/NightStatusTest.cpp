/*
 * Tests how TNightStatus words the state of the nightly backup, what TServiceNight tells the
 * service manager, and how it handles stop requests. NightStatusTest builds the text from a fake
 * window: Edit1 holds the backup time, Edit6 the stop command, and Timer3 says whether the check
 * still runs. The TServiceNight tests write a settings file into a temp working folder and drive
 * fake services and timers. TRecordingManager records the READY, STATUS, STOPPING and WATCHDOG
 * messages, and the stop tests end fake programs through the launcher and count how often the end
 * callback runs.
 */
#include "service/NightStatus.h"
#include "Fakes.h"
#include "ServiceDriver.h"
#include "scheduler/CheckCommand.h"
#include "scheduler/NightState.h"
#include "service/ServiceNight.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesperkeep::test {
namespace {

// Fields other than the event and the message keep their defaults.
TNightRecord Record(TNightEvent event, std::string message) {
    TNightRecord record;
    record.Event = event;
    record.Message = std::move(message);
    return record;
}

class NightStatusTest : public ::testing::Test {
protected:
    // Each test starts with a valid backup time and stop command, so the next backup is known.
    NightStatusTest() {
        Window.Fields[TField::Edit1] = "02:00:00";
        Window.Fields[TField::Edit6] = "stop-db";
    }
    std::string Text(TTimeOfDay now) const { return Status.Text(Window, Regional, now); }

    TFakeWindow Window;
    TRegionalSettings Regional;
    TNightStatus Status;
    TLocalDate Day{2024, 3, 5};
};

// Rows trace the cases: 02:01:59 is still within the two minutes after 02:00:00, so today; 02:02
// is past them, so tomorrow. "2:00 PM" is read as 14:00:00, and with Timer3 off there is no
// further backup.
TEST_F(NightStatusTest, NamesTheNextBackupAndWhyThereIsNone) {
    struct TCase {
        const char* BackupTime;
        const char* StopCommand;
        bool CheckOn;
        TTimeOfDay Now;
        const char* Next;
    };
    for (const TCase& c : {
             TCase{"02:00:00", "stop-db", true, At(1, 0), "backup today at 02:00:00"},
             // Still inside the two minutes the check starts it in.
             TCase{"02:00:00", "stop-db", true, At(2, 1, 59), "backup today at 02:00:00"},
             TCase{"02:00:00", "stop-db", true, At(2, 2), "backup tomorrow at 02:00:00"},
             TCase{"2:00 PM", "stop-db", true, At(9, 0), "backup today at 14:00:00"},
             TCase{"half past", "stop-db", true, At(9, 0),
                   "no backup, for line 4 holds no valid time ('half past')"},
             TCase{"02:00:00", "", true, At(1, 0),
                   "no backup, for line 1 (the stop command) is empty"},
             TCase{"02:00:00", "stop-db", false, At(1, 0),
                   "no further backup until the service starts again (one backup each start)"},
         }) {
        // Every row sets all three inputs, so nothing carries over from the row before.
        Window.Fields[TField::Edit1] = c.BackupTime;
        Window.Fields[TField::Edit6] = c.StopCommand;
        Window.Timers[TTimerId::Timer3] = c.CheckOn;
        EXPECT_EQ(Text(c.Now), std::string("Last night: none recorded. Next: ") + c.Next + ".")
            << c.BackupTime;
    }
}

TEST_F(NightStatusTest, SaysWhenTheCheckAtStartFoundProblems) {
    // Seeing a NightCannotWork record appends the sentence about the check at start.
    Status.Seen(Record(TNightEvent::NightCannotWork, "The night's backup will not work"), Day,
                At(1, 0));
    EXPECT_EQ(Text(At(1, 0)), "Last night: none recorded. Next: backup today at 02:00:00. The "
                              "check at start found what keeps the night from working: see the "
                              "records.");
}

TEST_F(NightStatusTest, FollowsTheNightFromItsStartToHowItEnded) {
    // Stands as last night until this night ends.
    Status.SetEarlierNight("The archive /b/MySQL20240304.zip was made (2024-03-04 02:00:41)");
    Status.Seen(Record(TNightEvent::StopCommandStarted, "The stop command started: stop-db"), Day,
                At(2, 0, 30));
    EXPECT_EQ(Text(At(2, 0, 31)), "Tonight: the stop command runs since 02:00:30. Last night: The "
                                  "archive /b/MySQL20240304.zip was made (2024-03-04 02:00:41).");
    Status.Seen(Record(TNightEvent::ArchiveStarted, "The archive started: 7z a"), Day,
                At(2, 1, 30));
    EXPECT_EQ(Text(At(2, 1, 31)).substr(0, 35), "Tonight: 7-Zip runs since 02:01:30.");
    // Turned off before the failure is recorded, so Next then says there is no further backup.
    Window.Timers[TTimerId::Timer3] = false;
    Status.Seen(Record(TNightEvent::ArchiveFailed,
                       "The archive /b/MySQL20240305.zip was not made: 7-Zip ended with code 2\n"
                       "7-Zip said: disk full."),
                Day, At(2, 3, 4));
    // Only the first line of the failure's message appears, followed by the record's date and time
    // in parentheses; "7-Zip said: disk full." is dropped.
    EXPECT_EQ(Text(At(2, 4)), "Last night: The archive /b/MySQL20240305.zip was not made: 7-Zip "
                              "ended with code 2 (2024-03-05 02:03:04). Next: no further backup "
                              "until the service starts again (one backup each start).");
}

// A service manager that remembers what it was told.
class TRecordingManager final : public TServiceManager {
public:
    std::vector<std::string> Told;
    std::chrono::milliseconds Period{0};
    void Ready(const std::string& status) override { Told.push_back("READY " + status); }
    // Ignores a status equal to the last thing told, so Told records changes only.
    void Status(const std::string& status) override {
        if (Told.empty() || Told.back() != "STATUS " + status)
            Told.push_back("STATUS " + status);
    }
    void Stopping(const std::string& status) override { Told.push_back("STOPPING " + status); }
    // 0 unless a test sets Period.
    std::chrono::milliseconds AlivePeriod() const override { return Period; }
    void Alive() override { Told.push_back("WATCHDOG"); }
};

TEST(ServiceNight, IsReadyOnceTheSettingsAreLoadedAndTellsEachChangeAfter) {
    TTempDir folder;
    const TWorkingDirectory inFolder(folder.Path());
    // The first line is the stop command and the fourth the backup time, which gives "backup today
    // at 01:30:00".
    folder.Write("dbbkcfg.txt", "stop-db\n/backup/\n/data\n01:30:00\n22:00:00\n23:00:00\n");
    TFakeServices fakes;
    TFakeTimers timers;
    TRecordingManager manager;
    manager.Period = std::chrono::minutes(5);
    fakes.Clock.Now = At(1, 0);
    TServiceNight night(fakes.Services(), timers, manager);
    ASSERT_EQ(timers.Made.size(), 5u) << "the four timers and the watchdog's";
    // The watchdog timer runs from construction, with the manager's period, before Start.
    EXPECT_TRUE(timers.Made[4]->Running);
    EXPECT_EQ(timers.Made[4]->Period, std::chrono::minutes(5));
    night.Start();
    EXPECT_EQ(manager.Told,
              std::vector<std::string>{
                  "READY Last night: none recorded. Next: backup today at 01:30:00."});
    EXPECT_EQ(fakes.Log.Events(), std::vector<TNightEvent>{TNightEvent::Started});

    // The watchdog firing adds "WATCHDOG"; Timer3 firing at 01:30:10, inside the backup window,
    // starts the stop command and adds one STATUS.
    timers.Made[4]->Fired();
    fakes.Clock.Now = At(1, 30, 10);
    timers.Of(TTimerId::Timer3).Fired();
    // READY, WATCHDOG and the STATUS, in that order.
    ASSERT_EQ(manager.Told.size(), 3u);
    EXPECT_EQ(manager.Told[1], "WATCHDOG");
    EXPECT_EQ(manager.Told[2], "STATUS Tonight: the stop command runs since 01:30:10. Last "
                               "night: none recorded.");
    night.Stopping("Stopping on signal 15.");
    EXPECT_EQ(manager.Told.back().substr(0, 40), "STOPPING Stopping on signal 15. Tonight:");
}

TEST(ServiceNight, TellsTheNightBeforeFromTheStateAnEarlierRunWrote) {
    TTempDir folder;
    const TWorkingDirectory inFolder(folder.Path());
    folder.Write("dbbkcfg.txt", "stop-db\n/backup/\n/data\n01:30:00\n22:00:00\n23:00:00\n");
    TFakeServices fakes;
    TNightState state;
    state.SettingsFile = "/work/dbbkcfg.txt";
    // Only the text before the first line break is shown, and its final period gives way to the
    // time in parentheses.
    state.LastNightText = "The archive /backup/MySQL20240304.zip was tested and named.\nmore";
    fakes.Files.Texts[StateFilePath(fakes.Files, "/work/dbbkcfg.txt")] = StateText(state);
    TFakeTimers timers;
    TRecordingManager manager;
    fakes.Clock.Now = At(1, 0);
    TServiceNight night(fakes.Services(), timers, manager);
    night.Start();
    ASSERT_EQ(manager.Told.size(), 1u);
    const std::string prefix =
        "READY Last night: The archive /backup/MySQL20240304.zip was tested and named (";
    EXPECT_EQ(manager.Told[0].rfind(prefix, 0), 0u) << manager.Told[0];
    EXPECT_NE(manager.Told[0].find("). Next: backup today at 01:30:00."), std::string::npos)
        << manager.Told[0];
}

class ServiceStop : public ::testing::Test {
protected:
    // The body runs after every member is built, including the working-folder change, so the
    // settings file exists before Start reads it.
    ServiceStop() {
        Folder.Write("dbbkcfg.txt", "stop-db\n/backup/\n/data\n01:30:00\n22:00:00\n23:00:00\n");
        Night.Start();
    }
    // The backup's stop command has ended and 7-Zip runs.
    void ArchiveRunning() {
        Fakes.Clock.Now = At(1, 30, 10);
        Timers.Of(TTimerId::Timer3).Fired();
        Fakes.Launcher.EndCommandLine(0, 0);
        Timers.Of(TTimerId::Timer4).Fired();
        ASSERT_EQ(Fakes.Launcher.Programs.size(), 1u);
    }

    TTempDir Folder;
    TWorkingDirectory InFolder{Folder.Path()};
    TFakeServices Fakes;
    TFakeTimers Timers;
    TRecordingManager Manager;
    TServiceNight Night{Fakes.Services(), Timers, Manager};
    int Ends = 0;
    // Counts calls, so tests see whether the end ran at once, later, or twice.
    std::function<void()> End = [this] {
        ++Ends;
    };
};

TEST_F(ServiceStop, EndsAtOnceWhenNo7ZipRuns) {
    // With no archive being made, the end runs before StopRequested returns.
    Night.StopRequested("Stopping on signal 15.", {TEndingCause::Signal, 15}, End);
    EXPECT_EQ(Ends, 1);
    EXPECT_EQ(Manager.Told.back().substr(0, 32), "STOPPING Stopping on signal 15. ");
    EXPECT_EQ(Fakes.Log.Events(),
              (std::vector<TNightEvent>{TNightEvent::Started, TNightEvent::Ended}));
}

// The stop waits and records the archive, the signal and 7-Zip's process id in a warning.
TEST_F(ServiceStop, WaitsFor7ZipAndEndsOnceItsArchiveIsRecorded) {
    ArchiveRunning();
    Night.StopRequested("Stopping on signal 15.", {TEndingCause::Signal, 15}, End);
    EXPECT_EQ(Ends, 0);
    const TNightRecord& stopping = Fakes.Log.Last(TNightEvent::ServiceStopping);
    EXPECT_EQ(stopping.Archive, "/backup/MySQL20240305.zip");
    EXPECT_EQ(stopping.Signal, 15);
    ASSERT_EQ(stopping.ProcessIds.size(), 1u);
    const std::string process = "7-Zip (process " + std::to_string(stopping.ProcessIds[0]) +
                                ") is still making the archive /backup/MySQL20240305.zip";
    EXPECT_NE(stopping.Message.find(process), std::string::npos) << stopping.Message;
    EXPECT_EQ(SeverityOf(TNightEvent::ServiceStopping), TSeverity::Warning);
    EXPECT_EQ(Manager.Told.back(), "STOPPING Stopping on signal 15. Waiting for 7-Zip to finish "
                                   "/backup/MySQL20240305.zip.");
    // A size for the unfinished archive, for the step that follows 7-Zip's end.
    Fakes.Files.Sizes["/backup/MySQL20240305.zip.unfinished"] = 10;
    Fakes.Launcher.EndProgram(0, 0);
    EXPECT_EQ(Ends, 0) << "7-Zip tests the archive before it takes its name";
    // Only after the second program ends is the archive recorded as tested, and the end runs.
    Fakes.Launcher.EndProgram(1, 0);
    EXPECT_EQ(Ends, 1);
    const std::vector<TNightEvent> events = Fakes.Log.Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], TNightEvent::ArchiveTested);
    EXPECT_EQ(events.back(), TNightEvent::Ended) << "ended once the archive was recorded";
}

// A second stop request ends at once while 7-Zip still runs.
TEST_F(ServiceStop, ASecondRequestWhileWaitingEndsAtOnce) {
    ArchiveRunning();
    Night.StopRequested("Stopping on signal 15.", {TEndingCause::Signal, 15}, End);
    Night.StopRequested("Stopping on signal 2.", {TEndingCause::Signal, 2}, End);
    EXPECT_EQ(Ends, 1);
    EXPECT_EQ(Fakes.Log.Events().back(), TNightEvent::EndedDuringBackup)
        << "the end names the 7-Zip it leaves running";
    // 7-Zip ending later must not run the end callback again.
    Fakes.Launcher.EndProgram(0, 0);
    EXPECT_EQ(Ends, 1) << "ended twice";
}

} // namespace
} // namespace vesperkeep::test
