#include "Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace vesperkeep {

namespace {

std::string SystemWords(int error) {
    return std::strerror(error);
}

std::string ParentFolder(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes `folder` and the folders above it that are missing; only this user may enter the new
// ones, since what they hold tells when the backups ran.
bool MakeFolders(const std::string& folder) {
    struct stat status {};
    if (stat(folder.c_str(), &status) == 0)
        return S_ISDIR(status.st_mode);
    if (folder != ParentFolder(folder) && !MakeFolders(ParentFolder(folder)))
        return false;
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

struct TFolderListingCloser {
    void operator()(DIR* listing) const { closedir(listing); }
};

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

} // namespace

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
    if (path.find('/') == std::string::npos)
        return WorkingFolder();
    return FullPath(ParentFolder(path));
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

std::optional<std::uint64_t> TSystemFiles::FreeSpace(const std::string& path) const {
    std::string folder = FullPath(path);
    struct statvfs space {};
    while (statvfs(folder.c_str(), &space) != 0) {
        if (errno != ENOENT || folder == "/")
            return std::nullopt;
        folder = ParentFolder(folder);
    }
    return static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
}

std::vector<TFolderEntry> TSystemFiles::FolderEntries(const std::string& folder) const {
    std::vector<TFolderEntry> files;
    const std::unique_ptr<DIR, TFolderListingCloser> listing(opendir(folder.c_str()));
    if (!listing)
        return files;
    while (const dirent* entry = readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat status {};
        const bool known = stat((folder + "/" + name).c_str(), &status) == 0;
        const bool isFolder = known && S_ISDIR(status.st_mode);
        const bool isFile = known && S_ISREG(status.st_mode);
        files.push_back({name, isFolder, isFile ? static_cast<std::uint64_t>(status.st_size) : 0});
    }
    return files;
}

std::optional<std::string> TSystemFiles::RenameWithoutReplacing(const std::string& from,
                                                                const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return std::nullopt;
    if (errno != EINVAL && errno != ENOSYS)
        return SystemWords(errno);
    // A file system that cannot refuse the replacement itself: a second link fails where the
    // name is taken, and the old name is dropped once the new one holds the file.
    if (link(from.c_str(), to.c_str()) != 0)
        return SystemWords(errno);
    if (unlink(from.c_str()) != 0)
        return SystemWords(errno);
    return std::nullopt;
}

std::optional<std::string> TSystemFiles::ReadSmallFile(const std::string& path) const {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad())
        return std::nullopt;
    return text.str();
}

std::optional<std::string> TSystemFiles::WriteWholeFile(const std::string& path,
                                                        const std::string& text) {
    const std::string folder = ParentFolder(path);
    if (!MakeFolders(folder))
        return "cannot make the folder " + folder + ": " + SystemWords(errno);
    const std::string written = path + ".new";
    {
        const int descriptor =
            open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (descriptor < 0)
            return SystemWords(errno);
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t count = write(descriptor, text.data() + done, text.size() - done);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0) {
                const int error = errno;
                close(descriptor);
                unlink(written.c_str());
                return SystemWords(error);
            }
            done += static_cast<std::size_t>(count);
        }
        // On the disk before the rename, so a power-off right after it leaves a whole file.
        const bool synced = fsync(descriptor) == 0;
        const int syncError = errno;
        if (close(descriptor) != 0 || !synced) {
            const int error = synced ? errno : syncError;
            unlink(written.c_str());
            return SystemWords(error);
        }
    }
    if (rename(written.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(written.c_str());
        return SystemWords(error);
    }
    return std::nullopt;
}

std::string TSystemFiles::StateFolder() const {
    // systemd may list several folders, separated by colons, when a unit names several.
    const std::string stateDirectory = Environment("STATE_DIRECTORY");
    if (!stateDirectory.empty())
        return stateDirectory.substr(0, stateDirectory.find(':'));
    const std::string stateHome = Environment("XDG_STATE_HOME");
    // The base directory rules ignore a relative path.
    if (!stateHome.empty() && stateHome.front() == '/')
        return stateHome + "/vesperkeep";
    std::string home = Environment("HOME");
    if (home.empty()) {
        const passwd* user = getpwuid(getuid());
        home = user && user->pw_dir ? user->pw_dir : "";
    }
    return home + "/.local/state/vesperkeep";
}

} // namespace vesperkeep
