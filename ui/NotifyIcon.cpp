#include "NotifyIcon.h"

#include "TrayProbe.h"

#include <QCoreApplication>
#include <QWidget>

namespace vesperkeep {

TNotifyIcon::TNotifyIcon(QWidget& window)
    : Probe{&StatusNotifierHostPresent, &XEmbedTrayPresent}, Window(window) {
    TrayReturn.setObjectName(QStringLiteral("TrayReturnTimer"));
    TrayReturn.setSingleShot(true);
    TrayReturn.setInterval(5000);
    connect(&Watch, &TTrayWatch::Gone, this, &TNotifyIcon::TrayGone);
    connect(&TrayReturn, &QTimer::timeout, this, &TNotifyIcon::TrayStayedAway);
}

bool TNotifyIcon::Present(TTrayKind kind) const {
    switch (kind) {
    case TTrayKind::StatusNotifier:
        return Probe.StatusNotifierHost();
    case TTrayKind::XEmbed:
        return Probe.XEmbedTray();
    case TTrayKind::None:
        break;
    }
    return false;
}

TTrayKind TNotifyIcon::KindForNewIcon() const {
    // Qt itself prefers D-Bus where a host is registered; asking in the same order keeps the
    // kind recorded here the kind Qt builds.
    if (Probe.StatusNotifierHost())
        return TTrayKind::StatusNotifier;
    if (Probe.XEmbedTray())
        return TTrayKind::XEmbed;
    return TTrayKind::None;
}

void TNotifyIcon::BuildIcon(TTrayKind kind) {
    // Once built, the icon keeps its kind: Qt does not change between D-Bus and XEmbed within a
    // run, and an icon of either kind finds its notification area again when that restarts.
    TrayIcon = new QSystemTrayIcon(&Window);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    IconKind = kind;
    connect(TrayIcon, &QSystemTrayIcon::activated, this, &TNotifyIcon::Activated);
}

void TNotifyIcon::HideWindow() {
    // A window not yet on screen (it waits for the box of a start-up error) is left to open as
    // usual: minimising it would put it on screen before its time.
    const auto minimise = [this] {
        if (Window.isVisible())
            Window.showMinimized();
    };
    if (!TrayIcon) {
        const TTrayKind kind = KindForNewIcon();
        if (kind == TTrayKind::None) {
            minimise();
            return;
        }
        BuildIcon(kind);
    } else if (!Present(IconKind)) {
        minimise();
        return;
    }
    TrayIcon->setIcon(Window.windowIcon());
    TrayIcon->setToolTip(QCoreApplication::applicationName());
    TrayIcon->show(); // a second show leaves the one icon as it is
    Window.hide();
    Watch.Watch(IconKind);
}

void TNotifyIcon::TrayGone() {
    if (TrayIcon && !Window.isVisible())
        TrayReturn.start();
}

void TNotifyIcon::TrayStayedAway() {
    if (!Window.isVisible() && !Present(IconKind))
        Window.showMinimized();
}

void TNotifyIcon::ShowWindow() {
    TrayReturn.stop();
    Window.setWindowState(Window.windowState() & ~Qt::WindowMinimized);
    Window.show();
    Window.raise();
    Window.activateWindow();
}

void TNotifyIcon::Remove() {
    if (TrayIcon)
        TrayIcon->hide();
}

} // namespace vesperkeep
