#include "ArchiveName.h"

namespace vesperkeep {

namespace {

// Either separator: the archive name is the operator's line 2, written for the system the
// program runs on, and 7-Zip takes both on Windows.
std::size_t NameStart(const std::string& path) {
    const std::size_t lastSeparator = path.find_last_of("/\\");
    return lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
}

} // namespace

std::string ArchiveFileName(const std::string& archiveName) {
    if (archiveName.find('.', NameStart(archiveName)) != std::string::npos)
        return archiveName;
    return archiveName + ".zip";
}

TArchiveNames ArchiveNamesFor(const std::string& archiveName, int number) {
    std::string finalName = ArchiveFileName(archiveName);
    if (number > 1) {
        const std::size_t extension = finalName.rfind('.');
        finalName.insert(extension, "-" + std::to_string(number));
    }
    return {finalName, finalName + ".unfinished", finalName + ".test-failed",
            finalName + ".incomplete", finalName + ".untested"};
}

TFolderAndName SplitFolder(const std::string& path) {
    const std::size_t nameStart = NameStart(path);
    if (nameStart == 0)
        return {".", path};
    // The root keeps its separator, a drive's root too: C: alone is that drive's working folder.
    const bool root = nameStart == 1 || (nameStart == 3 && path[1] == ':');
    const std::size_t folderEnd = root ? nameStart : nameStart - 1;
    return {path.substr(0, folderEnd), path.substr(nameStart)};
}

} // namespace vesperkeep
