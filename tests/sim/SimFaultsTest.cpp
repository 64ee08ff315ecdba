// Every fault option against a scripted PC: what the register does instead.

#include <gtest/gtest.h>

#include "ScriptedPc.h"

namespace vartoki::test {
namespace {

// Runs option strings through the simulated register and checks what a PC gets back. The fault
// cases are scripts: a TScriptedPc built from the options sends one piece after another, and each
// reply is compared with the expected text before the next goes out. Two further tests look at the
// lines and at what outlives a reconnect. The remaining ones use TSimOptions alone, where Parse
// comes first and Validate judges what was parsed.
const std::string Ack = Ctl(simchar::Ack);
const std::string Nak = Ctl(simchar::Nak);
const std::string Eot = Ctl(simchar::Eot);
const std::string Sel = SimSelection(1);
// Both carry the same text and differ in the message number after the STX. Req1 is the second
// message of an exchange, for faults that spare the first.
const std::string Req = SimFrame('0', "/99-00/");
const std::string Req1 = SimFrame('1', "/99-00/");

struct TStep {
    // An empty string here makes the step call Listen, so bytes of a late answer can be awaited
    // without disturbing the register.
    std::string Send; // empty: only listen
    std::int64_t WaitMs;
    // Compared with everything received during WaitMs. An empty text therefore demands silence for
    // the whole wait, and a surplus byte fails the step.
    std::string Expect; // as Visible shows it
};

struct TFaultCase {
    const char* Options;
    std::vector<TStep> Steps;
};

const std::string Answer0 = Visible(SimFrame('0', "0000/ER-A457P/"));

// Same number and text as Answer0, but SimFrame gets true as third argument. The bad-checksum=1
// case expects this frame first and Answer0 after the NAK.
std::string Damaged0()
{
    std::string frame = SimFrame('0', "0000/ER-A457P/", true);
    return Visible(frame);
}

class SimFaults : public ::testing::TestWithParam<TFaultCase> {};

TEST_P(SimFaults, RegisterAnswersAsTheFaultSays)
{
    const TFaultCase& c = GetParam();
    // One PC serves all steps of a case, so counts build up from step to step, and a fresh one per
    // case starts them again.
    TScriptedPc pc(c.Options);
    int n = 0;
    for (const TStep& step : c.Steps) {
        ++n;
        std::string got = step.Send.empty() ? pc.Listen(step.WaitMs) : pc.Say(step.Send, step.WaitMs);
        // ASSERT, not EXPECT: after a wrong reply the later steps would no longer meet the state
        // they were written for.
        ASSERT_EQ(Visible(got), step.Expect) << "step " << n << " sending " << Visible(step.Send);
    }
}

// Numbers count events or bytes, depending on the option. Plain no-ack lets one request through,
// no-ack=0 none; eot strikes at the first request, eot=2 at the second. The selection has 10
// bytes, so hangup=10 leaves it unanswered, while hangup=11 still yields its ACK and dies on the
// first byte of Req. With delay=2500 the first 2000 ms are silent and the ACK falls into the next
// 600 ms.
INSTANTIATE_TEST_SUITE_P(
    Options, SimFaults,
    ::testing::Values(
        TFaultCase{"nak-select=2",
                   {{Sel, 100, "<NAK>"}, {Sel, 100, "<NAK>"}, {Sel, 100, "<ACK>"}, {Sel, 100, "<ACK>"}}},
        TFaultCase{"ignore-select", {{Sel, 100, ""}, {Sel, 3000, ""}}},
        TFaultCase{"number=42", {{Sel, 100, ""}, {SimSelection(42), 100, "<ACK>"}}},
        TFaultCase{"no-ack", {{Sel, 100, "<ACK>"}, {Req, 100, "<ACK>"}, {Req1, 100, ""}, {Req1, 5000, ""}}},
        TFaultCase{"no-ack=0", {{Sel, 100, "<ACK>"}, {Req, 5000, ""}}},
        TFaultCase{"nak-all",
                   {{Sel, 100, "<ACK>"}, {Req, 100, "<NAK>"}, {Req, 100, "<NAK>"}, {Req, 100, "<NAK>"}}},
        TFaultCase{"eot", {{Sel, 100, "<ACK>"}, {Req, 100, "<EOT>"}, {Eot, 100, ""}}},
        TFaultCase{"eot=2", {{Sel, 100, "<ACK>"}, {Req, 100, "<ACK>"}, {Req1, 100, "<EOT>"}}},
        TFaultCase{"bad-checksum=1",
                   {{Sel, 100, "<ACK>"},
                    {Req, 100, "<ACK>"},
                    {Eot, 100, "<ENQ>"},
                    {Ack, 100, Damaged0()},
                    {Nak, 100, Answer0},
                    {Ack, 100, "<EOT>"}}},
        TFaultCase{"bad-checksum=2", // one answer only: nothing damaged
                   {{Sel, 100, "<ACK>"}, {Req, 100, "<ACK>"}, {Eot, 100, "<ENQ>"}, {Ack, 100, Answer0}}},
        TFaultCase{"enq-twice",
                   {{Sel, 100, "<ACK>"},
                    {Req, 100, "<ACK>"},
                    {Eot, 100, "<ENQ>"},
                    {Ack, 100, "<ENQ>"},
                    {Ack, 100, Answer0},
                    {Ack, 100, "<EOT>"}}},
        TFaultCase{"no-enq", {{Sel, 100, "<ACK>"}, {Req, 100, "<ACK>"}, {Eot, 10000, ""}, {Eot, 10000, ""}}},
        TFaultCase{"silent-after-enq",
                   {{Sel, 100, "<ACK>"},
                    {Req, 100, "<ACK>"},
                    {Eot, 100, "<ENQ>"},
                    {Ack, 10000, ""},
                    {Ack, 100, ""}}},
        TFaultCase{"eot-after-ack",
                   {{Sel, 100, "<ACK>"}, {Req, 100, "<ACK>"}, {Eot, 100, "<EOT>"}, {Eot, 3000, ""}}},
        TFaultCase{"eot-after-enq",
                   {{Sel, 100, "<ACK>"}, {Req, 100, "<ACK>"}, {Eot, 100, "<ENQ>"}, {Ack, 100, "<EOT>"}}},
        TFaultCase{"hangup=10", {{Sel, 100, ""}, {Sel, 100, ""}}},
        TFaultCase{"hangup=11", {{Sel, 100, "<ACK>"}, {Req, 100, ""}, {Sel, 100, ""}}},
        TFaultCase{"baud=9600", {{Sel, 100, ""}}},
        TFaultCase{"delay=2500", {{Sel, 2000, ""}, {"", 600, "<ACK>"}}}));

TEST(SimFaultsLines, HangupDropsTheLines)
{
    // Three bytes are fewer than one selection, so the single Say below is enough to reach the
    // limit.
    TScriptedPc pc("hangup=3");
    EXPECT_TRUE(pc.Sim->Lines().Dsr);
    pc.Say(Sel);
    EXPECT_TRUE(pc.Sim->Dead());
    EXPECT_FALSE(pc.Sim->Lines().Dsr);
    EXPECT_FALSE(pc.Sim->Lines().Cts);
    // A new connection does not revive the register: DSR stays off.
    pc.Reconnect();
    EXPECT_FALSE(pc.Sim->Lines().Dsr);
}

// Unlike the hang-up, the count of refused selections starts again with each connection, so the
// third selection here is refused like the first.
TEST(SimFaultsLines, NakSelectCountsPerConnection)
{
    TScriptedPc pc("nak-select=1");
    EXPECT_EQ(pc.Say(Sel), Nak);
    EXPECT_EQ(pc.Say(Sel), Ack);
    pc.Reconnect();
    EXPECT_EQ(pc.Say(Sel), Nak);
}

struct TOptionCase {
    const char* Text;
    bool Good;
};

class SimOptionsCheck : public ::testing::TestWithParam<TOptionCase> {};

TEST_P(SimOptionsCheck, ParsedAndValidated)
{
    TSimOptions options;
    std::string error;
    // Validate runs only if Parse succeeded, so error comes from the step that refused the text.
    bool good = options.Parse(GetParam().Text, error) && options.Validate(error);
    EXPECT_EQ(good, GetParam().Good) << error;
    if (!GetParam().Good) {
        EXPECT_FALSE(error.empty());
    }
}

// A key may appear once, even with different values (eot,eot=2), and neither an empty item between
// commas nor a missing key is accepted. The refused number 1000000 has seven digits, where a
// selection carries six.
INSTANTIATE_TEST_SUITE_P(Texts, SimOptionsCheck,
                         ::testing::Values(TOptionCase{"", true}, TOptionCase{"nodsr", true},
                                           TOptionCase{"number=42,nak-select=2", true},
                                           TOptionCase{"status=0401", true},
                                           TOptionCase{"status=12345", false}, TOptionCase{"status=", false},
                                           TOptionCase{"status=x1", false}, TOptionCase{"frobnicate", false},
                                           TOptionCase{"nodsr=1", false}, TOptionCase{"delay=abc", false},
                                           TOptionCase{"delay=-5", false},
                                           TOptionCase{"number=1000000", false},
                                           TOptionCase{"nodsr,,eot", false}, TOptionCase{"eot,eot=2", false},
                                           TOptionCase{"=5", false}));

TEST(SimOptionsCheck, ValuesRead)
{
    TSimOptions options;
    std::string error;
    ASSERT_TRUE(options.Parse("number=42,status=0401,nodsr", error));
    EXPECT_EQ(options.Int("number", 1), 42);
    EXPECT_EQ(options.Hex("status", 0), 0x0401);
    EXPECT_TRUE(options.Has("nodsr"));
    // The second argument is returned for a key given without a value, as here, and for an absent
    // key, as with delay below.
    EXPECT_EQ(options.Int("nodsr", 7), 7);
    EXPECT_EQ(options.Int("delay", 3), 3);
}

// Parse takes keys it does not know; Validate refuses them. AllowKey is called on the class, not
// on the object, and options parsed before the call pass afterwards. The value is still checked: 3
// is accepted, x is not.
TEST(SimOptionsCheck, HandlerSetsMayAddOptions)
{
    TSimOptions options;
    std::string error;
    ASSERT_TRUE(options.Parse("table-full=3", error));
    EXPECT_FALSE(options.Validate(error));
    TSimOptions::AllowKey("table-full", true);
    EXPECT_TRUE(options.Validate(error)) << error;
    ASSERT_TRUE(options.Parse("table-full=x", error));
    EXPECT_FALSE(options.Validate(error));
}

} // namespace
} // namespace vartoki::test
