#include "NightStart.h"

#include "ArchiveSteps.h"
#include "SettingFields.h"
#include "settings/BackupSettings.h"

#include <vector>

namespace vesperkeep {

namespace {

std::string Shown(const std::string& value) {
    return value.empty() ? "(empty)" : "'" + value + "'";
}

bool HasWildcard(const std::string& word) {
    return word.find_first_of("*?") != std::string::npos;
}

// What keeps the night from working, each with its mending, in the order of the lines.
std::vector<std::string> NightProblems(const TScheduleWindow& window,
                                       const TBackupSettings& settings, TCoreServices services,
                                       const std::string& settingsPath) {
    const std::string stopCommand = window.FieldText(TField::Edit6);
    const std::string source = window.FieldText(TField::Edit3);
    std::vector<std::string> problems;
    if (stopCommand.empty() && source.empty()) {
        problems.push_back("Nothing is set up yet: write the command that stops the database in "
                           "line 1 and what to back up in line 3 of " +
                           settingsPath + ", then start Vesperkeep again.");
        return problems;
    }
    if (!stopCommand.empty() && !services.Launcher.FindsProgramOf(stopCommand)) {
        const std::vector<std::string> words = services.Launcher.CommandLineWords(stopCommand);
        problems.push_back("The stop command's program " +
                           (words.empty() ? stopCommand : words.front()) +
                           " cannot be found: write its full path in line 1.");
    }
    if (!stopCommand.empty() && (settings.BackupFolder.empty() || source.empty()))
        problems.push_back("A stop command is set but line " +
                           std::string(settings.BackupFolder.empty() ? "2" : "3") +
                           " is empty, so the database would be stopped and nothing archived: "
                           "write where to keep the backup in line 2 and what to back up in "
                           "line 3.");
    if (!source.empty() && !services.Launcher.FindsProgramOf("7z.exe"))
        problems.push_back("7-Zip (7z.exe) cannot be found, so no archive can be made: install "
                           "7-Zip and put its folder on the search path (PATH).");
    // 7-Zip runs with this program's rights. Switches and list files are 7-Zip's own, and a
    // pattern names no one file.
    for (const std::string& word : services.Launcher.CommandLineWords(source)) {
        if (word.empty() || word.front() == '-' || word.front() == '@' || HasWildcard(word))
            continue;
        if (services.Files.Access(word) == TAccess::Unreadable)
            problems.push_back(word + " cannot be read with this user's rights, so 7-Zip cannot "
                                      "pack it: let this user read it, or run Vesperkeep as a "
                                      "user who can.");
    }
    return problems;
}

void RecordStart(TCoreServices services, std::string message) {
    TNightRecord record;
    record.Event = TNightEvent::Started;
    record.Message = std::move(message);
    services.Log.Record(record);
}

} // namespace

void StartNight(TScheduleWindow& window, TCoreServices services) {
    const std::string folder = services.Files.WorkingFolder();
    const std::string settingsPath = services.Files.FullPath(std::string(SettingsFileName));
    TBackupSettings settings;
    try {
        settings = LoadSettingFields(window, services.Clock);
    } catch (const EUntrustedSettings& error) {
        // An error, not a start like any other: someone may have planted a stop command.
        TNightRecord record;
        record.Event = TNightEvent::SettingsRefused;
        record.Message =
            "Vesperkeep started in " + folder + ", but refused its settings: " + error.Message();
        services.Log.Record(record);
        throw;
    } catch (const ECoreError& error) {
        RecordStart(services, "Vesperkeep started in " + folder +
                                  ", but its settings could not be read: " + error.Message());
        throw;
    }
    RecordStart(services, "Vesperkeep started in " + folder + ": backup at " +
                              Shown(window.FieldText(TField::Edit1)) + ", shutdown window from " +
                              Shown(window.FieldText(TField::Edit2)) + " to " +
                              Shown(window.FieldText(TField::Edit5)) + ".");

    RecordStaleLastArchive(services);

    // No box: a stop script may need no rights at all, and a refusal is recorded when it comes.
    if (services.Launcher.StartsWithFilteredRights()) {
        TNightRecord record;
        record.Event = TNightEvent::LimitedRights;
        record.Message = "Vesperkeep runs with an administrator's filtered rights (User Account "
                         "Control): a stop command that stops a service, and the power-off, may "
                         "be refused. Start it through its logon task, which runs it with the "
                         "highest rights.";
        services.Log.Record(record);
    }
    const std::vector<std::string> problems =
        NightProblems(window, settings, services, settingsPath);
    if (problems.empty())
        return;
    std::string text = "The night's backup will not work as set up in " + settingsPath + ":";
    // Each problem on a line of its own, marked, so a box that wraps long lines still shows
    // where one ends and the next begins.
    for (const std::string& problem : problems)
        text += "\n- " + problem;
    TNightRecord record;
    record.Event = TNightEvent::NightCannotWork;
    record.Message = text;
    services.Log.Record(record);
    throw ENightNotReady(text);
}

std::string AlreadyRunningText(const std::string& path) {
    return "Vesperkeep is already running for " + path + ".";
}

} // namespace vesperkeep
