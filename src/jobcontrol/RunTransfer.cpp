#include <vartoki/jobcontrol/DriverSteps.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/operations/Task.h>
#include <vartoki/protocol/ProtocolMachine.h>

namespace vartoki {

bool RunTransfer(TJobContext& job, TProtocolMachine& machine, TTask& task, std::int32_t registerNumber)
{
    // A stop that came while the exchange before was closing starts no new one.
    if (job.AbortRequested()) return job.Errors().Refuse(ErrAborted);
    if (!task.Init(registerNumber, job.Params)) return false;
    if (!machine.Init(&task)) return false;
    while (!machine.IsDone()) {
        if (job.AbortRequested()) {
            job.Errors().SetError(ErrAborted, false);
            break;
        }
        job.SleepMs(0);
        machine.Step();
    }
    return !machine.IsFailed() && !task.IsFailed();
}

} // namespace vartoki
