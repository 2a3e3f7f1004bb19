/*
 * Tests on POSIX how loading the settings file refuses files it cannot trust. OpenTrustedFile is
 * run against a table of cases. Each case alters the modes, owners or links of work/dbbkcfg.txt,
 * and the test builds TFakeAccounts from the owners and groups lstat finds, then compares the
 * error text with the case's expected one. Further tests cover an unreadable file reported as
 * access denied for an ordinary user, a FIFO refused without waiting, setting fields left
 * untouched on refusal, and how IsPrivateGroup tells a private group from a shared one. Cases that
 * give files to another user are skipped unless run as root.
 */
#include "Fakes.h"
#include "OrdinaryUser.h"
#include "TempDir.h"
#include "scheduler/SettingFields.h"
#include "settings/BackupSettings.h"
#include "settings/Errors.h"
#include "settings/TrustedFilePosix.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

namespace vesperkeep::test {
namespace {

namespace fs = std::filesystem;

// The refusal texts most cases expect: one for anything that is not a regular file, one for a file
// or path others could change.
constexpr const char* NotRegular = "dbbkcfg.txt is not a regular file";
constexpr const char* Untrusted = "dbbkcfg.txt may be changed by other users";

// The text of the error loading `path` raises, as seen by an ordinary user.
std::string LoadErrorAsOrdinaryUser(const std::string& path) {
    // The load runs inside AsOrdinaryUser, which hands back the lambda's text: the error, or "no
    // error" when the load succeeds.
    return AsOrdinaryUser([&] {
        try {
            LoadBackupSettings(path, TLocalDate{2024, 3, 5});
        } catch (const EInOutError& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    });
}

TEST(SettingsFilePosix, ReportsAFileThatMayNotBeReadAsAccessDenied) {
    TTempDir dir;
    // Everyone may search the folder, but only its owner may list it or add to it. Reaching the
    // file passes, and only the file's own mode 0 can stop the read.
    std::filesystem::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_exec |
                                                 fs::perms::others_exec);
    const auto path = dir.Write("dbbkcfg.txt", "stop db\n");
    // Mode 0 grants reading to nobody, which is why the load runs as an ordinary user.
    chmod(path.c_str(), 0);
    EXPECT_EQ(LoadErrorAsOrdinaryUser(path.string()), "Access denied");
}

// The account database as a case wants it: the running user, and the accounts and groups that
// the case names.
class TFakeAccounts final : public TUserAccounts {
public:
    // Starts as the effective user. The parameterised test replaces it with the case's RunAs.
    uid_t Running = geteuid();
    std::map<uid_t, TAccount> Accounts;
    std::map<gid_t, TGroup> Groups;

    uid_t RunningUser() const override { return Running; }
    // An id missing from the map gives nullopt, as an unknown account does in a real database.
    std::optional<TAccount> Account(uid_t user) const override {
        const auto found = Accounts.find(user);
        return found == Accounts.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<TGroup> Group(gid_t group) const override {
        const auto found = Groups.find(group);
        return found == Groups.end() ? std::nullopt : std::optional(found->second);
    }
};

// The error text of opening the file, or "" when it was opened.
std::string OpenError(const fs::path& path, const TUserAccounts& accounts) {
    try {
        ::close(OpenTrustedFile(path.string(), accounts));
        return "";
    } catch (const EInOutError& error) {
        return error.what();
    }
}

// A case arranges `Folder` and `File` (Folder/dbbkcfg.txt, written 0644 in a 0755 folder).
struct TTrustCase {
    const char* Name;
    std::function<void(const fs::path& folder, const fs::path& file)> Arrange;
    // The exact error text is compared, so a case fails when a refusal changes its wording.
    const char* Expected; // "" when the file is opened
    // The group of the folder and the file bears their owner's name and is the owner's primary
    // group; it lists `GroupMembers` by name.
    bool OwnersGroup = false;
    // The case then needs root to change an owner, and is skipped otherwise.
    bool NeedsRoot = false; // to give files to another user
    // The user the check treats as running. It defaults to the real effective user, and FileOfRoot
    // sets 1234.
    uid_t RunAs = geteuid();
    // The initialiser tells GCC that rows may leave the list out (-Wmissing-field-initializers).
    std::vector<std::string> GroupMembers = {}; // NOLINT(readability-redundant-member-init)
};

void Mode(const fs::path& path, mode_t mode) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}
void GiveToNobody(const fs::path& path) {
    // lchown changes a link itself, not its target, so LinkOfAnotherUser gives only the link to
    // Nobody. -1 keeps the group.
    ASSERT_EQ(::lchown(path.c_str(), Nobody, static_cast<gid_t>(-1)), 0);
}
void Replace(const fs::path& file, const std::function<void()>& create) {
    // mkfifo, create_symlink and create_directory fail on an existing name, so the file goes
    // first.
    fs::remove(file);
    create();
}

class SettingsFileTrust : public ::testing::TestWithParam<TTrustCase> {};

TEST_P(SettingsFileTrust, RefusesWhatAnotherUserCouldChange) {
    const TTrustCase& c = GetParam();
    if (c.NeedsRoot && geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    TTempDir dir;
    const fs::path folder = dir.Path() / "work";
    fs::create_directory(folder);
    // Modes are set explicitly so that the test run's umask cannot change them. A umask of 002,
    // for one, would leave the file 0664.
    Mode(folder, 0755);
    const fs::path file = folder / "dbbkcfg.txt";
    std::ofstream(file) << "stop db\n";
    Mode(file, 0644);
    // Arrange runs after the 0755 folder and 0644 file exist, so each case states only what it
    // changes.
    c.Arrange(folder, file);

    TFakeAccounts accounts;
    accounts.Running = c.RunAs;
    for (const fs::path& path : {folder, file}) {
        struct stat status {};
        // lstat, not stat: for a link it reports the link's own owner, which LinkOfAnotherUser
        // relies on. A path it cannot read adds nothing.
        if (::lstat(path.c_str(), &status) != 0)
            continue;
        // Every owner found becomes an account named "owner" whose primary group is the path's
        // group. When folder and file share an owner, the second write repeats the first.
        accounts.Accounts[status.st_uid] = {"owner", status.st_gid};
        // The group is named "owner" when the case wants the owner's private group and "staff"
        // otherwise, listing GroupMembers.
        accounts.Groups[status.st_gid] = {c.OwnersGroup ? "owner" : "staff", c.GroupMembers};
    }
    // Only the error is compared; an empty expectation means the file must open.
    EXPECT_EQ(OpenError(file, accounts), c.Expected);
}

// Used by PlainFile and FileOfRoot: the 0644 file in a 0755 folder as created.
const auto Untouched = [](const fs::path&, const fs::path&) {
};

// The file may be written by its group, which bears the owner's name and lists `members`.
TTrustCase OwnersGroupMayWrite(const char* name, const char* expected,
                               std::vector<std::string> members) {
    // 0664 lets the group write the file. true sets OwnersGroup, so the group bears the owner's
    // name.
    TTrustCase c{name, [](const fs::path&, const fs::path& file) { Mode(file, 0664); }, expected,
                 true};
    c.GroupMembers = std::move(members);
    return c;
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsFileTrust,
                         ::testing::Values(
                             TTrustCase{"PlainFile", Untouched, ""},
                             TTrustCase{"OwnerOnly",
                                        [](const fs::path& folder, const fs::path& file) {
                                            // Only the owner may touch folder or file, which is
                                            // trusted.
                                            Mode(folder, 0700);
                                            Mode(file, 0600);
                                        },
                                        ""},
                             TTrustCase{"Fifo",
                                        [](const fs::path&, const fs::path& file) {
                                            Replace(file, [&] {
                                                // A FIFO at the file's name is refused as not
                                                // regular.
                                                ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
                                            });
                                        },
                                        NotRegular},
                             TTrustCase{"LinkToDevZero",
                                        [](const fs::path&, const fs::path& file) {
                                            // /dev/zero is a character device. The link leads
                                            // there, and the target is refused as not regular.
                                            Replace(file,
                                                    [&] { fs::create_symlink("/dev/zero", file); });
                                        },
                                        NotRegular},
                             TTrustCase{"Folder",
                                        [](const fs::path&, const fs::path& file) {
                                            // A folder at the file's name is not a regular file
                                            // either.
                                            Replace(file, [&] { fs::create_directory(file); });
                                        },
                                        NotRegular},
                             TTrustCase{
                                 "OthersMayWriteTheFile",
                                 [](const fs::path&, const fs::path& file) { Mode(file, 0646); },
                                 Untrusted},
                             TTrustCase{
                                 "GroupMayWriteTheFile",
                                 [](const fs::path&, const fs::path& file) { Mode(file, 0664); },
                                 Untrusted},
                             TTrustCase{
                                 "PrivateGroupMayWriteTheFile",
                                 [](const fs::path&, const fs::path& file) { Mode(file, 0664); },
                                 "", true},
                             TTrustCase{"OthersMayWriteTheFolder",
                                        [](const fs::path& folder, const fs::path&) {
                                            // Others may add, remove or rename files in the
                                            // folder, so the file in it is refused even with its
                                            // own mode 0644.
                                            Mode(folder, 0777);
                                        },
                                        Untrusted},
                             TTrustCase{"OthersMayWriteTheStickyFolder",
                                        [](const fs::path& folder, const fs::path&) {
                                            // The sticky bit stops others removing or renaming the
                                            // owner's file, so the same 0777 folder is accepted.
                                            Mode(folder, 01777);
                                        },
                                        ""},
                             TTrustCase{"GroupMayWriteTheFolder",
                                        [](const fs::path& folder, const fs::path&) {
                                            Mode(folder, 0775);
                                        },
                                        Untrusted},
                             TTrustCase{"PrivateGroupMayWriteTheFolder",
                                        [](const fs::path& folder, const fs::path&) {
                                            // Group write on the folder passes when the group is
                                            // the owner's private one.
                                            Mode(folder, 0775);
                                        },
                                        "", true},
                             TTrustCase{
                                 "FileOfAnotherUser",
                                 [](const fs::path&, const fs::path& file) { GiveToNobody(file); },
                                 Untrusted, false, true},
                             TTrustCase{"FileOfAnotherUserInAStickyFolder",
                                        [](const fs::path& folder, const fs::path& file) {
                                            Mode(folder, 01777);
                                            // The sticky bit does not help here, because the
                                            // file's owner is another user who may change it.
                                            GiveToNobody(file);
                                        },
                                        Untrusted, false, true},
                             TTrustCase{"FolderOfAnotherUser",
                                        [](const fs::path& folder, const fs::path&) {
                                            // A folder owned by another user lets that user
                                            // replace the file, so it is refused.
                                            GiveToNobody(folder);
                                        },
                                        Untrusted, false, true},
                             // Run as an ordinary user, files of root are trusted.
                             TTrustCase{"FileOfRoot", Untouched, "", false, true, 1234},
                             TTrustCase{"LinkToATrustedFile",
                                        [](const fs::path& folder, const fs::path& file) {
                                            fs::create_directory(folder / "real");
                                            Mode(folder / "real", 0755);
                                            fs::rename(file, folder / "real" / "settings");
                                            // A relative link through a 0755 folder of the same
                                            // owner is followed and accepted.
                                            fs::create_symlink("real/settings", file);
                                        },
                                        ""},
                             TTrustCase{"LinkIntoAFolderOthersMayWrite",
                                        [](const fs::path& folder, const fs::path& file) {
                                            fs::create_directory(folder / "open");
                                            Mode(folder / "open", 0777);
                                            fs::rename(file, folder / "open" / "settings");
                                            // The link itself lies in a trusted folder, but its
                                            // target's folder is open to others. The target's
                                            // folders are checked too, so the file is refused.
                                            fs::create_symlink("open/settings", file);
                                        },
                                        Untrusted},
                             TTrustCase{"LinkToALinkIntoAFolderOthersMayWrite",
                                        [](const fs::path& folder, const fs::path& file) {
                                            fs::create_directory(folder / "open");
                                            Mode(folder / "open", 0777);
                                            fs::rename(file, folder / "open" / "settings");
                                            fs::create_symlink("open/settings", folder / "hop");
                                            // Two hops: the first link points to an absolute link,
                                            // which leads into the open folder. The refusal shows
                                            // that every hop is followed.
                                            fs::create_symlink(folder / "hop", file);
                                        },
                                        Untrusted},
                             TTrustCase{"LinkOfAnotherUser",
                                        [](const fs::path& folder, const fs::path& file) {
                                            fs::rename(file, folder / "settings");
                                            fs::create_symlink("settings", file);
                                            // The target is trusted but the link belongs to
                                            // Nobody, and that alone refuses the file.
                                            GiveToNobody(file);
                                        },
                                        Untrusted, false, true},
                             TTrustCase{"LinkLoop",
                                        [](const fs::path& folder, const fs::path& file) {
                                            fs::remove(file);
                                            fs::create_symlink("loop", file);
                                            // dbbkcfg.txt points to loop and loop back to
                                            // dbbkcfg.txt. Resolving fails with ELOOP, whose
                                            // system text is the expected error.
                                            fs::create_symlink("dbbkcfg.txt", folder / "loop");
                                        },
                                        std::strerror(ELOOP)}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A group named after the owner is the owner's alone only while it lists no one else.
INSTANTIATE_TEST_SUITE_P(OwnersGroup, SettingsFileTrust,
                         ::testing::Values(OwnersGroupMayWrite("ListingNoOne", "", {}),
                                           OwnersGroupMayWrite("ListingTheOwner", "", {"owner"}),
                                           OwnersGroupMayWrite("ListingAnother", Untrusted,
                                                               {"mallory"}),
                                           OwnersGroupMayWrite("ListingTheOwnerAndAnother",
                                                               Untrusted, {"owner", "mallory"})),
                         [](const auto& info) { return std::string(info.param.Name); });

// A blocking open of a FIFO for reading does not return until a writer appears, and this FIFO
// never gets one. The test therefore ends only if the load refuses it without such a wait.
TEST(SettingsFilePosix, RefusesAFifoWithoutWaitingForAWriter) {
    TTempDir dir;
    const fs::path path = dir.Path() / "dbbkcfg.txt";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    try {
        LoadBackupSettings(path.string(), TLocalDate{2024, 3, 5});
        // Reached only if the load returned instead of throwing.
        FAIL();
    } catch (const EInOutError& error) {
        EXPECT_STREQ(error.what(), NotRegular);
    }
}

TEST(SettingFields, StayUntouchedWhenTheFileIsRefused) {
    TTempDir dir;
    dir.Write("dbbkcfg.txt", "stop db\nD:\\backup\\\nC:\\data\n02:00:00\n03:00:00\n04:00:00\n");
    // fs::perms::all makes the folder 0777, writable by others, which the trust check refuses.
    fs::permissions(dir.Path(), fs::perms::all);
    TWorkingDirectory cwd(dir.Path());
    TFakeWindow window;
    TFakeClock clock;
    try {
        LoadSettingFields(window, clock);
        FAIL();
    } catch (const EInOutError& error) {
        EXPECT_STREQ(error.what(), Untrusted);
    }
    // No field was written, so a refused file leaves the window as it was.
    EXPECT_TRUE(window.FieldWrites.empty());
}

TEST(SystemUserAccounts, KnowRootsOwnGroupFromASharedOne) {
    const TSystemUserAccounts accounts;
    EXPECT_EQ(accounts.RunningUser(), geteuid());
    // Group 0 checked for user 0: root's own primary group counts as private.
    EXPECT_TRUE(IsPrivateGroup(accounts, 0, 0));
    const group* nogroup = ::getgrnam("nogroup");
    ASSERT_NE(nogroup, nullptr);
    // nogroup is shared by whatever accounts use it, so it is not private. The test stops if the
    // system lacks it.
    EXPECT_FALSE(IsPrivateGroup(accounts, nogroup->gr_gid, 0));
    // Not nobody's primary group.
    EXPECT_FALSE(IsPrivateGroup(accounts, 0, Nobody));
}

} // namespace
} // namespace vesperkeep::test
