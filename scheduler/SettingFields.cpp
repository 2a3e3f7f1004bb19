/*
 * Reads the whole settings file, with today's date from the clock, before any field is written, so
 * a throw leaves all six fields unchanged; then fills Edit1 to Edit6 and returns the settings.
 */
#include "SettingFields.h"

#include "settings/BackupSettings.h"

namespace vesperkeep {

TBackupSettings LoadSettingFields(TScheduleWindow& window, TClock& clock) {
    const TBackupSettings settings =
        LoadBackupSettings(std::string(SettingsFileName), clock.Today());
    window.SetFieldText(TField::Edit1, settings.BackupTime);
    window.SetFieldText(TField::Edit2, settings.ShutdownTime);
    window.SetFieldText(TField::Edit3, settings.BackupSource);
    // Edit4 shows the folder and the stamp joined as they stand, with no separator added.
    window.SetFieldText(TField::Edit4, settings.BackupFolder + settings.ArchiveStamp);
    window.SetFieldText(TField::Edit5, settings.NotShutdownAfterTime);
    window.SetFieldText(TField::Edit6, settings.ShutdownDatabaseCommand);
    return settings;
}

} // namespace vesperkeep
