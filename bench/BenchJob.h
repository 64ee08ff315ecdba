#pragma once
// One job against the in-process simulated register, timed for the benchmarks.

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <string>

#include <vartoki/base/Clock.h>
#include <vartoki/base/Display.h>
#include <vartoki/jobcontrol/RunDriver.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/sim/line/SimBackend.h>

namespace vartoki::bench {

struct TRun {
    std::int32_t Code = 0;
    double WallMs = 0; // wall time; on the virtual clock its time
    double CpuMs = 0;
};

// CPU time of the process so far (user and system), ms.
inline double CpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Runs params on port (a "sim..." device) with the given clock.
inline TRun RunTimedJob(IClock& clock, const std::string& params, const std::string& port)
{
    TNullDisplay display;
    TJobContext job(display, clock);
    job.PortOpener = [&clock](const std::string& device, TPortError& error) {
        return OpenSimBackend(device, clock, error);
    };
    std::string message;
    TRun run;
    std::int32_t start = clock.TickCount();
    auto wallStart = std::chrono::steady_clock::now();
    double cpuStart = CpuMs();
    display.BeginRun();
    RunJob(job, params, run.Code, message, NoPortHandle, port);
    run.CpuMs = CpuMs() - cpuStart;
    run.WallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
    if (dynamic_cast<TVirtualClock*>(&clock) != nullptr)
        run.WallMs = static_cast<double>(static_cast<std::int32_t>(clock.TickCount() - start));
    return run;
}

} // namespace vartoki::bench
