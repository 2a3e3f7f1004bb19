#pragma once

// The handlers' table, run against every front end: the Qt window, the Win32 window and the
// windowless service. Each instantiates it with a driver of its own:
//
//   struct TDriver {
//       TFakeServices Fakes;                     // what the front end was given
//       // The settings file's bytes, or no file; runs the start.
//       void Open(const std::optional<std::string>& settings);
//       void Fire(TTimerId timer);               // one expiry, through the front end's own path
//       bool TimerOn(TTimerId timer) const;
//       std::chrono::milliseconds Period(TTimerId timer) const;
//       // Whether the operator is told this text the way a box of this kind tells it: the box
//       // itself in a window, its record in the service.
//       bool Told(TMessageKind kind, const std::string& text);
//       int ToldCount();                         // how many things the operator was told
//   };
//
// Include it once in one test program of each front end and instantiate FrontEndTable there.

#include "Fakes.h"
#include "window/HandlerErrors.h"
#include "window/MessageKind.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vesperkeep::test {

inline std::string SixLines(const std::string& command, const std::string& folder,
                            const std::string& source, const std::string& backupTime,
                            const std::string& shutdownTime, const std::string& notAfter) {
    return command + "\n" + folder + "\n" + source + "\n" + backupTime + "\n" + shutdownTime +
           "\n" + notAfter + "\n";
}

template <class TDriver> class FrontEndTable : public ::testing::Test {
protected:
    void OpenWith(const std::string& backupTime) {
        Driver.Open(SixLines("stop-db", "/backup/", "/data", backupTime, "22:00:00", "23:00:00"));
    }

    TDriver Driver;
};

TYPED_TEST_SUITE_P(FrontEndTable);

TYPED_TEST_P(FrontEndTable, TimersStartAsDesigned) {
    this->OpenWith("01:30:00");
    struct TCase {
        TTimerId Timer;
        std::chrono::milliseconds Period;
        bool On;
    };
    using namespace std::chrono_literals;
    for (const TCase& c :
         {TCase{TTimerId::Timer1, 2'000ms, true}, TCase{TTimerId::Timer2, 300'000ms, true},
          TCase{TTimerId::Timer3, 60'000ms, true}, TCase{TTimerId::Timer4, 5'000ms, false}}) {
        EXPECT_EQ(this->Driver.Period(c.Timer), c.Period) << static_cast<int>(c.Timer) + 1;
        EXPECT_EQ(this->Driver.TimerOn(c.Timer), c.On) << static_cast<int>(c.Timer) + 1;
    }
    EXPECT_EQ(this->Driver.ToldCount(), 0);
}

TYPED_TEST_P(FrontEndTable, Timer1FiresOnce) {
    this->OpenWith("01:30:00");
    this->Driver.Fire(TTimerId::Timer1);
    EXPECT_FALSE(this->Driver.TimerOn(TTimerId::Timer1));
    EXPECT_TRUE(this->Driver.TimerOn(TTimerId::Timer2));
    EXPECT_TRUE(this->Driver.TimerOn(TTimerId::Timer3));
}

TYPED_TEST_P(FrontEndTable, ANightRunsThroughTheTimers) {
    this->OpenWith("01:30:00");
    TFakeServices& fakes = this->Driver.Fakes;
    fakes.Clock.Now = At(1, 31);
    this->Driver.Fire(TTimerId::Timer3);
    EXPECT_EQ(fakes.Launcher.CommandLines, std::vector<std::string>{"stop-db"});
    EXPECT_FALSE(this->Driver.TimerOn(TTimerId::Timer3)) << "the backup runs once";
    EXPECT_TRUE(this->Driver.TimerOn(TTimerId::Timer4)) << "the archive step is armed";
    fakes.Launcher.EndCommandLine(0, 0);
    this->Driver.Fire(TTimerId::Timer4);
    EXPECT_EQ(fakes.Launcher.Programs,
              (std::vector<TProgramRun>{
                  {{"7z.exe", "a", "-tzip", "/backup/MySQL20240305.zip.unfinished"}, "/data"}}));
    EXPECT_FALSE(this->Driver.TimerOn(TTimerId::Timer4));
    fakes.Files.Sizes["/backup/MySQL20240305.zip.unfinished"] = 100;
    fakes.Launcher.EndProgram(0, 0);
    fakes.Launcher.EndProgram(1, 0); // the archive's test
    fakes.Clock.Now = At(22, 30);
    this->Driver.Fire(TTimerId::Timer2);
    EXPECT_EQ(fakes.PowerOff.Requests, 1);
    EXPECT_EQ(this->Driver.ToldCount(), 0);
}

TYPED_TEST_P(FrontEndTable, AnErrorLeavingATimerIsToldAsTheErrorDisplayShowsIt) {
    this->OpenWith("half past one");
    this->Driver.Fire(TTimerId::Timer3);
    EXPECT_TRUE(this->Driver.Told(TMessageKind::Error, "'half past one' is not a valid time."));
    EXPECT_TRUE(this->Driver.TimerOn(TTimerId::Timer3)) << "the next minute checks again";
}

TYPED_TEST_P(FrontEndTable, AStopCommandThatCannotStartIsToldAsCommandError) {
    this->OpenWith("01:30:00");
    TFakeServices& fakes = this->Driver.Fakes;
    fakes.Launcher.Fail = true;
    fakes.Clock.Now = At(1, 30, 20);
    this->Driver.Fire(TTimerId::Timer3);
    EXPECT_TRUE(this->Driver.Told(TMessageKind::Plain, "Command error"));
    EXPECT_FALSE(this->Driver.TimerOn(TTimerId::Timer4));
}

TYPED_TEST_P(FrontEndTable, AFailedArchiveIsTold) {
    this->OpenWith("01:30:00");
    TFakeServices& fakes = this->Driver.Fakes;
    fakes.Clock.Now = At(1, 30, 20);
    this->Driver.Fire(TTimerId::Timer3);
    fakes.Launcher.EndCommandLine(0, 0);
    this->Driver.Fire(TTimerId::Timer4);
    fakes.Launcher.EndProgram(0, 2);
    EXPECT_TRUE(this->Driver.Told(TMessageKind::Error, "The archive /backup/MySQL20240305.zip was "
                                                       "not made: 7-Zip ended with code 2."));
}

TYPED_TEST_P(FrontEndTable, SettingsThatCannotWorkAreToldAtStart) {
    TFakeServices& fakes = this->Driver.Fakes;
    fakes.Launcher.Missing = {"stop-db"};
    this->OpenWith("01:30:00");
    EXPECT_EQ(this->Driver.ToldCount(), 1);
    const std::string text = fakes.Log.Last(TNightEvent::NightCannotWork).Message;
    EXPECT_TRUE(this->Driver.Told(TMessageKind::Error, ErrorText(text))) << text;
    // The night still does what it can.
    EXPECT_TRUE(this->Driver.TimerOn(TTimerId::Timer3));
}

TYPED_TEST_P(FrontEndTable, AMissingSettingsFileIsToldAndTheTimersRunOn) {
    this->Driver.Open(std::nullopt);
    EXPECT_TRUE(this->Driver.Told(TMessageKind::Error, "File not found."));
    this->Driver.Fire(TTimerId::Timer3); // the fields are empty: no backup time to parse
    EXPECT_TRUE(this->Driver.Told(TMessageKind::Error, "'' is not a valid time."));
    EXPECT_TRUE(this->Driver.TimerOn(TTimerId::Timer2));
}

REGISTER_TYPED_TEST_SUITE_P(FrontEndTable, TimersStartAsDesigned, Timer1FiresOnce,
                            ANightRunsThroughTheTimers,
                            AnErrorLeavingATimerIsToldAsTheErrorDisplayShowsIt,
                            AStopCommandThatCannotStartIsToldAsCommandError, AFailedArchiveIsTold,
                            SettingsThatCannotWorkAreToldAtStart,
                            AMissingSettingsFileIsToldAndTheTimersRunOn);

} // namespace vesperkeep::test
