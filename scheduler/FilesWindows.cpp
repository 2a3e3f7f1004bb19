/*
 * Answers the schedule's file-system questions through the Win32 ANSI calls. Paths split at either
 * slash or backslash, and a drive's root keeps its separator. Write rights are learned by creating
 * a hidden probe file or folder named after the process id. Whole files are written to a .new
 * sibling, flushed, then moved over the target. Missing folders are judged, and free space found,
 * by walking up to the nearest folder that exists.
 */
#include "Files.h"

#include "settings/FullPathName.h"
#include "settings/OwnedHandleWindows.h"
#include "settings/SystemErrorText.h"

#include <windows.h>

#include <string>
#include <vector>

namespace vesperkeep {

namespace {

// Example: "C:\a\b" gives "C:\a", "C:\x" gives "C:\", and "name" gives "."; "C:\" itself gives
// "C:\" again, which lets callers stop once the parent equals the path.
std::string ParentFolder(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    if (separator == std::string::npos)
        return ".";
    // A drive's root keeps its separator: the parent of C:\x is C:\.
    if (separator == 2 && path[1] == ':')
        return path.substr(0, 3);
    return path.substr(0, separator);
}

// Recurses before creating, so folders are made from the top down, stopping at a path that is its
// own parent, such as C:\. An existing non-folder anywhere fails the chain. ERROR_ALREADY_EXISTS
// covers another process making the same folder in between.
bool MakeFolders(const std::string& folder) {
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const std::string parent = ParentFolder(folder);
    if (parent != folder && !MakeFolders(parent))
        return false;
    return CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// Closes a search handle with FindClose when it leaves scope, skipping the invalid value a failed
// search returns; copies are deleted so the handle is closed once.
class TFindHandle {
public:
    explicit TFindHandle(HANDLE handle) : Handle(handle) {}
    ~TFindHandle() {
        if (Handle != INVALID_HANDLE_VALUE)
            FindClose(Handle);
    }
    TFindHandle(const TFindHandle&) = delete;
    TFindHandle& operator=(const TFindHandle&) = delete;
    HANDLE Get() const { return Handle; }

private:
    HANDLE Handle;
};

} // namespace

// The first call returns the size needed, counting the null; the second returns the length without
// it, so only a length below the buffer size means the path fitted. Otherwise, as when the call
// fails, "." is returned.
std::string TSystemFiles::WorkingFolder() const {
    const DWORD needed = GetCurrentDirectoryA(0, nullptr);
    std::vector<char> folder(needed + 1);
    const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(folder.size()), folder.data());
    return length > 0 && length < folder.size() ? std::string(folder.data(), length)
                                                : std::string(".");
}

std::string TSystemFiles::FullPath(const std::string& path) const {
    return FullPathName(path);
}

// Folders give nothing, as do paths that cannot be looked up. The halves join: high 1 and low 0
// give 4294967296 bytes.
std::optional<std::uint64_t> TSystemFiles::FileSize(const std::string& path) const {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Example: "D:\x.7z" keeps "D:\" before it is made absolute.
std::string TSystemFiles::FolderOf(const std::string& path) const {
    const std::size_t last = path.find_last_of("/\\");
    if (last == std::string::npos)
        return WorkingFolder();
    // Up to and with the separator, so a drive's root stays one (D:\).
    return FullPath(path.substr(0, last + 1));
}

namespace {

// Either code means something on the way is absent: the last name, or a folder before it.
bool Missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Only these errors count as a refusal; the callers take any other failure as allowed.
bool Refused(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ||
           error == ERROR_NETWORK_ACCESS_DENIED;
}

std::string WithSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    return folder;
}

// Two copies running at once have different process ids, so their probes never share a name.
std::string CheckName() {
    return "vesperkeep-check-" + std::to_string(GetCurrentProcessId()) + ".tmp";
}

// The one way to learn what this user may do in a folder that holds for every kind of folder,
// a network share's own rights included: try it. The file goes when its handle closes.
bool CanMakeFileIn(const std::string& folder) {
    // CREATE_NEW never opens a file that is already there; a name already taken is not a refusal,
    // so the folder still counts as writable.
    const TOwnedHandle file(CreateFileA(
        (WithSeparator(folder) + CheckName()).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return file || !Refused(GetLastError());
}

bool CanMakeFolderIn(const std::string& folder) {
    const std::string check = WithSeparator(folder) + CheckName();
    // The probe folder is empty, so it can be removed at once.
    if (CreateDirectoryA(check.c_str(), nullptr)) {
        RemoveDirectoryA(check.c_str());
        return true;
    }
    return !Refused(GetLastError());
}

} // namespace

TFolderWrite TSystemFiles::FolderWrite(const std::string& folder) const {
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return TFolderWrite::NotAFolder;
        return CanMakeFileIn(folder) ? TFolderWrite::Writable : TFolderWrite::NotWritable;
    }
    // Any error other than missing, such as being refused a look, is reported as not writable.
    if (!Missing(GetLastError()))
        return TFolderWrite::NotWritable;
    // Missing: it can be made where the nearest folder above it that exists lets this user
    // make one.
    std::string above = folder;
    // Example: for "E:\a\b\c" with only E:\a present, "E:\a\b" is found missing, then "E:\a"
    // exists, and a probe folder made there decides CanBeMade.
    for (;;) {
        while (!above.empty() && (above.back() == '\\' || above.back() == '/'))
            above.pop_back();
        const std::size_t last = above.find_last_of("/\\");
        if (last == std::string::npos)
            return TFolderWrite::CannotBeMade;
        // Asked without a separator at the end, which would let a file pass for a folder;
        // only a drive's root keeps its own (D:\).
        above.resize(last);
        // Cutting "D:\x" at its separator leaves "D:", which names that drive's current folder
        // rather than its root, so the separator goes back.
        if (!above.empty() && above.back() == ':')
            above += '\\';
        const DWORD found = GetFileAttributesA(above.c_str());
        if (found != INVALID_FILE_ATTRIBUTES)
            return (found & FILE_ATTRIBUTE_DIRECTORY) && CanMakeFolderIn(above)
                       ? TFolderWrite::CanBeMade
                       : TFolderWrite::CannotBeMade;
        // Any error other than missing ends the walk; so does a name with no separator left, such
        // as "D:" once "D:\" is found missing and loses its own.
        if (!Missing(GetLastError()))
            return TFolderWrite::CannotBeMade;
    }
}

TAccess TSystemFiles::Access(const std::string& path) const {
    // Opened for reading as 7-Zip opens it; backup semantics let a folder be opened too. Others
    // may hold the file open meanwhile, as a running database does until the stop command.
    const TOwnedHandle file(CreateFileA(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file)
        return TAccess::Readable;
    // Only an access denial counts as unreadable.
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

// Walks up from the full path until the call succeeds, so a "D:\new\sub" not yet made reports the
// space of the nearest folder above it that exists. It gives nothing on any other error, or once
// ParentFolder returns the path unchanged at a drive's root. The figure is what this caller may
// use, which quotas can make smaller than the disk's free space.
std::optional<std::uint64_t> TSystemFiles::FreeSpace(const std::string& path) const {
    std::string folder = FullPath(path);
    ULARGE_INTEGER available{};
    while (!GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr)) {
        const DWORD error = GetLastError();
        const std::string parent = ParentFolder(folder);
        if ((error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) || parent == folder)
            return std::nullopt;
        folder = parent;
    }
    return available.QuadPart;
}

// FindFirstFileA already yields the first entry, so the body runs before FindNextFileA; a continue
// jumps to the loop condition, so skipping "." and ".." still moves the search on.
std::vector<TFolderEntry> TSystemFiles::FolderEntries(const std::string& folder) const {
    std::vector<TFolderEntry> files;
    WIN32_FIND_DATAA found{};
    const TFindHandle search(FindFirstFileA((folder + "\\*").c_str(), &found));
    if (search.Get() == INVALID_HANDLE_VALUE)
        return files;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        files.push_back({name, isFolder,
                         isFolder ? 0
                                  : (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) |
                                        found.nFileSizeLow});
    } while (FindNextFileA(search.Get(), &found));
    return files;
}

std::optional<std::string> TSystemFiles::RenameWithoutReplacing(const std::string& from,
                                                                const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails where the name is taken.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
        return std::nullopt;
    return SystemErrorText(GetLastError());
}

// Reads 4096-byte pieces until ReadFile reports zero bytes at the file's end or a read fails.
std::optional<std::string> TSystemFiles::ReadSmallFile(const std::string& path) const {
    const TOwnedHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(file.Get(), buffer, sizeof buffer, &count, nullptr) && count > 0)
        text.append(buffer, count);
    return text;
}

std::optional<std::string> TSystemFiles::WriteWholeFile(const std::string& path,
                                                        const std::string& text) {
    const std::string folder = ParentFolder(path);
    if (!MakeFolders(folder))
        return "cannot make the folder " + folder + ": " + SystemErrorText(GetLastError());
    const std::string written = path + ".new";
    {
        // CREATE_ALWAYS empties any .new file already there; without sharing, no one else opens it
        // while it is written.
        const TOwnedHandle file(CreateFileA(written.c_str(), GENERIC_WRITE, 0, nullptr,
                                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file)
            return SystemErrorText(GetLastError());
        DWORD count = 0;
        // One WriteFile call; a count short of the text counts as failure, and FlushFileBuffers
        // puts the data on the disk before the move, so a power-off right after it leaves a whole
        // file.
        if (!WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &count, nullptr) ||
            count != text.size() || !FlushFileBuffers(file.Get())) {
            const DWORD error = GetLastError();
            DeleteFileA(written.c_str());
            return SystemErrorText(error);
        }
    }
    // The handle, opened without sharing, closed at the end of the block above, so the file can
    // now be moved; replacing puts the new file over the old in one step.
    if (!MoveFileExA(written.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileA(written.c_str());
        return SystemErrorText(error);
    }
    return std::nullopt;
}

// GetEnvironmentVariableA returns the length without the null when the value fits, the size needed
// when it does not, and 0 when unset, so only a length between 0 and the buffer size is used;
// otherwise C:\ProgramData stands in.
std::string TSystemFiles::StateFolder() const {
    char programData[MAX_PATH + 1] = {};
    const DWORD length = GetEnvironmentVariableA("ProgramData", programData, sizeof programData);
    const std::string base =
        length > 0 && length < sizeof programData ? programData : "C:\\ProgramData";
    return base + "\\Vesperkeep\\state";
}

} // namespace vesperkeep
