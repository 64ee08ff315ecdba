#pragma once
// A time-out measured on the clock's wrapping tick count.

#include <cstdint>

#include <vartoki/base/Clock.h>

namespace vartoki {

class TTimer {
  public:
    explicit TTimer(IClock& clock) : clock(&clock) {}

    void StartTenths(std::uint16_t n);
    void StartSeconds(std::uint16_t n);
    void StartMs(std::int32_t ms);
    // Wrap-safe; a timer never started reads as expired.
    bool Expired() const;

    std::int32_t Start = 0;
    std::int32_t Duration = 0;

  private:
    IClock* clock;
};

} // namespace vartoki
