#include <gtest/gtest.h>

#include <vartoki/base/Clock.h>

namespace vartoki {
namespace {

TEST(VirtualClockTest, TickCountWrapsAt32BitsAndReadsAsSigned)
{
    struct TCase {
        std::int64_t now;
        std::int32_t tick;
    };
    for (TCase c : {TCase{0, 0}, TCase{0x7FFFFFFF, 0x7FFFFFFF}, TCase{0x80000000LL, INT32_MIN},
                    TCase{0xFFFFFFFFLL, -1}, TCase{0x100000000LL, 0}, TCase{0x100000005LL, 5}}) {
        TVirtualClock clock(c.now);
        EXPECT_EQ(clock.TickCount(), c.tick) << c.now;
    }
}

TEST(VirtualClockTest, MovesOnlyBySleepOrAdvance)
{
    TVirtualClock clock(100);
    EXPECT_EQ(clock.TickCount(), 100);
    clock.Sleep(250);
    clock.Sleep(0); // only yields
    EXPECT_EQ(clock.Now(), 350);
    EXPECT_EQ(clock.SleepCount(), 2u);
    clock.Advance(50);
    EXPECT_EQ(clock.Now(), 400);
    EXPECT_EQ(clock.SleepCount(), 2u);
}

// A virtual clock on which someone raises a stop flag once the time reaches pressAt.
class TPressingClock final : public IClock {
  public:
    TPressingClock(std::atomic<bool>& stop, std::int64_t pressAt) : stop(stop), pressAt(pressAt) {}
    std::int32_t TickCount() override { return inner.TickCount(); }
    void Sleep(std::uint32_t ms) override
    {
        inner.Sleep(ms);
        if (inner.Now() >= pressAt) stop = true;
    }
    TVirtualClock inner;

  private:
    std::atomic<bool>& stop;
    std::int64_t pressAt;
};

TEST(StoppableSleepTest, RunsItsTimeWithoutAStopAndEndsWithinAPollAfterOne)
{
    struct TCase {
        std::uint32_t ms;
        std::int64_t pressAt;
        bool full;
        std::int64_t endsAt;
    };
    for (TCase c :
         {TCase{2000, 1 << 30, true, 2000}, TCase{7, 1 << 30, true, 7}, TCase{2000, 510, false, 520},
          TCase{2000, 500, false, 500}, TCase{2000, 0, false, 0}, TCase{15, 10, false, 15}}) {
        std::atomic<bool> stop{c.pressAt == 0};
        TPressingClock clock(stop, c.pressAt);
        EXPECT_EQ(SleepUnlessStopped(clock, c.ms, stop), c.full) << c.ms << " " << c.pressAt;
        EXPECT_EQ(clock.inner.Now(), c.endsAt) << c.ms << " " << c.pressAt;
    }
    // A zero sleep only yields, and tells whether the stop is up.
    std::atomic<bool> stop{true};
    TPressingClock clock(stop, 1 << 30);
    EXPECT_FALSE(SleepUnlessStopped(clock, 0, stop));
    EXPECT_EQ(clock.inner.SleepCount(), 1u);
}

// A system that wakes every sleeper a little late, as a loaded machine does.
class TLateClock final : public IClock {
  public:
    std::int32_t TickCount() override { return inner.TickCount(); }
    void Sleep(std::uint32_t ms) override { inner.Sleep(ms + 3); }
    TVirtualClock inner;
};

TEST(StoppableSleepTest, LateWakingSlicesDoNotAddUp)
{
    // Fifty slices of 20 ms each 3 ms late would make the second 1150 ms long.
    TLateClock clock;
    std::atomic<bool> stop{false};
    EXPECT_TRUE(SleepUnlessStopped(clock, 1000, stop));
    EXPECT_GE(clock.inner.Now(), 1000);
    EXPECT_LE(clock.inner.Now(), 1003);
}

TEST(RealClockTest, SleepLetsTheTickCountMoveOn)
{
    TRealClock& clock = TRealClock::Instance();
    std::int32_t before = clock.TickCount();
    clock.Sleep(20);
    auto elapsed = static_cast<std::int32_t>(static_cast<std::uint32_t>(clock.TickCount()) -
                                             static_cast<std::uint32_t>(before));
    EXPECT_GE(elapsed, 20);
    EXPECT_LT(elapsed, 5000);
}

TEST(JobClockTest, SimulatedTimeMovesOnlyByTheJobsWaitsAndNeverStepsBack)
{
    TVirtualClock base(0xFFFFFF00LL); // the owner's clock, just before the wrap
    TJobClock clock(base);
    base.Advance(100);
    clock.Sleep(50);
    EXPECT_EQ(clock.TickCount(), base.TickCount()); // follows its owner
    EXPECT_FALSE(clock.Simulated());

    EXPECT_TRUE(clock.BeginSimulatedTime());
    EXPECT_TRUE(clock.Simulated());
    const std::uint64_t ownerSleeps = base.SleepCount();
    const auto start = static_cast<std::uint32_t>(clock.TickCount());
    base.Advance(7000); // the owner's time passes unseen
    clock.Sleep(600'000);
    clock.Sleep(0);
    EXPECT_EQ(static_cast<std::uint32_t>(clock.TickCount()) - start, 600'000u);
    EXPECT_EQ(base.SleepCount(), ownerSleeps); // no wait reached the owner

    clock.EndSimulatedTime();
    EXPECT_FALSE(clock.Simulated());
    EXPECT_EQ(static_cast<std::uint32_t>(clock.TickCount()) - start, 600'000u); // goes on from there
    clock.Sleep(30);
    EXPECT_EQ(static_cast<std::uint32_t>(clock.TickCount()) - start, 600'030u);
    clock.EndSimulatedTime(); // a second end changes nothing
    EXPECT_EQ(static_cast<std::uint32_t>(clock.TickCount()) - start, 600'030u);
}

TEST(JobClockTest, OnlyClocksThatCanSimulateSaySo)
{
    EXPECT_FALSE(TRealClock::Instance().BeginSimulatedTime());
    TVirtualClock virtualClock;
    EXPECT_TRUE(virtualClock.BeginSimulatedTime());
}

} // namespace
} // namespace vartoki
