#pragma once

#include "CoreServices.h"
#include "ScheduleWindow.h"
#include "settings/Errors.h"
#include "settings/RegionalSettings.h"

#include <optional>
#include <string>

namespace vesperkeep {

// What the main window does once it exists: reads the settings file into the six fields,
// records the start with the settings folder, the backup time and the shutdown window, and checks
// that the night can work with these settings. Throws EInOutError when the file cannot be read,
// and ENightNotReady naming every problem found and how to mend it; the fields are set and the
// timers run on in both cases, so the night still does what it can. The times are read under
// `regional`, as the checks read them.
void StartNight(TScheduleWindow& window, TCoreServices services, const TRegionalSettings& regional);

// Settings that cannot give a good night: the text says what is wrong and how to mend it.
class ENightNotReady : public ECoreError {
public:
    using ECoreError::ECoreError;
};

// The text shown and recorded when another program already runs on the settings file at `path`;
// it names the process that holds the claim where the system tells it.
std::string AlreadyRunningText(const std::string& path, std::optional<long> holder = {});

// The text shown and recorded when the claim on the settings file at `path` could not be made
// for another reason than a program holding it; `reason` is the claim's own account.
std::string ClaimFailedText(const std::string& path, const std::string& reason);

} // namespace vesperkeep
