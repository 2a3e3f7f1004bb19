#pragma once

namespace vesperkeep {

// The reason Vesperkeep gives every power-off it asks Windows for, as the shutdown event
// tracker and the System log show it: planned, "Application: Maintenance". Written out rather
// than taken from the SHTDN_REASON_* macros, so that the core's headers need no windows.h; the
// power-off files check it against them.
constexpr unsigned long PlannedMaintenanceShutdown = 0x80040001ul;

} // namespace vesperkeep
