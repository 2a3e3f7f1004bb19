#pragma once

#include "Fakes.h"
#include "TempDir.h"
#include "service/ServiceMain.h"
#include "window/HandlerErrors.h"
#include "window/MessageKind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesperkeep::test {

// Timers the test fires itself; each remembers whether it runs and how often it was started.
class TFakeTimers final : public TEventTimers {
public:
    class TTimer final : public TEventTimer {
    public:
        TTimer(TFakeTimers& maker, std::chrono::milliseconds period, std::function<void()> fired)
            : Maker(maker), Period(period), Fired(std::move(fired)) {}
        TTimer(const TTimer&) = delete;
        TTimer& operator=(const TTimer&) = delete;
        // What a test asks of a timer that is gone is kept by its maker.
        ~TTimer() override {
            ++Maker.Ended;
            if (Running)
                ++Maker.EndedRunning;
        }
        void Start() override {
            Running = true;
            ++Starts;
        }
        void Stop() override { Running = false; }

        TFakeTimers& Maker;
        std::chrono::milliseconds Period;
        std::function<void()> Fired;
        bool Running = false;
        int Starts = 0;
    };

    // In the order they were made: Timer1 to Timer4.
    std::vector<TTimer*> Made;
    // Timers that have gone, and those of them that were still running then.
    int Ended = 0;
    int EndedRunning = 0;

    std::unique_ptr<TEventTimer> NewTimer(std::chrono::milliseconds period,
                                          std::function<void()> fired) override {
        auto timer = std::make_unique<TTimer>(*this, period, std::move(fired));
        Made.push_back(timer.get());
        return timer;
    }
    TTimer& Of(TTimerId timer) const { return *Made.at(static_cast<std::size_t>(timer)); }
};

// The windowless front end over fakes, in a temporary working folder of its own.
struct TServiceDriver {
    TTempDir Folder;
    TWorkingDirectory InFolder{Folder.Path()};
    TFakeServices Fakes;
    TFakeTimers Timers;
    std::unique_ptr<TServiceMain> Main;

    void Open(const std::optional<std::string>& settings) {
        if (settings)
            Folder.Write("dbbkcfg.txt", *settings);
        Main.reset();
        Timers.Made.clear();
        Main = std::make_unique<TServiceMain>(Fakes.Services(), Timers);
        Main->Start();
    }
    void Fire(TTimerId timer) { Timers.Of(timer).Fired(); }
    bool TimerOn(TTimerId timer) const {
        const bool running = Timers.Of(timer).Running;
        EXPECT_EQ(running, Main->TimerEnabled(timer));
        return running;
    }
    std::chrono::milliseconds Period(TTimerId timer) const { return Timers.Of(timer).Period; }

    // A box's record, or a record of the night's own that says the same, at warning or worse.
    bool Told(TMessageKind kind, const std::string& text) const {
        const TNightEvent boxEvent =
            kind == TMessageKind::Plain ? TNightEvent::PlainMessage : TNightEvent::ErrorMessage;
        const auto& records = Fakes.Log.Records;
        return std::any_of(records.begin(), records.end(), [&](const TNightRecord& record) {
            if (record.Event == boxEvent)
                return record.Message == text;
            return kind == TMessageKind::Error && SeverityOf(record.Event) >= TSeverity::Warning &&
                   ErrorText(record.Message) == text;
        });
    }
    // What `journalctl -p warning` would show.
    int ToldCount() const {
        const auto& records = Fakes.Log.Records;
        return static_cast<int>(std::count_if(records.begin(), records.end(), [](const auto& r) {
            return SeverityOf(r.Event) >= TSeverity::Warning;
        }));
    }
};

} // namespace vesperkeep::test
