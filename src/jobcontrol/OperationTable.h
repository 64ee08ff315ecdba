#pragma once
// The operations of /X: the name in the title, the machine and the task of each.

#include <memory>

#include <vartoki/base/ShortStr.h>

namespace vartoki {

class TJobContext;
class TLink;
class TProtocolMachine;
class TTask;

enum class TMachineKind { None, Transmitter, Receiver };

using TTaskMaker = std::unique_ptr<TTask> (*)(TJobContext& job, TLink& link);

struct TOperation {
    char Letter;
    const char* Name; // CP852
    TMachineKind Machine;
    TTaskMaker MakeTask; // null for the status-only operation
};

// The entry of a /X letter; null for a letter without one.
const TOperation* FindOperation(char letter);
// " Transmisja - " + name + " - proszę czekać..." in the job's standard.
TShortStr OperationTitle(const TJobContext& job, const TOperation& op);
// Null for TMachineKind::None.
std::unique_ptr<TProtocolMachine> MakeMachine(TMachineKind kind, TJobContext& job, TLink& link);

} // namespace vartoki
