#pragma once

#include "TimeOfDay.h"

#include <chrono>
#include <cstdint>

namespace vesperkeep {

// The local wall clock now, with milliseconds; reads the clock anew at every call. Each system
// has its own, in ClockPosix.cpp and ClockWindows.cpp.
TLocalDateTime CurrentLocalDateTime();
inline TTimeOfDay CurrentTimeOfDay() {
    return CurrentLocalDateTime().Time;
}

// The one place the schedule reads the clock from, so tests can set the time of every reading.
class TClock {
public:
    virtual ~TClock() = default;
    virtual TTimeOfDay CurrentTimeOfDay() = 0;
    virtual TLocalDate Today() = 0;
    // A clock that only runs forward, from some fixed moment: what durations are measured on,
    // so a clock set back at the end of summer time does not make an hour's archive take 23.
    virtual std::chrono::milliseconds SteadyTime() = 0;
    // Seconds since 1970-01-01 00:00 UTC, for what outlives a run: when the last archive was
    // tested, read back by a monitor on another day.
    virtual std::int64_t UnixSeconds() = 0;
};

// The local wall clock.
class TSystemClock final : public TClock {
public:
    TTimeOfDay CurrentTimeOfDay() override { return vesperkeep::CurrentTimeOfDay(); }
    TLocalDate Today() override { return CurrentLocalDateTime().Date; }
    std::chrono::milliseconds SteadyTime() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
    std::int64_t UnixSeconds() override {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

} // namespace vesperkeep
