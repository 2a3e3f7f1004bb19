#pragma once

#include <string>

namespace vesperkeep {

// Windows only: the system's own text for an error code (GetLastError's), without the line end
// and the full stop it ends with, so that a message can go on after it; "I/O error N" where the
// system has no text.
std::string SystemErrorText(unsigned long error);

} // namespace vesperkeep
