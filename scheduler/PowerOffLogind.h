#pragma once

namespace vesperkeep {

// Asks systemd-logind for a power-off that skips inhibitors where logind allows it, without
// interaction. Returns whether logind accepted; prints nothing.
bool RequestLogindPowerOff();

} // namespace vesperkeep
