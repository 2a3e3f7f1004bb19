/*
 * Reports this process's id through GetCurrentProcessId, converted to long.
 */
#include "ProcessId.h"

#include <windows.h>

namespace vesperkeep::test {

long OwnProcessId() {
    return static_cast<long>(GetCurrentProcessId());
}

} // namespace vesperkeep::test
