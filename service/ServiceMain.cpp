/*
 * Runs the schedule's window handlers inside the service with no visible window: fields are plain
 * strings, the four timers come from the event loop, and message boxes and errors become night
 * records. Every record goes through TWatchedNightLog, whose watch notes it for the running
 * handler and then passes it to Watch. RunEventHandler nests handlers, calls After once the
 * outermost one ends, and leaves out an error whose text a record of that handler already carried.
 */
#include "ServiceMain.h"

#include "window/HandlerErrors.h"

#include <algorithm>

namespace vesperkeep {

namespace {

// The log is swapped for the watched one, so the handlers' own records reach Seen.
TCoreServices WithLog(TCoreServices services, TNightLog& log) {
    return {services.Clock, services.Launcher, services.PowerOff, log, services.Files};
}

} // namespace

void TWatchedNightLog::Record(const TNightRecord& record) {
    Log.Record(record);
    if (!Watch)
        return;
    try {
        Watch(record);
    } catch (...) {
        // A record is never refused, whatever those watching it make of it.
    }
}

TServiceMain::TServiceMain(TCoreServices services, TEventTimers& timers)
    : TServiceLogHolder(services.Log), TMainHandlers(WithLog(services, TServiceLogHolder::Log)) {
    TServiceLogHolder::Log.Watch = [this](const TNightRecord& record) {
        Seen(record);
    };
    for (const TTimerId timer :
         {TTimerId::Timer1, TTimerId::Timer2, TTimerId::Timer3, TTimerId::Timer4})
        Timers[Index(timer)] = timers.NewTimer(TimerPeriod(timer), [this, timer] {
            // A firing goes through RunEventHandler, as a window's timer event would, so its error
            // is recorded and After runs.
            RunEventHandler([this, timer] { TimerFired(timer); });
        });
}

TServiceMain::~TServiceMain() {
    // Stopped before the members go, so none fires into an object being destroyed.
    for (const std::unique_ptr<TEventTimer>& timer : Timers)
        timer->Stop();
    TServiceLogHolder::Log.Watch = nullptr;
}

void TServiceMain::Start() {
    SetTimerEnabled(TTimerId::Timer1, true);
    SetTimerEnabled(TTimerId::Timer2, true);
    SetTimerEnabled(TTimerId::Timer3, true);
    RunEventHandler([this] { FormCreate(); });
}

std::string TServiceMain::FieldText(TField field) const {
    return Fields[Index(field)];
}

void TServiceMain::SetFieldText(TField field, const std::string& text) {
    Fields[Index(field)] = text;
}

void TServiceMain::SetTimerEnabled(TTimerId timer, bool enabled) {
    bool& on = Enabled[Index(timer)];
    if (on == enabled)
        return;
    on = enabled;
    if (enabled)
        Timers[Index(timer)]->Start();
    else
        Timers[Index(timer)]->Stop();
}

bool TServiceMain::TimerEnabled(TTimerId timer) const {
    return Enabled[Index(timer)];
}

void TServiceMain::ShowPlainMessage(const std::string& text) {
    Tell(TNightEvent::PlainMessage, text);
}

void TServiceMain::RunEventHandler(const std::function<void()>& handler) {
    // Only the outermost handler clears the list, so records from nested handlers still count
    // against its error.
    if (HandlersRunning++ == 0)
        HandlerRecords.clear();
    RunHandler(handler, [this](const std::string& message) { ShowError(message); });
    if (--HandlersRunning != 0 || !After)
        return;
    try {
        After();
    } catch (...) {
        // The status shown outside is a courtesy; the night goes on without it.
    }
}

void TServiceMain::ShowError(const std::string& message) {
    // An error that only repeats a record written during this handler is not recorded a second
    // time.
    if (std::find(HandlerRecords.begin(), HandlerRecords.end(), message) != HandlerRecords.end())
        return;
    Tell(TNightEvent::ErrorMessage, ErrorText(message));
}

void TServiceMain::Tell(TNightEvent event, const std::string& text) {
    // Each event and text pair is recorded once for the object's life: a message repeated at every
    // check adds nothing.
    if (!Told.emplace(event, text).second)
        return;
    RecordStep(TServiceLogHolder::Log, event, text);
}

void TServiceMain::Seen(const TNightRecord& record) {
    if (HandlersRunning > 0)
        HandlerRecords.push_back(record.Message);
    if (Watch)
        Watch(record);
}

} // namespace vesperkeep
