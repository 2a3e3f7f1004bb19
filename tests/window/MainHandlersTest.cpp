/*
 * Tests the shared window handlers through a subclass that turns each on-screen effect into a line
 * appended to Calls, so a test checks both which effects a handler asks for and their order. Timer
 * switches are recorded as "TimerN on" or "TimerN off", tray moves as "hide" and "show", and plain
 * messages by their text. Field text reads back empty, and every timer reports as enabled.
 */
#include "window/MainHandlers.h"

#include "Fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesperkeep::test {
namespace {

// A window that only records what the shared handlers ask of it, in order.
class TRecordingMain final : public TMainHandlers {
public:
    // The services are members made after the base, which only keeps references to them.
    TRecordingMain() : TMainHandlers({Clock, Launcher, PowerOff, Log, Files}) {}

    // Compared whole against the expected list, so an extra, missing or reordered call fails the
    // test.
    std::vector<std::string> Calls;

    std::string FieldText(TField) const override { return {}; }
    void SetFieldText(TField, const std::string&) override {}
    // The id's value plus one gives the name: the first test expects "Timer1 off" from
    // Timer1Timer, so Timer1 has the value zero.
    void SetTimerEnabled(TTimerId timer, bool enabled) override {
        Calls.push_back("Timer" + std::to_string(static_cast<int>(timer) + 1) +
                        (enabled ? " on" : " off"));
    }
    bool TimerEnabled(TTimerId) const override { return true; }
    void ShowPlainMessage(const std::string& text) override { Calls.push_back(text); }
    // Runs the handler at once, so everything it asks for is in Calls before the handler call in
    // the test returns.
    void RunEventHandler(const std::function<void()>& handler) override { handler(); }

private:
    void HideIntoTray() override { Calls.push_back("hide"); }
    void ShowFromTray() override { Calls.push_back("show"); }

    TFakeClock Clock;
    TRecordingLauncher Launcher;
    TRecordingPowerOff PowerOff;
    TRecordingNightLog Log;
    TFakeFiles Files;
};

using Calls = std::vector<std::string>;

// The order matters here: the switch-off must be recorded before the hide.
TEST(MainHandlers, Timer1SwitchesItselfOffBeforeItHides) {
    TRecordingMain window;
    window.Timer1Timer();
    EXPECT_EQ(window.Calls, (Calls{"Timer1 off", "hide"}));
}

TEST(MainHandlers, HideHidesAndLeavesTheTimersAlone) {
    TRecordingMain window;
    window.SpeedButton1Click();
    EXPECT_EQ(window.Calls, (Calls{"hide"}));
}

TEST(MainHandlers, ALeftOrRightPressOnTheIconShowsTheWindowAndNothingElseDoes) {
    struct TCase {
        TTrayPress Press;
        Calls Expected;
    };
    // Each case gets a fresh window so that the cases' Calls do not mix; a press of kind Other
    // must record nothing.
    for (const TCase& c : {TCase{TTrayPress::Left, {"show"}}, TCase{TTrayPress::Right, {"show"}},
                           TCase{TTrayPress::Other, {}}}) {
        TRecordingMain window;
        window.TrayIconPressed(c.Press);
        EXPECT_EQ(window.Calls, c.Expected) << static_cast<int>(c.Press);
    }
}

} // namespace
} // namespace vesperkeep::test
