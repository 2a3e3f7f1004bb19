#pragma once

#include <string>

namespace vesperkeep {

// The file 7-Zip makes for an archive name: it appends ".zip" to a name whose last part has no
// extension (MySQL20240305 becomes MySQL20240305.zip) and keeps any other as it stands.
std::string ArchiveFileName(const std::string& archiveName);

// The names one night's archive goes by. 7-Zip writes it under `Unfinished`, which keeps its
// extension so that 7-Zip appends none, and only a passed test gives it `Final`; an archive that
// did not pass keeps a name that says why, and no name ends like an archive that did.
struct TArchiveNames {
    std::string Final;      // the archive's file, numbered from the second choice on
    std::string Unfinished; // while 7-Zip writes and tests it, and where a cut-off run leaves it
    std::string TestFailed; // kept after 7-Zip's test found it damaged
    std::string Incomplete; // kept after 7-Zip ended with an error or was ended
    std::string Untested;   // kept when 7-Zip could not be started again to test it
};

// The names for choice `number` of an archive name: 1 gives the file 7-Zip makes for it,
// 2 and on insert -2, -3, ... before its extension (MySQL20240305-2.zip).
TArchiveNames ArchiveNamesFor(const std::string& archiveName, int number);

// `path` split at its last separator (either, as in an archive name): the folder, "." when there
// is none, and the name.
struct TFolderAndName {
    std::string Folder;
    std::string Name;
};
TFolderAndName SplitFolder(const std::string& path);

} // namespace vesperkeep
