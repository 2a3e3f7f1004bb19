#include "service/EventTimer.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>

namespace vesperkeep::test {
namespace {

using namespace std::chrono_literals;

// Runs GLib's default main context until `done` or a second has passed.
template <class TDone> bool RunUntil(TDone done) {
    const gint64 end = g_get_monotonic_time() + G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < end)
        g_main_context_iteration(nullptr, FALSE);
    return done();
}

TEST(EventTimerPosix, FiresEachPeriodOnTheDefaultContextUntilStoppedFromItsOwnFiring) {
    const std::unique_ptr<TEventTimers> timers = SystemEventTimers();
    int fired = 0;
    std::unique_ptr<TEventTimer> timer;
    timer = timers->NewTimer(1ms, [&] {
        if (++fired == 3)
            timer->Stop();
    });
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(fired, 0) << "nothing fires before it is started";
    timer->Start();
    EXPECT_EQ(fired, 0) << "Start never fires at once";
    ASSERT_TRUE(RunUntil([&] { return fired == 3; }));
    // A stopped timer leaves nothing on the context.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_FALSE(g_main_context_pending(nullptr));
    EXPECT_EQ(fired, 3);
    // Nor does it fire later, however long the context runs.
    EXPECT_FALSE(RunUntil([&] { return fired > 3; }));

    // Started again, it fires again; going with it running leaves nothing either.
    timer->Start();
    ASSERT_TRUE(RunUntil([&] { return fired == 4; }));
    timer.reset();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(fired, 4);
    EXPECT_FALSE(RunUntil([&] { return fired > 4; }));
}

} // namespace
} // namespace vesperkeep::test
