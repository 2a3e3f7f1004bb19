#include "ServiceControlWindows.h"
#include "ServiceManager.h"

namespace vesperkeep {

namespace {

class TControlManager final : public TServiceManager {
public:
    explicit TControlManager(TServiceRun& run) : Run(run) {}

    void Ready(const std::string&) override { Run.ReportRunning(); }
    void Status(const std::string&) override {}
    void Stopping(const std::string&) override { Run.ReportStopping(); }
    // The manager watches no event loop; the beat only moves a stop's step count on.
    std::chrono::milliseconds AlivePeriod() const override { return std::chrono::seconds(10); }
    void Alive() override { Run.KeepStopping(); }

private:
    TServiceRun& Run;
};

} // namespace

std::unique_ptr<TServiceManager> ServiceControlManager(TServiceRun& run) {
    return std::make_unique<TControlManager>(run);
}

} // namespace vesperkeep
