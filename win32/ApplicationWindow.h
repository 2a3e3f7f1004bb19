#pragma once

#include "OwnedWindow.h"

#include <windows.h>

namespace vesperkeep {

// The program's taskbar entry: a window titled with the application title that is never seen
// itself (it has no size), owns the main window, and is what the taskbar and Alt+Tab list, since
// they list only windows without an owner. It is on the taskbar while the main window is on
// screen; a press on it brings the main window to the front, or back from minimised.
class TApplicationWindow {
public:
    TApplicationWindow(HINSTANCE instance, HICON icon, HICON smallIcon);

    HWND Handle() const { return Window; }
    // The window the entry stands for; set once it exists.
    void SetMainWindow(HWND main) { Main = main; }
    // The main window was shown or hidden: the entry comes and goes with it. A minimised entry
    // stays, since the main window is hidden then only because it is minimised.
    void FollowMainWindow(bool shown);
    // The platform's ordinary minimise: the entry minimises on the taskbar and takes the main
    // window out of sight.
    void Minimise();

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    HWND Main = nullptr;
    bool Following = false; // one window's change is under way; the other's echo is ignored
    TOwnedWindow Window;
};

} // namespace vesperkeep
