#include "EndSignals.h"

#include <utility>

namespace vesperkeep {

// No signals end a Windows program: the window hears of the session's end, and the service of
// its stop, each through its own messages.
TEndSignalWatch::TEndSignalWatch(std::function<void(int signal)> ending)
    : Ending(std::move(ending)) {}

TEndSignalWatch::~TEndSignalWatch() = default;

} // namespace vesperkeep
