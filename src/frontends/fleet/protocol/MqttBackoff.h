#pragma once
// The wait before the next attempt to reach the broker: doubling from the
// first to the longest, each spread by up to a fifth either way so that many
// shops cut at once do not come back at once.

#include <chrono>
#include <cstdint>

namespace vartoki {

struct TMqttBackoff {
    std::chrono::milliseconds First{1000};
    std::chrono::milliseconds Longest{60000};
    // The wait after `failures` failed attempts in a row (1 for the first);
    // spread in [0, 1) picks the place in the spread.
    std::chrono::milliseconds Delay(std::uint32_t failures, double spread) const;
};

} // namespace vartoki
