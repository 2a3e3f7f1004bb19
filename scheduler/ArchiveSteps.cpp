/*
 * Carries out the file steps of a night around 7-Zip: a free-space check before the database
 * stops, a choice of archive names none of which exist yet, renames that never replace a file, and
 * the state file that tells how the last night ended. Each step writes what it found to the log
 * through RecordStep. A step that ends the night also goes through RememberNight. RememberNight
 * rewrites the state it read, so a failed night keeps the tested archive an earlier night
 * recorded, which RecordStaleLastArchive reads at start.
 */
#include "ArchiveSteps.h"

#include "ArchiveSpace.h"
#include "CheckCommand.h"
#include "CheckReport.h"
#include "settings/BackupSettings.h"
#include "settings/Errors.h"

#include <set>
#include <vector>

namespace vesperkeep {

namespace {

// Beyond this many archives of one day, something else is wrong than a second start.
constexpr int MostArchiveChoices = 1000;

std::string WithBytes(std::uint64_t bytes) {
    const std::string text = SizeText(bytes);
    // Below 1000 bytes SizeText is already exact; above, the exact count follows: "1.2 MB (1234567
    // bytes)".
    return bytes < 1000 ? text : text + " (" + std::to_string(bytes) + " bytes)";
}

std::string SettingsPath(TCoreServices services) {
    return services.Files.FullPath(std::string(SettingsFileName));
}

std::optional<TNightState> ReadState(TCoreServices services, const std::string& settingsPath) {
    const std::optional<std::string> text =
        services.Files.ReadSmallFile(StateFilePath(services.Files, settingsPath));
    // Nothing when the state file cannot be read; otherwise whatever ParseState gives.
    return text ? ParseState(*text) : std::nullopt;
}

} // namespace

std::optional<std::string> SpaceShortForArchive(TCoreServices services,
                                                const std::string& archiveName) {
    // An empty archive name leaves nothing to check, and the night goes on.
    if (archiveName.empty())
        return std::nullopt;
    const std::string archive = services.Files.FullPath(ArchiveFileName(archiveName));
    const TFolderAndName place = SplitFolder(archive);
    const std::optional<std::uint64_t> free = services.Files.FreeSpace(place.Folder);
    if (!free) {
        RecordStep(services.Log, TNightEvent::SpaceUnknown,
                   "The free space in " + place.Folder +
                       " cannot be told, so it is not known whether tonight's archive fits; the "
                       "night goes on.",
                   archive);
        return std::nullopt;
    }
    const std::optional<TEarlierArchive> earlier =
        NewestEarlierArchive(services.Files.FolderEntries(place.Folder), place.Name);
    if (!earlier) {
        RecordStep(services.Log, TNightEvent::SpaceChecked,
                   place.Folder + " has " + WithBytes(*free) +
                       " free; no earlier archive there tells how much tonight's needs, so the "
                       "night goes on.",
                   archive);
        return std::nullopt;
    }
    // With 1,000,000,000 bytes free and a last archive of 950,000,000, 1,045,000,000 are needed
    // and the night ends here, before the stop command.
    const std::uint64_t needed = SpaceNeededAfter(earlier->Size);
    const std::string figures = place.Folder + " has " + WithBytes(*free) +
                                " free, and tonight's archive may need " + WithBytes(needed) +
                                ": the last one, " + earlier->Name + ", took " +
                                WithBytes(earlier->Size) + ", and a tenth more";
    if (*free >= needed) {
        RecordStep(services.Log, TNightEvent::SpaceChecked, figures + ".", archive);
        return std::nullopt;
    }
    const std::string text = "Not enough space for tonight's archive: " + figures +
                             ". The database was not stopped and no archive was made; free "
                             "some space there, and the next night tries again.";
    RecordStep(services.Log, TNightEvent::NotEnoughSpace, text, archive);
    // The failure reaches the state before the text returns; RunStopCommandAndArmArchive throws it
    // as an ECoreError.
    RememberNight(services, TNightOutcome::Failed, text);
    return text;
}

TArchiveNames FreeArchiveNames(TCoreServices services, const std::string& archiveName) {
    const TFolderAndName place = SplitFolder(services.Files.FullPath(ArchiveFileName(archiveName)));
    std::set<std::string> taken;
    // Entries count whatever their kind, folders included.
    for (const TFolderEntry& entry : services.Files.FolderEntries(place.Folder))
        taken.insert(entry.Name);
    const auto takenName = [&taken](const TArchiveNames& names) -> std::optional<std::string> {
        // A choice is free only when all five of its names are. A leftover
        // MySQL20240305.zip.test-failed alone moves the night to MySQL20240305-2.zip.
        for (const std::string* name : {&names.Final, &names.Unfinished, &names.TestFailed,
                                        &names.Incomplete, &names.Untested}) {
            // The names carry any folder of the archive name; only the last part is compared with
            // the entries.
            const std::string plain = SplitFolder(*name).Name;
            if (taken.count(plain) != 0)
                return plain;
        }
        return std::nullopt;
    };

    const TArchiveNames first = ArchiveNamesFor(archiveName, 1);
    // The first name found taken is the one named in the record when a later choice is used.
    const std::optional<std::string> inTheWay = takenName(first);
    if (!inTheWay)
        return first;
    for (int number = 2; number <= MostArchiveChoices; ++number) {
        const TArchiveNames names = ArchiveNamesFor(archiveName, number);
        if (takenName(names))
            continue;
        const std::string chosen = services.Files.FullPath(names.Final);
        RecordStep(services.Log, TNightEvent::ArchiveNameTaken,
                   place.Folder + " already holds " + *inTheWay + ", so tonight's archive is " +
                       chosen + ": an archive that exists is never added to.",
                   chosen);
        return names;
    }
    // Every choice up to MostArchiveChoices is taken: the night is stored as failed and the
    // exception ends it before 7-Zip starts.
    const std::string text = "Tonight's archive has no free name in " + place.Folder + ": " +
                             ArchiveNamesFor(archiveName, MostArchiveChoices).Final +
                             " and every name before it are taken. Move earlier archives "
                             "away.";
    RecordStep(services.Log, TNightEvent::ArchiveNameTaken, text,
               services.Files.FullPath(first.Final));
    RememberNight(services, TNightOutcome::Failed, text);
    throw ECoreError(text);
}

std::string KeepUnder(TCoreServices services, const std::string& from, const std::string& to) {
    const std::optional<std::string> refused = services.Files.RenameWithoutReplacing(from, to);
    // A reason comes back only on refusal; callers compare the returned name with the one asked
    // for.
    if (!refused)
        return to;
    RecordStep(services.Log, TNightEvent::ArchiveNotNamed,
               "The archive " + from + " could not be renamed to " + to + " (" + *refused +
                   "), so it stays under its name.",
               from);
    return from;
}

void RememberNight(TCoreServices services, TNightOutcome outcome, const std::string& text,
                   const std::optional<TTestedArchive>& tested) {
    const std::string settingsPath = SettingsPath(services);
    // Starting from the stored state keeps what this night does not set, above all an earlier
    // night's last tested archive; a missing or unreadable state starts empty.
    TNightState state = ReadState(services, settingsPath).value_or(TNightState{});
    state.SettingsFile = settingsPath;
    state.LastNight = outcome;
    state.LastNightTime = services.Clock.UnixSeconds();
    state.LastNightText = text;
    if (tested)
        state.LastTested = tested;
    const std::string path = StateFilePath(services.Files, settingsPath);
    // A write that fails is only recorded, never thrown, so the calling step keeps control.
    if (const std::optional<std::string> refused =
            services.Files.WriteWholeFile(path, StateText(state)))
        RecordStep(services.Log, TNightEvent::StateNotWritten,
                   "How the night ended could not be written to " + path + " (" + *refused +
                       "), so vesperkeep --check reports an earlier night.");
}

void RecordStaleLastArchive(TCoreServices services) {
    const std::optional<TNightState> state = ReadState(services, SettingsPath(services));
    if (!state || !state->LastTested)
        return;
    const TCheckLimits limits;
    const std::int64_t age = services.Clock.UnixSeconds() - state->LastTested->Time;
    // Default TCheckLimits decide. An age at or below the critical one records nothing, and so
    // does a negative age after the clock was set back.
    if (age <= limits.CriticalSeconds)
        return;
    RecordStep(services.Log, TNightEvent::LastTestedArchiveOld,
               "The last archive that passed its test, " + state->LastTested->Path + " (" +
                   SizeText(state->LastTested->Size) + "), is " + AgeText(age) +
                   " old: the nights since made none. Their records tell why.",
               state->LastTested->Path);
}

} // namespace vesperkeep
