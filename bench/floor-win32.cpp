// The floor the Windows program is measured against: a bare Win32 window with the program's
// caption, frame, place, size, background and font (window/MainWindowDesign.h), its icon and
// picture, and the same controls at the same places (six edits, seven labels, a bevel, a "Hide"
// button and the picture), built from one table, and nothing else: no settings file, no
// schedule, no icon in the notification area, no message boxes. The picture is the program's
// JPEG, decoded by OleLoadPicture as the program decodes it. Two timers with the periods of the
// program's idle checks fire into empty handlers, so the floor wakes as often as any window that
// keeps such timers must. It never hides. Plain Win32 calls as in C; C++ only to take the
// design's values.
#include "window/MainWindowDesign.h"

#include <ole2.h>
#include <olectl.h>
#include <windows.h>

using vesperkeep::MainWindowDesign;

enum { kMinute = 1, kFiveMinutes = 2, kIcon = 1, kPicture = 101, kBevel = 401, kImage = 501 };

struct Control {
    const char* kind;
    const char* text;
    int id, left, top, width, height;
    DWORD style, extended;
};

#define EDIT_STYLE (WS_TABSTOP | ES_AUTOHSCROLL)
static const struct Control kControls[] = {
    {"EDIT", "", 106, 24, 32, 233, 21, EDIT_STYLE, WS_EX_CLIENTEDGE},
    {"EDIT", "", 101, 24, 80, 121, 21, EDIT_STYLE, WS_EX_CLIENTEDGE},
    {"EDIT", "", 102, 24, 224, 121, 21, EDIT_STYLE, WS_EX_CLIENTEDGE},
    {"EDIT", "", 103, 24, 128, 233, 21, EDIT_STYLE, WS_EX_CLIENTEDGE},
    {"EDIT", "", 104, 24, 176, 233, 21, EDIT_STYLE, WS_EX_CLIENTEDGE},
    {"EDIT", "", 105, 24, 272, 121, 21, EDIT_STYLE, WS_EX_CLIENTEDGE},
    {"BUTTON", "Hide", 301, 480, 312, 73, 25, BS_PUSHBUTTON, 0},
    {"STATIC", "Backup Time", 201, 24, 64, 63, 13, SS_LEFT, 0},
    {"STATIC", "Shutdown Time", 202, 24, 208, 74, 13, SS_LEFT, 0},
    {"STATIC", "What to backup", 203, 24, 112, 77, 13, SS_LEFT, 0},
    {"STATIC", "Where to keep backup", 204, 24, 160, 110, 13, SS_LEFT, 0},
    {"STATIC", "Not Shutdown after Time", 205, 24, 256, 118, 13, SS_LEFT, 0},
    {"STATIC", "Shutdown database command", 206, 24, 16, 144, 13, SS_LEFT, 0},
    {"STATIC", "", kBevel, 8, 8, 361, 305, SS_OWNERDRAW, 0},
    {"STATIC", "Vesperkeep", 207, 8, 320, 361, 18, SS_CENTER | SS_CENTERIMAGE, 0},
    {"STATIC", "", kImage, 376, 8, 177, 233, SS_OWNERDRAW, 0},
};

static COLORREF ColourRef(vesperkeep::TRgb colour) {
    return RGB(colour.Red, colour.Green, colour.Blue);
}

static HBRUSH background;
static HBITMAP picture;

/* The JPEG resource as a bitmap of the window's own, or NULL. */
static HBITMAP LoadPicture(HINSTANCE instance) {
    HRSRC resource = FindResourceA(instance, MAKEINTRESOURCEA(kPicture), MAKEINTRESOURCEA(10));
    const DWORD size = resource ? SizeofResource(instance, resource) : 0;
    const void* bytes = size ? LockResource(LoadResource(instance, resource)) : NULL;
    HGLOBAL copy = bytes ? GlobalAlloc(GMEM_MOVEABLE, size) : NULL;
    if (!copy)
        return NULL;
    CopyMemory(GlobalLock(copy), bytes, size);
    GlobalUnlock(copy);
    IStream* stream = NULL;
    if (FAILED(CreateStreamOnHGlobal(copy, TRUE, &stream))) {
        GlobalFree(copy);
        return NULL;
    }
    HBITMAP result = NULL;
    const BOOL com = SUCCEEDED(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED));
    IPicture* decoded = NULL;
    if (SUCCEEDED(OleLoadPicture(stream, (LONG)size, FALSE, IID_IPicture, (void**)&decoded))) {
        OLE_HANDLE handle = 0;
        if (SUCCEEDED(decoded->get_Handle(&handle)) && handle)
            result = (HBITMAP)CopyImage((HANDLE)(UINT_PTR)handle, IMAGE_BITMAP, 0, 0,
                                        LR_CREATEDIBSECTION);
        decoded->Release();
    }
    stream->Release();
    if (com)
        CoUninitialize();
    return result;
}

static void Draw(const DRAWITEMSTRUCT* item) {
    RECT area = item->rcItem;
    if (item->CtlID == kBevel) {
        DrawEdge(item->hDC, &area, BDR_SUNKENOUTER, BF_RECT);
        return;
    }
    FillRect(item->hDC, &area, background);
    if (!picture)
        return;
    HDC source = CreateCompatibleDC(item->hDC);
    HGDIOBJ old = SelectObject(source, picture);
    BitBlt(item->hDC, area.left, area.top, area.right - area.left, area.bottom - area.top, source,
           0, 0, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
}

static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_TIMER:
        return 0;
    case WM_DRAWITEM:
        Draw((const DRAWITEMSTRUCT*)lparam);
        return TRUE;
    case WM_CTLCOLORSTATIC:
        SetBkColor((HDC)wparam, ColourRef(MainWindowDesign.Background));
        return (LRESULT)background;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wparam, lparam);
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR arguments, int show) {
    (void)previous, (void)arguments;
    background = CreateSolidBrush(ColourRef(MainWindowDesign.Background));
    picture = LoadPicture(instance);
    WNDCLASSA type{};
    type.lpfnWndProc = Procedure;
    type.hInstance = instance;
    type.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(kIcon));
    type.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    type.hbrBackground = background;
    type.lpszClassName = "TFloor";
    if (!RegisterClassA(&type))
        return 1;
    HWND window =
        CreateWindowExA(0, "TFloor", MainWindowDesign.Caption.data(),
                        WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME,
                        MainWindowDesign.Left, MainWindowDesign.Top, MainWindowDesign.Width,
                        MainWindowDesign.Height, NULL, NULL, instance, NULL);
    if (!window)
        return 1;
    HFONT font =
        CreateFontA(-MainWindowDesign.FontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                    DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                    DEFAULT_PITCH | FF_DONTCARE, MainWindowDesign.FontName.data());
    for (size_t i = 0; i < sizeof kControls / sizeof kControls[0]; ++i) {
        const struct Control* c = &kControls[i];
        HWND control = CreateWindowExA(
            c->extended, c->kind, c->text, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | c->style,
            c->left, c->top, c->width, c->height, window, (HMENU)(UINT_PTR)c->id, instance, NULL);
        SendMessageA(control, WM_SETFONT, (WPARAM)font, FALSE);
    }
    SetTimer(window, kMinute, 60000, NULL);
    SetTimer(window, kFiveMinutes, 300000, NULL);
    ShowWindow(window, show);
    UpdateWindow(window);

    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        if (IsDialogMessageA(window, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    DeleteObject(font);
    if (picture)
        DeleteObject(picture);
    DeleteObject(background);
    return (int)message.wParam;
}
