#include "ServiceControlWindows.h"
#include "ServiceManager.h"

#include <stdexcept>

namespace vesperkeep {

namespace {

class TControlManager final : public TServiceManager {
public:
    explicit TControlManager(TServiceRun& run) : Run(run) {}

    void Ready(const std::string&) override { Run.ReportRunning(); }
    void Status(const std::string&) override {}
    void Stopping(const std::string&) override { Run.ReportStopping(); }
    std::chrono::milliseconds AlivePeriod() const override { return {}; }
    void Alive() override {}

private:
    TServiceRun& Run;
};

} // namespace

std::unique_ptr<TServiceManager> ServiceControlManager(TServiceRun& run) {
    return std::make_unique<TControlManager>(run);
}

std::unique_ptr<TServiceManager> SystemServiceManager() {
    TServiceRun* run = CurrentServiceRun();
    if (!run)
        throw std::logic_error("Not started by the Service Control Manager");
    return ServiceControlManager(*run);
}

} // namespace vesperkeep
