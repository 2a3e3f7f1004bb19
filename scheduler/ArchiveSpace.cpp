/*
 * Finds the newest archive of another day beside tonight's by matching names around the day stamp,
 * works out the room tonight's may need from its size, and writes byte counts for an operator.
 * NewestEarlierArchive uses StampAt to find where the day sits in tonight's file name. It then
 * keeps only folder entries that share the text before and after that day.
 */
#include "ArchiveSpace.h"

#include "settings/BackupSettings.h"

#include <cctype>
#include <iterator>
#include <tuple>

namespace vesperkeep {

namespace {

// A zero count or a range running past the end gives false, so callers can pass any position
// unchecked.
bool AllDigits(const std::string& text, std::size_t from, std::size_t count) {
    if (count == 0 || from + count > text.size())
        return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

// Where the day's stamp stands in an archive file's name: its last "MySQL" followed by eight
// digits.
std::optional<std::size_t> StampAt(const std::string& name) {
    // Searches from the right so that the last stamp wins. The step stops after trying position 0,
    // since at - 1 would wrap around there.
    for (std::size_t at = name.rfind(ArchiveStampWord); at != std::string::npos;
         at = at == 0 ? std::string::npos : name.rfind(ArchiveStampWord, at - 1)) {
        if (AllDigits(name, at + ArchiveStampWord.size(), ArchiveStampDigits))
            return at;
    }
    return std::nullopt;
}

} // namespace

std::optional<TEarlierArchive> NewestEarlierArchive(const std::vector<TFolderEntry>& entries,
                                                    const std::string& fileName) {
    const std::optional<std::size_t> stamp = StampAt(fileName);
    if (!stamp)
        return std::nullopt;
    // Tonight's name is cut into the text up to the digits, the day and what follows:
    // db-MySQL20240305.zip gives db-MySQL, 20240305 and .zip.
    const std::size_t dateAt = *stamp + ArchiveStampWord.size();
    const std::string before = fileName.substr(0, dateAt);
    const std::string day = fileName.substr(dateAt, ArchiveStampDigits);
    const std::string after = fileName.substr(dateAt + ArchiveStampDigits);

    std::optional<TEarlierArchive> newest;
    std::tuple<std::string, unsigned long> newestOrder;
    for (const TFolderEntry& entry : entries) {
        const std::string& name = entry.Name;
        // The length test keeps prefix, digits and ending from overlapping. A name such as
        // db-MySQL20240304.zip.unfinished fails the ending test.
        if (entry.IsFolder || name.size() < before.size() + ArchiveStampDigits + after.size() ||
            name.compare(0, before.size(), before) != 0 ||
            !AllDigits(name, before.size(), ArchiveStampDigits) ||
            name.compare(name.size() - after.size(), after.size(), after) != 0)
            continue;
        const std::string otherDay = name.substr(before.size(), ArchiveStampDigits);
        // Between the day and the ending: nothing, or "-" and the choice's number.
        const std::size_t numberAt = before.size() + ArchiveStampDigits;
        const std::size_t numberEnd = name.size() - after.size();
        unsigned long number = 1;
        if (numberEnd != numberAt) {
            // A lone "-" fails because AllDigits refuses a zero count. At most nine digits stay
            // below the smallest unsigned long maximum, so std::stoul cannot throw.
            if (name[numberAt] != '-' || !AllDigits(name, numberAt + 1, numberEnd - numberAt - 1) ||
                numberEnd - numberAt - 1 > 9)
                continue;
            number = std::stoul(name.substr(numberAt + 1, numberEnd - numberAt - 1));
        }
        if (otherDay == day)
            continue;
        // Days have equal length, so string order is date order. db-MySQL20240304-2.zip,
        // (20240304, 2), beats db-MySQL20240304.zip, (20240304, 1).
        const auto order = std::make_tuple(otherDay, number);
        if (!newest || order > newestOrder) {
            newest = TEarlierArchive{name, entry.Size};
            newestOrder = order;
        }
    }
    return newest;
}

std::uint64_t SpaceNeededAfter(std::uint64_t earlierSize) {
    // The tenth is rounded up: 95 bytes need 95 + 10 = 105.
    return earlierSize + (earlierSize + 9) / 10;
}

std::string SizeText(std::uint64_t bytes) {
    if (bytes < 1000)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static constexpr const char* Units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    // Tenths of the unit, rounded, in whole numbers: the point is a point whatever the locale.
    std::uint64_t unitSize = 1000;
    std::size_t unit = 0;
    while (unit + 1 < std::size(Units) && bytes / unitSize >= 1000) {
        unitSize *= 1000;
        ++unit;
    }
    // Rounds half up: 1,234,567 bytes in MB are 12 tenths with 34,567 left, under the 50,000 half,
    // so "1.2 MB".
    std::uint64_t tenths = bytes / (unitSize / 10) + (bytes % (unitSize / 10) >= unitSize / 20);
    // 999.96 kB reads 1.0 MB rather than 1000.0 kB.
    if (tenths >= 10'000 && unit + 1 < std::size(Units)) {
        // 999,960 bytes give 9,999 tenths plus one for rounding, 10,000, which become (10,000 +
        // 500) / 1000 = 10 tenths of MB.
        tenths = (tenths + 500) / 1000;
        ++unit;
    }
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + Units[unit];
}

} // namespace vesperkeep
