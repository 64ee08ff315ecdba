#pragma once
// The line discipline of one exchange: handshake, selection, acknowledgements,
// time-outs and repetitions. TTransmitter only sends; TReceiver sends its
// requests, then turns the line and receives.

#include <cstdint>

#include "base/ShortStr.h"

namespace vartoki {

class TLink;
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

// Waits of the ER-A457P, ms.
constexpr std::uint16_t RetryDelays[5] = {0, 300, 800, 1500, 250};

class TProtocolMachine {
public:
    explicit TProtocolMachine(TLink& link) : link(link) {}
    virtual ~TProtocolMachine() = default;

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
    void Fail(std::uint16_t code, bool statusCheck = false);
    void RepeatBlock(std::uint8_t timeout);

    TLink& link;
};

class TTransmitter final : public TProtocolMachine {
public:
    using TProtocolMachine::TProtocolMachine;
    void Step() override;
    void Done() override;
};

class TReceiver final : public TProtocolMachine {
public:
    using TProtocolMachine::TProtocolMachine;
    void Step() override;
    void Done() override;
};

}  // namespace vartoki
