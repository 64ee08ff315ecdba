// vartoki-ecr-sim as a separate process, reached over RFC 2217 on the real clock.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "support/SimHarness.h"

namespace vartoki {
namespace {

std::string ServerPath() {
    const char* bin = std::getenv("VARTOKI_BIN");
    return bin ? std::string(bin) + "/vartoki-ecr-sim" : std::string();
}

// Reads from fd until a newline or timeoutMs.
std::string ReadLine(int fd, int timeoutMs) {
    std::string line;
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) {
            return line;
        }
        char c = 0;
        if (::read(fd, &c, 1) != 1 || c == '\n') {
            return line;
        }
        line += c;
    }
}

// Waits up to timeoutMs for the child; its wait status, or -1 when it did not end.
int WaitFor(pid_t pid, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return status;
        }
        ::usleep(10'000);
    }
    return -1;
}

class TServerProcess {
public:
    // Runs the program with args; Start() for a server that should listen.
    explicit TServerProcess(std::vector<std::string> args) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            return;
        }
        std::string path = ServerPath();
        pid = ::fork();
        if (pid == 0) {
            ::dup2(pipeFds[1], STDERR_FILENO);
            ::dup2(pipeFds[1], STDOUT_FILENO);
            std::vector<char*> argv;
            argv.push_back(path.data());
            for (std::string& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execv(path.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        out = pipeFds[0];
    }
    ~TServerProcess() {
        if (pid > 0 && WaitFor(pid, 0) == -1) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (out >= 0) {
            ::close(out);
        }
    }
    // The port from the server's first line, 0 when it did not say.
    int Port() {
        std::string line = ReadLine(out, 5000);
        std::size_t colon = line.rfind(':');
        return line.find("listening on") != std::string::npos && colon != std::string::npos
                   ? std::atoi(line.c_str() + colon + 1)
                   : 0;
    }
    std::string FirstLine() { return ReadLine(out, 5000); }
    int Stop() {
        ::kill(pid, SIGTERM);
        int status = WaitFor(pid, 3000);
        pid = -1;
        return status;
    }
    int Finish() {
        int status = WaitFor(pid, 3000);
        pid = -1;
        return status;
    }

private:
    pid_t pid = -1;
    int out = -1;
};

struct SimServer : ::testing::Test {
    void SetUp() override {
        if (ServerPath().empty() || ::access(ServerPath().c_str(), X_OK) != 0) {
            GTEST_SKIP() << "VARTOKI_BIN does not point at vartoki-ecr-sim";
        }
    }
};

TEST_F(SimServer, JobsOverRfc2217) {
    struct TCase {
        std::vector<std::string> Args;
        const char* Params;
        std::int32_t Code;
    };
    std::vector<TCase> cases = {
        {{"--listen", "127.0.0.1:0"}, "/XS/P1", 0},
        {{"--listen", "127.0.0.1:0", "--baud-pacing", "--options", "status=0401"}, "/XS/P1", 0x0401},
        {{"--listen=127.0.0.1:0", "nodsr"}, "/XS/P1/Y1", 0x1001},
    };
    std::vector<std::unique_ptr<TServerProcess>> servers;
    std::vector<TSimJobResult> results(cases.size());
    std::vector<std::thread> jobs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        servers.push_back(std::make_unique<TServerProcess>(cases[i].Args));
        int port = servers.back()->Port();
        ASSERT_GT(port, 0);
        jobs.emplace_back([&results, &cases, i, port] {
            TSimJobSetup setup;
            setup.Port = "rfc2217:127.0.0.1:" + std::to_string(port);
            setup.Clock = &TRealClock::Instance();
            results[i] = RunSimJob(cases[i].Params, "", setup);
        });
    }
    for (std::thread& job : jobs) {
        job.join();
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(results[i].Code, cases[i].Code) << i << " " << results[i].Message << "\n"
                                                  << results[i].TranscriptText();
        EXPECT_TRUE(results[i].HasLine("KONIEC.")) << i;
        int status = servers[i]->Stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << i << " status " << status;
    }
    EXPECT_TRUE(results[0].HasTitle(" Transmisja - Czytam status - prosz\xEA czeka\xE6..."));
}

int Connect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string Receive(int fd, int timeoutMs) {
    std::string got;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, timeoutMs) > 0) {
        char buffer[256];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
        timeoutMs = 50;
    }
    return got;
}

TEST_F(SimServer, SecondClientWaitsForTheFirst) {
    TServerProcess server({"--listen", "127.0.0.1:0"});
    int port = server.Port();
    ASSERT_GT(port, 0);
    int first = Connect(port);
    ASSERT_GE(first, 0);
    EXPECT_FALSE(Receive(first, 1000).empty());  // the server's negotiation
    int second = Connect(port);
    ASSERT_GE(second, 0);
    EXPECT_EQ(Receive(second, 200), "");
    ::close(first);
    EXPECT_FALSE(Receive(second, 1000).empty());
    ::close(second);
    int status = server.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(SimServer, CommandLine) {
    struct TCase {
        std::vector<std::string> Args;
        int Exit;
        const char* Says;
    };
    const TCase cases[] = {
        {{"--help"}, 0, "Usage: vartoki-ecr-sim"},
        {{"--version"}, 0, "vartoki-ecr-sim 1.96"},
        {{"--listen", "127.0.0.1:0", "frobnicate"}, 2, "unknown sim option \"frobnicate\""},
        {{"--bogus"}, 2, "unknown argument --bogus"},
        {{"--listen", "nowhere"}, 2, "HOST:PORT"},
    };
    for (const TCase& c : cases) {
        TServerProcess program(c.Args);
        std::string line = program.FirstLine();
        EXPECT_NE(line.find(c.Says), std::string::npos) << line;
        int status = program.Finish();
        EXPECT_TRUE(WIFEXITED(status)) << line;
        EXPECT_EQ(WEXITSTATUS(status), c.Exit) << line;
    }
}

}  // namespace
}  // namespace vartoki
