#include "CommandLine.h"

#include "settings/OwnedHandleWindows.h"
#include "settings/SystemErrorText.h"

#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace vesperkeep {

namespace {

constexpr std::string_view Blanks = " \t";

// A started program whose end is awaited: the process handle, the registered wait on it and the
// callback. Made on the GUI thread, handed to the wait's thread-pool callback as a raw pointer
// and owned again by the GUI thread once the end is posted back.
// One kept output of a started program: the reading end of its pipe, read by a thread of its
// own (an anonymous pipe cannot be waited on), which the watch and the thread share.
struct TKeptOutput {
    TOwnedHandle Read;
    std::mutex Lock;
    TOutputTail Tail; // under Lock

    std::string Text() {
        const std::lock_guard<std::mutex> held(Lock);
        return Tail.Text();
    }
};

DWORD WINAPI ReadKeptOutput(void* context) {
    const std::unique_ptr<std::shared_ptr<TKeptOutput>> owned(
        static_cast<std::shared_ptr<TKeptOutput>*>(context));
    TKeptOutput& output = **owned;
    char buffer[4096];
    DWORD count = 0;
    // Until every writer has closed the pipe, or the read is cancelled.
    while (ReadFile(output.Read.Get(), buffer, sizeof buffer, &count, nullptr) && count > 0) {
        const std::lock_guard<std::mutex> held(output.Lock);
        output.Tail.Add(buffer, count);
    }
    return 0;
}

// A kept output and the thread that reads it.
struct TOutputReader {
    std::shared_ptr<TKeptOutput> Output = std::make_shared<TKeptOutput>();
    TOwnedHandle Thread;

    // The reading end becomes the reader's; false when no thread could be made.
    bool Start(HANDLE read) {
        Output->Read = TOwnedHandle(read);
        auto context = std::make_unique<std::shared_ptr<TKeptOutput>>(Output);
        Thread = TOwnedHandle(CreateThread(nullptr, 0, ReadKeptOutput, context.get(), 0, nullptr));
        if (Thread)
            context.release(); // the thread's now
        return static_cast<bool>(Thread);
    }
    // Once the program has ended its output is in the pipe, and the thread ends as it reads the
    // pipe's end. A child of the program's own that still holds the pipe is not waited for.
    std::string Finish() {
        if (!Thread)
            return {};
        if (WaitForSingleObject(Thread.Get(), 2000) == WAIT_TIMEOUT)
            CancelSynchronousIo(Thread.Get());
        WaitForSingleObject(Thread.Get(), 2000);
        return Output->Text();
    }
};

struct TWatch {
    TOwnedHandle Process;
    HANDLE Wait = nullptr;
    TProgramEnded Ended;
    std::optional<TOutputReader> Output;
    std::optional<TOutputReader> ErrorOutput;
};

// The ends arrive as messages to a message-only window of the thread that started the programs,
// so any message loop of that thread delivers them, a message box's own included; a thread
// message would be lost in those loops.
constexpr UINT WM_PROGRAM_ENDED = WM_APP + 1;
constexpr const char* EndsWindowClass = "VesperkeepProgramEnds";

void Deliver(std::unique_ptr<TWatch> watch) {
    // The wait ran once and is over; this frees it without waiting for its callback to return.
    UnregisterWaitEx(watch->Wait, nullptr);
    DWORD code = 0;
    if (!GetExitCodeProcess(watch->Process.Get(), &code))
        code = static_cast<DWORD>(-1);
    watch->Process = {};
    TProgramEnd end{false, static_cast<int>(code), {}, {}};
    if (watch->Output)
        end.OutputTail = watch->Output->Finish();
    if (watch->ErrorOutput)
        end.ErrorOutputTail = watch->ErrorOutput->Finish();
    if (!watch->Ended)
        return;
    // The callback reports its own errors through the window; one that still escapes must not
    // unwind through the system's message dispatch.
    try {
        watch->Ended(end);
    } catch (...) {
    }
}

LRESULT CALLBACK EndsProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PROGRAM_ENDED)
        return DefWindowProcA(window, message, wParam, lParam);
    Deliver(std::unique_ptr<TWatch>(reinterpret_cast<TWatch*>(lParam)));
    return 0;
}

// The message-only window, made on first use by the thread that starts programs (the GUI
// thread) and destroyed at exit.
class TEndsWindow {
public:
    TEndsWindow() {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = EndsProcedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = EndsWindowClass;
        RegisterClassExA(&windowClass);
        Window = CreateWindowExA(0, EndsWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    }
    ~TEndsWindow() {
        if (Window)
            DestroyWindow(Window);
    }
    TEndsWindow(const TEndsWindow&) = delete;
    TEndsWindow& operator=(const TEndsWindow&) = delete;

    HWND Get() const { return Window; }

private:
    HWND Window = nullptr;
};

HWND EndsWindow() {
    static const TEndsWindow window;
    return window.Get();
}

// On a thread of the pool, once the process has ended: only hands the watch to the GUI thread.
void CALLBACK ProcessEnded(void* context, BOOLEAN) {
    auto* watch = static_cast<TWatch*>(context);
    if (PostMessageA(EndsWindow(), WM_PROGRAM_ENDED, 0, reinterpret_cast<LPARAM>(watch)))
        return;
    // No window to take it: the end reaches no one, and nothing is left behind.
    const std::unique_ptr<TWatch> lost(watch);
    UnregisterWaitEx(lost->Wait, nullptr);
}

TProgramStart StartFailure(DWORD error) {
    const bool notFound = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return NotStarted(notFound ? TStartResult::NotFound : TStartResult::Failed,
                      SystemErrorText(error));
}

// The candidates CreateProcess tries for the program of a line: a quoted name as it stands;
// else the line up to each blank in turn, shortest first, then the whole line, as an unquoted
// path with blanks in it is taken. A line that starts with a blank names no program.
std::vector<std::string> ProgramCandidates(std::string_view line) {
    if (line.empty() || Blanks.find(line.front()) != std::string_view::npos)
        return {};
    if (line.front() == '"') {
        const std::size_t close = line.find('"', 1);
        return {std::string(line.substr(1, close == std::string_view::npos ? close : close - 1))};
    }
    std::vector<std::string> candidates;
    for (std::size_t blank = line.find_first_of(Blanks); blank != std::string_view::npos;
         blank = line.find_first_of(Blanks, blank + 1))
        candidates.emplace_back(line.substr(0, blank));
    candidates.emplace_back(line);
    return candidates;
}

bool Found(const std::string& name) {
    if (name.empty())
        return false;
    char path[MAX_PATH] = {};
    const DWORD length = SearchPathA(nullptr, name.c_str(), ".exe", MAX_PATH, path, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return false;
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string Narrow(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrow.data(), size, nullptr, nullptr);
    narrow.pop_back();
    return narrow;
}

} // namespace

namespace {

// A pipe whose writing end a started program inherits as an output, and its reading end, which
// it does not.
struct TOutputPipe {
    HANDLE Read = nullptr;
    TOwnedHandle Write;

    bool Make() {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        HANDLE write = nullptr;
        if (!CreatePipe(&Read, &write, &inherited, 0))
            return false;
        Write = TOwnedHandle(write);
        SetHandleInformation(Read, HANDLE_FLAG_INHERIT, 0);
        return true;
    }
};

TProgramStart Start(const std::string& commandLine, TProgramEnded ended, TProgramOutput output) {
    if (commandLine.find_first_not_of(Blanks) == std::string::npos)
        return NotStarted(TStartResult::Failed, "no program named");
    // The line as it stands, shown normally, with this program's working directory and
    // environment and none of its handles: what the system's own one-line start does. A kept
    // output goes to pipes instead of a console, and nothing reads from its standard input.
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    const bool keep = output == TProgramOutput::Kept;
    TOutputPipe out;
    TOutputPipe errors;
    TOwnedHandle nothing;
    if (keep) {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        nothing = TOwnedHandle(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inherited, OPEN_EXISTING, 0, nullptr));
        if (!out.Make() || !errors.Make() || !nothing) {
            const DWORD error = GetLastError();
            for (HANDLE read : {out.Read, errors.Read})
                if (read)
                    CloseHandle(read);
            return StartFailure(error);
        }
        startup.dwFlags |= STARTF_USESTDHANDLES;
        startup.wShowWindow = SW_HIDE;
        startup.hStdInput = nothing.Get();
        startup.hStdOutput = out.Write.Get();
        startup.hStdError = errors.Write.Get();
    }
    PROCESS_INFORMATION process{};
    std::string line = commandLine; // CreateProcessA may write into the line
    const bool started =
        CreateProcessA(nullptr, line.data(), nullptr, nullptr, keep ? TRUE : FALSE,
                       keep ? CREATE_NO_WINDOW : 0, nullptr, nullptr, &startup, &process);
    const DWORD error = GetLastError();
    // The program holds its own ends now: the pipes' ends come with the program's.
    out.Write = {};
    errors.Write = {};
    nothing = {};
    if (!started) {
        for (HANDLE read : {out.Read, errors.Read})
            if (read)
                CloseHandle(read);
        return StartFailure(error);
    }
    auto watch = std::make_unique<TWatch>();
    if (keep) {
        watch->Output.emplace();
        watch->ErrorOutput.emplace();
        if (!watch->Output->Start(out.Read))
            watch->Output.reset();
        if (!watch->ErrorOutput->Start(errors.Read))
            watch->ErrorOutput.reset();
    }
    CloseHandle(process.hThread);
    watch->Process = TOwnedHandle(process.hProcess);
    watch->Ended = std::move(ended);
    // The end is learnt without a thread of ours: the pool waits, and the window hears of it.
    if (EndsWindow() &&
        RegisterWaitForSingleObject(&watch->Wait, watch->Process.Get(), ProcessEnded, watch.get(),
                                    INFINITE, WT_EXECUTEONLYONCE))
        watch.release(); // now the wait's, until its callback posts it back
    TProgramStart start;
    start.ProcessId = process.dwProcessId;
    start.CommandLine = commandLine;
    return start;
}

} // namespace

TProgramStart RunCommandLine(const std::string& commandLine, TProgramEnded ended) {
    return Start(commandLine, std::move(ended), TProgramOutput::Console);
}

TProgramStart RunProgram(const std::vector<std::string>& arguments,
                         const std::string& moreCommandLine, TProgramEnded ended,
                         TProgramOutput output) {
    // The system takes one line and splits it itself.
    return Start(JoinedCommandLine(arguments, moreCommandLine), std::move(ended), output);
}

bool FindsProgramOf(const std::string& commandLine) {
    for (const std::string& candidate : ProgramCandidates(commandLine))
        if (Found(candidate))
            return true;
    return false;
}

std::vector<std::string> CommandLineWords(const std::string& commandLine) {
    // CommandLineToArgvW splits as the C runtime does for a program's arguments. It gives this
    // program's own path for an empty line and an empty first word for leading blanks, so those
    // are answered here: blanks before the first word separate nothing.
    const std::size_t start = commandLine.find_first_not_of(Blanks);
    if (start == std::string::npos)
        return {};
    const char* words8 = commandLine.c_str() + start;
    const int size = MultiByteToWideChar(CP_ACP, 0, words8, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, words8, -1, wide.data(), size);
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&LocalFree)> words(
        CommandLineToArgvW(wide.c_str(), &count), &LocalFree);
    std::vector<std::string> result;
    if (!words)
        return result;
    for (int i = 0; i < count; ++i)
        result.push_back(Narrow(words.get()[i]));
    return result;
}

bool RunsWithFilteredRights() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    const TOwnedHandle owned(token);
    TOKEN_ELEVATION_TYPE elevation = TokenElevationTypeDefault;
    DWORD size = 0;
    return GetTokenInformation(token, TokenElevationType, &elevation, sizeof elevation, &size) &&
           elevation == TokenElevationTypeLimited;
}

} // namespace vesperkeep
