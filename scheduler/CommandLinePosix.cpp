#include "CommandLine.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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

// One output of a started program whose last lines are kept: the reading end of its pipe,
// read on the event loop as the program writes, so the program never waits on a full pipe.
struct TKeptOutput {
    int Descriptor = -1;
    guint Source = 0;
    TOutputTail Tail;

    // Reads what is there now, without waiting; closes the pipe at its end.
    void ReadAvailable() {
        char buffer[4096];
        while (Descriptor >= 0) {
            const ssize_t count = read(Descriptor, buffer, sizeof buffer);
            if (count > 0) {
                Tail.Add(buffer, static_cast<std::size_t>(count));
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && errno == EAGAIN)
                return;
            Close(); // the end of the output, or an error that ends it
        }
    }
    void Close() {
        if (Source != 0)
            g_source_remove(std::exchange(Source, 0));
        if (Descriptor >= 0)
            close(std::exchange(Descriptor, -1));
    }
};

struct TWatch {
    TProgramEnded Ended;
    TKeptOutput Output;
    TKeptOutput ErrorOutput;

    TWatch() = default;
    TWatch(const TWatch&) = delete;
    TWatch& operator=(const TWatch&) = delete;
    ~TWatch() {
        Output.Close();
        ErrorOutput.Close();
    }
};

gboolean OutputReady(gint, GIOCondition, gpointer data) {
    auto* output = static_cast<TKeptOutput*>(data);
    output->ReadAvailable();
    // At the output's end the source has been removed with the pipe.
    return output->Descriptor >= 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void KeepOutput(TKeptOutput& output, int descriptor) {
    output.Descriptor = descriptor;
    g_unix_set_fd_nonblocking(descriptor, TRUE, nullptr);
    output.Source = g_unix_fd_add(
        descriptor, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OutputReady, &output);
}

// Reaps the child and tells how it ended, from the event loop's context. What it wrote last is
// in its pipes by now and read before its end is told; a child of its own that still holds a
// pipe is not waited for.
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
    for (TKeptOutput* output : {&watch->Output, &watch->ErrorOutput}) {
        output->ReadAvailable();
        output->Close();
    }
    end.OutputTail = watch->Output.Tail.Text();
    end.ErrorOutputTail = watch->ErrorOutput.Tail.Text();
    if (watch->Ended)
        watch->Ended(end);
}

// Starts the program named by the first word with all the words as its arguments, as a direct
// child that the default main context watches: the event loop reaps it once it ends, so no
// zombie is left, and reports its end. With `keepOutput`, its standard output and error go to
// pipes whose last lines come with its end; else they are this program's.
TProgramStart Spawn(std::vector<std::string> words, TProgramEnded ended, bool keepOutput) {
    if (words.empty())
        return NotStarted(TStartResult::Failed, "no program named");
    const std::string name = words.front();
    words.front() = FindProgram(name);
    if (words.front().empty())
        return NotStarted(TStartResult::NotFound, name + " was not found");

    // Descriptors other than the three standard ones are closed in the child.
    std::vector<gchar*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    GPid pid = 0;
    int output = -1;
    int errorOutput = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(
            nullptr, argv.data(), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_CHILD_INHERITS_STDIN | G_SPAWN_DO_NOT_REAP_CHILD),
            nullptr, nullptr, &pid, nullptr, keepOutput ? &output : nullptr,
            keepOutput ? &errorOutput : nullptr, &error)) {
        std::string reason = error ? error->message : "it could not be started";
        const bool notFound =
            error && error->domain == G_SPAWN_ERROR && (error->code == G_SPAWN_ERROR_NOENT);
        g_clear_error(&error);
        return NotStarted(notFound ? TStartResult::NotFound : TStartResult::Failed, reason);
    }
    auto watch = std::make_unique<TWatch>();
    watch->Ended = std::move(ended);
    if (keepOutput) {
        KeepOutput(watch->Output, output);
        KeepOutput(watch->ErrorOutput, errorOutput);
    }
    g_child_watch_add(pid, ChildEnded, watch.release());
    TProgramStart start;
    start.ProcessId = pid;
    start.CommandLine = ShellCommandLine(words);
    return start;
}

} // namespace

TProgramStart RunCommandLine(const std::string& commandLine, TProgramEnded ended) {
    // Blanks alone name no program, one that cannot be started.
    return Spawn(SplitCommandLine(commandLine), std::move(ended), false);
}

TProgramStart RunProgram(const std::vector<std::string>& arguments,
                         const std::string& moreCommandLine, TProgramEnded ended,
                         TProgramOutput /*output*/) {
    // Blanks alone add no word, as they would at the end of one whole command line.
    std::vector<std::string> words = arguments;
    const std::vector<std::string> more = SplitCommandLine(moreCommandLine);
    words.insert(words.end(), more.begin(), more.end());
    // Nobody sees this program's standard output and error at night: they go to the session's
    // log at best. 7-Zip's own words on why it failed are kept for the record instead.
    return Spawn(std::move(words), std::move(ended), true);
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
