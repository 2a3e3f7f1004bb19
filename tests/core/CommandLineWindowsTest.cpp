#include "LaunchRecords.h"
#include "TempDir.h"
#include "scheduler/CommandLine.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

namespace vesperkeep::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The recorder is built beside the test program. Copies under other names are started, since
// the launcher looks in this program's own folder first.
fs::path RecorderProgram() {
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    return fs::path(path).parent_path() / "launch_recorder.exe";
}

std::string EnvironmentVariable(const char* name) {
    char value[32768] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length < sizeof value ? std::string(value, length) : std::string();
}

class RunCommandLineWindows : public ::testing::Test {
protected:
    void SetUp() override {
        for (const fs::path& folder : {Work, Bin, Records})
            fs::create_directory(folder);
        for (const fs::path& copy : Programs)
            fs::copy_file(RecorderProgram(), copy);
        OldPath = EnvironmentVariable("PATH");
        SetEnvironmentVariableA("PATH", (Bin.string() + ";" + OldPath).c_str());
        SetEnvironmentVariableA("VESPERKEEP_RECORD_DIR", Records.string().c_str());
        SetEnvironmentVariableA("VESPERKEEP_MARK", "mark 1");
    }
    void TearDown() override {
        ReleaseRecorders(Records); // should a check have ended the test before it did
        SetEnvironmentVariableA("PATH", OldPath.c_str());
        SetEnvironmentVariableA("VESPERKEEP_RECORD_DIR", nullptr);
        SetEnvironmentVariableA("VESPERKEEP_MARK", nullptr);
        // A program file cannot be removed while it runs: wait for the started ones to end.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (const fs::path& copy : Programs) {
            std::error_code error;
            while (!fs::remove(copy, error) && error && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
            EXPECT_FALSE(fs::exists(copy)) << copy << " is still running";
        }
    }

    std::vector<TRecord> WaitForRecords(std::size_t count) const {
        return test::WaitForRecords(Records, count);
    }
    bool Done() const { return RecorderDone(Records); }
    bool WaitForDone() const { return WaitForRecorderDone(Records); }

    TTempDir Dir;
    fs::path Work = Dir.Path() / "work dir";
    fs::path Bin = Dir.Path() / "bin";
    fs::path Records = Dir.Path() / "records";
    std::vector<fs::path> Programs{Work / "vk-recorder.exe", Work / "vk recorder.exe",
                                   Bin / "7z.exe"};
    std::string OldPath;
};

// Runs a message box's own loop, as an error shown at night does, until `done` holds or twenty
// seconds have passed; then closes the box. Returns whether `done` came to hold.
template <class TDone> bool RunMessageBoxLoopUntil(TDone done) {
    static std::function<bool()> Done;
    static bool Held;
    static std::chrono::steady_clock::time_point Deadline;
    Done = done;
    Held = false;
    Deadline = std::chrono::steady_clock::now() + 20s;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
        Held = Held || Done();
        if (!Held && std::chrono::steady_clock::now() < Deadline)
            return;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM) {
                char kind[16] = {};
                GetClassNameA(window, kind, sizeof kind);
                if (std::string(kind) == "#32770")
                    PostMessageA(window, WM_COMMAND, IDOK, 0);
                return TRUE;
            },
            0);
    });
    MessageBoxA(nullptr, "The night goes on", "RunCommandLineWindows", MB_OK);
    KillTimer(nullptr, timer);
    return Held;
}

struct TSeenEnd {
    TProgramEnd End;
    DWORD Thread = 0;
};

TEST_F(RunCommandLineWindows, ReturnsAtOnceAndReportsTheEndThroughAMessageBoxsLoop) {
    TWorkingDirectory cwd(Work);
    // The program runs until it is released, so a launch that waited for it would only return
    // once the program gave up waiting and wrote that it is done.
    std::optional<TSeenEnd> seen;
    const TProgramStart start =
        RunCommandLine("vk-recorder.exe --wait-for-release --exit=3", [&](const TProgramEnd& end) {
            seen = {end, GetCurrentThreadId()};
        });
    EXPECT_EQ(start.Result, TStartResult::Started);
    EXPECT_FALSE(Done());
    ASSERT_EQ(WaitForRecords(1).size(), 1u);
    EXPECT_FALSE(Done());
    ReleaseRecorders(Records);
    ASSERT_TRUE(WaitForDone());
    // Ended by now, but only a message loop of this thread hears of it.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(seen);
    ASSERT_TRUE(RunMessageBoxLoopUntil([&] { return seen.has_value(); }));
    EXPECT_EQ(seen->Thread, GetCurrentThreadId());
    EXPECT_FALSE(seen->End.Signalled);
    EXPECT_EQ(seen->End.Code, 3);
}

TEST_F(RunCommandLineWindows, KeepsTheOutputWhereNobodySeesAConsole) {
    TWorkingDirectory cwd(Work);
    std::optional<TProgramEnd> end;
    const TProgramStart start = RunProgram(
        {"vk-recorder.exe", "--say=ERROR: D:\\data : disk full", "--exit=2"}, "",
        [&](const TProgramEnd& e) { end = e; }, TProgramOutput::Kept);
    ASSERT_TRUE(start.Started());
    EXPECT_NE(start.ProcessId, 0);
    EXPECT_EQ(start.CommandLine, "vk-recorder.exe \"--say=ERROR: D:\\data : disk full\" --exit=2");
    ASSERT_TRUE(RunMessageBoxLoopUntil([&] { return end.has_value(); }));
    EXPECT_EQ(end->Code, 2);
    EXPECT_EQ(end->ErrorOutputTail, "ERROR: D:\\data : disk full");
    EXPECT_EQ(end->OutputTail, "");
}

TEST_F(RunCommandLineWindows, ReportsEachEndOnceWithItsOwnCode) {
    TWorkingDirectory cwd(Work);
    std::vector<int> codes;
    for (const int code : {0, 1, 2, 255})
        ASSERT_TRUE(RunProgram({"vk-recorder.exe", "--exit=" + std::to_string(code)}, "",
                               [&](const TProgramEnd& end) { codes.push_back(end.Code); })
                        .Started());
    ASSERT_TRUE(RunMessageBoxLoopUntil([&] { return codes.size() == 4; }));
    // A moment more, for an end that would come twice.
    const auto until = std::chrono::steady_clock::now() + 500ms;
    for (MSG message; std::chrono::steady_clock::now() < until;) {
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        std::this_thread::sleep_for(10ms);
    }
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<int>{0, 1, 2, 255}));
}

TEST_F(RunCommandLineWindows, HandsOverTheWholeLineWorkingDirectoryAndEnvironment) {
    TWorkingDirectory cwd(Work);
    std::vector<std::string> lines{
        // Quotes, backslashes and shell characters reach the program untouched.
        "vk-recorder.exe a \"b c\" d\\e \"f\\\"g\" %PATH% * ; |",
        // Found on PATH, as the archiver is.
        "7z.exe a -tzip \"D:\\My Backups\\MySQL20240305\" C:\\data",
        // Found without its suffix, and by a quoted name with a blank.
        "vk-recorder by-name",
        "\"vk recorder.exe\" quoted",
    };
    for (const std::string& line : lines)
        RunCommandLine(line);

    const auto records = WaitForRecords(lines.size());
    std::vector<std::string> received;
    for (const TRecord& record : records) {
        received.push_back(record.CommandLine);
        EXPECT_TRUE(fs::equivalent(record.Cwd, Work)) << record.Cwd;
        EXPECT_EQ(record.Mark, "mark 1");
    }
    std::sort(lines.begin(), lines.end());
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, lines);
}

TEST_F(RunCommandLineWindows, RunsAProgramAsOneLineWithBlankQuoting) {
    TWorkingDirectory cwd(Work);
    RunProgram({"7z.exe", "a", "-tzip", "D:\\My Backups\\bob's\\MySQL20240305"},
               "C:\\data \"C:\\my conf\"");
    const auto records = WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].CommandLine,
              "7z.exe a -tzip \"D:\\My Backups\\bob's\\MySQL20240305\" C:\\data \"C:\\my conf\"");
}

TEST_F(RunCommandLineWindows, TellsAProgramThatIsNotThereAndFindsTheSameWay) {
    TWorkingDirectory cwd(Work);
    for (const char* line :
         {"vesperkeep-no-such-program --now", "C:\\nonexistent\\stop-db.exe", "\"unclosed"}) {
        bool ended = false;
        EXPECT_EQ(RunCommandLine(line, [&](const TProgramEnd&) { ended = true; }).Result,
                  TStartResult::NotFound)
            << line;
        EXPECT_FALSE(FindsProgramOf(line)) << line;
        EXPECT_FALSE(ended) << line;
    }
    // The system takes a line that starts with a blank to name no program either.
    EXPECT_FALSE(FindsProgramOf(" vk-recorder.exe"));
    for (const char* line : {"", "   "}) {
        const TProgramStart start = RunCommandLine(line);
        EXPECT_EQ(start.Result, TStartResult::Failed) << "[" << line << "]";
        EXPECT_FALSE(start.Reason.empty());
        EXPECT_FALSE(FindsProgramOf(line)) << "[" << line << "]";
    }
    // In the working folder, on PATH, without its suffix, quoted with a blank, and by a full
    // path with a blank and no quotes, which the system tries up to each blank in turn.
    const std::string unquoted = (Work / "vk recorder.exe").string() + " --now";
    for (const std::string& line :
         {std::string("vk-recorder.exe --now"), std::string("7z.exe a -tzip x C:\\data"),
          std::string("vk-recorder"), std::string("\"vk recorder.exe\" quoted"), unquoted})
        EXPECT_TRUE(FindsProgramOf(line)) << line;
}

TEST_F(RunCommandLineWindows, SplitsWordsAsTheStartedProgramReceivesThem) {
    TWorkingDirectory cwd(Work);
    const std::vector<std::string> lines{
        "vk-recorder.exe a \"b c\" d\\e \"f\\\"g\" \"\" h\\\\\"i j\"",
        "\"vk recorder.exe\" C:\\data \"C:\\my conf\" --x=\"1 2\"",
        "vk-recorder.exe \"unclosed tail",
    };
    for (const std::string& line : lines) {
        ASSERT_TRUE(RunCommandLine(line).Started()) << line;
        const auto records = WaitForRecords(1);
        ASSERT_EQ(records.size(), 1u) << line;
        std::vector<std::string> words = CommandLineWords(line);
        ASSERT_FALSE(words.empty()) << line;
        EXPECT_EQ(std::vector<std::string>(words.begin() + 1, words.end()), records[0].Args)
            << line;
        for (const auto& entry : fs::directory_iterator(Records))
            fs::remove(entry.path());
    }
    EXPECT_EQ(CommandLineWords("\"C:\\Program Files\\7-Zip\\7z.exe\" a"),
              (std::vector<std::string>{"C:\\Program Files\\7-Zip\\7z.exe", "a"}));
    EXPECT_TRUE(CommandLineWords("").empty());
    EXPECT_TRUE(CommandLineWords(" \t ").empty());
}

} // namespace
} // namespace vesperkeep::test
