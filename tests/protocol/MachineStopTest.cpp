// After the operator's stop the run loop steps the machine no more, and Done
// still releases the line as the register expects, with all its waits: the
// transmitter's closing EOT after 200 ms, RTS 150 ms later, DTR 100 ms after
// it and the pause of 1000 ms at the end; the receiver's RTS at once, DTR
// 100 ms later and the same pause. A second stop ends those waits at once.

#include <functional>
#include <vector>

#include "MachineFixture.h"

namespace vartoki::testing {
namespace {

// The job's clock over the register's virtual one: it presses the stop again at
// the times given, also in the middle of a sleep.
class TSecondStopClock final : public IClock {
  public:
    TSecondStopClock(TVirtualClock& inner, TKSVDisplay& display) : inner(inner), display(display) {}

    std::int32_t TickCount() override { return inner.TickCount(); }
    void Sleep(std::uint32_t ms) override
    {
        const std::int64_t end = inner.Now() + ms;
        if (PressAtMs >= 0 && PressAtMs <= end && inner.Now() < PressAtMs) {
            inner.Advance(PressAtMs - inner.Now());
            display.RequestStop();
            PressAtMs = -1;
        }
        inner.Advance(end - inner.Now());
    }

    std::int64_t PressAtMs = -1;

  private:
    TVirtualClock& inner;
    TKSVDisplay& display;
};

class MachineStop : public ::testing::Test {
  protected:
    MachineStop() : display(clock), jobClock(clock, display), job(display, jobClock), reg(clock), link(job)
    {
        job.PortOpener = reg.Opener();
    }
    void SetUp() override
    {
        ASSERT_TRUE(link.LinkOpen(1, 0, 0, 19200));
        display.BeginRun();
    }
    void TearDown() override { link.LinkClose(); }

    // Steps the machine until it is in the state (or done, or 30 s have passed); false when it never was.
    bool StepUntil(TProtocolMachine& m, IProtocolTask& task, TMachineState state)
    {
        const std::int64_t start = clock.Now();
        if (!m.Init(&task)) return false;
        while (m.State() != state && !m.IsDone() && clock.Now() - start < 30000)
            m.Step();
        return m.State() == state;
    }

    TVirtualClock clock;
    TRecordingDisplay display;
    TSecondStopClock jobClock;
    TJobContext job;
    TScriptedRegister reg;
    TLink link;
};

// What Done does after a stop, from the moment it begins; DSR follows DTR where it was on.
std::vector<TTimedText> Release(bool transmitter, bool dsrOn)
{
    std::vector<TTimedText> out;
    std::int64_t rtsAt = 0;
    if (transmitter) {
        out.push_back({200, "TX <EOT>"});
        rtsAt = 350;
    }
    out.push_back({rtsAt, "RTS off"});
    out.push_back({rtsAt + 100, "DTR off"});
    if (dsrOn) out.push_back({rtsAt + 100, "DSR off"});
    return out;
}

struct TStopCase {
    const char* Name;
    bool Transmitter;
    TMachineState StopIn;
    bool DsrOn;
    std::function<void(TScriptedRegister&)> Script;
};

void NoAnswer(TScriptedRegister&) {}

const TStopCase StopCases[] = {
    {"TransmitterAwaitingDsr", true, psAwaitDsr, false, [](TScriptedRegister& r) { r.DsrNever = true; }},
    {"TransmitterSelect", true, psSelect, true, NoAnswer},
    {"TransmitterSelecting", true, psSelecting, true, NoAnswer},
    {"TransmitterAwaitingAck", true, psAwaitAck, true,
     [](TScriptedRegister& r) { r.Then(TTrigger::Selection, Ack); }},
    {"TransmitterDone", true, psDone, true, [](TScriptedRegister& r) { r.AcceptBlocks(1); }},
    {"TransmitterFailed", true, psFailed, false, [](TScriptedRegister& r) { r.DsrNever = true; }},
    {"ReceiverAwaitingDsr", false, psAwaitDsr, false, [](TScriptedRegister& r) { r.DsrNever = true; }},
    {"ReceiverSelect", false, psSelect, true, NoAnswer},
    {"ReceiverSelecting", false, psSelecting, true, NoAnswer},
    {"ReceiverAwaitingAck", false, psAwaitAck, true,
     [](TScriptedRegister& r) { r.Then(TTrigger::Selection, Ack); }},
    {"ReceiverAwaitingEnq", false, psAwaitEnq, true,
     [](TScriptedRegister& r) { r.Then(TTrigger::Selection, Ack).Then(TTrigger::Frame, Ack); }},
    {"ReceiverAwaitingMessage", false, psAwaitMessage, true,
     [](TScriptedRegister& r) {
         r.Then(TTrigger::Selection, Ack).Then(TTrigger::Frame, Ack).Then(TTrigger::Eot, Enq);
     }},
    {"ReceiverReceiving", false, psReceiving, true,
     [](TScriptedRegister& r) {
         r.Then(TTrigger::Selection, Ack)
             .Then(TTrigger::Frame, Ack)
             .Then(TTrigger::Eot, Enq)
             .Then(TTrigger::Ack, "\x02"
                                  "000");
     }},
    {"ReceiverAwaitingRepeat", false, psAwaitRepeat, true,
     [](TScriptedRegister& r) {
         r.Then(TTrigger::Selection, Ack)
             .Then(TTrigger::Frame, Ack)
             .Then(TTrigger::Eot, Enq)
             .Then(TTrigger::Ack, BadFrame('0', "0000"));
     }},
    {"ReceiverDone", false, psDone, true, [](TScriptedRegister& r) { r.AnswerRead({"0000"}); }},
};

class MachineStopIn : public MachineStop, public ::testing::WithParamInterface<TStopCase> {};

TEST_P(MachineStopIn, DoneReleasesTheLineWithItsWaits)
{
    const TStopCase& c = GetParam();
    c.Script(reg);
    TScriptTask task(1, {"/99-00/"}, !c.Transmitter);
    TTransmitter tx(job, link);
    TReceiver rx(job, link);
    TProtocolMachine& machine = c.Transmitter ? static_cast<TProtocolMachine&>(tx) : rx;
    ASSERT_TRUE(StepUntil(machine, task, c.StopIn)) << reg.Transcript().Dump();

    display.RequestStop();
    reg.Transcript().Clear();
    const std::int64_t stoppedAt = clock.Now();
    machine.Done();
    ExpectTranscript(reg.Transcript(), Release(c.Transmitter, c.DsrOn), 0, stoppedAt);
    EXPECT_EQ(clock.Now() - stoppedAt, c.Transmitter ? 1450 : 1100);
    EXPECT_FALSE(machine.LineActive());
}

INSTANTIATE_TEST_SUITE_P(States, MachineStopIn, ::testing::ValuesIn(StopCases),
                         [](const ::testing::TestParamInfo<TStopCase>& info) { return info.param.Name; });

// A second stop cuts the release short within one look at the stop (20 ms): the
// lines still drop, without the waits.
TEST_F(MachineStop, SecondStopEndsTheReleaseAtOnce)
{
    struct TCase {
        bool Transmitter;
        std::int64_t SecondAfterMs; // after the first stop; 0: before Done begins
        std::vector<TTimedText> Expected;
        std::int64_t EndsByMs;
    };
    const TCase cases[] = {
        {true, 0, {{0, "TX <EOT>"}, {0, "RTS off"}, {0, "DTR off"}, {0, "DSR off"}}, 0},
        {true, 100, {{100, "TX <EOT>"}, {100, "RTS off"}, {100, "DTR off"}, {100, "DSR off"}}, 100},
        {true, 250, {{200, "TX <EOT>"}, {260, "RTS off"}, {260, "DTR off"}, {260, "DSR off"}}, 260},
        {true, 700, {{200, "TX <EOT>"}, {350, "RTS off"}, {450, "DTR off"}, {450, "DSR off"}}, 710},
        {false, 50, {{0, "RTS off"}, {60, "DTR off"}, {60, "DSR off"}}, 60},
        {false, 400, {{0, "RTS off"}, {100, "DTR off"}, {100, "DSR off"}}, 400},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE((c.Transmitter ? "transmitter, second stop after " : "receiver, second stop after ") +
                     std::to_string(c.SecondAfterMs) + " ms");
        display.BeginRun();
        reg.Then(TTrigger::Selection, Ack);
        TScriptTask task(1, {"/99-00/"}, !c.Transmitter);
        TTransmitter tx(job, link);
        TReceiver rx(job, link);
        TProtocolMachine& machine = c.Transmitter ? static_cast<TProtocolMachine&>(tx) : rx;
        ASSERT_TRUE(StepUntil(machine, task, psAwaitAck)) << reg.Transcript().Dump();

        display.RequestStop();
        reg.Transcript().Clear();
        const std::int64_t stoppedAt = clock.Now();
        if (c.SecondAfterMs == 0)
            display.RequestStop();
        else
            jobClock.PressAtMs = stoppedAt + c.SecondAfterMs;
        machine.Done();
        EXPECT_TRUE(display.AbortAtOnce.load());
        ExpectTranscript(reg.Transcript(), c.Expected, 0, stoppedAt);
        EXPECT_EQ(clock.Now() - stoppedAt, c.EndsByMs);
    }
}

} // namespace
} // namespace vartoki::testing
