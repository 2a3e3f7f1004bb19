#include "FrameSize.h"

#include "Layout.h"

#include <algorithm>

namespace vesperkeep {

namespace {

// The client area that holds every control with the margin they keep from the left and top
// edges (8 pixels) on the right and at the bottom too.
constexpr SIZE LeastClientSize() {
    int right = 0, bottom = 0, margin = MainWindowDesign.Width;
    for (const TControlLayout& control : MainWindowControls) {
        right = std::max(right, control.Left + control.Width);
        bottom = std::max(bottom, control.Top + control.Height);
        margin = std::min({margin, control.Left, control.Top});
    }
    return {right + margin, bottom + margin};
}

} // namespace

SIZE MainFrameSize(const RECT& frameMargins, int dpi) {
    constexpr SIZE least = LeastClientSize();
    static_assert(least.cx == 561 && least.cy == 346);
    const int width = Scaled(least.cx, dpi) + frameMargins.right - frameMargins.left;
    const int height = Scaled(least.cy, dpi) + frameMargins.bottom - frameMargins.top;
    return {std::max(Scaled(MainWindowDesign.Width, dpi), width),
            std::max(Scaled(MainWindowDesign.Height, dpi), height)};
}

RECT MainFrameMargins() {
    RECT margins{};
    AdjustWindowRectEx(&margins, MainWindowStyle, FALSE, 0);
    return margins;
}

} // namespace vesperkeep
