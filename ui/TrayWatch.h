#pragma once

#include "TrayProbe.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>

class QDBusServiceWatcher;

namespace vesperkeep {

// Tells when the notification area that holds the icon goes away: the StatusNotifierWatcher
// leaves the session bus, or the window that owns the XEmbed tray selection is destroyed. It
// says nothing about a notification area coming back; the icon finds that by itself.
class TTrayWatch final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit TTrayWatch(QObject* parent = nullptr);
    ~TTrayWatch() override;
    TTrayWatch(const TTrayWatch&) = delete;
    TTrayWatch& operator=(const TTrayWatch&) = delete;

    // Watches the notification area of this kind that is there now.
    void Watch(TTrayKind kind);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void Gone();

private:
    QDBusServiceWatcher* BusWatch = nullptr; // a child, made at the first watch of the D-Bus tray
    std::uint32_t XEmbedOwner = 0;
};

} // namespace vesperkeep
