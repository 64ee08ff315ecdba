#include <gtest/gtest.h>

#include "base/Clock.h"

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

} // namespace
} // namespace vartoki
