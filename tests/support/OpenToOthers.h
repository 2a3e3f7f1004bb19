#pragma once

#include <filesystem>

namespace vesperkeep::test {

// Lets every user of the machine write the file, as a careless copy or unpacking would: the
// others' write bit on POSIX systems, a grant to Everyone on Windows.
void LetEveryoneWrite(const std::filesystem::path& file);

} // namespace vesperkeep::test
