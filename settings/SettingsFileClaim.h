#pragma once

#include <cstdint>
#include <string>

namespace vesperkeep {

// One program for each settings file, across sessions and users: a lock on the file itself on
// POSIX systems, a global mutex named after the file's full path on Windows. Held until the
// object goes. Programs with different files run side by side.
class TSettingsFileClaim {
public:
    // Claims the file; a file that cannot be opened is not claimed, and the load then reports it.
    explicit TSettingsFileClaim(const std::string& fileName);
    ~TSettingsFileClaim();
    TSettingsFileClaim(const TSettingsFileClaim&) = delete;
    TSettingsFileClaim& operator=(const TSettingsFileClaim&) = delete;

    // True when another program already holds the claim on this same file.
    bool HeldElsewhere() const { return Elsewhere; }
    // The file's full path, as the message names it.
    const std::string& Path() const { return FullPath; }

private:
    std::intptr_t Handle = -1;
    bool Elsewhere = false;
    std::string FullPath;
};

} // namespace vesperkeep
