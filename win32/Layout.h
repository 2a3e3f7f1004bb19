#pragma once

#include "window/MainWindowDesign.h"

#include <array>
#include <string_view>
#include <utility>

namespace vesperkeep {

// The main window's controls as designed at DesignDpi. The window builds itself from these tables
// and nothing else places a control.
enum class TControlKind { Bevel, Label, Edit, Button, Credit, Picture };

struct TControlLayout {
    TControlKind Kind;
    // The control's name in the design: a label for the row, which the window itself never uses.
    std::string_view Name;
    int Id; // the child window's identifier
    int Left, Top, Width, Height;
    std::string_view Caption;
    int TabOrder; // -1: not reached with the Tab key
};

// The window class; the caption, frame, colours and font are the design's (MainWindowDesign).
inline constexpr std::string_view MainWindowClassName = "TMain";

namespace ControlId {
inline constexpr int Edit1 = 101, Edit2 = 102, Edit3 = 103, Edit4 = 104, Edit5 = 105, Edit6 = 106;
inline constexpr int Label1 = 201, Label2 = 202, Label3 = 203, Label4 = 204, Label5 = 205,
                     Label6 = 206, Label7 = 207;
inline constexpr int SpeedButton1 = 301, Bevel1 = 401, Image1 = 501;
} // namespace ControlId

// In the order of their declaration in the window; the Tab key follows TabOrder, which differs
// from the order top to bottom on screen.
inline constexpr std::array<TControlLayout, 16> MainWindowControls{{
    {TControlKind::Button, "SpeedButton1", ControlId::SpeedButton1, 480, 312, 73, 25, "Hide", -1},
    {TControlKind::Edit, "Edit1", ControlId::Edit1, 24, 80, 121, 21, "", 1},
    {TControlKind::Edit, "Edit2", ControlId::Edit2, 24, 224, 121, 21, "", 2},
    {TControlKind::Label, "Label1", ControlId::Label1, 24, 64, 63, 13, "Backup Time", -1},
    {TControlKind::Label, "Label2", ControlId::Label2, 24, 208, 74, 13, "Shutdown Time", -1},
    {TControlKind::Edit, "Edit3", ControlId::Edit3, 24, 128, 233, 21, "", 3},
    {TControlKind::Edit, "Edit4", ControlId::Edit4, 24, 176, 233, 21, "", 4},
    {TControlKind::Label, "Label3", ControlId::Label3, 24, 112, 77, 13, "What to backup", -1},
    {TControlKind::Label, "Label4", ControlId::Label4, 24, 160, 110, 13, "Where to keep backup",
     -1},
    {TControlKind::Edit, "Edit5", ControlId::Edit5, 24, 272, 121, 21, "", 5},
    {TControlKind::Label, "Label5", ControlId::Label5, 24, 256, 118, 13, "Not Shutdown after Time",
     -1},
    {TControlKind::Edit, "Edit6", ControlId::Edit6, 24, 32, 233, 21, "", 0},
    {TControlKind::Label, "Label6", ControlId::Label6, 24, 16, 144, 13, "Shutdown database command",
     -1},
    {TControlKind::Bevel, "Bevel1", ControlId::Bevel1, 8, 8, 361, 305, "", -1},
    {TControlKind::Credit, "Label7", ControlId::Label7, 8, 320, 361, 18,
     "Vesperkeep keeps the evening watch", -1},
    {TControlKind::Picture, "Image1", ControlId::Image1, 376, 8, 177, 233, "", -1},
}};

// Each field and its caption. A screen reader names a field after the static text just before it
// in z-order, so each caption is made just before its field.
inline constexpr std::array<std::pair<int, int>, 6> FieldCaptions{{
    {ControlId::Edit1, ControlId::Label1},
    {ControlId::Edit2, ControlId::Label2},
    {ControlId::Edit3, ControlId::Label3},
    {ControlId::Edit4, ControlId::Label4},
    {ControlId::Edit5, ControlId::Label5},
    {ControlId::Edit6, ControlId::Label6},
}};

// A length of the design at another resolution, rounded to the nearest pixel.
constexpr int Scaled(int pixels, int dpi) {
    return (pixels * dpi + (pixels >= 0 ? DesignDpi / 2 : -DesignDpi / 2)) / DesignDpi;
}

} // namespace vesperkeep
