/*
 * Runs each job on a thread owned by the runner. The starter waits for the previous worker,
 * announces the run to the form's sink and starts Run, which builds the job context, runs the job
 * and reports through done.
 */
#include "frontends/window/demo/DemoJob.h"

#include <exception>

#include <vartoki/jobcontrol/RunDriver.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/SerialPort.h>
#include <vartoki/sim/line/SimBackend.h>

namespace vartoki {

TDemoJobRunner::TDemoJobRunner(TFormCSH& form, IClock& clock, std::string port)
    : form(form), clock(clock), port(std::move(port))
{
}

TDemoJobRunner::~TDemoJobRunner()
{
    // The worker uses this object's members, and destroying a joinable std::thread would terminate
    // the program.
    Join();
}

void TDemoJobRunner::Join()
{
    if (worker.joinable()) worker.join();
}

TFormCSH::TJobStarter TDemoJobRunner::Starter()
{
    return [this](const std::string& params, TFormCSH::TJobDone done) {
        Join();
        form.Sink().BeginRun();
        // params and done are copied, since the references may end before the worker does.
        worker = std::thread([this, params, done] { Run(params, done); });
    };
}

void TDemoJobRunner::Run(const std::string& params, const TFormCSH::TJobDone& done)
{
    std::int32_t code = 0;
    std::string message;
    try {
        TJobContext job(form.Sink(), clock);
        job.PortOpener = AnyPortOpener(job.Clock, job.Stop());
        form.Sink().SetJob(&job);
        if (Prepare) Prepare(job);
        RunJob(job, params, code, message, NoPortHandle, port);
        // The sink keeps a bare pointer to the local job, so it is cleared before the job goes out
        // of scope.
        form.Sink().SetJob(nullptr);
    } catch (const std::exception& e) {
        form.Sink().SetJob(nullptr);
        // A code already set by RunJob is kept; 0x10000 lies outside its range of -1 to 65535.
        if (code == 0) {
            code = 0x10000;
            message = e.what();
        }
    }
    done(code, message);
}

} // namespace vartoki
