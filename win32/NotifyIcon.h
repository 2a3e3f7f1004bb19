#pragma once

#include "WindowServices.h"

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

namespace vesperkeep {

// The callback message of the notification-area icon; its lParam carries the mouse message.
inline constexpr UINT WM_TRAYICON = WM_USER + 1;

// The window's icon in the notification area, one however often the window hides.
class TNotifyIcon {
public:
    TNotifyIcon(HWND window, HICON icon, TWindowServices& services);

    // Adds the icon, filling its record anew, and hides the window. Where the shell takes no
    // icon (no notification area), a window on screen is minimised to the taskbar instead, so it
    // can always be brought back.
    void HideWindow();
    // Adds the icon again once the notification area has been made anew, if the window is
    // hidden into it; where the shell takes it no more, the window is minimised instead.
    void AddAgain();
    // Shows the window, whether hidden or minimised, and brings it to the front.
    void ShowWindow();
    // Takes the icon out of the notification area.
    void Remove();

    const NOTIFYICONDATAA& Record() const { return TrayIconData; }

private:
    void FillRecord();
    void Minimise();

    HWND Window;
    HICON Icon;
    TWindowServices& Services;
    bool InIcon = false; // hidden into the icon
    NOTIFYICONDATAA TrayIconData{};
};

} // namespace vesperkeep
