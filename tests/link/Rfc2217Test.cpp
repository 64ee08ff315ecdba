/*
 * Runs the RFC 2217 backend, mostly through TSerialPort, against a test server reached over a TCP
 * connection. The tests act on one end and check the other: settings, control lines and data as
 * the server recorded them, or bytes, line states and messages as the port gives them. What one
 * end sends reaches the other a little later, so the checks first wait for a condition with
 * WaitFor or LineBecomes and then compare. The derived fixtures differ only in the options they
 * give the server.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "SilentRead.h"
#include "support/RecordingDisplay.h"
#include "support/Rfc2217TestServer.h"
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/Rfc2217Backend.h>
#include <vartoki/link/SerialPort.h>

namespace vartoki {
namespace {

using testing::TRecordingDisplay;

using TLines = std::vector<std::string>;
using TState = TRfc2217TestServer::TState;

void Pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A local port where nobody listens.
std::uint16_t ClosedPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays 0, so bind takes a free port of the kernel's choice and getsockname reads
    // back which one. The socket is closed without ever listening, so a connection to that port is
    // refused.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class Rfc2217Test : public ::testing::Test {
  protected:
    explicit Rfc2217Test(TRfc2217TestServer::TOptions options = {})
        : server(options), job(display, TRealClock::Instance()), port(job)
    {
        // The port takes its device from the job, so this has to be set before Open; a test that
        // needs another address overwrites it.
        job.PortName = server.Device();
    }

    void OpenPort()
    {
        // The first line on the display, if there is one, tells in the test's output why the open
        // failed.
        ASSERT_TRUE(port.Open(1, 19200, 7, 1, 'O', 0, 0))
            << (display.Lines.empty() ? "" : display.Lines[0].Text);
        // Dropped so that a test's checks see only the lines and marks of its own calls.
        display.Forget();
    }

    // Polls an input line until it reads as wanted.
    bool LineBecomes(std::uint8_t line, bool wanted)
    {
        auto start = std::chrono::steady_clock::now();
        // The three seconds are spent only on a failure; a line that reads as wanted ends the wait
        // at once.
        while (ElapsedMs(start) < 3000) {
            if (port.GetControlLine(line) == wanted) return true;
            Pause(5);
        }
        return false;
    }

    // The order matters: the constructor builds the job from the display and the port from the
    // job, and destruction runs backwards, so the port goes while the job, the display and the
    // server still exist.
    TRfc2217TestServer server;
    TRecordingDisplay display;
    TJobContext job;
    TSerialPort port;
};

class Rfc2217RegisterOnTest : public Rfc2217Test {
  protected:
    // The options are given by position, so a new order of the fields in TOptions would change
    // what these fixtures mean. The second one, true here and in Rfc2217SettingsOnlyTest, makes
    // DSR follow DTR.
    Rfc2217RegisterOnTest() : Rfc2217Test(TRfc2217TestServer::TOptions{false, true, true}) {}
};

class Rfc2217RefusingTest : public Rfc2217Test {
  protected:
    Rfc2217RefusingTest() : Rfc2217Test(TRfc2217TestServer::TOptions{true, false, true}) {}
};

// Like a port server that answers the settings and nothing else (pyserial's port manager
// leaves the masks unanswered); DSR follows DTR.
class Rfc2217SettingsOnlyTest : public Rfc2217Test {
  protected:
    Rfc2217SettingsOnlyTest() : Rfc2217Test(TRfc2217TestServer::TOptions{false, true, false, true}) {}
};

class Rfc2217OtherBaudTest : public Rfc2217Test {
  protected:
    Rfc2217OtherBaudTest() : Rfc2217Test(TRfc2217TestServer::TOptions{false, false, true, false, 9600}) {}
};

TEST(Rfc2217AddressTest, DeviceNames)
{
    struct TCase {
        const char* device;
        bool valid;
        const char* host;
        const char* port;
    };
    for (TCase c : {TCase{"rfc2217:10.0.0.5:4001", true, "10.0.0.5", "4001"},
                    TCase{"rfc2217://ecr.shop.local:2217", true, "ecr.shop.local", "2217"},
                    TCase{"rfc2217://[::1]:2217", true, "::1", "2217"},
                    TCase{"rfc2217://host:7000/", true, "host", "7000"}, TCase{"rfc2217:host", false, "", ""},
                    TCase{"rfc2217://:4001", false, "", ""}, TCase{"rfc2217:host:", false, "", ""},
                    TCase{"/dev/ttyS0", false, "", ""}}) {
        std::string host, port;
        EXPECT_EQ(TRfc2217Backend::ParseAddress(c.device, host, port), c.valid) << c.device;
        // For a refused name only the result is checked; what host and port then hold is left
        // open.
        if (c.valid) {
            EXPECT_EQ(host, c.host) << c.device;
            EXPECT_EQ(port, c.port) << c.device;
        }
    }
}

TEST_F(Rfc2217Test, NegotiationAndSettingsReachTheServer)
{
    // parityCode is the value RFC 2217 puts on the wire: 1 for none, 2 for odd, 3 for even.
    struct TCase {
        std::uint32_t baud;
        char parity;
        std::uint8_t stopBits;
        int parityCode;
    };
    for (TCase c : {TCase{19200, 'O', 1, 2}, TCase{9600, 'E', 2, 3}, TCase{256000, 'N', 1, 1}}) {
        ASSERT_TRUE(port.Open(1, c.baud, 7, c.stopBits, c.parity, 0, 0)) << c.baud;
        // Open may return before the server has read everything, so the snapshot waits for the
        // modem-state mask. The values checked below must have arrived by then.
        ASSERT_TRUE(server.WaitFor([](const TState& s) { return s.ModemStateMask >= 0; }));
        TState s = server.State();
        // These are Telnet option numbers: 0 is binary, 3 suppresses go-ahead and 44 is the COM
        // port option. The client offers 44 itself but does not ask the server to do it, so
        // ClientDo holds only the other two.
        EXPECT_EQ(s.ClientWill, (std::set<int>{0, 3, 44}));
        EXPECT_EQ(s.ClientDo, (std::set<int>{0, 3}));
        EXPECT_EQ(s.Baud, c.baud);
        EXPECT_EQ(s.DataSize, 7);
        EXPECT_EQ(s.Parity, c.parityCode) << c.baud;
        EXPECT_EQ(s.StopSize, c.stopBits) << c.baud;
        EXPECT_EQ(s.Controls, (std::vector<int>{1, 9, 12})); // no flow control, DTR off, RTS off
        // A line-state mask of 0 asks for no line-state reports, while 0xFF asks for every
        // modem-state change, which is what the input lines are read from.
        EXPECT_EQ(s.LineStateMask, 0);
        EXPECT_EQ(s.ModemStateMask, 0xFF);
        EXPECT_TRUE(display.Lines.empty());
        port.Close();
        // The server must see this connection end before the next round opens another, or the next
        // wait could be met by the mask of the old one.
        ASSERT_TRUE(server.WaitFor([](const TState& s) { return !s.Connected; }));
    }
}

TEST_F(Rfc2217Test, ControlLinesReachTheServer)
{
    OpenPort();
    port.SetControlLine(lnDtr, true);
    ASSERT_TRUE(server.WaitFor([](const TState& s) { return s.Dtr; }));
    port.SetControlLine(lnRts, true);
    ASSERT_TRUE(server.WaitFor([](const TState& s) { return s.Rts; }));
    port.SetControlLine(lnRts, false);
    port.SetControlLine(lnDtr, false);
    // Both lines were seen on before, so this wait cannot be met by the state left from the
    // opening.
    ASSERT_TRUE(server.WaitFor([](const TState& s) { return !s.Dtr && !s.Rts; }));
    // The first three entries come from the opening. Then follow DTR on (8), RTS on (11), RTS off
    // (12) and DTR off (9), in the order of the calls.
    EXPECT_EQ(server.State().Controls, (std::vector<int>{1, 9, 12, 8, 11, 12, 9}));
    EXPECT_EQ(display.MarkCodes(), (std::vector<std::uint16_t>{0x0B61, 0x0B62, 0x0B42, 0x0B41}));
    EXPECT_TRUE(display.Lines.empty());
}

TEST_F(Rfc2217Test, ModemStateReachesTheInputLines)
{
    OpenPort();
    EXPECT_FALSE(port.GetControlLine(lnDsr));
    // RFC 2217 reports the lines as bits of one byte: 0x10 is CTS, 0x20 DSR, 0x40 ring and 0x80
    // carrier. So 0x20 is DSR alone, and the 0x90 below is carrier and CTS with DSR off.
    server.SetModemState(0x20);
    EXPECT_TRUE(LineBecomes(lnDsr, true));
    EXPECT_FALSE(port.GetControlLine(lnCts));
    server.SetModemState(0x90);
    EXPECT_TRUE(LineBecomes(lnDsr, false));
    // No polling is needed here: CTS and DCD came in the same byte that turned DSR off.
    EXPECT_TRUE(port.GetControlLine(lnCts));
    EXPECT_TRUE(port.GetControlLine(lnDcd));
    EXPECT_FALSE(port.GetControlLine(lnRing));
    EXPECT_FALSE(port.GetControlLine(7));
}

TEST_F(Rfc2217RegisterOnTest, DsrAnswersDtr)
{
    OpenPort();
    EXPECT_FALSE(port.GetControlLine(lnDsr));
    port.SetControlLine(lnDtr, true);
    EXPECT_TRUE(LineBecomes(lnDsr, true));
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(port.GetControlLine(lnDsr));
    EXPECT_LT(ElapsedMs(start), 40); // without a line change nothing waits
    port.SetControlLine(lnDtr, false);
    EXPECT_TRUE(LineBecomes(lnDsr, false));
}

TEST_F(Rfc2217Test, IacIsEscapedBothWays)
{
    OpenPort();
    // The literal is split because B is a hex digit and would otherwise be taken into the \xFF
    // escape.
    port.WriteBlock("A\xFF"
                    "B");
    port.WriteByte(0xFF);
    ASSERT_TRUE(server.WaitFor([](const TState& s) { return s.Data.size() >= 4; }));
    TState s = server.State();
    EXPECT_EQ(s.Data, "A\xFF"
                      "B\xFF");
    // 0xFF starts a Telnet command, so a data byte of that value is sent twice. Raw still shows
    // the pair, while Data holds the single byte the sender meant.
    EXPECT_NE(s.Raw.find("A\xFF\xFF"
                         "B"),
              std::string::npos);

    server.SendData("\xFF\x01\xFF");
    // The byte comes back as 255, which keeps it apart from the -1 of a silent read.
    EXPECT_EQ(port.ReadByte(), 0xFF);
    EXPECT_EQ(port.ReadByte(), 0x01);
    EXPECT_EQ(port.ReadByte(), 0xFF);
    // Of all the bytes sent and read here only the received 0x01 leaves a mark, 0x0E00 plus its
    // value; 0xFF does not count as a control byte.
    EXPECT_EQ(display.MarkCodes(), std::vector<std::uint16_t>{0x0E01});
}

TEST_F(Rfc2217Test, SilentReadGivesUpAfterAbout350Ms)
{
    OpenPort();
    ExpectSilentReadGivesUp(port);
}

TEST_F(Rfc2217Test, SignalDoesNotCutASilentReadShort)
{
    OpenPort();
    ExpectSilentReadGivesUp(port, 100);
}

TEST_F(Rfc2217Test, DroppedConnectionReadsAsEot)
{
    OpenPort();
    server.SendData("Z");
    server.Drop();
    EXPECT_EQ(port.ReadByte(), 'Z'); // what came before the drop is still read
    auto start = std::chrono::steady_clock::now();
    // Once the buffered byte is used up, the lost connection reads as 4, the EOT byte, and without
    // a long wait. A silent line would give -1 instead.
    EXPECT_EQ(port.ReadByte(), 4);
    EXPECT_LT(ElapsedMs(start), 1000);
    EXPECT_EQ(display.LineTexts(), TLines{"Blad odczytu z portu. Connection reset by peer"});

    EXPECT_TRUE(port.Lost());

    // The loss is told once: the calls that follow fail without a word and without waiting.
    display.Forget();
    start = std::chrono::steady_clock::now();
    port.WriteByte(0x05);
    port.WriteBlock("\x02"
                    "0/20/\r");
    port.SetControlLine(lnDtr, false);
    EXPECT_FALSE(port.GetControlLine(lnDsr));
    EXPECT_EQ(port.ReadByte(), 4);
    // One read that waited out a silent line would alone take about 350 ms, so this bound shows
    // that none of the calls above waited.
    EXPECT_LT(ElapsedMs(start), 100);
    EXPECT_TRUE(display.LineTexts().empty());
}

TEST_F(Rfc2217Test, RefusedConnectionGivesTheOpenMessage)
{
    std::string device = "rfc2217:127.0.0.1:" + std::to_string(ClosedPort());
    job.PortName = device;
    EXPECT_FALSE(port.Open(1, 19200, 7, 1, 'O', 0, 0));
    // 111 is ECONNREFUSED on Linux; the line is made of the number, the device as it was given and
    // the system's text.
    EXPECT_EQ(display.LineTexts(), TLines{"Blad(111) otwarcia portu " + device + ". Connection refused"});
    EXPECT_EQ(port.LastOpenErrno(), ECONNREFUSED);
}

TEST_F(Rfc2217RefusingTest, ServerWithoutTheComPortOptionIsRefused)
{
    // The TCP connection succeeds here and the negotiation fails, yet the caller gets an ordinary
    // open failure: 92 is ENOPROTOOPT on Linux.
    EXPECT_FALSE(port.Open(1, 19200, 7, 1, 'O', 0, 0));
    EXPECT_EQ(display.LineTexts(),
              TLines{"Blad(92) otwarcia portu " + server.Device() + ". Protocol not available"});
}

TEST_F(Rfc2217Test, BaudIsCheckedBeforeAnySetting)
{
    EXPECT_FALSE(port.Open(1, 12345, 7, 1, 'O', 0, 0));
    EXPECT_EQ(display.LineTexts(), TLines{"Nieprawidlowa predkosc transmisji (parametr /B)"});
    // The rate is checked after connecting: the server counts one connection and sees it closed
    // again, and its Baud is still 0 because no setting was sent.
    ASSERT_TRUE(server.WaitFor([](const TState& s) { return s.Connections == 1 && !s.Connected; }));
    EXPECT_EQ(server.State().Baud, 0u);
}

TEST_F(Rfc2217SettingsOnlyTest, OpenWaitsOnlyForTheAnswerItChecks)
{
    // An open that waited for the unanswered masks or control lines would take the whole
    // reply time-out; the settings' answers come within a round trip.
    TRfc2217Options options;
    // Made so long that a single reply waited for in vain would go far past the limit below, a
    // quarter of it or 5 seconds, even on a slow machine.
    options.ReplyTimeoutMs = 20000;
    // Replaces the way the port connects, as the longer time-out can only be given to Connect. The
    // options are captured by reference, so the opener may be called only while this test runs.
    job.PortOpener = [&options](const std::string& device, TPortError& error) {
        return std::unique_ptr<ISerialBackend>(TRfc2217Backend::Connect(device, error, options));
    };
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(port.Open(1, 19200, 7, 1, 'O', 0, 0)) << (display.Lines.empty() ? "" : display.Lines[0].Text);
    EXPECT_LT(ElapsedMs(start), options.ReplyTimeoutMs / 4);
    EXPECT_TRUE(display.Lines.empty());

    // The line works without the answers: the settings arrived, DSR answers DTR.
    ASSERT_TRUE(server.WaitFor([](const TState& s) { return s.StopSize == 1; }));
    EXPECT_EQ(server.State().Baud, 19200u);
    port.SetControlLine(lnDtr, true);
    EXPECT_TRUE(LineBecomes(lnDsr, true));
    // The mask is still sent, although this server leaves it unanswered and the open does not wait
    // for it.
    ASSERT_TRUE(server.WaitFor([](const TState& s) { return s.ModemStateMask == 0xFF; }));
}

TEST_F(Rfc2217OtherBaudTest, ServerThatCannotTakeTheBaudRateFailsTheOpen)
{
    // The server's answer names 9600 instead of the 19200 asked for. The backend reports that as a
    // failed setting, and the port does not stay open.
    EXPECT_FALSE(port.Open(1, 19200, 7, 1, 'O', 0, 0));
    EXPECT_EQ(display.LineTexts(), TLines{"Blad WinAPI (SetCommState). Invalid argument"});
    EXPECT_FALSE(port.IsOpen());
}

// A message whose parts come within the read interval of each other is read whole: when its
// start waited in the socket before the read began (the interval runs from the read's start,
// not from the bytes' arrival, longer ago than the interval), when it comes during the read,
// and when two earlier messages set the length the read sleeps for.
TEST_F(Rfc2217Test, MessageInPartsWithinTheIntervalIsReadWhole)
{
    // The backend is used directly because ReadByte hides where one read ends and the next begins.
    // The fixture's own port stays closed, so this is the server's only connection.
    TPortError error;
    std::unique_ptr<TRfc2217Backend> backend = TRfc2217Backend::Connect(server.Device(), error);
    ASSERT_TRUE(backend) << error.Text;
    TConfigStep step;
    TPortSettings settings;
    settings.Baud = 110; // an 88 ms interval: the parts 5 ms apart stay within it on a busy machine
    ASSERT_TRUE(backend->Configure(settings, step, error));

    // EXPECT is used because the lambda returns a value, and a failing ASSERT needs a function
    // that returns nothing.
    auto read = [&] {
        std::uint8_t buffer[64];
        std::size_t got = 0;
        EXPECT_TRUE(backend->Read(buffer, sizeof buffer, got, error));
        return std::string(reinterpret_cast<char*>(buffer), got);
    };
    const std::string head = "\x02"
                             "abcd";
    const std::string tail = "efgh\r";
    struct TCase {
        const char* Name;
        bool HeadWaits; // in the socket for longer than the interval before the read
        int Earlier;    // messages of the same length read first
    } cases[] = {{"head waiting", true, 0}, {"head during the read", false, 0}, {"length known", false, 2}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Whole messages of the same length go first, so that the backend has a length to expect
        // when the one in parts comes.
        for (int i = 0; i < c.Earlier; ++i) {
            server.SendData(head + tail);
            EXPECT_EQ(read(), head + tail);
        }
        if (c.HeadWaits) {
            server.SendData(head);
            // Longer than the 88 ms interval, so a read that counted from the head's arrival would
            // end without the tail.
            Pause(150);
        }
        // The parts are sent from a second thread because the read below blocks. The 20 ms pause
        // lets that read begin before the head comes.
        std::thread sender([&] {
            if (!c.HeadWaits) {
                Pause(20);
                server.SendData(head);
            }
            Pause(5);
            server.SendData(tail);
        });
        EXPECT_EQ(read(), head + tail);
        // Joined within the round, since the thread refers to the round's case and its data must
        // not run into the next one.
        sender.join();
    }
}

TEST_F(Rfc2217Test, PurgeDropsOnlyWhatCameBeforeTheBlock)
{
    TPortError error;
    std::unique_ptr<TRfc2217Backend> backend = TRfc2217Backend::Connect(server.Device(), error);
    ASSERT_TRUE(backend) << error.Text;
    TConfigStep step;
    ASSERT_TRUE(backend->Configure(TPortSettings{}, step, error));

    // Three things arrive around one block: "old" before it, which must go, and 0x06 and 0x15
    // after it, which must stay.
    server.SendData("old");
    Pause(50); // in the socket before the block is written
    const std::string block = "\x02"
                              "0Q\r";
    std::size_t written = 0;
    ASSERT_TRUE(
        backend->Write(reinterpret_cast<const std::uint8_t*>(block.data()), block.size(), written, error));
    ASSERT_EQ(written, block.size());
    // The answer is sent only after the server has the whole block, so it surely comes later than
    // the block.
    ASSERT_TRUE(server.WaitFor([&](const TState& s) { return s.Data == block; }));
    server.SendData("\x06"); // the register answers before the purge runs
    Pause(50);
    TModemStatus status;
    ASSERT_TRUE(backend->GetModemStatus(status, error)); // takes in what is waiting
    // At the purge this byte still waits in the socket, while 0x06 has already been taken in by
    // GetModemStatus. The purge has to spare both places.
    server.SendData("\x15");
    Pause(50);
    ASSERT_TRUE(backend->Drain(error));
    ASSERT_TRUE(backend->PurgeInput(error));

    std::uint8_t buffer[16];
    std::size_t got = 0;
    ASSERT_TRUE(backend->Read(buffer, sizeof buffer, got, error));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "\x06\x15");
    // PurgeInput also asks the server to purge, and that request may still be on its way when the
    // read has returned.
    ASSERT_TRUE(server.WaitFor([](const TState& s) { return !s.Purges.empty(); }));
    TState s = server.State();
    EXPECT_EQ(s.Purges, std::vector<int>{1}); // the server's receive buffer
    EXPECT_EQ(s.DataBeforePurge, block);      // and only after the block's last byte
}

} // namespace
} // namespace vartoki
