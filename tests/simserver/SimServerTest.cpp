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

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/SimHarness.h"
#include "support/SimServerProcess.h"
#include <vartoki/base/Clock.h>
#include <vartoki/base/Version.h>

namespace vartoki {
namespace {

// Runs the simulator as a child process and checks what its clients receive and how it exits. Some
// tests send whole jobs through RunSimJob, others speak raw telnet bytes over loopback sockets,
// and the command-line test reads only the program's first line and exit code. A test that needs a
// connection starts the server on port 0, asks it for the port it really got, connects, and reads
// the server's greeting before it relies on being the current client. Stop and Finish return a
// wait status, so it is decoded with WIFEXITED before the exit code counts. The readiness check in
// SetUp is fatal, so a test body does not run without a usable server.
struct SimServer : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(SimServerReady()); }
};

TEST_F(SimServer, JobsOverRfc2217)
{
    struct TCase {
        std::vector<std::string> Args;
        const char* Params;
        std::int32_t Code;
    };
    // Port 0 lets the kernel pick a free port, so the three servers can run side by side. The rows
    // also vary the spelling: a separate or an attached value for --listen, and sim options given
    // through --options or as a bare word.
    std::vector<TCase> cases = {
        {{"--listen", "127.0.0.1:0"}, "/XS/P1", 0},
        {{"--listen", "127.0.0.1:0", "--baud-pacing", "--options", "status=0401"}, "/XS/P1", 0x0401},
        {{"--listen=127.0.0.1:0", "nodsr"}, "/XS/P1/Y1", 0x1001},
    };
    std::vector<std::unique_ptr<TSimServerProcess>> servers;
    // Sized before the first thread starts and never resized, so each thread can write its own
    // element without a lock.
    std::vector<TSimJobResult> results(cases.size());
    std::vector<std::thread> jobs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        servers.push_back(std::make_unique<TSimServerProcess>(cases[i].Args));
        int port = servers.back()->Port();
        ASSERT_GT(port, 0);
        // i and port go in by value because both change or end with the loop pass; results and
        // cases outlive the threads and go in by reference.
        jobs.emplace_back([&results, &cases, i, port] {
            TSimJobSetup setup;
            setup.Port = "rfc2217:127.0.0.1:" + std::to_string(port);
            setup.Clock = &TRealClock::Instance();
            results[i] = RunSimJob(cases[i].Params, "", setup);
        });
    }
    // The joins come before any result is read; they are the only synchronisation between the job
    // threads and the checks below.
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

// Returns a blocking IPv4 loopback socket that the caller must close, or -1 when the connection
// fails.
int Connect(int port)
{
    // SOCK_CLOEXEC keeps the socket out of programs started later; an inherited copy would hold
    // the connection open after the test closed its own.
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

// Collects one answer: timeoutMs is the wait for the first bytes, and an empty string means that
// nothing came. Silence, an error and a closed connection look the same here; ReceiveToEnd tells
// them apart.
std::string Receive(int fd, int timeoutMs)
{
    std::string got;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, timeoutMs) > 0) {
        char buffer[256];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
        // Once something has arrived, 50 ms of silence end the answer. With a timeout of 1000 and
        // the only bytes at 20 ms, the call returns after about 70 ms.
        timeoutMs = 50;
    }
    return got;
}

// Everything until the server closes the connection (or timeoutMs of silence).
std::string ReceiveToEnd(int fd, int timeoutMs, bool& closed)
{
    std::string got;
    closed = false;
    pollfd p{fd, POLLIN, 0};
    // The full timeoutMs starts again after each chunk, so it limits the silence and not the whole
    // call.
    while (::poll(&p, 1, timeoutMs) > 0) {
        char buffer[256];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            // Zero from recv is an orderly end. A reset gives -1 and leaves closed false, so a
            // test that expects closed also rules out a reset.
            closed = n == 0;
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// A modem command and the purge of the receive buffer that the dialler sends behind it,
// in one segment or in two back to back (which the server may take in one read or in
// two before it looks at the line again): every command is answered.
TEST_F(SimServer, ModemCommandFollowedByAPurgeIsAnswered)
{
    TSimServerProcess server({"--listen", "127.0.0.1:0", "--options", "modem,busy", "--trace"});
    int port = server.Port();
    ASSERT_GT(port, 0);
    int fd = Connect(port);
    ASSERT_GE(fd, 0);
    ASSERT_FALSE(Receive(fd, 1000).empty());
    // BINARY and SUPPRESS-GO-AHEAD both ways, WILL COM-PORT.
    const char agreeBytes[] = "\xFF\xFD\x00\xFF\xFB\x00\xFF\xFD\x03\xFF\xFB\x03\xFF\xFB\x2C";
    // The length is passed explicitly because the third byte is zero: built from the pointer
    // alone, the string would stop after two bytes. Without the terminator it is 15 bytes, five
    // commands of three.
    const std::string agree(agreeBytes, sizeof agreeBytes - 1);
    ASSERT_EQ(::send(fd, agree.data(), agree.size(), MSG_NOSIGNAL), static_cast<ssize_t>(agree.size()));
    // Reads away the replies to the negotiation, so that they do not turn up in the first round's
    // comparison.
    Receive(fd, 300);
    const std::string command = "AT\r";
    const std::string purge = "\xFF\xFA\x2C\x0C\x01\xFF\xF0";
    // The server's answer code is the client's plus 100: 0x0C is 12, and 112 is 0x70.
    const std::string purgeAnswer = "\xFF\xFA\x2C\x70\x01\xFF\xF0";
    // Even rounds send command and purge in one call, odd rounds in two.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round % 2 == 0) {
            const std::string both = command + purge;
            ASSERT_EQ(::send(fd, both.data(), both.size(), MSG_NOSIGNAL), static_cast<ssize_t>(both.size()));
        } else {
            ASSERT_EQ(::send(fd, command.data(), command.size(), MSG_NOSIGNAL), 3);
            ASSERT_EQ(::send(fd, purge.data(), purge.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(purge.size()));
        }
        // The purge's answer and the command's (its echo, then OK), in either order.
        std::string got;
        // Stops as soon as both answers have been seen. If nothing comes, 20 reads of 100 ms give
        // up after about 2 s.
        for (int i = 0;
             i < 20 && (got.find(purgeAnswer) == std::string::npos || got.find("OK") == std::string::npos);
             ++i)
            got += Receive(fd, 100);
        std::size_t at = got.find(purgeAnswer);
        ASSERT_NE(at, std::string::npos) << got;
        // Cutting the purge's answer out wherever it stands makes the comparison independent of
        // the order, even if it lies between the echo and the OK.
        got.erase(at, purgeAnswer.size());
        EXPECT_EQ(got, "AT\r\r\nOK\r\n");
        // The comparison above does not end the test by itself; leaving the loop here avoids
        // repeated failures and still lets the server be stopped and checked.
        if (HasFailure()) break;
    }
    ::close(fd);
    int status = server.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(SimServer, SecondClientIsToldTheLineIsInUse)
{
    TSimServerProcess server({"--listen", "127.0.0.1:0"});
    int port = server.Port();
    ASSERT_GT(port, 0);
    int first = Connect(port);
    ASSERT_GE(first, 0);
    // Reading the greeting first makes sure that the server has taken this client before a second
    // one connects.
    EXPECT_FALSE(Receive(first, 1000).empty()); // the server's negotiation
    // Repeated to show that turning one client away leaves the server able to turn away the next.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int second = Connect(port);
        ASSERT_GE(second, 0);
        // A client that talks first (as a telnet client does) still reads the text, not a reset.
        const char offer[] = "\xFF\xFB\x2C";
        ASSERT_EQ(::send(second, offer, sizeof offer - 1, MSG_NOSIGNAL), 3);
        bool closed = false;
        EXPECT_EQ(ReceiveToEnd(second, 2000, closed),
                  "vartoki-ecr-sim: port in use by another client, try again later\r\n");
        EXPECT_TRUE(closed);
        ::close(second);
    }
    // The first client keeps its line; once it leaves, the next one is served.
    const char doEcho[] = "\xFF\xFD\x01"; // refused with WONT ECHO
    ASSERT_EQ(::send(first, doEcho, sizeof doEcho - 1, MSG_NOSIGNAL), 3);
    // The exact match shows that the first client is still served and that the refused ones left
    // no bytes on its connection.
    EXPECT_EQ(Receive(first, 1000), "\xFF\xFC\x01");
    ::close(first);
    int next = -1;
    std::string greeting;
    // A refused connection gets the text and is closed, so its greeting is cleared and the loop
    // tries again. An accepted one stays open, the 200 ms of silence end the read with closed
    // false, and the greeting ends the loop with next still connected.
    for (int attempt = 0; attempt < 50 && greeting.empty(); ++attempt) {
        if (next >= 0) ::close(next);
        next = Connect(port);
        ASSERT_GE(next, 0);
        bool closed = false;
        greeting = ReceiveToEnd(next, 200, closed);
        if (closed) greeting.clear(); // the first one's leaving was not yet seen
    }
    ASSERT_FALSE(greeting.empty());
    // Without the cast, a signed char would hold 0xFF as -1 and the comparison would fail.
    EXPECT_EQ(static_cast<std::uint8_t>(greeting[0]), 0xFF); // telnet negotiation
    ::close(next);
    int status = server.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(SimServer, SimultaneousJobsGetTheLineOrAnAtOnceRefusal)
{
    TSimServerProcess server({"--listen", "127.0.0.1:0"});
    int port = server.Port();
    ASSERT_GT(port, 0);
    constexpr std::size_t Jobs = 12;
    std::vector<TSimJobResult> results(Jobs);
    std::vector<std::thread> threads;
    std::atomic<std::size_t> ready{0};
    for (std::size_t i = 0; i < Jobs; ++i) {
        threads.emplace_back([&results, &ready, i, port] {
            ready.fetch_add(1);
            // Every thread waits here until all 12 have counted themselves in, so that the jobs
            // try to open the port at nearly the same time.
            while (ready.load() < Jobs) {
                std::this_thread::yield();
            }
            TSimJobSetup setup;
            setup.Port = "rfc2217:127.0.0.1:" + std::to_string(port);
            setup.Clock = &TRealClock::Instance();
            results[i] = RunSimJob("/XS/P1", "", setup);
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    std::size_t served = 0;
    // The whole line is compared, port number included: the server's own refusal text has to reach
    // the operator through the job's error message.
    const std::string busyLine = "Blad(104) otwarcia portu rfc2217:127.0.0.1:" + std::to_string(port) +
                                 ". Connection closed by the port server: vartoki-ecr-sim: port in use by "
                                 "another client, try again later";
    for (std::size_t i = 0; i < Jobs; ++i) {
        const TSimJobResult& r = results[i];
        if (r.Code == 0) {
            ++served;
            continue;
        }
        // Refused when it opened the port: nothing went over the line.
        EXPECT_EQ(r.Code, 0x1000) << i << " " << r.Message;
        EXPECT_TRUE(r.HasLine(busyLine)) << i << ": " << (r.Lines.empty() ? "" : r.Lines.front());
        EXPECT_TRUE(r.Transcript.empty()) << i << "\n" << r.TranscriptText();
    }
    // The number served is not fixed: a job that connects after an earlier one has finished gets
    // the line too.
    EXPECT_GE(served, 1u);
    int status = server.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(SimServer, CommandLine)
{
    struct TCase {
        std::vector<std::string> Args;
        int Exit;
        std::string Says;
    };
    // Rows that test another argument carry a valid --listen where the program would otherwise
    // have to choose an address. Usage errors and a state file that cannot be saved at start end
    // with 2, help and version with 0.
    const TCase cases[] = {
        {{"--help"}, 0, "Usage: vartoki-ecr-sim"},
        {{"--version"}, 0, "vartoki-ecr-sim " + std::string(ProgramVersion)},
        {{"-V"}, 0, "vartoki-ecr-sim " + std::string(ProgramVersion)},
        {{"--listen", "127.0.0.1:0", "frobnicate"}, 2, "unknown sim option \"frobnicate\""},
        {{"--bogus"}, 2, "vartoki-ecr-sim: unknown option --bogus"},
        {{"--baud-pacing=1"}, 2, "vartoki-ecr-sim: --baud-pacing takes no value"},
        {{"--state"}, 2, "vartoki-ecr-sim: --state needs a value"},
        {{"--lis=127.0.0.1:0", "--vers"},
         0,
         "vartoki-ecr-sim " + std::string(ProgramVersion)}, // abbreviations, as vartoki takes
        {{"--listen", "nowhere"}, 2, "HOST:PORT"},
        {{"--listen", "[::1"}, 2, "HOST:PORT"},
        {{"--listen", "[]:2217"}, 2, "HOST:PORT"},
        {{"--idle-timeout", "soon"}, 2, "bad number of seconds"},
        {{"--listen", "127.0.0.1:0", "--state", "/nonexistent-folder/state.txt"},
         2,
         "cannot save the state file /nonexistent-folder/state.txt: cannot create "
         "/nonexistent-folder/state.txt.tmp: No such file or directory"},
    };
    for (const TCase& c : cases) {
        TSimServerProcess program(c.Args);
        std::string line = program.FirstLine();
        EXPECT_NE(line.find(c.Says), std::string::npos) << line;
        // Finish and not Stop: these command lines are expected to end the program on their own.
        int status = program.Finish();
        EXPECT_TRUE(WIFEXITED(status)) << line;
        EXPECT_EQ(WEXITSTATUS(status), c.Exit) << line;
    }
}

// Resident memory of a process in kB, from /proc.
long ResidentKb(pid_t pid)
{
    FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (status == nullptr) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        // Only the line that begins with the literal VmRSS: yields a number; the space in the
        // format also matches the tabs and blanks before it. The result stays -1 if no line
        // matches.
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
    }
    std::fclose(status);
    return kb;
}

// Sends bytes without blocking until the socket takes no more; how many went.
std::size_t Flood(int fd, const std::string& chunk, std::size_t most)
{
    std::size_t sent = 0;
    while (sent < most) {
        // MSG_DONTWAIT turns a full send buffer into an error, which ends the loop, and
        // MSG_NOSIGNAL does the same for a closed peer, where SIGPIPE would otherwise kill the
        // test. The limit is checked before each send, so the total can pass it by less than one
        // chunk.
        ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    return sent;
}

TEST_F(SimServer, ClientThatDoesNotReadHoldsNobodyElseUp)
{
    TSimServerProcess server({"--listen", "127.0.0.1:0"});
    int port = server.Port();
    ASSERT_GT(port, 0);
    int first = Connect(port);
    ASSERT_GE(first, 0);
    // A small receive buffer makes the unread replies back up into the server sooner.
    int small = 4096;
    ::setsockopt(first, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // DO ECHO again and again: a WONT for each, which this client never reads.
    std::string doEcho;
    // 4096 requests of 3 bytes make a chunk of 12288 bytes.
    for (int i = 0; i < 4096; ++i)
        doEcho += "\xFF\xFD\x01";
    std::size_t sent = 0;
    for (int round = 0; round < 200; ++round) {
        std::size_t now = Flood(first, doEcho, 64u << 20);
        sent += now;
        pollfd p{first, POLLOUT, 0};
        // Zero from poll means that the socket had no room for 200 ms. Until then a round refills
        // whatever the server has drained, for at most 200 rounds.
        if (::poll(&p, 1, 200) == 0) break; // the server has stopped taking our bytes
    }
    EXPECT_GT(sent, 0u);
    int second = Connect(port);
    ASSERT_GE(second, 0);
    bool closed = false;
    EXPECT_EQ(ReceiveToEnd(second, 2000, closed),
              "vartoki-ecr-sim: port in use by another client, try again later\r\n");
    EXPECT_TRUE(closed);
    ::close(second);
    // The limit is 64 MiB in kB; replies queued without bound for the silent client would push the
    // process past it.
    EXPECT_LT(ResidentKb(server.Pid()), 64 * 1024);
    // Stopped while the first client is still connected and not reading, so the shutdown must not
    // wait for its replies to drain.
    int status = server.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(first);
}

TEST_F(SimServer, LongSubnegotiationIsDroppedNotKept)
{
    TSimServerProcess server({"--listen", "127.0.0.1:0"});
    int port = server.Port();
    ASSERT_GT(port, 0);
    int fd = Connect(port);
    ASSERT_GE(fd, 0);
    ASSERT_FALSE(Receive(fd, 1000).empty());
    // Opens a subnegotiation and leaves it unfinished; everything sent in the loop below belongs
    // to it.
    ASSERT_EQ(::send(fd, "\xFF\xFA\x2C", 3, MSG_NOSIGNAL), 3);
    // The size must stay even. An odd chunk would leave half an escape pair, and the closing bytes
    // could then be read as payload instead of the end.
    const std::string escaped(1 << 20, '\xFF'); // IAC IAC: one 255 of payload per pair
    // 128 chunks of 1 MiB carry 64 MiB of payload after unescaping, as much as the memory limit
    // below, so a server that kept it all would fail that check.
    for (int i = 0; i < 128; ++i) {
        ASSERT_EQ(::send(fd, escaped.data(), escaped.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(escaped.size()));
    }
    // The end of it, then a request that must still be answered.
    ASSERT_EQ(::send(fd, "\xFF\xF0\xFF\xFD\x01", 5, MSG_NOSIGNAL), 5);
    // An exact match: the dropped subnegotiation must bring no answer of its own, and the request
    // after it exactly one.
    EXPECT_EQ(Receive(fd, 5000), "\xFF\xFC\x01");
    EXPECT_LT(ResidentKb(server.Pid()), 64 * 1024);
    ::close(fd);
    int status = server.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(SimServer, IdleClientIsClosed)
{
    TSimServerProcess server({"--listen", "127.0.0.1:0", "--idle-timeout", "0.2"});
    int port = server.Port();
    ASSERT_GT(port, 0);
    int fd = Connect(port);
    ASSERT_GE(fd, 0);
    bool closed = false;
    // The 10 s are only an upper bound for a slow machine; the server's close after 0.2 s idle
    // ends the read much earlier.
    EXPECT_FALSE(ReceiveToEnd(fd, 10000, closed).empty()); // the negotiation, then the end
    EXPECT_TRUE(closed);
    ::close(fd);
    int status = server.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(SimServer, ListensOnBracketedIpv6Address)
{
    int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 loop{};
    loop.sin6_family = AF_INET6;
    loop.sin6_addr = in6addr_loopback;
    // Binding to port 0 on the loopback address tests whether the host has IPv6 at all, so a
    // machine without it skips the test instead of failing it.
    bool haveIpv6 = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&loop), sizeof loop) == 0;
    if (probe >= 0) ::close(probe);
    if (!haveIpv6) GTEST_SKIP() << "no IPv6 loopback";
    // The brackets separate the colons of the address from the one before the port.
    TSimServerProcess server({"--listen", "[::1]:0"});
    EXPECT_GT(server.Port(), 0);
    int status = server.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(SimServer, FailedStateSaveIsNamedAndEndsNonZero)
{
    // A writable array, because mkdtemp replaces the six X characters in place.
    char folder[] = "/tmp/vartoki-sim-state-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    std::string state = std::string(folder) + "/state.txt";
    TSimServerProcess server({"--listen", "127.0.0.1:0", "--state", state});
    // Waiting for the port comes first: by then the server has made its initial save, which the
    // unlink below relies on.
    ASSERT_GT(server.Port(), 0);
    ASSERT_EQ(::unlink(state.c_str()), 0); // saved once at start
    // rmdir succeeds only on an empty folder, so this also shows that no temporary file was left
    // behind. With the folder gone, the save at shutdown has nowhere to write.
    ASSERT_EQ(::rmdir(folder), 0);
    int status = server.Stop();
    // Exit code 1 marks a save that failed at the end of a run; the same failure at start gives 2
    // in the CommandLine test.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(server.FirstLine(), "vartoki-ecr-sim: cannot save the state file " + state +
                                      ": cannot create " + state + ".tmp: No such file or directory");
}

} // namespace
} // namespace vartoki
