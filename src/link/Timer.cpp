/*
 * Measures time-outs on a signed 32-bit tick count that may wrap: starting stores the tick and the
 * duration, and Expired compares the current tick with their wrapped sum.
 */
#include <vartoki/link/Timer.h>

namespace vartoki {

namespace {

// Signed 32-bit sum with wrap-around, done on unsigned values.
std::int32_t WrapAdd(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

} // namespace

void TTimer::StartTenths(std::uint16_t n)
{
    StartMs(static_cast<std::int32_t>(n) * 100);
}

void TTimer::StartSeconds(std::uint16_t n)
{
    StartMs(static_cast<std::int32_t>(n) * 1000);
}

void TTimer::StartMs(std::int32_t ms)
{
    Start = clock->TickCount();
    Duration = ms;
}

bool TTimer::Expired() const
{
    std::int32_t now = clock->TickCount();
    std::int32_t end = WrapAdd(Start, Duration);
    if (end >= Start) return now < Start || now >= end;
    // Here the end has wrapped: Start 2147483600 plus 100 gives -2147483596, so ticks from Start
    // upwards still count as running.
    return end <= now && now < Start;
}

} // namespace vartoki
