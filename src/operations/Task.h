#pragma once
// The base of every operation: states, slots and the contract with a machine.

#include <cstdint>

#include <vartoki/base/ShortStr.h>
#include <vartoki/protocol/EcrMessage.h>
#include <vartoki/protocol/ProtocolTask.h>

namespace vartoki {

class TJobContext;
class TParam;
class TLink;
class TByteBuffer;
class TProtocolMachine;

enum TTaskState : std::uint8_t { tsReady = 11, tsSucceeded = 12, tsFailed = 13, tsRunning = 14 };

class TTask : public IProtocolTask {
  public:
    TTask(TJobContext& job, TLink& link) : job(job), link(link) {}
    ~TTask() override = default;

    // state := tsFailed; keeps address and params; refuses numbers outside 0..999999 (0x13A2).
    virtual bool Init(std::int32_t address, TParam& params);
    virtual bool IsDone() const { return state == tsSucceeded || state == tsFailed; }
    bool IsFailed() const override { return state == tsFailed; }
    virtual void Done() {}
    void Finish(bool ok) override;
    TShortStr Select() override;
    void NextBlock(bool& last, TShortStr& block) override = 0;
    bool TakeBlock(TByteBuffer& rx) override;
    virtual void AfterRun() {}

    void SetMachine(TProtocolMachine* m) override { machine = m; }
    // Gives /U an empty value when it is absent.
    void StatusOnlyOnError();

    TParam* param = nullptr;
    TShortStr command;
    std::int32_t address = 0;
    std::uint8_t state = tsFailed;
    TProtocolMachine* machine = nullptr;
    TEcrMessage message;

  protected:
    // NextBlock of a one-message request: text framed as the last block, the sequence back at '0'.
    void SingleMessage(const TShortStr& text, bool& last, TShortStr& block);

    TJobContext& job;
    TLink& link;
};

} // namespace vartoki
