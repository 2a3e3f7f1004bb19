#pragma once

#include "CommandLine.h"
#include "Files.h"
#include "NightLog.h"
#include "PowerOff.h"
#include "settings/Clock.h"

namespace vesperkeep {

// What the schedule needs from outside the program. The program passes the system's, tests
// their stand-ins; each lives as long as the window that uses it.
struct TCoreServices {
    TClock& Clock;
    TLauncher& Launcher;
    TPowerOff& PowerOff;
    TNightLog& Log;
    TFiles& Files;
};

} // namespace vesperkeep
