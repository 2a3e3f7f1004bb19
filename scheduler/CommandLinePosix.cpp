#include "CommandLine.h"

#include <glib.h>

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace vesperkeep {

namespace {

struct TStrvDeleter {
    void operator()(gchar** strv) const { g_strfreev(strv); }
};
struct TGFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
using TOwnedStrv = std::unique_ptr<gchar*, TStrvDeleter>;
using TOwnedText = std::unique_ptr<gchar, TGFreeDeleter>;

bool EndsWithExe(std::string_view name) {
    if (name.size() <= 4)
        return false;
    const std::string_view suffix = name.substr(name.size() - 4);
    return g_ascii_strcasecmp(std::string(suffix).c_str(), ".exe") == 0;
}

// The program's path: a name with a slash as it stands, any other on PATH. A Windows-style name
// such as "7z.exe" that is not found is looked for without its suffix. Empty when not found.
std::string FindProgram(const std::string& name) {
    const auto locate = [](const std::string& candidate) -> std::string {
        if (candidate.find('/') != std::string::npos)
            return g_file_test(candidate.c_str(), G_FILE_TEST_IS_EXECUTABLE) ? candidate : "";
        const TOwnedText found(g_find_program_in_path(candidate.c_str()));
        return found ? std::string(found.get()) : std::string();
    };
    std::string path = locate(name);
    if (path.empty() && EndsWithExe(name))
        path = locate(name.substr(0, name.size() - 4));
    return path;
}

// The line's words between blanks, every other character as written.
std::vector<std::string> SplitAtBlanks(std::string_view commandLine) {
    constexpr std::string_view Blanks = " \t\n";
    std::vector<std::string> words;
    for (std::size_t start = commandLine.find_first_not_of(Blanks); start != std::string::npos;) {
        const std::size_t end = commandLine.find_first_of(Blanks, start);
        words.emplace_back(commandLine.substr(start, end - start));
        start = commandLine.find_first_not_of(Blanks, end);
    }
    return words;
}

// The words of a command line, split like a shell splits words, with quotes and backslashes,
// but with no expansion, no globbing and no operators. A line the shell's rules cannot split, an
// unmatched quote or apostrophe as in /home/o'brien/data, is split at blanks with its quote
// characters kept: the operator wrote a path or a word, and a backup lost to a quote would be
// worse than an argument that keeps one. Blanks alone give no words.
std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    gchar** words = nullptr;
    if (!g_shell_parse_argv(commandLine.c_str(), nullptr, &words, nullptr))
        return SplitAtBlanks(commandLine);
    const TOwnedStrv owned(words);
    return std::vector<std::string>(words, words + g_strv_length(words));
}

// Starts the program named by the first word with all the words as its arguments.
void Spawn(std::vector<std::string> words) {
    if (words.empty())
        return;
    words.front() = FindProgram(words.front());
    if (words.front().empty())
        return; // like a launcher that is not examined: a missing program goes unnoticed

    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an intermediate child, so
    // it is reparented at once and never left behind as a zombie; descriptors other than the
    // three standard ones are closed in the child.
    std::vector<gchar*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_CHILD_INHERITS_STDIN, nullptr, nullptr,
                  nullptr, nullptr);
}

} // namespace

void RunCommandLine(const std::string& commandLine) {
    // Blanks alone name no program, one that cannot be started: nothing runs, unnoticed.
    Spawn(SplitCommandLine(commandLine));
}

void RunProgram(const std::vector<std::string>& arguments, const std::string& moreCommandLine) {
    // Blanks alone add no word, as they would at the end of one whole command line.
    std::vector<std::string> words = arguments;
    const std::vector<std::string> more = SplitCommandLine(moreCommandLine);
    words.insert(words.end(), more.begin(), more.end());
    Spawn(std::move(words));
}

} // namespace vesperkeep
