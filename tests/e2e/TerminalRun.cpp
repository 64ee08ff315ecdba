/*
 * Runs a program with input and standard error on a pseudo-terminal and standard output on a pipe,
 * and sends it SIGINT when chosen texts have appeared on the screen. The parent prepares the
 * terminal's size and echo flags, forks, and then loops: read both sources, decide on the next
 * signal, look whether the child has ended. After the end it drains what is left and reads the
 * terminal's settings through its own slave descriptor, which must stay open until then.
 */
#include "e2e/TerminalRun.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace vartoki::test {

namespace {

// Does a single read of up to 4096 bytes; false stands for the end of the data and for an error
// alike, and leaves the text as it was.
bool ReadInto(int fd, std::string& into)
{
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
}

} // namespace

TTerminalRunResult RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& workDir, int columns, int rows,
                                 const std::vector<std::string>& interruptOn, int firstDelayMs)
{
    TTerminalRunResult result;
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return result;
    // ptsname returns static storage that a later call may overwrite, so the name is copied, here
    // and before the fork.
    std::string slavePath = ::ptsname(master);
    // The test keeps the slave open, so the terminal outlives the program and can be inspected.
    int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    int outPipe[2];
    if (slave < 0 || ::pipe(outPipe) != 0) return result;
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(slave, TIOCSWINSZ, &size);
    termios settings{};
    ::tcgetattr(slave, &settings);
    // Both echo flags are on before the start, so finding them on at the end means the program
    // left them alone or put them back. ISIG lets a typed Ctrl-C raise a signal.
    settings.c_lflag |= ECHO | ECHOCTL | ISIG;
    ::tcsetattr(slave, TCSANOW, &settings);

    // The arguments and the environment (with TERM=xterm) are built before the fork: the
    // child of a process with threads may not allocate.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::string term = "TERM=xterm";
    std::vector<char*> envp;
    // An inherited TERM is dropped, so the program sees the same terminal type wherever the suite
    // runs.
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "TERM=", 5) != 0) envp.push_back(*e);
    envp.push_back(term.data());
    envp.push_back(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        // After setsid the child has no controlling terminal; on Linux, opening this one without
        // O_NOCTTY makes it that.
        int tty = ::open(slavePath.c_str(), O_RDWR);
        ::dup2(tty, 0);
        ::dup2(outPipe[1], 1);
        ::dup2(tty, 2);
        ::close(master);
        ::close(outPipe[0]);
        if (::chdir(workDir.c_str()) != 0) ::_exit(126);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);

    // The program's own limits end every job; this one only keeps a broken build from hanging the suite.
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool ended = false;
    int outFd = outPipe[0];
    std::optional<std::chrono::steady_clock::time_point> firstSeen;
    while (!ended) {
        // The 50 ms limit keeps the loop turning while the program is silent, so the delay, the
        // child's end and the 60 s limit are still noticed.
        pollfd fds[2] = {{master, POLLIN, 0}, {outFd, POLLIN, 0}};
        ::poll(fds, outFd >= 0 ? 2 : 1, 50);
        if (fds[0].revents & POLLIN) ReadInto(master, result.Screen);
        if (outFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP)) && !ReadInto(outFd, result.Out)) {
            ::close(outFd);
            outFd = -1;
        }
        // The number of signals sent is also the index of the next text to wait for. The whole
        // screen so far is searched, so a second text that was already there triggers on the next
        // turn.
        std::size_t next = static_cast<std::size_t>(result.Interrupts);
        if (next < interruptOn.size() && result.Screen.find(interruptOn[next]) != std::string::npos) {
            auto now = std::chrono::steady_clock::now();
            // The delay runs from the first sight of the text, not from the program's start, and
            // holds for the first signal only.
            if (next == 0 && !firstSeen) firstSeen = now;
            if (next != 0 || now >= *firstSeen + std::chrono::milliseconds(firstDelayMs)) {
                ::kill(child, SIGINT);
                ++result.Interrupts;
            }
        }
        if (::waitpid(child, &status, WNOHANG) == child)
            ended = true;
        else if (std::chrono::steady_clock::now() > giveUp)
            ::kill(child, SIGKILL);
    }
    // What is still on its way.
    pollfd last{master, POLLIN, 0};
    // The slave is still open here, so a read on an empty master would block instead of reporting
    // an end; poll with no wait asks first.
    while (::poll(&last, 1, 0) > 0 && (last.revents & POLLIN) && ReadInto(master, result.Screen)) {
    }
    while (outFd >= 0 && ReadInto(outFd, result.Out)) {
    }
    if (outFd >= 0) ::close(outFd);
    result.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    termios after{};
    result.EchoAfter = ::tcgetattr(slave, &after) == 0 && (after.c_lflag & ECHO) && (after.c_lflag & ECHOCTL);
    ::close(slave);
    ::close(master);
    return result;
}

} // namespace vartoki::test
