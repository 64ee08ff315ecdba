#pragma once
// The read and write time-outs of the backend contract, measured on the monotonic clock
// of the system for the backends that wait in poll().

#include <cstddef>
#include <cstdint>

namespace vartoki {

// Milliseconds of the system's monotonic clock.
std::int64_t MonotonicMs();

class TReadTiming {
  public:
    // Starts the total time-out of a read of max bytes now.
    TReadTiming(std::uint32_t intervalMs, std::size_t max);

    // A byte came in: the interval time-out runs from now.
    void ByteArrived();
    // How long to wait for more input; 0 when the read is over.
    int NextWaitMs() const;
    // How long until the read's total time-out.
    int NextTotalWaitMs() const;

  private:
    std::int64_t deadline;
    std::int64_t intervalMs;
    std::int64_t lastByte = 0;
    bool anyByte = false;
};

// Milliseconds left until a deadline of MonotonicMs, 0 when passed.
int MsUntil(std::int64_t deadline);

// The end of the total time-out of a write of count bytes started now.
std::int64_t WriteDeadline(std::uint32_t intervalMs, std::size_t count);

} // namespace vartoki
