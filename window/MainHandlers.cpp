#include "MainHandlers.h"

#include "scheduler/NightStart.h"

namespace vesperkeep {

TMainHandlers::TMainHandlers(TCoreServices services)
    : Regional(ReadRegionalSettings()), Services(services), Backup(*this, services, Regional),
      Shutdown(*this, services, Regional, Backup) {}

void TMainHandlers::RegionalSettingsChanged() {
    Regional = ReadRegionalSettings();
}

void TMainHandlers::FormCreate() {
    StartNight(*this, Services, Regional);
}

void TMainHandlers::SpeedButton1Click() {
    HideIntoTray();
}

void TMainHandlers::Timer1Timer() {
    SetTimerEnabled(TTimerId::Timer1, false); // hides once, two seconds after start
    SpeedButton1Click();
}

void TMainHandlers::Timer2Timer() {
    Shutdown.Timer2Timer();
}
void TMainHandlers::Timer3Timer() {
    Backup.Timer3Timer();
}
void TMainHandlers::Timer4Timer() {
    Backup.Timer4Timer();
}
void TMainHandlers::TimerFired(TTimerId timer) {
    switch (timer) {
    case TTimerId::Timer1:
        Timer1Timer();
        return;
    case TTimerId::Timer2:
        Timer2Timer();
        return;
    case TTimerId::Timer3:
        Timer3Timer();
        return;
    case TTimerId::Timer4:
        Timer4Timer();
        return;
    }
}
void TMainHandlers::Edit1DblClick() {
    Backup.Edit1DblClick();
}
void TMainHandlers::Edit6DblClick() {
    Backup.Edit6DblClick();
}

void TMainHandlers::TrayIconPressed(TTrayPress press) {
    // A left or right press; a double-click has already shown the window with its first press.
    if (press == TTrayPress::Left || press == TTrayPress::Right)
        ShowFromTray();
}

void TMainHandlers::ProgramEnds(const TProgramEnding& ending) {
    Backup.RecordProgramEnd(ending);
}

} // namespace vesperkeep
