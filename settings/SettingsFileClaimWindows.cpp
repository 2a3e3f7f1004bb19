#include "SettingsFileClaim.h"

#include "FullPathName.h"
#include "SystemErrorText.h"

#include <windows.h>

#include <sddl.h>

#include <cctype>
#include <cstdio>
#include <memory>

namespace vesperkeep {

namespace {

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

// Who may open the claim: every signed-in user's copy (Authenticated Users, administrators' full
// and filtered tokens alike) and a service's (LocalSystem). Only waiting on it is granted: a
// copy that may open it cannot change its rights or take it away from the others.
constexpr const char* ClaimAccessList = "D:(A;;0x00100001;;;AU)(A;;0x00100001;;;SY)";
constexpr DWORD ClaimAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE; // 0x00100001

struct TLocalFree {
    void operator()(void* memory) const { LocalFree(memory); }
};

} // namespace

// A global mutex, so that programs in every session and of every user meet it; it goes with the
// handle, however the program ends. A mutex's global name needs no right of its own (that right
// is for file mappings), so a refusal says that the mutex exists and its access list keeps this
// user out: another copy, made with other rights, holds it.
TSettingsFileClaim::TSettingsFileClaim(const std::string& fileName)
    : FullPath(FullPathName(fileName)) {
    const std::string name = "Global\\" + ClaimName(FullPath);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(ClaimAccessList, SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        Reason = "its access list cannot be made: " + SystemErrorText(GetLastError());
        return;
    }
    const std::unique_ptr<void, TLocalFree> ownedDescriptor(descriptor);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const HANDLE mutex = CreateMutexExA(&attributes, name.c_str(), 0, ClaimAccess);
    if (!mutex) {
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED)
            Elsewhere = true;
        else
            Reason = "the mutex " + name + " cannot be made: " + SystemErrorText(error);
        return;
    }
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
