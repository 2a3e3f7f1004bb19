#include "SettingsFileClaim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace vesperkeep {

namespace {

std::string FullPathOf(const std::string& fileName) {
    const std::unique_ptr<char, decltype(&free)> resolved(realpath(fileName.c_str(), nullptr),
                                                          &free);
    if (resolved)
        return resolved.get();
    if (!fileName.empty() && fileName.front() == '/')
        return fileName;
    const std::unique_ptr<char, decltype(&free)> folder(getcwd(nullptr, 0), &free);
    return folder ? std::string(folder.get()) + "/" + fileName : fileName;
}

std::string FolderOf(const std::string& fullPath) {
    const std::size_t last = fullPath.rfind('/');
    if (last == std::string::npos)
        return ".";
    return last == 0 ? std::string("/") : fullPath.substr(0, last);
}

// The kernel lists every lock in /proc/locks with the process that took it and the file's
// device and inode: "1: FLOCK  ADVISORY  WRITE 812 fe:01:1835009 0 EOF". Lines of waiters
// ("1: -> FLOCK ...") name no holder.
std::optional<long> FlockHolder(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0)
        return std::nullopt;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string number, kind, mode, access, device;
        long pid = 0;
        if (!(words >> number >> kind >> mode >> access >> pid >> device) || kind != "FLOCK")
            continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(device.c_str(), "%x:%x:%llu", &major, &minor, &inode) == 3 &&
            major == major(status.st_dev) && minor == minor(status.st_dev) &&
            inode == status.st_ino)
            return pid;
    }
    return std::nullopt;
}

} // namespace

// The lock is on the folder that holds the file, found through every link to the file: an
// editor that saves by writing a new file and renaming it over the old one replaces the file
// but not the folder, and root's service and a user's program on the same folder meet the same
// lock. It goes with the descriptor, however the program ends.
TSettingsFileClaim::TSettingsFileClaim(const std::string& fileName)
    : FullPath(FullPathOf(fileName)) {
    const std::string folder = FolderOf(FullPath);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        Reason = "the settings folder " + folder + " cannot be opened: " + std::strerror(errno);
        return;
    }
    int locked = 0;
    do
        locked = flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked == 0) {
        Handle = fd;
        return;
    }
    // A network file system may refuse the lock outright (NFS takes a folder's lock for one
    // that needs writing): that is no sign of another program.
    if (errno == EWOULDBLOCK) {
        Elsewhere = true;
        HolderId = FlockHolder(fd);
    } else {
        Reason = "the settings folder " + folder + " cannot be locked: " + std::strerror(errno);
    }
    close(fd);
}

TSettingsFileClaim::~TSettingsFileClaim() {
    if (Handle >= 0)
        close(static_cast<int>(Handle));
}

} // namespace vesperkeep
