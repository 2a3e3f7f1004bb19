/*
 * Asks GetFullPathNameA for the needed size first, then for the path itself.
 */
#include "FullPathName.h"

#include <windows.h>

#include <vector>

namespace vesperkeep {

std::string FullPathName(const std::string& path) {
    const DWORD needed = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return path;
    std::vector<char> full(needed + 1);
    const DWORD length =
        GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // A failure, or a result that does not fit the buffer, leaves the path as given.
    return length > 0 && length < full.size() ? std::string(full.data(), length) : path;
}

} // namespace vesperkeep
