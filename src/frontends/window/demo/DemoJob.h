#pragma once
// Runs the jobs of a progress window on a worker thread, one at a time: the
// starter the window calls, as a service's job hand-off does.

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "frontends/window/FormCSH.h"

namespace vartoki {

class IClock;
class TJobContext;

class TDemoJobRunner {
  public:
    // port: replaces /P (the simulated register "sim", a device, rfc2217:...), empty for /P.
    TDemoJobRunner(TFormCSH& form, IClock& clock, std::string port);
    ~TDemoJobRunner();
    TDemoJobRunner(const TDemoJobRunner&) = delete;
    TDemoJobRunner& operator=(const TDemoJobRunner&) = delete;

    // The window's starter; each call starts one job.
    TFormCSH::TJobStarter Starter();
    // Waits for the worker of the last job.
    void Join();

    // Called on the worker with the job's context before RunJob (e.g. to set a trace).
    std::function<void(TJobContext&)> Prepare;

  private:
    void Run(const std::string& params, const TFormCSH::TJobDone& done);

    TFormCSH& form;
    IClock& clock;
    const std::string port;
    std::thread worker;
};

} // namespace vartoki
