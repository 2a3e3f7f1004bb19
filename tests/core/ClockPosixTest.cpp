#include "settings/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace vesperkeep::test {
namespace {

// Sets TZ while it lives and puts the old value back at the end. It does not call tzset: a
// reading must take in the new zone by itself.
class TZoneVariable {
public:
    TZoneVariable() {
        if (const char* old = std::getenv("TZ"))
            Old = old;
    }
    ~TZoneVariable() {
        if (Old)
            setenv("TZ", Old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    TZoneVariable(const TZoneVariable&) = delete;
    TZoneVariable& operator=(const TZoneVariable&) = delete;

    void Set(const char* zone) { setenv("TZ", zone, 1); }

private:
    std::optional<std::string> Old;
};

timespec Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// A moment's local time of day in milliseconds, under the zone in TZ right now.
std::int64_t LocalMilliseconds(const timespec& at) {
    tzset();
    tm local{};
    localtime_r(&at.tv_sec, &local);
    return ((local.tm_hour * 60 + local.tm_min) * 60 + std::min(local.tm_sec, 59)) * 1000 +
           at.tv_nsec / 1'000'000;
}

struct TBracket {
    std::int64_t Before, Reading, After;
};

// Reads CurrentTimeOfDay between two moments, each turned into local time by localtime_r only
// after the reading, so the reading is the first to meet the zone now in TZ. Tried again when
// local midnight falls between the two moments.
TBracket ReadBetweenLocalReadings() {
    TBracket bracket{};
    for (int attempt = 0; attempt < 3; ++attempt) {
        const timespec before = Now();
        const std::int64_t reading = ToMilliseconds(CurrentTimeOfDay());
        const timespec after = Now();
        bracket = {LocalMilliseconds(before), reading, LocalMilliseconds(after)};
        if (bracket.Before <= bracket.After)
            break;
    }
    return bracket;
}

void ExpectWithin(const TBracket& bracket, const char* zone) {
    EXPECT_LE(bracket.Before, bracket.Reading) << zone;
    EXPECT_LE(bracket.Reading, bracket.After) << zone;
}

// Zones off whole hours, east and west: a reading in UTC, or one that keeps the hours of the
// offset alone, falls outside the local bracket.
class CurrentTimeOfDayZone : public ::testing::TestWithParam<const char*> {};

TEST_P(CurrentTimeOfDayZone, IsTheLocalTime) {
    TZoneVariable zone;
    zone.Set(GetParam());
    ExpectWithin(ReadBetweenLocalReadings(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Posix, CurrentTimeOfDayZone,
                         ::testing::Values("VKT-5:45", "VKW+9:30", "VKE-13:15", "UTC0"));

TEST(CurrentTimeOfDayZoneChange, IsFollowedAtTheNextReading) {
    TZoneVariable zone;
    // In turn: the first zone is read by the library, then TZ changes under it.
    for (const char* next : {"UTC0", "VKT-5:45", "VKW+9:30"}) {
        zone.Set(next);
        ExpectWithin(ReadBetweenLocalReadings(), next);
    }
}

} // namespace
} // namespace vesperkeep::test
