#include "Files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace vesperkeep {

std::string TSystemFiles::WorkingFolder() const {
    // getcwd with no buffer allocates one of the size the path needs (glibc).
    const std::unique_ptr<char, decltype(&free)> folder(getcwd(nullptr, 0), &free);
    return folder ? std::string(folder.get()) : std::string(".");
}

std::string TSystemFiles::FullPath(const std::string& path) const {
    if (!path.empty() && path.front() == '/')
        return path;
    return WorkingFolder() + "/" + path;
}

std::optional<std::uint64_t> TSystemFiles::FileSize(const std::string& path) const {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
}

std::string TSystemFiles::FolderOf(const std::string& path) const {
    const std::size_t last = path.rfind('/');
    if (last == std::string::npos)
        return WorkingFolder();
    return last == 0 ? std::string("/") : FullPath(path.substr(0, last));
}

TFolderWrite TSystemFiles::FolderWrite(const std::string& folder) const {
    // A new file needs the right to write in the folder and to go into it.
    constexpr int Wanted = W_OK | X_OK;
    struct stat status {};
    if (stat(folder.c_str(), &status) == 0) {
        if (!S_ISDIR(status.st_mode))
            return TFolderWrite::NotAFolder;
        return access(folder.c_str(), Wanted) == 0 ? TFolderWrite::Writable
                                                   : TFolderWrite::NotWritable;
    }
    if (errno != ENOENT)
        return errno == ENOTDIR ? TFolderWrite::CannotBeMade : TFolderWrite::NotWritable;
    // Missing: it can be made where the nearest folder above it that exists can be written.
    std::string above = folder;
    for (;;) {
        while (above.size() > 1 && above.back() == '/')
            above.pop_back();
        const std::size_t last = above.rfind('/');
        if (last == std::string::npos)
            return TFolderWrite::CannotBeMade;
        above.resize(last == 0 ? 1 : last);
        if (stat(above.c_str(), &status) == 0)
            return S_ISDIR(status.st_mode) && access(above.c_str(), Wanted) == 0
                       ? TFolderWrite::CanBeMade
                       : TFolderWrite::CannotBeMade;
        if (errno != ENOENT || above == "/")
            return TFolderWrite::CannotBeMade;
    }
}

TAccess TSystemFiles::Access(const std::string& path) const {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return errno == EACCES ? TAccess::Unreadable : TAccess::Missing;
    // A folder is packed by listing it and going into it.
    const int wanted = S_ISDIR(status.st_mode) ? R_OK | X_OK : R_OK;
    return access(path.c_str(), wanted) == 0 ? TAccess::Readable : TAccess::Unreadable;
}

} // namespace vesperkeep
