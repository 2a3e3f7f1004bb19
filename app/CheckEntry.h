#pragma once

#include <string>
#include <vector>

namespace vesperkeep {

// vesperkeep --check on this system: prints the report on standard output and gives the exit
// code. Opens no window and needs no display, so a monitoring agent or a cron job runs it.
int RunCheckEntry(const std::vector<std::string>& arguments);

} // namespace vesperkeep
