/*
 * Reads the local wall clock through GetLocalTime and splits it into the program's date and time
 * of day, with milliseconds.
 */
#include "Clock.h"

#include <windows.h>

namespace vesperkeep {

TLocalDateTime CurrentLocalDateTime() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    TLocalDateTime result;
    result.Date = {local.wYear, local.wMonth, local.wDay};
    result.Time =
        TimeOfDayFromParts(local.wHour, local.wMinute, local.wSecond, local.wMilliseconds);
    return result;
}

} // namespace vesperkeep
