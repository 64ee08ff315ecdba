#include <memory>

#include <vartoki/formats/Numbers.h>
#include <vartoki/jobcontrol/DriverSteps.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/Link.h>
#include <vartoki/link/Timer.h>
#include <vartoki/operations/Operations.h>
#include <vartoki/protocol/ProtocolMachine.h>

namespace vartoki {

namespace {

// /U decides whether the status is wanted at all after this outcome.
bool StatusWanted(const TJobContext& job)
{
    const TParam& params = job.Params;
    if (!params.IsSet('U')) return true;
    if (params.IsEmpty('U')) return job.ErrorState.HasError();
    return job.ErrorState.Code == ErrRegisterRefused;
}

// The number of attempts; unlimited for an empty /Y.
std::int32_t AttemptCount(const TJobContext& job, bool& unlimited)
{
    const TParam& params = job.Params;
    unlimited = params.IsSet('Y') && params.IsEmpty('Y');
    if (params.IsSet('Y')) return DecStrToInt(params.GetValue('Y'));
    TShortStr op = params.GetValue('X');
    return op == "J" ? StatusAttemptsAfterReport : StatusAttempts;
}

// The /W wait. A stop ends it early without a code of its own: the steps after
// it record the abort where they look at the flag.
void DelayBeforeStatus(TJobContext& job)
{
    std::int32_t seconds = DecStrToInt(job.Params.GetValue('W'));
    if (seconds < 0) seconds = 0;
    if (seconds > 0xFFFF) seconds = 0xFFFF;
    TTimer timer(job.Clock);
    timer.StartSeconds(static_cast<std::uint16_t>(seconds));
    while (!timer.Expired() && job.SleepMs(StatusDelayPollMs)) {
    }
}

} // namespace

void RunStatusRead(TJobContext& job, TLink& link, std::int32_t registerNumber, bool statusOnly)
{
    if (!StatusWanted(job)) return;
    bool unlimited = false;
    std::int32_t attempts = AttemptCount(job, unlimited);
    if (job.Params.IsSet('W')) DelayBeforeStatus(job);
    if (!statusOnly) {
        if (!job.ErrorState.StatusCheckAllowed()) return;
        job.SleepMs(StatusFirstWaitMs);
    }

    std::unique_ptr<TTask> status = MakeStatusTask(job, link);
    std::unique_ptr<TProtocolMachine> receiver = std::make_unique<TReceiver>(job, link);
    if (!status || !receiver) return;
    for (std::int32_t i = 1; unlimited || i <= attempts;) {
        if (RunTransfer(job, *receiver, *status, registerNumber)) break;
        if (link.LinkLost()) break;
        if (!unlimited && ++i > attempts) break;
        receiver->Done();
        receiver.reset();
        job.SleepMs(StatusRetryWaitMs);
        if (job.AbortRequested()) {
            job.Errors().SetError(ErrAborted, false);
            break;
        }
        receiver = std::make_unique<TReceiver>(job, link);
    }
    if (receiver) receiver->Done();
    status->Done();
}

} // namespace vartoki
