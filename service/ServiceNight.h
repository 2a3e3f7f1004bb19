#pragma once

#include "EventTimer.h"
#include "NightStatus.h"
#include "ServiceMain.h"
#include "ServiceManager.h"

#include <memory>
#include <string>

namespace vesperkeep {

// The service from its start to its end, the same on every system: the night with no window,
// the service manager told when it is ready and how the night stands after each step, and kept
// told that the event loop is alive.
class TServiceNight {
public:
    TServiceNight(TCoreServices services, TEventTimers& timers, TServiceManager& manager);
    TServiceNight(const TServiceNight&) = delete;
    TServiceNight& operator=(const TServiceNight&) = delete;

    // How the last night ended, as an earlier run left it; shown until this run's night ends.
    void SetEarlierNight(std::string text) { Status.SetEarlierNight(std::move(text)); }

    // Loads the settings and starts the timers, then tells the service manager it is ready.
    void Start();
    // Tells the service manager the service is ending, and why.
    void Stopping(const std::string& why);

    TServiceMain& Main() { return Night; }
    std::string StatusText();

private:
    TCoreServices Services;
    TServiceManager& Manager;
    TNightStatus Status;
    TServiceMain Night;
    std::unique_ptr<TEventTimer> AliveTimer;
    bool Started = false; // the status is told from READY on
};

} // namespace vesperkeep
