#include "EventTimer.h"

#include <windows.h>

#include <stdexcept>
#include <utility>

namespace vesperkeep {

namespace {

constexpr char TimerWindowClass[] = "VesperkeepServiceTimer";
constexpr UINT_PTR TimerId = 1;

LRESULT CALLBACK TimerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void RegisterTimerWindowClass() {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = TimerProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = TimerWindowClass;
    RegisterClassExA(&windowClass); // a second registration changes nothing
}

// A SetTimer timer on a message-only window of its own, made on the thread whose message loop
// runs the night: the service's, where the started programs' ends arrive too. A message-only
// window needs no desktop, which a service in session 0 does not have to offer.
class TWindowTimer final : public TEventTimer {
public:
    TWindowTimer(std::chrono::milliseconds period, std::function<void()> fired)
        : Period(period), Fired(std::move(fired)) {
        RegisterTimerWindowClass();
        Window = CreateWindowExA(0, TimerWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        if (!Window)
            throw std::runtime_error("Not enough timers available");
        SetWindowLongPtrA(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~TWindowTimer() override {
        // Unlinked first, so a message still queued for it reaches no one; destroying the
        // window ends its timer.
        SetWindowLongPtrA(Window, GWLP_USERDATA, 0);
        DestroyWindow(Window);
    }
    TWindowTimer(const TWindowTimer&) = delete;
    TWindowTimer& operator=(const TWindowTimer&) = delete;

    void Start() override {
        // The same id again replaces the running timer, whose count starts anew.
        if (!SetTimer(Window, TimerId, static_cast<UINT>(Period.count()), nullptr))
            throw std::runtime_error("Not enough timers available");
        Running = true;
    }

    void Stop() override {
        if (!Running)
            return;
        KillTimer(Window, TimerId);
        Running = false;
    }

    void Fire() {
        // A WM_TIMER already queued when the timer stopped is not an expiry.
        if (Running)
            Fired();
    }

private:
    std::chrono::milliseconds Period;
    std::function<void()> Fired;
    HWND Window = nullptr;
    bool Running = false;
};

LRESULT CALLBACK TimerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER && wParam == TimerId) {
        if (auto* timer = reinterpret_cast<TWindowTimer*>(GetWindowLongPtrA(window, GWLP_USERDATA)))
            timer->Fire();
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class TWindowTimers final : public TEventTimers {
public:
    std::unique_ptr<TEventTimer> NewTimer(std::chrono::milliseconds period,
                                          std::function<void()> fired) override {
        return std::make_unique<TWindowTimer>(period, std::move(fired));
    }
};

} // namespace

std::unique_ptr<TEventTimers> SystemEventTimers() {
    return std::make_unique<TWindowTimers>();
}

} // namespace vesperkeep
