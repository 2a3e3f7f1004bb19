#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vesperkeep {

// How a started program ended: its exit code, or on POSIX systems the signal that ended it.
struct TProgramEnd {
    bool Signalled = false;
    int Code = 0; // the exit code, or the signal's number when Signalled
};

// Called from the event loop once the program has ended, never from another thread.
using TProgramEnded = std::function<void(const TProgramEnd&)>;

// Whether a start went through. A program that is not found is told apart from other failures,
// since that is the one an operator mends by installing something or fixing PATH.
enum class TStartResult { Started, NotFound, Failed };
struct TProgramStart {
    TStartResult Result = TStartResult::Started;
    std::string Reason; // the system's words when the program did not start

    bool Started() const { return Result == TStartResult::Started; }
};

// Starts a whole command line and returns at once, without waiting for the program. The program
// inherits the working directory and environment and outlives this process. The system keeps
// hold of it and, once it has ended, reaps it and calls `ended` from the event loop (when given).
// A line that names no program starts nothing and gives Failed.
TProgramStart RunCommandLine(const std::string& commandLine, TProgramEnded ended = {});

// Starts a program the same way, with `arguments` as the program and its first arguments, each
// one word whatever bytes it holds; the words of `moreCommandLine`, split as a command line,
// follow them.
TProgramStart RunProgram(const std::vector<std::string>& arguments,
                         const std::string& moreCommandLine, TProgramEnded ended = {});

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
// reaches no one.
class TSystemLauncher final : public TLauncher {
public:
    TProgramStart RunCommandLine(const std::string& commandLine, TProgramEnded ended) override {
        return vesperkeep::RunCommandLine(commandLine, Guarded(std::move(ended)));
    }
    TProgramStart RunProgram(const std::vector<std::string>& arguments,
                             const std::string& moreCommandLine, TProgramEnded ended) override {
        return vesperkeep::RunProgram(arguments, moreCommandLine, Guarded(std::move(ended)));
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

    std::shared_ptr<const bool> Alive = std::make_shared<const bool>(true);
};

} // namespace vesperkeep
