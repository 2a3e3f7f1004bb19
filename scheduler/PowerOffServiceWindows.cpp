/*
 * Gives the Windows service its power-off: TServicePowerOff enables the shutdown privilege, fills
 * a TShutdownRequest for an immediate, forced power-off without restart, and hands it to the
 * injected call, which SystemInitiateShutdown turns into InitiateSystemShutdownExA on this
 * machine.
 */
#include "PowerOffServiceWindows.h"
#include "PowerOffReason.h"
#include "PowerOffWindows.h"

#include <windows.h>

#include <string>
#include <utility>

namespace vesperkeep {

namespace {

class TServicePowerOff final : public TPowerOff {
public:
    explicit TServicePowerOff(TInitiateShutdownCall initiateShutdown)
        : AskSystem(std::move(initiateShutdown)) {}

    void PowerOffComputer(TPowerOffRefused refused) override {
        EnableShutdownPrivilege();
        TShutdownRequest request;
        request.Comment = ServiceShutdownComment;
        request.Timeout = 0;
        request.Force = true;
        request.Reboot = false;
        request.Reason = PowerOffReason;
        // The privilege step reports nothing; if it failed, that shows here as the call's zero
        // answer and its error.
        if (AskSystem(request) != 0)
            return;
        // Read at once, before another call can change it.
        const DWORD error = GetLastError();
        if (refused)
            refused(RefusalText(error));
    }

private:
    TInitiateShutdownCall AskSystem;
};

} // namespace

int SystemInitiateShutdown(const TShutdownRequest& request) {
    // The comment is passed as a copy: the call takes a non-const text.
    std::string comment = request.Comment;
    // A null machine name asks for the local computer.
    return InitiateSystemShutdownExA(nullptr, comment.data(), request.Timeout, request.Force,
                                     request.Reboot, request.Reason);
}

std::unique_ptr<TPowerOff> ServicePowerOff(TInitiateShutdownCall initiateShutdown) {
    return std::make_unique<TServicePowerOff>(std::move(initiateShutdown));
}

std::unique_ptr<TPowerOff> ServicePowerOff() {
    return ServicePowerOff(SystemInitiateShutdown);
}

} // namespace vesperkeep
