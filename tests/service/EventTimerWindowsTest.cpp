#include "service/EventTimer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>

namespace vesperkeep::test {
namespace {

using namespace std::chrono_literals;

// Runs this thread's message loop, as the service's does, until `done` or a second has passed.
template <class TDone> bool RunUntil(TDone done) {
    const ULONGLONG end = GetTickCount64() + 1000;
    MSG message;
    while (!done() && GetTickCount64() < end) {
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            continue;
        }
        DispatchMessageA(&message);
    }
    return done();
}

void DrainMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
}

TEST(EventTimerWindows, FiresEachPeriodOnTheMessageLoopUntilStoppedFromItsOwnFiring) {
    const std::unique_ptr<TEventTimers> timers = SystemEventTimers();
    int fired = 0;
    std::unique_ptr<TEventTimer> timer;
    timer = timers->NewTimer(10ms, [&] {
        if (++fired == 3)
            timer->Stop();
    });
    DrainMessages();
    EXPECT_EQ(fired, 0) << "nothing fires before it is started";
    timer->Start();
    EXPECT_EQ(fired, 0) << "Start never fires at once";
    ASSERT_TRUE(RunUntil([&] { return fired == 3; }));
    // Stopped, it fires no more, however long the loop runs.
    EXPECT_FALSE(RunUntil([&] { return fired > 3; }));

    // Started again, it fires again; going with it running leaves nothing to fire.
    timer->Start();
    ASSERT_TRUE(RunUntil([&] { return fired == 4; }));
    timer.reset();
    EXPECT_FALSE(RunUntil([&] { return fired > 4; }));
}

} // namespace
} // namespace vesperkeep::test
