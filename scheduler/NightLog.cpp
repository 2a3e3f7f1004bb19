/*
 * Gives every night event a severity and a fixed step name, and builds a record from an event, a
 * message and an archive path. The journal and event log back ends both read these: the severity
 * becomes a journal priority or an event log type, and the step name becomes the journal's
 * VESPERKEEP_STEP field. RecordStep fills only the text and archive fields of a TNightRecord and
 * leaves the exit code, signal, size, seconds, process ids and output tails empty.
 */
#include "NightLog.h"

#include <utility>

namespace vesperkeep {

// Each enumerator sits in exactly one of four groups. The group that is named last breaks out of
// the switch, so every path reaches a return. For example, ArchiveMade gives Notice, which the
// journal writes as priority 5 and the event log as an information record, and ArchiveFailed gives
// Error.
TSeverity SeverityOf(TNightEvent event) {
    switch (event) {
    case TNightEvent::Started:
    case TNightEvent::StopCommandStarted:
    case TNightEvent::StopCommandEnded:
    case TNightEvent::ArchiveStarted:
    case TNightEvent::PowerOffRequested:
    case TNightEvent::PowerOffPutOff:
    case TNightEvent::Ended:
    case TNightEvent::SessionEndHeld:
    case TNightEvent::ArchiveTestStarted:
    case TNightEvent::SpaceChecked:
        return TSeverity::Information;
    case TNightEvent::ArchiveMade:
    case TNightEvent::ArchiveTested:
        return TSeverity::Notice;
    case TNightEvent::NightCannotWork:
    case TNightEvent::AlreadyRunning:
    case TNightEvent::LimitedRights:
    case TNightEvent::ClaimFailed:
    case TNightEvent::StopCommandFailed:
    case TNightEvent::StopCommandStillRunning:
    case TNightEvent::ArchiveMadeWithWarnings:
    case TNightEvent::PowerOffRefused:
    case TNightEvent::ShutdownCheckFailed:
    case TNightEvent::BackupRefused:
    case TNightEvent::ArchiveStillRunning:
    case TNightEvent::EndedDuringBackup:
    case TNightEvent::PlainMessage:
    case TNightEvent::ServiceStopping:
    case TNightEvent::ArchiveNameTaken:
    case TNightEvent::SpaceUnknown:
    case TNightEvent::LastTestedArchiveOld:
    case TNightEvent::StateNotWritten:
        return TSeverity::Warning;
    // These cases break instead of returning. A value cast from a number that names no enumerator
    // also falls through to the final Error.
    case TNightEvent::SettingsNotRead:
    case TNightEvent::StopCommandNotStarted:
    case TNightEvent::ArchiverNotFound:
    case TNightEvent::ArchiveNotStarted:
    case TNightEvent::ArchiveFailed:
    case TNightEvent::BackupCheckFailed:
    case TNightEvent::ErrorMessage:
    case TNightEvent::SettingsRefused:
    case TNightEvent::ArchiveTestFailed:
    case TNightEvent::NotEnoughSpace:
    case TNightEvent::ArchiveNotNamed:
        // The break leads to the shared return below, so the switch needs no default. A compiler
        // can then still warn when a new enumerator is left out of every group.
        break;
    }
    return TSeverity::Error;
}

// Returns views of string literals, which stay valid for the whole run, so a caller may keep them.
// These texts are what journal filters match on, such as VESPERKEEP_STEP=archive-made, so changing
// one changes what an existing filter selects.
std::string_view StepName(TNightEvent event) {
    switch (event) {
    case TNightEvent::Started:
        return "started";
    case TNightEvent::NightCannotWork:
        return "night-cannot-work";
    case TNightEvent::AlreadyRunning:
        return "already-running";
    case TNightEvent::LimitedRights:
        return "limited-rights";
    case TNightEvent::SettingsNotRead:
        return "settings-not-read";
    case TNightEvent::ClaimFailed:
        return "claim-failed";
    case TNightEvent::StopCommandStarted:
        return "stop-command-started";
    case TNightEvent::StopCommandNotStarted:
        return "stop-command-not-started";
    case TNightEvent::StopCommandEnded:
        return "stop-command-ended";
    case TNightEvent::StopCommandFailed:
        return "stop-command-failed";
    case TNightEvent::StopCommandStillRunning:
        return "stop-command-still-running";
    case TNightEvent::ArchiveStarted:
        return "archive-started";
    case TNightEvent::ArchiverNotFound:
        return "archiver-not-found";
    case TNightEvent::ArchiveNotStarted:
        return "archive-not-started";
    case TNightEvent::ArchiveMade:
        return "archive-made";
    case TNightEvent::ArchiveMadeWithWarnings:
        return "archive-made-with-warnings";
    case TNightEvent::ArchiveFailed:
        return "archive-failed";
    case TNightEvent::PowerOffRequested:
        return "power-off-requested";
    case TNightEvent::PowerOffRefused:
        return "power-off-refused";
    case TNightEvent::SettingsRefused:
        return "settings-refused";
    case TNightEvent::PowerOffPutOff:
        return "power-off-put-off";
    case TNightEvent::BackupCheckFailed:
        return "backup-check-failed";
    case TNightEvent::ShutdownCheckFailed:
        return "shutdown-check-failed";
    case TNightEvent::BackupRefused:
        return "backup-refused";
    case TNightEvent::ArchiveStillRunning:
        return "archive-still-running";
    case TNightEvent::Ended:
        return "ended";
    case TNightEvent::EndedDuringBackup:
        return "ended-during-backup";
    case TNightEvent::SessionEndHeld:
        return "session-end-held";
    case TNightEvent::PlainMessage:
        return "plain-message";
    case TNightEvent::ErrorMessage:
        return "error-message";
    case TNightEvent::ServiceStopping:
        return "service-stopping";
    case TNightEvent::ArchiveTestStarted:
        return "archive-test-started";
    case TNightEvent::ArchiveTested:
        return "archive-tested";
    case TNightEvent::ArchiveTestFailed:
        return "archive-test-failed";
    case TNightEvent::ArchiveNameTaken:
        return "archive-name-taken";
    case TNightEvent::NotEnoughSpace:
        return "not-enough-space";
    case TNightEvent::SpaceChecked:
        return "space-checked";
    case TNightEvent::SpaceUnknown:
        return "space-unknown";
    case TNightEvent::LastTestedArchiveOld:
        return "last-tested-archive-old";
    case TNightEvent::StateNotWritten:
        return "state-not-written";
    case TNightEvent::ArchiveNotNamed:
        // ArchiveNotNamed breaks to the return below. That return also answers for any value
        // outside the enumeration.
        break;
    }
    return "archive-not-named";
}

// The message is moved into the record, and the archive path is copied. With the default empty
// archive, the journal leaves out VESPERKEEP_ARCHIVE and the event log gets an empty second
// string. All the optional fields stay unset, so the journal sends only the five fields that every
// record has.
void RecordStep(TNightLog& log, TNightEvent event, std::string message,
                const std::string& archive) {
    TNightRecord record;
    record.Event = event;
    record.Message = std::move(message);
    record.Archive = archive;
    log.Record(record);
}

} // namespace vesperkeep
