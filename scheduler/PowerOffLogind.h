#pragma once

#include "PowerOff.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace vesperkeep {

// Asks systemd-logind for a power-off that skips inhibitors where logind allows it, without
// interaction. Returns whether logind accepted, and puts logind's reason for a refusal into
// `reason` where given; prints nothing. The whole request, connecting and every fall-back step
// included, gives up after five seconds, or as soon as `cancelFd` (a descriptor, or -1 for none)
// becomes readable.
bool RequestLogindPowerOff(int cancelFd = -1, std::string* reason = nullptr);

// The program's power-off on Linux. Each request runs on a worker thread that owns its own bus
// connection, so a logind that does not answer never holds up the caller's event loop. While a
// request is pending, a further call starts none. A refusal is told from the default GLib main
// context, which the window's event loop runs.
class TLogindPowerOff final : public TPowerOff {
public:
    TLogindPowerOff();
    // Cancels a pending request and waits only for its thread to notice, so the program ends
    // at once.
    ~TLogindPowerOff() override;
    TLogindPowerOff(const TLogindPowerOff&) = delete;
    TLogindPowerOff& operator=(const TLogindPowerOff&) = delete;

    void PowerOffComputer(TPowerOffRefused refused) override;
    bool Pending() const { return Running.load(); }

private:
    void ReportRefusal(std::string reason);

    int CancelFd = -1; // an eventfd, signalled once when the object goes
    std::atomic<bool> Running{false};
    std::thread Worker;
    std::mutex ReportMutex;
    TPowerOffRefused Refused;   // of the latest request; read under the mutex
    unsigned PendingReport = 0; // the idle source that tells a refusal, under the mutex
};

} // namespace vesperkeep
