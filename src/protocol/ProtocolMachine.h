#pragma once
// The line discipline of one exchange: handshake, selection, acknowledgements,
// time-outs and repetitions. TTransmitter only sends; TReceiver sends its
// requests, then turns the line and receives.
//
// Life of a machine: constructed, Init with its task (psAwaitDsr), Step until
// IsDone, then Done, which releases the control lines; the owner frees it.
// A Step blocks for at most one serial read (350 ms) plus the waits below.

#include <cstdint>

#include "base/ShortStr.h"

namespace vartoki {

class TLink;
class TJobContext;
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
// While DSR is awaited the line is polled at this pace instead of spinning.
constexpr std::uint16_t DsrPollMs = 10;

// Error codes of the machines.
constexpr std::uint16_t ErrNoDsr = 0x1001;
constexpr std::uint16_t ErrNoSelectAnswer = 0x1002;
constexpr std::uint16_t ErrRegisterRefused = 0x2000;
constexpr std::uint16_t ErrTransmission = 0x2300;
constexpr std::uint16_t ErrPaperOut = 0x2301;

class TProtocolMachine {
  public:
    explicit TProtocolMachine(TLink& link) : link(link) {}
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

    std::int32_t counter = 0;
    bool lineActive = false;
    bool handled = false;
    IProtocolTask* task = nullptr;
    std::uint8_t state = psAwaitDsr;
    std::uint8_t retries = 0;
    bool last = false;
    TShortStr block;
    bool dropDtrAtEnd = true;
    bool dropRtsAtEnd = true;
    bool dropDtrAtStart = true;
    bool dropRtsAtStart = true;

  protected:
    // The common part of Step; sets handled when it dealt with the state.
    void CommonStep();
    // Records the code, fails the machine and finishes the task as failed.
    void Fail(std::uint16_t code, bool statusCheck = false);
    // Waits RetryDelays[retries], sends block again, counts it, restarts the time-out.
    void RepeatBlock(std::uint8_t timeout);
    // After the third sending fails with code, else repeats the block.
    void RepeatOrFail(std::uint16_t code, std::uint8_t timeout);
    // psSelecting of both machines; only the transmitter counts unexpected answers.
    void StepSelecting(bool countUnexpected);
    // The task's next block after an ACK: sent, or an empty one ends the exchange with EOT.
    void SendNextBlock();
    // Drops RTS and DTR as the end flags say.
    void ReleaseLines();
    void ShowCounter();
    void Wait(std::uint16_t ms);
    TJobContext& Job();

    TLink& link;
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
    bool BlockIs(char c) const { return block.Length() == 1 && block[0] == c; }
};

} // namespace vartoki
