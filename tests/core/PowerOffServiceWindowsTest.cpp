/*
 * Checks that ServicePowerOff, given a function to call in place of the system's shutdown request,
 * enables the process's shutdown privilege before calling it. It also checks that the request is
 * an immediate, forced, planned power-off with a comment naming Vesperkeep. A zero result must be
 * told through the callback as the system's error text, followed by the error number in
 * parentheses. Each row sets the result the function returns and the last error it leaves.
 */
#include "scheduler/PowerOffServiceWindows.h"
#include "settings/SystemErrorText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace vesperkeep::test::service_power_off {
namespace {

// Asks the token whether SeShutdownPrivilege is enabled right now; a token that cannot be opened
// counts as not enabled.
bool ShutdownPrivilegeEnabled() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    LUID wanted{};
    LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &wanted);
    PRIVILEGE_SET set{};
    set.PrivilegeCount = 1;
    set.Control = PRIVILEGE_SET_ALL_NECESSARY;
    set.Privilege[0].Luid = wanted;
    BOOL enabled = FALSE;
    PrivilegeCheck(token, &set, &enabled);
    CloseHandle(token);
    return enabled != FALSE;
}

// Clears the privilege's attributes, so each row starts with it off and can see the service turn
// it on.
void DisableShutdownPrivilege() {
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid);
    privileges.Privileges[0].Attributes = 0;
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    CloseHandle(token);
}

struct TAnswer {
    int Result;
    DWORD Error;
};

// The system's answer: accepted, refused for want of the right, refused as denied.
class ServicePowerOff : public ::testing::TestWithParam<TAnswer> {};

TEST_P(ServicePowerOff, AsksForAnImmediateForcedPlannedPowerOffAndTellsARefusalWithItsNumber) {
    DisableShutdownPrivilege();
    std::vector<TShutdownRequest> seen;
    bool enabledAtCall = false;
    const auto powerOff = vesperkeep::ServicePowerOff([&](const TShutdownRequest& request) {
        seen.push_back(request);
        enabledAtCall = ShutdownPrivilegeEnabled();
        // The last error is set just before returning, so a zero result finds the row's error
        // waiting.
        SetLastError(GetParam().Error);
        return GetParam().Result;
    });
    std::optional<std::string> told;
    powerOff->PowerOffComputer([&](const std::string& reason) { told = reason; });

    ASSERT_EQ(seen.size(), 1u);
    const TShutdownRequest& request = seen[0];
    EXPECT_NE(request.Comment.find("Vesperkeep"), std::string::npos) << request.Comment;
    EXPECT_EQ(request.Timeout, 0ul);
    EXPECT_TRUE(request.Force);
    EXPECT_FALSE(request.Reboot);
    // Planned, major "application", minor "maintenance", as the event tracker reads them.
    EXPECT_EQ(request.Reason, 0x80000000ul | 0x00040000ul | 0x00000001ul);
    EXPECT_TRUE(enabledAtCall) << "the shutdown privilege was not enabled before the call";
    // A non-zero result is acceptance, so nothing may be told.
    if (GetParam().Result != 0) {
        EXPECT_FALSE(told) << "accepted, yet told of a refusal: " << *told;
        return;
    }
    ASSERT_TRUE(told);
    const std::string number = "(error " + std::to_string(GetParam().Error) + ")";
    EXPECT_EQ(*told, SystemErrorText(GetParam().Error) + " " + number);
}

INSTANTIATE_TEST_SUITE_P(Answers, ServicePowerOff,
                         ::testing::Values(TAnswer{1, ERROR_SUCCESS},
                                           TAnswer{0, ERROR_PRIVILEGE_NOT_HELD},
                                           TAnswer{0, ERROR_ACCESS_DENIED}));

} // namespace
} // namespace vesperkeep::test::service_power_off
