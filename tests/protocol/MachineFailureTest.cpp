/*
 * Drives the transmitter and the receiver into their failures against a scripted register and
 * checks how they end. A table of scripts covers the error code, the permission for a status check
 * and the number of repeats. The timing tests then measure, on the virtual clock, how long the
 * receiver waits before it repeats or gives up. When a script has no more answers the register
 * stays silent, which is how the timeouts are brought about. Scripts must be set before the
 * machine runs.
 */
#include <cctype>

#include "MachineFixture.h"

namespace vartoki::testing {
namespace {

// The task's text /99-00/ as it goes out in a frame: sequence digit 0 in front and the check
// digits 73 behind.
const std::string Request = "TX <STX>0/99-00/73<CR>";
// The six digits are the number 1 given to each TScriptTask here. The three EOTs belong to this
// one event, so a search for a single TX <EOT> does not count them.
const std::string Selection = "TX <EOT><EOT><EOT>000001<ENQ>";

// One failure: the answers the register gives, in order, and the state the job must be left in.
// The script may be empty, which means that the register never answers.
struct TFailure {
    const char* name;
    bool receiver;
    std::vector<TScriptStep> script;
    std::uint16_t code;
    // True in just those cases that end with 0x2000, where the register refused with EOT. After
    // silence or repeated NAKs it is false.
    bool statusCheck;
    std::string repeated; // a transcript event and how often it must appear
    std::size_t times;
    // Only the transmitter cases with three NAKs expect a count. Silence is not counted, so the
    // ignored selection stays at 0, and the receiver cases leave it at 0 even when they are NAKed.
    std::int32_t counter = 0; // unexpected answers the machine counted
};

class MachineFailureTest : public MachineFixture, public ::testing::WithParamInterface<TFailure> {};

TEST_P(MachineFailureTest, EndsWithItsCode)
{
    const TFailure& c = GetParam();
    for (const TScriptStep& step : c.script)
        reg.Then(step.On, step.Reply, step.DelayMs);
    // The task is told the direction as well, and it must agree with the machine created below.
    TScriptTask task(1, {"/99-00/"}, c.receiver);
    std::unique_ptr<TProtocolMachine> m;
    if (c.receiver)
        m = std::make_unique<TReceiver>(job, link);
    else
        m = std::make_unique<TTransmitter>(job, link);
    Run(*m, task);
    EXPECT_EQ(m->State(), psFailed) << reg.Transcript().Dump();
    EXPECT_EQ(job.ErrorState.Code, c.code) << reg.Transcript().Dump();
    EXPECT_EQ(job.ErrorState.StatusCheck, c.statusCheck);
    EXPECT_TRUE(task.Failed);
    // This tells a failure after three attempts from one that ends at once, which the code alone
    // would not always show.
    EXPECT_EQ(TimesOf(c.repeated).size(), c.times) << reg.Transcript().Dump();
    EXPECT_EQ(m->Counter(), c.counter);
}

// Selection, block, request and the EOT before the ENQ are each sent three times before the
// machine gives up, whether the register is silent or answers NAK. An EOT from the register ends
// the exchange at the first one. A damaged message is answered with one NAK only, and a message
// cut short gets none: the sole ACK is the one that answered the ENQ. A selection that is never
// answered gives 0x1002, but one that is NAKed three times gives 0x2300.
INSTANTIATE_TEST_SUITE_P(
    Machines, MachineFailureTest,
    ::testing::Values(
        TFailure{"selection NAKed three times",
                 false,
                 {{TTrigger::Selection, Nak}, {TTrigger::Selection, Nak}, {TTrigger::Selection, Nak}},
                 0x2300,
                 false,
                 Selection,
                 3,
                 3},
        TFailure{"selection ignored", false, {}, 0x1002, false, Selection, 3},
        TFailure{"block refused with EOT",
                 false,
                 {{TTrigger::Selection, Ack}, {TTrigger::Frame, Eot}},
                 0x2000,
                 true,
                 Request,
                 1},
        TFailure{"block NAKed three times",
                 false,
                 {{TTrigger::Selection, Ack},
                  {TTrigger::Frame, Nak},
                  {TTrigger::Frame, Nak},
                  {TTrigger::Frame, Nak}},
                 0x2300,
                 false,
                 Request,
                 3,
                 3},
        TFailure{"receiver selection NAKed three times",
                 true,
                 {{TTrigger::Selection, Nak}, {TTrigger::Selection, Nak}, {TTrigger::Selection, Nak}},
                 0x2300,
                 false,
                 Selection,
                 3},
        TFailure{"request never acknowledged", true, {{TTrigger::Selection, Ack}}, 0x2300, false, Request, 3},
        TFailure{"request NAKed three times",
                 true,
                 {{TTrigger::Selection, Ack},
                  {TTrigger::Frame, Nak},
                  {TTrigger::Frame, Nak},
                  {TTrigger::Frame, Nak}},
                 0x2300,
                 false,
                 Request,
                 3},
        TFailure{"request refused with EOT",
                 true,
                 {{TTrigger::Selection, Ack}, {TTrigger::Frame, Eot}},
                 0x2000,
                 true,
                 Request,
                 1},
        TFailure{"no ENQ after the EOT",
                 true,
                 {{TTrigger::Selection, Ack}, {TTrigger::Frame, Ack}},
                 0x2300,
                 false,
                 "TX <EOT>",
                 3},
        TFailure{"NAK instead of the ENQ",
                 true,
                 {{TTrigger::Selection, Ack},
                  {TTrigger::Frame, Ack},
                  {TTrigger::Eot, Nak},
                  {TTrigger::Eot, Nak},
                  {TTrigger::Eot, Nak}},
                 0x2300,
                 false,
                 "TX <EOT>",
                 3},
        TFailure{"EOT instead of the ENQ",
                 true,
                 {{TTrigger::Selection, Ack}, {TTrigger::Frame, Ack}, {TTrigger::Eot, Eot}},
                 0x2000,
                 true,
                 "TX <EOT>",
                 1},
        TFailure{
            "EOT instead of a message",
            true,
            {{TTrigger::Selection, Ack}, {TTrigger::Frame, Ack}, {TTrigger::Eot, Enq}, {TTrigger::Ack, Eot}},
            0x2000,
            true,
            "TX <ACK>",
            1},
        TFailure{"EOT instead of the repeat",
                 true,
                 {{TTrigger::Selection, Ack},
                  {TTrigger::Frame, Ack},
                  {TTrigger::Eot, Enq},
                  {TTrigger::Ack, BadFrame('0', "0000")},
                  {TTrigger::Nak, Eot}},
                 0x2000,
                 true,
                 "TX <NAK>",
                 1},
        TFailure{"no repeat after the NAK",
                 true,
                 {{TTrigger::Selection, Ack},
                  {TTrigger::Frame, Ack},
                  {TTrigger::Eot, Enq},
                  {TTrigger::Ack, BadFrame('0', "0000")}},
                 0x2300,
                 false,
                 "TX <NAK>",
                 1},
        TFailure{"message cut short",
                 true,
                 {{TTrigger::Selection, Ack},
                  {TTrigger::Frame, Ack},
                  {TTrigger::Eot, Enq},
                  {TTrigger::Ack, "\x02"
                                  "0/99"}},
                 0x2300,
                 false,
                 "TX <ACK>",
                 1}),
    [](const ::testing::TestParamInfo<TFailure>& info) {
        // Test names may hold only letters, digits and underscores, so the spaces are dropped:
        // "selection ignored" becomes selectionignored. Two entries that differ only in spaces or
        // punctuation would clash.
        std::string name;
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can have.
        for (const char* p = info.param.name; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

using ReceiverTimingTest = MachineFixture;

TEST_F(ReceiverTimingTest, UnacknowledgedRequestIsRepeatedAfterFiveSeconds)
{
    reg.Then(TTrigger::Selection, Ack);
    TScriptTask task(1, {"/99-00/"}, true);
    TReceiver rx(job, link);
    Run(rx, task);
    std::vector<std::int64_t> sent = TimesOf(Request);
    ASSERT_EQ(sent.size(), 3u);
    // The 5000 ms wait for an answer is followed by a pause before the repeat, 300 ms the first
    // time and 800 ms the second, which gives 5300 and 5800. The wide tolerance allows for the
    // moment at which the timeout is noticed.
    EXPECT_NEAR(double(sent[1] - sent[0]), 5300.0, 360.0);
    EXPECT_NEAR(double(sent[2] - sent[1]), 5800.0, 360.0);
    // After the third request only the wait itself passes, with no pause, since no repeat follows.
    // The event times count from start, so start is taken off the clock as well.
    EXPECT_NEAR(double(clock.Now() - start - sent[2]), 5000.0, 360.0);
}

TEST_F(ReceiverTimingTest, NakedRequestIsRepeatedWithFiveSecondsForItsAnswer)
{
    // Two NAKs and then silence: the third request runs into the timeout, so the test sees both
    // the short way to a repeat and the full wait at the end.
    reg.Then(TTrigger::Selection, Ack).Then(TTrigger::Frame, Nak).Then(TTrigger::Frame, Nak);
    TScriptTask task(1, {"/99-00/"}, true);
    TReceiver rx(job, link);
    Run(rx, task);
    std::vector<std::int64_t> sent = TimesOf(Request);
    ASSERT_EQ(sent.size(), 3u) << reg.Transcript().Dump();
    // A NAK ends the wait at once, so only the pauses of 300 and 800 ms remain, with a few
    // milliseconds for the answer. No timeout is involved, hence the narrow tolerance.
    EXPECT_NEAR(double(sent[1] - sent[0]), 305.0, 20.0);
    EXPECT_NEAR(double(sent[2] - sent[1]), 805.0, 20.0);
    EXPECT_NEAR(double(clock.Now() - start - sent[2]), 5000.0, 360.0);
    EXPECT_EQ(job.ErrorState.Code, 0x2300);
}

TEST_F(ReceiverTimingTest, UnansweredEotIsRepeatedAfterThreeSeconds)
{
    reg.Then(TTrigger::Selection, Ack).Then(TTrigger::Frame, Ack);
    TScriptTask task(1, {"/99-00/"}, true);
    TReceiver rx(job, link);
    Run(rx, task);
    std::vector<std::int64_t> sent = TimesOf("TX <EOT>");
    ASSERT_EQ(sent.size(), 3u);
    // The same pauses of 300 and 800 ms as for the request, but on top of a wait of 3000 ms.
    EXPECT_NEAR(double(sent[1] - sent[0]), 3300.0, 360.0);
    EXPECT_NEAR(double(sent[2] - sent[1]), 3800.0, 360.0);
    EXPECT_NEAR(double(clock.Now() - start - sent[2]), 3000.0, 360.0);
}

TEST_F(ReceiverTimingTest, EnqAfterAMessageGivesThreeSecondsMore)
{
    // The second ENQ comes 6000 ms after the message was acknowledged. The receiver must still be
    // listening then, so its wait for the next message is longer than that, and nothing follows
    // this ENQ.
    reg.Then(TTrigger::Selection, Ack)
        .Then(TTrigger::Frame, Ack)
        .Then(TTrigger::Eot, Enq)
        .Then(TTrigger::Ack, RegisterFrame('0', "0000"))
        .Then(TTrigger::Ack, Enq, 6000);
    TScriptTask task(1, {"/99-00/"}, true);
    TReceiver rx(job, link);
    Run(rx, task);
    std::vector<std::int64_t> enq = TimesOf("RX <ENQ>");
    ASSERT_EQ(enq.size(), 2u);
    EXPECT_EQ(job.ErrorState.Code, 0x2300);
    // Measured from the late ENQ and not from the message: the ENQ starts a new wait of 3000 ms,
    // and the exchange fails when that runs out.
    EXPECT_NEAR(double(clock.Now() - start - enq[1]), 3000.0, 360.0);
}

} // namespace
} // namespace vartoki::testing
