#pragma once

#include <string_view>

namespace vesperkeep {

// The main window's own look, written once: both windows and both of the bench's floors take it
// from here, and the tests read the caption from here. Where each control stands is the
// window's own layout (ui/fmMain.ui, win32/Layout.h).
inline constexpr int DesignDpi = 96; // the resolution every length here is given at

struct TRgb {
    int Red, Green, Blue;
};

struct TMainWindowDesign {
    std::string_view Caption = "Down database , Backup and Shutdown";
    int Left = 148, Top = 146, Width = 568, Height = 383; // the outer frame, caption included
    TRgb Background{217, 237, 173};
    TRgb CreditBackground{185, 223, 30}; // the credit line under the bevel
    std::string_view FontName = "MS Sans Serif";
    int FontHeight = 11; // character height in pixels, without the internal leading
};

inline constexpr TMainWindowDesign MainWindowDesign{};

} // namespace vesperkeep
