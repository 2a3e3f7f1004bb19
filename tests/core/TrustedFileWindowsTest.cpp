#include "settings/TrustedFileWindows.h"

#include <gtest/gtest.h>

#include <windows.h>

// After <windows.h>, which it needs.
#include <sddl.h>

#include <string>
#include <vector>

namespace vesperkeep::test {
namespace {

// The account the program runs as in the table, and another user of the same machine.
#define RUNNING_USER "S-1-5-21-1-2-3-1001"
#define OTHER_USER "S-1-5-21-1-2-3-1002"
#define TRUSTED_INSTALLER "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
// What the installer gives the settings folder, down to every file in it.
#define LOCKED "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"

// A binary SID or security descriptor made from its SDDL text, freed with the object.
class TLocalMemory {
public:
    TLocalMemory() = default;
    ~TLocalMemory() { LocalFree(Memory); }
    TLocalMemory(const TLocalMemory&) = delete;
    TLocalMemory& operator=(const TLocalMemory&) = delete;

    void* Memory = nullptr;
};

// "S-1-5-32-545: write, append to; S-1-5-21-1-2-3-1002: owns": each account the rule names, with
// its rights, in the rule's order; empty where the rule accepts.
std::string Reasons(const std::vector<TUntrustedAccess>& found) {
    std::string text;
    for (const TUntrustedAccess& access : found) {
        text += (text.empty() ? "" : "; ") + access.Sid + ":";
        for (std::size_t i = 0; i < access.Rights.size(); ++i)
            text += (i ? ", " : " ") + access.Rights[i];
    }
    return text;
}

struct TTrustRow {
    const char* Name;
    TTrustedObject Object;
    const char* Sddl;
    const char* Reasons; // empty: accepted
};

void PrintTo(const TTrustRow& row, std::ostream* out) {
    *out << row.Name;
}

class TrustRule : public ::testing::TestWithParam<TTrustRow> {};

TEST_P(TrustRule, AcceptsOrNamesWhoMayChangeWhat) {
    TLocalMemory descriptor;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        GetParam().Sddl, SDDL_REVISION_1, &descriptor.Memory, nullptr))
        << GetParam().Sddl << ": " << GetLastError();
    TLocalMemory user;
    ASSERT_TRUE(ConvertStringSidToSidA(RUNNING_USER, &user.Memory));
    EXPECT_EQ(Reasons(UntrustedAccess(descriptor.Memory, user.Memory, GetParam().Object)),
              GetParam().Reasons)
        << GetParam().Sddl;
}

constexpr auto File = TTrustedObject::File;
constexpr auto Folder = TTrustedObject::Folder;

INSTANTIATE_TEST_SUITE_P(
    Table, TrustRule,
    ::testing::Values(
        // Owners the program trusts, with the installer's rights.
        TTrustRow{"FileOfAdministrators", File, "O:BA" LOCKED, ""},
        TTrustRow{"FileOfSystem", File, "O:SY" LOCKED, ""},
        TTrustRow{"FileOfTrustedInstaller", File, "O:" TRUSTED_INSTALLER LOCKED, ""},
        TTrustRow{"FileOfTheRunningUser", File,
                  "O:" RUNNING_USER "D:(A;;FA;;;" RUNNING_USER ")(A;;FA;;;BA)", ""},
        TTrustRow{"NoEntriesAtAll", File, "O:BAD:", ""},
        // A file planted before the installer came: its owner keeps every right.
        TTrustRow{"FilePlantedByAnotherUser", File,
                  "O:" OTHER_USER "D:(A;;FA;;;" OTHER_USER ")(A;;FA;;;SY)(A;;FA;;;BA)",
                  OTHER_USER ": owns, write, append to, delete, change the access list of, "
                             "take ownership of"},
        TTrustRow{"FileOfAnotherAdministratorAccount", File, "O:S-1-5-21-1-2-3-500" LOCKED,
                  "S-1-5-21-1-2-3-500: owns"},
        // A zip unpacked under C:\Tools inherits "Authenticated Users: Modify".
        TTrustRow{"InheritedModifyForAuthenticatedUsers", File,
                  "O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1301bf;;;AU)(A;ID;0x1200a9;;;BU)",
                  "S-1-5-11: write, append to, delete"},
        TTrustRow{"UsersMayAppend", File, "O:BAD:(A;;FA;;;BA)(A;;0x1200ad;;;BU)",
                  "S-1-5-32-545: append to"},
        TTrustRow{"GenericWriteForUsers", File, "O:BAD:(A;;FA;;;BA)(A;;GW;;;BU)",
                  "S-1-5-32-545: write, append to"},
        TTrustRow{"GenericAllForEveryone", File, "O:BAD:(A;;GA;;;WD)",
                  "S-1-1-0"
                  ": write, append to, delete, change the access list of, take ownership of"},
        TTrustRow{"DeleteForUsers", File, "O:BAD:(A;;FA;;;BA)(A;;SD;;;BU)", "S-1-5-32-545: delete"},
        TTrustRow{"AccessListForUsers", File, "O:BAD:(A;;FA;;;BA)(A;;0x40000;;;BU)",
                  "S-1-5-32-545: change the access list of"},
        TTrustRow{"OwnershipForUsers", File, "O:BAD:(A;;FA;;;BA)(A;;0x80000;;;BU)",
                  "S-1-5-32-545: take ownership of"},
        TTrustRow{"AttributesAndReadingOnly", File, "O:BAD:(A;;FA;;;BA)(A;;0x1201a9;;;WD)", ""},
        // No access list lets everyone do everything (a FAT drive, a null DACL).
        TTrustRow{"NoAccessList", File, "O:BA",
                  "S-1-1-0"
                  ": write, append to, delete, change the access list of, take ownership of"},
        // Entries count in order: a deny takes from later grants only.
        TTrustRow{"DenyBeforeGrant", File, "O:BAD:(A;;FA;;;BA)(D;;0x4;;;BU)(A;;0x6;;;BU)",
                  "S-1-5-32-545: write"},
        TTrustRow{"DenyAfterGrant", File, "O:BAD:(A;;FA;;;BA)(A;;0x6;;;BU)(D;;0x6;;;BU)",
                  "S-1-5-32-545: write, append to"},
        TTrustRow{"DenyOfAnotherAccount", File, "O:BAD:(A;;FA;;;BA)(D;;FA;;;AU)(A;;0x2;;;BU)",
                  "S-1-5-32-545: write"},
        // Entries that only pass down to new files, and placeholders for whoever creates one.
        TTrustRow{"InheritOnlyEntries", File, "O:BAD:(A;;FA;;;BA)(A;OICIIO;FA;;;BU)", ""},
        TTrustRow{"CreatorOwnerAndOwnerRights", File,
                  "O:BAD:(A;;FA;;;BA)(A;;FA;;;CO)(A;;FA;;;S-1-3-4)", ""},
        // The folder: who may create or delete the files in it, or take it over.
        TTrustRow{"FolderAsTheInstallerLocksIt", Folder, "O:BA" LOCKED, ""},
        TTrustRow{"FolderAUserMadeInProgramData", Folder,
                  "O:" OTHER_USER "D:AI(A;OICIIO;FA;;;CO)(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)"
                  "(A;OICIID;0x1200a9;;;BU)(A;CIID;0x116;;;BU)",
                  OTHER_USER ": owns; S-1-5-32-545: create files in"},
        TTrustRow{"FolderWhereEveryoneMayAddFiles", Folder, "O:BAD:(A;;FA;;;BA)(A;;0x2;;;WD)",
                  "S-1-1-0: create files in"},
        TTrustRow{"FolderWhereUsersMayDeleteFiles", Folder, "O:BAD:(A;;FA;;;BA)(A;;0x40;;;BU)",
                  "S-1-5-32-545: delete files in"},
        TTrustRow{"FolderModifyForAuthenticatedUsers", Folder,
                  "O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;0x1301bf;;;AU)",
                  "S-1-5-11: create files in"},
        TTrustRow{"FolderWhereUsersMayAddSubfoldersOnly", Folder,
                  "O:BAD:(A;;FA;;;BA)(A;;0x1200ad;;;BU)", ""},
        TTrustRow{"FolderGivenAwayWholly", Folder, "O:BAD:(A;;GA;;;BU)",
                  "S-1-5-32-545: create files in, delete files in, change the access list of, "
                  "take ownership of"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(UntrustedSettingsText, SaysWhoMayChangeWhatAndHowToMendIt) {
    const std::vector<TUntrustedAccess> file{{OTHER_USER, {"owns", "write", "delete"}}};
    const std::vector<TUntrustedAccess> folder{{"S-1-5-32-545", {"create files in"}},
                                               {"S-1-5-11", {"delete files in"}}};
    const auto name = [](const std::string& sid) {
        return sid == OTHER_USER ? std::string("HOST\\mallory") : "<" + sid + ">";
    };
    EXPECT_EQ(
        UntrustedSettingsText("C:\\Tools\\vk\\dbbkcfg.txt", "C:\\Tools\\vk", file, folder, name),
        "dbbkcfg.txt may be changed by other users: HOST\\mallory owns "
        "C:\\Tools\\vk\\dbbkcfg.txt; HOST\\mallory may write and delete "
        "C:\\Tools\\vk\\dbbkcfg.txt; <S-1-5-32-545> may create files in C:\\Tools\\vk; "
        "<S-1-5-11> may delete files in C:\\Tools\\vk. As an administrator, run:\n"
        "icacls \"C:\\Tools\\vk\" /setowner *S-1-5-32-544\n"
        "icacls \"C:\\Tools\\vk\" /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F "
        "*S-1-5-32-544:(OI)(CI)F *S-1-5-32-545:(OI)(CI)RX\n"
        "icacls \"C:\\Tools\\vk\" /remove:g *" OTHER_USER " *S-1-5-11\n"
        "icacls \"C:\\Tools\\vk\\dbbkcfg.txt\" /setowner *S-1-5-32-544\n"
        "icacls \"C:\\Tools\\vk\\dbbkcfg.txt\" /reset\n"
        "Then start Vesperkeep again");
}

} // namespace
} // namespace vesperkeep::test
