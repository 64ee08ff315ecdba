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
    clock.Sleep(0); // a step: no time passes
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
    // A zero sleep does not wait, and tells whether the stop is up.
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

// A virtual clock of microseconds whose every sleep wakes lateUs late.
class TMicroClock final : public IClock {
  public:
    TMicroClock(std::int64_t startUs, std::int64_t lateUs) : nowUs(startUs), lateUs(lateUs) {}
    std::int32_t TickCount() override { return static_cast<std::int32_t>(nowUs / 1000); }
    void Sleep(std::uint32_t ms) override { nowUs += std::int64_t{ms} * 1000 + lateUs; }
    std::int32_t PreciseTickCount(std::uint32_t& usIntoTick) override
    {
        usIntoTick = static_cast<std::uint32_t>(nowUs % 1000);
        return TickCount();
    }
    void SleepUs(std::uint32_t us) override { nowUs += us + lateUs; }
    std::int64_t nowUs;
    std::int64_t lateUs;
};

TEST(StoppableSleepTest, EndsToTheMicrosecondOnAClockThatHasThem)
{
    // Started 0.9 ms into a millisecond: counted in whole ticks, the wait would end up to
    // a millisecond early; late wakes of the slices would add up.
    struct TCase {
        std::uint32_t ms;
        std::int64_t lateUs;
    };
    for (TCase c : {TCase{1, 0}, TCase{7, 0}, TCase{1000, 0}, TCase{1000, 300}, TCase{45, 50}}) {
        TMicroClock clock(12'900, c.lateUs);
        std::atomic<bool> stop{false};
        EXPECT_TRUE(SleepUnlessStopped(clock, c.ms, stop));
        std::int64_t waited = clock.nowUs - 12'900;
        EXPECT_GE(waited, std::int64_t{c.ms} * 1000) << c.ms << " " << c.lateUs;
        EXPECT_LE(waited, std::int64_t{c.ms} * 1000 + c.lateUs) << c.ms << " " << c.lateUs;
    }
}

TEST(RealClockTest, PreciseTickCountAgreesWithTheTickCount)
{
    TRealClock& clock = TRealClock::Instance();
    std::int32_t before = clock.TickCount();
    std::uint32_t us = 0;
    std::int32_t precise = clock.PreciseTickCount(us);
    std::int32_t after = clock.TickCount();
    EXPECT_LT(us, 1000u);
    // Read between the two others: no further from the later one than the earlier one is.
    EXPECT_LE(static_cast<std::uint32_t>(after) - static_cast<std::uint32_t>(precise),
              static_cast<std::uint32_t>(after) - static_cast<std::uint32_t>(before));
    EXPECT_LE(static_cast<std::uint32_t>(precise) - static_cast<std::uint32_t>(before),
              static_cast<std::uint32_t>(after) - static_cast<std::uint32_t>(before));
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

TEST(JobClockTest, MicrosecondsFollowTheOwnerAndSimulatedTimeKeepsThemToo)
{
    TMicroClock base(5'250, 0);
    TJobClock clock(base);
    std::uint32_t us = 0;
    EXPECT_EQ(clock.PreciseTickCount(us), 5);
    EXPECT_EQ(us, 250u);
    clock.SleepUs(600);
    EXPECT_EQ(base.nowUs, 5'850);

    // Simulated time begins on a whole millisecond and moves by the microsecond.
    EXPECT_TRUE(clock.BeginSimulatedTime());
    const std::int32_t start = clock.PreciseTickCount(us);
    EXPECT_EQ(us, 0u);
    clock.SleepUs(1);
    clock.SleepUs(2000);
    EXPECT_EQ(clock.PreciseTickCount(us) - start, 2);
    EXPECT_EQ(us, 1u);
    for (int i = 0; i < 999; ++i)
        clock.SleepUs(1);
    EXPECT_EQ(clock.PreciseTickCount(us) - start, 3);
    EXPECT_EQ(us, 0u);
    clock.Sleep(4);
    EXPECT_EQ(clock.TickCount() - start, 7);
    EXPECT_EQ(base.nowUs, 5'850); // no wait reached the owner
}

TEST(VirtualClockTest, KeepsMicroseconds)
{
    TVirtualClock clock(7);
    clock.SleepUs(14'847);
    std::uint32_t us = 0;
    EXPECT_EQ(clock.PreciseTickCount(us), 21);
    EXPECT_EQ(us, 847u);
    EXPECT_EQ(clock.Now(), 21);
    EXPECT_EQ(clock.NowUs(), 21'847);
    clock.Advance(2);
    clock.Sleep(1);
    EXPECT_EQ(clock.NowUs(), 24'847);
    EXPECT_EQ(clock.SleepCount(), 2u);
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
