#pragma once

#include "ScheduleWindow.h"
#include "settings/BackupSettings.h"
#include "settings/Clock.h"

namespace vesperkeep {

// Reads the settings file from the working directory and, only once every line is read, writes
// the values into the six fields, and returns them. Throws EInOutError with no field touched.
TBackupSettings LoadSettingFields(TScheduleWindow& window, TClock& clock);

} // namespace vesperkeep
