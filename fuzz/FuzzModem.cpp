// The Hayes modem's answers: a dialled status job whose modem (and, once it
// is connected, register) answers every write with fuzzed text, on the
// virtual clock. Input: the answers, separated by FF bytes; the first byte
// picks the job.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "support/ScriptedRegister.h"
#include <vartoki/base/Clock.h>
#include <vartoki/base/Display.h>
#include <vartoki/jobcontrol/RunDriver.h>
#include <vartoki/jobstate/JobContext.h>

namespace {

const char* const Jobs[] = {
    "/XS/P1/DT12345",
    "/XS/P1/DP0,22,123/KATZ",
    "/XO/P1/DT5551234/p+",
};

// The dial waits for the modem's answer without a limit (a modem always gives
// one), so the operator stops a job still running after StopAtMs; it must then
// end within StopBoundMs.
constexpr std::int64_t StopAtMs = 15 * 60 * 1000;
constexpr std::int64_t StopBoundMs = 60 * 1000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vartoki;
    if (size < 1 || size > 4096) return 0;
    TNullDisplay display;
    TVirtualClock clock;
    TJobContext job(display, clock);
    vartoki::testing::TScriptedRegister reg(clock);
    reg.ThenPieces(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    reg.OnTime = [&display](std::int64_t nowMs) {
        if (nowMs > StopAtMs) display.AbortRequested = true;
    };
    job.PortOpener = reg.Opener();
    std::int32_t code = 0;
    std::string message;
    const char* params = Jobs[data[0] % std::size(Jobs)];
    RunJob(job, params, code, message, NoPortHandle, "");
    if (clock.Now() > StopAtMs + StopBoundMs) {
        std::fprintf(stderr, "%s took %lld ms\n", params, static_cast<long long>(clock.Now()));
        __builtin_trap();
    }
    return 0;
}
