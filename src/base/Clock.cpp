#include <vartoki/base/Clock.h>

#include <chrono>
#include <thread>

namespace vartoki {

bool SleepUnlessStopped(IClock& clock, std::uint32_t ms, const std::atomic<bool>& stop)
{
    return SleepUnlessStopped(clock, ms, TStopToken(stop));
}

bool SleepUnlessStopped(IClock& clock, std::uint32_t ms, const TStopToken& stop)
{
    if (ms == 0) {
        clock.Sleep(0);
        return !stop.StopRequested();
    }
    // Slices end on the tick count, not on their own length: an oversleeping slice
    // shortens the next one, so the wait as a whole ends on time.
    const std::int32_t start = clock.TickCount();
    for (;;) {
        if (stop.StopRequested()) return false;
        auto passed = static_cast<std::uint32_t>(clock.TickCount()) - static_cast<std::uint32_t>(start);
        if (passed >= ms) break;
        std::uint32_t left = ms - passed;
        clock.Sleep(left < StopPollMs ? left : StopPollMs);
    }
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
    if (ms == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TRealClock& TRealClock::Instance()
{
    static TRealClock clock;
    return clock;
}

std::int32_t TVirtualClock::TickCount()
{
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(now));
}

void TVirtualClock::Sleep(std::uint32_t ms)
{
    std::lock_guard<std::mutex> guard(lock);
    now += ms;
    ++sleeps;
}

void TVirtualClock::Advance(std::int64_t ms)
{
    std::lock_guard<std::mutex> guard(lock);
    now += ms;
}

std::int64_t TVirtualClock::Now() const
{
    std::lock_guard<std::mutex> guard(lock);
    return now;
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

bool TJobClock::BeginSimulatedTime()
{
    std::lock_guard<std::mutex> guard(lock);
    if (!simulated) {
        simulatedNow = static_cast<std::uint32_t>(base.TickCount()) + offset;
        simulated = true;
    }
    return true;
}

void TJobClock::EndSimulatedTime()
{
    std::lock_guard<std::mutex> guard(lock);
    if (!simulated) return;
    offset = simulatedNow - static_cast<std::uint32_t>(base.TickCount());
    simulated = false;
}

bool TJobClock::Simulated() const
{
    std::lock_guard<std::mutex> guard(lock);
    return simulated;
}

} // namespace vartoki
