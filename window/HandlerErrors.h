#pragma once

#include <string>
#include <string_view>

namespace vesperkeep {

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
