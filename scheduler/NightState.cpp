/*
 * Turns a TNightState into the text of its state file and back, and names that file for a settings
 * path. StateText writes a '#' heading and key=value lines through Escaped. ParseState splits at
 * line feeds, skips blank and '#' lines, reverses the escaping through Unescaped, then requires
 * the settings, last_night_time and last_night keys, reading numbers through Number. OutcomeWord
 * gives the one spelling both directions use, so what StateText writes ParseState reads back.
 */
#include "NightState.h"

#include <cctype>
#include <cstdio>
#include <map>

namespace vesperkeep {

namespace {

// Starts with '#', so ParseState passes over it as a comment line.
constexpr const char* Heading = "# Vesperkeep's state for one settings file, written after each "
                                "night and read by vesperkeep --check.\n";
// The tail of the path that the state file's name keeps; the hash tells the rest apart.
constexpr std::size_t NamedPathLength = 80;

std::string Escaped(const std::string& value) {
    std::string text;
    for (const char c : value) {
        switch (c) {
        case '\\':
            text += "\\\\";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        default:
            text += c;
        }
    }
    return text;
}

// Nothing for a lone backslash at the end, or a backslash before any character but \, n or r, so a
// damaged line makes the whole state unreadable rather than altered.
std::optional<std::string> Unescaped(const std::string& text) {
    std::string value;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            value += text[i];
            continue;
        }
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\':
            value += '\\';
            break;
        case 'n':
            value += '\n';
            break;
        case 'r':
            value += '\r';
            break;
        default:
            return std::nullopt;
        }
    }
    return value;
}

// Failed breaks out to the shared return after the switch, so both directions spell it "failed".
const char* OutcomeWord(TNightOutcome outcome) {
    switch (outcome) {
    case TNightOutcome::Tested:
        return "tested";
    case TNightOutcome::TestedWithWarnings:
        return "tested-with-warnings";
    case TNightOutcome::Failed:
        break;
    }
    return "failed";
}

// Only digits with at most a leading minus, 20 characters at most: "-5" passes, "1-2" and "+5" do
// not. A lone "-", or a value beyond long long, makes std::stoll throw and gives nothing.
template <typename TNumber> std::optional<TNumber> Number(const std::string& text) {
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])) && !(i == 0 && text[i] == '-'))
            return std::nullopt;
    try {
        return static_cast<TNumber>(std::stoll(text));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::string StateText(const TNightState& state) {
    std::string text = Heading;
    const auto line = [&text](const char* key, const std::string& value) {
        text += std::string(key) + "=" + Escaped(value) + "\n";
    };
    line("settings", state.SettingsFile);
    line("last_night_time", std::to_string(state.LastNightTime));
    line("last_night", OutcomeWord(state.LastNight));
    line("last_night_text", state.LastNightText);
    // The three archive lines are written only together, and ParseState needs size and time
    // whenever the path is there.
    if (state.LastTested) {
        line("last_tested_archive", state.LastTested->Path);
        line("last_tested_archive_size", std::to_string(state.LastTested->Size));
        line("last_tested_archive_time", std::to_string(state.LastTested->Time));
    }
    return text;
}

std::optional<TNightState> ParseState(const std::string& text) {
    std::map<std::string, std::string> values;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // A file cut off in its last line is no whole state.
        if (end == std::string::npos)
            return std::nullopt;
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        // Split at the first '=', so a key never holds one but a value may.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            return std::nullopt;
        const std::optional<std::string> value = Unescaped(line.substr(equals + 1));
        if (!value)
            return std::nullopt;
        // A repeated key keeps its last value.
        values[line.substr(0, equals)] = *value;
    }

    TNightState state;
    const auto take = [&values](const char* key) -> std::optional<std::string> {
        const auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    const std::optional<std::string> settings = take("settings");
    const std::optional<std::int64_t> nightTime =
        Number<std::int64_t>(take("last_night_time").value_or(""));
    const std::optional<std::string> outcome = take("last_night");
    // An empty text reaches here with no keys and so gives nothing.
    if (!settings || !nightTime || !outcome)
        return std::nullopt;
    state.SettingsFile = *settings;
    state.LastNightTime = *nightTime;
    if (*outcome == OutcomeWord(TNightOutcome::Tested))
        state.LastNight = TNightOutcome::Tested;
    else if (*outcome == OutcomeWord(TNightOutcome::TestedWithWarnings))
        state.LastNight = TNightOutcome::TestedWithWarnings;
    else if (*outcome == OutcomeWord(TNightOutcome::Failed))
        state.LastNight = TNightOutcome::Failed;
    else
        return std::nullopt;
    // The only key that may be missing without making the state unreadable; it then reads as
    // empty.
    state.LastNightText = take("last_night_text").value_or("");

    if (const std::optional<std::string> path = take("last_tested_archive")) {
        const auto size = Number<std::int64_t>(take("last_tested_archive_size").value_or(""));
        const auto time = Number<std::int64_t>(take("last_tested_archive_time").value_or(""));
        // A negative size is refused rather than cast to a huge unsigned one.
        if (!size || *size < 0 || !time)
            return std::nullopt;
        state.LastTested = TTestedArchive{*path, static_cast<std::uint64_t>(*size), *time};
    }
    return state;
}

// The hash runs over the raw bytes of the whole path, before any are replaced or cut, so paths
// whose names read alike still differ here.
std::string StateFileName(const std::string& settingsPath) {
    // FNV-1a, 64 bits: small, the same on every system and in every release.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : settingsPath) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    std::string named;
    for (const char c : settingsPath) {
        const bool kept = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
        // Only ASCII letters, digits, '.' and '-' stay; every other byte, non-ASCII ones a locale
        // might call alphanumeric included, becomes '_'.
        const char shown = kept && static_cast<unsigned char>(c) < 0x80 ? c : '_';
        // One mark for a run of separators and drive colons: C:\Vesperkeep\dbbkcfg.txt reads
        // C_Vesperkeep_dbbkcfg.txt.
        if (shown != '_' || named.empty() || named.back() != '_')
            named += shown;
    }
    // Example: /home/op/my cfg.txt has become _home_op_my_cfg.txt, which this makes
    // home_op_my_cfg.txt.
    while (!named.empty() && named.front() == '_')
        named.erase(0, 1);
    // Keeps the last 80 characters, where the file's own name sits.
    if (named.size() > NamedPathLength)
        named.erase(0, named.size() - NamedPathLength);
    // Sixteen hex digits and the terminating NUL.
    char hashText[17];
    std::snprintf(hashText, sizeof hashText, "%016llx", static_cast<unsigned long long>(hash));
    return named + "-" + hashText + ".state";
}

} // namespace vesperkeep
