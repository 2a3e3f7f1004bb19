/*
 * Turns the command-line check into an exit code and the text to print. ReadOptions parses the
 * arguments into a settings path, age limits and an output format, and any bad argument surfaces
 * as an EBadArgument that RunCheck turns into an UNKNOWN result followed by the usage line.
 * RunCheck then finds the state file that belongs to the resolved settings path, reads and parses
 * it, and passes the parsed state, or none when the file is absent, to the plugin or Prometheus
 * report.
 */
#include "CheckCommand.h"

#include "CheckReport.h"
#include "settings/BackupSettings.h"

#include <cctype>
#include <optional>

namespace vesperkeep {

namespace {

constexpr const char* Usage =
    "usage: vesperkeep --check [--settings PATH] [--warning HOURS] [--critical HOURS] "
    "[--format plugin|prometheus]";

// An empty Settings means the default settings file name; Limits keeps its own defaults for any
// age not given.
struct TCheckOptions {
    std::string Settings;
    TCheckLimits Limits;
    bool Prometheus = false;
};

// Thrown only while parsing options and always caught in RunCheck, so no parse error leaves this
// file as an exception.
class EBadArgument {
public:
    explicit EBadArgument(std::string text) : Text(std::move(text)) {}
    std::string Text;
};

// Whole or decimal hours, read with a point whatever the locale, as seconds.
std::int64_t HoursAsSeconds(const std::string& option, const std::string& text) {
    std::int64_t whole = 0;
    std::int64_t tenThousandths = 0;
    std::size_t at = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        whole = whole * 10 + (text[at] - '0');
        // Stops reading as soon as the value is over the limit, so a long run of digits cannot
        // overflow; the check below then rejects it.
        if (whole > 1'000'000)
            break;
    }
    const bool someDigits = at > 0;
    if (at < text.size() && text[at] == '.') {
        // The first decimal digit counts thousands of ten-thousandths, so only four decimals weigh
        // anything: once scale reaches 0, further digits are accepted but add nothing.
        std::int64_t scale = 1000;
        for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
            tenThousandths += (text[at] - '0') * scale;
            scale /= 10;
        }
    }
    // Rejects text with no digit before the point (".5"), trailing characters, a value over the
    // limit and zero. "5." is accepted as 5 hours.
    if (!someDigits || at != text.size() || whole > 1'000'000 ||
        (whole == 0 && tenThousandths == 0))
        throw EBadArgument(option + " takes a number of hours greater than 0, not '" + text + "'");
    // "1.5" gives whole 1 and tenThousandths 5000, so 3600 + 5000 * 3600 / 10000 = 5400 seconds.
    return whole * 3600 + tenThousandths * 3600 / 10'000;
}

TCheckOptions ReadOptions(const std::vector<std::string>& arguments) {
    TCheckOptions options;
    bool warningGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string option = arguments[i];
        std::optional<std::string> value;
        const std::size_t equals = option.find('=');
        // Only an option that starts with "--" is split at '=', so "--warning=2" and "--warning 2"
        // read alike. When an option is repeated, its last value wins.
        if (option.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.erase(equals);
        }
        // A bare --check is the mode switch and is skipped; "--check=x" keeps its value and falls
        // through to the unknown-argument error.
        if (option == "--check" && !value)
            continue;
        const bool takesValue = option == "--settings" || option == "--warning" ||
                                option == "--critical" || option == "--format";
        if (!takesValue)
            throw EBadArgument("unknown argument '" + arguments[i] + "'");
        if (!value) {
            if (i + 1 == arguments.size())
                throw EBadArgument(option + " needs a value");
            value = arguments[++i];
        }
        if (option == "--settings") {
            if (value->empty())
                throw EBadArgument("--settings needs the settings file's path");
            options.Settings = *value;
        } else if (option == "--warning") {
            options.Limits.WarningSeconds = HoursAsSeconds(option, *value);
            warningGiven = true;
        } else if (option == "--critical") {
            options.Limits.CriticalSeconds = HoursAsSeconds(option, *value);
        } else if (*value == "prometheus" || *value == "plugin") {
            options.Prometheus = *value == "prometheus";
        } else {
            throw EBadArgument("--format is plugin or prometheus, not '" + *value + "'");
        }
    }
    // The limits are compared with the parsed values or the defaults, so an explicit --warning
    // above a default critical age is also refused.
    if (options.Limits.WarningSeconds > options.Limits.CriticalSeconds) {
        if (warningGiven)
            throw EBadArgument("--warning lies past --critical");
        // Only the critical age was given, and below the default warning: it warns as early.
        options.Limits.WarningSeconds = options.Limits.CriticalSeconds;
    }
    return options;
}

} // namespace

// Only an exact "--check" counts; "--check=x" does not switch the program into the check.
bool AsksForCheck(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments)
        if (argument == "--check")
            return true;
    return false;
}

std::string StateFilePath(const TFiles& files, const std::string& settingsPath) {
    const std::string folder = files.StateFolder();
    // The folder's own separator: the OS file gives it in the system's form.
    const char separator = folder.find('\\') != std::string::npos ? '\\' : '/';
    return folder + separator + StateFileName(settingsPath);
}

TCheckRun RunCheck(const std::vector<std::string>& arguments, const TFiles& files, TClock& clock) {
    TCheckOptions options;
    try {
        options = ReadOptions(arguments);
    } catch (const EBadArgument& error) {
        return {static_cast<int>(TCheckStatus::Unknown),
                "VESPERKEEP UNKNOWN - " + error.Text + "\n" + Usage + "\n"};
    }
    // A relative --settings is resolved by files.FullPath, so the state file is looked up by the
    // full path.
    const std::string settingsPath =
        files.FullPath(options.Settings.empty() ? std::string(SettingsFileName) : options.Settings);
    const std::string statePath = StateFilePath(files, settingsPath);
    const std::optional<std::string> text = files.ReadSmallFile(statePath);
    std::optional<TNightState> state;
    // A file that exists but does not parse is UNKNOWN, while a missing file leaves state empty,
    // and the reports then say that no night is recorded yet.
    if (text) {
        state = ParseState(*text);
        if (!state)
            return {static_cast<int>(TCheckStatus::Unknown),
                    "VESPERKEEP UNKNOWN - the state file " + statePath +
                        " cannot be read as one; the next night writes it anew\n"};
    } else if (files.Access(statePath) == TAccess::Unreadable) {
        return {static_cast<int>(TCheckStatus::Unknown),
                "VESPERKEEP UNKNOWN - the state file " + statePath +
                    " cannot be read with this user's rights\n"};
    }
    // The Prometheus output always exits 0; the monitor judges the metrics itself.
    if (options.Prometheus)
        return {0, PrometheusReport(state, settingsPath)};
    const TCheckReport report =
        PluginReport(state, clock.UnixSeconds(), options.Limits, settingsPath);
    return {static_cast<int>(report.Status), report.Text + "\n"};
}

} // namespace vesperkeep
