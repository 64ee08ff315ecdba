#pragma once
// The line discipline of one exchange: handshake, selection, acknowledgements,
// time-outs and repetitions. TTransmitter only sends; TReceiver sends its
// requests, then turns the line and receives.
//
// Life of a machine: constructed, Init with its task (psAwaitDsr), Step until
// IsDone, then Done, which releases the control lines; the owner frees it.
// A Step blocks for at most one serial read (350 ms) plus the waits below;
// every wait of a Step ends early when the operator asks to stop. The waits of
// Done go on after a stop, so the line is released as the register expects
// (1450 ms at most); a second stop ends them at once.

#include <cstdint>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/base/ShortStr.h>

namespace vartoki {

class TLink;
class TJobContext;
class IJobErrors;
class IProtocolTask;

enum TMachineState : std::uint8_t {
    psFailed = 1,
    psSelecting = 2,
    psAwaitMessage = 3,
    psAwaitRepeat = 4,
    psReceiving = 5,
    psAwaitAck = 6,
    psAwaitDsr = 7,
    psDone = 8,
    psSelect = 9,
    psAwaitEnq = 10
};

// Wait before a repetition, ms, by the number of sendings so far.
constexpr std::uint16_t RetryDelays[5] = {0, 300, 800, 1500, 250};

// Waits of the ER-A457P around the handshake, ms.
constexpr std::uint16_t WaitBeforeDtr = 200;      // Init: lines dropped, DTR not yet raised
constexpr std::uint16_t WaitBeforeSelect = 300;   // psSelect: before the selection goes out
constexpr std::uint16_t WaitBeforeFinalEot = 200; // transmitter Done
constexpr std::uint16_t WaitAfterFinalEot = 150;  // transmitter Done
constexpr std::uint16_t WaitRtsToDtr = 100;       // Done: RTS dropped, DTR not yet
constexpr std::uint16_t WaitAtEnd = 1000;         // Done: the very end
constexpr std::uint16_t WaitBeforeTurn = 100;     // receiver: before its EOT and its ACK of the ENQ
// While DSR is awaited: the longest wait for a line change, the pace of the polls
// where the line cannot report its changes.
constexpr std::uint16_t DsrPollMs = 10;

// Error codes of the machines.

class TProtocolMachine {
  public:
    // The job whose exchange this is (its texts, PlusMode, its error state) and its line.
    TProtocolMachine(TJobContext& job, TLink& link);
    virtual ~TProtocolMachine() = default;
    TProtocolMachine(const TProtocolMachine&) = delete;
    TProtocolMachine& operator=(const TProtocolMachine&) = delete;

    // False without a task; otherwise links the task and starts the handshake.
    virtual bool Init(IProtocolTask* task);
    virtual void Step() = 0;
    virtual bool IsFailed() const { return state == psFailed; }
    virtual bool IsDone() const { return state == psDone || state == psFailed; }
    // Ends the exchange: releases the lines (the object is freed by its owner).
    virtual void Done() = 0;

    TMachineState State() const { return state; }
    // Unexpected answers met by the transmitter; shown by Done when not 0.
    std::int32_t Counter() const { return counter; }
    // The control lines are in use until Done releases them.
    bool LineActive() const { return lineActive; }
    // Which lines Done drops; both by default (a powered-off register keeps them raised).
    void SetDropAtEnd(bool dtr, bool rts)
    {
        dropDtrAtEnd = dtr;
        dropRtsAtEnd = rts;
    }
    bool DropDtrAtEnd() const { return dropDtrAtEnd; }
    bool DropRtsAtEnd() const { return dropRtsAtEnd; }

  protected:
    // The common part of Step; true when it dealt with the state.
    bool CommonStep();
    void Become(TMachineState next) { state = next; }
    // Ends the exchange well: psDone, the task finished with success.
    void Succeed();
    // Records the code, fails the machine and finishes the task as failed.
    void Fail(std::uint16_t code, bool statusCheck = false);
    // The exchange ends without a code of the machine's own (EOT already sent).
    void GiveUp();
    // psSelecting of both machines; only the transmitter counts unexpected answers.
    void StepSelecting(bool countUnexpected);
    // The task's next block after an ACK: sent, or an empty one ends the exchange with EOT.
    void SendNextBlock();
    // Waits RetryDelays[retries], sends block again, counts it, restarts the time-out.
    void RepeatBlock(std::uint8_t timeout);
    // After the third sending fails with code, else repeats the block.
    void RepeatOrFail(std::uint16_t code, std::uint8_t timeout);
    // Sends the block kept for repetition as it stands.
    void ResendBlock();
    // Times the current block (or the receiver's EOT) has been sent.
    std::uint8_t Retries() const { return retries; }
    void SetRetries(std::uint8_t n) { retries = n; }
    // The block in hand is the task's last one.
    bool IsLast() const { return last; }
    void CountUnexpected() { ++counter; }
    // The one-byte marker kept as the block: the byte sent last (EOT, ACK) or STX for a message.
    void MarkBlock(char c) { block.Assign(std::string_view(&c, 1)); }
    bool BlockIs(char c) const { return block.Length() == 1 && block[0] == c; }
    // Drops RTS and DTR as the end flags say; the lines are then no longer in use.
    void ReleaseLines();
    void ShowCounter();
    // The job's stoppable sleep. False when the operator's stop cut it short: the
    // step then sends nothing more and the run loop ends the exchange.
    bool Wait(std::uint16_t ms);
    // A wait of Done: only a second stop cuts it short.
    void ReleaseWait(std::uint16_t ms);
    TJobContext& Job() { return job; }
    IProtocolTask& Task() { return *task; }

    TLink& link;

  private:
    TJobContext& job;
    IJobErrors& errors;
    std::int32_t counter = 0;
    bool lineActive = false;
    IProtocolTask* task = nullptr;
    TMachineState state = psAwaitDsr;
    std::uint8_t retries = 0;
    bool last = false;
    TShortStr block;
    bool dropDtrAtEnd = true;
    bool dropRtsAtEnd = true;
    bool dropDtrAtStart = true;
    bool dropRtsAtStart = true;
};

class TTransmitter final : public TProtocolMachine {
  public:
    using TProtocolMachine::TProtocolMachine;
    void Step() override;
    void Done() override;

  private:
    void StepAwaitAck();
    // The register stopped acknowledging without PlusMode: repeat until it answers.
    void PaperOut();
};

class TReceiver final : public TProtocolMachine {
  public:
    using TProtocolMachine::TProtocolMachine;
    void Step() override;
    void Done() override;

  private:
    void StepAwaitAck();
    void StepAwaitEnq();
    void StepAwaitMessage();
    void StepReceiving();
    void StepAwaitRepeat();
    // A message of the register did not come, or not whole, in time.
    void FailTimedOut();
};

} // namespace vartoki
