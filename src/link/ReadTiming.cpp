#include <vartoki/link/ReadTiming.h>

#include <algorithm>
#include <ctime>

#include <vartoki/link/SerialBackend.h>

namespace vartoki {

std::int64_t MonotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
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

TReadTiming::TReadTiming(std::uint32_t intervalMs, std::size_t max)
    : deadline(MonotonicMs() + ReadTotalConstantMs + static_cast<std::int64_t>(ReadTotalMultiplierMs * max)),
      intervalMs(intervalMs)
{
}

void TReadTiming::ByteArrived()
{
    lastByte = MonotonicMs();
    anyByte = true;
}

int TReadTiming::NextTotalWaitMs() const
{
    return MsUntil(deadline);
}

int TReadTiming::NextWaitMs() const
{
    std::int64_t end = anyByte ? std::min(deadline, lastByte + intervalMs) : deadline;
    return MsUntil(end);
}

} // namespace vartoki
