/*
 * Checks, on a POSIX system, how TSystemFiles derives the folder an archive path goes into and how
 * FolderWrite sorts a folder into writable, can be made, not a folder, not writable or cannot be
 * made. The last test runs its checks as an ordinary user, because root may write anywhere.
 */
#include "OrdinaryUser.h"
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
    // A bare name falls in the working folder, which TWorkingDirectory set to the temporary folder
    // above.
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
    // A path below a regular file can never become a folder, unlike the missing path two lines up.
    EXPECT_EQ(files.FolderWrite(file.string() + "/sub"), TFolderWrite::CannotBeMade);
}

// A folder its owner may only read, as the ordinary user who owns it sees it: root may write
// anywhere.
TEST(SystemFilesPosix, TellsAFolderThisUserMayNotWriteInAndNoFolderBeMadeIn) {
    TTempDir folder;
    // The parent keeps execute for group and others, so the other account can still reach the
    // locked folder inside it.
    fs::permissions(folder.Path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path locked = folder.Path() / "locked";
    fs::create_directory(locked);
    if (geteuid() == 0) {
        // Under root the folder is handed to Nobody, with its group kept through -1, so the owner
        // bits set next bind someone other than root.
        ASSERT_EQ(::chown(locked.c_str(), Nobody, static_cast<gid_t>(-1)), 0);
    }
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    const std::string seen = AsOrdinaryUser([&] {
        const TSystemFiles files;
        std::string wrong;
        if (files.FolderWrite(locked.string()) != TFolderWrite::NotWritable)
            wrong += "locked is not NotWritable; ";
        if (files.FolderWrite(locked.string() + "/new") != TFolderWrite::CannotBeMade)
            wrong += "locked/new is not CannotBeMade";
        return wrong.empty() ? std::string("as expected") : wrong;
    });
    EXPECT_EQ(seen, "as expected");
    // Gives write back to the owner so the locked folder can be removed afterwards.
    fs::permissions(locked, fs::perms::owner_all);
}

} // namespace
} // namespace vesperkeep::test
