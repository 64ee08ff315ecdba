// The simulated modem byte by byte: command mode, the escape and its guard
// times, hang-up by command and by DTR.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vartoki/sim/commands/SimHandler.h>
#include <vartoki/sim/line/EcrSimulator.h>
#include <vartoki/sim/modem/SimModem.h>
#include <vartoki/sim/state/SimRegister.h>

namespace vartoki {
namespace {

constexpr std::int64_t Ms = 1000;
const std::string Selection = "\x04\x04\x04"
                              "000001\x05";

// A modem in front of a register with its standard commands.
struct TModemBench {
    explicit TModemBench(TSimModemSetup setup = {}) : engine(reg, handlers), modem(engine, setup)
    {
        InstallStandardHandlers(handlers, reg);
        modem.SetByteTime(SimByteUs(19200));
    }

    // Writes text at atMs and returns everything the PC gets until untilMs.
    std::string Exchange(std::int64_t atMs, const std::string& text, std::int64_t untilMs)
    {
        modem.PcWrite(text, atMs * Ms);
        return Read(untilMs);
    }
    std::string Read(std::int64_t untilMs)
    {
        modem.AdvanceTo(untilMs * Ms);
        std::string got;
        std::uint8_t byte = 0;
        std::int64_t at = 0;
        while (modem.PopOutput(untilMs * Ms, byte, at))
            got += static_cast<char>(byte);
        return got;
    }
    // Numeric results without echo, then a call; returns the time it is up.
    std::int64_t Connect(const std::string& settings = "")
    {
        EXPECT_EQ(Exchange(0, "ATE0V0" + settings + "\r", 100), "ATE0V0" + settings + "\r0\r");
        EXPECT_EQ(Exchange(100, "ATDT123456\r", 2200), "14\r");
        EXPECT_TRUE(modem.Online());
        EXPECT_EQ(modem.LastDialled(), "T123456");
        return 2200;
    }
    // The register answers its selection through the call.
    void ExpectRegisterAnswers(std::int64_t atMs)
    {
        modem.PcSetDtr(true, atMs * Ms);
        EXPECT_TRUE(Read(atMs + 30).empty());
        EXPECT_TRUE(modem.Lines().Dsr);
        EXPECT_EQ(Exchange(atMs + 30, Selection, atMs + 60), "\x06");
    }

    TSimRegister reg;
    TSimHandlers handlers;
    TEcrSimulator engine;
    TSimModem modem;
};

TEST(SimModem, CommandModeFollowsEchoAndResultSettings)
{
    struct TCase {
        const char* Input;
        const char* Output;
    } cases[] = {
        {"AT\r", "AT\r\r\nOK\r\n"},                              // power-on: E1 V1
        {"at\r", "at\r\r\nOK\r\n"},                              // lower case
        {"ATE0\r", "ATE0\r\r\nOK\r\n"},                          // echoed while typed
        {"ATE0 V0 &D0 \\N5 &K3\r", "ATE0 V0 &D0 \\N5 &K3\r0\r"}, // the module's default
        {"ATE0V0Y9\r", "ATE0V0Y9\r4\r"},                         // unknown command
        {"ATE0V0&D4\r", "ATE0V0&D4\r4\r"},                       // value out of range
        {"ATE0V0S7=300\r", "ATE0V0S7=300\r4\r"},                 // register value too big
        {"ATE0S12?\r", "ATE0S12?\r\r\n050\r\n\r\nOK\r\n"},       // guard time query
        {"ATQ1\r", "ATQ1\r"},                                    // quiet
        {"noise AT\r", "noise AT\r\r\nOK\r\n"},                  // text before AT is ignored
        {"hello\r", "hello\r"},                                  // no AT: no command
        {"ATX\bE0\r", "ATX\bE0\r\r\nOK\r\n"},                    // backspace takes X back
        {"ATO\r", "ATO\r\r\nERROR\r\n"},                         // no call to go back to
    };
    for (const TCase& c : cases) {
        TModemBench bench;
        EXPECT_EQ(bench.Exchange(0, c.Input, 100), c.Output) << c.Input;
    }
}

TEST(SimModem, CallCarriesTheRegisterAndItsLines)
{
    TModemBench bench;
    EXPECT_FALSE(bench.modem.Lines().Dcd);
    std::int64_t up = bench.Connect();
    EXPECT_TRUE(bench.modem.Lines().Dcd);
    EXPECT_FALSE(bench.modem.Lines().Dsr); // the PC's DTR is still off
    bench.ExpectRegisterAnswers(up + 100);
}

TEST(SimModem, EscapeNeedsItsGuardTimes)
{
    struct TStep {
        std::int64_t AfterMs; // after the step before
        const char* Bytes;
    };
    struct TCase {
        const char* Name;
        std::vector<TStep> Steps;
        bool Escapes;
    } cases[] = {
        {"guarded", {{1100, "+++"}}, true},
        {"inside data", {{1100, "abc+++def"}}, false},
        {"no silence before", {{1100, "x"}, {500, "+++"}}, false},
        {"no silence after", {{1100, "+++"}, {500, "y"}}, false},
        {"four pluses", {{1100, "++++"}}, false},
        {"too slow between", {{1100, "+"}, {1100, "+"}, {1100, "+"}}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TModemBench bench;
        std::int64_t at = bench.Connect();
        for (const TStep& step : c.Steps) {
            at += step.AfterMs;
            bench.modem.PcWrite(step.Bytes, at * Ms);
        }
        at += 1100;
        EXPECT_EQ(bench.Read(at), c.Escapes ? "0\r" : "");
        EXPECT_EQ(bench.modem.Online(), !c.Escapes);
        EXPECT_TRUE(bench.modem.Connected());
        // Pluses that were data leave the register on the line.
        if (!c.Escapes) bench.ExpectRegisterAnswers(at);
    }
}

TEST(SimModem, AfterTheEscapeAtoGoesBackAndAthHangsUp)
{
    TModemBench bench;
    std::int64_t up = bench.Connect();
    EXPECT_EQ(bench.Exchange(up + 1100, "+++", up + 2200), "0\r");
    EXPECT_FALSE(bench.modem.Online());
    // In command mode the probe is the modem's.
    EXPECT_EQ(bench.Exchange(up + 2200, "AT\r", up + 2300), "0\r");
    EXPECT_EQ(bench.Exchange(up + 2300, "ATO\r", up + 2400), "14\r");
    EXPECT_TRUE(bench.modem.Online());
    EXPECT_EQ(bench.Exchange(up + 3500, "+++", up + 4600), "0\r");
    EXPECT_EQ(bench.Exchange(up + 4600, "ATH\r", up + 4700), "0\r");
    EXPECT_FALSE(bench.modem.Connected());
    EXPECT_FALSE(bench.modem.Lines().Dcd);
}

TEST(SimModem, DtrDropFollowsAmpersandD)
{
    struct TCase {
        const char* Setting;
        bool StaysConnected;
        bool StaysOnline;
        const char* Output;
    } cases[] = {
        {"", false, false, "3\r"}, // factory &D2: hang-up
        {"&D0", true, true, ""},   // ignored
        {"&D1", true, false, "0\r"},
        {"&D3", false, false, "3\r"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Setting);
        TModemBench bench;
        std::int64_t up = bench.Connect(c.Setting);
        bench.modem.PcSetDtr(true, (up + 100) * Ms);
        bench.modem.PcSetDtr(false, (up + 200) * Ms);
        EXPECT_EQ(bench.Read(up + 300), c.Output);
        EXPECT_EQ(bench.modem.Connected(), c.StaysConnected);
        EXPECT_EQ(bench.modem.Online(), c.StaysOnline);
    }
}

TEST(SimModem, AnyCharacterCancelsTheDial)
{
    TModemBench bench;
    EXPECT_EQ(bench.Exchange(0, "ATE0V0\rATDT1234\r", 1000), "ATE0V0\r0\r");
    // The cancelling character and those after it are lost; NO CARRIER 50 ms later.
    EXPECT_EQ(bench.Exchange(1000, "AT\r", 1049), "");
    EXPECT_EQ(bench.Read(1060), "3\r");
    EXPECT_EQ(bench.Read(5000), "");
    EXPECT_FALSE(bench.modem.Connected());
}

} // namespace
} // namespace vartoki
