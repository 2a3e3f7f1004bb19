#include "PlatformChoice.h"

#include <cstdlib>

namespace vesperkeep {

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::string ChoosePlatform(const TSessionEnvironment& session) {
    if (!session.QtPlatform.empty())
        return {};
    // A session that names its type is taken at its word; one that does not is Wayland when a
    // compositor's socket is given.
    const bool wayland = session.SessionType.empty() ? !session.WaylandDisplay.empty()
                                                     : session.SessionType == "wayland";
    if (!wayland)
        return {};
    return session.X11Display.empty() ? "wayland" : "xcb";
}

void ApplyPlatformChoice() {
    const std::string platform =
        ChoosePlatform({Variable("QT_QPA_PLATFORM"), Variable("XDG_SESSION_TYPE"),
                        Variable("WAYLAND_DISPLAY"), Variable("DISPLAY")});
    if (!platform.empty())
        setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
}

} // namespace vesperkeep
