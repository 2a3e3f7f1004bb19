#include "SystemText.h"
#include "TempDir.h"
#include "settings/BackupSettings.h"
#include "settings/Errors.h"

#include <gtest/gtest.h>

#include <windows.h>

// After <windows.h>, which it needs.
#include <sddl.h>

#include <functional>
#include <optional>
#include <string>

namespace vesperkeep::test {
namespace {

namespace fs = std::filesystem;

// Another program's handle on the file, closed at the end.
class THeldFile {
public:
    THeldFile(const fs::path& path, DWORD access, DWORD share)
        : Handle(CreateFileA(path.string().c_str(), access, share, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr)) {
        EXPECT_NE(Handle, INVALID_HANDLE_VALUE);
    }
    ~THeldFile() { CloseHandle(Handle); }
    THeldFile(const THeldFile&) = delete;
    THeldFile& operator=(const THeldFile&) = delete;

private:
    HANDLE Handle;
};

// The error text loading `path` raises, or "loaded" when it loads.
std::string LoadError(const fs::path& path) {
    try {
        LoadBackupSettings(path.string(), TLocalDate{2024, 3, 5});
        return "loaded";
    } catch (const EInOutError& error) {
        return error.what();
    }
}

// Gives the file or folder the owner and access list of an SDDL text through SetFileSecurity.
// Wine keeps what it can of them as the Unix mode bits (Everyone's write is the others' write
// bit) and gives them back from there; grants to other accounts it drops, so the cases here
// give Everyone what another account would get.
void SetSecurity(const fs::path& path, const char* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    const bool set = SetFileSecurityA(
        path.string().c_str(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, descriptor);
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    ASSERT_TRUE(set) << path << ": " << error;
}

// The whole text of the refusal, or what else the load did.
std::string Refusal(const fs::path& path) {
    try {
        LoadBackupSettings(path.string(), TLocalDate{2024, 3, 5});
        return "loaded";
    } catch (const EUntrustedSettings& error) {
        return error.Message();
    } catch (const EInOutError& error) {
        return "not refused as untrusted: " + error.Message();
    }
}

// The descriptors the file and its folder really hold, read through the open file: a file any
// user may write is refused with who may do what and the mending; locked down, it loads; a
// folder where anyone may add files refuses it again.
TEST(SettingsFileWindows, RefusesAFileOtherUsersMayChangeAndLoadsItOnceLockedDown) {
    TTempDir dir;
    const auto path = dir.Write("dbbkcfg.txt", "stop db\n");
    SetSecurity(path, "O:BAD:(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1301bf;;;WD)");
    const std::string refusal = Refusal(path);
    const std::string file = fs::absolute(path).string();
    EXPECT_EQ(refusal.rfind("dbbkcfg.txt may be changed by other users: ", 0), 0u) << refusal;
    EXPECT_NE(
        refusal.find("Everyone may write, append to and delete " + file + ". As an administrator"),
        std::string::npos)
        << refusal;
    EXPECT_NE(refusal.find("\nicacls \"" + file + "\" /reset\n"), std::string::npos) << refusal;

    SetSecurity(path, "O:BAD:(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1200a9;;;BU)");
    SetSecurity(dir.Path(), "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)");
    EXPECT_EQ(Refusal(path), "loaded");

    SetSecurity(dir.Path(), "O:BAD:(A;OICI;FA;;;BA)(A;;0x2;;;WD)");
    EXPECT_NE(Refusal(path).find("Everyone may create files in and delete files in " +
                                 fs::absolute(dir.Path()).string() + "."),
              std::string::npos)
        << Refusal(path);
}

// What the ANSI code page makes of a text, or nothing where it has no place for a character.
std::optional<std::string> InAnsiCodePage(const std::wstring& text) {
    BOOL usedDefault = FALSE;
    char ansi[256] = {};
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(),
                                           static_cast<int>(text.size()), ansi, sizeof ansi,
                                           nullptr, &usedDefault);
    if (length <= 0 || usedDefault)
        return std::nullopt;
    return std::string(ansi, static_cast<std::size_t>(length));
}

// A file marked as UTF-8 reaches the fields in the ANSI code page, as the system's ...A calls
// read them; a line that is not UTF-8, or that the code page cannot hold, refuses the file.
TEST(SettingsFileWindows, TakesAMarkedUtf8FileIntoTheAnsiCodePage) {
    const std::string refusal = "Line 3 of dbbkcfg.txt, which is marked as UTF-8, is not UTF-8 or "
                                "holds characters the system's ANSI code page has no place for: "
                                "save the file as ANSI";
    struct TCase {
        const char* Name;
        std::string Line3;                // in UTF-8
        std::optional<std::wstring> Wide; // the line, where it is UTF-8
    };
    const TCase cases[] = {
        {"Umlaut", "D:\\Sicherung\\M\xC3\xBCller", L"D:\\Sicherung\\M\u00FCller"},
        {"Ascii", "C:\\data", L"C:\\data"},
        {"Han", "C:\\\xE4\xB8\xAD", L"C:\\\u4E2D"},
        {"NotUtf8",
         "C:\\d\xFF"
         "ata",
         std::nullopt}};
    for (const TCase& c : cases) {
        TTempDir dir;
        const auto path =
            dir.Write("dbbkcfg.txt", "\xEF\xBB\xBFstop db\r\nD:\\b\\\r\n" + c.Line3 + "\r\n");
        const std::optional<std::string> expected = c.Wide ? InAnsiCodePage(*c.Wide) : std::nullopt;
        try {
            const TBackupSettings settings =
                LoadBackupSettings(path.string(), TLocalDate{2024, 3, 5});
            ASSERT_TRUE(expected) << c.Name << " loaded as " << settings.BackupSource;
            EXPECT_EQ(settings.BackupSource, *expected) << c.Name;
            EXPECT_EQ(settings.ShutdownDatabaseCommand, "stop db") << c.Name;
        } catch (const EInOutError& error) {
            EXPECT_FALSE(expected) << c.Name << ": " << error.Message();
            EXPECT_EQ(error.Message(), refusal) << c.Name;
        }
    }
    // The code page the leg runs under holds an umlaut and no Han character, so both ways were
    // taken.
    EXPECT_TRUE(InAnsiCodePage(L"\u00FC"));
    EXPECT_FALSE(InAnsiCodePage(L"\u4E2D"));
}

TEST(SettingsFileWindows, ReportsAFolderAsAccessDenied) {
    TTempDir dir;
    fs::create_directory(dir.Path() / "dbbkcfg.txt");
    EXPECT_EQ(LoadError(dir.Path() / "dbbkcfg.txt"), "Access denied");
}

TEST(SettingsFileWindows, LoadsAFileAnotherProgramHasOpenForWriting) {
    TTempDir dir;
    const auto path = dir.Write("dbbkcfg.txt", "stop db\n");
    THeldFile editor(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_EQ(LoadError(path), "loaded");
}

TEST(SettingsFileWindows, ReportsOtherFailuresWithTheSystemsTextWithoutItsEnd) {
    struct TCase {
        const char* Name;
        DWORD Error;
        std::function<std::string(const TTempDir&)> Run;
    };
    const TCase cases[] = {{"MissingFolder", ERROR_PATH_NOT_FOUND,
                            [](const TTempDir& dir) {
                                return LoadError(dir.Path() / "no such" / "dbbkcfg.txt");
                            }},
                           {"HeldWithoutSharing", ERROR_SHARING_VIOLATION, [](const TTempDir& dir) {
                                const auto path = dir.Write("dbbkcfg.txt", "stop db\n");
                                THeldFile exclusive(path, GENERIC_READ, 0);
                                return LoadError(path);
                            }}};
    for (const TCase& c : cases) {
        TTempDir dir;
        const std::string message = c.Run(dir);
        ASSERT_FALSE(message.empty()) << c.Name;
        EXPECT_TRUE(IsSystemTextWithoutItsEnd(message, c.Error)) << c.Name;
        EXPECT_NE(message.back(), '.') << c.Name;
    }
}

} // namespace
} // namespace vesperkeep::test
