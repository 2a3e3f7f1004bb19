#pragma once

#include "window/HandlerErrors.h"
#include "window/MessageKind.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QMessageBox;

namespace vesperkeep {

// What the error display puts its message boxes on screen with. The program shows Qt's boxes;
// tests record what would be shown.
class TErrorDisplayBoxes {
public:
    virtual ~TErrorDisplayBoxes() = default;
    // Returns at once; the box stays until the operator closes it.
    virtual void Show(TMessageKind kind, const QString& caption, const QString& text) = 0;
    // Returns once the operator has closed the box. The box runs an event loop of its own
    // meanwhile, so timers and other events go on being handled.
    virtual void ShowAndWait(TMessageKind kind, const QString& caption, const QString& text) = 0;
};

// Qt's message boxes. A box from Show stands on its own and does not block: the program goes on
// behind it, further boxes can come while it is open, and hiding the main window leaves it on
// screen. A box from ShowAndWait is modal and holds its caller in its own event loop.
class TQtMessageBoxes final : public TErrorDisplayBoxes {
public:
    TQtMessageBoxes() = default;
    ~TQtMessageBoxes() override; // closes the boxes still open
    TQtMessageBoxes(const TQtMessageBoxes&) = delete;
    TQtMessageBoxes& operator=(const TQtMessageBoxes&) = delete;

    void Show(TMessageKind kind, const QString& caption, const QString& text) override;
    void ShowAndWait(TMessageKind kind, const QString& caption, const QString& text) override;

private:
    std::vector<QPointer<QMessageBox>> Open;
};

// The one place that shows errors leaving a handler, and the plain messages. A box is put on
// screen only after the running handler has returned: Qt does not fire a timer again while its
// own timeout slot runs, so a box opened inside the slot would hold that timer up.
class TErrorDisplay {
public:
    explicit TErrorDisplay(TErrorDisplayBoxes& boxes);

    // The default error display, the application title as caption.
    void ShowError(std::string_view message);
    // The same box, shown at once; returns when it is closed (see TErrorDisplayBoxes::ShowAndWait).
    // For an error that comes before the event loop runs, where there is no handler to return.
    void ShowErrorAndWait(std::string_view message);
    void ShowPlainMessage(std::string_view text);

    // Runs a handler; an error that leaves it is shown and goes no further.
    template <class THandler> void Run(THandler&& handler) noexcept {
        RunHandler(std::forward<THandler>(handler),
                   [this](const std::string& message) { ShowError(message); });
    }

private:
    void Post(TMessageKind kind, std::string_view text);

    TErrorDisplayBoxes& Boxes;
    QObject Pending; // owns the queued boxes: those not yet shown go with the display
};

} // namespace vesperkeep
