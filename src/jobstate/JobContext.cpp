#include <vartoki/jobstate/JobContext.h>

namespace vartoki {

// The modem's built-in initialisation command; /K replaces it for later jobs.
static constexpr const char* BuiltInModemInit = "ATE0 V0 &D0 \\N5 &K3";

TJobContext::TJobContext(TKSVDisplay& display, IClock& clock)
    : jobClock(clock), Display(display), Clock(jobClock), ErrorState(*this), RunLog(*this),
      ModemInit(BuiltInModemInit)
{
}

void TJobContext::ModemFailure(std::uint16_t code)
{
    // A stop is recorded once, however many waits it ends.
    if (code == ModemStopCode && ErrorState.Code == ModemStopCode) return;
    Errors().SetError(code, false);
}

} // namespace vartoki
