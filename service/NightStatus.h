#pragma once

#include "scheduler/NightLog.h"
#include "scheduler/ScheduleWindow.h"
#include "settings/RegionalSettings.h"
#include "settings/TimeOfDay.h"

#include <string>

namespace vesperkeep {

// The one line a service manager shows of the service (`systemctl status` shows it as Status):
// how the last night ended and what happens next, so that nobody needs the journal to answer
// either.
class TNightStatus {
public:
    // How the last night ended, as an earlier run left it; this run's own night replaces it.
    void SetEarlierNight(std::string text) { LastNight = std::move(text); }

    // Follows the night's records as they are written, at the time given.
    void Seen(const TNightRecord& record, const TLocalDate& date, TTimeOfDay time);

    // The line as it stands now.
    std::string Text(const TScheduleWindow& window, const TRegionalSettings& regional,
                     TTimeOfDay now) const;

private:
    std::string LastNight;
    std::string Tonight;     // what runs of this night, until it ends
    bool CannotWork = false; // the check at start found what keeps the night from working
};

// Whether the record ends the night's archive, made or not.
bool EndsTheArchive(TNightEvent event);

} // namespace vesperkeep
