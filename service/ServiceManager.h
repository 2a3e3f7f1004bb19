#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace vesperkeep {

// What the system's service manager is told of the service: systemd through sd_notify on Linux,
// the Service Control Manager on Windows.
class TServiceManager {
public:
    virtual ~TServiceManager() = default;

    // The settings are loaded and the timers run.
    virtual void Ready(const std::string& status) = 0;
    // The one line shown beside the service; said again only when it changes.
    virtual void Status(const std::string& status) = 0;
    // The service is ending and records its end meanwhile.
    virtual void Stopping(const std::string& status) = 0;

    // How often the event loop must say it is alive, or zero when no one watches.
    virtual std::chrono::milliseconds AlivePeriod() const = 0;
    virtual void Alive() = 0;
};

// systemd's, for the service on Linux. The Windows service is handed its run by the Service
// Control Manager and makes its manager from that (ServiceControlManager).
std::unique_ptr<TServiceManager> SystemServiceManager();

} // namespace vesperkeep
