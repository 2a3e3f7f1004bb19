#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vesperkeep {

// One program for each settings file, across sessions and users, root's service and a user's
// tray program included: a lock on the settings file's folder on POSIX systems, which an
// editor's save by rename leaves in place, and a global mutex named after the file's full path
// on Windows. Held until the object goes. Programs with files in different folders run side by
// side.
class TSettingsFileClaim {
public:
    explicit TSettingsFileClaim(const std::string& fileName);
    ~TSettingsFileClaim();
    TSettingsFileClaim(const TSettingsFileClaim&) = delete;
    TSettingsFileClaim& operator=(const TSettingsFileClaim&) = delete;

    // True when another program already holds the claim on this same file.
    bool HeldElsewhere() const { return Elsewhere; }
    // The process that holds it, where the system tells.
    std::optional<long> Holder() const { return HolderId; }
    // Why the claim could not be made when nobody holds it, in the system's words; empty when
    // it was made or is held elsewhere. The program runs on without it.
    const std::string& Failure() const { return Reason; }
    // The file's full path, as the message names it.
    const std::string& Path() const { return FullPath; }

private:
    std::intptr_t Handle = -1;
    bool Elsewhere = false;
    std::optional<long> HolderId;
    std::string Reason;
    std::string FullPath;
};

} // namespace vesperkeep
