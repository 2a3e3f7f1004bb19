/*
 * Swaps a control's window procedure and keeps the previous one as a window property, through
 * which the new procedure forwards messages.
 */
#include "Subclass.h"

namespace vesperkeep {

namespace {

constexpr char OwnProcedure[] = "VesperkeepOwnProcedure";

} // namespace

void Subclass(HWND control, WNDPROC procedure) {
    const LONG_PTR own =
        SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
    SetPropA(control, OwnProcedure, reinterpret_cast<HANDLE>(own));
}

LRESULT CallControlProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto own = reinterpret_cast<WNDPROC>(GetPropA(control, OwnProcedure));
    // Read before removal, so WM_NCDESTROY itself still reaches the control's own procedure.
    if (message == WM_NCDESTROY)
        RemovePropA(control, OwnProcedure);
    // No stored procedure: default handling.
    return own ? CallWindowProcA(own, control, message, wParam, lParam)
               : DefWindowProcA(control, message, wParam, lParam);
}

} // namespace vesperkeep
