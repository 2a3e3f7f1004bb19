/*
 * Checks, on Windows, how TSystemFiles resolves paths against the working folder, reports a file's
 * size and access, and sorts folders by whether an archive can be written in them. Relative names
 * resolve against the temporary folder that TWorkingDirectory makes current.
 */
#include "TempDir.h"
#include "scheduler/Files.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

namespace vesperkeep::test {
namespace {

namespace fs = std::filesystem;

TEST(SystemFilesWindows, AnswerForFilesFoldersAndWhatIsNotThere) {
    TTempDir folder;
    TWorkingDirectory cwd(folder.Path());
    // An odd size that FileSize must return exactly, for both the relative and the full path.
    folder.Write("archive.zip", std::string(70'001, 'z'));
    fs::create_directory(folder.Path() / "data dir");
    const TSystemFiles files;

    EXPECT_TRUE(fs::equivalent(files.WorkingFolder(), folder.Path())) << files.WorkingFolder();
    // A relative name is joined to the working folder with a backslash, while an absolute one
    // comes back unchanged.
    EXPECT_EQ(files.FullPath("archive.zip"), files.WorkingFolder() + "\\archive.zip");
    EXPECT_EQ(files.FullPath("D:\\My Backups\\MySQL20240305.zip"),
              "D:\\My Backups\\MySQL20240305.zip");

    struct TCase {
        std::string Path;
        std::optional<std::uint64_t> Size;
        TAccess Access;
    };
    const std::string full = files.FullPath("archive.zip");
    // A folder is readable but has no size, and a path under a missing folder counts as missing
    // rather than as an error.
    for (const TCase& c : {
             TCase{"archive.zip", 70'001, TAccess::Readable},
             TCase{full, 70'001, TAccess::Readable},
             TCase{"data dir", std::nullopt, TAccess::Readable}, // a folder is no archive
             TCase{"missing.zip", std::nullopt, TAccess::Missing},
             TCase{"no such dir\\data", std::nullopt, TAccess::Missing},
         }) {
        EXPECT_EQ(files.FileSize(c.Path), c.Size) << c.Path;
        EXPECT_EQ(files.Access(c.Path), c.Access) << c.Path;
    }

    // A file another program holds open, as a running database holds its files, is still
    // one this user may read.
    const HANDLE held = CreateFileA(full.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(files.Access(full), TAccess::Readable);
    CloseHandle(held);
}

TEST(SystemFilesWindows, TellsWhetherAFileCanBeMadeInAFolderOrTheFolderMade) {
    TTempDir folder;
    TWorkingDirectory cwd(folder.Path());
    const fs::path file = folder.Write("archive.zip", "zip");
    const TSystemFiles files;
    const std::string here = files.WorkingFolder();

    // The folder keeps its trailing backslash, and forward slashes come back as backslashes.
    EXPECT_EQ(files.FolderOf("D:\\My Backups\\MySQL20240305"), "D:\\My Backups\\");
    EXPECT_EQ(files.FolderOf("D:/b/MySQL20240305"), "D:\\b\\");
    EXPECT_EQ(files.FolderOf("MySQL20240305"), here);

    EXPECT_EQ(files.FolderWrite(here), TFolderWrite::Writable);
    // A trailing backslash still names the folder, and several missing levels count as one that
    // can be made.
    EXPECT_EQ(files.FolderWrite(here + "\\new\\deeper\\"), TFolderWrite::CanBeMade);
    EXPECT_EQ(files.FolderWrite(file.string()), TFolderWrite::NotAFolder);
    // A path below a regular file cannot become a folder, and the checks must leave nothing
    // behind, so only archive.zip remains.
    EXPECT_EQ(files.FolderWrite(file.string() + "\\sub\\"), TFolderWrite::CannotBeMade);
    // What the checks tried leaves nothing behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

} // namespace
} // namespace vesperkeep::test
