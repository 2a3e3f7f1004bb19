#pragma once

#include "EventTimer.h"
#include "NightStatus.h"
#include "ServiceMain.h"
#include "ServiceManager.h"

#include <functional>
#include <memory>
#include <optional>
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

    // Loads the settings and starts the timers, then tells the service manager it is ready.
    void Start();
    // Tells the service manager the service is ending, and why.
    void Stopping(const std::string& why);
    // The service manager (or a signal) asks the service to end; `end` ends its event loop. A
    // 7-Zip still running is waited for, so its archive is finished and recorded: that wait is
    // recorded, with the archive and 7-Zip's process, and `end` comes once the archive's end is
    // recorded. A second request while waiting ends at once. The program's end is recorded
    // just before `end`, with what it leaves running.
    void StopRequested(const std::string& why, const TProgramEnding& ending,
                       std::function<void()> end);

private:
    // How the last night ended, from the state an earlier run wrote; shown until this run's
    // night ends. Start reads it.
    void ReadEarlierNight();
    std::string StatusText();

    TCoreServices Services;
    TServiceManager& Manager;
    TNightStatus Status;
    TServiceMain Night;
    std::unique_ptr<TEventTimer> AliveTimer;
    bool Started = false;                  // the status is told from READY on
    std::optional<TNightRecord> Archiving; // the start of the archive 7-Zip is making
    std::function<void()> EndAfterArchive; // set while the stop waits for 7-Zip
    TProgramEnding Ending;                 // the request it waits under
};

} // namespace vesperkeep
