#pragma once

#include "TrayProbe.h"
#include "TrayWatch.h"

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

class QWidget;

namespace vesperkeep {

// The window's icon in the notification area. There is one icon, however often the window
// hides, and no context menu. It is built at the first hide that finds a notification area, so
// that a panel which comes up after the program is used; where a desktop offers both kinds, the
// D-Bus one is taken and the icon shows once. The window is never hidden with no way back: where
// the icon's kind of notification area is missing at the moment of hiding, it is minimised to
// the taskbar instead, and where that notification area goes away while the window is hidden
// and does not come back within a few seconds, the window is minimised then.
class TNotifyIcon final : public QObject {
    Q_OBJECT

public:
    explicit TNotifyIcon(QWidget& window);

    // Shows the icon (the window's icon, the application title as tip) and hides the window;
    // without a notification area, minimises a window that is on screen.
    void HideWindow();
    // Shows the window, whether hidden or minimised, and brings it to the front.
    void ShowWindow();
    // Takes the icon out of the notification area.
    void Remove();
    // The icon's notification area has gone away: unless it is back when TrayReturnTimer runs
    // out, a hidden window is minimised.
    void TrayGone();

    TTrayKind Kind() const { return IconKind; }

    TTrayProbe Probe;
    // How long a notification area has to come back, as a panel does when it restarts.
    QTimer& TrayReturnTimer() { return TrayReturn; }

signals:
    // A press or other action on the icon.
    void Activated(QSystemTrayIcon::ActivationReason reason);

private:
    // The kind a new icon would take now, or None where no notification area exists.
    TTrayKind KindForNewIcon() const;
    bool Present(TTrayKind kind) const;
    void BuildIcon(TTrayKind kind);
    void TrayStayedAway();

    QWidget& Window;
    QPointer<QSystemTrayIcon> TrayIcon;
    TTrayKind IconKind = TTrayKind::None;
    TTrayWatch Watch;
    QTimer TrayReturn;
};

} // namespace vesperkeep
