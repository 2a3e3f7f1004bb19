#pragma once

#include "ApplicationWindow.h"
#include "GdiHandles.h"
#include "MessageBoxes.h"
#include "NotifyIcon.h"
#include "OwnedWindow.h"
#include "WindowServices.h"
#include "window/KeptFieldText.h"
#include "window/MainHandlers.h"

#include <windows.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace vesperkeep {

// The screen's pixels per inch, which the window is laid out for.
int ScreenResolution();

// The program's one window: the six setting fields with their captions, the picture and the
// "Hide" button, built from the control table in Layout.h, and the four timers. Every handler
// runs from the message loop; an error that leaves one goes to the default error display, a
// message box whose own loop keeps the program going. The handlers and their rules are
// TMainHandlers'; this class maps the window's controls, timers and icon onto them.
class TMain final : public TMainHandlers {
public:
    // The program passes the system's services, message boxes, the screen's resolution and
    // window services; tests pass their stand-ins. Creates the window hidden with its controls,
    // starts Timer1 to Timer3, and runs FormCreate; an error from it is shown before the
    // constructor returns. Should a step fail before that, no window is left.
    TMain(HINSTANCE instance, TCoreServices core, TModalMessageBoxes& messageBoxes,
          int dpi = ScreenResolution(), TWindowServices& services = SystemWindowServices());
    ~TMain() override;
    TMain(const TMain&) = delete;
    TMain& operator=(const TMain&) = delete;

    // Makes the window visible, as the start of the message loop does.
    void Open();
    HWND Handle() const { return Window; }
    // The taskbar entry's window, which owns the main window.
    HWND ApplicationHandle() const { return Application.Handle(); }
    int Dpi() const { return ScreenDpi; }

    void FormDestroy();
    void WMTrayIcon(LPARAM mouseMessage);

    std::string FieldText(TField field) const override;
    void SetFieldText(TField field, const std::string& text) override;
    void SetTimerEnabled(TTimerId timer, bool enabled) override;
    bool TimerEnabled(TTimerId timer) const override;
    void ShowPlainMessage(const std::string& text) override;
    void RunEventHandler(const std::function<void()>& handler) override;

    const TNotifyIcon& NotifyIcon() const { return *Tray; }

private:
    void HideIntoTray() override;
    void ShowFromTray() override;
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    static LRESULT CALLBACK EditProcedure(HWND edit, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ButtonProcedure(HWND button, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT QueryEndSession(LPARAM flags);
    template <class THandler> void Run(THandler handler);
    void ShowError(const std::string& message);

    void CreateControls();
    void DrawControl(const DRAWITEMSTRUCT& item);
    LRESULT ControlColours(HDC dc, HWND control);
    HWND Edit(TField field) const;
    void FocusField();

    HINSTANCE Instance;
    TModalMessageBoxes& Boxes;
    TWindowServices& Services;
    int ScreenDpi;
    TFont Font;
    TBrush Background;
    TBrush CreditBackground;
    HICON SmallIcon; // shared with the window class, never destroyed
    TBitmap Picture;
    std::array<TKeptFieldText<std::string>, 6> Fields;
    std::array<bool, 4> TimersOn{};
    HWND LastFocus = nullptr; // the field that had the focus when the window lost it
    UINT TaskbarCreated;      // the shell's word that it has made the notification area anew
    TApplicationWindow Application;
    TOwnedWindow Window; // destroyed before the entry that owns it and the objects it draws with
    std::optional<TNotifyIcon> Tray;
};

// Registers the window class of TMain; a second registration changes nothing.
void RegisterMainWindowClass(HINSTANCE instance);

} // namespace vesperkeep
