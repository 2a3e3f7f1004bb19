#include "ArchiveName.h"

namespace vesperkeep {

std::string ArchiveFileName(const std::string& archiveName) {
    // Either separator: the archive name is the operator's line 2, written for the system the
    // program runs on, and 7-Zip takes both on Windows.
    const std::size_t lastSeparator = archiveName.find_last_of("/\\");
    const std::size_t nameStart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
    if (archiveName.find('.', nameStart) != std::string::npos)
        return archiveName;
    return archiveName + ".zip";
}

} // namespace vesperkeep
