#include "Fakes.h"
#include "LaunchRecords.h"
#include "TempDir.h"
#include "scheduler/BackupSchedule.h"
#include "scheduler/CommandLine.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace vesperkeep::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Processes whose parent is this one, zombies included.
int ChildProcesses() {
    int children = 0;
    DIR* proc = opendir("/proc");
    while (const dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close + 2));
        char state = 0;
        long ppid = 0;
        fields >> state >> ppid;
        if (ppid == getpid())
            ++children;
    }
    closedir(proc);
    return children;
}

// Descriptors this process holds open.
int OpenDescriptors() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count - 1; // the one the listing itself holds
}

// Runs the default main context, as the window's event loop does, until `done` holds; false
// after thirty seconds.
template <class TDone> bool RunEventLoopUntil(TDone done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(2ms);
    }
    return true;
}

class RunCommandLinePosix : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(Bin);
        fs::create_directory(Records);
        fs::create_symlink(LAUNCH_RECORDER, Bin / "vk-recorder");
        fs::create_symlink(LAUNCH_RECORDER, Bin / "7z"); // the archiver, as p7zip installs it
        const char* path = std::getenv("PATH");
        OldPath = path ? path : "";
        setenv("PATH", (Bin.string() + ":" + OldPath).c_str(), 1);
        setenv("VESPERKEEP_RECORD_DIR", Records.c_str(), 1);
    }
    void TearDown() override {
        ReleaseRecorders(Records); // should a check have ended the test before it did
        // Reaps what the test started, as the event loop would, so the next test starts with no
        // child of this process.
        EXPECT_TRUE(RunEventLoopUntil([] { return ChildProcesses() == 0; }));
        setenv("PATH", OldPath.c_str(), 1);
        unsetenv("VESPERKEEP_RECORD_DIR");
        unsetenv("VESPERKEEP_MARK");
    }

    std::vector<TRecord> WaitForRecords(std::size_t count) const {
        return test::WaitForRecords(Records, count);
    }
    bool Done() const { return RecorderDone(Records); }
    bool WaitForDone() const { return WaitForRecorderDone(Records); }

    TTempDir Dir;
    fs::path Bin = Dir.Path() / "bin";
    fs::path Records = Dir.Path() / "records";
    std::string OldPath;
};

TEST_F(RunCommandLinePosix, ReturnsAtOnceAndReportsTheEndFromTheEventLoopLeavingNoZombie) {
    // The program runs until it is released below, so a launch that waited for it would only
    // return once the program gave up waiting and wrote that it is done.
    std::optional<TProgramEnd> end;
    const TProgramStart start = RunCommandLine("vk-recorder --wait-for-release --exit=3",
                                               [&](const TProgramEnd& e) { end = e; });
    EXPECT_TRUE(start.Started());
    ASSERT_EQ(WaitForRecords(1).size(), 1u);
    EXPECT_FALSE(Done());           // still running
    EXPECT_EQ(ChildProcesses(), 1); // watched as a direct child
    ReleaseRecorders(Records);
    ASSERT_TRUE(WaitForDone());
    // Nothing is reported, or reaped, but from the event loop.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(end);
    ASSERT_TRUE(RunEventLoopUntil([&] { return end.has_value(); }));
    EXPECT_FALSE(end->Signalled);
    EXPECT_EQ(end->Code, 3);
    EXPECT_EQ(ChildProcesses(), 0);
}

TEST_F(RunCommandLinePosix, ReportsAProgramEndedByASignal) {
    std::optional<TProgramEnd> end;
    ASSERT_TRUE(RunCommandLine("vk-recorder --wait-for-release", [&](const TProgramEnd& e) {
                    end = e;
                }).Started());
    const auto records = WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    std::string pid;
    for (const auto& entry : fs::directory_iterator(Records))
        if (entry.path().filename().string().rfind("record-", 0) == 0)
            pid = entry.path().stem().string().substr(7);
    ASSERT_EQ(::kill(std::stoi(pid), SIGTERM), 0);
    ASSERT_TRUE(RunEventLoopUntil([&] { return end.has_value(); }));
    EXPECT_TRUE(end->Signalled);
    EXPECT_EQ(end->Code, SIGTERM);
}

TEST_F(RunCommandLinePosix, HandsOverWorkingDirectoryEnvironmentAndWordsIntact) {
    const fs::path work = Dir.Path() / "work dir";
    fs::create_directory(work);
    TWorkingDirectory cwd(work);
    setenv("VESPERKEEP_MARK", "mark 1", 1);
    // A descriptor left open without close-on-exec must not reach the program.
    const int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 3);
    RunCommandLine("vk-recorder 'a b' \"c\\\"d\" e\\ f $HOME * ; |");
    ::close(stray);

    const auto records = WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Cwd, fs::canonical(work).string());
    EXPECT_EQ(records[0].Mark, "mark 1");
    EXPECT_EQ(records[0].Fds, "0,1,2");
    EXPECT_EQ(records[0].Args,
              (std::vector<std::string>{"a b", "c\"d", "e f", "$HOME", "*", ";", "|"}));
}

TEST_F(RunCommandLinePosix, LeavesNothingBehindAfterAThousandLaunches) {
    // GLib keeps a descriptor or two of its own for the main context and child watches, made
    // once at their first use: one launch, reaped, comes before the count.
    bool warmedUp = false;
    RunCommandLine("vk-recorder --now", [&](const TProgramEnd&) { warmedUp = true; });
    ASSERT_TRUE(RunEventLoopUntil([&] { return warmedUp; }));
    ASSERT_EQ(WaitForRecords(1).size(), 1u);
    fs::remove_all(Records);
    fs::create_directory(Records);
    const int descriptorsBefore = OpenDescriptors();
    // A descriptor left open without close-on-exec must reach none of them.
    const int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 3);
    constexpr int Launches = 1000;
    for (int i = 0; i < Launches; ++i) {
        // The stop command double-clicked, then the archive step.
        RunCommandLine(i % 2 == 0 ? "vk-recorder --now"
                                  : "vk-recorder.exe a -tzip /backup/MySQL20240305 /data");
    }
    ::close(stray);

    // Only the listing is polled; the records are read once all are there.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    std::vector<fs::path> records;
    while (std::chrono::steady_clock::now() < deadline) {
        records.clear();
        for (const auto& entry : fs::directory_iterator(Records))
            if (entry.path().extension() == ".txt")
                records.push_back(entry.path());
        if (records.size() >= Launches)
            break;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(records.size(), static_cast<std::size_t>(Launches));
    int stops = 0;
    for (const fs::path& record : records) {
        std::ifstream in(record);
        std::string line, fds;
        bool stop = false;
        while (std::getline(in, line)) {
            if (line.rfind("fds=", 0) == 0)
                fds = line.substr(4);
            stop = stop || line == "arg=--now";
        }
        EXPECT_EQ(fds, "0,1,2") << record;
        stops += stop;
    }
    EXPECT_EQ(stops, Launches / 2);
    // Every program reaped by the event loop; the watches hold no descriptor.
    EXPECT_TRUE(RunEventLoopUntil([] { return ChildProcesses() == 0; }));
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
}

TEST_F(RunCommandLinePosix, FindsAWindowsStyleProgramNameWithoutItsSuffix) {
    RunCommandLine("vk-recorder.exe a -tzip /backup/MySQL20240305 /data");
    RunCommandLine((Bin / "vk-recorder.EXE").string() + " by-path");
    const auto records = WaitForRecords(2);
    ASSERT_EQ(records.size(), 2u);
    std::vector<std::vector<std::string>> args{records[0].Args, records[1].Args};
    std::sort(args.begin(), args.end());
    EXPECT_EQ(args, (std::vector<std::vector<std::string>>{
                        {"a", "-tzip", "/backup/MySQL20240305", "/data"}, {"by-path"}}));
}

TEST_F(RunCommandLinePosix, TellsAProgramThatIsNotThereAndFindsTheSameWay) {
    for (const char* line : {"vesperkeep-no-such-program --now", "/nonexistent/stop-db.exe"}) {
        EXPECT_EQ(RunCommandLine(line).Result, TStartResult::NotFound) << line;
        EXPECT_FALSE(FindsProgramOf(line)) << line;
    }
    EXPECT_EQ(ChildProcesses(), 0);
    // The archiver as the archive step names it, found as p7zip installs it.
    EXPECT_TRUE(FindsProgramOf("7z.exe"));
    EXPECT_TRUE(FindsProgramOf("'vk-recorder' --now"));
}

TEST_F(RunCommandLinePosix, SplitsALineTheShellCannotSplitAtBlanksWithItsQuotesAsWritten) {
    RunCommandLine("vk-recorder  /home/o'brien/data\t--now");
    RunCommandLine("vk-recorder \"unclosed\tx\\y");
    const auto records = WaitForRecords(2);
    ASSERT_EQ(records.size(), 2u);
    std::vector<std::vector<std::string>> args{records[0].Args, records[1].Args};
    std::sort(args.begin(), args.end());
    EXPECT_EQ(args, (std::vector<std::vector<std::string>>{{"\"unclosed", "x\\y"},
                                                           {"/home/o'brien/data", "--now"}}));
}

TEST_F(RunCommandLinePosix, StartsNothingForALineOfBlanks) {
    for (const char* line : {"", "   ", " \t "})
        EXPECT_EQ(RunCommandLine(line).Result, TStartResult::Failed) << line;
    EXPECT_EQ(ChildProcesses(), 0);
    EXPECT_TRUE(fs::is_empty(Records));
}

// The stop command through the schedule and the system's launcher: a line the shell cannot
// split still runs and arms the archive step; blanks alone start nothing, which shows "Command
// error" and still arms it, as a program that cannot be started does.
struct TStopLaunch {
    const char* Name;
    const char* Command;
    std::vector<std::string> Args; // as the started program receives them; none: nothing runs
};

void PrintTo(const TStopLaunch& row, std::ostream* out) {
    *out << row.Name;
}

class StopLaunch : public RunCommandLinePosix, public ::testing::WithParamInterface<TStopLaunch> {
protected:
    TFakeWindow Window;
    TFakeServices Fakes;
    TSystemLauncher Launcher;
    const TRegionalSettings Regional{};
    TBackupSchedule Schedule{
        Window, {Fakes.Clock, Launcher, Fakes.PowerOff, Fakes.Log, Fakes.Files}, Regional};

    void CheckLaunch() {
        if (GetParam().Args.empty()) {
            EXPECT_EQ(ChildProcesses(), 0);
            EXPECT_TRUE(fs::is_empty(Records));
            EXPECT_EQ(Window.PlainMessages, std::vector<std::string>{"Command error"});
        } else {
            const auto records = WaitForRecords(1);
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].Args, GetParam().Args);
            EXPECT_TRUE(Window.PlainMessages.empty());
        }
        EXPECT_TRUE(Window.TimerEnabled(TTimerId::Timer4)) << "the archive step is armed";
    }
};

TEST_P(StopLaunch, AtTheBackupTime) {
    Window.Fields[TField::Edit1] = "02:00:00";
    Window.Fields[TField::Edit6] = GetParam().Command;
    Fakes.Clock.Now = At(2, 0, 30);
    Schedule.Timer3Timer();
    EXPECT_FALSE(Window.TimerEnabled(TTimerId::Timer3));
    CheckLaunch();
}

TEST_P(StopLaunch, OnADoubleClick) {
    Window.Fields[TField::Edit6] = GetParam().Command;
    Schedule.Edit6DblClick();
    CheckLaunch();
}

INSTANTIATE_TEST_SUITE_P(
    Posix, StopLaunch,
    ::testing::Values(TStopLaunch{"Plain", "vk-recorder --now", {"--now"}},
                      TStopLaunch{
                          "UnmatchedApostrophe", "vk-recorder --note=don't", {"--note=don't"}},
                      TStopLaunch{"UnmatchedQuote", "vk-recorder \"db one", {"\"db", "one"}},
                      TStopLaunch{"Blanks", "   ", {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The archive step through the system's launcher to a started program: the archive name arrives
// as one argument whatever it holds, the source split as a command line after it.
struct TArchiveLaunch {
    const char* Name;
    const char* ArchiveName;
    const char* Source;
    std::vector<std::string> Sources; // as the archiver receives them
};

void PrintTo(const TArchiveLaunch& row, std::ostream* out) {
    *out << row.Name;
}

class ArchiveLaunch : public RunCommandLinePosix,
                      public ::testing::WithParamInterface<TArchiveLaunch> {};

TEST_P(ArchiveLaunch, HandsTheArchiveNameOverWhole) {
    TFakeWindow window;
    window.Fields[TField::Edit4] = GetParam().ArchiveName;
    window.Fields[TField::Edit3] = GetParam().Source;
    TFakeServices fakes;
    TSystemLauncher launcher;
    const TRegionalSettings regional;
    TBackupSchedule(window, {fakes.Clock, launcher, fakes.PowerOff, fakes.Log, fakes.Files},
                    regional)
        .Timer4Timer();

    const auto records = WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    // 7-Zip writes under the unfinished name until the archive has passed its test.
    std::vector<std::string> expected{"a", "-tzip",
                                      std::string(GetParam().ArchiveName) + ".zip.unfinished"};
    expected.insert(expected.end(), GetParam().Sources.begin(), GetParam().Sources.end());
    EXPECT_EQ(records[0].Args, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Posix, ArchiveLaunch,
    ::testing::Values(
        TArchiveLaunch{"Apostrophe", "/srv/bob's/MySQL20240305", "src", {"src"}},
        TArchiveLaunch{"Backslash", "/srv/a\\b/MySQL20240305", "src", {"src"}},
        TArchiveLaunch{"QuotesAndBlanks", "/srv/\"my\" backups/MySQL20240305", "src", {"src"}},
        TArchiveLaunch{"ShellCharacters", "/srv/$HOME;*|/MySQL20240305", "src", {"src"}},
        // The source is the operator's command-line text: several paths, quoted ones.
        TArchiveLaunch{"SeveralSources",
                       "/srv/backup/MySQL20240305",
                       "/var/lib/mysql '/etc/my conf' /srv/a\\ b",
                       {"/var/lib/mysql", "/etc/my conf", "/srv/a b"}},
        // Blanks alone add no argument, as they would at the end of one whole line.
        TArchiveLaunch{"BlankSource", "/srv/backup/MySQL20240305", "   ", {}},
        // A source the shell cannot split is split at blanks, its quote characters as written.
        TArchiveLaunch{"UnmatchedApostropheInSource",
                       "/srv/backup/MySQL20240305",
                       "/home/o'brien/data",
                       {"/home/o'brien/data"}},
        TArchiveLaunch{"UnmatchedQuoteInSource",
                       "/srv/backup/MySQL20240305",
                       "/var/lib/mysql \"/etc/my conf",
                       {"/var/lib/mysql", "\"/etc/my", "conf"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(RunCommandLinePosix, KeepsTheLastLinesOfAProgramsOutputsAndNamesItAsAShellWould) {
    // Far more than a pipe holds: read on the event loop while it runs, or it would never end.
    const std::string script = "i=0; while [ $i -lt 20000 ]; do echo out $i; echo \"err $i\" >&2; "
                               "i=$((i+1)); done; printf 'no line end'; exit 2";
    std::optional<TProgramEnd> end;
    const TProgramStart start =
        RunProgram({"sh", "-c", script}, "", [&](const TProgramEnd& e) { end = e; });
    ASSERT_TRUE(start.Started());
    EXPECT_GT(start.ProcessId, 0);
    gchar** words = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(start.CommandLine.c_str(), nullptr, &words, nullptr))
        << start.CommandLine;
    const std::vector<std::string> parsed(words, words + g_strv_length(words));
    g_strfreev(words);
    ASSERT_EQ(parsed.size(), 3u) << start.CommandLine;
    EXPECT_EQ(fs::path(parsed[0]).filename(), "sh") << "the program as it was found";
    EXPECT_EQ(parsed[2], script);
    ASSERT_TRUE(RunEventLoopUntil([&] { return end.has_value(); }));
    EXPECT_EQ(end->Code, 2);
    std::string expected;
    for (int i = 19991; i < 20000; ++i)
        expected += "out " + std::to_string(i) + "\n";
    EXPECT_EQ(end->OutputTail, expected + "no line end");
    expected.clear();
    for (int i = 19990; i < 20000; ++i)
        expected += (i > 19990 ? "\nerr " : "err ") + std::to_string(i);
    EXPECT_EQ(end->ErrorOutputTail, expected);
}

TEST_F(RunCommandLinePosix, AddsNothingForAnEmptyRest) {
    RunProgram({"vk-recorder.exe", "it's", "a\\b"}, "");
    const auto records = WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Args, (std::vector<std::string>{"it's", "a\\b"}));
}

} // namespace
} // namespace vesperkeep::test
