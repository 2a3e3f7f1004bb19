#pragma once

#include "ErrorDisplay.h"
#include "NotifyIcon.h"
#include "SwitchTimer.h"
#include "window/KeptFieldText.h"
#include "window/MainHandlers.h"

#include <QSystemTrayIcon>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <string>

class QLineEdit;

namespace Ui {
class TMain;
}

namespace vesperkeep {

// The program's one window: the six setting fields with their captions, the picture and the
// "Hide" button, laid out in fmMain.ui, and the four timers. Every handler runs from the event
// loop; an error that leaves one goes to the default error display. The handlers and their rules
// are TMainHandlers'; this class maps the form's controls, timers and icon onto them.
class TMain final : public QWidget, public TMainHandlers {
    Q_OBJECT

public:
    // The program passes the system's services and message boxes; tests pass their stand-ins.
    // Runs FormCreate once the window and its controls exist; the timers that start on run from
    // here.
    TMain(TCoreServices services, TErrorDisplayBoxes& messageBoxes);
    ~TMain() override;
    TMain(const TMain&) = delete;
    TMain& operator=(const TMain&) = delete;

    // Shows the window at start. An error that left FormCreate comes first, in a box whose own
    // event loop runs the timers; the window opens once the box is closed, and stays until
    // "Hide" even if Timer1 has hidden it into the notification area meanwhile.
    void Open();

    void FormDestroy();
    void WMTrayIcon(QSystemTrayIcon::ActivationReason reason);

    std::string FieldText(TField field) const override;
    void SetFieldText(TField field, const std::string& text) override;
    void SetTimerEnabled(TTimerId timer, bool enabled) override;
    bool TimerEnabled(TTimerId timer) const override;
    void ShowPlainMessage(const std::string& text) override;
    void RunEventHandler(const std::function<void()>& handler) override;

    TNotifyIcon& NotifyIcon() { return Tray; }

signals:
    // The operator closed the window; the program ends.
    void Closed();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void HideIntoTray() override;
    void ShowFromTray() override;
    void FitLabels();
    void FitFrame();
    QLineEdit& Edit(TField field) const;
    TSwitchTimer& Timer(TTimerId timer);
    const TSwitchTimer& Timer(TTimerId timer) const;
    template <class THandler> void Connect(TSwitchTimer& timer, THandler handler);

    std::unique_ptr<Ui::TMain> Form;
    TErrorDisplay Errors;
    TNotifyIcon Tray;
    std::array<TKeptFieldText<QString>, 6> Fields;
    std::optional<std::string> CreationError; // from FormCreate, until Open shows it
    bool FrameFitted = false;
    // Last, so they stop before anything their handlers use goes.
    TSwitchTimer Timer1;
    TSwitchTimer Timer2;
    TSwitchTimer Timer3;
    TSwitchTimer Timer4;
};

} // namespace vesperkeep
