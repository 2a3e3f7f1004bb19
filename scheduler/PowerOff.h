#pragma once

#include <memory>

namespace vesperkeep {

// The shutdown check's way of switching the machine off, so tests can record the requests.
class TPowerOff {
public:
    virtual ~TPowerOff() = default;
    // Asks the system to end all programs without asking them and to switch the machine off.
    // Failures stay silent: the shutdown check asks again at its next run.
    virtual void PowerOffComputer() = 0;
};

// The system's own forced power-off.
std::unique_ptr<TPowerOff> SystemPowerOff();

} // namespace vesperkeep
