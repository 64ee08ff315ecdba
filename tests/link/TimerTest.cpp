/*
 * Checks the timer on a virtual clock, so that no test really waits. A timer stores its start tick
 * and its duration, and Expired weighs them against the clock's present tick; the cases gather
 * around the end of the duration, the wrap of the signed 32-bit tick and a clock that steps back.
 */
#include <gtest/gtest.h>

#include <vartoki/base/Clock.h>
#include <vartoki/link/Timer.h>

namespace vartoki {
namespace {

// The clock reads as signed 32-bit: 0x7FFFFFFF is followed by -0x80000000.
constexpr std::int64_t WrapPoint = 0x80000000LL;

TEST(TimerTest, NeverStartedReadsAsExpired)
{
    TVirtualClock clock(12345);
    TTimer timer(clock);
    EXPECT_TRUE(timer.Expired());
}

TEST(TimerTest, ExpiresAtItsEndNotBefore)
{
    TVirtualClock clock(1000);
    TTimer timer(clock);
    timer.StartTenths(4);
    clock.Advance(399);
    EXPECT_FALSE(timer.Expired());
    clock.Advance(1);
    EXPECT_TRUE(timer.Expired());
}

TEST(TimerTest, TwoSecondsAcrossTheSignedWrap)
{
    TVirtualClock clock(WrapPoint - 1000); // one second before 0x7FFFFFFF passes to 0x80000000
    TTimer timer(clock);
    timer.StartSeconds(2);
    // 0x80000000 - 1000 is the same number, still positive; the end, 2000 ms on, lies past the
    // wrap.
    ASSERT_EQ(timer.Start, 0x7FFFFFFF - 999);
    struct TStep {
        std::int64_t afterStartMs;
        bool expired;
    };
    for (TStep step : {TStep{0, false}, TStep{999, false}, TStep{1000, false}, TStep{1999, false},
                       TStep{2000, true}, TStep{5000, true}}) {
        // Each step gets a clock and timer of its own with the start and duration copied in. The
        // step of 1000 ms lands exactly on the first negative tick.
        TVirtualClock at(WrapPoint - 1000 + step.afterStartMs);
        TTimer probe(at);
        probe.Start = timer.Start;
        probe.Duration = timer.Duration;
        EXPECT_EQ(probe.Expired(), step.expired) << step.afterStartMs << " ms after the start";
    }
}

TEST(TimerTest, EndExactlyAtTheLargestTick)
{
    TVirtualClock clock(0x7FFFFFFF - 500);
    TTimer timer(clock);
    timer.StartMs(500);
    clock.Advance(499);
    EXPECT_FALSE(timer.Expired());
    clock.Advance(1);
    EXPECT_TRUE(timer.Expired());
}

TEST(TimerTest, StartInTheFutureReadsAsExpired)
{
    // The second start is 10 ticks before the wrap, so there the end of the ten seconds is a
    // negative tick.
    for (std::int64_t start : {std::int64_t{5000}, WrapPoint - 10}) {
        TVirtualClock clock(start);
        TTimer timer(clock);
        timer.StartSeconds(10);
        TVirtualClock earlier(start - 1); // the tick count went backwards
        TTimer probe(earlier);
        probe.Start = timer.Start;
        probe.Duration = timer.Duration;
        EXPECT_TRUE(probe.Expired()) << start;
    }
}

TEST(TimerTest, DurationsOfTheStartRoutines)
{
    TVirtualClock clock;
    TTimer timer(clock);
    timer.StartTenths(11);
    EXPECT_EQ(timer.Duration, 1100);
    timer.StartSeconds(8);
    EXPECT_EQ(timer.Duration, 8000);
    // The largest 16-bit count of seconds: 65535000 ms needs more than 16 bits but fits a signed
    // 32-bit duration.
    timer.StartSeconds(65535);
    EXPECT_EQ(timer.Duration, 65535000);
}

} // namespace
} // namespace vartoki
