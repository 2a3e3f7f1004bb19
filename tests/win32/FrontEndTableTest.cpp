#include "tests/window/FrontEndTable.h"
#include "Fakes.h"
#include "TempDir.h"
#include "win32/fmMain.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesperkeep::test {
namespace {

// The Win32 window over fakes, its message boxes recorded; timers fire through WM_TIMER, as
// the message loop delivers them.
struct TWin32Driver {
    struct TBoxes final : TModalMessageBoxes {
        std::vector<std::pair<TMessageKind, std::string>> Shown;
        void Show(TMessageKind kind, const std::string& text) override {
            Shown.emplace_back(kind, text);
        }
    };

    TTempDir Folder;
    TWorkingDirectory InFolder{Folder.Path()};
    TFakeServices Fakes;
    TBoxes Boxes;
    std::unique_ptr<TMain> Window;

    void Open(const std::optional<std::string>& settings) {
        if (settings)
            Folder.Write("dbbkcfg.txt", *settings);
        Window.reset();
        Window = std::make_unique<TMain>(GetModuleHandleA(nullptr), Fakes.Services(), Boxes);
    }
    void Fire(TTimerId timer) {
        SendMessageA(Window->Handle(), WM_TIMER, static_cast<WPARAM>(timer) + 1, 0);
    }
    bool TimerOn(TTimerId timer) const { return Window->TimerEnabled(timer); }
    // SetTimer's period cannot be read back: the window sets the one the seam names.
    std::chrono::milliseconds Period(TTimerId timer) const { return TimerPeriod(timer); }
    bool Told(TMessageKind kind, const std::string& text) const {
        return std::find(Boxes.Shown.begin(), Boxes.Shown.end(), std::make_pair(kind, text)) !=
               Boxes.Shown.end();
    }
    int ToldCount() const { return static_cast<int>(Boxes.Shown.size()); }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Win32, FrontEndTable, TWin32Driver);

} // namespace vesperkeep::test
