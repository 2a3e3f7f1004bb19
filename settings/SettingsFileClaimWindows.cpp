#include "SettingsFileClaim.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <vector>

namespace vesperkeep {

namespace {

std::string FullPathOf(const std::string& fileName) {
    const DWORD needed = GetFullPathNameA(fileName.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return fileName;
    std::vector<char> path(needed);
    const DWORD length = GetFullPathNameA(fileName.c_str(), needed, path.data(), nullptr);
    return length > 0 && length < needed ? std::string(path.data(), length) : fileName;
}

// Paths on Windows are the same file whatever their letters' case; FNV-1a keeps the name short
// and free of the backslashes a mutex name cannot hold.
std::string ClaimName(const std::string& fullPath) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : fullPath) {
        hash ^= static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)));
        hash *= 1099511628211ULL;
    }
    char hex[17] = {};
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("Vesperkeep-") + hex;
}

} // namespace

// A global mutex, so that programs in every session and of every user meet it; it goes with the
// handle, however the program ends. Where a global name is refused (a session without the right
// to make global objects), one session's programs still meet a local one.
TSettingsFileClaim::TSettingsFileClaim(const std::string& fileName)
    : FullPath(FullPathOf(fileName)) {
    const std::string name = ClaimName(FullPath);
    HANDLE mutex = CreateMutexA(nullptr, FALSE, ("Global\\" + name).c_str());
    if (!mutex && GetLastError() == ERROR_ACCESS_DENIED)
        mutex = CreateMutexA(nullptr, FALSE, ("Local\\" + name).c_str());
    if (!mutex)
        return;
    Elsewhere = GetLastError() == ERROR_ALREADY_EXISTS;
    if (Elsewhere) {
        CloseHandle(mutex);
        return;
    }
    Handle = reinterpret_cast<std::intptr_t>(mutex);
}

TSettingsFileClaim::~TSettingsFileClaim() {
    if (Handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(Handle));
}

} // namespace vesperkeep
