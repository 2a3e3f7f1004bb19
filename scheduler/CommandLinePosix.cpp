#include "CommandLine.h"

#include <glib.h>
#include <sys/wait.h>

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

struct TWatch {
    TProgramEnded Ended;
};

// Reaps the child and tells how it ended, from the event loop's context.
void ChildEnded(GPid pid, gint status, gpointer data) {
    const std::unique_ptr<TWatch> watch(static_cast<TWatch*>(data));
    g_spawn_close_pid(pid);
    TProgramEnd end;
    if (WIFSIGNALED(status)) {
        end.Signalled = true;
        end.Code = WTERMSIG(status);
    } else {
        end.Code = WEXITSTATUS(status);
    }
    if (watch->Ended)
        watch->Ended(end);
}

// Starts the program named by the first word with all the words as its arguments, as a direct
// child that the default main context watches: the event loop reaps it once it ends, so no
// zombie is left, and reports its end.
TProgramStart Spawn(std::vector<std::string> words, TProgramEnded ended) {
    if (words.empty())
        return {TStartResult::Failed, "no program named"};
    const std::string name = words.front();
    words.front() = FindProgram(name);
    if (words.front().empty())
        return {TStartResult::NotFound, name + " was not found"};

    // Descriptors other than the three standard ones are closed in the child.
    std::vector<gchar*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    GPid pid = 0;
    GError* error = nullptr;
    if (!g_spawn_async(
            nullptr, argv.data(), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_CHILD_INHERITS_STDIN | G_SPAWN_DO_NOT_REAP_CHILD),
            nullptr, nullptr, &pid, &error)) {
        std::string reason = error ? error->message : "it could not be started";
        const bool notFound =
            error && error->domain == G_SPAWN_ERROR && (error->code == G_SPAWN_ERROR_NOENT);
        g_clear_error(&error);
        return {notFound ? TStartResult::NotFound : TStartResult::Failed, reason};
    }
    g_child_watch_add(pid, ChildEnded, new TWatch{std::move(ended)});
    return {};
}

} // namespace

TProgramStart RunCommandLine(const std::string& commandLine, TProgramEnded ended) {
    // Blanks alone name no program, one that cannot be started.
    return Spawn(SplitCommandLine(commandLine), std::move(ended));
}

TProgramStart RunProgram(const std::vector<std::string>& arguments,
                         const std::string& moreCommandLine, TProgramEnded ended) {
    // Blanks alone add no word, as they would at the end of one whole command line.
    std::vector<std::string> words = arguments;
    const std::vector<std::string> more = SplitCommandLine(moreCommandLine);
    words.insert(words.end(), more.begin(), more.end());
    return Spawn(std::move(words), std::move(ended));
}

bool FindsProgramOf(const std::string& commandLine) {
    const std::vector<std::string> words = SplitCommandLine(commandLine);
    return !words.empty() && !FindProgram(words.front()).empty();
}

std::vector<std::string> CommandLineWords(const std::string& commandLine) {
    return SplitCommandLine(commandLine);
}

bool RunsWithFilteredRights() {
    return false; // polkit asks at each request instead; the records of a refusal tell it
}

} // namespace vesperkeep
