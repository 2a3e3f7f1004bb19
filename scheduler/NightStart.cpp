/*
 * Runs the start of a night: it loads the settings from the schedule window's fields and records a
 * Started step. It then checks the setup line by line and collects each problem as a sentence that
 * says how to mend it. Problems are gathered in line order (the stop command, the archive folder,
 * 7-Zip and the sources, then the three times) and end with the backup-inside-the-window check.
 * Any problems become one NightCannotWork record and an ENightNotReady carrying the same text.
 * Settings that are refused or unreadable are recorded and their exception is rethrown before any
 * check runs. It also builds the texts for a second running copy and for a failed claim.
 */
#include "NightStart.h"

#include "ArchiveName.h"
#include "ArchiveSteps.h"
#include "SettingFields.h"
#include "settings/BackupSettings.h"
#include "settings/TimeOfDay.h"

#include <optional>
#include <vector>

namespace vesperkeep {

namespace {

// Marks emptiness in the text, so the user can tell a blank field from a missing one. For example,
// "" gives (empty) and "23:30" gives '23:30'.
std::string Shown(const std::string& value) {
    return value.empty() ? "(empty)" : "'" + value + "'";
}

bool HasWildcard(const std::string& word) {
    return word.find_first_of("*?") != std::string::npos;
}

bool OnlyBlanks(const std::string& text) {
    return !text.empty() && text.find_first_not_of(" \t") == std::string::npos;
}

// A word that names a program by its path, not by a name the search looks for on PATH.
bool HasPathSeparator(const std::string& word) {
    return word.find_first_of("/\\") != std::string::npos;
}

// How the system's regional settings write a time, to show beside one that does not read.
std::string RegionalTimeExample(const TRegionalSettings& regional) {
    // With ":" as the separator this gives 23:30:00, and with "." it gives 23.30.00.
    return "23" + regional.TimeSeparator + "30" + regional.TimeSeparator + "00";
}

// One of the lines 4 to 6 and what a time there that does not read does to the night.
struct TTimeLine {
    int Line;
    TField Field;
    const char* Name;
    const char* Consequence;
};

// The order must match the parsed array in ReadTimes (backup, shutdown, not-after), because the
// two are paired by index.
constexpr TTimeLine TimeLines[] = {
    {4, TField::Edit1, "the backup time", "every backup check shows an error and no backup runs"},
    {5, TField::Edit2, "the shutdown time",
     "every shutdown check shows an error and the computer is never powered off"},
    {6, TField::Edit5, "the time after which the computer is not shut down",
     "once the shutdown time has passed, every shutdown check shows an error and the computer "
     "is never powered off"},
};

// The time of each of the lines 4 to 6 that reads, and a problem for each that does not.
struct TTimes {
    std::optional<TTimeOfDay> Backup, Shutdown, NotAfter;
};

// Every line is parsed, even after an earlier one fails, so one start reports all bad times. A
// line that reads sets its optional, and a failed one leaves it empty.
TTimes ReadTimes(const TScheduleWindow& window, const TRegionalSettings& regional,
                 std::vector<std::string>& problems) {
    TTimes times;
    std::optional<TTimeOfDay>* const parsed[] = {&times.Backup, &times.Shutdown, &times.NotAfter};
    for (std::size_t i = 0; i < std::size(TimeLines); ++i) {
        const TTimeLine& line = TimeLines[i];
        const std::string text = window.FieldText(line.Field);
        // Only EConvertError counts as a time that does not read. Any other exception leaves this
        // function and the whole check.
        try {
            *parsed[i] = ParseTimeOfDay(text, regional);
            continue;
        } catch (const EConvertError&) {
        }
        const std::string example = RegionalTimeExample(regional);
        const std::string head = "Line " + std::to_string(line.Line) + ", " + line.Name;
        // An empty field gets an example to copy. A field with text gets that text in quotes
        // beside the regional form.
        problems.push_back(
            text.empty()
                ? head + ", is empty: " + line.Consequence + ". Write a time such as " + example +
                      "."
                : head + ", " + Shown(text) +
                      ", is not a time as this system's regional settings write one (" + example +
                      "): " + line.Consequence + ". Write the time in that form.");
    }
    return times;
}

void CheckStopCommand(const std::string& stopCommand, TCoreServices services,
                      std::vector<std::string>& problems) {
    // A line of blanks is not empty, so NightProblems treats the backup as set up. This check
    // catches that line before it is searched for a program.
    if (OnlyBlanks(stopCommand)) {
        problems.push_back("Line 1 holds only blanks, so no stop command can start: at the backup "
                           "time \"Command error\" is shown and the database is archived while it "
                           "runs. Write the command that stops the database in line 1.");
        return;
    }
    if (services.Launcher.FindsProgramOf(stopCommand))
        return;
    const std::vector<std::string> words = services.Launcher.CommandLineWords(stopCommand);
    // If the launcher splits out no words, the whole line is shown as the program.
    const std::string program = words.empty() ? stopCommand : words.front();
    // A path that exists but was not found as a program counts as not runnable, for example a
    // script without execute rights. A bare name, or a path that is missing, is reported as not
    // found.
    if (HasPathSeparator(program) && services.Files.Access(program) != TAccess::Missing)
        problems.push_back("The stop command's program " + program +
                           " exists but this user cannot run it: make it a program this user "
                           "may run (executable), or write in line 1 the program that runs it "
                           "followed by its name.");
    else
        problems.push_back("The stop command's program " + program +
                           " cannot be found: write its full path in line 1.");
}

// Where 7-Zip is to write the archive, which it makes, missing folders and all, as this user.
void CheckArchiveFolder(const TScheduleWindow& window, const TBackupSettings& settings,
                        TCoreServices services, std::vector<std::string>& problems) {
    const std::string archiveName = window.FieldText(TField::Edit4);
    const std::string folder = services.Files.FolderOf(archiveName);
    if (settings.BackupFolder.empty())
        problems.push_back("Line 2 is empty, so the archive goes into the settings folder, as " +
                           services.Files.FullPath(ArchiveFileName(archiveName)) +
                           ": write in line 2 the folder to keep the backups in, ending with "
                           "its path separator.");
    const std::string where = settings.BackupFolder.empty() ? "the settings folder " + folder
                                                            : "the folder " + folder + " of line 2";
    // A folder that does not exist yet but can be made passes, since 7-Zip makes missing folders
    // itself.
    switch (services.Files.FolderWrite(folder)) {
    case TFolderWrite::Writable:
    case TFolderWrite::CanBeMade:
        return;
    case TFolderWrite::CannotBeMade:
        problems.push_back("The folder " + folder +
                           " of line 2 does not exist and this user cannot make it, so 7-Zip "
                           "cannot write the archive: make the folder, or write another in "
                           "line 2.");
        return;
    case TFolderWrite::NotWritable:
        problems.push_back("This user cannot write in " + where +
                           ", so 7-Zip cannot write the archive there: let this user write in "
                           "it, or write another folder in line 2.");
        return;
    case TFolderWrite::NotAFolder:
        break;
    }
    // Reached only for NotAFolder, whose case breaks out of the switch.
    problems.push_back(folder + " of line 2 is a file, not a folder, so 7-Zip cannot write the "
                                "archive there: write a folder in line 2.");
}

// 7-Zip runs with this program's rights. Switches and list files are 7-Zip's own, and a pattern
// names no one file.
void CheckSources(const std::string& source, TCoreServices services,
                  std::vector<std::string>& problems) {
    // The line is split by the launcher's own word rules, so quoted paths with spaces are checked
    // as 7-Zip will receive them.
    for (const std::string& word : services.Launcher.CommandLineWords(source)) {
        if (word.empty() || word.front() == '-' || word.front() == '@' || HasWildcard(word))
            continue;
        switch (services.Files.Access(word)) {
        case TAccess::Readable:
            break;
        case TAccess::Unreadable:
            problems.push_back(word + " cannot be read with this user's rights, so 7-Zip cannot "
                                      "pack it: let this user read it, or run Vesperkeep as a "
                                      "user who can.");
            break;
        case TAccess::Missing: {
            const std::string full = services.Files.FullPath(word);
            // Nothing stands between the line and 7-Zip that would expand ~ or a variable.
            const bool unexpanded = word.find_first_of("~$%") != std::string::npos;
            // The resolved path is added only where it differs from the word as written, for
            // example a relative name resolved elsewhere.
            problems.push_back(word + " in line 3 does not exist" +
                               (full == word ? "" : " (looked for as " + full + ")") +
                               ", so 7-Zip finds nothing there to pack: write the full path of "
                               "what to back up" +
                               (unexpanded ? ", as ~ and variables are not expanded." : "."));
            break;
        }
        }
    }
}

// What keeps the night from working, each with its mending, in the order of the lines.
std::vector<std::string> NightProblems(const TScheduleWindow& window,
                                       const TBackupSettings& settings,
                                       const TRegionalSettings& regional, TCoreServices services,
                                       const std::string& settingsPath) {
    const std::string stopCommand = window.FieldText(TField::Edit6);
    const std::string source = window.FieldText(TField::Edit3);
    std::vector<std::string> problems;
    // The backup starts with the stop command: without one, nothing else of it is ever run.
    const bool backupRuns = !stopCommand.empty();
    if (stopCommand.empty() && source.empty()) {
        problems.push_back("Nothing is set up yet: write the command that stops the database in "
                           "line 1 and what to back up in line 3 of " +
                           settingsPath + ", then start Vesperkeep again.");
    } else if (!backupRuns) {
        problems.push_back("Line 1 is empty, so no backup will run: the backup starts with the "
                           "command that stops the database. Write that command in line 1.");
    } else {
        CheckStopCommand(stopCommand, services, problems);
        if (source.empty()) {
            problems.push_back("A stop command is set but line 3 is empty, so the database "
                               "would be stopped and nothing archived: write what to back up "
                               "in line 3.");
        } else {
            CheckArchiveFolder(window, settings, services, problems);
            if (!services.Launcher.FindsProgramOf("7z.exe"))
                problems.push_back("7-Zip (7z.exe) cannot be found, so no archive can be made: "
                                   "install 7-Zip and put its folder on the search path "
                                   "(PATH).");
            CheckSources(source, services, problems);
        }
    }

    const TTimes times = ReadTimes(window, regional, problems);
    // The shutdown check powers off strictly inside its window and the backup check comes up to
    // a minute after the backup time, so a check can come first even at the shutdown time.
    if (backupRuns && times.Backup && times.Shutdown && times.NotAfter &&
        ToMilliseconds(*times.Shutdown) <= ToMilliseconds(*times.Backup) &&
        ToMilliseconds(*times.Backup) < ToMilliseconds(*times.NotAfter))
        problems.push_back("The backup time " + window.FieldText(TField::Edit1) +
                           " lies inside the shutdown window from " +
                           window.FieldText(TField::Edit2) + " to " +
                           window.FieldText(TField::Edit5) +
                           ", so the computer can be powered off before the backup starts: set "
                           "the backup time before the shutdown time.");
    return problems;
}

} // namespace

// Must run before the night's timers, because it throws when nothing can work. The caller gets
// either a normal return (possibly after a LimitedRights record) or an exception that has already
// been recorded.
void StartNight(TScheduleWindow& window, TCoreServices services,
                const TRegionalSettings& regional) {
    const std::string folder = services.Files.WorkingFolder();
    const std::string settingsPath = services.Files.FullPath(std::string(SettingsFileName));
    TBackupSettings settings;
    try {
        // Nothing else is recorded or checked until this succeeds, because every later step reads
        // these settings.
        settings = LoadSettingFields(window, services.Clock);
    } catch (const EUntrustedSettings& error) {
        // An error, not a start like any other: someone may have planted a stop command.
        RecordStep(services.Log, TNightEvent::SettingsRefused,
                   "Vesperkeep started in " + folder +
                       ", but refused its settings: " + error.Message());
        throw;
    } catch (const ECoreError& error) {
        // Started is still recorded with the reason, so the log shows that this copy ran before
        // the SettingsNotRead error that follows.
        RecordStep(services.Log, TNightEvent::Started,
                   "Vesperkeep started in " + folder +
                       ", but its settings could not be read: " + error.Message());
        RecordStep(services.Log, TNightEvent::SettingsNotRead,
                   "The settings file " + settingsPath + " could not be read (" + error.Message() +
                       "), so nothing is set up: no backup and no power-off will run until it can "
                       "be read and Vesperkeep is started again.");
        throw;
    }
    // Shows the raw field texts, as typed, before any parsing, so a time that does not read is
    // still seen here.
    RecordStep(services.Log, TNightEvent::Started,
               "Vesperkeep started in " + folder + ": backup at " +
                   Shown(window.FieldText(TField::Edit1)) + ", shutdown window from " +
                   Shown(window.FieldText(TField::Edit2)) + " to " +
                   Shown(window.FieldText(TField::Edit5)) + ".");

    RecordStaleLastArchive(services);

    // No box: a stop script may need no rights at all, and a refusal is recorded when it comes.
    if (services.Launcher.StartsWithFilteredRights())
        RecordStep(services.Log, TNightEvent::LimitedRights,
                   "Vesperkeep runs with an administrator's filtered rights (User Account "
                   "Control): a stop command that stops a service, and the power-off, may "
                   "be refused. Start it through its logon task, which runs it with the "
                   "highest rights.");
    const std::vector<std::string> problems =
        NightProblems(window, settings, regional, services, settingsPath);
    // With no problems, the start returns normally and the night goes on.
    if (problems.empty())
        return;
    std::string text = "The night's backup will not work as set up in " + settingsPath + ":";
    // Each problem on a line of its own, marked, so a box that wraps long lines still shows
    // where one ends and the next begins.
    for (const std::string& problem : problems)
        text += "\n- " + problem;
    // Recorded before the throw, so the full list reaches the log whatever the caller does with
    // the exception.
    RecordStep(services.Log, TNightEvent::NightCannotWork, text);
    throw ENightNotReady(text);
}

std::string AlreadyRunningText(const std::string& path, std::optional<long> holder) {
    // For example, holder 4242 adds " (process 4242)", and with no holder the sentence ends right
    // after the path.
    return "Vesperkeep is already running for " + path +
           (holder ? " (process " + std::to_string(*holder) + ")" : std::string()) + ".";
}

std::string ClaimFailedText(const std::string& path, const std::string& reason) {
    // The reason goes in parentheses after the path, and the text says the program keeps running.
    return "Vesperkeep cannot make sure that it is the only copy running for " + path + " (" +
           reason +
           "): it runs on, but a second copy started on the same file would run a second backup "
           "beside this one's.";
}

} // namespace vesperkeep
