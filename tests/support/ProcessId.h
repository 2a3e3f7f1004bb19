#pragma once

namespace vesperkeep::test {

// This process's id, which names the temporary folders it owns, so that the clean-up after a
// killed run can tell them from those of a run still going.
long OwnProcessId();

} // namespace vesperkeep::test
