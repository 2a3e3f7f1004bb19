/*
 * Tests on POSIX that TSettingsFileClaim lets one claim hold a settings file at a time. A claim
 * reports whether someone else holds the file, that holder's process id, the canonical path and a
 * failure text. Its hold ends when the object is destroyed. The first test claims a file, then
 * claims it again through other spellings and through a symbolic link, after replacing the file by
 * rename. The second test shows that a folder that cannot be opened gives a failure text, not a
 * report of another holder.
 */
#include "TempDir.h"
#include "settings/SettingsFileClaim.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace vesperkeep::test {
namespace {

namespace fs = std::filesystem;

TEST(SettingsFileClaimPosix, OneClaimPerFileThroughLinksAndSavesByRenameAndAgainOnceReleased) {
    TTempDir folder;
    TWorkingDirectory cwd(folder.Path());
    folder.Write("dbbkcfg.txt", "stop\n");
    // canonical resolves "." and links, so every spelling tried below is expected to report this
    // one path.
    const std::string full = fs::canonical(folder.Path() / "dbbkcfg.txt").string();

    auto first = std::make_unique<TSettingsFileClaim>("dbbkcfg.txt");
    EXPECT_FALSE(first->HeldElsewhere());
    EXPECT_EQ(first->Failure(), "");
    EXPECT_EQ(first->Path(), full);

    // An editor's save: a new file renamed over the old one.
    folder.Write("dbbkcfg.txt.new", "stop --fast\n");
    // After this rename the name points at a new file, and later claims are still expected to meet
    // the first one.
    fs::rename(folder.Path() / "dbbkcfg.txt.new", folder.Path() / "dbbkcfg.txt");
    fs::create_directory(folder.Path() / "other");
    fs::create_symlink(full, folder.Path() / "other" / "dbbkcfg.txt");
    for (const std::string& name : {std::string("dbbkcfg.txt"), full, std::string("./dbbkcfg.txt"),
                                    (folder.Path() / "other" / "dbbkcfg.txt").string()}) {
        const TSettingsFileClaim again(name);
        EXPECT_TRUE(again.HeldElsewhere()) << name;
        // The holder is this very process, because the first claim was made here.
        EXPECT_EQ(again.Holder(), static_cast<long>(getpid())) << name;
        EXPECT_EQ(again.Path(), full) << name;
        EXPECT_EQ(again.Failure(), "") << name;
    }
    // Another folder, another database: side by side.
    fs::create_directory(folder.Path() / "second");
    folder.Write("second/dbbkcfg.txt", "stop\n");
    const TSettingsFileClaim other((folder.Path() / "second" / "dbbkcfg.txt").string());
    EXPECT_FALSE(other.HeldElsewhere());

    // Destroying the first claim releases it, so a new claim on the same name finds no holder.
    first.reset();
    const TSettingsFileClaim after("dbbkcfg.txt");
    EXPECT_FALSE(after.HeldElsewhere()) << "the claim goes with the program that held it";
}

TEST(SettingsFileClaimPosix, AClaimThatCannotBeMadeSaysWhyAndIsNoSignOfAnotherProgram) {
    TTempDir folder;
    const std::string gone = (folder.Path() / "gone" / "dbbkcfg.txt").string();
    // The folder "gone" was never created, so the claim cannot open it.
    const TSettingsFileClaim claim(gone);
    EXPECT_FALSE(claim.HeldElsewhere());
    EXPECT_EQ(claim.Path(), gone);
    EXPECT_EQ(claim.Failure(), "the settings folder " + (folder.Path() / "gone").string() +
                                   " cannot be opened: No such file or directory");
}

} // namespace
} // namespace vesperkeep::test
