#include "scheduler/CommandLine.h"
#include "scheduler/Files.h"
#include "scheduler/NightLog.h"
#include "scheduler/NightStart.h"
#include "scheduler/PowerOff.h"
#include "settings/BackupSettings.h"
#include "settings/Clock.h"
#include "settings/SettingsFileClaim.h"
#include "win32/MessageBoxes.h"
#include "win32/fmMain.h"
#include "window/HandlerErrors.h"

#include <windows.h>

#include <memory>
#include <string>

// The Windows program. No argument is read: the settings file is the whole configuration.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    vesperkeep::TSystemMessageBoxes messageBoxes;
    const std::unique_ptr<vesperkeep::TNightLog> log = vesperkeep::SystemNightLog();
    // A second program on the same settings file would run a second stop command and a second
    // archiver on the same archive: it says so and ends before it starts anything.
    const vesperkeep::TSettingsFileClaim claim{std::string(vesperkeep::SettingsFileName)};
    if (claim.HeldElsewhere()) {
        const std::string text = vesperkeep::AlreadyRunningText(claim.Path(), claim.Holder());
        vesperkeep::RecordStep(*log, vesperkeep::TNightEvent::AlreadyRunning, text);
        messageBoxes.Show(vesperkeep::TMessageKind::Error, vesperkeep::ErrorText(text));
        return 1;
    }
    // A claim that cannot be made at all is no sign of another copy: the night runs, and the
    // operator learns, once the window and its timers run, that nothing keeps a second copy away.
    std::string claimFailed;
    if (!claim.Failure().empty()) {
        claimFailed = vesperkeep::ClaimFailedText(claim.Path(), claim.Failure());
        vesperkeep::RecordStep(*log, vesperkeep::TNightEvent::ClaimFailed, claimFailed);
    }

    vesperkeep::TSystemClock clock;
    vesperkeep::TSystemLauncher launcher;
    const std::unique_ptr<vesperkeep::TPowerOff> powerOff = vesperkeep::SystemPowerOff();
    vesperkeep::TSystemFiles files;
    try {
        vesperkeep::TMain Main(instance, {clock, launcher, *powerOff, *log, files}, messageBoxes);
        Main.Open();
        // The box's own loop delivers the window's timers meanwhile.
        if (!claimFailed.empty())
            messageBoxes.Show(vesperkeep::TMessageKind::Error, vesperkeep::ErrorText(claimFailed));

        MSG message;
        while (GetMessageA(&message, nullptr, 0, 0) > 0) {
            // The Tab key moves between the fields as in a dialog.
            if (IsDialogMessageA(Main.Handle(), &message))
                continue;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        return 0;
    } catch (...) {
        // Only a window that could not be made comes here; handlers keep their own errors.
        messageBoxes.Show(vesperkeep::TMessageKind::Error,
                          vesperkeep::ErrorText(vesperkeep::CurrentErrorMessage()));
        return 1;
    }
}
