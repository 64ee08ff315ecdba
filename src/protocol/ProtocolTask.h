#pragma once
// What a protocol machine asks of the task it runs (the operations implement it).

#include <vartoki/base/ShortStr.h>

namespace vartoki {

class TByteBuffer;
class TProtocolMachine;

class IProtocolTask {
  public:
    virtual ~IProtocolTask() = default;
    virtual void SetMachine(TProtocolMachine* machine) = 0;
    virtual TShortStr Select() = 0;
    // An empty block: the task has nothing to send and has failed.
    virtual void NextBlock(bool& last, TShortStr& block) = 0;
    // A complete message is in rx; true to acknowledge it.
    virtual bool TakeBlock(TByteBuffer& rx) = 0;
    virtual void Finish(bool ok) = 0;
    virtual bool IsFailed() const = 0;
};

} // namespace vartoki
