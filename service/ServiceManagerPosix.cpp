#include "ServiceManager.h"

#include <systemd/sd-daemon.h>

#include <cstdint>

namespace vesperkeep {

namespace {

// systemd's notification socket, named by NOTIFY_SOCKET. Where the service runs outside systemd
// each message goes nowhere, and the service runs all the same.
class TSystemdManager final : public TServiceManager {
public:
    TSystemdManager() {
        std::uint64_t microseconds = 0;
        // Half the watchdog's time, so one late wake-up is not yet a missed one.
        if (sd_watchdog_enabled(0, &microseconds) > 0)
            Period = std::chrono::milliseconds(microseconds / 2000);
    }

    void Ready(const std::string& status) override {
        Shown = status;
        Notify("READY=1\nSTATUS=" + status);
    }
    void Status(const std::string& status) override {
        if (status == Shown)
            return;
        Shown = status;
        Notify("STATUS=" + status);
    }
    void Stopping(const std::string& status) override {
        Shown = status;
        Notify("STOPPING=1\nSTATUS=" + status);
    }
    std::chrono::milliseconds AlivePeriod() const override { return Period; }
    void Alive() override { Notify("WATCHDOG=1"); }

private:
    static void Notify(const std::string& state) { sd_notify(0, state.c_str()); }

    std::chrono::milliseconds Period{0};
    std::string Shown;
};

} // namespace

std::unique_ptr<TServiceManager> SystemServiceManager() {
    return std::make_unique<TSystemdManager>();
}

} // namespace vesperkeep
