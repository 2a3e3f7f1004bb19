#pragma once

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>

class QWidget;

namespace vesperkeep {

// The two kinds of notification area an icon can live in.
enum class TTrayKind { None, StatusNotifier, XEmbed };

// Which notification areas exist right now. The program asks the desktop; tests put their own
// answers here.
struct TTrayProbe {
    std::function<bool()> StatusNotifierHost;
    std::function<bool()> XEmbedTray;
};

// The window's icon in the notification area. There is one icon, however often the window
// hides, and no context menu. It is built at the first hide that finds a notification area, so
// that a panel which comes up after the program is used; where a desktop offers both kinds, the
// D-Bus one is taken and the icon shows once. The window is never hidden with no way back: where
// the icon's kind of notification area is missing at the moment of hiding, it is minimised to
// the taskbar instead.
class TNotifyIcon final : public QObject {
    Q_OBJECT

public:
    explicit TNotifyIcon(QWidget& window);

    // Shows the icon (the window's icon, the application title as tip) and hides the window.
    void HideWindow();
    // Shows the window, whether hidden or minimised, and brings it to the front.
    void ShowWindow();
    // Takes the icon out of the notification area.
    void Remove();

    // The icon once a hide has built it, else null. It is a child of the window.
    QSystemTrayIcon* Icon() const { return TrayIcon; }
    TTrayKind Kind() const { return IconKind; }

    TTrayProbe Probe;

signals:
    // A press or other action on the icon.
    void Activated(QSystemTrayIcon::ActivationReason reason);

private:
    // The kind a new icon would take now, or None where no notification area exists.
    TTrayKind KindForNewIcon() const;
    bool Present(TTrayKind kind) const;
    void BuildIcon(TTrayKind kind);

    QWidget& Window;
    QPointer<QSystemTrayIcon> TrayIcon;
    TTrayKind IconKind = TTrayKind::None;
};

} // namespace vesperkeep
