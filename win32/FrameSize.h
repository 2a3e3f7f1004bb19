#pragma once

#include <windows.h>

namespace vesperkeep {

// Resizable, with the system menu and minimise, but no maximise button.
inline constexpr DWORD MainWindowStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME;

// The outer size of the main window at the resolution `dpi`, for a frame whose borders and
// caption take `frameMargins` (as AdjustWindowRectEx gives them for an empty client area: left and
// top negative). It is the design's frame, made larger where the frame leaves too little client
// area for the controls.
SIZE MainFrameSize(const RECT& frameMargins, int dpi);

// The margins of the main window's real frame on this system.
RECT MainFrameMargins();

} // namespace vesperkeep
