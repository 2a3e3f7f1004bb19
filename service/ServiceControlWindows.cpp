#include "ServiceControlWindows.h"

#include <windows.h>
// after windows.h, which it needs
#include <shlobj.h>

#include <stdexcept>
#include <utility>

namespace vesperkeep {

namespace {

// Posted to the service's thread when the manager asks it to stop.
constexpr UINT WM_SERVICE_STOP = WM_APP + 1;
// How long a stop may take to record the service's end before the manager gives up on it.
constexpr DWORD StopWaitHint = 30'000;
constexpr DWORD StartWaitHint = 30'000;

} // namespace

// The manager's callbacks carry no context of ours but the handler's: ServiceMain finds the
// service's name and body here.
class TServiceDispatch {
public:
    static std::string Name;
    static TServiceBody Body;

    static void WINAPI ServiceMain(DWORD, LPSTR*);
    static DWORD WINAPI Handler(DWORD control, DWORD, LPVOID, LPVOID context) {
        return static_cast<TServiceRun*>(context)->Control(control);
    }
};

std::string TServiceDispatch::Name;
TServiceBody TServiceDispatch::Body;

TServiceRun::TServiceRun(const std::string& name, unsigned long threadId) : ThreadId(threadId) {
    // The thread's message queue exists before the manager can post the stop to it.
    MSG message;
    PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    Handle = RegisterServiceCtrlHandlerExA(name.c_str(), &TServiceDispatch::Handler, this);
}

void TServiceRun::Report(unsigned long state, unsigned long exitCode, unsigned long waitHint) {
    const std::lock_guard<std::mutex> lock(Guard);
    if (!Handle)
        return;
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    status.dwWin32ExitCode = exitCode;
    // A pending state counts its steps, so the manager sees the service is not stuck.
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    status.dwCheckPoint = pending ? ++CheckPoint : 0;
    status.dwWaitHint = waitHint;
    State = state;
    SetServiceStatus(static_cast<SERVICE_STATUS_HANDLE>(Handle), &status);
}

void TServiceRun::ReportRunning() {
    Report(SERVICE_RUNNING);
}

void TServiceRun::ReportStopping() {
    Report(SERVICE_STOP_PENDING, NO_ERROR, StopWaitHint);
}

void TServiceRun::KeepStopping() {
    bool stopping = false;
    {
        const std::lock_guard<std::mutex> lock(Guard);
        stopping = State == SERVICE_STOP_PENDING;
    }
    if (stopping)
        ReportStopping();
}

unsigned long TServiceRun::Control(unsigned long control) {
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        // Once STOP_PENDING is reported the manager sends no other request: a stop that waits
        // for 7-Zip is not cut short from here.
        ReportStopping();
        PostThreadMessageA(ThreadId, WM_SERVICE_STOP, control == SERVICE_CONTROL_SHUTDOWN, 0);
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void TServiceRun::RunMessages(const std::function<void(bool shutdown)>& stopAsked) {
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr && message.message == WM_SERVICE_STOP) {
            stopAsked(message.wParam != 0);
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void TServiceRun::EndMessages() {
    PostQuitMessage(0);
}

void WINAPI TServiceDispatch::ServiceMain(DWORD, LPSTR*) {
    TServiceRun run(Name, GetCurrentThreadId());
    if (!run.Handle)
        return; // the manager did not take the handler: there is no one to report to
    run.Report(SERVICE_START_PENDING, NO_ERROR, StartWaitHint);
    DWORD exitCode = ERROR_EXCEPTION_IN_SERVICE;
    try {
        exitCode = Body(run);
    } catch (...) {
        // The body records its own errors; this is only for the manager's status.
    }
    run.Report(SERVICE_STOPPED, exitCode);
}

bool RunWindowsService(const std::string& name, TServiceBody body) {
    TServiceDispatch::Name = name;
    TServiceDispatch::Body = std::move(body);
    SERVICE_TABLE_ENTRYA table[] = {{TServiceDispatch::Name.data(), &TServiceDispatch::ServiceMain},
                                    {nullptr, nullptr}};
    return StartServiceCtrlDispatcherA(table) != FALSE;
}

std::string ServiceSettingsFolder() {
    // Where the package put the settings (it keeps its SETTINGSFOLDER there), else ProgramData's
    // folder, where it puts them unless told otherwise.
    char value[MAX_PATH] = {};
    DWORD size = sizeof value;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vesperkeep", "SettingsFolder", RRF_RT_REG_SZ,
                     nullptr, value, &size) == ERROR_SUCCESS &&
        value[0] != '\0') {
        std::string folder = value;
        // A folder property ends in a backslash; the records name the folder without it.
        while (folder.size() > 3 && folder.back() == '\\')
            folder.pop_back();
        return folder;
    }
    char folder[MAX_PATH] = {};
    if (FAILED(
            SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)))
        throw std::runtime_error("The ProgramData folder cannot be found");
    return std::string(folder) + "\\Vesperkeep";
}

} // namespace vesperkeep
