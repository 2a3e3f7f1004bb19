/*
 * Tests that ReadRegionalSettings takes the time separator, the decimal separator and the morning
 * and afternoon designators from the C library's current locale. The fixture switches LC_ALL to a
 * named locale just before each read. Each test ends by putting "C" back.
 */
#include "settings/RegionalSettings.h"
#include "settings/TimeOfDay.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace vesperkeep::test {
namespace {

// The locales come from the private folder named by LOCPATH, compiled there by the test setup.
class RegionalSettingsPosix : public ::testing::Test {
protected:
    // Restoring "C" keeps a locale switched by one test from changing what a later test reads.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    TRegionalSettings In(const char* locale) {
        // A locale that cannot be set is recorded as a failure, but the settings are still read
        // under whatever locale stays in force.
        if (!std::setlocale(LC_ALL, locale))
            ADD_FAILURE() << locale << " is not available (LOCPATH="
                          << (std::getenv("LOCPATH") ? std::getenv("LOCPATH") : "") << ")";
        return ReadRegionalSettings();
    }
};

TEST_F(RegionalSettingsPosix, ComeFromTheLocale) {
    struct TCase {
        const char* Locale;
        const char* TimeSeparator;
        const char* DecimalSeparator;
        const char* Morning;
        const char* Afternoon;
    };
    // Finnish writes times with '.' and German with ':'. Both use ',' for decimals, and neither
    // has designators, so empty ones are expected there.
    for (const TCase& c :
         {TCase{"C", ":", ".", "AM", "PM"}, TCase{"en_US.UTF-8", ":", ".", "AM", "PM"},
          TCase{"fi_FI.UTF-8", ".", ",", "", ""}, TCase{"de_DE.UTF-8", ":", ",", "", ""}}) {
        const TRegionalSettings regional = In(c.Locale);
        EXPECT_EQ(regional.TimeSeparator, c.TimeSeparator) << c.Locale;
        EXPECT_EQ(regional.DecimalSeparator, c.DecimalSeparator) << c.Locale;
        EXPECT_EQ(regional.MorningDesignator, c.Morning) << c.Locale;
        EXPECT_EQ(regional.AfternoonDesignator, c.Afternoon) << c.Locale;
    }
}

TEST_F(RegionalSettingsPosix, AreReadAgainOnDemand) {
    // 23:30 is 84,600,000 ms after midnight.
    EXPECT_EQ(ToMilliseconds(ParseTimeOfDay("23.30", In("fi_FI.UTF-8"))), 84'600'000);
    // Both parses run in one process under two locales. Both give 23:30 only if each In call reads
    // the locale anew rather than keeping an earlier result.
    EXPECT_EQ(ToMilliseconds(ParseTimeOfDay("11:30 PM", In("en_US.UTF-8"))), 84'600'000);
}

} // namespace
} // namespace vesperkeep::test
