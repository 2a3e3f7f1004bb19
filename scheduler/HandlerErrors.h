#pragma once

#include <string>
#include <string_view>

namespace vesperkeep {

// The application title: taskbar entry, notification-area tip and caption of every message box.
inline constexpr char ApplicationTitle[] = "Vesperkeep";

// The two kinds of message box: the default error display's and the plain one of "Command error".
enum class TMessageKind {
    Error, // error icon, OK
    Plain  // no icon, OK
};

// The text of an error as the default error display shows it: a full stop is appended when the
// last character sorts after the full stop (letters, digits and every non-ASCII byte do).
std::string ErrorText(std::string_view message);

// The message of the error being handled; call it only inside a catch block. The core's errors
// give their whole text, NUL bytes from the settings file included.
std::string CurrentErrorMessage();

// Runs a window's event handler; an error that leaves it goes to `showError` with its message
// and no further, so the event loop carries on.
template <class THandler, class TShowError>
void RunHandler(THandler&& handler, TShowError&& showError) noexcept {
    try {
        handler();
    } catch (...) {
        showError(CurrentErrorMessage());
    }
}

} // namespace vesperkeep
