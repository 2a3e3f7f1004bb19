#pragma once

#include "ArchiveName.h"
#include "CoreServices.h"
#include "NightState.h"

#include <optional>
#include <string>

namespace vesperkeep {

// The steps around 7-Zip that keep the only backup safe: room for it before the database stops,
// a name nothing else has, and what the night leaves for a monitor.

// Whether the folder of the archive named `archiveName` (the archive name field) has room for
// tonight's archive: the newest earlier one there, and a tenth more. Records what was found. When
// the room is short, the night is over before it began: the state says so, and the text for the
// operator comes back, to be shown; nothing when the night may go on.
std::optional<std::string> SpaceShortForArchive(TCoreServices services,
                                                const std::string& archiveName);

// The first choice of names for the archive named `archiveName` of which no name is taken in
// its folder: an existing archive is never opened for writing. A name taken is recorded.
TArchiveNames FreeArchiveNames(TCoreServices services, const std::string& archiveName);

// Gives the file at `from` the name `to`, never replacing one. The name it then has: `to`, or
// `from` when the rename failed, which is recorded with the system's words.
std::string KeepUnder(TCoreServices services, const std::string& from, const std::string& to);

// After each night: the state file of the settings file in the working folder says how the
// night ended, and names the archive when one passed its test; the last tested archive stays
// otherwise. A state that cannot be written is recorded and the night goes on.
void RememberNight(TCoreServices services, TNightOutcome outcome, const std::string& text,
                   const std::optional<TTestedArchive>& tested = std::nullopt);

// At start: a last tested archive older than the critical age is recorded as a warning, since
// the nights in between made none.
void RecordStaleLastArchive(TCoreServices services);

} // namespace vesperkeep
