#pragma once

#include "PowerOff.h"

#include <functional>
#include <memory>
#include <string>

namespace vesperkeep {

// The comment the service's power-off carries, which the System log shows beside the reason.
inline constexpr const char* ServiceShutdownComment =
    "Vesperkeep switches the computer off in its shutdown window";

// What the service asks of InitiateSystemShutdownExA, less the machine (always this one).
struct TShutdownRequest {
    std::string Comment;
    unsigned long Timeout = 0; // seconds of warning
    bool Force = false;        // end programs without asking them
    bool Reboot = false;
    unsigned long Reason = 0;
};

// The last step of the service's power-off, non-zero on success with GetLastError set
// otherwise. Tests put a recorder in its place so that the machine running them stays up.
using TInitiateShutdownCall = std::function<int(const TShutdownRequest& request)>;

int SystemInitiateShutdown(const TShutdownRequest& request);

// The power-off of the service, which runs in no interactive session and so cannot use
// ExitWindowsEx: the shutdown privilege enabled, then an immediate, forced power-off with the
// planned maintenance reason and the comment above. A refusal reaches the callback with the
// system's text and the error number. ServicePowerOff() is this with SystemInitiateShutdown.
std::unique_ptr<TPowerOff> ServicePowerOff(TInitiateShutdownCall initiateShutdown);
std::unique_ptr<TPowerOff> ServicePowerOff();

} // namespace vesperkeep
