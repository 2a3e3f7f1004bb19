#include "NotifyIcon.h"

#include "scheduler/HandlerErrors.h"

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

TNotifyIcon::TNotifyIcon(HWND window, HICON icon) : Window(window), Icon(icon) {}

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
    const bool shown =
        Shell_NotifyIconA(NIM_ADD, &TrayIconData) || Shell_NotifyIconA(NIM_MODIFY, &TrayIconData);
    ::ShowWindow(Window, shown ? SW_HIDE : SW_MINIMIZE);
}

void TNotifyIcon::ShowWindow() {
    ::ShowWindow(Window, IsIconic(Window) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(Window);
}

void TNotifyIcon::Remove() {
    FillRecord();
    Shell_NotifyIconA(NIM_DELETE, &TrayIconData);
}

} // namespace vesperkeep
