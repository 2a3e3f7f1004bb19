/*
 * Tests that each Timer2 tick of the shutdown check asks for a power-off only when the clock lies
 * strictly between the Shutdown Time and Not Shutdown after Time fields on one day. Windows that
 * wrap past midnight, or whose second bound is not later, never open. The fixture feeds one set of
 * fakes to both the backup schedule and the check, so the tests can set field texts and clock
 * readings, then count power-off requests and night-log records. A field that does not parse
 * raises EConvertError at every tick, but is logged only once per distinct text.
 */
#include "scheduler/ShutdownCheck.h"
#include "Fakes.h"
#include "settings/Errors.h"

#include <gtest/gtest.h>

namespace vesperkeep::test {
namespace {

class ShutdownCheckTest : public ::testing::Test {
protected:
    // Edit2 holds the shutdown time and Edit5 the not-after time; the texts are only parsed when a
    // check runs.
    void SetTimes(const char* shutdownTime, const char* notAfterTime) {
        window.Fields[TField::Edit2] = shutdownTime;
        window.Fields[TField::Edit5] = notAfterTime;
    }
    // Compares the request count before and after one tick, so earlier requests are ignored: 2
    // before and 3 after gives true.
    bool PowersOffAt(TTimeOfDay now) {
        const int before = powerOff.Requests;
        clock.Now = now;
        check.Timer2Timer();
        return powerOff.Requests > before;
    }

    TFakeWindow window;
    TFakeClock clock;
    TRecordingLauncher launcher;
    TRecordingPowerOff powerOff;
    TRecordingNightLog log;
    TFakeFiles files;
    TRegionalSettings regional;
    // Declared before check, which is built with it, because members are initialised in
    // declaration order.
    TBackupSchedule backup{window, {clock, launcher, powerOff, log, files}, regional};
    TShutdownCheck check{window, {clock, launcher, powerOff, log, files}, regional, backup};
};

struct TShutdownCase {
    const char* ShutdownTime;
    const char* NotAfterTime;
    TTimeOfDay Check;
    bool PowersOff;
};

class ShutdownWindow : public ShutdownCheckTest,
                       public ::testing::WithParamInterface<TShutdownCase> {};

TEST_P(ShutdownWindow, OpensStrictlyBetweenItsBoundsOnOneDay) {
    SetTimes(GetParam().ShutdownTime, GetParam().NotAfterTime);
    EXPECT_EQ(PowersOffAt(GetParam().Check), GetParam().PowersOff);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShutdownWindow,
    ::testing::Values(TShutdownCase{"03:00:00", "04:00:00", At(3, 0), false},
                      TShutdownCase{"03:00:00", "04:00:00", At(3, 0, 0, 1), true},
                      TShutdownCase{"03:00:00", "04:00:00", At(3, 59, 59, 999), true},
                      TShutdownCase{"03:00:00", "04:00:00", At(4, 0), false},
                      TShutdownCase{"03:00:00", "04:00:00", At(2, 0), false},
                      // Around midnight the window never opens.
                      TShutdownCase{"23:00:00", "01:00:00", At(23, 30), false},
                      TShutdownCase{"23:00:00", "01:00:00", At(0, 30), false},
                      // A not-shutdown-after time at or before the shutdown time means never.
                      TShutdownCase{"03:00:00", "03:00:00", At(3, 0, 1), false},
                      TShutdownCase{"03:00:00", "02:00:00", At(3, 30), false}));

TEST_F(ShutdownCheckTest, AsksForAForcedPowerOffAtEveryCheckInsideTheWindow) {
    SetTimes("03:00:00", "04:00:00");
    // Started inside the window: the first check, five minutes later, switches off; a refusal
    // is asked again at every following check.
    EXPECT_TRUE(PowersOffAt(At(3, 10)));
    EXPECT_TRUE(PowersOffAt(At(3, 15)));
    EXPECT_EQ(powerOff.Requests, 2);
    EXPECT_TRUE(window.TimerEnabled(TTimerId::Timer2));
}

TEST_F(ShutdownCheckTest, ReadsTheClockAfreshForEachBound) {
    SetTimes("03:00:00", "04:00:00");
    // The clock is read once per bound: 03:59:59 passes the shutdown-time test and 04:00:00 then
    // fails the not-after test, so no request is made.
    clock.NextReadings = {At(3, 59, 59), At(4, 0, 0)};
    check.Timer2Timer();
    EXPECT_EQ(powerOff.Requests, 0);
    EXPECT_EQ(clock.Readings, 2);
}

TEST_F(ShutdownCheckTest, ReportsABadShutdownTimeAtEveryCheckButRecordsItOnce) {
    SetTimes("3 o'clock", "04:00:00");
    for (int i = 0; i < 3; ++i) {
        try {
            PowersOffAt(At(3, 30));
            FAIL();
        } catch (const EConvertError& error) {
            EXPECT_STREQ(error.what(), "'3 o'clock' is not a valid time");
        }
    }
    ASSERT_EQ(log.Records.size(), 1u);
    EXPECT_EQ(log.Records[0].Event, TNightEvent::ShutdownCheckFailed);
    EXPECT_EQ(log.Records[0].Message,
              "The shutdown check cannot read the Shutdown Time: '3 o'clock' is not a valid "
              "time. The computer is not powered off until the field holds a valid time.");
    // Another text is another record.
    SetTimes("3 Uhr", "04:00:00");
    // A different bad text counts as a new failure, so a second record is written.
    EXPECT_THROW(PowersOffAt(At(3, 35)), EConvertError);
    EXPECT_EQ(log.Records.size(), 2u);
}

TEST_F(ShutdownCheckTest, ReportsABadNotAfterTimeOnlyOnceTheShutdownTimeHasPassed) {
    SetTimes("03:00:00", "");
    // Before the shutdown time the not-after field is never parsed, so its empty text raises
    // nothing yet.
    EXPECT_FALSE(PowersOffAt(At(2, 55)));
    EXPECT_THROW(PowersOffAt(At(3, 5)), EConvertError);
    EXPECT_THROW(PowersOffAt(At(3, 10)), EConvertError);
    EXPECT_EQ(powerOff.Requests, 0);
    ASSERT_EQ(log.Records.size(), 1u);
    EXPECT_EQ(log.Records[0].Message,
              "The shutdown check cannot read the Not Shutdown after Time: '' is not a valid "
              "time. The computer is not powered off until the field holds a valid time.");
}

} // namespace
} // namespace vesperkeep::test
