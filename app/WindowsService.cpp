#include "scheduler/CommandLine.h"
#include "scheduler/Files.h"
#include "scheduler/NightLog.h"
#include "scheduler/NightStart.h"
#include "scheduler/PowerOffServiceWindows.h"
#include "service/EventTimer.h"
#include "service/ServiceControlWindows.h"
#include "service/ServiceManager.h"
#include "service/ServiceNight.h"
#include "settings/BackupSettings.h"
#include "settings/Clock.h"
#include "settings/SettingsFileClaim.h"
#include "settings/SystemErrorText.h"
#include "window/HandlerErrors.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace vesperkeep;

// The night of the service, from the manager's start to its stop. Every step leaves a record in
// the event log under the tray program's source; what stops the service early is recorded too,
// and the manager shows the error it stopped with.
unsigned long RunNight(TServiceRun& run) {
    const std::unique_ptr<TNightLog> log = SystemNightLog();
    try {
        const std::string folder = ServiceSettingsFolder();
        if (!SetCurrentDirectoryA(folder.c_str())) {
            const DWORD error = GetLastError();
            RecordStep(*log, TNightEvent::ErrorMessage,
                       ErrorText("The settings folder " + folder +
                                 " cannot be opened: " + SystemErrorText(error)));
            return error;
        }
        const std::unique_ptr<TServiceManager> manager = ServiceControlManager(run);
        // The tray program and the service on one settings file would each run the night.
        const TSettingsFileClaim claim{std::string(SettingsFileName)};
        if (claim.HeldElsewhere()) {
            RecordStep(*log, TNightEvent::AlreadyRunning, AlreadyRunningText(claim.Path()));
            return ERROR_SERVICE_ALREADY_RUNNING;
        }
        // A claim that cannot be made at all is no sign of another copy: the night runs, and the
        // records say that nothing keeps a second copy away.
        if (!claim.Failure().empty())
            RecordStep(*log, TNightEvent::ClaimFailed,
                       ClaimFailedText(claim.Path(), claim.Failure()));

        TSystemClock clock;
        // Nobody sees a console in the service's session: 7-Zip's last lines go to the records.
        TSystemLauncher launcher(TProgramOutput::Kept);
        const std::unique_ptr<TPowerOff> powerOff = ServicePowerOff();
        TSystemFiles files;
        const std::unique_ptr<TEventTimers> timers = SystemEventTimers();
        TServiceNight night({clock, launcher, *powerOff, *log, files}, *timers, *manager);
        night.Start();
        run.RunMessages([&](bool shutdown) {
            night.StopRequested(shutdown ? "Stopping as Windows shuts down."
                                         : "Stopping at the Service Control Manager's request.",
                                {TEndingCause::ServiceStop, 0}, [&] { run.EndMessages(); });
        });
        return NO_ERROR;
    } catch (...) {
        RecordStep(*log, TNightEvent::ErrorMessage, ErrorText(CurrentErrorMessage()));
        return ERROR_EXCEPTION_IN_SERVICE;
    }
}

} // namespace

// The Windows service: started by the Service Control Manager, never by hand. No argument is
// read: the settings file in the settings folder is the whole configuration.
int main() {
    if (RunWindowsService(WindowsServiceName, RunNight))
        return 0;
    std::fprintf(stderr,
                 "vesperkeep-service.exe is the Windows service %s: it is installed with "
                 "msiexec /i vesperkeep.msi STARTUP=service and started with net start %s.\n",
                 WindowsServiceName, WindowsServiceName);
    return 1;
}
