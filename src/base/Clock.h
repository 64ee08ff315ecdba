#pragma once
// The one source of time for the core: a 32-bit wrapping millisecond tick count
// and a sleep. The real clock is monotonic; tests use TVirtualClock.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/StopToken.h"

namespace vartoki {

class IClock {
  public:
    virtual ~IClock() = default;
    // Milliseconds since an arbitrary start; wraps at 2^32 and is read as signed.
    virtual std::int32_t TickCount() = 0;
    // Suspends the caller for ms milliseconds; 0 only yields.
    virtual void Sleep(std::uint32_t ms) = 0;
};

// How often a stoppable sleep looks at its stop flag, ms.
constexpr std::uint32_t StopPollMs = 20;

// Sleeps ms on the clock in slices of at most StopPollMs and ends early once
// stop is set; 0 only yields. False when the stop ended the sleep (or came before it).
bool SleepUnlessStopped(IClock& clock, std::uint32_t ms, const std::atomic<bool>& stop);
bool SleepUnlessStopped(IClock& clock, std::uint32_t ms, const TStopToken& stop);

class TRealClock final : public IClock {
  public:
    std::int32_t TickCount() override;
    void Sleep(std::uint32_t ms) override;
    // The process-wide real clock.
    static TRealClock& Instance();
};

// Time that moves only when someone sleeps on it (or calls Advance).
// Thread-safe, so a test may read it from another thread.
class TVirtualClock final : public IClock {
  public:
    explicit TVirtualClock(std::int64_t startMs = 0) : now(startMs) {}
    std::int32_t TickCount() override;
    void Sleep(std::uint32_t ms) override;
    void Advance(std::int64_t ms);
    // Unwrapped time in milliseconds, for checks in tests.
    std::int64_t Now() const;
    // Count of Sleep calls, including zero-length ones.
    std::uint64_t SleepCount() const;

  private:
    mutable std::mutex lock;
    std::int64_t now;
    std::uint64_t sleeps = 0;
};

} // namespace vartoki
