#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vesperkeep {

// How the last night ended, for a monitor: with an archive that passed 7-Zip's test, one that
// passed but that 7-Zip made with warnings (files may be missing from it), or without one.
enum class TNightOutcome { Tested, TestedWithWarnings, Failed };

struct TTestedArchive {
    std::string Path;
    std::uint64_t Size = 0;
    std::int64_t Time = 0; // when it took its name, in seconds since 1970-01-01 00:00 UTC
};

// What the program remembers of its nights on one settings file, written after each night and
// read by the check.
struct TNightState {
    std::string SettingsFile;                 // its full path
    std::optional<TTestedArchive> LastTested; // kept through failed nights
    std::int64_t LastNightTime = 0;
    TNightOutcome LastNight = TNightOutcome::Failed;
    std::string LastNightText; // the night's end in the program's words
};

// The state as the file holds it: a line of "key=value" each, with backslash, line feed and
// carriage return written as \\, \n and \r, so a path holding any byte comes back whole.
std::string StateText(const TNightState& state);
// Nothing when the text is no whole state: a monitor is told it cannot tell rather than a guess.
std::optional<TNightState> ParseState(const std::string& text);

// The state file's name for a settings file's full path: the path made into a name, for the
// operator who lists the folder, and a hash of it that keeps two paths apart that read alike.
std::string StateFileName(const std::string& settingsPath);

} // namespace vesperkeep
