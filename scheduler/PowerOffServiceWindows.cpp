#include "PowerOffServiceWindows.h"
#include "PowerOffWindows.h"
#include "ShutdownReasonWindows.h"
#include "settings/SystemErrorText.h"

#include <windows.h>

#include <string>
#include <utility>

namespace vesperkeep {

static_assert(PlannedMaintenanceShutdown ==
                  (SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_MINOR_MAINTENANCE |
                   SHTDN_REASON_FLAG_PLANNED),
              "the planned application maintenance reason");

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
        request.Reason = PlannedMaintenanceShutdown;
        if (AskSystem(request) != 0)
            return;
        // Read at once, before another call can change it.
        const DWORD error = GetLastError();
        if (refused)
            refused(SystemErrorText(error) + " (error " + std::to_string(error) + ")");
    }

private:
    TInitiateShutdownCall AskSystem;
};

} // namespace

int SystemInitiateShutdown(const TShutdownRequest& request) {
    // The comment is passed as a copy: the call takes a non-const text.
    std::string comment = request.Comment;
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
