#include "jobstate/JobContext.h"

namespace vartoki {

// The modem's built-in initialisation command; /K replaces it for later jobs.
static constexpr const char* BuiltInModemInit = "ATE0 V0 &D0 \\N5 &K3";

TJobContext::TJobContext(TKSVDisplay& display, IClock& clock)
    : jobClock(clock), Display(display), Clock(jobClock), ErrorState(*this), RunLog(*this),
      ModemInit(BuiltInModemInit)
{
}

} // namespace vartoki
