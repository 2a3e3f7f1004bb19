#include "Application.h"

#include "window/ApplicationTitle.h"

#include <QApplication>

// Resources compiled into a static library have to be registered by hand, outside any namespace.
static void RegisterVesperkeepResources() {
    Q_INIT_RESOURCE(vesperkeep);
}

namespace vesperkeep {

void RegisterResources() {
    static const bool registered = (RegisterVesperkeepResources(), true);
    (void)registered;
}

QIcon ApplicationIcon() {
    RegisterResources();
    return QIcon(QStringLiteral(":/vesperkeep/vesperkeep.ico"));
}

void SetUpApplication(QApplication& application) {
    QApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
    QApplication::setApplicationVersion(QStringLiteral(VESPERKEEP_VERSION));
    // Wayland matches the window to its menu entry by this id; on X11 the entry's StartupWMClass
    // names the window's class, the application name.
    QGuiApplication::setDesktopFileName(QStringLiteral(VESPERKEEP_APP_ID));
    QApplication::setWindowIcon(ApplicationIcon());
    application.setQuitOnLastWindowClosed(false);
}

} // namespace vesperkeep
