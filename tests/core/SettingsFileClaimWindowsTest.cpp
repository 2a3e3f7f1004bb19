#include "TempDir.h"
#include "settings/SettingsFileClaim.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace vesperkeep::test {
namespace {

std::string UpperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

TEST(SettingsFileClaimWindows, OneClaimPerFileWhateverThePathsSpellingAndAgainOnceReleased) {
    TTempDir folder;
    TWorkingDirectory cwd(folder.Path());
    folder.Write("dbbkcfg.txt", "stop\n");
    const std::string full = (folder.Path() / "dbbkcfg.txt").string();

    auto first = std::make_unique<TSettingsFileClaim>("dbbkcfg.txt");
    EXPECT_FALSE(first->HeldElsewhere());
    EXPECT_EQ(first->Path(), full);
    for (const std::string& name : {full, UpperCase(full), std::string(".\\dbbkcfg.txt")}) {
        const TSettingsFileClaim again(name);
        EXPECT_TRUE(again.HeldElsewhere()) << name;
        EXPECT_EQ(UpperCase(again.Path()), UpperCase(full)) << name;
    }
    // Another file, another database: side by side.
    const TSettingsFileClaim other((folder.Path() / "other" / "dbbkcfg.txt").string());
    EXPECT_FALSE(other.HeldElsewhere());

    first.reset();
    const TSettingsFileClaim after("dbbkcfg.txt");
    EXPECT_FALSE(after.HeldElsewhere()) << "the claim goes with the program that held it";
}

// The claim's name, worked out here so that a copy of another build or a service meets the same
// one: FNV-1a of the full path in capitals.
std::string ClaimName(const std::string& fullPath) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : UpperCase(fullPath)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    char hex[17] = {};
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("Global\\Vesperkeep-") + hex;
}

// A copy made with other rights (an elevated one from the logon task, or a service) may hold a
// mutex whose access list keeps this user out: this user's start is refused, not run beside it.
TEST(SettingsFileClaimWindows, AMutexThatRefusesThisUserMeansAlreadyRunning) {
    TTempDir folder;
    TWorkingDirectory cwd(folder.Path());
    folder.Write("dbbkcfg.txt", "stop\n");
    const std::string full = (folder.Path() / "dbbkcfg.txt").string();

    // As a service's copy of an older build makes it: owned by and open to LocalSystem alone.
    PSECURITY_DESCRIPTOR refusing = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        "O:SYD:(A;;0x001F0001;;;SY)", SDDL_REVISION_1, &refusing, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, refusing, FALSE};
    const HANDLE held = CreateMutexA(&attributes, FALSE, ClaimName(full).c_str());
    LocalFree(refusing);
    ASSERT_NE(held, nullptr) << GetLastError();
    ASSERT_EQ(GetLastError(), 0u) << "the name was taken before the test";
    // The mutex is there and keeps this user out, as one of another user's copy would.
    ASSERT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, ClaimName(full).c_str()), nullptr);
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    {
        const TSettingsFileClaim claim("dbbkcfg.txt");
        EXPECT_TRUE(claim.HeldElsewhere());
        EXPECT_EQ(claim.Failure(), "");
        // Not one of this user's own session: a claim there would be no claim at all.
        const HANDLE local =
            OpenMutexA(SYNCHRONIZE, FALSE, ("Local\\" + ClaimName(full).substr(7)).c_str());
        EXPECT_EQ(local, nullptr);
        if (local)
            CloseHandle(local);
    }
    CloseHandle(held);
}

// The claim's own access list lets every user's copy and a service's open it: a second copy
// opens it and learns it is there, whatever rights it runs with.
TEST(SettingsFileClaimWindows, TheClaimLetsEverySignedInUserAndTheSystemOpenIt) {
    TTempDir folder;
    TWorkingDirectory cwd(folder.Path());
    folder.Write("dbbkcfg.txt", "stop\n");
    const std::string full = (folder.Path() / "dbbkcfg.txt").string();
    const TSettingsFileClaim claim("dbbkcfg.txt");
    ASSERT_FALSE(claim.HeldElsewhere());

    const HANDLE mutex = OpenMutexA(READ_CONTROL, FALSE, ClaimName(full).c_str());
    ASSERT_NE(mutex, nullptr) << GetLastError();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL acl = nullptr;
    ASSERT_EQ(GetSecurityInfo(mutex, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &acl, nullptr, &descriptor),
              ERROR_SUCCESS);
    char* text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorA(
        descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr));
    const std::string dacl = text;
    LocalFree(text);
    LocalFree(descriptor);
    CloseHandle(mutex);
    EXPECT_NE(dacl.find(";;;AU)"), std::string::npos) << dacl;
    EXPECT_NE(dacl.find(";;;SY)"), std::string::npos) << dacl;
}

} // namespace
} // namespace vesperkeep::test
