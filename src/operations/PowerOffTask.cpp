#include <vartoki/operations/PowerOffTask.h>

#include <vartoki/protocol/ProtocolMachine.h>

namespace vartoki {

bool TPowerOffTask::Init(std::int32_t addr, TParam& params)
{
    bool ok = TTask::Init(addr, params);
    StatusOnlyOnError();
    return ok;
}

void TPowerOffTask::Finish(bool ok)
{
    TTask::Finish(ok);
    // The register has switched off: its lines stay raised. A failed exchange
    // releases them as usual.
    if (ok && !IsFailed() && machine != nullptr) {
        machine->SetDropAtEnd(false, false);
    }
}

void TPowerOffTask::NextBlock(bool& last, TShortStr& block)
{
    SingleMessage(PowerOffCommand, last, block);
}

} // namespace vartoki
