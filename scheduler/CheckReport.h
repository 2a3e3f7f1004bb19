#pragma once

#include "NightState.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vesperkeep {

// How old the last tested archive may grow before the check warns, and before it calls the
// backup lost: a night missed, and two.
struct TCheckLimits {
    std::int64_t WarningSeconds = 26 * 3600;
    std::int64_t CriticalSeconds = 50 * 3600;
};

// The monitoring-plugin statuses, whose numbers are the check's exit codes.
enum class TCheckStatus { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

struct TCheckReport {
    TCheckStatus Status = TCheckStatus::Unknown;
    std::string Text; // one line, without its line end
};

// The one line a monitoring plugin prints: "VESPERKEEP OK - last tested archive PATH, SIZE, AGE
// ago | age=SECONDSs;WARNING;CRITICAL size=BYTESB". CRITICAL past the critical age or when the
// last night failed, WARNING past the warning age or when the last archive was made with
// warnings, UNKNOWN with no state (`state` empty) for the settings file at `settingsPath`.
TCheckReport PluginReport(const std::optional<TNightState>& state, std::int64_t now,
                          const TCheckLimits& limits, const std::string& settingsPath);

// The same state for a textfile collector: each metric with its HELP and TYPE lines and the
// settings file as its label; the samples only where the state has them, so that an alert on a
// missing metric also fires for a machine that never recorded a night.
std::string PrometheusReport(const std::optional<TNightState>& state,
                             const std::string& settingsPath);

// "7 h" or "25 min": how long ago, as the check's line says it.
std::string AgeText(std::int64_t seconds);

} // namespace vesperkeep
