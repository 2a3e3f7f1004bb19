#include "CommandLine.h"

#include <utility>

namespace vesperkeep {

namespace {

bool HasBlank(const std::string& text) {
    return text.find_first_of(" \t") != std::string::npos;
}

} // namespace

std::string JoinedCommandLine(const std::vector<std::string>& arguments,
                              const std::string& moreCommandLine) {
    // An argument with a blank would fall apart into several, so it is quoted. One that holds a
    // double quote is left as it stands: the operator has quoted it in some way of their own,
    // and a second layer of quotes would only break that.
    std::string commandLine;
    bool first = true;
    for (const std::string& argument : arguments) {
        if (!std::exchange(first, false))
            commandLine += ' ';
        if (HasBlank(argument) && argument.find('"') == std::string::npos)
            commandLine += '"' + argument + '"';
        else
            commandLine += argument;
    }
    if (!moreCommandLine.empty()) {
        commandLine += ' ';
        commandLine += moreCommandLine;
    }
    return commandLine;
}

} // namespace vesperkeep
