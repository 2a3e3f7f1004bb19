#include "ApplicationWindow.h"

#include "window/ApplicationTitle.h"

#include <stdexcept>
#include <utility>

namespace vesperkeep {

namespace {

constexpr char ClassName[] = "TApplication";
constexpr int OutOfSight = 100;

// Sets a flag for the length of a scope.
class TFlagged {
public:
    explicit TFlagged(bool& flag) : Flag(flag) { Flag = true; }
    ~TFlagged() { Flag = false; }
    TFlagged(const TFlagged&) = delete;
    TFlagged& operator=(const TFlagged&) = delete;

private:
    bool& Flag;
};

} // namespace

TApplicationWindow::TApplicationWindow(HINSTANCE instance, HICON icon, HICON smallIcon) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcA; // the window takes over its own procedure
    windowClass.hInstance = instance;
    windowClass.hIcon = icon;
    windowClass.hIconSm = smallIcon;
    windowClass.lpszClassName = ClassName;
    RegisterClassExA(&windowClass);
    // A caption and system menu for the taskbar's menu; no size, so nothing of it shows, and
    // placed beyond the screens' top-left corner, where a system that gives every window at
    // least a pixel (Wine does) shows nothing of it either.
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN) - OutOfSight;
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN) - OutOfSight;
    Window = TOwnedWindow(CreateWindowExA(0, ClassName, ApplicationTitle,
                                          WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, left,
                                          top, 0, 0, nullptr, nullptr, instance, nullptr));
    if (!Window)
        throw std::runtime_error("The main window cannot be created");
    SetWindowLongPtrA(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrA(Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProcedure));
}

void TApplicationWindow::FollowMainWindow(bool shown) {
    if (Following)
        return;
    const TFlagged following(Following);
    if (shown)
        ShowWindow(Window, IsIconic(Window) ? SW_RESTORE : SW_SHOWNA);
    else if (!IsIconic(Window))
        ShowWindow(Window, SW_HIDE);
}

void TApplicationWindow::Minimise() {
    ShowWindow(Window, SW_MINIMIZE);
}

LRESULT CALLBACK TApplicationWindow::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                                     LPARAM lParam) {
    auto* self = reinterpret_cast<TApplicationWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!self)
        return DefWindowProcA(window, message, wParam, lParam);
    return self->HandleMessage(message, wParam, lParam);
}

LRESULT TApplicationWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        // Minimised or restored from the taskbar: the main window goes and comes with it.
        if (Main && !Following && (wParam == SIZE_MINIMIZED || wParam == SIZE_RESTORED)) {
            const TFlagged following(Following);
            const bool restored = wParam == SIZE_RESTORED;
            if (restored != (IsWindowVisible(Main) != FALSE))
                ShowWindow(Main, restored ? SW_SHOW : SW_HIDE);
        }
        break;
    case WM_ACTIVATE:
        // Chosen on the taskbar or with Alt+Tab: the main window takes over, with its focus.
        if (Main && LOWORD(wParam) != WA_INACTIVE && IsWindowVisible(Main)) {
            SetActiveWindow(Main);
            return 0;
        }
        break;
    case WM_CLOSE:
        // Closed from the taskbar: as if the main window were closed.
        if (Main)
            PostMessageA(Main, WM_CLOSE, 0, 0);
        return 0;
    }
    return DefWindowProcA(Window, message, wParam, lParam);
}

} // namespace vesperkeep
