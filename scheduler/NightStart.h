#pragma once

#include "CoreServices.h"
#include "ScheduleWindow.h"
#include "settings/Errors.h"

#include <string>

namespace vesperkeep {

// What the main window does once it exists: reads the settings file into the six fields,
// records the start with the settings folder, the backup time and the shutdown window, and checks
// that the night can work with these settings. Throws EInOutError when the file cannot be read,
// and ENightNotReady naming every problem found and how to mend it; the fields are set and the
// timers run on in both cases, so the night still does what it can.
void StartNight(TScheduleWindow& window, TCoreServices services);

// Settings that cannot give a good night: the text says what is wrong and how to mend it.
class ENightNotReady : public ECoreError {
public:
    using ECoreError::ECoreError;
};

// The text shown and recorded when another program already runs on the settings file at `path`.
std::string AlreadyRunningText(const std::string& path);

} // namespace vesperkeep
