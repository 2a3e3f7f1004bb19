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

std::string ShellCommandLine(const std::vector<std::string>& words) {
    // The characters no POSIX shell gives a meaning to, alone or in a word.
    const auto plain = [](const std::string& word) {
        return !word.empty() &&
               word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                      "0123456789_-+=/.,:@%") == std::string::npos;
    };
    std::string commandLine;
    for (const std::string& word : words) {
        if (!commandLine.empty())
            commandLine += ' ';
        if (plain(word)) {
            commandLine += word;
            continue;
        }
        commandLine += '\'';
        for (const char c : word) {
            if (c == '\'')
                commandLine += "'\\''";
            else
                commandLine += c;
        }
        commandLine += '\'';
    }
    return commandLine;
}

} // namespace vesperkeep
