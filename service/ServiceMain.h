#pragma once

#include "EventTimer.h"
#include "window/MainHandlers.h"

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vesperkeep {

// Hands each record on to the system's log and shows it to the service as it goes.
class TWatchedNightLog final : public TNightLog {
public:
    explicit TWatchedNightLog(TNightLog& log) : Log(log) {}
    void Record(const TNightRecord& record) override;

    // Sees every record after the log has it; whatever it throws is dropped.
    std::function<void(const TNightRecord&)> Watch;

private:
    TNightLog& Log;
};

// Made before the handlers, which keep a reference to its log.
struct TServiceLogHolder {
    explicit TServiceLogHolder(TNightLog& log) : Log(log) {}
    TWatchedNightLog Log;
};

// The night with no window: the six fields held in memory, the four timers on the event loop,
// and what the window would show in a box written to the night's log instead, at the same step
// and with the same text. There is no notification area (Timer1's hide does nothing) and there
// are no double-click shortcuts. The handlers and their rules are TMainHandlers', as in both
// windows.
class TServiceMain final : private TServiceLogHolder, public TMainHandlers {
public:
    // The program passes the system's services and timers; tests pass their stand-ins.
    TServiceMain(TCoreServices services, TEventTimers& timers);
    ~TServiceMain() override;
    TServiceMain(const TServiceMain&) = delete;
    TServiceMain& operator=(const TServiceMain&) = delete;

    // Switches Timer1 to Timer3 on and runs FormCreate, as the window does once it exists. What
    // the window would show before it opens is recorded.
    void Start();

    // Sees every record of the night, those that stand for a box included.
    void WatchRecords(std::function<void(const TNightRecord&)> watch) { Watch = std::move(watch); }
    // Runs after each handler, once what it did is recorded: the service manager's status
    // follows the night from here.
    void AfterEachHandler(std::function<void()> after) { After = std::move(after); }

    std::string FieldText(TField field) const override;
    void SetFieldText(TField field, const std::string& text) override;
    void SetTimerEnabled(TTimerId timer, bool enabled) override;
    bool TimerEnabled(TTimerId timer) const override;
    void ShowPlainMessage(const std::string& text) override;
    void RunEventHandler(const std::function<void()>& handler) override;

private:
    void HideIntoTray() override {}
    void ShowFromTray() override {}

    // The default error display's counterpart: the box's text, recorded.
    void ShowError(const std::string& message);
    // Records what a box would show, once for each distinct text: a check that fails every
    // minute the same way would otherwise fill the log with the same line.
    void Tell(TNightEvent event, const std::string& text);
    void Seen(const TNightRecord& record);

    std::array<std::string, 6> Fields;
    std::array<bool, 4> Enabled{};
    std::function<void(const TNightRecord&)> Watch;
    std::function<void()> After;
    int HandlersRunning = 0;
    // What the running handler has recorded: an error it then throws with the same words is on
    // record already, at its own step.
    std::vector<std::string> HandlerRecords;
    std::set<std::pair<TNightEvent, std::string>> Told;
    // Last, so they stop before anything their handlers use goes.
    std::array<std::unique_ptr<TEventTimer>, 4> Timers;
};

} // namespace vesperkeep
