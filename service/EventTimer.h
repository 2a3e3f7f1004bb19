#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace vesperkeep {

// One repeating timer on the program's event loop: GLib's default main context on Linux, the
// service's message loop on Windows. It fires on the loop's own thread, never inside Start or
// Stop.
class TEventTimer {
public:
    virtual ~TEventTimer() = default;
    // Counts a whole period from now, then fires once each period until stopped.
    virtual void Start() = 0;
    // Safe from inside the timer's own firing; a stopped timer fires no more.
    virtual void Stop() = 0;
};

// Makes the timers. The program passes the system's; tests pass one whose timers they fire.
class TEventTimers {
public:
    virtual ~TEventTimers() = default;
    virtual std::unique_ptr<TEventTimer> NewTimer(std::chrono::milliseconds period,
                                                  std::function<void()> fired) = 0;
};

// The system's timers; each lives no longer than the event loop it fires on.
std::unique_ptr<TEventTimers> SystemEventTimers();

} // namespace vesperkeep
