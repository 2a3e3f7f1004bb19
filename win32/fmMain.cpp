#include "fmMain.h"

#include "FrameSize.h"
#include "Layout.h"
#include "Picture.h"
#include "Resources.h"
#include "Subclass.h"
#include "window/HandlerErrors.h"

#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vesperkeep {

namespace {

// SetTimer's identifiers: 1 for Timer1 and so on; 0 would mean no timer.
UINT_PTR TimerEventId(TTimerId timer) {
    return Index(timer) + 1;
}

COLORREF ColourRef(TRgb colour) {
    return RGB(colour.Red, colour.Green, colour.Blue);
}

std::string WindowText(HWND window) {
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

HICON LoadApplicationIcon(HINSTANCE instance, int widthMetric, int heightMetric) {
    return static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_APPLICATION_ICON),
                                         IMAGE_ICON, GetSystemMetrics(widthMetric),
                                         GetSystemMetrics(heightMetric), LR_SHARED));
}

struct TControlClass {
    const char* ClassName;
    DWORD Style;
    DWORD ExtendedStyle;
};

TControlClass ControlClass(TControlKind kind) {
    switch (kind) {
    case TControlKind::Bevel:
    case TControlKind::Picture:
        return {"STATIC", SS_OWNERDRAW, 0};
    case TControlKind::Label:
        return {"STATIC", SS_LEFT | SS_NOPREFIX, 0};
    case TControlKind::Credit:
        return {"STATIC", SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX, 0};
    case TControlKind::Edit:
        return {"EDIT", ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE};
    case TControlKind::Button:
        break;
    }
    return {"BUTTON", BS_PUSHBUTTON, 0};
}

// Fields in their tab order, each caption just before its field, then the rest.
std::size_t CreationRank(const TControlLayout& control) {
    const auto tabRank = [](int id) {
        const auto found = std::find_if(MainWindowControls.begin(), MainWindowControls.end(),
                                        [id](const TControlLayout& c) { return c.Id == id; });
        return std::size_t(found->TabOrder);
    };
    if (control.TabOrder >= 0)
        return 2 * std::size_t(control.TabOrder) + 1;
    for (const auto& [field, caption] : FieldCaptions)
        if (caption == control.Id)
            return 2 * tabRank(field);
    return 2 * MainWindowControls.size();
}

} // namespace

int ScreenResolution() {
    const TWindowDc screen(nullptr);
    return GetDeviceCaps(screen.Get(), LOGPIXELSY);
}

void RegisterMainWindowClass(HINSTANCE instance) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcA; // each window takes over its own procedure
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadApplicationIcon(instance, SM_CXICON, SM_CYICON);
    windowClass.hIconSm = LoadApplicationIcon(instance, SM_CXSMICON, SM_CYSMICON);
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.lpszClassName = MainWindowClassName.data();
    RegisterClassExA(&windowClass);
}

TMain::TMain(HINSTANCE instance, TCoreServices core, TModalMessageBoxes& messageBoxes, int dpi,
             TWindowServices& services)
    : TMainHandlers(core), Instance(instance), Boxes(messageBoxes), Services(services),
      ScreenDpi(dpi), Background(CreateSolidBrush(ColourRef(MainWindowDesign.Background))),
      CreditBackground(CreateSolidBrush(ColourRef(MainWindowDesign.CreditBackground))),
      SmallIcon(LoadApplicationIcon(instance, SM_CXSMICON, SM_CYSMICON)),
      Picture(LoadPictureResource(instance, IDR_PICTURE)),
      TaskbarCreated(RegisterWindowMessageA("TaskbarCreated")),
      Application(instance, LoadApplicationIcon(instance, SM_CXICON, SM_CYICON), SmallIcon) {
    RegisterMainWindowClass(instance);
    const TMainWindowDesign& design = MainWindowDesign;
    const SIZE frame = MainFrameSize(MainFrameMargins(), ScreenDpi);
    Window = TOwnedWindow(CreateWindowExA(
        0, MainWindowClassName.data(), design.Caption.data(), MainWindowStyle, design.Left,
        design.Top, frame.cx, frame.cy, Application.Handle(), nullptr, instance, nullptr));
    if (!Window)
        throw std::runtime_error("The main window cannot be created");
    SetWindowLongPtrA(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Run with the highest rights (the logon task), the window hears nothing from the shell,
    // which runs lower, unless it lets these in: the icon's clicks and the notification area's
    // rebirth.
    ChangeWindowMessageFilterEx(Window, WM_TRAYICON, MSGFLT_ALLOW, nullptr);
    ChangeWindowMessageFilterEx(Window, TaskbarCreated, MSGFLT_ALLOW, nullptr);
    SetWindowLongPtrA(Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProcedure));
    Application.SetMainWindow(Window);
    Tray.emplace(Window, SmallIcon, Services);
    CreateControls();

    SetTimerEnabled(TTimerId::Timer1, true);
    SetTimerEnabled(TTimerId::Timer2, true);
    SetTimerEnabled(TTimerId::Timer3, true);
    Run([this] { FormCreate(); });
}

TMain::~TMain() {
    FormDestroy();
    for (TTimerId timer : {TTimerId::Timer1, TTimerId::Timer2, TTimerId::Timer3, TTimerId::Timer4})
        SetTimerEnabled(timer, false);
}

void TMain::CreateControls() {
    const TMainWindowDesign& design = MainWindowDesign;
    Font.reset(CreateFontA(-Scaled(design.FontHeight, ScreenDpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                           FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, design.FontName.data()));

    // The Tab key goes through the controls in the order they were created, so those it
    // reaches come first, in their tab order, each just after its caption, which takes no tab
    // stop: a screen reader names a field after the static text before it.
    std::array<const TControlLayout*, MainWindowControls.size()> order{};
    std::transform(MainWindowControls.begin(), MainWindowControls.end(), order.begin(),
                   [](const TControlLayout& control) { return &control; });
    std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
        return CreationRank(*a) < CreationRank(*b);
    });

    const TWindowDc dc(Window);
    const HGDIOBJ oldFont = SelectObject(dc.Get(), Font.get());
    for (const TControlLayout* control : order) {
        const TControlClass kind = ControlClass(control->Kind);
        int width = Scaled(control->Width, ScreenDpi);
        int height = Scaled(control->Height, ScreenDpi);
        if (control->Kind == TControlKind::Label) {
            // Where the design font is missing, the one standing in may be wider: the label
            // then takes the width of its text, so no caption is cut off.
            SIZE text{};
            GetTextExtentPoint32A(dc.Get(), control->Caption.data(),
                                  static_cast<int>(control->Caption.size()), &text);
            width = std::max<int>(width, text.cx);
            height = std::max<int>(height, text.cy);
        }
        HWND child = CreateWindowExA(
            kind.ExtendedStyle, kind.ClassName, control->Caption.data(),
            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | kind.Style, Scaled(control->Left, ScreenDpi),
            Scaled(control->Top, ScreenDpi), width, height, Window,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(control->Id)), Instance, nullptr);
        SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(Font.get()), FALSE);
        if (control->Kind == TControlKind::Edit) {
            // A field holds a line of any length, as the settings file does.
            SendMessageA(child, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
            if (control->Id == ControlId::Edit1 || control->Id == ControlId::Edit6)
                Subclass(child, &EditProcedure);
        } else if (control->Kind == TControlKind::Button) {
            Subclass(child, &ButtonProcedure);
        }
    }
    SelectObject(dc.Get(), oldFont);
    // The bevel frames the fields from behind them.
    SetWindowPos(GetDlgItem(Window, ControlId::Bevel1), HWND_BOTTOM, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TMain::Open() {
    ShowWindow(Window, SW_SHOWNORMAL);
    UpdateWindow(Window);
}

template <class THandler> void TMain::Run(THandler handler) {
    RunHandler(handler, [this](const std::string& message) { ShowError(message); });
}

void TMain::ShowError(const std::string& message) {
    Boxes.Show(TMessageKind::Error, ErrorText(message));
}

void TMain::FormDestroy() {
    Tray->Remove();
}

void TMain::HideIntoTray() {
    Tray->HideWindow();
}

void TMain::ShowFromTray() {
    Tray->ShowWindow();
}

void TMain::WMTrayIcon(LPARAM mouseMessage) {
    switch (mouseMessage) {
    case WM_LBUTTONDOWN:
        return TrayIconPressed(TTrayPress::Left);
    case WM_RBUTTONDOWN:
        return TrayIconPressed(TTrayPress::Right);
    default:
        return TrayIconPressed(TTrayPress::Other);
    }
}

std::string TMain::FieldText(TField field) const {
    return Fields[Index(field)].Read(WindowText(Edit(field)),
                                     [](const std::string& held) { return held; });
}

void TMain::SetFieldText(TField field, const std::string& text) {
    SetWindowTextA(Edit(field), text.c_str());
    Fields[Index(field)].Keep(text, WindowText(Edit(field)));
}

void TMain::SetTimerEnabled(TTimerId timer, bool enabled) {
    bool& on = TimersOn[Index(timer)];
    if (on == enabled)
        return; // a timer that runs keeps its count
    if (enabled && !Services.StartTimer(Window, TimerEventId(timer),
                                        static_cast<UINT>(TimerPeriod(timer).count())))
        throw std::runtime_error("Not enough timers available");
    if (!enabled)
        Services.StopTimer(Window, TimerEventId(timer));
    on = enabled;
}

bool TMain::TimerEnabled(TTimerId timer) const {
    return TimersOn[Index(timer)];
}

void TMain::ShowPlainMessage(const std::string& text) {
    Boxes.Show(TMessageKind::Plain, text);
}

void TMain::RunEventHandler(const std::function<void()>& handler) {
    Run(handler);
}

HWND TMain::Edit(TField field) const {
    return GetDlgItem(Window, ControlId::Edit1 + static_cast<int>(Index(field)));
}

void TMain::FocusField() {
    // As a dialog does: the field that had the focus gets it back, Edit6 (first in the tab
    // order) the first time, so typing goes to a field at once.
    SetFocus(LastFocus && IsChild(Window, LastFocus) ? LastFocus : Edit(TField::Edit6));
}

LRESULT CALLBACK TMain::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* main = reinterpret_cast<TMain*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!main)
        return DefWindowProcA(window, message, wParam, lParam);
    return main->HandleMessage(message, wParam, lParam);
}

LRESULT TMain::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == TaskbarCreated && TaskbarCreated) {
        Run([this] { Tray->AddAgain(); });
        return 0;
    }
    switch (message) {
    case WM_WINDOWPOSCHANGED: {
        // Shown or hidden: the taskbar entry comes and goes with the window, once the window's
        // own change is complete.
        const UINT flags = reinterpret_cast<const WINDOWPOS*>(lParam)->flags;
        if (flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW))
            Application.FollowMainWindow((flags & SWP_SHOWWINDOW) != 0);
        break;
    }
    case WM_SYSCOMMAND:
        // An owned window would minimise to the desktop; the entry minimises on the taskbar.
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
            Application.Minimise();
            return 0;
        }
        break;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            if (focus && IsChild(Window, focus))
                LastFocus = focus;
        } else if (!HIWORD(wParam)) {
            FocusField();
            return 0;
        }
        break;
    case WM_SETFOCUS:
        FocusField();
        return 0;
    case WM_TIMER: {
        if (wParam < TimerEventId(TTimerId::Timer1) || wParam > TimerEventId(TTimerId::Timer4))
            break;
        const auto timer = static_cast<TTimerId>(wParam - TimerEventId(TTimerId::Timer1));
        Run([this, timer] { TimerFired(timer); });
        return 0;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == ControlId::SpeedButton1 && HIWORD(wParam) == BN_CLICKED) {
            Run([this] { SpeedButton1Click(); });
            return 0;
        }
        break;
    case WM_TRAYICON:
        Run([this, lParam] { WMTrayIcon(LOWORD(lParam)); });
        return 0;
    case WM_ERASEBKGND: {
        RECT area;
        GetClientRect(Window, &area);
        FillRect(reinterpret_cast<HDC>(wParam), &area, Background.get());
        return TRUE;
    }
    case WM_DRAWITEM:
        DrawControl(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_CTLCOLORSTATIC:
        return ControlColours(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_SETTINGCHANGE:
        // New regional settings apply from the next time text on.
        if (lParam && std::strcmp(reinterpret_cast<const char*>(lParam), "intl") == 0)
            RegionalSettingsChanged();
        break;
    case WM_QUERYENDSESSION:
        return QueryEndSession(lParam);
    case WM_ENDSESSION:
        // The session ends, and the program with it, once this returns.
        if (wParam)
            Run([this] { ProgramEnds({TEndingCause::SessionEnd, 0}); });
        return 0;
    case WM_CLOSE:
        // Closing the window ends the program at once, without a question.
        Run([this] { ProgramEnds({TEndingCause::WindowClosed, 0}); });
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(Window, message, wParam, lParam);
}

LRESULT TMain::QueryEndSession(LPARAM flags) {
    // A sign-out ends 7-Zip, a console program, partway through the archive. One that can wait
    // is held, with the reason Windows shows beside the program; a critical one cannot be.
    bool hold = false;
    if (!(flags & ENDSESSION_CRITICAL))
        Run([this, &hold] { hold = SessionEndMustWait(); });
    if (!hold) {
        ShutdownBlockReasonDestroy(Window);
        return TRUE;
    }
    ShutdownBlockReasonCreate(Window, L"7-Zip is still making the night's backup archive.");
    return FALSE;
}

LRESULT TMain::ControlColours(HDC dc, HWND control) {
    const bool credit = GetDlgCtrlID(control) == ControlId::Label7;
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc,
               ColourRef(credit ? MainWindowDesign.CreditBackground : MainWindowDesign.Background));
    return reinterpret_cast<LRESULT>(credit ? CreditBackground.get() : Background.get());
}

void TMain::DrawControl(const DRAWITEMSTRUCT& item) {
    RECT area = item.rcItem;
    if (item.CtlID == ControlId::Bevel1) {
        // A lowered box: its frame only, so the fields in front of it stay as they are.
        DrawEdge(item.hDC, &area, BDR_SUNKENOUTER, BF_RECT);
        return;
    }
    // The picture at its natural size from the top-left corner, clipped to the control.
    FillRect(item.hDC, &area, Background.get());
    if (!Picture)
        return;
    HDC source = CreateCompatibleDC(item.hDC);
    const HGDIOBJ old = SelectObject(source, Picture.get());
    BitBlt(item.hDC, area.left, area.top, area.right - area.left, area.bottom - area.top, source, 0,
           0, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
}

LRESULT CALLBACK TMain::EditProcedure(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CallControlProcedure(edit, message, wParam, lParam);
    // Only the left button's double-click counts; the edit has selected its word by now.
    auto* self = reinterpret_cast<TMain*>(GetWindowLongPtrA(GetParent(edit), GWLP_USERDATA));
    if (message == WM_LBUTTONDBLCLK && self) {
        if (GetDlgCtrlID(edit) == ControlId::Edit1)
            self->Run([self] { self->Edit1DblClick(); });
        else
            self->Run([self] { self->Edit6DblClick(); });
    }
    return result;
}

LRESULT CALLBACK TMain::ButtonProcedure(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
    // "Hide" takes no keyboard focus: it is pressed and released here, so the field being
    // edited keeps the caret, and the click goes to the window as the button would send it.
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        SetCapture(button);
        SendMessageA(button, BM_SETSTATE, TRUE, 0);
        return 0;
    case WM_MOUSEMOVE:
        if (GetCapture() == button) {
            RECT area;
            GetClientRect(button, &area);
            const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            SendMessageA(button, BM_SETSTATE, PtInRect(&area, at), 0);
        }
        return 0;
    case WM_LBUTTONUP:
        if (GetCapture() == button) {
            const bool pressed = (SendMessageA(button, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
            ReleaseCapture();
            if (pressed)
                SendMessageA(GetParent(button), WM_COMMAND,
                             MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                             reinterpret_cast<LPARAM>(button));
        }
        return 0;
    case WM_CAPTURECHANGED:
        SendMessageA(button, BM_SETSTATE, FALSE, 0);
        break;
    }
    return CallControlProcedure(button, message, wParam, lParam);
}

} // namespace vesperkeep
