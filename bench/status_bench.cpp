// Status read against the in-process register: how close the real clock comes
// to the protocol's own lower bound, and what it costs in CPU.
//
// The virtual run gives the bound: the waits the protocol prescribes plus the
// wire time at 19200 baud and the register's reaction times. The real run does
// the same on the monotonic clock with byte pacing. Goal: real / virtual at
// most 1.03, CPU at most 1 % of wall time.

#include <cstdio>
#include <string>

#include "BenchJob.h"
#include <vartoki/base/Clock.h>

using namespace vartoki;
using namespace vartoki::bench;

int main(int argc, char** argv)
{
    const char* params = argc > 1 ? argv[1] : "/XS/P1";
    TVirtualClock virtualClock;
    TRun bound = RunTimedJob(virtualClock, params, "sim");
    TRun real = RunTimedJob(TRealClock::Instance(), params, "sim");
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
