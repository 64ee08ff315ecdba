// Port servers that break the rules: floods of telnet commands, servers that
// never read, connections that die in the middle of a job, and the operator's
// stop while a connection is still being agreed.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "SilentRead.h"
#include "support/RecordingDisplay.h"
#include "support/Rfc2217TestServer.h"
#include <vartoki/jobcontrol/RunDriver.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/Rfc2217Backend.h>
#include <vartoki/link/SerialPort.h>

namespace vartoki {
namespace {

using testing::TRecordingDisplay;
using TLines = std::vector<std::string>;

constexpr const char* FloodText =
    "The port server floods the connection with telnet commands; check that the address is a serial "
    "port server";

// Accepts one client and sends it pattern over and over until the client goes
// or the test ends; reads what the client sends only when told to.
class TFloodingServer {
  public:
    TFloodingServer(std::string pattern, bool reads) : pattern(std::move(pattern)), reads(reads)
    {
        listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listenFd, 1);
        socklen_t length = sizeof address;
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        thread = std::thread([this] { Serve(); });
    }
    ~TFloodingServer()
    {
        done = true;
        thread.join();
        ::close(listenFd);
    }

    std::string Device() const { return "rfc2217://127.0.0.1:" + std::to_string(port); }
    bool Accepted() const { return accepted.load(); }

  private:
    void Serve()
    {
        pollfd entry{listenFd, POLLIN, 0};
        while (!done && ::poll(&entry, 1, 20) == 0) {
        }
        if (done) return;
        int client = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0) return;
        accepted = true;
        std::string burst;
        while (!pattern.empty() && burst.size() < 65536)
            burst += pattern;
        while (!done) {
            pollfd io{client, static_cast<short>((burst.empty() ? 0 : POLLOUT) | (reads ? POLLIN : 0)), 0};
            if (::poll(&io, 1, 20) <= 0) continue;
            if (io.revents & (POLLERR | POLLHUP)) break;
            if (io.revents & POLLIN) {
                char sink[4096];
                if (::recv(client, sink, sizeof sink, 0) == 0) break;
            }
            if ((io.revents & POLLOUT) && ::send(client, burst.data(), burst.size(), MSG_NOSIGNAL) < 0 &&
                errno != EAGAIN)
                break;
        }
        ::close(client);
    }

    std::string pattern;
    bool reads;
    int listenFd = -1;
    std::uint16_t port = 0;
    std::atomic<bool> done{false};
    std::atomic<bool> accepted{false};
    std::thread thread;
};

std::string Bytes(std::initializer_list<std::uint8_t> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

TEST(HostileServerTest, FloodOfNegotiationsIsRefused)
{
    using namespace telnet;
    struct TCase {
        const char* name;
        std::string pattern;
        bool reads;
    };
    const TCase cases[] = {
        {"DO 99, never reads", Bytes({Iac, Do, 99}), false},
        {"DO 99, reads", Bytes({Iac, Do, 99}), true},
        {"WILL 99, never reads", Bytes({Iac, Will, 99}), false},
        {"DO and DONT COM-PORT", Bytes({Iac, Do, OptComPort, Iac, Dont, OptComPort}), true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFloodingServer server(c.pattern, c.reads);
        TPortError error;
        auto start = std::chrono::steady_clock::now();
        std::unique_ptr<TRfc2217Backend> backend = TRfc2217Backend::Connect(server.Device(), error);
        EXPECT_FALSE(backend);
        EXPECT_EQ(error.Code, EPROTO);
        EXPECT_EQ(error.Text, FloodText);
        // Refused as soon as the flood shows, long before the negotiation would time out.
        EXPECT_LT(ElapsedMs(start), 1500);
    }
}

TEST(HostileServerTest, FloodOpeningTheJobEndsItWith1000AndTheReason)
{
    TFloodingServer server(Bytes({telnet::Iac, telnet::Do, 99}), false);
    TRecordingDisplay display;
    TJobContext job(display, TRealClock::Instance());
    std::int32_t code = 0;
    std::string message;
    RunJob(job, "/XS/P1", code, message, NoPortHandle, server.Device());
    EXPECT_EQ(code, 0x1000) << message;
    EXPECT_EQ(display.TimesOf("Blad(71) otwarcia portu " + server.Device() + ". " + FloodText).size(), 1u);
}

TEST(HostileServerTest, FloodAfterTheAgreementLosesTheLineOnce)
{
    TRfc2217TestServer server;
    TRecordingDisplay display;
    TJobContext job(display, TRealClock::Instance());
    job.PortName = server.Device();
    TSerialPort port(job);
    ASSERT_TRUE(port.Open(1, 19200, 7, 1, 'O', 0, 0));
    std::string flood;
    for (int i = 0; i < 2000; ++i)
        flood += Bytes({telnet::Iac, telnet::Do, 99});
    server.SendRaw(flood);
    std::int32_t got = -1;
    for (int i = 0; i < 10 && got == -1; ++i)
        got = port.ReadByte();
    EXPECT_EQ(got, 4);
    EXPECT_TRUE(port.Lost());
    EXPECT_EQ(display.LineTexts(), TLines{std::string("Blad odczytu z portu. ") + FloodText});
}

TEST(HostileServerTest, DeadConnectionEndsTheJobWithTheLinesCodeAndOneLine)
{
    // A register that is on, until its server goes away as the job raises DTR.
    TRfc2217TestServer::TOptions options;
    options.DsrFollowsDtr = true;
    TRfc2217TestServer server(options);
    std::thread killer([&server] {
        if (server.WaitFor([](const TRfc2217TestServer::TState& s) { return s.Dtr; }, 10000)) server.Drop();
    });
    TRecordingDisplay display;
    TJobContext job(display, TRealClock::Instance());
    std::int32_t code = 0;
    std::string message;
    // Status attempts without limit: none more is tried on a line that is gone.
    RunJob(job, "/XS/P1/Y", code, message, NoPortHandle, server.Device());
    killer.join();
    EXPECT_EQ(code, 0x1001) << message;
    // The system names the loss by what the job did first: a read (reset) or a write (broken pipe).
    int failures = 0;
    for (const std::string& line : display.LineTexts())
        if (line.find("Connection reset by peer") != std::string::npos ||
            line.find("Broken pipe") != std::string::npos)
            ++failures;
    EXPECT_EQ(failures, 1) << ::testing::PrintToString(display.LineTexts());
    EXPECT_EQ(server.State().Connections, 1);
}

TEST(HostileServerTest, StopEndsTheNegotiationWithFff1)
{
    // A server that takes the connection and never answers.
    TFloodingServer server("", false);
    TRecordingDisplay display;
    TJobContext job(display, TRealClock::Instance());
    std::thread stopper([&server, &display] {
        while (!server.Accepted())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        display.AbortRequested = true;
    });
    std::int32_t code = 0;
    std::string message;
    auto start = std::chrono::steady_clock::now();
    RunJob(job, "/XS/P1", code, message, NoPortHandle, server.Device());
    stopper.join();
    EXPECT_EQ(code, 0xFFF1) << message;
    EXPECT_LT(ElapsedMs(start), 1500); // the negotiation alone would wait 3 s
    for (const std::string& line : display.LineTexts())
        EXPECT_EQ(line.find("otwarcia portu"), std::string::npos) << line;
}

} // namespace
} // namespace vartoki
