#pragma once
// The one source of time for the core: a 32-bit wrapping millisecond tick count
// and a sleep. The real clock is monotonic; tests use TVirtualClock.

#include <atomic>
#include <cstdint>
#include <mutex>

#include <vartoki/base/StopToken.h>

namespace vartoki {

class IClock {
  public:
    virtual ~IClock() = default;
    // Milliseconds since an arbitrary start; wraps at 2^32 and is read as signed.
    virtual std::int32_t TickCount() = 0;
    // Suspends the caller for ms milliseconds; 0 marks a step and does not wait.
    virtual void Sleep(std::uint32_t ms) = 0;
    // TickCount and the microseconds into its millisecond (0..999), read at one instant,
    // so waits can end on time to the microsecond; a clock of whole milliseconds says 0.
    virtual std::int32_t PreciseTickCount(std::uint32_t& usIntoTick)
    {
        usIntoTick = 0;
        return TickCount();
    }
    // Suspends the caller for us microseconds; a clock of whole milliseconds rounds up.
    virtual void SleepUs(std::uint32_t us) { Sleep((us + 999) / 1000); }
    // From now on every Sleep returns at once and moves the time on by its
    // length (a simulated line whose time is simulated too). False when the
    // clock cannot; a clock whose time is simulated anyway says true.
    virtual bool BeginSimulatedTime() { return false; }
    // Back to the clock's own time, which goes on from where it stands.
    virtual void EndSimulatedTime() {}
};

// How often a stoppable sleep looks at its stop flag, ms.
constexpr std::uint32_t StopPollMs = 20;

// Sleeps ms on the clock in slices of at most StopPollMs and ends early once
// stop is set; 0 does not wait. False when the stop ended the sleep (or came before it).
bool SleepUnlessStopped(IClock& clock, std::uint32_t ms, const std::atomic<bool>& stop);
bool SleepUnlessStopped(IClock& clock, std::uint32_t ms, const TStopToken& stop);

class TRealClock final : public IClock {
  public:
    std::int32_t TickCount() override;
    void Sleep(std::uint32_t ms) override;
    std::int32_t PreciseTickCount(std::uint32_t& usIntoTick) override;
    void SleepUs(std::uint32_t us) override;
    // The process-wide real clock.
    static TRealClock& Instance();
};

// Time that moves only when someone sleeps on it (or calls Advance), to the
// microsecond. Thread-safe, so a test may read it from another thread.
class TVirtualClock final : public IClock {
  public:
    explicit TVirtualClock(std::int64_t startMs = 0) : nowUs(startMs * 1000) {}
    std::int32_t TickCount() override;
    void Sleep(std::uint32_t ms) override;
    std::int32_t PreciseTickCount(std::uint32_t& usIntoTick) override;
    void SleepUs(std::uint32_t us) override;
    bool BeginSimulatedTime() override { return true; }
    void Advance(std::int64_t ms);
    // Unwrapped time in milliseconds (whole ones passed), for checks in tests.
    std::int64_t Now() const;
    // The same in microseconds.
    std::int64_t NowUs() const;
    // Count of Sleep and SleepUs calls, including zero-length ones.
    std::uint64_t SleepCount() const;

  private:
    mutable std::mutex lock;
    std::int64_t nowUs;
    std::uint64_t sleeps = 0;
};

// The clock of a job: its owner's clock, or between BeginSimulatedTime and
// EndSimulatedTime a time that moves only by the job's own waits. The tick
// count never steps back across the switches. Thread-safe.
class TJobClock final : public IClock {
  public:
    explicit TJobClock(IClock& base) : base(base) {}
    std::int32_t TickCount() override;
    void Sleep(std::uint32_t ms) override;
    std::int32_t PreciseTickCount(std::uint32_t& usIntoTick) override;
    void SleepUs(std::uint32_t us) override;
    bool BeginSimulatedTime() override;
    void EndSimulatedTime() override;
    bool Simulated() const;

  private:
    IClock& base;
    mutable std::mutex lock;
    bool simulated = false;
    std::uint32_t offset = 0;       // added to the base's tick count
    std::uint32_t simulatedNow = 0; // the tick count while simulated
    std::uint32_t simulatedUs = 0;  // and the microseconds into it
};

} // namespace vartoki
