/*
 * Checks PowerOffComputer and WindowsPowerOff with the exit call supplied by the test. They must
 * enable the shutdown privilege before the call and pass EWX_POWEROFF | EWX_FORCE with a planned
 * application-maintenance reason. A refusal must be told as the system's text without its end,
 * plus the error number. The PowerOffWindows fixture keeps the token's initial enabled bit,
 * disables the privilege for each test and restores it afterwards, while RecordExitWindows writes
 * into the global Seen that SetUp resets. The death test removes the privilege in a child process
 * and checks that the call is still made.
 */
#include "scheduler/PowerOffWindows.h"
#include "SystemText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesperkeep::test {
namespace {

LUID ShutdownPrivilege() {
    LUID luid{};
    EXPECT_TRUE(LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &luid));
    return luid;
}

// The attributes of the shutdown privilege in this process's token; nothing when it has none.
std::optional<DWORD> ShutdownPrivilegeAttributes() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return std::nullopt;
    // 64 KiB is taken as room for the token's privilege list; a failed read yields nothing.
    std::vector<char> buffer(64 * 1024);
    DWORD length = 0;
    const bool read = GetTokenInformation(token, TokenPrivileges, buffer.data(),
                                          static_cast<DWORD>(buffer.size()), &length);
    CloseHandle(token);
    if (!read)
        return std::nullopt;
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    const LUID wanted = ShutdownPrivilege();
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
        const LUID& luid = privileges->Privileges[i].Luid;
        // The two LUID parts are compared one by one, since the struct has no equality operator.
        if (luid.LowPart == wanted.LowPart && luid.HighPart == wanted.HighPart)
            return privileges->Privileges[i].Attributes;
    }
    return std::nullopt;
}

void SetShutdownPrivilege(DWORD attributes) {
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Luid = ShutdownPrivilege();
    privileges.Privileges[0].Attributes = attributes;
    EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr));
    CloseHandle(token);
}

bool ShutdownPrivilegeEnabled() {
    const auto attributes = ShutdownPrivilegeAttributes();
    // Enabled means present with SE_PRIVILEGE_ENABLED set; a token without the privilege is not
    // enabled.
    return attributes && (*attributes & SE_PRIVILEGE_ENABLED);
}

// What the stand-in for ExitWindowsEx saw.
struct TExitWindowsCalls {
    std::vector<std::pair<unsigned, unsigned long>> Calls;
    bool PrivilegeEnabledAtCall = false;
    int Result = 0;
};
// Global, since RecordExitWindows captures nothing and can reach the test only through it; SetUp
// resets it before each test.
TExitWindowsCalls Seen;

int RecordExitWindows(unsigned flags, unsigned long reason) {
    Seen.Calls.emplace_back(flags, reason);
    Seen.PrivilegeEnabledAtCall = ShutdownPrivilegeEnabled();
    return Seen.Result;
}

class PowerOffWindows : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        Seen = {};
        ASSERT_TRUE(ShutdownPrivilegeAttributes()) << "the token lacks the shutdown privilege";
        // Only the enabled bit is kept, so TearDown restores that state alone.
        Initial = *ShutdownPrivilegeAttributes() & SE_PRIVILEGE_ENABLED;
        // Starting disabled lets the test see that PowerOffComputer itself turned the privilege
        // on.
        SetShutdownPrivilege(0);
    }
    void TearDown() override { SetShutdownPrivilege(Initial); }

    DWORD Initial = 0;
};

TEST_P(PowerOffWindows, EnablesTheShutdownPrivilegeThenAsksForAForcedPowerOff) {
    Seen.Result = GetParam();
    ASSERT_FALSE(ShutdownPrivilegeEnabled());
    const bool accepted = PowerOffComputer(EWX_POWEROFF | EWX_FORCE, RecordExitWindows);
    // Planned, for an application's maintenance: 0x80040001, which system event 1074 shows.
    EXPECT_EQ(Seen.Calls, (std::vector<std::pair<unsigned, unsigned long>>{{12u, 0x80040001ul}}));
    EXPECT_TRUE(Seen.PrivilegeEnabledAtCall);
    // Any non-zero answer, -1 included, counts as accepted.
    EXPECT_EQ(accepted, GetParam() != 0);
}

// The system's answer: refused, accepted, and accepted with another non-zero value.
INSTANTIATE_TEST_SUITE_P(Answers, PowerOffWindows, ::testing::Values(0, 1, -1));

TEST(WindowsPowerOff, TellsARefusalWithTheSystemsTextAndTheErrorsNumber) {
    // The third row is accepted despite a set last error, so the error alone must not cause a
    // refusal to be told.
    for (const auto& [answer, error] : {std::pair<int, DWORD>{0, ERROR_PRIVILEGE_NOT_HELD},
                                        {0, ERROR_ACCESS_DENIED},
                                        {1, ERROR_ACCESS_DENIED}}) {
        unsigned flagsSeen = 0;
        unsigned long reasonSeen = 0;
        const auto powerOff = WindowsPowerOff(
            [&, answer = answer, error = error](unsigned flags, unsigned long reason) {
                flagsSeen = flags;
                reasonSeen = reason;
                SetLastError(error);
                return answer;
            });
        std::optional<std::string> told;
        powerOff->PowerOffComputer([&](const std::string& reason) { told = reason; });
        EXPECT_EQ(flagsSeen, unsigned(EWX_POWEROFF | EWX_FORCE));
        EXPECT_EQ(reasonSeen, SHTDN_REASON_FLAG_PLANNED | SHTDN_REASON_MAJOR_APPLICATION |
                                  SHTDN_REASON_MINOR_MAINTENANCE);
        if (answer != 0) {
            EXPECT_FALSE(told) << "accepted, yet told of a refusal";
            continue;
        }
        ASSERT_TRUE(told) << error;
        // "Access is denied (error 5)": the text without its full stop and line end.
        const std::string number = " (error " + std::to_string(error) + ")";
        // The told text must be longer than the number, so some system text comes before it.
        ASSERT_GT(told->size(), number.size()) << *told;
        EXPECT_EQ(told->substr(told->size() - number.size()), number) << *told;
        EXPECT_TRUE(IsSystemTextWithoutItsEnd(told->substr(0, told->size() - number.size()), error))
            << *told;
    }
}

int ExitWithTheFlags(unsigned flags, unsigned long reason) {
    // Exits with the flags as the process's code when the reason is 0x80040001, and with 1000
    // otherwise, so the parent learns both through one exit code.
    std::_Exit(reason == 0x80040001ul ? static_cast<int>(flags) : 1000);
}

// Exit code 1 means the privilege survived its removal; 2 means PowerOffComputer returned without
// calling the function; 12 means it called it with EWX_POWEROFF | EWX_FORCE and the expected
// reason.
TEST(PowerOffWindowsDeathTest, StillAsksTheSystemWhenThePrivilegeIsGone) {
    // In a child process, since a privilege once removed from a token does not come back.
    EXPECT_EXIT(
        {
            SetShutdownPrivilege(SE_PRIVILEGE_REMOVED);
            if (ShutdownPrivilegeAttributes())
                std::_Exit(1);
            PowerOffComputer(EWX_POWEROFF | EWX_FORCE, ExitWithTheFlags);
            std::_Exit(2);
        },
        ::testing::ExitedWithCode(12), "");
}

} // namespace
} // namespace vesperkeep::test
