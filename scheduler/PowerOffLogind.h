#pragma once

#include "PowerOff.h"

#include <atomic>
#include <thread>

namespace vesperkeep {

// Asks systemd-logind for a power-off that skips inhibitors where logind allows it, without
// interaction. Returns whether logind accepted; prints nothing. The whole request, connecting
// and every fall-back step included, gives up after five seconds, or as soon as `cancelFd` (a
// descriptor, or -1 for none) becomes readable.
bool RequestLogindPowerOff(int cancelFd = -1);

// The program's power-off on Linux. Each request runs on a worker thread that owns its own bus
// connection, so a logind that does not answer never holds up the caller's event loop. While a
// request is pending, a further call starts none. Failures stay silent.
class TLogindPowerOff final : public TPowerOff {
public:
    TLogindPowerOff();
    // Cancels a pending request and waits only for its thread to notice, so the program ends
    // at once.
    ~TLogindPowerOff() override;
    TLogindPowerOff(const TLogindPowerOff&) = delete;
    TLogindPowerOff& operator=(const TLogindPowerOff&) = delete;

    void PowerOffComputer() override;
    bool Pending() const { return Running.load(); }

private:
    int CancelFd = -1; // an eventfd, signalled once when the object goes
    std::atomic<bool> Running{false};
    std::thread Worker;
};

} // namespace vesperkeep
