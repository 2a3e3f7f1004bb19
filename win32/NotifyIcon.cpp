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

// Shell_NotifyIconA from shell32, loaded at the first hide rather than with the program: shell32
// is large, and a start that has to wait for it shows the window later. It stays loaded.
BOOL NotifyShell(DWORD message, NOTIFYICONDATAA* record) {
    using TShellNotifyIcon = BOOL(WINAPI*)(DWORD, NOTIFYICONDATAA*);
    static const auto call = reinterpret_cast<TShellNotifyIcon>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("shell32.dll"), "Shell_NotifyIconA")));
    return call && call(message, record);
}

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
        NotifyShell(NIM_ADD, &TrayIconData) || NotifyShell(NIM_MODIFY, &TrayIconData);
    ::ShowWindow(Window, shown ? SW_HIDE : SW_MINIMIZE);
}

void TNotifyIcon::ShowWindow() {
    ::ShowWindow(Window, IsIconic(Window) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(Window);
}

void TNotifyIcon::Remove() {
    FillRecord();
    NotifyShell(NIM_DELETE, &TrayIconData);
}

} // namespace vesperkeep
