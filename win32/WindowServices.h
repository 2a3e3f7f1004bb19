#pragma once

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

namespace vesperkeep {

// The system calls of the window whose failures the program must survive: its timers and the
// notification area. The program uses the system's; tests put in calls that fail.
class TWindowServices {
public:
    virtual ~TWindowServices() = default;
    virtual bool StartTimer(HWND window, UINT_PTR id, UINT milliseconds);
    virtual void StopTimer(HWND window, UINT_PTR id);
    // Shell_NotifyIconA; false when the shell refuses or there is none.
    virtual bool NotifyShell(DWORD message, NOTIFYICONDATAA* record);
};

// The system's calls, as the program makes them.
TWindowServices& SystemWindowServices();

} // namespace vesperkeep
