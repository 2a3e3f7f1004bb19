/*
 * Runs a callable in a forked child, dropping root for nobody first when the effective user is
 * root, and hands the child's text back to the parent through a pipe.
 */
#include "OrdinaryUser.h"

#include <sys/wait.h>
#include <unistd.h>

namespace vesperkeep::test {

std::string AsOrdinaryUser(const std::function<std::string()>& run) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        std::string text;
        // The group goes first, since once the user id is no longer root the process may not
        // change its group.
        if (geteuid() == 0 && (setgid(Nobody) != 0 || setuid(Nobody) != 0))
            text = "cannot drop root";
        else
            text = run();
        (void)!write(pipeFds[1], text.data(), text.size());
        _exit(0);
    }
    // The parent closes its copy of the write end, so read returns zero once the child has written
    // and exited.
    close(pipeFds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    waitpid(child, nullptr, 0);
    return text;
}

} // namespace vesperkeep::test
