#pragma once

#include "window/MessageKind.h"

#include <string>

namespace vesperkeep {

// Puts a message box on screen and returns once it is closed. Its loop goes on delivering the
// program's messages, timers among them, so further handlers run and further boxes may open
// while it waits. The program shows the system's boxes; tests record what would be shown.
class TModalMessageBoxes {
public:
    virtual ~TModalMessageBoxes() = default;
    virtual void Show(TMessageKind kind, const std::string& text) = 0;
};

// MessageBoxA with the application title as caption. A box has no owner window, so it stays on
// screen when the main window hides into the notification area.
class TSystemMessageBoxes final : public TModalMessageBoxes {
public:
    void Show(TMessageKind kind, const std::string& text) override;
};

} // namespace vesperkeep
