#include "TempDir.h"
#include "scheduler/Files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace vesperkeep::test {
namespace {

namespace fs = std::filesystem;

TEST(SystemFilesPosix, NamesTheFolderAnArchiveGoesInto) {
    TTempDir folder;
    TWorkingDirectory cwd(folder.Path());
    const TSystemFiles files;
    const std::string here = files.WorkingFolder();
    EXPECT_EQ(files.FolderOf("/srv/backup/MySQL20240305"), "/srv/backup");
    EXPECT_EQ(files.FolderOf("/MySQL20240305"), "/");
    EXPECT_EQ(files.FolderOf("MySQL20240305"), here);
    EXPECT_EQ(files.FolderOf("backups/MySQL20240305"), here + "/backups");
    // A backslash is part of a name here, not a separator.
    EXPECT_EQ(files.FolderOf("/srv/bob's \\backups/MySQL20240305"), "/srv/bob's \\backups");
}

TEST(SystemFilesPosix, TellsWhetherAFileCanBeMadeInAFolderOrTheFolderMade) {
    TTempDir folder;
    const fs::path file = folder.Write("archive.zip", "zip");
    const TSystemFiles files;
    const std::string root = folder.Path().string();

    EXPECT_EQ(files.FolderWrite(root), TFolderWrite::Writable);
    // 7-Zip makes the missing folders on the way.
    EXPECT_EQ(files.FolderWrite(root + "/new/deeper"), TFolderWrite::CanBeMade);
    EXPECT_EQ(files.FolderWrite(file.string()), TFolderWrite::NotAFolder);
    EXPECT_EQ(files.FolderWrite(file.string() + "/sub"), TFolderWrite::CannotBeMade);
    if (geteuid() == 0)
        GTEST_SKIP() << "the folder rights that follow do not hold for root";
    fs::create_directory(folder.Path() / "locked");
    fs::permissions(folder.Path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(files.FolderWrite(root + "/locked"), TFolderWrite::NotWritable);
    EXPECT_EQ(files.FolderWrite(root + "/locked/new"), TFolderWrite::CannotBeMade);
    fs::permissions(folder.Path() / "locked", fs::perms::owner_all);
}

} // namespace
} // namespace vesperkeep::test
