#pragma once

#include "ByteSource.h"
#include "TimeOfDay.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vesperkeep {

// The name the settings are read from, relative to the current working directory.
inline constexpr std::string_view SettingsFileName = "dbbkcfg.txt";

// The values of the six-line settings file, in 8-bit text exactly as they stand in the file, and
// the stamp that ends the archive name.
struct TBackupSettings {
    std::string ShutdownDatabaseCommand; // line 1
    std::string BackupFolder;            // line 2, the archive path up to the stamp
    std::string BackupSource;            // line 3
    std::string BackupTime;              // line 4
    std::string ShutdownTime;            // line 5
    std::string NotShutdownAfterTime;    // line 6
    std::string ArchiveStamp;            // "MySQL" + yyyyMMdd of the day the program started
};

// The archive stamp's word and the count of the date's digits after it, for whoever reads the
// stamp back out of an archive's name.
inline constexpr std::string_view ArchiveStampWord = "MySQL";
inline constexpr std::size_t ArchiveStampDigits = 8;

// "MySQL" followed by the date as yyyyMMdd, whatever the regional date format.
std::string ArchiveStampFor(const TLocalDate& date);

// Reads the settings file. A line ends at LF or CR LF, a CR on its own is dropped from the value,
// character 26 ends the file, and lines after the sixth are ignored. The text is 8-bit: ANSI, or
// UTF-8. A UTF-8 byte-order mark at the start is skipped, and the values of a file that has one
// are taken into the ANSI code page (AnsiText.h); without a mark the bytes are taken as they
// are. Throws EInOutError when the file cannot be opened or read, is in UTF-16 ("<name> is saved
// in UTF-16 LE, which Vesperkeep cannot read: save it as ANSI or UTF-8, ..."), or is marked as
// UTF-8 and a line cannot be taken into the ANSI code page; nothing is returned then.
TBackupSettings LoadBackupSettings(const std::string& fileName, const TLocalDate& today);

// The same reading from any source of bytes, read in whatever pieces the source returns; `name`
// is the file's name in the error texts.
TBackupSettings ReadBackupSettings(TByteSource& source, const TLocalDate& today,
                                   std::string_view name = SettingsFileName);

} // namespace vesperkeep
