#include "Fakes.h"
#include "scheduler/BackupSchedule.h"
#include "scheduler/CommandLine.h"

#include <gtest/gtest.h>

namespace vesperkeep::test {
namespace {

// The archive step with the fields as they stand: what the launcher is given, and the one line
// the Windows launcher makes of it.
struct TArchiveCase {
    const char* ArchiveName;
    const char* Source;
    const char* WindowsLine;
};

void PrintTo(const TArchiveCase& row, std::ostream* out) {
    *out << row.ArchiveName << " | " << row.Source;
}

class ArchiveCommand : public ::testing::TestWithParam<TArchiveCase> {};

TEST_P(ArchiveCommand, KeepsTheArchiveNameOneWordAndTheSourceAsWritten) {
    TFakeWindow window;
    window.Fields[TField::Edit4] = GetParam().ArchiveName;
    window.Fields[TField::Edit3] = GetParam().Source;
    window.Timers[TTimerId::Timer4] = true;
    TFakeServices fakes;
    TRecordingLauncher& launcher = fakes.Launcher;
    const TRegionalSettings regional;
    TBackupSchedule(window, fakes.Services(), regional).Timer4Timer();

    // 7-Zip writes under the unfinished name until the archive has passed its test.
    const TProgramRun expected{
        {"7z.exe", "a", "-tzip", std::string(GetParam().ArchiveName) + ".zip.unfinished"},
        GetParam().Source};
    ASSERT_EQ(launcher.Programs, std::vector<TProgramRun>{expected});
    EXPECT_TRUE(launcher.CommandLines.empty()) << "nothing is joined only to be split again";
    EXPECT_EQ(JoinedCommandLine(expected.Arguments, expected.MoreCommandLine),
              GetParam().WindowsLine);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveCommand,
    ::testing::Values(
        TArchiveCase{"D:\\backup\\MySQL20240305", "C:\\data",
                     "7z.exe a -tzip D:\\backup\\MySQL20240305.zip.unfinished C:\\data"},
        // A blank in the archive name: quoted, so it stays one argument.
        TArchiveCase{"D:\\My Backups\\MySQL20240305", "C:\\data",
                     "7z.exe a -tzip \"D:\\My Backups\\MySQL20240305.zip.unfinished\" C:\\data"},
        TArchiveCase{"/srv/my\tbackups/MySQL20240305", "/data",
                     "7z.exe a -tzip \"/srv/my\tbackups/MySQL20240305.zip.unfinished\" /data"},
        // Already quoted by the operator somehow: left alone.
        TArchiveCase{"\"D:\\My Backups\\\"MySQL20240305", "C:\\data",
                     "7z.exe a -tzip \"D:\\My Backups\\\"MySQL20240305.zip.unfinished C:\\data"},
        // An apostrophe or a backslash is no quote and no escape on Windows.
        TArchiveCase{"/srv/bob's/MySQL20240305", "src",
                     "7z.exe a -tzip /srv/bob's/MySQL20240305.zip.unfinished src"},
        TArchiveCase{"/srv/a\\b/MySQL20240305", "src",
                     "7z.exe a -tzip /srv/a\\b/MySQL20240305.zip.unfinished src"},
        // The source stays verbatim: several sources, or quoted ones.
        TArchiveCase{"/backup/MySQL20240305", "/var/lib/mysql \"/etc/my conf\"",
                     "7z.exe a -tzip /backup/MySQL20240305.zip.unfinished /var/lib/mysql \"/etc/my "
                     "conf\""}));

// The joined line in general: how each argument is put, and what follows them.
struct TJoinCase {
    std::vector<std::string> Arguments;
    const char* MoreCommandLine;
    const char* Expected;
};

class JoinedLine : public ::testing::TestWithParam<TJoinCase> {};

TEST_P(JoinedLine, QuotesOnlyArgumentsThatWouldFallApart) {
    EXPECT_EQ(JoinedCommandLine(GetParam().Arguments, GetParam().MoreCommandLine),
              GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinedLine,
    ::testing::Values(TJoinCase{{"prog"}, "", "prog"}, TJoinCase{{"prog", "a"}, "", "prog a"},
                      TJoinCase{{"my prog.exe", "x"}, "rest of it", "\"my prog.exe\" x rest of it"},
                      // An empty argument keeps its place between the blanks.
                      TJoinCase{{"prog", "", "b"}, "", "prog  b"},
                      TJoinCase{{"prog"}, "  spaced  ", "prog   spaced  "}));

// The words as a POSIX shell is to take them back, for the records of what ran.
struct TShellCase {
    std::vector<std::string> Words;
    const char* Expected;
};

class ShellLine : public ::testing::TestWithParam<TShellCase> {};

TEST_P(ShellLine, QuotesEveryWordAShellWouldChange) {
    EXPECT_EQ(ShellCommandLine(GetParam().Words), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellLine,
    ::testing::Values(
        TShellCase{{"/usr/bin/7z", "a", "-tzip", "/srv/backup/MySQL20240305", "/var/lib/mysql"},
                   "/usr/bin/7z a -tzip /srv/backup/MySQL20240305 /var/lib/mysql"},
        TShellCase{{"7z", "/srv/my backups/x"}, "7z '/srv/my backups/x'"},
        TShellCase{{"7z", "/srv/bob's \\backups/x"}, "7z '/srv/bob'\\''s \\backups/x'"},
        TShellCase{{"7z", "$HOME", "*", "a;b", "\"q\"", "~/data", ""},
                   "7z '$HOME' '*' 'a;b' '\"q\"' '~/data' ''"}));

} // namespace
} // namespace vesperkeep::test
