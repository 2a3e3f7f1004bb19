/*
 * Table tests for choosing the Qt platform plugin from a session's environment and for reading the
 * screen number out of an X display name.
 */
#include "ui/PlatformChoice.h"
#include "ui/TrayProbe.h"

#include <gtest/gtest.h>

namespace vesperkeep::test {
namespace {

TEST(PlatformChoice, WaylandSessionsRunOnXWaylandWhereItIsThere) {
    struct TCase {
        const char* Name;
        TSessionEnvironment Session;
        std::string Platform;
    };
    // As the case names show, each session holds the operator's own platform choice, the session
    // type, the compositor's socket name and the X display; an empty expected platform means no
    // choice is made.
    const TCase cases[] = {
        {"Wayland with XWayland", {"", "wayland", "wayland-0", ":0"}, "xcb"},
        {"Wayland without XWayland", {"", "wayland", "wayland-0", ""}, "wayland"},
        {"a compositor's socket, no session type, XWayland", {"", "", "wayland-1", ":1"}, "xcb"},
        {"a compositor's socket, no session type, no X", {"", "", "wayland-1", ""}, "wayland"},
        {"the operator's choice stands", {"wayland", "wayland", "wayland-0", ":0"}, ""},
        {"the operator's choice stands without XWayland", {"xcb", "wayland", "wayland-0", ""}, ""},
        {"an X11 session is left to Qt", {"", "x11", "", ":0"}, ""},
        {"an X11 session that names a nested compositor", {"", "x11", "wayland-0", ":0"}, ""},
        {"a bare X server", {"", "", "", ":5"}, ""},
        {"a console session", {"", "tty", "", ""}, ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ChoosePlatform(c.Session), c.Platform) << c.Name;
}

TEST(TrayProbe, TheScreenOfADisplayName) {
    struct TCase {
        const char* Display;
        int Screen;
    };
    // The screen is the number after the dot that follows the display number; no dot, nothing
    // after it or a non-digit gives 0, and dots in the host name or inside the brackets of an IPv6
    // address do not count.
    for (const TCase& c :
         {TCase{":0", 0}, TCase{":1.2", 2}, TCase{"host:10.1", 1}, TCase{"[::1]:0.3", 3},
          TCase{"", 0}, TCase{":0.", 0}, TCase{":0.x", 0}, TCase{"host.example:0", 0}})
        EXPECT_EQ(DisplayScreenNumber(c.Display), c.Screen) << c.Display;
}

} // namespace
} // namespace vesperkeep::test
