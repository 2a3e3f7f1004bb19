#pragma once

#include "Files.h"
#include "settings/Clock.h"

#include <string>
#include <vector>

namespace vesperkeep {

// Whether the program's arguments (without the program's name) ask for the check. Without
// --check the program reads no argument at all.
bool AsksForCheck(const std::vector<std::string>& arguments);

struct TCheckRun {
    int ExitCode = 3;
    std::string Output; // printed as it stands on standard output
};

// The check: reads the state of the settings file that a start in the working folder would use,
// or the one --settings names, and reports it, by default in the monitoring-plugin convention,
// with --format prometheus for a textfile collector. --warning and --critical give the ages in
// hours. Only reads. A bad argument is reported as UNKNOWN, exit code 3.
TCheckRun RunCheck(const std::vector<std::string>& arguments, const TFiles& files, TClock& clock);

// The state file of the settings file at the full path `settingsPath`, in `files`' state folder.
std::string StateFilePath(const TFiles& files, const std::string& settingsPath);

} // namespace vesperkeep
