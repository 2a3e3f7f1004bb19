#include "WindowServices.h"

namespace vesperkeep {

bool TWindowServices::StartTimer(HWND window, UINT_PTR id, UINT milliseconds) {
    return SetTimer(window, id, milliseconds, nullptr) != 0;
}

void TWindowServices::StopTimer(HWND window, UINT_PTR id) {
    KillTimer(window, id);
}

bool TWindowServices::NotifyShell(DWORD message, NOTIFYICONDATAA* record) {
    // Shell_NotifyIconA from shell32, loaded at the first hide rather than with the program:
    // shell32 is large, and a start that has to wait for it shows the window later. It stays
    // loaded.
    using TShellNotifyIcon = BOOL(WINAPI*)(DWORD, NOTIFYICONDATAA*);
    static const auto call = reinterpret_cast<TShellNotifyIcon>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("shell32.dll"), "Shell_NotifyIconA")));
    return call && call(message, record);
}

TWindowServices& SystemWindowServices() {
    static TWindowServices services;
    return services;
}

} // namespace vesperkeep
