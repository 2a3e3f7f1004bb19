#include "Files.h"

#include "settings/OwnedHandleWindows.h"

#include <windows.h>

#include <vector>

namespace vesperkeep {

std::string TSystemFiles::WorkingFolder() const {
    const DWORD needed = GetCurrentDirectoryA(0, nullptr);
    std::vector<char> folder(needed + 1);
    const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(folder.size()), folder.data());
    return length > 0 && length < folder.size() ? std::string(folder.data(), length)
                                                : std::string(".");
}

std::string TSystemFiles::FullPath(const std::string& path) const {
    const DWORD needed = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return path;
    std::vector<char> full(needed + 1);
    const DWORD length =
        GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    return length > 0 && length < full.size() ? std::string(full.data(), length) : path;
}

std::optional<std::uint64_t> TSystemFiles::FileSize(const std::string& path) const {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

TAccess TSystemFiles::Access(const std::string& path) const {
    // Opened for reading as 7-Zip opens it; backup semantics let a folder be opened too. Others
    // may hold the file open meanwhile, as a running database does until the stop command.
    const TOwnedHandle file(CreateFileA(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file)
        return TAccess::Readable;
    switch (GetLastError()) {
    case ERROR_ACCESS_DENIED:
        return TAccess::Unreadable;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return TAccess::Missing;
    default:
        // Held open without sharing, or anything else: nothing this user's rights would mend.
        return TAccess::Readable;
    }
}

} // namespace vesperkeep
