#include "NightLog.h"

#include "settings/OwnedHandleWindows.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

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

template <class T> std::string Shown(const std::optional<T>& value) {
    return value ? std::to_string(*value) : std::string();
}

// The record's insertion strings, always all of them, each in its place whatever the record
// holds, so a filter or a subscription finds a field by its number: %1 the whole message, %2
// the archive, %3 the exit code, %4 the signal, %5 the size in bytes, %6 the seconds, %7 the
// process ids (separated by blanks), %8 and %9 the last lines of the program's output and error
// output. win32/NightEvents.mc says the same.
std::array<std::string, 9> InsertionStrings(const TNightRecord& record) {
    std::string ids;
    for (const std::int64_t id : record.ProcessIds)
        ids += (ids.empty() ? "" : " ") + std::to_string(id);
    return {record.Message,
            record.Archive,
            Shown(record.ExitCode),
            Shown(record.Signal),
            Shown(record.Size),
            Shown(record.Seconds),
            ids,
            record.OutputTail,
            record.ErrorOutputTail};
}

// The user this program runs as, whom Event Viewer names beside each record. Empty where the
// token cannot be read: the records then go without a user.
std::vector<BYTE> CurrentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    const TOwnedHandle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size))
        return {};
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    std::vector<BYTE> copy(GetLengthSid(sid));
    if (!CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid))
        return {};
    return copy;
}

// The Application event log under the source "Vesperkeep": Event Viewer and Windows Event
// Forwarding show and filter the records by the step's event id and type. The whole message is
// the first string, so it reads in full even where the source's message file is not installed;
// the fields follow it.
class TEventLogNightLog final : public TNightLog {
public:
    TEventLogNightLog()
        : Source(RegisterEventSourceA(nullptr, "Vesperkeep")), UserSid(CurrentUserSid()) {}
    ~TEventLogNightLog() override {
        if (Source)
            DeregisterEventSource(Source);
    }
    TEventLogNightLog(const TEventLogNightLog&) = delete;
    TEventLogNightLog& operator=(const TEventLogNightLog&) = delete;

    void Record(const TNightRecord& record) override {
        if (!Source)
            return;
        const std::array<std::string, 9> texts = InsertionStrings(record);
        std::array<const char*, 9> strings{};
        for (std::size_t i = 0; i < texts.size(); ++i)
            strings[i] = texts[i].c_str();
        ReportEventA(Source, EventType(SeverityOf(record.Event)), 0,
                     static_cast<DWORD>(record.Event),
                     UserSid.empty() ? nullptr : const_cast<BYTE*>(UserSid.data()),
                     static_cast<WORD>(strings.size()), 0, strings.data(), nullptr);
    }

private:
    HANDLE Source;
    std::vector<BYTE> UserSid;
};

} // namespace

std::unique_ptr<TNightLog> SystemNightLog() {
    return std::make_unique<TEventLogNightLog>();
}

} // namespace vesperkeep
