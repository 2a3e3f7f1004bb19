/*
 * Runs the shared FrontEndTable typed test suite against the real Qt window, with TQtDriver as the
 * driver it calls. The driver writes the settings file into its own working folder, builds the
 * window over fake services with boxes recorded instead of shown, and reaches the window's timers
 * by object name.
 */
#include "tests/window/FrontEndTable.h"
#include "WindowFixture.h"

#include <algorithm>
#include <chrono>

namespace vesperkeep::test {
namespace {

// The Qt window over fakes, its boxes recorded.
struct TQtDriver {
    TTempDir Folder;
    TWorkingDirectory InFolder{Folder.Path()};
    TFakeServices Fakes;
    TRecordingBoxes Boxes;
    std::unique_ptr<TMain> Window;

    void Open(const std::optional<std::string>& settings) {
        if (settings)
            Folder.Write("dbbkcfg.txt", *settings);
        // The old window is destroyed before the new one is built, so two windows never exist
        // together.
        Window.reset();
        Window = std::make_unique<TMain>(Fakes.Services(), Boxes);
        Window->Open();
    }
    QTimer& Timer(TTimerId timer) const {
        // Timer ids count from zero while object names count from one: an id whose value is 0
        // finds "Timer1".
        const QString name = QStringLiteral("Timer%1").arg(static_cast<int>(timer) + 1);
        auto* found = Window->findChild<QTimer*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return *found;
    }
    void Fire(TTimerId timer) { QMetaObject::invokeMethod(&Timer(timer), "timeout"); }
    bool TimerOn(TTimerId timer) const { return Timer(timer).isActive(); }
    std::chrono::milliseconds Period(TTimerId timer) const {
        return std::chrono::milliseconds(Timer(timer).interval());
    }
    bool Told(TMessageKind kind, const std::string& text) {
        // Posted events run first, so boxes the handlers left for the event loop are recorded
        // before the search.
        QCoreApplication::sendPostedEvents();
        const QString shown = QString::fromStdString(text);
        return std::any_of(Boxes.Shown.begin(), Boxes.Shown.end(), [&](const TShownBox& box) {
            return box.Kind == kind && box.Text == shown &&
                   box.Caption == QStringLiteral("Vesperkeep");
        });
    }
    int ToldCount() {
        QCoreApplication::sendPostedEvents();
        return static_cast<int>(Boxes.Shown.size());
    }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Qt, FrontEndTable, TQtDriver);

} // namespace vesperkeep::test
