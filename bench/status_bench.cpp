// Status read against the in-process register: how close the real clock comes
// to the protocol's own lower bound, and what it costs in CPU.
//
// The virtual run gives the bound: the waits the protocol prescribes plus the
// wire time at 19200 baud and the register's reaction times. The real run does
// the same on the monotonic clock with byte pacing. Goal: real / virtual at
// most 1.03, CPU at most 1 % of wall time.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "base/Clock.h"
#include "base/Display.h"
#include "jobcontrol/driver/RunDriver.h"
#include "jobcontrol/state/JobContext.h"
#include "sim/SimBackend.h"

using namespace vartoki;

namespace {

struct TRun {
    std::int32_t Code = 0;
    double WallMs = 0;
    double CpuMs = 0;
};

double CpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

TRun RunStatus(IClock& clock, const char* params) {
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
    RunJob(job, params, run.Code, message, NoPortHandle, "sim");
    run.CpuMs = CpuMs() - cpuStart;
    run.WallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
    if (dynamic_cast<TVirtualClock*>(&clock) != nullptr) {
        run.WallMs = static_cast<double>(static_cast<std::int32_t>(clock.TickCount() - start));
    }
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const char* params = argc > 1 ? argv[1] : "/XS/P1";
    TVirtualClock virtualClock;
    TRun bound = RunStatus(virtualClock, params);
    TRun real = RunStatus(TRealClock::Instance(), params);
    double ratio = real.WallMs / bound.WallMs;
    double cpuShare = 100.0 * real.CpuMs / real.WallMs;
    std::printf("job %s against the in-process register (19200 baud, paced)\n", params);
    std::printf("  virtual clock: %8.1f ms  (code %d)\n", bound.WallMs, bound.Code);
    std::printf("  real clock:    %8.1f ms  (code %d), CPU %.1f ms\n", real.WallMs, real.Code, real.CpuMs);
    std::printf("  real / virtual: %.4f  (goal <= 1.03)\n", ratio);
    std::printf("  CPU / wall:     %.2f %%  (goal <= 1 %%)\n", cpuShare);
    bool met = bound.Code == 0 && real.Code == 0 && ratio <= 1.03 && cpuShare <= 1.0;
    std::printf("  %s\n", met ? "goals met" : "GOALS MISSED");
    return met ? 0 : 1;
}
