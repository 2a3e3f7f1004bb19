#pragma once

namespace vesperkeep {

// The reason every power-off of Vesperkeep gives Windows, whichever way it asks (ExitWindowsEx
// from the signed-in program, InitiateSystemShutdownEx from the service): planned, for an
// application's maintenance. System event 1074 then names the program and this reason, and the
// Shutdown Event Tracker of Windows Server does not ask the next administrator why the machine
// went down. SHTDN_REASON_FLAG_PLANNED | SHTDN_REASON_MAJOR_APPLICATION |
// SHTDN_REASON_MINOR_MAINTENANCE, spelt out so that this header needs no system header; the
// Windows files hold it against <windows.h>.
inline constexpr unsigned long PowerOffReason = 0x80000000UL | 0x00040000UL | 0x00000001UL;

} // namespace vesperkeep
