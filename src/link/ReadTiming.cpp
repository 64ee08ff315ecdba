/*
 * Turns the time-out rules for reads and writes into waits on the monotonic clock, which changes
 * to the system time don't disturb. A read gets a fixed total deadline when its timing object is
 * built; each arrival moves the interval's end, and the wait functions report what is left until
 * the earlier of the two.
 */
#include <vartoki/link/ReadTiming.h>

#include <algorithm>

#include <vartoki/link/SerialBackend.h>

namespace vartoki {

namespace {

timespec MonotonicNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

// Whole milliseconds for poll(), rounded up so that a wait never ends early.
int CeilMs(std::int64_t us)
{
    // 1 us becomes 1 ms, while 0 stays 0.
    return static_cast<int>(std::clamp<std::int64_t>((us + 999) / 1000, 0, 0x7FFFFFFF));
}

} // namespace

std::int64_t MonotonicMs()
{
    timespec now = MonotonicNow();
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::int64_t MonotonicUs()
{
    timespec now = MonotonicNow();
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

timespec SpanUs(std::int64_t us)
{
    // 2,500,000 us becomes 2 s and 500,000,000 ns.
    return timespec{static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000 * 1000)};
}

int MsUntil(std::int64_t deadline)
{
    std::int64_t left = deadline - MonotonicMs();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, 0x7FFFFFFF));
}

std::int64_t WriteDeadline(std::uint32_t intervalMs, std::size_t count)
{
    return MonotonicMs() + WriteTotalConstantMs +
           static_cast<std::int64_t>(intervalMs) * static_cast<std::int64_t>(count);
}

// The deadline uses startUs, so startUs must stay declared before it.
TReadTiming::TReadTiming(std::uint32_t intervalMs, std::size_t max)
    : startUs(MonotonicUs()),
      deadlineUs(startUs +
                 1000 * (ReadTotalConstantMs + static_cast<std::int64_t>(ReadTotalMultiplierMs * max))),
      intervalUs(1000 * static_cast<std::int64_t>(intervalMs))
{
}

void TReadTiming::ByteArrived()
{
    ByteArrived(MonotonicUs());
}

void TReadTiming::ByteArrived(std::int64_t atUs)
{
    // An arrival time older than the last one can't pull the interval's end back.
    lastByteUs = anyByte ? std::max(lastByteUs, atUs) : atUs;
    anyByte = true;
}

std::int64_t TReadTiming::EndUs() const
{
    // Until a byte arrives only the total applies; afterwards the interval can end the read
    // sooner, never later.
    return anyByte ? std::min(deadlineUs, lastByteUs + intervalUs) : deadlineUs;
}

std::int64_t TReadTiming::NextTotalWaitUs() const
{
    // Ignores the interval, for a caller that sleeps through expected gaps.
    return std::max<std::int64_t>(0, deadlineUs - MonotonicUs());
}

std::int64_t TReadTiming::NextWaitUs() const
{
    return std::max<std::int64_t>(0, EndUs() - MonotonicUs());
}

int TReadTiming::NextWaitMs() const
{
    return CeilMs(NextWaitUs());
}

} // namespace vartoki
