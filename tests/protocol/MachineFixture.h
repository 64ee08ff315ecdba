/*
 * Supplies the common ground for the machine tests: a task with fixed texts, an exact transcript
 * comparison and a fixture that joins clock, display, job, register and link. SetUp opens the link
 * and clears the transcript, Run initialises a machine with its task and steps it, and the test
 * then inspects the machine, task, job and transcript. Time passes only on the shared virtual
 * clock. Run does not call Done on the machine, so a test that needs the closing line changes
 * calls it afterwards.
 */
#pragma once
// A protocol machine on a link to a scripted register, on the virtual clock.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/RecordingDisplay.h"
#include "support/ScriptedRegister.h"
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/ByteBuffer.h>
#include <vartoki/link/Link.h>
#include <vartoki/protocol/EcrMessage.h>
#include <vartoki/protocol/ProtocolMachine.h>
#include <vartoki/protocol/ProtocolTask.h>

namespace vartoki::testing {

// A task that sends fixed texts and takes every good message.
class TScriptTask final : public IProtocolTask {
  public:
    TScriptTask(std::int32_t address, std::vector<std::string> texts, bool reads)
        : address(address), texts(std::move(texts)), reads(reads)
    {
    }

    void SetMachine(TProtocolMachine* m) override { Machine = m; }
    TShortStr Select() override
    {
        ++Selections;
        return message.SelectSequence(address);
    }
    void NextBlock(bool& last, TShortStr& block) override
    {
        block.Clear();
        // With no text left the block stays empty and last keeps the caller's value; the machine
        // has to treat the empty block as the end.
        if (next >= texts.size()) return;
        message.BeginMessage();
        message.AddText(TShortStr(texts[next++]));
        block = message.EndMessage();
        last = next == texts.size();
        // A reading task restarts the sequence after each request, so two requests both carry 0
        // and the first answer is expected with 0. A sending task counts on: 0, then 1.
        if (reads)
            message.ResetSeq();
        else
            message.NextSeq();
    }
    bool TakeBlock(TByteBuffer& rx) override
    {
        // After a good check rx holds the bare text, which is what Taken collects. A refused
        // message leaves the sequence unchanged, so its repeat is judged by the same number.
        if (!message.CheckMessage(rx)) {
            ++Refused;
            // Zero means the task never gives up by itself.
            if (GiveUpAfterRefusals != 0 && Refused >= GiveUpAfterRefusals) Failed = true;
            return false;
        }
        Taken.push_back(std::string(rx.View()));
        message.NextSeq();
        return true;
    }
    void Finish(bool ok) override
    {
        ++Finishes;
        if (!ok) Failed = true;
        // Failed is sticky: a later Finish(true) cannot turn the run into a success.
        Succeeded = ok && !Failed;
    }
    bool IsFailed() const override { return Failed; }

    TProtocolMachine* Machine = nullptr;
    TEcrMessage message;
    std::vector<std::string> Taken;
    int Refused = 0;
    int GiveUpAfterRefusals = 0;
    int Selections = 0;
    int Finishes = 0;
    bool Failed = false;
    bool Succeeded = false;

  private:
    std::int32_t address;
    std::vector<std::string> texts;
    bool reads;
    std::size_t next = 0;
};

struct TTimedText {
    std::int64_t TimeMs;
    std::string Text;
};

// The transcript must be exactly these events, each within toleranceMs of its time.
// Times are relative to originMs.
inline void ExpectTranscript(const TTranscriptTrace& actual, const std::vector<TTimedText>& expected,
                             std::int64_t toleranceMs, std::int64_t originMs = 0)
{
    const auto& events = actual.Events();
    // Must stop here on a mismatch, since the loop indexes events by the expected count.
    ASSERT_EQ(events.size(), expected.size()) << actual.Dump();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i].Text(), expected[i].Text) << "event " << i << "\n" << actual.Dump();
        EXPECT_NEAR(static_cast<double>(events[i].TimeMs), static_cast<double>(expected[i].TimeMs + originMs),
                    static_cast<double>(toleranceMs))
            << "event " << i << " " << expected[i].Text << "\n"
            << actual.Dump();
    }
}

class MachineFixture : public ::testing::Test {
  protected:
    MachineFixture() : display(clock), job(display, clock), reg(clock), link(job)
    {
        job.PortOpener = reg.Opener();
        job.ModelIndex = 7;
    }

    void SetUp() override
    {
        ASSERT_TRUE(link.LinkOpen(1, 0, 0, 19200));
        // Opening the link may leave events behind; tests count from here.
        reg.Transcript().Clear();
    }
    void TearDown() override { link.LinkClose(); }

    // Steps the machine until it is done or the virtual time limit passes.
    void Run(TProtocolMachine& m, IProtocolTask& task, std::int64_t limitMs = 60000)
    {
        start = clock.Now();
        ASSERT_TRUE(m.Init(&task));
        // Reaching the limit is not reported as a failure, so callers check State or IsDone.
        while (!m.IsDone() && clock.Now() - start < limitMs)
            m.Step();
    }
    // Times of a transcript event relative to the start of Run.
    std::vector<std::int64_t> TimesOf(const std::string& text) const
    {
        std::vector<std::int64_t> out;
        for (std::int64_t t : reg.Transcript().TimesOf(text))
            out.push_back(t - start);
        return out;
    }

    // Members are built in this order and each takes references to earlier ones.
    TVirtualClock clock;
    TRecordingDisplay display;
    TJobContext job;
    TScriptedRegister reg;
    TLink link;
    std::int64_t start = 0;
};

} // namespace vartoki::testing
