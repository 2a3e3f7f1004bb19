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

TAccess TSystemFiles::Access(const std::string& path) const {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return errno == EACCES ? TAccess::Unreadable : TAccess::Missing;
    // A folder is packed by listing it and going into it.
    const int wanted = S_ISDIR(status.st_mode) ? R_OK | X_OK : R_OK;
    return access(path.c_str(), wanted) == 0 ? TAccess::Readable : TAccess::Unreadable;
}

} // namespace vesperkeep
