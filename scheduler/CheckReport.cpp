/*
 * Builds the check's output from the saved night state in two forms. PluginReport picks a status
 * from the last night's outcome and the tested archive's age, and it writes one status line with
 * performance data after a bar. PrometheusReport writes three gauges labelled with the settings
 * path, leaving out each sample it has no value for. OneLine, LabelValue and StatusWord fit the
 * text to each format.
 */
#include "CheckReport.h"

#include "ArchiveSpace.h"

#include <algorithm>

namespace vesperkeep {

namespace {

// A monitor shows the line in a table cell: a long night's text is cut here.
constexpr std::size_t LongestNightText = 200;

// Any value outside the four listed statuses also prints as UNKNOWN.
const char* StatusWord(TCheckStatus status) {
    switch (status) {
    case TCheckStatus::Ok:
        return "OK";
    case TCheckStatus::Warning:
        return "WARNING";
    case TCheckStatus::Critical:
        return "CRITICAL";
    case TCheckStatus::Unknown:
        break;
    }
    return "UNKNOWN";
}

// One line, since the plugin's first line is all most monitors keep.
std::string OneLine(const std::string& text) {
    std::string line;
    for (const char c : text) {
        // Each newline, carriage return or tab becomes one space, but never at the start or right
        // after a space. Spaces already in the text are kept as they are.
        const bool blank = c == '\n' || c == '\r' || c == '\t';
        if (!blank)
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    // Trailing spaces and full stops go, so the "; " that follows does not come after a dangling
    // point.
    while (!line.empty() && (line.back() == ' ' || line.back() == '.'))
        line.pop_back();
    // Cut to 197 characters plus "...", which keeps the line at exactly LongestNightText.
    if (line.size() > LongestNightText)
        line = line.substr(0, LongestNightText - 3) + "...";
    // The plugin convention reads what follows a bar as performance data.
    std::replace(line.begin(), line.end(), '|', '/');
    return line;
}

// Escapes a backslash, a double quote and a newline as the Prometheus text format requires inside
// a label value.
std::string LabelValue(const std::string& value) {
    std::string text;
    for (const char c : value) {
        if (c == '\\' || c == '"')
            text += '\\';
        if (c == '\n')
            text += "\\n";
        else
            text += c;
    }
    return text;
}

} // namespace

// Below an hour it shows whole minutes, with a negative age shown as 0; from an hour up it
// truncates, so 7199 seconds is "1 h".
std::string AgeText(std::int64_t seconds) {
    if (seconds < 3600)
        return std::to_string(std::max<std::int64_t>(seconds, 0) / 60) + " min";
    return std::to_string(seconds / 3600) + " h";
}

TCheckReport PluginReport(const std::optional<TNightState>& state, std::int64_t now,
                          const TCheckLimits& limits, const std::string& settingsPath) {
    TCheckReport report;
    std::string text;
    if (!state) {
        report.Status = TCheckStatus::Unknown;
        text = "no night recorded yet for " + settingsPath;
    } else {
        std::string archive = "no tested archive yet";
        std::string performance;
        std::int64_t age = 0;
        if (const std::optional<TTestedArchive>& tested = state->LastTested) {
            // A clock set back makes the archive look younger than it is, never older.
            age = std::max<std::int64_t>(now - tested->Time, 0);
            archive = "last tested archive " + tested->Path + ", " + SizeText(tested->Size) + ", " +
                      AgeText(age) + " ago";
            // Written as value, warning and critical in seconds, and appended even when the status
            // comes from a failed night.
            performance = " | age=" + std::to_string(age) + "s;" +
                          std::to_string(limits.WarningSeconds) + ";" +
                          std::to_string(limits.CriticalSeconds) +
                          " size=" + std::to_string(tested->Size) + "B";
        }
        // The branches are tried in order of precedence: a failed night is CRITICAL whatever the
        // archive's age.
        if (state->LastNight == TNightOutcome::Failed) {
            report.Status = TCheckStatus::Critical;
            text = "last night failed: " + OneLine(state->LastNightText) + "; " + archive;
        } else if (!state->LastTested || age > limits.CriticalSeconds) {
            report.Status = TCheckStatus::Critical;
            text = archive;
        } else if (age > limits.WarningSeconds) {
            report.Status = TCheckStatus::Warning;
            text = archive;
        } else if (state->LastNight == TNightOutcome::TestedWithWarnings) {
            report.Status = TCheckStatus::Warning;
            text = archive + "; 7-Zip made it with warnings, so files may be missing from it";
        } else {
            report.Status = TCheckStatus::Ok;
            text = archive;
        }
        text += performance;
    }
    report.Text = std::string("VESPERKEEP ") + StatusWord(report.Status) + " - " + text;
    return report;
}

std::string PrometheusReport(const std::optional<TNightState>& state,
                             const std::string& settingsPath) {
    // The trailing space separates the label set from the sample value.
    const std::string label = "{settings=\"" + LabelValue(settingsPath) + "\"} ";
    std::string text;
    const auto metric = [&text, &label](const char* name, const char* help,
                                        const std::optional<std::string>& value) {
        text += std::string("# HELP ") + name + " " + help + "\n";
        text += std::string("# TYPE ") + name + " gauge\n";
        // The HELP and TYPE lines are always written, and the sample only when there is a value,
        // so a missing state file gives the metric names with no samples.
        if (value)
            text += name + label + *value + "\n";
    };
    const std::optional<TTestedArchive> tested =
        state ? state->LastTested : std::optional<TTestedArchive>();
    metric("vesperkeep_last_tested_archive_timestamp_seconds",
           "When the last archive that passed 7-Zip's test took its name, in seconds since the "
           "epoch.",
           tested ? std::optional<std::string>(std::to_string(tested->Time)) : std::nullopt);
    metric("vesperkeep_last_tested_archive_size_bytes",
           "The size of the last archive that passed 7-Zip's test, in bytes.",
           tested ? std::optional<std::string>(std::to_string(tested->Size)) : std::nullopt);
    // Every outcome except Failed counts as 1, including one tested with warnings.
    metric("vesperkeep_last_night_success",
           "1 when the last night ended with an archive that passed 7-Zip's test, else 0.",
           state ? std::optional<std::string>(state->LastNight == TNightOutcome::Failed ? "0" : "1")
                 : std::nullopt);
    return text;
}

} // namespace vesperkeep
