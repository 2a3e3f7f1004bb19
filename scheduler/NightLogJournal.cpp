#include "NightLog.h"

#include <sys/stat.h>
#include <systemd/sd-journal.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vesperkeep {

namespace {

int JournalPriority(TSeverity severity) {
    switch (severity) {
    case TSeverity::Information:
        return 6; // LOG_INFO
    case TSeverity::Notice:
        return 5; // LOG_NOTICE
    case TSeverity::Warning:
        return 4; // LOG_WARNING
    case TSeverity::Error:
        break;
    }
    return 3; // LOG_ERR
}

// libsystemd drops a record and reports success where no journal socket exists, so only a socket
// that is there is given the record; one that nobody listens on makes the send fail.
bool JournalSocketExists() {
    struct stat status {};
    return stat("/run/systemd/journal/socket", &status) == 0 && S_ISSOCK(status.st_mode);
}

// The records go to the systemd journal with fields of their own, which `journalctl -t vesperkeep`
// shows and `VESPERKEEP_STEP=archive-made` selects. Where there is no journal to take them, the
// same lines go to standard error.
class TJournalNightLog final : public TNightLog {
public:
    void Record(const TNightRecord& record) override {
        std::vector<std::string> fields{
            "MESSAGE=" + record.Message,
            "PRIORITY=" + std::to_string(JournalPriority(SeverityOf(record.Event))),
            "SYSLOG_IDENTIFIER=vesperkeep",
            "VESPERKEEP_STEP=" + std::string(StepName(record.Event)),
            "VESPERKEEP_EVENT_ID=" + std::to_string(static_cast<unsigned>(record.Event))};
        if (record.ExitCode)
            fields.push_back("VESPERKEEP_EXIT_CODE=" + std::to_string(*record.ExitCode));
        if (record.Signal)
            fields.push_back("VESPERKEEP_SIGNAL=" + std::to_string(*record.Signal));
        if (!record.Archive.empty())
            fields.push_back("VESPERKEEP_ARCHIVE=" + record.Archive);
        if (record.Size)
            fields.push_back("VESPERKEEP_SIZE=" + std::to_string(*record.Size));
        if (record.Seconds)
            fields.push_back("VESPERKEEP_SECONDS=" + std::to_string(*record.Seconds));
        // The journal takes a field more than once: each program's id matches on its own.
        for (const std::int64_t id : record.ProcessIds)
            fields.push_back("VESPERKEEP_PID=" + std::to_string(id));
        if (!record.OutputTail.empty())
            fields.push_back("VESPERKEEP_OUTPUT=" + record.OutputTail);
        if (!record.ErrorOutputTail.empty())
            fields.push_back("VESPERKEEP_ERROR_OUTPUT=" + record.ErrorOutputTail);
        std::vector<iovec> parts;
        for (std::string& field : fields)
            parts.push_back({field.data(), field.size()});
        if (JournalSocketExists() &&
            sd_journal_sendv(parts.data(), static_cast<int>(parts.size())) >= 0)
            return;
        std::fprintf(stderr, "vesperkeep: %s\n", record.Message.c_str());
        std::fflush(stderr);
    }
};

} // namespace

std::unique_ptr<TNightLog> SystemNightLog() {
    return std::make_unique<TJournalNightLog>();
}

} // namespace vesperkeep
