#pragma once
// The read and write time-outs of the backend contract, measured on the monotonic clock
// of the system for the backends that wait in poll().

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace vartoki {

// Milliseconds and microseconds of the system's monotonic clock.
std::int64_t MonotonicMs();
std::int64_t MonotonicUs();

class TReadTiming {
  public:
    // Starts the total time-out of a read of max bytes now.
    TReadTiming(std::uint32_t intervalMs, std::size_t max);

    // A byte came in: the interval time-out runs from now.
    void ByteArrived();
    // A byte came in at atUs (MonotonicUs); the interval time-out runs from then.
    void ByteArrived(std::int64_t atUs);
    // How long to wait for more input; 0 when the read is over.
    int NextWaitMs() const;
    std::int64_t NextWaitUs() const;
    // How long until the read's total time-out.
    std::int64_t NextTotalWaitUs() const;
    // When the read began and when its last byte came (the start while none has).
    std::int64_t StartUs() const { return startUs; }
    std::int64_t LastByteUs() const { return anyByte ? lastByteUs : startUs; }
    std::int64_t IntervalUs() const { return intervalUs; }

  private:
    std::int64_t EndUs() const;

    std::int64_t startUs;
    std::int64_t deadlineUs;
    std::int64_t intervalUs;
    std::int64_t lastByteUs = 0;
    bool anyByte = false;
};

// A wait of us microseconds (not negative) for ppoll.
timespec SpanUs(std::int64_t us);

// Milliseconds left until a deadline of MonotonicMs, 0 when passed.
int MsUntil(std::int64_t deadline);

// The end of the total time-out of a write of count bytes started now.
std::int64_t WriteDeadline(std::uint32_t intervalMs, std::size_t count);

} // namespace vartoki
