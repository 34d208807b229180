/*
 * Runs a command to its end and returns its exit code together with everything it wrote to
 * standard error. All argument, environment and input preparation happens before the fork, so the
 * child only redirects descriptors and execs. Standard error comes back through a pipe that the
 * parent drains until end of file before it reaps the child, and standard output is left to this
 * process's own.
 */
#include "child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace dalmoset::testing {

ChildOutcome RunChild(const std::vector<std::string>& argv, const std::string& inputFile,
                      const std::vector<std::pair<std::string, std::string>>& environment) {
    ChildOutcome outcome;
    // An empty argv starts nothing, and the outcome keeps its exitCode of -1.
    if (argv.empty()) return outcome;
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) return outcome;
    // Everything the child needs is made before the fork: after it, only async-signal-safe calls.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const auto& [name, value] : environment) {
            const std::string prefix = name + "=";
            // The prefix includes the '=', so replacing LANG drops "LANG=en_US" but keeps
            // "LANGUAGE=en".
            if (std::string(*e).compare(0, prefix.size(), prefix) == 0) replaced = true;
        }
        if (!replaced) env.push_back(*e);
    }
    // These pointers aim into entries, which is not changed again, so they stay valid through the
    // exec.
    for (std::string& e : entries) env.push_back(e.data());
    env.push_back(nullptr);
    // With O_CLOEXEC, only the dup2 copy on standard input survives the exec.
    const int input = inputFile.empty() ? -1 : ::open(inputFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (!inputFile.empty() && input < 0) {
        outcome.standardError = "cannot open " + inputFile;
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        return outcome;
    }

    // A failed exec ends the child with 127, which the caller sees as that exit code.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (input >= 0) ::dup2(input, STDIN_FILENO);
        ::dup2(errorPipe[1], STDERR_FILENO);
        ::execvpe(args[0], args.data(), env.data());
        ::_exit(127);
    }
    // The parent closes its write end before reading, otherwise the read below would never see end
    // of file.
    if (input >= 0) ::close(input);
    ::close(errorPipe[1]);
    if (pid < 0) {
        ::close(errorPipe[0]);
        return outcome;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(errorPipe[0], buffer, sizeof buffer);
        if (got > 0) outcome.standardError.append(buffer, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR) break;
    }
    ::close(errorPipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A child killed by a signal leaves exitCode at -1.
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    return outcome;
}

}  // namespace dalmoset::testing
