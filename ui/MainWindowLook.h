#pragma once

class QLabel;
class QWidget;

namespace vesperkeep {

// Gives the form's top-level widget the design's caption, frame buttons, place, size, colours
// and font (window/MainWindowDesign.h); `credit` is the form's credit line. The program's window
// and the bench's floor both come through here, so the floor cannot drift from what it stands
// for.
void ApplyMainWindowLook(QWidget& window, QLabel& credit);

} // namespace vesperkeep
