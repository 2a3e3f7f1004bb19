/*
 * Checks on Windows that ReadRegionalSettings returns the user locale's time separator, decimal
 * separator and AM/PM designators as GetLocaleInfoA reports them, and that ParseTimeOfDay accepts
 * times written with them. Items ties each locale item to the settings field it fills and to a
 * replacement value, so all four are checked by the same loops. The tests that change the user's
 * settings run only under Wine. They undo each change through TUserLocaleChange when its scope
 * ends, and read the settings again to show that values are not kept between reads.
 */
#include "Fakes.h"
#include "settings/RegionalSettings.h"
#include "settings/TimeOfDay.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace vesperkeep::test {
namespace {

std::string UserLocaleText(LCTYPE item) {
    char buffer[128] = {};
    // GetLocaleInfoA counts the terminating null in its result. For ":" it returns 2, and length -
    // 1 keeps the one character.
    const int length = GetLocaleInfoA(LOCALE_USER_DEFAULT, item, buffer, sizeof buffer);
    EXPECT_GT(length, 0) << "item " << item;
    // A failed call returns 0, which fails the expectation above and yields an empty text.
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length - 1)) : "";
}

// Only Wine's ntdll exports wine_get_version, so a null address means real Windows.
bool UnderWine() {
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

struct TItem {
    LCTYPE Item;
    // Which std::string of TRegionalSettings the item fills, read as regional.*Value.
    std::string TRegionalSettings::*Value;
    const char* Changed;
};

// Together the changed values spell the time parsed in AreReadAgainOnDemand: "3.15,5 nachm.".
const TItem Items[] = {{LOCALE_STIME, &TRegionalSettings::TimeSeparator, "."},
                       {LOCALE_SDECIMAL, &TRegionalSettings::DecimalSeparator, ","},
                       {LOCALE_S1159, &TRegionalSettings::MorningDesignator, "vorm."},
                       {LOCALE_S2359, &TRegionalSettings::AfternoonDesignator, "nachm."}};

TEST(RegionalSettingsWindows, AreTheUsersLocaleValues) {
    const TRegionalSettings regional = ReadRegionalSettings();
    for (const TItem& item : Items)
        EXPECT_EQ(regional.*item.Value, UserLocaleText(item.Item)) << "item " << item.Item;

    const std::string& sep = regional.TimeSeparator;
    // With ':' and '.' the text reads "1:30:15.5" and must give the same milliseconds as At(1, 30,
    // 15, 5).
    EXPECT_EQ(ToMilliseconds(ParseTimeOfDay(
                  "1" + sep + "30" + sep + "15" + regional.DecimalSeparator + "5", regional)),
              ToMilliseconds(At(1, 30, 15, 5)));
    // A user locale may have no afternoon designator; the 12-hour check is then left out. With
    // one, "1:30" plus it is 13:30.
    if (!regional.AfternoonDesignator.empty()) {
        EXPECT_EQ(ToMilliseconds(
                      ParseTimeOfDay("1" + sep + "30 " + regional.AfternoonDesignator, regional)),
                  ToMilliseconds(At(13, 30)));
    }
}

// Sets one of the user's regional values and puts the old one back at the end.
class TUserLocaleChange {
public:
    // Old is initialised before the body runs, so the value being replaced is saved before
    // SetLocaleInfoA changes it.
    TUserLocaleChange(LCTYPE item, const char* value) : Item(item), Old(UserLocaleText(item)) {
        EXPECT_TRUE(SetLocaleInfoA(LOCALE_USER_DEFAULT, item, value)) << "item " << item;
    }
    // The saved text is written back whatever the test's outcome.
    ~TUserLocaleChange() { SetLocaleInfoA(LOCALE_USER_DEFAULT, Item, Old.c_str()); }
    TUserLocaleChange(const TUserLocaleChange&) = delete;
    TUserLocaleChange& operator=(const TUserLocaleChange&) = delete;

private:
    LCTYPE Item;
    std::string Old;
};

TEST(RegionalSettingsWindows, AreReadAgainOnDemand) {
    if (!UnderWine())
        GTEST_SKIP() << "changes the user's regional settings; runs in Wine's throw-away prefix";
    const TRegionalSettings before = ReadRegionalSettings();
    {
        // The changes are held through unique_ptr because TUserLocaleChange has its copy deleted
        // and so no implicit move, which a growing vector of values would need.
        std::vector<std::unique_ptr<TUserLocaleChange>> changes;
        for (const TItem& item : Items)
            changes.push_back(std::make_unique<TUserLocaleChange>(item.Item, item.Changed));
        const TRegionalSettings changed = ReadRegionalSettings();
        for (const TItem& item : Items)
            EXPECT_EQ(changed.*item.Value, item.Changed) << "item " << item.Item;
        // With '.' and ',' as separators, "3.15" is hour 3 and minute 15, ",5" the fraction, and
        // "nachm." moves it to the afternoon. That matches At(15, 15, 0, 5).
        EXPECT_EQ(ToMilliseconds(ParseTimeOfDay("3.15,5 nachm.", changed)),
                  ToMilliseconds(At(15, 15, 0, 5)));
    }
    // The block has ended and every change is undone, so each field must equal the first read
    // again.
    const TRegionalSettings after = ReadRegionalSettings();
    for (const TItem& item : Items)
        EXPECT_EQ(after.*item.Value, before.*item.Value) << "item " << item.Item;
}

// Where the user locale has a code page of its own (Wine takes the user locale from LC_MESSAGES
// and the ANSI code page from LC_CTYPE; the test's entry sets them apart), the texts still come
// in the ANSI code page, as every other text of the program.
TEST(RegionalSettingsWindows, AreInTheAnsiCodePage) {
    if (!UnderWine())
        GTEST_SKIP() << "changes the user's regional settings; runs in Wine's throw-away prefix";
    char userCodePage[8] = {};
    ASSERT_GT(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, userCodePage,
                             sizeof userCodePage),
              0);
    // Only a user code page that differs from the ANSI one can show which of the two the texts
    // come in.
    if (std::stoul(userCodePage) == GetACP())
        GTEST_SKIP() << "the user locale's code page is the ANSI code page " << GetACP();

    wchar_t old[128] = {};
    ASSERT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_S1159, old, 128), 0);
    const wchar_t* const changed = L"\u00e4m"; // in the ANSI code page, not in the user's
    ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_S1159, changed));
    const std::string designator = ReadRegionalSettings().MorningDesignator;
    SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_S1159, old);

    // The expected bytes are what CP_ACP makes of the same text, so the check holds whatever ANSI
    // code page the run uses.
    char expected[8] = {};
    ASSERT_GT(
        WideCharToMultiByte(CP_ACP, 0, changed, -1, expected, sizeof expected, nullptr, nullptr),
        0);
    EXPECT_EQ(designator, expected) << "user code page " << userCodePage;
}

} // namespace
} // namespace vesperkeep::test
