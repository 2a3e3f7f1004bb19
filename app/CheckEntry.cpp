#include "CheckEntry.h"

#include "scheduler/CheckCommand.h"
#include "scheduler/Files.h"
#include "settings/Clock.h"

#include <cstdio>

namespace vesperkeep {

int RunCheckEntry(const std::vector<std::string>& arguments) {
    const TSystemFiles files;
    TSystemClock clock;
    const TCheckRun run = RunCheck(arguments, files, clock);
    // A report that did not reach its reader is no report: the monitor is told it cannot tell.
    if (std::fwrite(run.Output.data(), 1, run.Output.size(), stdout) != run.Output.size() ||
        std::fflush(stdout) != 0)
        return 3;
    return run.ExitCode;
}

} // namespace vesperkeep
