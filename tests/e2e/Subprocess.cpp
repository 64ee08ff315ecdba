/*
 * Starts a program as a child process, drains its standard output and error through two pipes and
 * reports how it ended. One loop serves both pipes and the timed signals, so a full pipe on one
 * stream cannot stall the other. The child is waited for only after both pipes have reached their
 * end.
 */
#include "e2e/Subprocess.h"

#include "support/SimServerProcess.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vartoki::test {

std::string ProgramPath(const std::string& name)
{
    return ProgramFolder() + "/" + name;
}

TRunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workDir, int interruptAfterMs, int secondInterruptMs, int signal)
{
    TRunResult result;
    int outPipe[2];
    int errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return result;
    // Built before the fork: the child of a process with threads may not allocate, as
    // another thread may have held the allocator's lock at the fork.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        // _exit skips the exit handlers and buffered output the child copied from the parent.
        // Status 126 means the folder could not be entered, 127 that the exec failed.
        if (::chdir(workDir.c_str()) != 0) ::_exit(126);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    auto start = std::chrono::steady_clock::now();
    int interruptsSent = 0;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        int waitMs = -1;
        // Both delays count from the start: 500 and 800 put the second signal 300 ms after the
        // first. With -1 nothing is due and poll waits without limit.
        int dueMs = interruptsSent == 0 ? interruptAfterMs : interruptsSent == 1 ? secondInterruptMs : -1;
        if (dueMs >= 0) {
            auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
            waitMs = elapsed >= dueMs ? 0 : static_cast<int>(dueMs - elapsed);
            if (waitMs == 0) {
                ::kill(child, signal);
                ++interruptsSent;
                continue;
            }
        }
        int ready = ::poll(fds, 2, waitMs);
        if (ready < 0 && errno == EINTR) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
            char buffer[4096];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fds[i].fd);
                // poll ignores a negative descriptor and clears its revents, so the closed pipe is
                // not read again.
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.Out : result.Err).append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Death by SIGINT gives 128 + 2 = 130 with Signal 2; a program that itself exits with 130
    // gives Signal 0.
    result.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

} // namespace vartoki::test
