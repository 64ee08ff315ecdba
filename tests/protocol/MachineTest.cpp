/*
 * Runs the receiving and the transmitting machine against a scripted register and compares what
 * crossed the line with the expected handshake. A test scripts the register first, since its
 * answers must be in place before Run steps the machine, and then looks at the machine's state,
 * the task's record, the job's error and the transcript. In the transcript TX marks what the PC
 * sends and RX what the register answers; TimesOf gives times in milliseconds relative to start,
 * while clock.Now() is absolute. Done closes the connection after a transfer, so tests that check
 * the closing sequence call it as well.
 */
#include <algorithm>

#include "MachineFixture.h"

namespace vartoki::testing {
namespace {

using ReceiverTest = MachineFixture;
using TransmitterTest = MachineFixture;

TEST_F(ReceiverTest, CompleteReadFollowsTheHandshake)
{
    reg.AnswerRead({"0000"});
    TScriptTask task(1, {"/99-00/"}, true);
    TReceiver rx(job, link);
    Run(rx, task);
    rx.Done();

    EXPECT_EQ(rx.State(), psDone);
    EXPECT_TRUE(task.Succeeded);
    EXPECT_EQ(task.Taken, std::vector<std::string>{"0000"});
    EXPECT_FALSE(job.ErrorState.HasError());
    // Times are milliseconds after start, with a tolerance of 10. The order matters as much as the
    // times: RTS goes up only once DSR is there, and the selection follows 300 ms later. The
    // register answers 5 ms after each sending, which is why the RX lines stand at 505, 510 and so
    // on.
    ExpectTranscript(reg.Transcript(),
                     {
                         {0, "RTS off"},
                         {0, "DTR off"},
                         {200, "DTR on"},
                         {200, "DSR on"},
                         {200, "RTS on"},
                         {500, "TX <EOT><EOT><EOT>000001<ENQ>"},
                         {505, "RX <ACK>"},
                         {505, "TX <STX>0/99-00/73<CR>"},
                         {510, "RX <ACK>"},
                         {610, "TX <EOT>"},
                         {615, "RX <ENQ>"},
                         {715, "TX <ACK>"},
                         {720, "RX " + Spell(RegisterFrame('0', "0000"))},
                         {720, "TX <ACK>"},
                         {725, "RX <EOT>"},
                         {725, "RTS off"},
                         {825, "DTR off"},
                         {825, "DSR off"},
                     },
                     10, start);
    // The last line change comes at 825 ms, so about one more second passes before Done returns:
    // 825 + 1000 = 1825.
    EXPECT_NEAR(static_cast<double>(clock.Now() - start), 1825.0, 20.0);
}

TEST_F(ReceiverTest, PortTraceSeesWhatTheLineCarries)
{
    TTranscriptTrace portTrace(clock);
    // The same traffic is now recorded twice, by the job's trace and by the register, so the two
    // records can be compared entry by entry.
    job.Trace = &portTrace;
    reg.AnswerRead({"0000", "1234"});
    TScriptTask task(1, {"/99-00/"}, true);
    TReceiver rx(job, link);
    Run(rx, task);
    rx.Done();
    // The trace is a local of this test while the job belongs to the fixture, so the pointer must
    // be cleared before the trace goes away.
    job.Trace = nullptr;
    // The port sees DSR only when it asks for it; compare everything else.
    auto withoutDsr = [](const TTranscriptTrace& t) {
        std::vector<std::string> out;
        // With a start position of 0, rfind can match only at the beginning, so this drops texts
        // that start with DSR and keeps those that merely contain it.
        for (const std::string& text : t.Texts())
            if (text.rfind("DSR", 0) != 0) out.push_back(text);
        return out;
    };
    EXPECT_EQ(withoutDsr(portTrace), withoutDsr(reg.Transcript()));
    EXPECT_EQ(portTrace.TimesOf("DSR on").size(), 1u);
}

TEST_F(ReceiverTest, SelectionNamesTheRegisterNumber)
{
    reg.AnswerRead({"0000"});
    TScriptTask task(42, {"/99-00/"}, true);
    TReceiver rx(job, link);
    Run(rx, task);
    // The register number is padded with zeros to six digits, so 42 travels as 000042.
    EXPECT_EQ(TimesOf("TX <EOT><EOT><EOT>000042<ENQ>").size(), 1u) << reg.Transcript().Dump();
}

TEST_F(ReceiverTest, IgnoredSelectionIsSentThreeTimesThenFails)
{
    // Nothing is scripted for the register, so each selection meets silence.
    TScriptTask task(1, {"/99-00/"}, true);
    TReceiver rx(job, link);
    Run(rx, task);
    std::vector<std::int64_t> sent = TimesOf("TX <EOT><EOT><EOT>000001<ENQ>");
    ASSERT_EQ(sent.size(), 3u) << reg.Transcript().Dump();
    std::int64_t first = sent[0];
    // Both times count from the first selection, so the gaps are about 2300 ms and then 2800 ms.
    // The machine gives up at about 7000 ms, some 1900 ms after the third sending. The tolerances
    // are wide enough for small changes in the read timeouts.
    EXPECT_NEAR(static_cast<double>(sent[1] - first), 2300.0, 400.0);
    EXPECT_NEAR(static_cast<double>(sent[2] - first), 5100.0, 400.0);
    EXPECT_NEAR(static_cast<double>(clock.Now() - start - first), 7000.0, 600.0);
    EXPECT_EQ(rx.State(), psFailed);
    EXPECT_EQ(job.ErrorState.Code, 0x1002);
    EXPECT_FALSE(job.ErrorState.StatusCheck);
    EXPECT_TRUE(task.Failed);
}

TEST_F(ReceiverTest, NoDsrFailsAfterTwoSecondsAndDoneDropsDtr)
{
    reg.DsrNever = true;
    TScriptTask task(1, {"/99-00/"}, true);
    TReceiver rx(job, link);
    Run(rx, task);
    EXPECT_EQ(job.ErrorState.Code, 0x1001);
    // DTR goes up at 200 ms, as in the complete read, and the wait for DSR adds 2000 ms.
    EXPECT_NEAR(static_cast<double>(clock.Now() - start), 2200.0, 50.0);
    EXPECT_EQ(task.Selections, 0);
    EXPECT_TRUE(task.Failed);
    rx.Done();
    // RTS on is absent because the machine raises RTS only after it has seen DSR. There is no DSR
    // off either, since DSR never came up.
    EXPECT_EQ(reg.Transcript().Texts(),
              (std::vector<std::string>{"RTS off", "DTR off", "DTR on", "RTS off", "DTR off"}));
}

TEST_F(ReceiverTest, RepeatedEnqBeforeAnyMessageGetsASecondAck)
{
    // Each step pairs something the PC sends with the register's answer to it. The first ACK is
    // answered with a second ENQ, as if the register had missed it, and only the second ACK brings
    // the message.
    reg.Then(TTrigger::Selection, Ack)
        .Then(TTrigger::Frame, Ack)
        .Then(TTrigger::Eot, Enq)
        .Then(TTrigger::Ack, Enq)
        .Then(TTrigger::Ack, RegisterFrame('0', "0000"))
        .Then(TTrigger::Ack, Eot);
    TScriptTask task(1, {"/99-00/"}, true);
    TReceiver rx(job, link);
    Run(rx, task);
    EXPECT_EQ(rx.State(), psDone);
    EXPECT_EQ(task.Taken.size(), 1u);
    // No step may be left over, otherwise the repeated ENQ was not played through to the closing
    // EOT.
    EXPECT_EQ(reg.StepsLeft(), 0u);
    // Two ACKs answer the two ENQs and the third accepts the message.
    EXPECT_EQ(TimesOf("TX <ACK>").size(), 3u) << reg.Transcript().Dump();
}

TEST_F(ReceiverTest, RepeatedEnqAfterAMessageOnlyRestartsTheWait)
{
    reg.Then(TTrigger::Selection, Ack)
        .Then(TTrigger::Frame, Ack)
        .Then(TTrigger::Eot, Enq)
        .Then(TTrigger::Ack, RegisterFrame('0', "0000"));
    TScriptTask task(1, {"/99-00/"}, true);
    TReceiver rx(job, link);
    // The machine is stepped by hand here, because the late answers must be scheduled relative to
    // the moment the message was taken.
    ASSERT_TRUE(rx.Init(&task));
    // The state alone is not enough: the machine also waits for a message before the first one
    // arrives, so the task must have taken one too.
    while (rx.State() != psAwaitMessage || task.Taken.empty())
        rx.Step();
    std::int64_t taken = clock.Now();
    // The register says ENQ 6 s later, then EOT 2.5 s after that: 8.5 s in all,
    // beyond the 8 s wait for a message, yet within the 3 s that the ENQ restarted.
    reg.SendAt(taken + 6000, Enq);
    reg.SendAt(taken + 8500, Eot);
    while (!rx.IsDone())
        rx.Step();
    EXPECT_EQ(rx.State(), psDone) << reg.Transcript().Dump();
    // One ACK is for the first ENQ and one for the message. The late ENQ gets none; it only renews
    // the wait.
    EXPECT_EQ(TimesOf("TX <ACK>").size(), 2u) << reg.Transcript().Dump();
}

TEST_F(ReceiverTest, BadCheckSumIsRefusedAndTheRepeatAccepted)
{
    reg.Then(TTrigger::Selection, Ack)
        .Then(TTrigger::Frame, Ack)
        .Then(TTrigger::Eot, Enq)
        .Then(TTrigger::Ack, BadFrame('0', "0000"))
        .Then(TTrigger::Nak, RegisterFrame('0', "0000"))
        .Then(TTrigger::Ack, Eot);
    TScriptTask task(1, {"/99-00/"}, true);
    TReceiver rx(job, link);
    Run(rx, task);
    EXPECT_EQ(rx.State(), psDone);
    EXPECT_EQ(task.Refused, 1);
    EXPECT_EQ(task.Taken, std::vector<std::string>{"0000"});
    std::vector<std::string> texts = reg.Transcript().Texts();
    auto nak = std::find(texts.begin(), texts.end(), "TX <NAK>");
    // This must stay an assertion that ends the test, since the lines below read the neighbours of
    // the NAK and would step outside the list if it were not found.
    ASSERT_NE(nak, texts.end()) << reg.Transcript().Dump();
    // The neighbours show the order: the bad frame, the NAK, the repeated frame and its ACK.
    EXPECT_EQ(*(nak - 1), "RX " + Spell(BadFrame('0', "0000")));
    EXPECT_EQ(*(nak + 1), "RX " + Spell(RegisterFrame('0', "0000")));
    EXPECT_EQ(*(nak + 2), "TX <ACK>");
}

TEST_F(ReceiverTest, TaskThatGivesUpEndsWithEot)
{
    reg.Then(TTrigger::Selection, Ack)
        .Then(TTrigger::Frame, Ack)
        .Then(TTrigger::Eot, Enq)
        .Then(TTrigger::Ack, BadFrame('0', "0000"));
    TScriptTask task(1, {"/99-00/"}, true);
    // The first refusal is already the last, so the bad frame is answered with EOT and not with
    // NAK.
    task.GiveUpAfterRefusals = 1;
    TReceiver rx(job, link);
    Run(rx, task);
    EXPECT_EQ(rx.State(), psFailed);
    EXPECT_EQ(reg.Transcript().Texts().back(), "TX <EOT>");
    // Giving up is the task's decision, so the machine fails without setting an error code.
    EXPECT_FALSE(job.ErrorState.HasError());
}

TEST_F(ReceiverTest, SilenceAfterTheAckOfTheEnqFailsAfterEightSeconds)
{
    reg.Then(TTrigger::Selection, Ack).Then(TTrigger::Frame, Ack).Then(TTrigger::Eot, Enq);
    TScriptTask task(1, {"/99-00/"}, true);
    TReceiver rx(job, link);
    Run(rx, task);
    std::vector<std::int64_t> acks = TimesOf("TX <ACK>");
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(job.ErrorState.Code, 0x2300);
    // The ACK's time is relative to start, so start is subtracted from the clock as well before
    // the two are compared.
    EXPECT_NEAR(static_cast<double>(clock.Now() - start - acks[0]), 8000.0, 400.0);
}

TEST_F(ReceiverTest, SeveralMessagesAdvanceTheSequence)
{
    // Three messages in one read: each has to carry the sequence the receiver expects next, or it
    // would not reach Taken.
    reg.AnswerRead({"A", "B", "C"});
    TScriptTask task(1, {"/20-00/"}, true);
    TReceiver rx(job, link);
    Run(rx, task);
    EXPECT_EQ(rx.State(), psDone);
    EXPECT_EQ(task.Taken, (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(ReceiverTest, EveryRequestIsAcknowledgedBeforeTheLineTurns)
{
    // Two Frame steps come before the Eot step, because both requests are sent and acknowledged
    // before the PC hands over the line.
    reg.Then(TTrigger::Selection, Ack)
        .Then(TTrigger::Frame, Ack)
        .Then(TTrigger::Frame, Ack)
        .Then(TTrigger::Eot, Enq)
        .Then(TTrigger::Ack, RegisterFrame('0', "X"))
        .Then(TTrigger::Ack, Eot);
    TScriptTask task(1, {"/20-00/A", "/20-00/B"}, true);
    TReceiver rx(job, link);
    Run(rx, task);
    EXPECT_EQ(rx.State(), psDone) << reg.Transcript().Dump();
    EXPECT_EQ(task.Taken, std::vector<std::string>{"X"});
    std::vector<std::string> texts = reg.Transcript().Texts();
    // Both requests carry the digit 0, unlike the transmitter's blocks, whose digit goes from 0 to
    // 1.
    std::string first = "TX <STX>0/20-00/A" + CheckSum("0/20-00/A").Str() + "<CR>";
    auto at = std::find(texts.begin(), texts.end(), first);
    // If the first request is missing, at equals end and the distance is 0, so the test stops here
    // before it builds a range of five entries.
    ASSERT_GE(texts.end() - at, 5) << reg.Transcript().Dump();
    EXPECT_EQ(std::vector<std::string>(at, at + 5),
              (std::vector<std::string>{first, "RX <ACK>",
                                        "TX <STX>0/20-00/B" + CheckSum("0/20-00/B").Str() + "<CR>",
                                        "RX <ACK>", "TX <EOT>"}));
}

TEST_F(TransmitterTest, TwoNaksOfTheSelectionShowTheCounter)
{
    reg.Then(TTrigger::Selection, Nak)
        .Then(TTrigger::Selection, Nak)
        .Then(TTrigger::Selection, Ack)
        .Then(TTrigger::Frame, Ack);
    TScriptTask task(1, {"/91-00/"}, false);
    TTransmitter tx(job, link);
    Run(tx, task);
    EXPECT_EQ(tx.State(), psDone);
    EXPECT_TRUE(task.Succeeded);
    EXPECT_EQ(tx.Counter(), 2);
    tx.Done();
    ASSERT_FALSE(display.Lines.empty());
    EXPECT_EQ(display.Lines.back().Text, "2");
    std::vector<std::int64_t> selections = TimesOf("TX <EOT><EOT><EOT>000001<ENQ>");
    ASSERT_EQ(selections.size(), 3u);
    // If the register answers 5 ms after a sending, as in the complete read, the pauses after the
    // NAKs are 300 ms and then 800 ms.
    EXPECT_NEAR(static_cast<double>(selections[1] - selections[0]), 305.0, 10.0);
    EXPECT_NEAR(static_cast<double>(selections[2] - selections[1]), 805.0, 10.0);
}

TEST_F(TransmitterTest, BlocksAreSentEachAfterAnAck)
{
    reg.AcceptBlocks(2);
    TScriptTask task(1, {"/10-00/A", "/10-00/B"}, false);
    TTransmitter tx(job, link);
    Run(tx, task);
    tx.Done();
    EXPECT_EQ(tx.State(), psDone);
    std::vector<std::string> texts = reg.Transcript().Texts();
    // Guards the step back of nine entries from the end.
    ASSERT_GE(texts.size(), 9u);
    std::vector<std::string> tail(texts.end() - 9, texts.end());
    // The first EOT ends the transfer during Run; the second is the closing one that Done sends.
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "TX <STX>0/10-00/A" + CheckSum("0/10-00/A").Str() + "<CR>", "RX <ACK>",
                        "TX <STX>1/10-00/B" + CheckSum("1/10-00/B").Str() + "<CR>", "RX <ACK>", "TX <EOT>",
                        "TX <EOT>", "RTS off", "DTR off", "DSR off"}))
        << reg.Transcript().Dump();
}

TEST_F(TransmitterTest, DoneSendsTheClosingEotAndWaits)
{
    reg.AcceptBlocks(1);
    TScriptTask task(1, {"/91-00/"}, false);
    TTransmitter tx(job, link);
    Run(tx, task);
    std::int64_t end = clock.Now();
    // Clearing the transcript after Run leaves only what Done does, and the times below count from
    // end instead of start.
    reg.Transcript().Clear();
    tx.Done();
    ExpectTranscript(reg.Transcript(),
                     {{200, "TX <EOT>"}, {350, "RTS off"}, {450, "DTR off"}, {450, "DSR off"}}, 5, end);
    // The lines are down after 450 ms and Done waits another 1000 ms, so 1450 ms pass in all.
    EXPECT_EQ(clock.Now() - end, 1450);
}

// One combination of the flags and the complete transcript that Done should leave for it.
struct TEndFlags {
    bool dropDtr;
    bool dropRts;
    std::vector<std::string> after;
};

class TransmitterEndFlagsTest : public MachineFixture, public ::testing::WithParamInterface<TEndFlags> {};

TEST_P(TransmitterEndFlagsTest, DoneDropsOnlyTheFlaggedLines)
{
    reg.AcceptBlocks(1);
    TScriptTask task(1, {"/91-00/"}, false);
    TTransmitter tx(job, link);
    Run(tx, task);
    // The flags are set after the transfer, so they need to be in place only when Done runs.
    tx.SetDropAtEnd(GetParam().dropDtr, GetParam().dropRts);
    reg.Transcript().Clear();
    tx.Done();
    EXPECT_EQ(reg.Transcript().Texts(), GetParam().after);
}

// DSR off appears exactly where DTR is dropped, because the register's DSR follows DTR. The
// closing EOT is sent in all four cases.
INSTANTIATE_TEST_SUITE_P(
    Flags, TransmitterEndFlagsTest,
    ::testing::Values(TEndFlags{false, false, {"TX <EOT>"}}, TEndFlags{false, true, {"TX <EOT>", "RTS off"}},
                      TEndFlags{true, false, {"TX <EOT>", "DTR off", "DSR off"}},
                      TEndFlags{true, true, {"TX <EOT>", "RTS off", "DTR off", "DSR off"}}));

TEST_F(TransmitterTest, UnacknowledgedBlockIsRepeatedUntilStopped)
{
    reg.Then(TTrigger::Selection, Ack);
    TScriptTask task(1, {"/30-00/"}, false);
    TTransmitter tx(job, link);
    // The machine does not finish by itself here, so the run needs a limit. The five gaps below
    // add up to 27550, which leaves room for six sendings within 40000.
    Run(tx, task, 40000);
    EXPECT_FALSE(tx.IsDone());
    std::string block = "TX <STX>0/30-00/" + CheckSum("0/30-00/").Str() + "<CR>";
    std::vector<std::int64_t> sent = TimesOf(block);
    ASSERT_GE(sent.size(), 6u) << reg.Transcript().Dump();
    // Entry i is the time from sending i to sending i + 1, so five gaps need the six sendings
    // asserted above.
    const double gaps[] = {5800, 6500, 5250, 5000, 5000};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(static_cast<double>(sent[i + 1] - sent[i]), gaps[i], 360.0) << "repetition " << i + 1;

    // The notice comes once, before the third repetition.
    std::string first = job.FromLatin2Chars("************************** Kasa przesta\x88"
                                            "a odpowiada\x86 **************************")
                            .Str();
    std::vector<std::int64_t> notice = display.TimesOf(first);
    ASSERT_EQ(notice.size(), 1u);
    // The display's times are absolute, so start is subtracted to match the sendings. Entry 0 is
    // the first sending, which makes sent[2] the second repetition and sent[3] the third.
    EXPECT_GT(notice[0] - start, sent[2]);
    EXPECT_LE(notice[0] - start, sent[3]);
    // The notice is a block of four lines, each 79 characters wide, and the last is all asterisks.
    ASSERT_EQ(display.Lines.size(), 4u);
    for (const auto& line : display.Lines)
        EXPECT_EQ(line.Text.size(), 79u);
    EXPECT_EQ(display.Lines[3].Text, std::string(79, '*'));
    EXPECT_FALSE(job.ErrorState.HasError());
}

TEST_F(TransmitterTest, PlusModeGivesUpAfterTheThirdSending)
{
    // In this mode an unanswered block ends in an error instead of being repeated without end.
    job.PlusMode = true;
    reg.Then(TTrigger::Selection, Ack);
    TScriptTask task(1, {"/30-00/"}, false);
    TTransmitter tx(job, link);
    Run(tx, task);
    std::string block = "TX <STX>0/30-00/" + CheckSum("0/30-00/").Str() + "<CR>";
    std::vector<std::int64_t> sent = TimesOf(block);
    ASSERT_EQ(sent.size(), 3u) << reg.Transcript().Dump();
    EXPECT_NEAR(static_cast<double>(sent[1] - sent[0]), 5300.0, 360.0);
    EXPECT_NEAR(static_cast<double>(sent[2] - sent[1]), 5800.0, 360.0);
    // After the third sending the machine waits about 5000 ms more before it fails.
    EXPECT_NEAR(static_cast<double>(clock.Now() - start - sent[2]), 5000.0, 360.0);
    EXPECT_EQ(tx.State(), psFailed);
    EXPECT_EQ(job.ErrorState.Code, 0x2301);
    EXPECT_TRUE(display.Lines.size() <= 1u); // at most the error line, no notice
}

TEST_F(TransmitterTest, EmptyBlockEndsWithEotAndNoCode)
{
    reg.Then(TTrigger::Selection, Ack);
    // The task has no block to offer, so there is nothing to send once the selection is
    // acknowledged. The transfer fails, but no error code is set.
    TScriptTask task(1, {}, false);
    TTransmitter tx(job, link);
    Run(tx, task);
    EXPECT_EQ(tx.State(), psFailed);
    EXPECT_TRUE(task.Failed);
    EXPECT_FALSE(job.ErrorState.HasError());
    EXPECT_EQ(reg.Transcript().Texts().back(), "TX <EOT>");
}

TEST(ProtocolMachine, InitWithoutATaskFails)
{
    // Built without the fixture, as no register is needed: Init has to refuse the null task and
    // leave the line inactive.
    TVirtualClock clock;
    TNullDisplay display;
    TJobContext job(display, clock);
    TLink link(job);
    TTransmitter tx(job, link);
    EXPECT_FALSE(tx.Init(nullptr));
    EXPECT_FALSE(tx.LineActive());
}

} // namespace
} // namespace vartoki::testing
