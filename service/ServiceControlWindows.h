#pragma once

#include "ServiceManager.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vesperkeep {

// The name the Service Control Manager, the installer and `net start` know the service by.
inline constexpr const char* WindowsServiceName = "Vesperkeep";

// One run of the service as the Service Control Manager sees it. Made on the thread the manager
// starts the service on, which runs the night and its message loop; the manager's requests
// arrive on the process's first thread and reach that loop as a message.
class TServiceRun {
public:
    TServiceRun(const TServiceRun&) = delete;
    TServiceRun& operator=(const TServiceRun&) = delete;

    // The night has started: the manager shows RUNNING and lets the service be stopped.
    void ReportRunning();
    // The service is ending and records its end meanwhile: STOP_PENDING, a step further each
    // time.
    void ReportStopping();
    // While the service is ending, says again that it is: the manager sees the step count go
    // on, for as long as the service waits for 7-Zip's archive.
    void KeepStopping();
    // Runs this thread's messages until EndMessages. `stopAsked` runs from the loop each time
    // the manager asks the service to stop (`shutdown` false) or Windows shuts down (true);
    // STOP_PENDING is reported by then.
    void RunMessages(const std::function<void(bool shutdown)>& stopAsked);
    // Ends RunMessages after the message being handled.
    void EndMessages();

private:
    friend class TServiceDispatch;
    TServiceRun(const std::string& name, unsigned long threadId);

    void Report(unsigned long state, unsigned long exitCode = 0, unsigned long waitHint = 0);
    // From the manager's thread.
    unsigned long Control(unsigned long control);

    std::mutex Guard; // the status is reported from both threads
    void* Handle = nullptr;
    unsigned long ThreadId;
    unsigned long CheckPoint = 0;
    unsigned long State = 0;
};

// What the service does between its start and its stop, on the thread the manager started it
// on; returns the Win32 error the service stops with, 0 for none.
using TServiceBody = std::function<unsigned long(TServiceRun& run)>;

// Hands this process to the Service Control Manager as the service `name` (START_PENDING is
// reported at once) and returns once the service has stopped; an error the body throws stops it
// with ERROR_EXCEPTION_IN_SERVICE. False, at once, when the process was not started by the
// manager.
bool RunWindowsService(const std::string& name, TServiceBody body);

// The service manager of the night (TServiceNight) for this run: ready is RUNNING, stopping is
// STOP_PENDING. The Service Control Manager shows no status line and watches no event loop: the
// status goes nowhere, and the alive beat only says again that a stop is under way.
std::unique_ptr<TServiceManager> ServiceControlManager(TServiceRun& run);

// The folder the service works in and reads dbbkcfg.txt from: the settings folder the installer
// named in HKLM\SOFTWARE\Vesperkeep (value SettingsFolder), else %ProgramData%\Vesperkeep. The
// manager starts a service in the system folder. Throws when the system has no ProgramData
// folder.
std::string ServiceSettingsFolder();

} // namespace vesperkeep
