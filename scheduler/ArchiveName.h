#pragma once

#include <string>

namespace vesperkeep {

// The file 7-Zip makes for an archive name: it appends ".zip" to a name whose last part has no
// extension (MySQL20240305 becomes MySQL20240305.zip) and keeps any other as it stands.
std::string ArchiveFileName(const std::string& archiveName);

} // namespace vesperkeep
