#include "MessageBoxes.h"

#include "window/ApplicationTitle.h"

#include <windows.h>

#include <algorithm>

namespace vesperkeep {

void TSystemMessageBoxes::Show(TMessageKind kind, const std::string& text) {
    // A NUL byte from the settings file would end the text early; it shows as a blank so that
    // the rest of the message still reaches the operator.
    std::string shown = text;
    std::replace(shown.begin(), shown.end(), '\0', ' ');
    const UINT icon = kind == TMessageKind::Error ? MB_ICONERROR : 0;
    MessageBoxA(nullptr, shown.c_str(), ApplicationTitle, MB_OK | icon | MB_SETFOREGROUND);
}

} // namespace vesperkeep
