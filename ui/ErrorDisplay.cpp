/*
 * Puts error and plain messages on screen as Qt message boxes. ShowError and ShowPlainMessage
 * queue a call to Boxes.Show, which the event loop runs after the current handler returns.
 * ShowErrorAndWait shows an application-modal box at once instead. TQtMessageBoxes gives each box
 * a Ctrl+C copy shortcut and tracks its non-modal boxes with guarded pointers; those boxes delete
 * themselves when closed, and any still open are deleted with the object.
 */
#include "ErrorDisplay.h"

#include "LocalText.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QShortcut>

#include <algorithm>
#include <memory>

namespace vesperkeep {

// A QPointer goes null once its box has deleted itself on close, and deleting null does nothing,
// so only boxes still open are freed here.
TQtMessageBoxes::~TQtMessageBoxes() {
    for (const QPointer<QMessageBox>& box : Open)
        delete box.data();
}

namespace {

// No parent: a box must stay when the main window hides into the notification area.
std::unique_ptr<QMessageBox> NewBox(TMessageKind kind, const QString& caption,
                                    const QString& text) {
    auto box = std::make_unique<QMessageBox>(kind == TMessageKind::Error ? QMessageBox::Critical
                                                                         : QMessageBox::NoIcon,
                                             caption, text, QMessageBox::Ok);
    // Ctrl+C copies the box as a Windows message box does on every system: caption, text and
    // button between rules, so the operator can paste an error into a report.
    QMessageBox* shown = box.get();
    // The shortcut is a child of the box, so Qt deletes it along with the box.
    auto* copy = new QShortcut(QKeySequence::Copy, shown);
    // The box is the connection's context object, so the connection ends when the box is
    // destroyed.
    QObject::connect(copy, &QShortcut::activated, shown, [shown] {
        const QString rule = QStringLiteral("---------------------------\n");
        QGuiApplication::clipboard()->setText(rule + shown->windowTitle() + '\n' + rule +
                                              shown->text() + '\n' + rule + QStringLiteral("OK\n") +
                                              rule);
    });
    return box;
}

} // namespace

void TQtMessageBoxes::ShowAndWait(TMessageKind kind, const QString& caption, const QString& text) {
    const std::unique_ptr<QMessageBox> box = NewBox(kind, caption, text);
    box->setWindowModality(Qt::ApplicationModal);
    box->exec();
}

void TQtMessageBoxes::Show(TMessageKind kind, const QString& caption, const QString& text) {
    // The unique_ptr gives up ownership here; from this line on, WA_DeleteOnClose or the
    // destructor frees the box.
    QMessageBox* box = NewBox(kind, caption, text).release(); // freed when closed, or by us
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    // Removes pointers to boxes that were already closed and deleted, so Open does not keep
    // growing with every box shown.
    Open.erase(std::remove_if(Open.begin(), Open.end(),
                              [](const QPointer<QMessageBox>& open) { return open.isNull(); }),
               Open.end());
    Open.emplace_back(box);
    box->show();
}

TErrorDisplay::TErrorDisplay(TErrorDisplayBoxes& boxes) : Boxes(boxes) {}

void TErrorDisplay::ShowError(std::string_view message) {
    Post(TMessageKind::Error, ErrorText(message));
}

// Calls Boxes directly rather than through Post, so the box appears even before an event loop is
// running.
void TErrorDisplay::ShowErrorAndWait(std::string_view message) {
    Boxes.ShowAndWait(TMessageKind::Error, QCoreApplication::applicationName(),
                      DecodeLocalText(ErrorText(message)));
}

void TErrorDisplay::ShowPlainMessage(std::string_view text) {
    Post(TMessageKind::Plain, text);
}

// The text is decoded while the call is being posted and captured by value, so the caller's
// string_view does not need to outlive this call.
void TErrorDisplay::Post(TMessageKind kind, std::string_view text) {
    QMetaObject::invokeMethod(
        &Pending,
        [this, kind, shown = DecodeLocalText(text)] {
            Boxes.Show(kind, QCoreApplication::applicationName(), shown);
        },
        Qt::QueuedConnection);
}

} // namespace vesperkeep
