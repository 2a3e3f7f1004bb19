#pragma once

#include <string>

namespace vesperkeep {

// The parts of the session's environment that decide where the window runs.
struct TSessionEnvironment {
    std::string QtPlatform;     // QT_QPA_PLATFORM, the operator's own choice
    std::string SessionType;    // XDG_SESSION_TYPE
    std::string WaylandDisplay; // WAYLAND_DISPLAY
    std::string X11Display;     // DISPLAY, set in a Wayland session when XWayland serves it
};

// The Qt platform the program asks for, or empty to leave Qt's own choice. In a Wayland session
// with XWayland the window runs on X11: only there does it keep its place on the screen, and
// only there is the XEmbed notification area to fall back on. Without XWayland it runs on
// Wayland, where the compositor places it. An operator's QT_QPA_PLATFORM always stands.
std::string ChoosePlatform(const TSessionEnvironment& session);

// Reads the session's environment and sets QT_QPA_PLATFORM where ChoosePlatform asks for a
// platform. To be called before the application object is made.
void ApplyPlatformChoice();

} // namespace vesperkeep
