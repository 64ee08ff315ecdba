/*
 * Runs one job at a time on a worker thread and hands its outcome to the caller of Wait. Start
 * launches Body, which calls the runner, stores code and message under lock and signals the end;
 * Wait then joins the worker and builds the outcome. The end marks and the thread's results are
 * guarded by lock, while worker, pending and preset are not and so belong to one owning thread.
 */
#include <vartoki/frontends/jobs/JobHandOff.h>

#include <chrono>
#include <exception>
#include <system_error>

#include <vartoki/formats/CodePage.h>
#include <vartoki/jobcontrol/RunDriver.h>
#include <vartoki/jobstate/JobContext.h>

namespace vartoki {

namespace {

constexpr std::size_t MaxPortName = 255;

void RunJobRunner(TJobContext& job, std::string_view params, std::int32_t& code, std::string& message,
                  std::string_view portName)
{
    RunJob(job, params, code, message, NoPortHandle, portName);
}

} // namespace

TJobHandOff::TJobHandOff(TJobContext& job, TRunner runner)
    : job(job), runner(runner ? std::move(runner) : TRunner(RunJobRunner))
{
}

TJobHandOff::~TJobHandOff()
{
    Shutdown();
}

void TJobHandOff::Shutdown()
{
    // The stop request comes first, or the join would last until the job ended by itself.
    if (worker.joinable()) {
        Stop();
        worker.join();
    }
}

bool TJobHandOff::Start(std::string_view params, std::string_view portName)
{
    if (worker.joinable()) {
        {
            std::lock_guard<std::mutex> guard(lock);
            // Only a running job refuses the start; one that ended uncollected is reaped and its
            // outcome dropped.
            if (!ended) return false;
        }
        Reap();
    }
    job.Display.BeginRun();
    // Wait returns this when no worker could be launched, as delivered then stays false.
    preset = TJobOutcome{UnstartedCode, UnstartedMessage, {}};
    {
        std::lock_guard<std::mutex> guard(lock);
        // Reset before the launch: a quick worker could end first, and its mark would be wiped.
        ended = false;
        delivered = false;
    }
    pending = true;
    std::string name(portName.substr(0, MaxPortName));
    try {
        // The worker gets copies, since the views may not outlive this call.
        worker = Launch([this, text = std::string(params), name] { Body(text, name); });
    } catch (const std::exception&) {
        // No worker: the preset outcome stands and the display is not left running.
        job.Display.EndRun();
        std::lock_guard<std::mutex> guard(lock);
        ended = true;
    }
    return true;
}

void TJobHandOff::Body(std::string params, std::string portName)
{
    std::int32_t code = 0;
    std::string message;
    bool jobText = true;
    try {
        runner(job, params, code, message, portName);
    } catch (const std::exception& e) {
        // A code the runner set before it threw is kept with its message.
        if (code == 0) {
            code = ExceptionCode;
            message = e.what();
            jobText = false;
        }
    } catch (...) {
        if (code == 0) {
            code = ExceptionCode;
            message = "unknown exception";
            jobText = false;
        }
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        threadCode = code;
        threadMessage = std::move(message);
        fromJob = jobText;
        delivered = true;
        ended = true;
    }
    endedSignal.notify_all();
    // Runs on the worker with lock released. It must not call Wait, Start or Shutdown, which could
    // make the thread join itself.
    if (OnEnded) OnEnded();
}

bool TJobHandOff::WaitForEnd(std::uint32_t ms)
{
    std::unique_lock<std::mutex> guard(lock);
    return endedSignal.wait_for(guard, std::chrono::milliseconds(ms), [this] { return ended; });
}

std::thread TJobHandOff::Launch(std::function<void()> body)
{
    return std::thread(std::move(body));
}

void TJobHandOff::Reap()
{
    if (worker.joinable()) worker.join();
}

std::optional<TJobOutcome> TJobHandOff::Wait(std::uint32_t maxMs)
{
    if (!pending && worker.joinable()) {
        // A worker left running after a failed wait: reap it once it ends, drop its result.
        bool done = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            done = ended;
        }
        if (done) Reap();
        return std::nullopt;
    }
    if (!pending) return std::nullopt;

    std::uint32_t ms = maxMs < MaxWaitMs ? maxMs : MaxWaitMs;
    try {
        if (!WaitForEnd(ms)) return std::nullopt;
    } catch (const std::system_error& e) {
        int code = e.code().value();
        std::string text = e.code().message();
        // True keeps the job pending for another Wait; otherwise the error becomes the outcome and
        // a later call reaps the worker.
        if (ContinueAfterWaitError && ContinueAfterWaitError(code, text)) return std::nullopt;
        pending = false;
        return TJobOutcome{code == 0 ? WaitFailedCode : code, text, {}};
    }

    // The join comes before job's log and line statistics are read, as lock does not guard those.
    Reap();
    pending = false;
    TJobOutcome outcome = preset;
    std::lock_guard<std::mutex> guard(lock);
    if (delivered) {
        outcome.Code = threadCode;
        outcome.Message = fromJob ? ToUtf8(threadMessage, job.CodePages.Selected()) : threadMessage;
    }
    outcome.ResultText = ToUtf8(job.RunLog.ResultText.View(), cpLatin2);
    outcome.LineStats = job.LineStats;
    return outcome;
}

void TJobHandOff::Stop()
{
    job.Display.RequestStop();
}

} // namespace vartoki
