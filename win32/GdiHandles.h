#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

namespace vesperkeep {

// Owners of GDI objects: each is deleted with its owner.
struct TGdiObjectDelete {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};

using TFont = std::unique_ptr<std::remove_pointer_t<HFONT>, TGdiObjectDelete>;
using TBrush = std::unique_ptr<std::remove_pointer_t<HBRUSH>, TGdiObjectDelete>;
using TBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, TGdiObjectDelete>;

// A window's device context for as long as it lives.
class TWindowDc {
public:
    explicit TWindowDc(HWND window) : Window(window), Dc(GetDC(window)) {}
    ~TWindowDc() { ReleaseDC(Window, Dc); }
    TWindowDc(const TWindowDc&) = delete;
    TWindowDc& operator=(const TWindowDc&) = delete;

    HDC Get() const { return Dc; }

private:
    HWND Window;
    HDC Dc;
};

} // namespace vesperkeep
