#include "NightLog.h"

#include <windows.h>

namespace vesperkeep {

namespace {

WORD EventType(TSeverity severity) {
    switch (severity) {
    case TSeverity::Information:
    case TSeverity::Notice:
        // The event log has no notice: a made archive is good news.
        return EVENTLOG_INFORMATION_TYPE;
    case TSeverity::Warning:
        return EVENTLOG_WARNING_TYPE;
    case TSeverity::Error:
        break;
    }
    return EVENTLOG_ERROR_TYPE;
}

// The Application event log under the source "Vesperkeep": Event Viewer and Windows Event
// Forwarding show and filter the records by the step's event id and type. The whole message is
// the one string, so it reads in full even where the source's message file is not installed.
class TEventLogNightLog final : public TNightLog {
public:
    TEventLogNightLog() : Source(RegisterEventSourceA(nullptr, "Vesperkeep")) {}
    ~TEventLogNightLog() override {
        if (Source)
            DeregisterEventSource(Source);
    }
    TEventLogNightLog(const TEventLogNightLog&) = delete;
    TEventLogNightLog& operator=(const TEventLogNightLog&) = delete;

    void Record(const TNightRecord& record) override {
        if (!Source)
            return;
        const char* strings[] = {record.Message.c_str()};
        ReportEventA(Source, EventType(SeverityOf(record.Event)), 0,
                     static_cast<DWORD>(record.Event), nullptr, 1, 0, strings, nullptr);
    }

private:
    HANDLE Source;
};

} // namespace

std::unique_ptr<TNightLog> SystemNightLog() {
    return std::make_unique<TEventLogNightLog>();
}

} // namespace vesperkeep
