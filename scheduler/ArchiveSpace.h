#pragma once

#include "Files.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesperkeep {

// An archive of an earlier night, in the folder tonight's goes to.
struct TEarlierArchive {
    std::string Name;
    std::uint64_t Size = 0;
};

// The newest archive among `entries` that carries the name of `fileName` (tonight's archive
// file, without its folder: db-MySQL20240305.zip) for another day, numbered or not
// (db-MySQL20240304-2.zip); newest by the day in its name, then by its number. Nothing when
// `fileName` carries no day, or no such archive is there. Names kept after a failed night end
// otherwise and are never taken.
std::optional<TEarlierArchive> NewestEarlierArchive(const std::vector<TFolderEntry>& entries,
                                                    const std::string& fileName);

// What tonight's archive is allowed to need: the earlier one's size and a tenth more, since a
// database grows from night to night.
std::uint64_t SpaceNeededAfter(std::uint64_t earlierSize);

// A size as an operator reads it, in decimal units with one figure after the point from a
// thousand bytes on: "512 bytes", "1.2 GB".
std::string SizeText(std::uint64_t bytes);

} // namespace vesperkeep
