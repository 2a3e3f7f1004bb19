#include "EventTimer.h"

#include <glib.h>

#include <utility>

namespace vesperkeep {

namespace {

// A GLib timeout source on the default main context, which the service's main loop runs and
// where the started programs' ends are reported too.
class TGLibTimer final : public TEventTimer {
public:
    TGLibTimer(std::chrono::milliseconds period, std::function<void()> fired)
        : Period(period), Fired(std::move(fired)) {}
    ~TGLibTimer() override { Stop(); }
    TGLibTimer(const TGLibTimer&) = delete;
    TGLibTimer& operator=(const TGLibTimer&) = delete;

    void Start() override {
        Stop();
        Source = g_timeout_source_new(static_cast<guint>(Period.count()));
        g_source_set_callback(Source, &TGLibTimer::Fire, this, nullptr);
        g_source_attach(Source, nullptr);
    }

    void Stop() override {
        if (!Source)
            return;
        // Destroyed while it is being dispatched, GLib drops it once the callback returns.
        g_source_destroy(Source);
        g_source_unref(std::exchange(Source, nullptr));
    }

private:
    static gboolean Fire(gpointer data) {
        static_cast<TGLibTimer*>(data)->Fired();
        return G_SOURCE_CONTINUE;
    }

    std::chrono::milliseconds Period;
    std::function<void()> Fired;
    GSource* Source = nullptr;
};

class TGLibTimers final : public TEventTimers {
public:
    std::unique_ptr<TEventTimer> NewTimer(std::chrono::milliseconds period,
                                          std::function<void()> fired) override {
        return std::make_unique<TGLibTimer>(period, std::move(fired));
    }
};

} // namespace

std::unique_ptr<TEventTimers> SystemEventTimers() {
    return std::make_unique<TGLibTimers>();
}

} // namespace vesperkeep
