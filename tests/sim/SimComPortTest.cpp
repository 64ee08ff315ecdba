// The server side of RFC 2217 over the register's engine, without sockets.

#include <gtest/gtest.h>

#include "support/SimHarness.h"
#include <vartoki/sim/line/EcrSimulator.h>
#include <vartoki/sim/line/SimComPort.h>
#include <vartoki/sim/line/SimFrame.h>
#include <vartoki/sim/modem/SimModem.h>
#include <vartoki/sim/state/SimOptions.h>

namespace vartoki {
namespace {

constexpr char Iac = '\xFF';
const std::string Se = "\xFF\xF0";

std::string Sb(std::string command)
{
    return std::string("\xFF\xFA\x2C") + command + Se;
}
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) {
        s += static_cast<char>(v);
    }
    return s;
}

class TAnswerSession final : public ISimSession {
  public:
    TSimVerdict Take(std::string_view) override { return {}; }
    std::vector<std::string> Answer() override
    {
        return {"A\xFF"
                "B"};
    }
};

struct SimComPort : ::testing::Test {
    SimComPort()
    {
        InstallStandardHandlers(handlers, reg);
        handlers.Add("/55-", [](TSimRegister&, std::string_view, TSimVerdict&) {
            return std::make_unique<TAnswerSession>();
        });
    }
    std::string Client(const std::string& bytes) { return port.FromClient(bytes, now); }
    std::string After(std::int64_t ms)
    {
        now += ms * 1000;
        return port.Poll(now);
    }
    // The client agrees to everything the greeting offered.
    void Agree()
    {
        port.Greeting();
        Client(Bytes({255, 253, 0, 255, 251, 0, 255, 253, 3, 255, 251, 3}));
        Client(Bytes({255, 251, 44}));
    }

    TSimRegister reg;
    TSimHandlers handlers;
    TEcrSimulator engine{reg, handlers};
    TSimComPort port{engine, false};
    std::int64_t now = 0;
};

TEST_F(SimComPort, GreetingOffersBinaryAndAsksForComPort)
{
    EXPECT_EQ(port.Greeting(), Bytes({255, 251, 0, 255, 253, 0, 255, 251, 3, 255, 253, 3, 255, 253, 44}));
}

TEST_F(SimComPort, NegotiationAnswersOnlyWhatWasNotAsked)
{
    port.Greeting();
    EXPECT_EQ(Client(Bytes({255, 253, 0})), "");                     // DO BINARY: our WILL is out already
    EXPECT_EQ(Client(Bytes({255, 253, 0})), "");                     // said again: no loop
    EXPECT_EQ(Client(Bytes({255, 253, 1})), Bytes({255, 252, 1}));   // DO ECHO: WONT
    EXPECT_EQ(Client(Bytes({255, 251, 24})), Bytes({255, 254, 24})); // WILL TERMINAL-TYPE: DONT
    EXPECT_EQ(Client(Bytes({255, 253, 44})), Bytes({255, 252, 44})); // the server does not do COM-PORT itself
    EXPECT_EQ(Client(Bytes({255, 254, 3})), "");                     // DONT SGA refuses our WILL
    EXPECT_EQ(Client(Bytes({255, 253, 3})), Bytes({255, 251, 3}));   // DO SGA after all: WILL
    EXPECT_EQ(Client(Bytes({255, 254, 3})), Bytes({255, 252, 3}));   // and DONT again: WONT
    // WILL COM-PORT answers our DO: the modem state follows at once.
    EXPECT_EQ(Client(Bytes({255, 251, 44})), Sb(Bytes({107, 0})));
}

TEST_F(SimComPort, SettingsAnsweredWithServerCodes)
{
    Agree();
    struct TCase {
        std::string Request;
        std::string Reply;
    };
    const TCase cases[] = {
        {Sb(Bytes({1, 0, 0, 0x25, 0x80})), Sb(Bytes({101, 0, 0, 0x25, 0x80}))}, // 9600
        {Sb(Bytes({1, 0, 0, 0, 0})), Sb(Bytes({101, 0, 0, 0x25, 0x80}))},       // asked: still 9600
        {Sb(Bytes({2, 0})), Sb(Bytes({102, 7}))},
        {Sb(Bytes({2, 8})), Sb(Bytes({102, 8}))},
        {Sb(Bytes({3, 3})), Sb(Bytes({103, 3}))},
        {Sb(Bytes({4, 2})), Sb(Bytes({104, 2}))},
        {Sb(Bytes({5, 3})), Sb(Bytes({105, 1}))},                    // hardware flow asked: none in force
        {Sb(Bytes({5, 7})), Sb(Bytes({105, 9}))},                    // DTR asked: off
        {Sb(Bytes({5, 10})), Sb(Bytes({105, 12}))},                  // RTS asked: off
        {Sb(Bytes({10, 0xFF, 0xFF})), Sb(Bytes({110, 0xFF, 0xFF}))}, // IAC doubled in the value
        {Sb(Bytes({12, 3})), Sb(Bytes({112, 3}))},
        {Sb(Bytes({0})), Sb("\x64VARTOKI ECR simulator")},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(SimVisible(Client(c.Request)), SimVisible(c.Reply)) << SimVisible(c.Request);
    }
    EXPECT_EQ(port.Baud(), 9600u);
}

TEST_F(SimComPort, DtrRaisesDsrAndTheChangeIsNotified)
{
    Agree();
    EXPECT_EQ(Client(Sb(Bytes({5, 8}))), Sb(Bytes({105, 8})));
    EXPECT_TRUE(port.Dtr());
    EXPECT_EQ(port.NextWakeUs(), 20'000);
    EXPECT_EQ(After(19), "");
    // DSR and DCD on, with their delta bits.
    EXPECT_EQ(After(1), Sb(Bytes({107, 0xAA})));
    EXPECT_EQ(Client(Sb(Bytes({5, 11}))), Sb(Bytes({105, 11})));
    EXPECT_EQ(After(0), Sb(Bytes({107, 0xB1}))); // CTS on
}

TEST_F(SimComPort, ModemStateMaskHonoured)
{
    Agree();
    EXPECT_EQ(Client(Sb(Bytes({11, 0x10 | 0x01}))), Sb(Bytes({111, 0x11})) + Sb(Bytes({107, 0})));
    Client(Sb(Bytes({5, 8})));
    EXPECT_EQ(After(30), ""); // DSR is masked out
    Client(Sb(Bytes({5, 11})));
    EXPECT_EQ(After(0), Sb(Bytes({107, 0x11})));
}

TEST_F(SimComPort, DataBothWaysWithIacEscaped)
{
    Agree();
    Client(Sb(Bytes({5, 8})) + Sb(Bytes({5, 11})));
    After(30);
    Client(SimSelection(1));
    EXPECT_EQ(After(10), "\x06");
    Client(SimFrame('0', "/55-/"));
    After(10);
    Client("\x04");
    EXPECT_EQ(After(10), "\x05");
    Client("\x06");
    std::string frame = SimFrame('0', "A\xFF"
                                      "B");
    std::string wire;
    for (char c : frame) {
        wire += c;
        if (c == Iac) {
            wire += c;
        }
    }
    EXPECT_EQ(SimVisible(After(10)), SimVisible(wire));
}

class TLongAnswerSession final : public ISimSession {
  public:
    TSimVerdict Take(std::string_view) override { return {}; }
    std::vector<std::string> Answer() override { return {std::string(40, 'A')}; }
};

TEST(SimComPortPacing, BytesGoAMillisecondsWorthAtATimeAndTheLastOfABurstAtItsOwnTime)
{
    TSimRegister reg;
    TSimHandlers handlers;
    InstallStandardHandlers(handlers, reg);
    handlers.Add("/55-", [](TSimRegister&, std::string_view, TSimVerdict&) {
        return std::make_unique<TLongAnswerSession>();
    });
    TEcrSimulator engine{reg, handlers};
    TSimComPort port{engine, true};
    std::int64_t now = 0;
    auto client = [&](const std::string& bytes) { port.FromClient(bytes, now); };
    auto after = [&](std::int64_t ms) {
        now += ms * 1000;
        return port.Poll(now);
    };
    port.Greeting();
    client(Bytes({255, 253, 0, 255, 251, 0, 255, 253, 3, 255, 251, 3}));
    client(Bytes({255, 251, 44}));
    client(Sb(Bytes({1, 0, 1, 0xC2, 0})) + Sb(Bytes({5, 8})) + Sb(Bytes({5, 11}))); // 115200, DTR, RTS
    after(30);
    client(SimSelection(1));
    EXPECT_EQ(after(50), "\x06");
    client(SimFrame('0', "/55-/"));
    after(50);
    client("\x04");
    EXPECT_EQ(after(50), "\x05");
    client("\x06");
    while (engine.NextOutputUs() == SimNever) { // the ACK on the wire, then the register's reaction
        now = port.NextWakeUs();
        ASSERT_NE(now, SimNever);
        ASSERT_EQ(port.Poll(now), "");
    }

    // The frame's bytes, 86 us apart, come out as they are due: a wake a millisecond after
    // the first byte still waiting, or at the last byte of the burst when that is sooner.
    const std::int64_t byteUs = SimByteUs(115200);
    const std::int64_t lastUs = engine.BurstEndUs(SIZE_MAX, 2 * byteUs);
    ASSERT_NE(lastUs, SimNever);
    std::string wire;
    int wakes = 0;
    while (engine.NextOutputUs() != SimNever) {
        std::int64_t front = engine.NextOutputUs();
        std::int64_t wake = port.NextWakeUs();
        EXPECT_EQ(wake, std::min(front + TSimComPort::PacedChunkUs, lastUs));
        std::string out = port.Poll(wake);
        EXPECT_FALSE(out.empty()) << "a wake with nothing due at " << wake;
        wire += out;
        ++wakes;
        ASSERT_LT(wakes, 100);
    }
    EXPECT_EQ(SimVisible(wire), SimVisible(SimFrame('0', std::string(40, 'A'))));
    EXPECT_GT(wakes, 2); // the 4 ms frame in pieces, not byte by byte (46 bytes)
    EXPECT_LT(wakes, 10);
}

TEST_F(SimComPort, ClientDataIacUndoubled)
{
    Agree();
    Client(Sb(Bytes({5, 8})));
    After(30);
    // A selection broken by a doubled IAC is not a selection.
    Client(std::string("\x04\x04\x04") + "000" + Iac + Iac + "001\x05");
    EXPECT_EQ(After(10), "");
    Client(SimSelection(1));
    EXPECT_EQ(After(10), "\x06");
}

TEST_F(SimComPort, WithoutBinaryCrTravelsAsCrNul)
{
    port.Greeting();
    Client(Bytes({255, 254, 0, 255, 252, 0})); // the client refuses binary both ways
    Client(Bytes({255, 251, 44}));
    Client(Sb(Bytes({5, 8})));
    After(30);
    Client(SimSelection(1));
    After(10);
    std::string request = SimFrame('0', "/99-00/");
    request.insert(request.size(), 1, '\0'); // CR NUL
    Client(request);
    EXPECT_EQ(After(10), "\x06");
    Client("\x04");
    After(10);
    Client("\x06");
    std::string answer = SimFrame('0', "0000/ER-A457P/");
    EXPECT_EQ(SimVisible(After(20)), SimVisible(answer + std::string(1, '\0')));
}

TEST_F(SimComPort, PurgeOfTheTransmitBufferDropsBytesOnTheWire)
{
    TSimComPort paced(engine, true);
    paced.Greeting();
    paced.FromClient(Sb(Bytes({5, 8})), now);
    now += 30'000;
    paced.Poll(now);
    paced.FromClient(SimSelection(1), now);
    paced.FromClient(Sb(Bytes({12, 2})), now + 1000); // two bytes are through
    now += 20'000;
    EXPECT_EQ(paced.Poll(now), "");
    paced.FromClient(SimSelection(1), now);
    now += 20'000;
    EXPECT_EQ(paced.Poll(now), "\x06");
}

// The dialler writes a command and purges the server's receive buffer behind it: the
// purge must drop only what came before the command, never the modem's prompt answer,
// however the server's reads cut the client's bytes.
TEST(SimComPortPurge, CommandThenPurgeKeepsTheModemsAnswer)
{
    const std::string command = "ATE0 V0\r";
    const std::string purge = Sb(Bytes({12, 1}));
    struct TCase {
        const char* Name;
        std::vector<std::string> Reads; // what the server takes from the socket, read by read
    };
    const TCase cases[] = {
        {"one read", {command + purge}},
        {"two reads", {command, purge}},
        {"the purge cut in two", {command + purge.substr(0, 3), purge.substr(3)}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSimOptions options;
        std::string error;
        AllowSimModemOptions();
        ASSERT_TRUE(options.Parse("modem,busy", error)) << error;
        TSimRegister reg(options);
        TSimHandlers handlers;
        InstallStandardHandlers(handlers, reg);
        TEcrSimulator engine(reg, handlers);
        std::unique_ptr<TSimModem> modem = MakeSimModem(reg.Options(), engine);
        ASSERT_NE(modem, nullptr);
        TSimComPort port(*modem, false);
        std::int64_t now = 1'000'000;
        port.Greeting();
        port.FromClient(Bytes({255, 253, 0, 255, 251, 0, 255, 253, 3, 255, 251, 3, 255, 251, 44}), now);
        now += 1000;
        port.Poll(now);
        // The reads come at once, one behind the other, before the server looks at the line again.
        std::string replies;
        for (const std::string& read : c.Reads)
            replies += port.FromClient(read, now);
        EXPECT_EQ(replies, Sb(Bytes({112, 1})));
        now += 50'000;
        EXPECT_EQ(port.Poll(now), "ATE0 V0\r0\r");
    }
}

} // namespace
} // namespace vartoki
