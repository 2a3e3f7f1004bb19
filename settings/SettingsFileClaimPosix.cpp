#include "SettingsFileClaim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace vesperkeep {

// The lock is on the file itself, so every path to it, a link or another user's view included,
// meets the same lock; it goes with the descriptor, however the program ends.
TSettingsFileClaim::TSettingsFileClaim(const std::string& fileName) {
    const std::unique_ptr<char, decltype(&free)> resolved(realpath(fileName.c_str(), nullptr),
                                                          &free);
    FullPath = resolved ? std::string(resolved.get()) : fileName;
    const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    int locked = 0;
    do
        locked = flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        Elsewhere = errno == EWOULDBLOCK;
        close(fd);
        return;
    }
    Handle = fd;
}

TSettingsFileClaim::~TSettingsFileClaim() {
    if (Handle >= 0)
        close(static_cast<int>(Handle));
}

} // namespace vesperkeep
