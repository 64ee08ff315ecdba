/*
 * Measures time and waits on three clocks: the system's steady clock, a virtual time moved only by
 * calls, and a job's clock that switches between its base and simulated time. Tick counts are cut
 * to 32 bits and wrap, so SleepUnlessStopped takes their difference unsigned and rereads the clock
 * before each slice. The virtual and job clocks guard their state with a mutex. The job clock
 * carries simulated waits over into an offset on its base when simulation ends.
 */
#include <vartoki/base/Clock.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace vartoki {

bool SleepUnlessStopped(IClock& clock, std::uint32_t ms, const std::atomic<bool>& stop)
{
    return SleepUnlessStopped(clock, ms, TStopToken(stop));
}

bool SleepUnlessStopped(IClock& clock, std::uint32_t ms, const TStopToken& stop)
{
    // A zero wait still reaches the clock, where TVirtualClock counts it as a sleep.
    if (ms == 0) {
        clock.Sleep(0);
        return !stop.StopRequested();
    }
    // Slices end on the clock, not on their own length: an oversleeping slice
    // shortens the next one, so the wait as a whole ends on time.
    std::uint32_t startUs = 0;
    const std::int32_t start = clock.PreciseTickCount(startUs);
    const std::int64_t totalUs = std::int64_t{ms} * 1000;
    for (;;) {
        if (stop.StopRequested()) return false;
        std::uint32_t nowUs = 0;
        // Unsigned subtraction stays right across the wrap: from 0xFFFFFFFE to 3 it gives 5.
        auto passedMs =
            static_cast<std::uint32_t>(clock.PreciseTickCount(nowUs)) - static_cast<std::uint32_t>(start);
        // The microsecond parts alone can differ by less than zero, hence signed 64-bit: from 10
        // ms 900 us to 12 ms 100 us is 2000 + 100 - 900 = 1200 us.
        std::int64_t passedUs = std::int64_t{passedMs} * 1000 + nowUs - startUs;
        if (passedUs >= totalUs) break;
        std::int64_t leftUs = totalUs - passedUs;
        // The cap bounds how long a stop goes unnoticed; on a punctual clock 50 ms is slept as 20,
        // 20 and 10.
        clock.SleepUs(
            static_cast<std::uint32_t>(std::min<std::int64_t>(leftUs, std::int64_t{StopPollMs} * 1000)));
    }
    // A stop raised during the last slice still gives false, though the full time has passed.
    return !stop.StopRequested();
}

std::int32_t TRealClock::TickCount()
{
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms));
}

void TRealClock::Sleep(std::uint32_t ms)
{
    // Sleep(0) marks a step of a job; the scheduler preempts without a yield, which
    // would only cost a system call per step.
    if (ms != 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::int32_t TRealClock::PreciseTickCount(std::uint32_t& usIntoTick)
{
    using namespace std::chrono;
    auto us = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    usIntoTick = static_cast<std::uint32_t>(us % 1000);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(us / 1000));
}

void TRealClock::SleepUs(std::uint32_t us)
{
    if (us != 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
}

TRealClock& TRealClock::Instance()
{
    static TRealClock clock;
    return clock;
}

std::int32_t TVirtualClock::TickCount()
{
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(nowUs / 1000));
}

void TVirtualClock::Sleep(std::uint32_t ms)
{
    std::lock_guard<std::mutex> guard(lock);
    nowUs += std::int64_t{ms} * 1000;
    ++sleeps;
}

std::int32_t TVirtualClock::PreciseTickCount(std::uint32_t& usIntoTick)
{
    std::lock_guard<std::mutex> guard(lock);
    usIntoTick = static_cast<std::uint32_t>(nowUs % 1000);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(nowUs / 1000));
}

void TVirtualClock::SleepUs(std::uint32_t us)
{
    std::lock_guard<std::mutex> guard(lock);
    nowUs += us;
    ++sleeps;
}

void TVirtualClock::Advance(std::int64_t ms)
{
    std::lock_guard<std::mutex> guard(lock);
    nowUs += ms * 1000;
}

std::int64_t TVirtualClock::Now() const
{
    std::lock_guard<std::mutex> guard(lock);
    return nowUs / 1000;
}

std::int64_t TVirtualClock::NowUs() const
{
    std::lock_guard<std::mutex> guard(lock);
    return nowUs;
}

std::uint64_t TVirtualClock::SleepCount() const
{
    std::lock_guard<std::mutex> guard(lock);
    return sleeps;
}

std::int32_t TJobClock::TickCount()
{
    std::lock_guard<std::mutex> guard(lock);
    std::uint32_t tick = simulated ? simulatedNow : static_cast<std::uint32_t>(base.TickCount()) + offset;
    return static_cast<std::int32_t>(tick);
}

void TJobClock::Sleep(std::uint32_t ms)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (simulated) {
            simulatedNow += ms;
            return;
        }
    }
    base.Sleep(ms); // never under the lock: another thread may read the time meanwhile
}

std::int32_t TJobClock::PreciseTickCount(std::uint32_t& usIntoTick)
{
    std::lock_guard<std::mutex> guard(lock);
    if (simulated) {
        usIntoTick = simulatedUs;
        return static_cast<std::int32_t>(simulatedNow);
    }
    // The offset is whole milliseconds, so the base's microseconds pass through unchanged.
    std::uint32_t tick = static_cast<std::uint32_t>(base.PreciseTickCount(usIntoTick)) + offset;
    return static_cast<std::int32_t>(tick);
}

void TJobClock::SleepUs(std::uint32_t us)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (simulated) {
            // Whole milliseconds carry into the tick and the rest stays below 1000: 700 us plus
            // 500 us adds 1 ms and leaves 200 us.
            const std::uint64_t total = std::uint64_t{simulatedUs} + us;
            simulatedNow += static_cast<std::uint32_t>(total / 1000);
            simulatedUs = static_cast<std::uint32_t>(total % 1000);
            return;
        }
    }
    base.SleepUs(us);
}

bool TJobClock::BeginSimulatedTime()
{
    std::lock_guard<std::mutex> guard(lock);
    // A repeated call leaves the running simulated time as it is.
    if (!simulated) {
        simulatedNow = static_cast<std::uint32_t>(base.TickCount()) + offset;
        simulatedUs = 0;
        simulated = true;
    }
    return true;
}

void TJobClock::EndSimulatedTime()
{
    std::lock_guard<std::mutex> guard(lock);
    if (!simulated) return;
    // Makes the real tick go on from the simulated one, modulo 2^32: simulated 6000 with the base
    // at 1010 gives offset 4990, and 1010 + 4990 is 6000 again.
    offset = simulatedNow - static_cast<std::uint32_t>(base.TickCount());
    simulated = false;
}

bool TJobClock::Simulated() const
{
    std::lock_guard<std::mutex> guard(lock);
    return simulated;
}

} // namespace vartoki
