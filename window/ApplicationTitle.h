#pragma once

namespace vesperkeep {

// The application title: taskbar entry, notification-area tip and caption of every message box.
inline constexpr char ApplicationTitle[] = "Vesperkeep";

} // namespace vesperkeep
