#include "frontends/common/TimerSlack.h"

#include <sys/prctl.h>

namespace vartoki {

void TightenTimerSlack()
{
    // Best effort: a kernel that refuses keeps its default, and the waits are only looser.
    (void)::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

} // namespace vartoki
