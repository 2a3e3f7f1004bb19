/*
 * Tells whether each kind of notification area exists at the moment of asking. The D-Bus kind is
 * found through the StatusNotifierWatcher's registration and its IsStatusNotifierHostRegistered
 * property. The XEmbed kind is found through the owner of the screen's _NET_SYSTEM_TRAY_S
 * selection, asked on Qt's own X connection with the screen number taken from DISPLAY. Without an
 * X11 connection the XEmbed answer is none.
 */
#include "TrayProbe.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace vesperkeep {

namespace {

const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

} // namespace

bool StatusNotifierHostPresent() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The registration check comes first, so no introspecting call is made to a service that is
    // not on the bus.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(WatcherService))
        return false;
    // Asked the way Qt asks when it builds an icon, through the watcher's introspection, so that
    // both come to the same answer. A watcher alone shows nothing: some panel has to be there
    // to draw the items.
    const QDBusInterface watcher(WatcherService, QStringLiteral("/StatusNotifierWatcher"),
                                 WatcherService, bus);
    return watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
}

// ":0.1" gives 1. ":0" (no dot), ":0." (nothing after the dot), ":0.1x" (strtol stops short of the
// end) and any number outside 0..255 give 0.
int DisplayScreenNumber(const std::string& displayName) {
    const std::size_t colon = displayName.rfind(':');
    if (colon == std::string::npos)
        return 0;
    const std::size_t dot = displayName.find('.', colon);
    if (dot == std::string::npos || dot + 1 >= displayName.size())
        return 0;
    char* end = nullptr;
    const long screen = std::strtol(displayName.c_str() + dot + 1, &end, 10);
    return *end == '\0' && screen >= 0 && screen < 256 ? static_cast<int>(screen) : 0;
}

xcb_connection_t* X11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

std::uint32_t XEmbedTrayOwner() {
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return XCB_NONE;
    const char* display = std::getenv("DISPLAY");
    const std::string selection =
        "_NET_SYSTEM_TRAY_S" + std::to_string(DisplayScreenNumber(display ? display : ""));
    // With only_if_exists 0 the atom is made even where no tray ever claimed it, so the owner
    // query always has an atom to ask about.
    const xcb_intern_atom_cookie_t atomCookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(selection.size()), selection.c_str());
    // xcb replies are allocated with malloc, so they are released with free.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, atomCookie, nullptr), &std::free);
    if (!atom)
        return XCB_NONE;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom),
                                      nullptr),
        &std::free);
    return owner ? owner->owner : XCB_NONE;
}

bool XEmbedTrayPresent() {
    return XEmbedTrayOwner() != XCB_NONE;
}

} // namespace vesperkeep
