#include "CheckEntry.h"

#include <string>
#include <vector>

// vesperkeep-check.exe, installed beside vesperkeep.exe: the check as a console program. The
// window program is a GUI-subsystem program, which cmd does not wait for and whose exit code a
// monitoring agent cannot rely on, and which has no standard output of its own to print to.
int main(int argc, char* argv[]) {
    return vesperkeep::RunCheckEntry(std::vector<std::string>(argv + 1, argv + argc));
}
