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
#include "support/SimServerProcess.h"

namespace vartoki {
namespace {

// Starts the simulator as a child process and talks to it over loopback TCP, through whole jobs on
// the real clock or through bare sockets. Server tests listen on port 0, ask Port() for the port
// really bound, and end with Stop(), whose wait status must show a normal exit with code 0. When
// the program is not available, SetUp skips, and the test body does not run.
struct SimServer : ::testing::Test {
    void SetUp() override
    {
        if (!SimServerAvailable()) {
            GTEST_SKIP() << "VARTOKI_BIN does not point at vartoki-ecr-sim";
        }
    }
};

TEST_F(SimServer, JobsOverRfc2217)
{
    struct TCase {
        std::vector<std::string> Args;
        const char* Params;
        std::int32_t Code;
    };
    // The cases also cover both spellings of --listen, and sim options given through --options or
    // as a bare word. The status 0401 is read as hexadecimal and comes back as the job's code.
    std::vector<TCase> cases = {
        {{"--listen", "127.0.0.1:0"}, "/XS/P1", 0},
        {{"--listen", "127.0.0.1:0", "--baud-pacing", "--options", "status=0401"}, "/XS/P1", 0x0401},
        {{"--listen=127.0.0.1:0", "nodsr"}, "/XS/P1/Y1", 0x1001},
    };
    std::vector<std::unique_ptr<TSimServerProcess>> servers;
    // Sized before the threads start: each job writes its own element and the vector does not
    // grow, so no lock is needed.
    std::vector<TSimJobResult> results(cases.size());
    std::vector<std::thread> jobs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        servers.push_back(std::make_unique<TSimServerProcess>(cases[i].Args));
        int port = servers.back()->Port();
        ASSERT_GT(port, 0);
        // i and port are copied because they change or end with each pass of the loop, while the
        // job may still be starting.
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
    // Windows-1250 bytes. The character after each escape is no hexadecimal digit, which ends the
    // escape there.
    EXPECT_TRUE(results[0].HasTitle(" Transmisja - Czytam status - prosz\xEA czeka\xE6..."));
}

// Gives a descriptor that the caller must close, or -1. A failed socket() ends as -1 too, since
// connect() refuses the bad descriptor.
int Connect(int port)
{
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

std::string Receive(int fd, int timeoutMs)
{
    std::string got;
    pollfd p{fd, POLLIN, 0};
    // timeoutMs is the wait for the first bytes; after them 50 ms of silence end the answer. An
    // empty result can mean silence or a closed connection, and the caller cannot tell which.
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

TEST_F(SimServer, SecondClientWaitsForTheFirst)
{
    TSimServerProcess server({"--listen", "127.0.0.1:0"});
    int port = server.Port();
    ASSERT_GT(port, 0);
    int first = Connect(port);
    ASSERT_GE(first, 0);
    EXPECT_FALSE(Receive(first, 1000).empty()); // the server's negotiation
    int second = Connect(port);
    ASSERT_GE(second, 0);
    // A connection made is not yet a client served: 200 ms without the negotiation show that the
    // second one is waiting.
    EXPECT_EQ(Receive(second, 200), "");
    ::close(first);
    EXPECT_FALSE(Receive(second, 1000).empty());
    ::close(second);
    int status = server.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(SimServer, CommandLine)
{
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
        TSimServerProcess program(c.Args);
        std::string line = program.FirstLine();
        EXPECT_NE(line.find(c.Says), std::string::npos) << line;
        // These runs end by themselves after their message, so the status is taken with Finish,
        // not Stop.
        int status = program.Finish();
        EXPECT_TRUE(WIFEXITED(status)) << line;
        EXPECT_EQ(WEXITSTATUS(status), c.Exit) << line;
    }
}

} // namespace
} // namespace vartoki
