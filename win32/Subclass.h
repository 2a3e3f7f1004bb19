#pragma once

#include <windows.h>

namespace vesperkeep {

// Puts `procedure` in front of a control's own window procedure, which it reaches through
// CallControlProcedure. Done by hand: comctl32's SetWindowSubclass would load that library at
// every start for this alone.
void Subclass(HWND control, WNDPROC procedure);

// The control's own window procedure; after WM_NCDESTROY the control forgets it.
LRESULT CallControlProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace vesperkeep
