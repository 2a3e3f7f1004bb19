#include "scheduler/CommandLine.h"
#include "scheduler/PowerOff.h"
#include "settings/Clock.h"
#include "win32/MessageBoxes.h"
#include "win32/fmMain.h"
#include "window/HandlerErrors.h"

#include <windows.h>

#include <memory>

// The Windows program. No argument is read: the settings file is the whole configuration.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    vesperkeep::TSystemClock clock;
    vesperkeep::TSystemLauncher launcher;
    const std::unique_ptr<vesperkeep::TPowerOff> powerOff = vesperkeep::SystemPowerOff();
    vesperkeep::TSystemMessageBoxes messageBoxes;
    try {
        vesperkeep::TMain Main(instance, clock, launcher, *powerOff, messageBoxes);
        Main.Open();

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
