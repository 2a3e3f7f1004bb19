#pragma once

#include <windows.h>

#include <utility>

namespace vesperkeep {

// A window the program made, destroyed with its owner object: first unlinked from the object
// that handles its messages, so no message reaches that object while it is being torn down, then
// destroyed, which ends its timers too. A constructor that fails half way thus leaves no window
// and no timer behind.
class TOwnedWindow {
public:
    TOwnedWindow() = default;
    explicit TOwnedWindow(HWND window) : Window(window) {}
    ~TOwnedWindow() {
        if (!Window)
            return;
        SetWindowLongPtrA(Window, GWLP_USERDATA, 0);
        DestroyWindow(Window);
    }
    TOwnedWindow(const TOwnedWindow&) = delete;
    TOwnedWindow& operator=(const TOwnedWindow&) = delete;
    TOwnedWindow& operator=(TOwnedWindow&& other) noexcept {
        std::swap(Window, other.Window);
        return *this;
    }

    HWND Get() const { return Window; }
    operator HWND() const { return Window; }

private:
    HWND Window = nullptr;
};

} // namespace vesperkeep
