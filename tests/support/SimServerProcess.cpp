/*
 * Starts the simulator as a child process whose standard output and error share one pipe, and
 * reads that pipe line by line with time limits. Lines come off in order and are gone once read,
 * so Port must be the first reading. A positive pid means a child still to be reaped; Finish
 * clears it after reaping, which keeps Stop and the destructor from signalling a number the system
 * may have given to another process.
 */
#include "support/SimServerProcess.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vartoki {

namespace {

// Reads from fd until a newline or timeoutMs.
std::string ReadLine(int fd, int timeoutMs)
{
    // One byte at a time, so nothing after the newline is lost to the next call. The time limit
    // starts again with each byte; on a timeout or end of output the partial line is returned.
    std::string line;
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return line;
        char c = 0;
        if (::read(fd, &c, 1) != 1 || c == '\n') return line;
        line += c;
    }
}

// Waits up to timeoutMs for the child; its wait status, or -1 when it did not end.
int WaitFor(pid_t pid, int timeoutMs)
{
    // With timeoutMs 0 this still checks once. The status is the raw one: exit code 1 reads as
    // 256, so callers need WIFEXITED and WEXITSTATUS.
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        ::usleep(10'000);
    }
    return -1;
}

} // namespace

const char* const ProgramsUnset = "VARTOKI_BIN is not set: it names the folder of the built programs "
                                  "(ctest sets it; by hand: VARTOKI_BIN=build/src/frontends TEST_PROGRAM)";

std::string ProgramFolder()
{
    const char* bin = std::getenv("VARTOKI_BIN");
    if (!bin) ADD_FAILURE() << ProgramsUnset;
    return bin ? std::string(bin) : std::string(".");
}

std::string SimServerPath()
{
    const char* bin = std::getenv("VARTOKI_BIN");
    return bin ? std::string(bin) + "/vartoki-ecr-sim" : std::string();
}

::testing::AssertionResult SimServerReady()
{
    if (!std::getenv("VARTOKI_BIN")) return ::testing::AssertionFailure() << ProgramsUnset;
    const std::string path = SimServerPath();
    if (::access(path.c_str(), X_OK) != 0) {
        return ::testing::AssertionFailure() << "VARTOKI_BIN holds no vartoki-ecr-sim (" << path
                                             << "): build it (cmake --build build --target vartoki-ecr-sim)";
    }
    return ::testing::AssertionSuccess();
}

TSimServerProcess::TSimServerProcess(std::vector<std::string> args)
{
    int pipeFds[2];
    // Both ends close on exec; only the dup2 copies stay open in the simulator, so the reader sees
    // the end of output when it exits.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    std::string path = SimServerPath();
    // Built before the fork: the child of a process with threads may not allocate.
    std::vector<char*> argv;
    argv.push_back(path.data());
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    out = pipeFds[0];
}

TSimServerProcess::~TSimServerProcess()
{
    if (pid > 0 && WaitFor(pid, 0) == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
}

int TSimServerProcess::Port()
{
    std::string line = ReadLine(out, 5000);
    std::size_t colon = line.rfind(':');
    return line.find("listening on") != std::string::npos && colon != std::string::npos
               ? std::atoi(line.c_str() + colon + 1)
               : 0;
}

std::string TSimServerProcess::FirstLine()
{
    return ReadLine(out, 5000);
}

int TSimServerProcess::Stop()
{
    // The guard matters: kill with -1 would signal every process the user may reach.
    if (pid > 0) ::kill(pid, SIGTERM);
    return Finish();
}

int TSimServerProcess::Finish()
{
    if (pid <= 0) return -1;
    int status = WaitFor(pid, 3000);
    if (status != -1) pid = -1; // still running: the destructor kills it
    return status;
}

} // namespace vartoki
