/*
 * Turns the loss of the icon's notification area into Gone. For the D-Bus kind, a service watcher
 * reports the StatusNotifierWatcher leaving the session bus. For the XEmbed kind, the tray owner's
 * window is subscribed to structure events, so its DestroyNotify reaches this native event filter.
 * The filter stays installed for the object's life and passes every event on.
 */
#include "TrayWatch.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>

#include <xcb/xcb.h>

namespace vesperkeep {

TTrayWatch::TTrayWatch(QObject* parent) : QObject(parent) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

TTrayWatch::~TTrayWatch() {
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

void TTrayWatch::Watch(TTrayKind kind) {
    if (kind == TTrayKind::StatusNotifier && !BusWatch) {
        BusWatch = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                           QDBusConnection::sessionBus(),
                                           QDBusServiceWatcher::WatchForUnregistration, this);
        connect(BusWatch, &QDBusServiceWatcher::serviceUnregistered, this, &TTrayWatch::Gone);
    }
    if (kind != TTrayKind::XEmbed)
        return;
    xcb_connection_t* connection = X11Connection();
    const std::uint32_t owner = XEmbedTrayOwner();
    // A second call for the same owner subscribes nothing again; a new owner after a restart is
    // subscribed afresh.
    if (!connection || owner == XCB_NONE || owner == XEmbedOwner)
        return;
    // Qt watches the tray's window for its own icon with this same mask on the same connection,
    // so setting it takes nothing away from Qt.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, owner, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    XEmbedOwner = owner;
}

bool TTrayWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (XEmbedOwner == XCB_NONE || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit of response_type marks an event sent by another client, so it is masked off
    // before the type is compared.
    if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY &&
        reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == XEmbedOwner) {
        XEmbedOwner = XCB_NONE;
        emit Gone();
    }
    return false; // Qt's own tray code wants the event too
}

} // namespace vesperkeep
