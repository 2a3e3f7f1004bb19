#include "BackupSettings.h"

#include "AnsiText.h"
#include "Errors.h"
#include "SettingsFile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesperkeep {

namespace {

constexpr char EndOfFileMark = 26; // Ctrl-Z

// Reads the settings line by line in chunks, so a line of any length loads while nothing
// past the sixth line is read.
class TLineReader {
public:
    explicit TLineReader(TByteSource& source) : Source(source), Buffer(64 * 1024) {}

    // At the start only: reads until `count` bytes are held or the source has ended, and
    // returns what is held, up to `count` bytes, without taking it.
    std::string_view Head(std::size_t count) {
        while (!SourceEnded && Length < count) {
            const std::size_t read = Source.Read(Buffer.data() + Length, Buffer.size() - Length);
            SourceEnded = read == 0;
            Length += read;
        }
        return {Buffer.data(), std::min(Length, count)};
    }

    // Takes `count` bytes that Head returned.
    void Skip(std::size_t count) { Pos += count; }

    // True at the end of the file or at the end-of-file mark.
    bool Eof() {
        if (!Fill())
            return true;
        if (Buffer[Pos] == EndOfFileMark) {
            Ended = true;
            return true;
        }
        return false;
    }

    // The next line without its terminator (LF or CR LF) and without any lone CR.
    std::string ReadLine() {
        std::string line;
        while (Fill()) {
            const auto begin = Buffer.begin() + static_cast<std::ptrdiff_t>(Pos);
            const auto end = Buffer.begin() + static_cast<std::ptrdiff_t>(Length);
            const auto stop = std::find_if(
                begin, end, [](char c) { return c == '\n' || c == '\r' || c == EndOfFileMark; });
            line.append(begin, stop);
            Pos += static_cast<std::size_t>(stop - begin);
            if (stop == end)
                continue;
            if (*stop == EndOfFileMark) {
                Ended = true;
                break;
            }
            ++Pos;
            if (*stop == '\n')
                break;
        }
        return line;
    }

private:
    // False once nothing is left to read.
    bool Fill() {
        if (Ended)
            return false;
        if (Pos < Length)
            return true;
        Pos = 0;
        Length = SourceEnded ? 0 : Source.Read(Buffer.data(), Buffer.size());
        if (Length == 0)
            Ended = true;
        return !Ended;
    }

    TByteSource& Source;
    std::vector<char> Buffer;
    std::size_t Pos = 0;
    std::size_t Length = 0;
    bool Ended = false;
    bool SourceEnded = false; // the source has returned 0, so it is not asked again
};

// The byte-order marks a Windows editor writes at the start of a file.
constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view Utf16BigEndianMark = "\xFE\xFF";

bool StartsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

[[noreturn]] void ThrowUtf16(std::string_view name, std::string_view encoding) {
    throw EInOutError(std::string(name) + " is saved in " + std::string(encoding) +
                      ", which Vesperkeep cannot read: save it as ANSI or UTF-8, for example "
                      "with Notepad's Save As or PowerShell's Set-Content -Encoding UTF8");
}

// A UTF-8 mark is taken off, so line 1 holds the command alone; true where there was one. Text
// in UTF-16 would read as bytes with a NUL between every two, so it is refused before any value
// is taken.
bool TakeByteOrderMark(TLineReader& reader, std::string_view name) {
    const std::string_view head = reader.Head(Utf8Mark.size());
    if (StartsWith(head, Utf8Mark)) {
        reader.Skip(Utf8Mark.size());
        return true;
    }
    if (StartsWith(head, Utf16LittleEndianMark))
        ThrowUtf16(name, "UTF-16 LE");
    if (StartsWith(head, Utf16BigEndianMark))
        ThrowUtf16(name, "UTF-16 BE");
    return false;
}

// The values of a file marked as UTF-8, in the program's own 8-bit text.
void ConvertFromUtf8(const std::array<std::string*, 6>& values, std::string_view name) {
    for (std::size_t line = 0; line < values.size(); ++line) {
        std::optional<std::string> ansi = AnsiFromUtf8(*values[line]);
        if (!ansi)
            throw EInOutError("Line " + std::to_string(line + 1) + " of " + std::string(name) +
                              ", which is marked as UTF-8, is not UTF-8 or holds characters the "
                              "system's ANSI code page has no place for: save the file as ANSI");
        *values[line] = std::move(*ansi);
    }
}

// The last part of a path, as the operator knows the file.
std::string_view LastPart(std::string_view path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

} // namespace

std::string ArchiveStampFor(const TLocalDate& date) {
    std::array<char, 32> digits{};
    std::snprintf(digits.data(), digits.size(), "%04d%02d%02d", date.Year, date.Month, date.Day);
    return std::string(ArchiveStampWord) + digits.data();
}

TBackupSettings LoadBackupSettings(const std::string& fileName, const TLocalDate& today) {
    TSettingsFile file(fileName);
    return ReadBackupSettings(file, today, LastPart(fileName));
}

TBackupSettings ReadBackupSettings(TByteSource& source, const TLocalDate& today,
                                   std::string_view name) {
    TLineReader reader(source);
    const bool utf8 = TakeByteOrderMark(reader, name);
    TBackupSettings settings;
    // The first line is read even from an empty file; each later one only while lines remain.
    settings.ShutdownDatabaseCommand = reader.ReadLine();
    for (std::string* value : {&settings.BackupFolder, &settings.BackupSource, &settings.BackupTime,
                               &settings.ShutdownTime, &settings.NotShutdownAfterTime}) {
        if (!reader.Eof())
            *value = reader.ReadLine();
    }
    if (utf8)
        ConvertFromUtf8({&settings.ShutdownDatabaseCommand, &settings.BackupFolder,
                         &settings.BackupSource, &settings.BackupTime, &settings.ShutdownTime,
                         &settings.NotShutdownAfterTime},
                        name);
    settings.ArchiveStamp = ArchiveStampFor(today);
    return settings;
}

} // namespace vesperkeep
