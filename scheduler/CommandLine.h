#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vesperkeep {

// How a started program ended: its exit code, or on POSIX systems the signal that ended it, and
// the last lines it wrote, where its output was kept (RunProgram).
struct TProgramEnd {
    bool Signalled = false;
    int Code = 0;                // the exit code, or the signal's number when Signalled
    std::string OutputTail;      // the last lines of its standard output
    std::string ErrorOutputTail; // the last lines of its standard error
};

// How many of a program's last lines of each output are kept, and the most bytes of them: a
// program that writes without end costs no more memory than this.
constexpr std::size_t KeptOutputLines = 10;
constexpr std::size_t KeptOutputBytes = 4096;

// The last lines of a program's output as it comes in pieces, within the bounds above.
class TOutputTail {
public:
    void Add(const char* data, std::size_t size);
    // The kept lines joined with newlines, without a line end at the close.
    std::string Text() const;

private:
    std::string Kept;
};

// Called from the event loop once the program has ended, never from another thread.
using TProgramEnded = std::function<void(const TProgramEnd&)>;

// Whether a start went through. A program that is not found is told apart from other failures,
// since that is the one an operator mends by installing something or fixing PATH.
enum class TStartResult { Started, NotFound, Failed };
struct TProgramStart {
    TStartResult Result = TStartResult::Started;
    std::string Reason;         // the system's words when the program did not start
    std::int64_t ProcessId = 0; // of the started program
    // What was started, written as this system writes a command line: one a shell takes on
    // POSIX systems, the line CreateProcess was given on Windows.
    std::string CommandLine;

    bool Started() const { return Result == TStartResult::Started; }
};

// A start that did not go through, with the system's words on why.
inline TProgramStart NotStarted(TStartResult result, std::string reason) {
    TProgramStart start;
    start.Result = result;
    start.Reason = std::move(reason);
    return start;
}

// Starts a whole command line and returns at once, without waiting for the program. The program
// inherits the working directory and environment and outlives this process. The system keeps
// hold of it and, once it has ended, reaps it and calls `ended` from the event loop (when given).
// A line that names no program starts nothing and gives Failed.
TProgramStart RunCommandLine(const std::string& commandLine, TProgramEnded ended = {});

// Where a started program's output goes: a console window of its own, where the system gives one
// and someone may read it (a program of the signed-in session on Windows), or pipes whose last
// lines come with its end. A POSIX program has no console, and its output is always kept.
enum class TProgramOutput { Console, Kept };

// Starts a program the same way, with `arguments` as the program and its first arguments, each
// one word whatever bytes it holds; the words of `moreCommandLine`, split as a command line,
// follow them.
TProgramStart RunProgram(const std::vector<std::string>& arguments,
                         const std::string& moreCommandLine, TProgramEnded ended = {},
                         TProgramOutput output = TProgramOutput::Console);

// Whether the program that a command line names can be found by the same search a start uses.
bool FindsProgramOf(const std::string& commandLine);

// The words a started program is given for `commandLine`, as the start splits it on this system.
std::vector<std::string> CommandLineWords(const std::string& commandLine);

// Whether this process runs with an administrator's filtered token (never on POSIX systems).
bool RunsWithFilteredRights();

// The one command line that the Windows launcher is handed for RunProgram: the arguments joined
// with blanks, an argument with a blank (space or tab) and no double quote put in double quotes,
// then a blank and `moreCommandLine` as it stands (nothing when it is empty). Pure, so every
// system tests it; the records show the archive command in this form on every system.
std::string JoinedCommandLine(const std::vector<std::string>& arguments,
                              const std::string& moreCommandLine);

// The words as a POSIX shell takes them back: a word of plain characters as it stands, any other
// in apostrophes, an apostrophe in it written '\''. Pure, so every system tests it.
std::string ShellCommandLine(const std::vector<std::string>& words);

// The schedule's way of starting programs, so tests can record them and end them when they like.
class TLauncher {
public:
    virtual ~TLauncher() = default;
    virtual TProgramStart RunCommandLine(const std::string& commandLine, TProgramEnded ended) = 0;
    // `arguments` are the program and its first arguments, each one word whatever bytes it holds;
    // the words of `moreCommandLine`, split as a command line, follow them.
    virtual TProgramStart RunProgram(const std::vector<std::string>& arguments,
                                     const std::string& moreCommandLine, TProgramEnded ended) = 0;
    virtual bool FindsProgramOf(const std::string& commandLine) const = 0;
    virtual std::vector<std::string> CommandLineWords(const std::string& commandLine) const = 0;
    // True where the programs started run with an administrator's filtered token, as under User
    // Account Control: a service's stop command and the power-off may then be refused.
    virtual bool StartsWithFilteredRights() const = 0;
};

// The system's launcher. An end that comes after the launcher is gone is still reaped, but
// reaches no one. A program where nobody sees a console (a service) keeps the archiver's output.
class TSystemLauncher final : public TLauncher {
public:
    explicit TSystemLauncher(TProgramOutput output = TProgramOutput::Console) : Output(output) {}

    TProgramStart RunCommandLine(const std::string& commandLine, TProgramEnded ended) override {
        return vesperkeep::RunCommandLine(commandLine, Guarded(std::move(ended)));
    }
    TProgramStart RunProgram(const std::vector<std::string>& arguments,
                             const std::string& moreCommandLine, TProgramEnded ended) override {
        return vesperkeep::RunProgram(arguments, moreCommandLine, Guarded(std::move(ended)),
                                      Output);
    }
    bool FindsProgramOf(const std::string& commandLine) const override {
        return vesperkeep::FindsProgramOf(commandLine);
    }
    std::vector<std::string> CommandLineWords(const std::string& commandLine) const override {
        return vesperkeep::CommandLineWords(commandLine);
    }
    bool StartsWithFilteredRights() const override { return vesperkeep::RunsWithFilteredRights(); }

private:
    TProgramEnded Guarded(TProgramEnded ended) const {
        if (!ended)
            return ended;
        return [alive = std::weak_ptr<const bool>(Alive),
                ended = std::move(ended)](const TProgramEnd& end) {
            if (alive.lock())
                ended(end);
        };
    }

    TProgramOutput Output;
    std::shared_ptr<const bool> Alive = std::make_shared<const bool>(true);
};

} // namespace vesperkeep
