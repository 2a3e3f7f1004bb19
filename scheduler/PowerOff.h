#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vesperkeep {

// Called from the event loop with the system's reason when it refused to power off.
using TPowerOffRefused = std::function<void(const std::string& reason)>;

// The shutdown check's way of switching the machine off, so tests can record the requests.
class TPowerOff {
public:
    virtual ~TPowerOff() = default;
    // Asks the system to end all programs without asking them and to switch the machine off.
    // A refusal reaches `refused`, never an error: the shutdown check asks again at its next run.
    virtual void PowerOffComputer(TPowerOffRefused refused) = 0;
};

// The system's own forced power-off.
std::unique_ptr<TPowerOff> SystemPowerOff();

} // namespace vesperkeep
