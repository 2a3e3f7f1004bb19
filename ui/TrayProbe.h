#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct xcb_connection_t;

namespace vesperkeep {

// The two kinds of notification area an icon can live in.
enum class TTrayKind { None, StatusNotifier, XEmbed };

// Which notification areas exist right now. The program asks the desktop; tests put their own
// answers here.
struct TTrayProbe {
    std::function<bool()> StatusNotifierHost;
    std::function<bool()> XEmbedTray;
};

// What kind of notification area the desktop offers right now. Both are asked afresh at every
// hide, since a panel may come up, go away or restart while the program runs. Neither asks Qt:
// Qt settles on D-Bus or XEmbed the first time it is asked and keeps that answer for the rest of
// the run, so asking it before any tray exists would rule out a tray that comes later.

// A StatusNotifierWatcher on the session bus with a host registered on it: the D-Bus tray of
// KDE Plasma, of GNOME's AppIndicator extension and of the Wayland panels.
bool StatusNotifierHostPresent();

// An XEmbed notification area: an owner of the _NET_SYSTEM_TRAY_Sn selection on an X display.
// Always false when the program does not run on X11.
bool XEmbedTrayPresent();
// The window that owns that selection, 0 where there is none.
std::uint32_t XEmbedTrayOwner();
// Qt's own connection to the X server, or null when the program does not run on X11.
xcb_connection_t* X11Connection();

// The screen number in an X display name such as ":0.1" or "host:10.2"; 0 where none is given.
int DisplayScreenNumber(const std::string& displayName);

} // namespace vesperkeep
