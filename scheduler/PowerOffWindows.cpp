/*
 * Gives the signed-in program its power-off through ExitWindowsEx. TWindowsPowerOff goes through
 * PowerOffComputer, which first enables SeShutdownPrivilege on NT-family systems and then makes
 * the injected call; on a zero answer the error becomes RefusalText for the callback. The
 * static_assert ties the spelt-out PowerOffReason to the system's own constants.
 */
#include "PowerOffWindows.h"
#include "PowerOff.h"
#include "PowerOffReason.h"
#include "settings/SystemErrorText.h"

#include <windows.h>

#include <string>
#include <utility>

namespace vesperkeep {

static_assert(PowerOffReason == (SHTDN_REASON_FLAG_PLANNED | SHTDN_REASON_MAJOR_APPLICATION |
                                 SHTDN_REASON_MINOR_MAINTENANCE),
              "the power-off's reason is planned application maintenance");

namespace {

// True only when the platform id equals VER_PLATFORM_WIN32_NT; the privilege step runs only there.
bool IsNtFamily() {
    OSVERSIONINFOEXA version{};
    version.dwOSVersionInfoSize = sizeof version;
    version.dwPlatformId = VER_PLATFORM_WIN32_NT;
    return VerifyVersionInfoA(&version, VER_PLATFORMID,
                              VerSetConditionMask(0, VER_PLATFORMID, VER_EQUAL)) != FALSE;
}

// Closes the token on every return of EnableShutdownPrivilege, the early ones included.
class TTokenHandle {
public:
    TTokenHandle() = default;
    ~TTokenHandle() {
        if (Handle)
            CloseHandle(Handle);
    }
    TTokenHandle(const TTokenHandle&) = delete;
    TTokenHandle& operator=(const TTokenHandle&) = delete;

    HANDLE Handle = nullptr;
};

class TWindowsPowerOff final : public TPowerOff {
public:
    explicit TWindowsPowerOff(TExitWindowsCall exitWindows) : AskSystem(std::move(exitWindows)) {}

    void PowerOffComputer(TPowerOffRefused refused) override {
        // EWX_FORCE ends programs without asking them; EWX_POWEROFF switches the machine off
        // rather than only shutting down.
        if (vesperkeep::PowerOffComputer(EWX_POWEROFF | EWX_FORCE, AskSystem))
            return;
        // Read at once, before another call can change it: ExitWindowsEx was the last.
        const DWORD error = GetLastError();
        if (refused)
            refused(RefusalText(error));
    }

private:
    TExitWindowsCall AskSystem;
};

} // namespace

void EnableShutdownPrivilege() {
    TTokenHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                          &token.Handle))
        return;
    TOKEN_PRIVILEGES privileges{};
    const bool found =
        LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid);
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!found)
        return;
    // The buffer for the previous state is sized as one TOKEN_PRIVILEGES, which holds exactly the
    // one privilege changed.
    static_assert(sizeof(TOKEN_PRIVILEGES) == 16, "one privilege fills the 16-byte record");
    TOKEN_PRIVILEGES previous{};
    DWORD previousLength = 0;
    AdjustTokenPrivileges(token.Handle, FALSE, &privileges, sizeof previous, &previous,
                          &previousLength);
}

std::string RefusalText(unsigned long error) {
    return SystemErrorText(error) + " (error " + std::to_string(error) + ")";
}

int SystemExitWindows(unsigned flags, unsigned long reason) {
    return ExitWindowsEx(flags, reason);
}

bool PowerOffComputer(unsigned flags, const TExitWindowsCall& exitWindows) {
    if (IsNtFamily())
        EnableShutdownPrivilege();
    // Any non-zero answer counts as accepted, as ExitWindowsEx returns non-zero when it starts the
    // shutdown.
    return exitWindows(flags, PowerOffReason) != 0;
}

std::unique_ptr<TPowerOff> WindowsPowerOff(TExitWindowsCall exitWindows) {
    return std::make_unique<TWindowsPowerOff>(std::move(exitWindows));
}

std::unique_ptr<TPowerOff> SystemPowerOff() {
    return WindowsPowerOff(SystemExitWindows);
}

} // namespace vesperkeep
