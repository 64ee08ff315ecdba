/*
 * Takes a job from its parameter check through optional dialling, main exchange and status read to
 * the hang-up. The operation table supplies the machine and task that RunTransfer steps together.
 * Failures travel in job.ErrorState, which decides how far the later steps go.
 */
#include <memory>

#include <vartoki/jobcontrol/DriverSteps.h>
#include <vartoki/jobcontrol/OperationTable.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/jobstate/Validation.h>
#include <vartoki/link/Link.h>
#include <vartoki/link/Modem.h>
#include <vartoki/operations/Task.h>
#include <vartoki/protocol/ProtocolMachine.h>

namespace vartoki {

namespace {

// Runs the main exchange of the operation; false when the job ends with it.
bool RunMainExchange(TJobContext& job, TProtocolMachine& machine, TTask& task, std::int32_t registerNumber)
{
    // RunTransfer's result is not used: the closing calls run after a failure too, and only
    // ErrAborted gives false. Any other error therefore still reaches the status read.
    job.RunLog.BeginOperation();
    RunTransfer(job, machine, task, registerNumber);
    task.AfterRun();
    machine.Done();
    task.Done();
    job.RunLog.EndOperation();
    return job.ErrorState.Code != ErrAborted;
}

} // namespace

void RunOperation(TJobContext& job, TLink& link, std::int32_t registerNumber)
{
    TParam& params = job.Params;
    if (!CheckJobParams(job)) return;
    if (params.IsSet('D') && !StartModem(job, link)) return;

    if (params.IsSet('X')) {
        TShortStr letter = params.GetValue('X');
        // The length is tested first, so an empty or two-letter /X such as "AB" never reaches the
        // lookup and ends like an unknown letter.
        const TOperation* op = letter.Length() == 1 ? FindOperation(letter[0]) : nullptr;
        if (op == nullptr) {
            job.Errors().SetErrorText("RUNOPERATION1");
            return;
        }
        bool statusOnly = op->Machine == TMachineKind::None;
        std::unique_ptr<TProtocolMachine> machine;
        std::unique_ptr<TTask> task;
        if (!statusOnly) {
            machine = MakeMachine(op->Machine, job, link);
            task = op->MakeTask ? op->MakeTask(job, link) : nullptr;
            if (!machine || !task) {
                job.Errors().SetError(ErrNoMemory, false);
                return;
            }
        }
        if (!job.QuietMode) {
            job.DisplayClear();
            ShowBanner(job);
            job.DisplayTitle(OperationTitle(job, *op));
        }
        bool statusWanted = true;
        if (!statusOnly) {
            // An abort leaves here, past both the status read and the modem's hang-up.
            if (!RunMainExchange(job, *machine, *task, registerNumber)) return;
            // Released first, since RunStatusRead builds its own receiver and task on the same
            // link.
            machine.reset();
            task.reset();
            statusWanted = !params.IsSet('*');
        }
        if (statusWanted) RunStatusRead(job, link, registerNumber, statusOnly);
    }

    if (!job.ErrorState.HasError() && params.IsSet('H')) ModemClose(link, job);
}

} // namespace vartoki
