/*
 * Tests the simulated register as a serial port, through the same backend interface that the link
 * uses for open, write, read and modem lines. Time comes from a virtual clock, so waits and wire
 * times can be checked to the millisecond or finer; only the last test runs on the real clock.
 * Registers are shared by number and outlive the port that opened them, so the fixture resets them
 * around each test. An exchange needs Open, then Connect to raise the lines, and then Send and
 * Read in turn.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "ScriptedPc.h"
#include <vartoki/base/Clock.h>
#include <vartoki/link/SerialPort.h>
#include <vartoki/sim/line/SimBackend.h>

namespace vartoki::test {
namespace {

struct SimBackend : ::testing::Test {
    void SetUp() override { ResetSimRegisters(); }
    void TearDown() override { ResetSimRegisters(); }

    // Returns a configured port. A failed open is reported as a test failure and gives null, so
    // callers that go on to use the port rely on the open succeeding.
    std::unique_ptr<ISerialBackend> Open(const std::string& device)
    {
        TPortError error;
        std::unique_ptr<ISerialBackend> backend = OpenSimBackend(device, clock, error);
        EXPECT_NE(backend, nullptr) << error.Text;
        if (backend) {
            TConfigStep step{};
            EXPECT_TRUE(backend->Configure(TPortSettings{}, step, error));
        }
        return backend;
    }

    // Drain lets the wire time pass before the purge. The purge then removes only old input, since
    // the register's answer arrives after the last byte has gone out. The assertions leave only
    // this helper when they fail, not the calling test.
    void Send(ISerialBackend& port, const std::string& bytes)
    {
        std::size_t written = 0;
        ASSERT_TRUE(
            port.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), written, error));
        ASSERT_EQ(written, bytes.size());
        ASSERT_TRUE(port.Drain(error));
        ASSERT_TRUE(port.PurgeInput(error));
    }

    // max must not exceed the 256 bytes of the buffer. Silence is not an error: the read succeeds
    // and gives an empty string.
    std::string Read(ISerialBackend& port, std::size_t max = 250)
    {
        std::uint8_t buffer[256];
        std::size_t got = 0;
        EXPECT_TRUE(port.Read(buffer, max, got, error));
        return std::string(reinterpret_cast<char*>(buffer), got);
    }

    bool Dsr(ISerialBackend& port)
    {
        TModemStatus status;
        EXPECT_TRUE(port.GetModemStatus(status, error));
        return status.Dsr;
    }

    void Connect(ISerialBackend& port)
    {
        ASSERT_TRUE(port.SetLine(0, true, error));
        ASSERT_TRUE(port.SetLine(1, true, error));
        clock.Sleep(30);
        ASSERT_TRUE(Dsr(port));
    }

    TVirtualClock clock{1000};
    TPortError error;
};

TEST_F(SimBackend, OtherDevicesAreLeftToOtherBackends)
{
    for (const char* device : {"/dev/ttyS0", "rfc2217:host:2217", "simulator", "ttyUSB0"}) {
        TPortError e;
        EXPECT_EQ(OpenSimBackend(device, clock, e), nullptr) << device;
        // Code 0 together with null means that the name belongs to another backend; a refused
        // simulator name gives null with a code set. The name "simulator" shows that starting with
        // "sim" is not enough.
        EXPECT_EQ(e.Code, 0) << device;
        EXPECT_FALSE(IsSimDevice(device)) << device;
    }
    EXPECT_TRUE(IsSimDevice("sim"));
    EXPECT_TRUE(IsSimDevice("sim:nodsr"));
}

TEST_F(SimBackend, UnknownOptionRefusedAtOpen)
{
    TPortError e;
    EXPECT_EQ(OpenSimBackend("sim:nodsr,frobnicate", clock, e), nullptr);
    EXPECT_EQ(e.Code, EINVAL);
    EXPECT_NE(e.Text.find("frobnicate"), std::string::npos) << e.Text;
}

TEST_F(SimBackend, OneCablePerRegister)
{
    auto first = Open("sim");
    TPortError e;
    // Without a number both names mean register 1, so the different option does not make it a
    // different register.
    EXPECT_EQ(OpenSimBackend("sim:delay=1", clock, e), nullptr);
    EXPECT_EQ(e.Code, EBUSY);
    EXPECT_NE(Open("sim:number=2"), nullptr);
    // Closing the port frees the register for the next open.
    first.reset();
    EXPECT_NE(Open("sim"), nullptr);
}

TEST_F(SimBackend, SilentReadKeepsTheTimeoutContract)
{
    auto port = Open("sim");
    std::int64_t start = clock.Now();
    EXPECT_EQ(Read(*port, 250), "");
    // Both waits fit 100 ms plus 1 ms for each byte asked for: 100 + 250 = 350 and 100 + 1 = 101.
    EXPECT_EQ(clock.Now() - start, 350);
    start = clock.Now();
    EXPECT_EQ(Read(*port, 1), "");
    EXPECT_EQ(clock.Now() - start, 101);
}

TEST_F(SimBackend, StatusExchangeWithWireTime)
{
    auto port = Open("sim");
    Connect(*port);
    std::int64_t start = clock.Now();
    const std::int64_t startUs = clock.NowUs();
    Send(*port, SimSelection(1));
    // Ten bytes at 19200 baud take 5.2 ms: Drain returns then.
    EXPECT_EQ(clock.NowUs() - startUs, 5200);
    EXPECT_EQ(Read(*port), Ctl(simchar::Ack));
    // The ACK arrives 7.7 ms after the start; the read then waits for a quiet interval of 1 ms.
    EXPECT_EQ(clock.Now() - start, 8);
    // The PC sends its request, gives up the line with EOT, gets ENQ, and acknowledges first the
    // ENQ and then the answer. The register closes with EOT.
    Send(*port, SimFrame('0', "/99-00/"));
    EXPECT_EQ(Read(*port), Ctl(simchar::Ack));
    Send(*port, Ctl(simchar::Eot));
    EXPECT_EQ(Read(*port), Ctl(simchar::Enq));
    Send(*port, Ctl(simchar::Ack));
    EXPECT_EQ(Visible(Read(*port)), Visible(SimFrame('0', "0000/ER-A457P/")));
    Send(*port, Ctl(simchar::Ack));
    EXPECT_EQ(Read(*port), Ctl(simchar::Eot));
}

TEST_F(SimBackend, ReadReturnsWhenTheBufferIsFull)
{
    auto port = Open("sim");
    Connect(*port);
    Send(*port, SimSelection(1));
    // The result is not needed, but the read is: it lets time pass until the ACK arrives, so the
    // next Send does not overtake it.
    Read(*port);
    Send(*port, SimFrame('0', "/99-00/"));
    Read(*port);
    Send(*port, Ctl(simchar::Eot));
    Read(*port);
    Send(*port, Ctl(simchar::Ack));
    std::string frame = SimFrame('0', "0000/ER-A457P/");
    // Three bytes fill the request, and the rest of the frame stays queued for the next read. A
    // Send in between would purge it.
    std::string got = Read(*port, 3);
    EXPECT_EQ(got, frame.substr(0, 3));
    EXPECT_EQ(Read(*port), frame.substr(3));
}

TEST_F(SimBackend, NoDsrWithoutDtr)
{
    auto port = Open("sim");
    clock.Sleep(100);
    EXPECT_FALSE(Dsr(*port));
    ASSERT_TRUE(port->SetLine(0, true, error));
    // Checks both sides of the limit: 19 ms after DTR there is no DSR yet, at 20 ms there is.
    clock.Sleep(19);
    EXPECT_FALSE(Dsr(*port));
    clock.Sleep(1);
    EXPECT_TRUE(Dsr(*port));
}

TEST_F(SimBackend, RegisterOutlivesTheBackend)
{
    {
        auto port = Open("sim");
        Connect(*port);
        Send(*port, SimSelection(1));
        Read(*port);
        // The register does not know this command and answers EOT instead of ACK, which leaves a
        // status that can be checked after the port is closed.
        Send(*port, SimFrame('0', "/12-34/"));
        EXPECT_EQ(Read(*port), Ctl(simchar::Eot));
    }
    EXPECT_EQ(SharedSimRegister(1)->Status, SimStatusBadCommand);
    auto port = Open("sim:delay=1"); // other options, the same register
    EXPECT_EQ(SharedSimRegister(1)->Status, SimStatusBadCommand);
    // Opening again replaces the options but keeps the status.
    EXPECT_TRUE(SharedSimRegister(1)->Options().Has("delay"));
    EXPECT_NE(SharedSimRegister(42), SharedSimRegister(1));
}

TEST_F(SimBackend, ReadOnTheRealClockSleepsInsteadOfSpinning)
{
    TPortError e;
    // Opened directly, because the fixture's Open always passes the virtual clock.
    auto port = OpenSimBackend("sim", TRealClock::Instance(), e);
    ASSERT_NE(port, nullptr);
    std::uint8_t buffer[8];
    std::size_t got = 0;
    std::int32_t start = TRealClock::Instance().TickCount();
    ASSERT_TRUE(port->Read(buffer, 1, got, e));
    std::int32_t took = TRealClock::Instance().TickCount() - start;
    EXPECT_EQ(got, 0u);
    // A silent read of one byte takes about 101 ms. The upper bound is generous so that a busy
    // machine does not fail the test.
    EXPECT_GE(took, 100);
    EXPECT_LT(took, 1000);
}

} // namespace
} // namespace vartoki::test
