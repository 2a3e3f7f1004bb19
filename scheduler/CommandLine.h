#pragma once

#include <string>
#include <vector>

namespace vesperkeep {

// Starts a whole command line and returns at once, without waiting for the program and without
// examining whether it started. The program inherits the working directory and environment and
// outlives this process. A line that names no program starts nothing.
void RunCommandLine(const std::string& commandLine);

// Starts a program the same way, with `arguments` as the program and its first arguments, each
// one word whatever bytes it holds; the words of `moreCommandLine`, split as a command line,
// follow them.
void RunProgram(const std::vector<std::string>& arguments, const std::string& moreCommandLine);

// The one command line that the Windows launcher is handed for RunProgram: the arguments joined
// with blanks, an argument with a blank (space or tab) and no double quote put in double quotes,
// then a blank and `moreCommandLine` as it stands (nothing when it is empty). Pure, so every
// system tests it.
std::string JoinedCommandLine(const std::vector<std::string>& arguments,
                              const std::string& moreCommandLine);

// The schedule's way of starting programs, so tests can record them instead.
class TLauncher {
public:
    virtual ~TLauncher() = default;
    virtual void RunCommandLine(const std::string& commandLine) = 0;
    // `arguments` are the program and its first arguments, each one word whatever bytes it holds;
    // the words of `moreCommandLine`, split as a command line, follow them.
    virtual void RunProgram(const std::vector<std::string>& arguments,
                            const std::string& moreCommandLine) = 0;
};

class TSystemLauncher final : public TLauncher {
public:
    void RunCommandLine(const std::string& commandLine) override {
        vesperkeep::RunCommandLine(commandLine);
    }
    void RunProgram(const std::vector<std::string>& arguments,
                    const std::string& moreCommandLine) override {
        vesperkeep::RunProgram(arguments, moreCommandLine);
    }
};

} // namespace vesperkeep
