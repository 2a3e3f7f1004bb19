/*
 * Builds the service's one-line status from the night's records and the schedule fields. Seen is
 * fed each record as it is written: a record that ends the archive clears Tonight and becomes
 * LastNight with its moment, a start record sets Tonight, and NightCannotWork sets a flag. Text
 * always gives last night's end and puts what runs now before it; only when nothing runs does it
 * add the next backup, worked out from Timer3, Edit1 and Edit6, and the start check's finding.
 */
#include "NightStatus.h"

#include <cstdio>
#include <string_view>

namespace vesperkeep {

namespace {

// The backup starts at the first check in the two minutes from the backup time.
constexpr std::int64_t BackupWindowMilliseconds = 2 * 60'000;

std::string ClockText(TTimeOfDay time) {
    // Hours wrap with % 24: 90061000 ms is 25:01:01 and prints as 01:01:01.
    const std::int64_t seconds = ToMilliseconds(time) / 1000;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600 % 24),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}

// "2026-12-14 01:00:37", as the status and the records write a moment.
std::string MomentText(const TLocalDate& date, TTimeOfDay time) {
    // The modulo cuts each part to its printed width, so the eleven characters and the terminator
    // always fit the buffer.
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d ", date.Year % 10000, date.Month % 100,
                  date.Day % 100);
    return text + ClockText(time);
}

// A record's text without its closing full stop, so it can stand inside a sentence; the first
// line alone, since the service manager shows one.
std::string Clause(std::string_view message) {
    // With no newline, find returns npos and substr keeps the whole text; "Done.\nmore" becomes
    // "Done".
    message = message.substr(0, message.find('\n'));
    if (!message.empty() && message.back() == '.')
        message.remove_suffix(1);
    return std::string(message);
}

std::string NextBackup(const TScheduleWindow& window, const TRegionalSettings& regional,
                       TTimeOfDay now) {
    // Timer3 switched off is read as this run's backup being spent.
    if (!window.TimerEnabled(TTimerId::Timer3))
        return "no further backup until the service starts again (one backup each start)";
    const std::string backupText = window.FieldText(TField::Edit1);
    TTimeOfDay backupTime = 0;
    try {
        backupTime = ParseTimeOfDay(backupText, regional);
    } catch (const std::exception&) {
        // The text is quoted as the field holds it, so the operator sees what failed to parse.
        return "no backup, for line 4 holds no valid time ('" + backupText + "')";
    }
    if (window.FieldText(TField::Edit6).empty())
        return "no backup, for line 1 (the stop command) is empty";
    // The backup still counts as today until two minutes past its time: for 01:00, 01:01:30 gives
    // 3690000 < 3720000, today; 01:02:00 gives 3720000, not less, so tomorrow.
    const bool today = ToMilliseconds(now) < ToMilliseconds(backupTime) + BackupWindowMilliseconds;
    return std::string("backup ") + (today ? "today" : "tomorrow") + " at " + ClockText(backupTime);
}

} // namespace

bool EndsTheArchive(TNightEvent event) {
    switch (event) {
    // A written archive ends the night only once its test has named it, or kept it apart.
    case TNightEvent::ArchiverNotFound:
    case TNightEvent::ArchiveNotStarted:
    case TNightEvent::ArchiveFailed:
    case TNightEvent::ArchiveTested:
    case TNightEvent::ArchiveTestFailed:
    case TNightEvent::ArchiveNotNamed:
    case TNightEvent::NotEnoughSpace:
        return true;
    default:
        return false;
    }
}

void TNightStatus::Seen(const TNightRecord& record, const TLocalDate& date, TTimeOfDay time) {
    // An ending record closes the line even when no start record set Tonight.
    if (EndsTheArchive(record.Event)) {
        Tonight.clear();
        LastNight = Clause(record.Message) + " (" + MomentText(date, time) + ")";
        return;
    }
    switch (record.Event) {
    case TNightEvent::NightCannotWork:
        CannotWork = true;
        break;
    case TNightEvent::StopCommandStarted:
        Tonight = "the stop command runs since " + ClockText(time);
        break;
    case TNightEvent::ArchiveStarted:
        Tonight = "7-Zip runs since " + ClockText(time);
        break;
    case TNightEvent::ArchiveTestStarted:
        Tonight = "7-Zip tests the archive since " + ClockText(time);
        break;
    default:
        break;
    }
}

std::string TNightStatus::Text(const TScheduleWindow& window, const TRegionalSettings& regional,
                               TTimeOfDay now) const {
    std::string text;
    if (!Tonight.empty())
        text = "Tonight: " + Tonight + ". ";
    text += "Last night: " + (LastNight.empty() ? std::string("none recorded") : LastNight) + ". ";
    if (!Tonight.empty()) {
        // Drops the space after the last full stop, so a line with work running ends without the
        // next backup.
        text.pop_back();
        return text;
    }
    text += "Next: " + NextBackup(window, regional, now) + ".";
    if (CannotWork)
        text += " The check at start found what keeps the night from working: see the records.";
    return text;
}

} // namespace vesperkeep
