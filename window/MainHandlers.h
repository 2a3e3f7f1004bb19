#pragma once

#include "scheduler/BackupSchedule.h"
#include "scheduler/CoreServices.h"
#include "scheduler/ScheduleWindow.h"
#include "scheduler/ShutdownCheck.h"
#include "settings/RegionalSettings.h"

namespace vesperkeep {

// A press on the notification-area icon, whichever window reports it.
enum class TTrayPress { Left, Right, Other };

// The main window's handlers and the rules they follow, the same in both windows and in the
// service that runs without one (TServiceMain). A front end derives from this, maps its controls,
// timers and notification-area icon onto it, and adds no rule of its own. The schedule reaches the
// front end through TScheduleWindow, which the front end implements.
class TMainHandlers : public TScheduleWindow {
public:
    TMainHandlers(const TMainHandlers&) = delete;
    TMainHandlers& operator=(const TMainHandlers&) = delete;

    void FormCreate();
    void SpeedButton1Click();
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void Timer4Timer();
    // The handler of `timer`, for a front end that tells its timers apart by their ids.
    void TimerFired(TTimerId timer);
    void Edit1DblClick();
    void Edit6DblClick();
    void TrayIconPressed(TTrayPress press);
    // The program is ending (its window closed, a signal, the session's end): recorded once,
    // with what it leaves running.
    void ProgramEnds(const TProgramEnding& ending);
    // Whether the session's end is to wait for 7-Zip (recorded when it is).
    bool SessionEndMustWait() { return Backup.SessionEndMustWait(); }

    const TRegionalSettings& RegionalSettings() const { return Regional; }

protected:
    // The program passes the system's services; tests pass their stand-ins. The regional
    // settings are read here.
    explicit TMainHandlers(TCoreServices services);
    ~TMainHandlers() override = default;

    // The system has announced new regional settings: they apply from the next time text on.
    void RegionalSettingsChanged();

private:
    // The window's side of its notification-area icon.
    virtual void HideIntoTray() = 0;
    virtual void ShowFromTray() = 0;

    TRegionalSettings Regional;
    TCoreServices Services;
    TBackupSchedule Backup;
    TShutdownCheck Shutdown;
};

} // namespace vesperkeep
