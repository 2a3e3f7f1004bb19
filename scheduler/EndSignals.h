#pragma once

#include <array>
#include <functional>

namespace vesperkeep {

// Watches for the signals that ask a POSIX program to end (SIGTERM, SIGINT, SIGHUP) and calls
// `ending` with the signal's number from the default GLib main context, which the Qt program's
// event loop and the service's main loop both run: never from inside a signal handler, so the
// call may record and quit as any handler does. While the watch lives the signals no longer end
// the program by themselves; `ending` is to end it. Windows has no such signals: there the
// watch does nothing, and the session's end comes to the window instead.
class TEndSignalWatch {
public:
    explicit TEndSignalWatch(std::function<void(int signal)> ending);
    ~TEndSignalWatch();
    TEndSignalWatch(const TEndSignalWatch&) = delete;
    TEndSignalWatch& operator=(const TEndSignalWatch&) = delete;

    // One watched signal: what its source calls back with.
    struct TWatched {
        TEndSignalWatch* Watch = nullptr;
        int Signal = 0;
        unsigned Source = 0;
    };

private:
    std::function<void(int signal)> Ending;
    std::array<TWatched, 3> Watched{};
};

} // namespace vesperkeep
