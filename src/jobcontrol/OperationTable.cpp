/*
 * Maps an operation letter to a constant entry that supplies the title text, the protocol machine
 * kind and the function that makes the task. The entry FindOperation returns feeds OperationTitle
 * and, through its Machine, MakeMachine. For 'S' there is neither machine nor task maker, so
 * callers must allow for null in both.
 */
#include <vartoki/jobcontrol/OperationTable.h>

#include <array>

#include <vartoki/jobstate/JobContext.h>
#include <vartoki/operations/Operations.h>
#include <vartoki/protocol/ProtocolMachine.h>
#include <vartoki/transfers/TransferFactory.h>

namespace vartoki {

namespace {

// Adapts the three-argument factory to the two-argument TTaskMaker signature the table stores.
std::unique_ptr<TTask> MakeDownTask(TJobContext& job, TLink& link)
{
    return CreateDownTask(job, link, job.Params);
}
std::unique_ptr<TTask> MakeUpTask(TJobContext& job, TLink& link)
{
    return CreateUpTask(job, link, job.Params);
}

// Literals are split after an escape because a following hex digit would join it: "\x88" "anie"
// unsplit would read as \x88a.
constexpr std::array<TOperation, 8> Operations = {{
    {'D',
     "Wysy\x88"
     "anie danych",
     TMachineKind::Transmitter, MakeDownTask},
    {'U', "Czytanie danych", TMachineKind::Receiver, MakeUpTask},
    {'F', "Czytanie konfiguracji kasy", TMachineKind::Receiver, MakeStdParamTask},
    {'J',
     "Zdalne wywo\x88"
     "anie raportu",
     TMachineKind::Transmitter, MakeReportTask},
    {'M',
     "Wysy\x88"
     "anie poczty",
     TMachineKind::Transmitter, MakeMailTask},
    {'O',
     "Wy\x88\xA5"
     "czanie kasy",
     TMachineKind::Transmitter, MakePowerOffTask},
    {'P',
     "Czytanie pami\xA9"
     "ci fiskalnej",
     TMachineKind::Receiver, MakeFiscalTask},
    {'S', "Czytam status", TMachineKind::None, nullptr},
}};

} // namespace

const TOperation* FindOperation(char letter)
{
    // The match is exact, so 'd' does not find 'D'.
    for (const TOperation& op : Operations)
        if (op.Letter == letter) return &op;
    return nullptr;
}

TShortStr OperationTitle(const TJobContext& job, const TOperation& op)
{
    TShortStr title(" Transmisja - ");
    title.Append(op.Name);
    title.Append(" - prosz\xA9 czeka\x86...");
    // Converted last, because both the name and the ending hold CP852 bytes.
    return job.FromLatin2Chars(title);
}

std::unique_ptr<TProtocolMachine> MakeMachine(TMachineKind kind, TJobContext& job, TLink& link)
{
    switch (kind) {
    case TMachineKind::Transmitter:
        return std::make_unique<TTransmitter>(job, link);
    case TMachineKind::Receiver:
        return std::make_unique<TReceiver>(job, link);
    case TMachineKind::None:
        break;
    }
    return nullptr;
}

} // namespace vartoki
