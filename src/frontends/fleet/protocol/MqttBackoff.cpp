/*
 * Doubles the wait for each failure after the first, up to Longest, then scales it by spread.
 */
#include "frontends/fleet/protocol/MqttBackoff.h"

#include <algorithm>

namespace vartoki {

std::chrono::milliseconds TMqttBackoff::Delay(std::uint32_t failures, double spread) const
{
    double base = double(First.count());
    for (std::uint32_t i = 1; i < failures && base < double(Longest.count()); ++i)
        base *= 2;
    base = std::min(base, double(Longest.count()));
    spread = std::clamp(spread, 0.0, 1.0);
    // Three failures at the defaults: 4000 ms, scaled to between 3200 and 4800.
    const double wait = base * (0.8 + 0.4 * spread);
    return std::chrono::milliseconds(std::max<std::int64_t>(1, std::int64_t(wait)));
}

} // namespace vartoki
