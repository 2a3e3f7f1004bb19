#pragma once

#include <string>

namespace vesperkeep {

// Windows only: the full path the system makes of `path` against the working folder
// (GetFullPathName's), or `path` as it stands where the system cannot make one.
std::string FullPathName(const std::string& path);

} // namespace vesperkeep
