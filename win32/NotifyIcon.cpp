#include "NotifyIcon.h"

#include "window/ApplicationTitle.h"

#include <cstddef>
#include <cstring>

namespace vesperkeep {

namespace {

// The record's first layout: up to and including the 64-byte tip. It is 88 bytes in a 32-bit
// program and 104 in a 64-bit one, whose handles are 8 bytes wide and aligned.
constexpr DWORD FirstLayoutSize = NOTIFYICONDATAA_V1_SIZE;
static_assert(FirstLayoutSize == offsetof(NOTIFYICONDATAA, szTip) + 64);
static_assert(sizeof ApplicationTitle <= 64, "the title fits the tip with its NUL");

} // namespace

TNotifyIcon::TNotifyIcon(HWND window, HICON icon, TWindowServices& services)
    : Window(window), Icon(icon), Services(services) {}

void TNotifyIcon::FillRecord() {
    TrayIconData = {};
    TrayIconData.cbSize = FirstLayoutSize;
    TrayIconData.hWnd = Window;
    TrayIconData.uID = 1;
    TrayIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    TrayIconData.uCallbackMessage = WM_TRAYICON;
    TrayIconData.hIcon = Icon;
    std::strncpy(TrayIconData.szTip, ApplicationTitle, sizeof TrayIconData.szTip - 1);
}

void TNotifyIcon::HideWindow() {
    FillRecord();
    // The shell refuses a second icon with this window and id; the one there stays, and
    // answers a modification.
    InIcon = Services.NotifyShell(NIM_ADD, &TrayIconData) ||
             Services.NotifyShell(NIM_MODIFY, &TrayIconData);
    if (InIcon)
        ::ShowWindow(Window, SW_HIDE);
    else
        Minimise();
}

void TNotifyIcon::Minimise() {
    // A window not yet on screen (it waits for the box of a start-up error) is left to open as
    // usual: minimising it would put it on screen before its time. The window minimises in its
    // own way, as with the caption's button.
    if (IsWindowVisible(Window))
        SendMessageA(Window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

void TNotifyIcon::AddAgain() {
    // The notification area was made anew (the shell restarted) without the icon, and a window
    // hidden into it would have no way back.
    if (!InIcon || IsWindowVisible(Window))
        return;
    FillRecord();
    if (Services.NotifyShell(NIM_ADD, &TrayIconData))
        return;
    InIcon = false;
    ::ShowWindow(Window, SW_SHOWNA); // shown first, so that it is minimised and not left out
    Minimise();
}

void TNotifyIcon::ShowWindow() {
    InIcon = false;
    ::ShowWindow(Window, IsIconic(Window) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(Window);
}

void TNotifyIcon::Remove() {
    FillRecord();
    Services.NotifyShell(NIM_DELETE, &TrayIconData);
}

} // namespace vesperkeep
