#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace vesperkeep {

enum class TField { Edit1, Edit2, Edit3, Edit4, Edit5, Edit6 };
enum class TTimerId { Timer1, Timer2, Timer3, Timer4 };

// A field's or a timer's place in a front end's arrays of them, in declaration order.
constexpr std::size_t Index(TField field) {
    return static_cast<std::size_t>(field);
}
constexpr std::size_t Index(TTimerId timer) {
    return static_cast<std::size_t>(timer);
}

// Each timer's period: the hide after start, the shutdown check, the backup check and the archive
// step. Timer1 to Timer3 run from the window's creation, Timer4 from each arming.
constexpr std::chrono::milliseconds TimerPeriod(TTimerId timer) {
    using namespace std::chrono_literals;
    switch (timer) {
    case TTimerId::Timer1:
        return 2'000ms;
    case TTimerId::Timer2:
        return 300'000ms;
    case TTimerId::Timer3:
        return 60'000ms;
    case TTimerId::Timer4:
        break;
    }
    return 5'000ms;
}

// What the main window offers the schedule: the six setting fields, its timers and the plain
// message box. Field texts are 8-bit texts, byte for byte what the settings file held unless the
// operator edited them.
class TScheduleWindow {
public:
    virtual ~TScheduleWindow() = default;

    virtual std::string FieldText(TField field) const = 0;
    virtual void SetFieldText(TField field, const std::string& text) = 0;

    // Switching on a timer that is on does not restart its count; switching off one that is off
    // does nothing.
    virtual void SetTimerEnabled(TTimerId timer, bool enabled) = 0;
    virtual bool TimerEnabled(TTimerId timer) const = 0;

    // A message box with the text, the application title as caption, OK and no icon.
    virtual void ShowPlainMessage(const std::string& text) = 0;

    // Runs `handler` as one of the window's event handlers, for what the event loop reports from
    // outside the window (a started program's end): an error that leaves it goes to the default
    // error display, and no further.
    virtual void RunEventHandler(const std::function<void()>& handler) = 0;
};

} // namespace vesperkeep
