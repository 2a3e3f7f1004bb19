/*
 * Reports this process's id through getpid, widened to long.
 */
#include "ProcessId.h"

#include <unistd.h>

namespace vesperkeep::test {

long OwnProcessId() {
    return static_cast<long>(getpid());
}

} // namespace vesperkeep::test
