#include "Fakes.h"
#include "TempDir.h"
#include "win32/FrameSize.h"
#include "win32/Layout.h"
#include "win32/fmMain.h"
#include "window/MainWindowDesign.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesperkeep::test {
namespace {

// One recorded message box. The equality operator below compares all three fields, so tests can
// match whole sequences of boxes.
struct TShownBox {
    TMessageKind Kind;
    std::string Text;
    bool MainWindowVisible; // when the box came
};

class TRecordingBoxes final : public TModalMessageBoxes {
public:
    // Set by Open only after the window exists. While it is null, every box is recorded with the
    // window hidden.
    HWND MainWindow = nullptr;
    std::vector<TShownBox> Shown;
    void Show(TMessageKind kind, const std::string& text) override {
        Shown.push_back({kind, text, MainWindow && IsWindowVisible(MainWindow)});
    }
};

bool operator==(const TShownBox& a, const TShownBox& b) {
    return a.Kind == b.Kind && a.Text == b.Text && a.MainWindowVisible == b.MainWindowVisible;
}

// The real window over fakes, in a temporary working folder of its own.
class Win32Window : public ::testing::Test {
protected:
    TTempDir Folder;
    TWorkingDirectory InFolder{Folder.Path()};
    TFakeClock Clock;
    TRecordingLauncher Launcher;
    TRecordingPowerOff PowerOff;
    TRecordingNightLog Log;
    TFakeFiles Files;
    TRecordingBoxes Boxes;
    std::unique_ptr<TMain> Window;

    // Each call replaces Window with a new TMain over the same fakes and boxes, so earlier records
    // persist across calls. Dpi defaults to the screen's and services to the system's.
    TMain& Open(const std::optional<std::string>& settings, int dpi = ScreenResolution(),
                TWindowServices& services = SystemWindowServices()) {
        if (settings)
            Folder.Write("dbbkcfg.txt", *settings);
        // Construction already reads the settings and may show boxes before MainWindow is set,
        // which is why those boxes record the window as hidden.
        Window = std::make_unique<TMain>(GetModuleHandleA(nullptr),
                                         TCoreServices{Clock, Launcher, PowerOff, Log, Files},
                                         Boxes, dpi, services);
        Boxes.MainWindow = Window->Handle();
        return *Window;
    }

    HWND Control(int id) const { return GetDlgItem(Window->Handle(), id); }

    // A control's rectangle in the client area of the window.
    RECT Place(int id) const {
        RECT place{};
        GetWindowRect(Control(id), &place);
        // Treats the RECT as two POINTs and maps both from screen coordinates to the window's
        // client coordinates.
        MapWindowPoints(nullptr, Window->Handle(), reinterpret_cast<POINT*>(&place), 2);
        return place;
    }
};

std::string Text(HWND window) {
    // Texts longer than 255 characters come back cut, which is why long field contents are read
    // through FieldText instead.
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

bool Equal(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Formats a rectangle as "left,top widthxheight" for failure messages.
std::string Describe(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " +
           std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

TEST_F(Win32Window, CaptionFrameAndControlsStandWhereTheDesignPutsThem) {
    Open(std::nullopt);
    // Every expected rectangle below is in the design's 96-dpi pixels.
    ASSERT_EQ(Window->Dpi(), 96) << "the design's resolution";
    const HWND main = Window->Handle();
    EXPECT_EQ(Text(main), MainWindowDesign.Caption);
    RECT frame{};
    GetWindowRect(main, &frame);
    // The design's 568x383, made wider or higher only where the frame would leave less client
    // area than the controls need (under Wine's 4-pixel borders one pixel wider).
    const SIZE size = MainFrameSize(MainFrameMargins(), 96);
    // 148,146 is the top-left where the window is created, the same as the Qt window's. Width and
    // height come from the system's real margins, so the expected frame follows the theme in use.
    EXPECT_TRUE(Equal(frame, RECT{148, 146, 148 + size.cx, 146 + size.cy})) << Describe(frame);
    EXPECT_GE(size.cx, 568);
    EXPECT_GE(size.cy, 383);
    const LONG style = GetWindowLongA(main, GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_TRUE(style & WS_THICKFRAME) << "the frame is resizable";
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);

    struct TPlace {
        int Id;
        RECT Place;
        const char* Class;
        const char* Caption;
    };
    // Ids follow the design's controls: 401 is the bevel, 106 and 101 to 105 are Edit6 and Edit1
    // to Edit5, 301 is Hide, 207 is the credit label and 501 is the picture. Each rectangle is
    // left, top, right, bottom, so Edit6 at 24,32 and 233x21 gives 24,32,257,53.
    for (const TPlace& c : {
             TPlace{401, {8, 8, 369, 313}, "Static", ""},
             TPlace{106, {24, 32, 257, 53}, "Edit", ""},
             TPlace{101, {24, 80, 145, 101}, "Edit", ""},
             TPlace{103, {24, 128, 257, 149}, "Edit", ""},
             TPlace{104, {24, 176, 257, 197}, "Edit", ""},
             TPlace{102, {24, 224, 145, 245}, "Edit", ""},
             TPlace{105, {24, 272, 145, 293}, "Edit", ""},
             TPlace{301, {480, 312, 553, 337}, "Button", "Hide"},
             TPlace{207, {8, 320, 369, 338}, "Static", "Vesperkeep keeps the evening watch"},
             TPlace{501, {376, 8, 553, 241}, "Static", ""},
         }) {
        EXPECT_TRUE(Equal(Place(c.Id), c.Place)) << c.Id << ": " << Describe(Place(c.Id));
        char className[32] = {};
        GetClassNameA(Control(c.Id), className, sizeof className);
        EXPECT_STREQ(className, c.Class) << c.Id;
        EXPECT_EQ(Text(Control(c.Id)), c.Caption) << c.Id;
    }

    // Labels keep their place and at least their size, and are wide enough for their text in
    // whatever font stands in for the design's.
    struct TLabel {
        int Id;
        POINT At;
        SIZE Least;
        const char* Caption;
    };
    const HDC dc = GetDC(main);
    // Every caption below is measured in label 206's font, taken through WM_GETFONT.
    const HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(Control(206), WM_GETFONT, 0, 0)));
    // Least is the design's size. Each check takes the larger of it and the measured text, so
    // "Backup Time" needs a width of at least 63, or its text width if that is larger.
    for (const TLabel& c : {TLabel{206, {24, 16}, {144, 13}, "Shutdown database command"},
                            TLabel{201, {24, 64}, {63, 13}, "Backup Time"},
                            TLabel{203, {24, 112}, {77, 13}, "What to backup"},
                            TLabel{204, {24, 160}, {110, 13}, "Where to keep backup"},
                            TLabel{202, {24, 208}, {74, 13}, "Shutdown Time"},
                            TLabel{205, {24, 256}, {118, 13}, "Not Shutdown after Time"}}) {
        const RECT place = Place(c.Id);
        SIZE text{};
        GetTextExtentPoint32A(dc, c.Caption, static_cast<int>(std::strlen(c.Caption)), &text);
        EXPECT_EQ(place.left, c.At.x) << c.Caption;
        EXPECT_EQ(place.top, c.At.y) << c.Caption;
        EXPECT_GE(place.right - place.left, std::max(c.Least.cx, text.cx)) << c.Caption;
        EXPECT_GE(place.bottom - place.top, std::max(c.Least.cy, text.cy)) << c.Caption;
        EXPECT_EQ(Text(Control(c.Id)), c.Caption);
    }
    SelectObject(dc, old);
    ReleaseDC(main, dc);
}

// The text's size in the control's own font.
SIZE TextExtent(HWND control, const std::string& text) {
    // Measures in the control's own font from WM_GETFONT. The previous object is selected back
    // before the DC is released.
    const HDC dc = GetDC(control);
    const HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size;
}

TEST_F(Win32Window, At144DpiEverythingIsHalfAsLargeAgainAndNoTextIsCut) {
    // The lines fill the command, backup folder, source and backup time fields in that order, as
    // FieldText shows in another test, followed by two more times.
    Open("net stop db\nD:\\backup\\\nC:\\data\n23:30:00\n23:45:00\n23:59:00\n", 144);
    RECT frame{};
    GetWindowRect(Window->Handle(), &frame);
    // The design's 568x383 times 1.5 gives 852x574.5, expected as 575.
    EXPECT_TRUE(Equal(frame, RECT{148, 146, 148 + 852, 146 + 575})) << Describe(frame);
    // Each design rectangle is scaled by 1.5 with halves rounded up. Edit6 at 24,32 and 233x21
    // becomes 36,48 and 349.5x31.5, expected as 350x32. Hide's 73x25 becomes 110x38.
    for (const auto& [id, place] : std::vector<std::pair<int, RECT>>{
             {106, {36, 48, 36 + 350, 48 + 32}},
             {101, {36, 120, 36 + 182, 120 + 32}},
             {301, {720, 468, 720 + 110, 468 + 38}},
             {207, {12, 480, 12 + 542, 480 + 27}},
             {501, {564, 12, 564 + 266, 12 + 350}},
         })
        EXPECT_TRUE(Equal(Place(id), place)) << id << ": " << Describe(Place(id));

    // Every caption and field text fits its control whole.
    for (int id : {201, 202, 203, 204, 205, 206, 207, 301}) {
        RECT area{};
        GetClientRect(Control(id), &area);
        const SIZE text = TextExtent(Control(id), Text(Control(id)));
        EXPECT_LE(text.cx, area.right) << id;
        EXPECT_LE(text.cy, area.bottom) << id;
    }
    // Fields must be strictly wider than their text, so the text never reaches the edge.
    for (int id : {101, 102, 103, 104, 105, 106}) {
        RECT area{};
        GetClientRect(Control(id), &area);
        const SIZE text = TextExtent(Control(id), Text(Control(id)));
        EXPECT_LT(text.cx, area.right) << id;
        EXPECT_LE(text.cy, area.bottom) << id;
    }
}

TEST_F(Win32Window, TabGoesFromTheCommandToTheBackupTimeThenTheShutdownTime) {
    Open(std::nullopt);
    std::vector<int> order;
    // Starts at Edit6 and steps six times. The sixth step must come back to Edit6, which closes
    // the cycle.
    HWND at = Control(106);
    for (int i = 0; i < 6; ++i) {
        at = GetNextDlgTabItem(Window->Handle(), at, FALSE);
        order.push_back(GetDlgCtrlID(at));
    }
    EXPECT_EQ(order, (std::vector<int>{101, 102, 103, 104, 105, 106}));
    EXPECT_FALSE(GetWindowLongA(Control(301), GWL_STYLE) & WS_TABSTOP) << "Hide takes no focus";
}

// A screen reader names a field after the static text just before it in z-order.
TEST_F(Win32Window, EachFieldComesJustAfterItsCaptionSoScreenReadersNameIt) {
    Open(std::nullopt);
    for (const auto& [field, caption] :
         std::vector<std::pair<int, const char*>>{{106, "Shutdown database command"},
                                                  {101, "Backup Time"},
                                                  {102, "Shutdown Time"},
                                                  {103, "What to backup"},
                                                  {104, "Where to keep backup"},
                                                  {105, "Not Shutdown after Time"}}) {
        // GW_HWNDPREV gives the window just above in z-order. It must be the static caption and
        // must not itself be a tab stop.
        const HWND before = GetWindow(Control(field), GW_HWNDPREV);
        char className[32] = {};
        GetClassNameA(before, className, sizeof className);
        EXPECT_STREQ(className, "Static") << field;
        EXPECT_EQ(Text(before), caption) << field;
        EXPECT_FALSE(GetWindowLongA(before, GWL_STYLE) & WS_TABSTOP) << caption;
    }
}

TEST_F(Win32Window, AMissingSettingsFileIsShownBeforeTheWindowWithEveryFieldEmpty) {
    Open(std::nullopt);
    // Exactly one box, an error, recorded while the window was still hidden.
    EXPECT_EQ(Boxes.Shown,
              (std::vector<TShownBox>{{TMessageKind::Error, "File not found.", false}}));
    for (int id = 101; id <= 106; ++id)
        EXPECT_EQ(Text(Control(id)), "") << id;
    EXPECT_FALSE(IsWindowVisible(Window->Handle())) << "the program shows it after the box";
}

TEST_F(Win32Window, FieldsGiveBackWhatTheSettingsHeldUntilTheOperatorEditsThem) {
    // FieldText must give back all seven bytes, so the window keeps the text it read from the
    // settings apart from the control's text until an edit.
    const std::string command("stop\0db", 7); // an edit control cannot hold the NUL
    // Longer than Text's 256-byte buffer, so only FieldText can check it.
    const std::string source(42'000, 's');
    Open(command + "\nD:\\backup\\\n" + source + "\n02:00:00\n23:00\n23:30\n");
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_EQ(Window->FieldText(TField::Edit6), command);
    EXPECT_EQ(Window->FieldText(TField::Edit3), source) << "a line of any length";
    EXPECT_EQ(Window->FieldText(TField::Edit4), "D:\\backup\\MySQL20240305");
    EXPECT_EQ(Window->FieldText(TField::Edit1), "02:00:00");

    // Once the control's text changes, FieldText reports the control's text instead.
    SetWindowTextA(Control(106), "net stop db");
    EXPECT_EQ(Window->FieldText(TField::Edit6), "net stop db");
    // 50,000 characters, past both the buffer and the settings line, to show the control's text is
    // read whole.
    const std::string typed(50'000, 't');
    SetWindowTextA(Control(103), typed.c_str());
    EXPECT_EQ(Window->FieldText(TField::Edit3), typed);
}

TEST_F(Win32Window, OnlyALeftDoubleClickOnTheCommandRunsIt) {
    Open("net stop db\nD:\\b\\\nC:\\data\n02:00:00\n23:00\n23:30\n");
    // Right and middle double clicks and a single left press must launch nothing.
    for (UINT message : {WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK, WM_LBUTTONDOWN})
        SendMessageA(Control(106), message, 0, MAKELPARAM(5, 5));
    EXPECT_TRUE(Launcher.CommandLines.empty());
    SendMessageA(Control(106), WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(Launcher.CommandLines, (std::vector<std::string>{"net stop db"}));
    EXPECT_TRUE(Window->TimerEnabled(TTimerId::Timer4)) << "the archive step is armed";
}

TEST_F(Win32Window, DoubleClickHandlersShowTheirErrorsAndTheCommandErrorInTheirBoxes) {
    // The fourth line, the backup time, is empty, so the check at start raises one box.
    Open("net stop db\nD:\\b\\\nC:\\data\n\n23:00\n23:30\n");
    // The check at start has told of the empty backup time already.
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    Boxes.Shown.clear();
    // With Fail set, the launch fails and gives a Plain "Command error" box. The right double
    // click on Edit1 is ignored, and the left one reports its empty text as an invalid time.
    Launcher.Fail = true;
    SendMessageA(Control(106), WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 5));
    SendMessageA(Control(101), WM_RBUTTONDBLCLK, 0, MAKELPARAM(5, 5));
    SendMessageA(Control(101), WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(Boxes.Shown,
              (std::vector<TShownBox>{{TMessageKind::Plain, "Command error", false},
                                      {TMessageKind::Error, "'' is not a valid time.", false}}));
}

TEST_F(Win32Window, ANightThatCannotWorkIsToldAtStartAndAFailedArchiveWhenItEnds) {
    // Marking 7z.exe missing makes the start-up check fail while the timers still start.
    Launcher.Missing = {"7z.exe"};
    Open("net stop db\nD:\\b\\\nC:\\data\n02:00:00\n23:00\n23:30\n");
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Kind, TMessageKind::Error);
    EXPECT_EQ(Boxes.Shown[0].Text, Log.Last(TNightEvent::NightCannotWork).Message);
    EXPECT_NE(Boxes.Shown[0].Text.find("7-Zip (7z.exe) cannot be found"), std::string::npos);
    EXPECT_FALSE(Boxes.Shown[0].MainWindowVisible) << "told before the window opens";
    EXPECT_TRUE(Window->TimerEnabled(TTimerId::Timer3)) << "the night still runs";

    // The archiver is there by night but fails: its end, reported from the message loop, is
    // shown by the window's default error display.
    Launcher.Missing.clear();
    SendMessageA(Control(106), WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 5));
    // Ends the shutdown command, after which WM_TIMER with id 4, Timer4, starts the archiver.
    Launcher.EndCommandLine(0, 0);
    SendMessageA(Window->Handle(), WM_TIMER, 4, 0);
    ASSERT_EQ(Launcher.Programs.size(), 1u);
    // The archiver ends with code 2. The error box shows the log's message with a full stop added.
    Launcher.EndProgram(0, 2);
    ASSERT_EQ(Boxes.Shown.size(), 2u);
    EXPECT_EQ(Boxes.Shown[1].Kind, TMessageKind::Error);
    EXPECT_EQ(Boxes.Shown[1].Text, Log.Last(TNightEvent::ArchiveFailed).Message + ".");
    EXPECT_NE(Boxes.Shown[1].Text.find("MySQL20240305.zip was not made: 7-Zip ended with code 2"),
              std::string::npos);
}

TEST_F(Win32Window, ASignOutWaitsFor7ZipAloneAndTheSessionsEndIsRecorded) {
    Open("net stop db\nD:\\b\\\nC:\\data\n02:00:00\n23:00\n23:30\n");
    // With no archiver running, a sign-out is allowed.
    EXPECT_EQ(SendMessageA(Window->Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    SendMessageA(Control(106), WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 5));
    Launcher.EndCommandLine(0, 0);
    SendMessageA(Window->Handle(), WM_TIMER, 4, 0);
    ASSERT_EQ(Launcher.Programs.size(), 1u);
    // While 7-Zip runs: held, with a record; a critical end cannot be held.
    EXPECT_EQ(SendMessageA(Window->Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE);
    // The held record names the running archiver's process.
    EXPECT_EQ(Log.Last(TNightEvent::SessionEndHeld).ProcessIds, std::vector<std::int64_t>{1002});
    // A critical end is answered TRUE even while the archiver runs. WM_ENDSESSION then records an
    // end during the backup, naming the same process.
    EXPECT_EQ(SendMessageA(Window->Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_CRITICAL), TRUE);
    SendMessageA(Window->Handle(), WM_ENDSESSION, TRUE, ENDSESSION_CRITICAL);
    EXPECT_EQ(Log.Records.back().Event, TNightEvent::EndedDuringBackup);
    EXPECT_NE(Log.Records.back().Message.find("with the user's session"), std::string::npos);
    EXPECT_EQ(Log.Records.back().ProcessIds, std::vector<std::int64_t>{1002});
}

TEST_F(Win32Window, ClosingTheWindowRecordsTheProgramsEnd) {
    Open("net stop db\nD:\\b\\\nC:\\data\n02:00:00\n23:00\n23:30\n");
    // WM_CLOSE records Ended and also posts WM_QUIT for the message loop.
    SendMessageA(Window->Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(Log.Records.back().Event, TNightEvent::Ended);
    MSG quit;
    EXPECT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(Win32Window, TimersStartAsDesignedAndSwitchLikeSettings) {
    Open(std::nullopt);
    // Timer1 to Timer3 start enabled. Timer4 stays off until the command's double click arms it.
    EXPECT_TRUE(Window->TimerEnabled(TTimerId::Timer1));
    EXPECT_TRUE(Window->TimerEnabled(TTimerId::Timer2));
    EXPECT_TRUE(Window->TimerEnabled(TTimerId::Timer3));
    EXPECT_FALSE(Window->TimerEnabled(TTimerId::Timer4));
    // Each state is set twice, to show that a repeat is harmless in both directions.
    Window->SetTimerEnabled(TTimerId::Timer4, true);
    Window->SetTimerEnabled(TTimerId::Timer4, true);
    EXPECT_TRUE(Window->TimerEnabled(TTimerId::Timer4));
    Window->SetTimerEnabled(TTimerId::Timer4, false);
    Window->SetTimerEnabled(TTimerId::Timer4, false);
    EXPECT_FALSE(Window->TimerEnabled(TTimerId::Timer4));
    // The timer is gone from the system too: killing it again fails.
    EXPECT_FALSE(KillTimer(Window->Handle(), 4));
}

TEST_F(Win32Window, HideFillsTheIconRecordAndAPressOnTheIconBringsTheWindowBack) {
    Open(std::nullopt);
    Window->Open();
    Window->SpeedButton1Click();
    const NOTIFYICONDATAA& record = Window->NotifyIcon().Record();
    EXPECT_EQ(record.cbSize, NOTIFYICONDATAA_V1_SIZE);
    EXPECT_EQ(record.hWnd, Window->Handle());
    EXPECT_EQ(record.uID, 1u);
    EXPECT_EQ(record.uFlags, 7u);
    // 1025 matches the WM_USER + 1 these tests send as the icon's callback, and uID 1 matches the
    // wParam they pass with it.
    EXPECT_EQ(record.uCallbackMessage, 1025u);
    EXPECT_NE(record.hIcon, nullptr);
    EXPECT_STREQ(record.szTip, "Vesperkeep");
    // Hidden into the icon, or minimised where the shell took no icon; never simply gone.
    EXPECT_TRUE(!IsWindowVisible(Window->Handle()) || IsIconic(Window->Handle()));

    // Moves, button releases and double clicks on the icon leave the window hidden. Only a button
    // press restores it.
    for (UINT mouse : {WM_MOUSEMOVE, WM_LBUTTONUP, WM_RBUTTONUP, WM_LBUTTONDBLCLK})
        SendMessageA(Window->Handle(), WM_USER + 1, 1, mouse);
    EXPECT_TRUE(!IsWindowVisible(Window->Handle()) || IsIconic(Window->Handle()));
    // Both left and right presses restore the window, each after it has been hidden again.
    for (UINT press : {WM_LBUTTONDOWN, WM_RBUTTONDOWN}) {
        Window->SpeedButton1Click();
        SendMessageA(Window->Handle(), WM_USER + 1, 1, press);
        EXPECT_TRUE(IsWindowVisible(Window->Handle()) && !IsIconic(Window->Handle())) << press;
    }
}

TEST_F(Win32Window, NewRegionalSettingsApplyOnceTheSystemAnnouncesThem) {
    Open(std::nullopt);
    char saved[16] = {};
    // The user's time separator is saved first, then restored right after the reads and before the
    // checks.
    ASSERT_GT(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIME, saved, sizeof saved), 0);
    ASSERT_TRUE(SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIME, "."));
    const std::string before = Window->RegionalSettings().TimeSeparator;
    // A change announced for another section leaves the separator as it was. Only "intl" makes the
    // window read it again.
    SendMessageA(Window->Handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("Policy"));
    const std::string otherSection = Window->RegionalSettings().TimeSeparator;
    SendMessageA(Window->Handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("intl"));
    const std::string announced = Window->RegionalSettings().TimeSeparator;
    SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIME, saved);
    EXPECT_EQ(before, saved);
    EXPECT_EQ(otherSection, saved);
    EXPECT_EQ(announced, ".");
}

TEST(MainFrame, LeavesTheControlsTheirClientAreaWhateverTheFrame) {
    struct TFrame {
        const char* Name;
        RECT Margins;
        int Dpi;
        SIZE Expected;
    };
    for (const TFrame& c : {
             // Each expected side is the larger of the design's outer size and the 561x346 client
             // area the controls need, plus the frame. Classic borders give 8+561=569 wide and
             // 27+346=373 high, so 383 stays. At 144 dpi the need scales to 842x519, and adding
             // 24x57 gives 866x576.
             TFrame{"no frame", {0, 0, 0, 0}, 96, {568, 383}},
             TFrame{"classic borders", {-4, -23, 4, 4}, 96, {569, 383}},
             TFrame{"Windows 10 borders", {-8, -31, 8, 8}, 96, {577, 385}},
             TFrame{"Windows 10 borders at 144 dpi", {-12, -45, 12, 12}, 144, {866, 576}},
             TFrame{"a frame made wider", {-30, -60, 30, 30}, 96, {621, 436}},
         }) {
        const SIZE size = MainFrameSize(c.Margins, c.Dpi);
        EXPECT_EQ(size.cx, c.Expected.cx) << c.Name;
        EXPECT_EQ(size.cy, c.Expected.cy) << c.Name;
    }
}

TEST_F(Win32Window, ClientAreaHoldsEveryControlWithTheSystemsFrame) {
    for (int dpi : {96, 144}) {
        // Opens a fresh window at each resolution.
        Open("stop\n", dpi);
        RECT area{};
        GetClientRect(Window->Handle(), &area);
        // 561x346 is the client area the controls need at 96 dpi, scaled here for 144.
        EXPECT_GE(area.right, Scaled(561, dpi)) << dpi;
        EXPECT_GE(area.bottom, Scaled(346, dpi)) << dpi;
        // Hide, the picture and the credit label reach furthest right and down, so their edges
        // bound every other control.
        for (int id : {301, 501, 207}) {
            const RECT place = Place(id);
            EXPECT_LE(place.right, area.right) << id << " at " << dpi;
            EXPECT_LE(place.bottom, area.bottom) << id << " at " << dpi;
        }
    }
}

// The windows that have an entry on the taskbar and in Alt+Tab: the visible top-level windows of
// this thread that have no owner or ask for an entry, tool windows aside.
std::vector<HWND> TaskbarEntries() {
    // EnumThreadWindows visits only this thread's top-level windows. The lambda captures nothing,
    // so it converts to the callback type, and it returns TRUE to keep enumerating.
    std::vector<HWND> entries;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM found) {
            const LONG exStyle = GetWindowLongA(window, GWL_EXSTYLE);
            if (IsWindowVisible(window) && !(exStyle & WS_EX_TOOLWINDOW) &&
                (!GetWindow(window, GW_OWNER) || (exStyle & WS_EX_APPWINDOW)))
                reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&entries));
    return entries;
}

std::vector<std::string> EntryTexts() {
    std::vector<std::string> texts;
    for (HWND entry : TaskbarEntries())
        texts.push_back(Text(entry));
    return texts;
}

const std::vector<std::string> OneEntry{"Vesperkeep"};
const std::vector<std::string> NoEntry{};

// Where there is no icon to hide into, the window waits minimised on the taskbar, and a press
// on its entry brings it back.
void ExpectMinimisedToTheTaskbarAndBack(HWND main, HWND entry) {
    // The entry window, not the main one, is the one that is minimised.
    EXPECT_TRUE(IsIconic(entry)) << "minimised to the taskbar";
    EXPECT_EQ(EntryTexts(), OneEntry) << "so it can be brought back";
    SendMessageA(entry, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(IsWindowVisible(main));
}

TEST_F(Win32Window, TheTaskbarEntryReadsTheTitleAndComesAndGoesWithTheWindow) {
    Open("stop\n");
    const HWND main = Window->Handle();
    // ApplicationHandle is the separate top-level window that carries the taskbar entry and owns
    // the main window.
    const HWND entry = Window->ApplicationHandle();
    Window->Open();
    EXPECT_EQ(EntryTexts(), OneEntry);
    EXPECT_EQ(GetWindow(main, GW_OWNER), entry) << "the entry's window owns the main window";
    RECT place{};
    GetWindowRect(entry, &place);
    // An empty rectangle shows the entry window has no size, so it is never drawn.
    EXPECT_TRUE(IsRectEmpty(&place)) << "never seen itself: " << Describe(place);

    Window->SpeedButton1Click();
    EXPECT_EQ(EntryTexts(), NoEntry) << "hidden into the icon";
    SendMessageA(main, WM_USER + 1, 1, WM_LBUTTONDOWN);
    EXPECT_EQ(EntryTexts(), OneEntry) << "back from the icon";

    // Minimised, the entry stays on the taskbar; a press on it brings the window back.
    SendMessageA(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_EQ(EntryTexts(), OneEntry);
    EXPECT_TRUE(IsIconic(entry));
    EXPECT_FALSE(IsWindowVisible(main));
    SendMessageA(entry, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsIconic(entry));
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_EQ(EntryTexts(), OneEntry);

    // Chosen while another window is in front, it hands the activation to the main window.
    const HWND other = CreateWindowExA(0, "STATIC", "other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                                       nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    SetActiveWindow(other);
    ASSERT_EQ(GetActiveWindow(), other);
    // Activating the entry window must pass activation on to the main window.
    SetActiveWindow(entry);
    EXPECT_EQ(GetActiveWindow(), main);
    DestroyWindow(other);
}

TEST_F(Win32Window, TheKeyboardGoesToEdit6AtStartAndBackToTheFieldThatHadIt) {
    Open("stop\n");
    const HWND main = Window->Handle();
    Window->Open();
    // Edit6, id 106, has the keyboard at start.
    EXPECT_EQ(GetFocus(), Control(106)) << "at start";

    SetFocus(Control(103));
    const HWND other = CreateWindowExA(0, "STATIC", "other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                                       nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    SetActiveWindow(other);
    ASSERT_NE(GetFocus(), Control(103));
    SetActiveWindow(main);
    EXPECT_EQ(GetFocus(), Control(103)) << "after another window had the focus";

    SetActiveWindow(other);
    // Activating the entry window stands for a press on the taskbar entry.
    SetActiveWindow(Window->ApplicationHandle());
    EXPECT_EQ(GetFocus(), Control(103)) << "after a press on the taskbar entry";

    Window->SpeedButton1Click();
    // WM_USER + 1 with WM_LBUTTONDOWN is a press on the notification icon.
    SendMessageA(main, WM_USER + 1, 1, WM_LBUTTONDOWN);
    EXPECT_EQ(GetFocus(), Control(103)) << "after a restore from the icon";
    DestroyWindow(other);
}

// Whether the shell holds the window's icon: it accepts a change only to an icon it has.
bool ShellHasIcon(const TMain& window) {
    NOTIFYICONDATAA record = window.NotifyIcon().Record();
    // NIM_MODIFY on a copy of the record succeeds only while the shell holds an icon for that
    // window and id.
    return Shell_NotifyIconA(NIM_MODIFY, &record);
}

TEST_F(Win32Window, ANewNotificationAreaGetsTheIconBackWhileTheWindowIsHidden) {
    Open("stop\n");
    const HWND main = Window->Handle();
    // A registered string gives the same message id everywhere, so this is the id the window
    // listens for.
    const UINT taskbarCreated = RegisterWindowMessageA("TaskbarCreated");
    Window->Open();
    Window->SpeedButton1Click();
    ASSERT_TRUE(ShellHasIcon(*Window)) << "the shell takes icons";
    // The shell restarts: its new notification area has lost the icon.
    NOTIFYICONDATAA record = Window->NotifyIcon().Record();
    // Deleting the icon without the window's knowledge stands for a restarted shell.
    ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &record));
    SendMessageA(main, taskbarCreated, 0, 0);
    EXPECT_TRUE(ShellHasIcon(*Window)) << "added again";
    EXPECT_FALSE(IsWindowVisible(main));

    // Once shown, the window is reachable as it is: nothing is added.
    SendMessageA(main, WM_USER + 1, 1, WM_LBUTTONDOWN);
    // After the window is shown, the icon is removed the same way. The announcement must not add
    // it back.
    ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &record));
    SendMessageA(main, taskbarCreated, 0, 0);
    EXPECT_FALSE(ShellHasIcon(*Window));
}

// A system with no notification area, or a shell that takes no icon.
class TNoNotificationArea final : public TWindowServices {
public:
    // Every shell call fails, so hiding has no icon to go into.
    bool NotifyShell(DWORD, NOTIFYICONDATAA*) override { return false; }
};

TEST_F(Win32Window, WithNoNotificationAreaOnlyAWindowOnScreenIsMinimised) {
    TNoNotificationArea noArea;
    Open(std::nullopt, ScreenResolution(), noArea);
    const HWND main = Window->Handle();
    const HWND entry = Window->ApplicationHandle();
    // Timer1 fires while the box of the missing file is still open, before the window is shown.
    SendMessageA(main, WM_TIMER, 1, 0);
    EXPECT_FALSE(IsWindowVisible(main));
    EXPECT_FALSE(IsIconic(main) || IsIconic(entry)) << "minimised before its time";
    EXPECT_EQ(EntryTexts(), NoEntry);

    Window->Open();
    Window->SpeedButton1Click();
    ExpectMinimisedToTheTaskbarAndBack(main, entry);
    Window.reset(); // it removes its icon through the stand-in, which goes first
}

// A shell that takes the icon until it is made anew, and then takes none.
class TShellThatGoesAway final : public TWindowServices {
public:
    bool Accepts = true;
    // Answers according to Accepts, so a test can let the icon be taken and refuse it later.
    bool NotifyShell(DWORD, NOTIFYICONDATAA*) override { return Accepts; }
};

TEST_F(Win32Window, AWindowHiddenIntoAnAreaThatTakesTheIconNoMoreIsMinimised) {
    TShellThatGoesAway shell;
    Open("stop\n", ScreenResolution(), shell);
    const HWND main = Window->Handle();
    const HWND entry = Window->ApplicationHandle();
    Window->Open();
    Window->SpeedButton1Click();
    ASSERT_EQ(EntryTexts(), NoEntry);
    shell.Accepts = false;
    // Announcing a new notification area that refuses the icon must minimise the hidden window to
    // the taskbar.
    SendMessageA(main, RegisterWindowMessageA("TaskbarCreated"), 0, 0);
    ExpectMinimisedToTheTaskbarAndBack(main, entry);
    Window.reset(); // it removes its icon through the stand-in, which goes first
}

// Timers the system gives until `Left` runs out; records the window they were asked for.
class TFewTimers final : public TWindowServices {
public:
    // Post-decrement: with Left at 1, the first request is passed on and every later one fails.
    int Left = 1;
    HWND Window = nullptr;
    bool StartTimer(HWND window, UINT_PTR id, UINT milliseconds) override {
        // Kept before any refusal, so the test can later check that the window was destroyed.
        Window = window;
        return Left-- > 0 && TWindowServices::StartTimer(window, id, milliseconds);
    }
};

TEST_F(Win32Window, AWindowThatCannotGetItsTimersLeavesNothingBehind) {
    TFewTimers timers;
    // The second timer request fails and construction throws runtime_error.
    EXPECT_THROW(Open("stop\n", ScreenResolution(), timers), std::runtime_error);
    ASSERT_NE(timers.Window, nullptr);
    EXPECT_FALSE(IsWindow(timers.Window)) << "the half-made window is gone, its timer with it";
    // Searching by class TApplication and the title would find the entry window if it had
    // survived.
    EXPECT_EQ(FindWindowA("TApplication", "Vesperkeep"), nullptr) << "the entry's window too";
    // Whatever was posted to the window in the meantime reaches no object.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
}

} // namespace
} // namespace vesperkeep::test
