/*
 * Drives the simulated serial line through its backend and checks both the bytes and the exact
 * virtual milliseconds a read takes. Bytes are scheduled on line and fetched through backend; both
 * use one clock, which a waiting read moves forward.
 */
#include <gtest/gtest.h>

#include "support/FakeBackend.h"

namespace vartoki {
namespace {

class FakeBackendTest : public ::testing::Test {
  protected:
    FakeBackendTest() : line(clock), backend(line.MakeBackend())
    {
        TConfigStep step;
        TPortError error;
        TPortSettings settings;
        settings.Baud = 9600; // interval 2 ms
        backend->Configure(settings, step, error);
    }

    std::string Read(std::size_t max = 250)
    {
        std::uint8_t buffer[256];
        std::size_t got = 0;
        TPortError error;
        EXPECT_TRUE(backend->Read(buffer, max, got, error));
        return std::string(reinterpret_cast<char*>(buffer), got);
    }

    // Declaration order matters: line is built with clock, and backend is made by line.
    TVirtualClock clock{1000};
    TFakeLine line;
    std::unique_ptr<ISerialBackend> backend;
};

// C comes 1 ms after B and joins the read, which ends 2 ms later at 1383. D is due at 1390 and is
// left for the next read. A read whose maximum is reached returns at once with the rest still
// queued.
TEST_F(FakeBackendTest, ReadFollowsTheTimeOutContract)
{
    EXPECT_EQ(Read(), "");
    EXPECT_EQ(clock.Now(), 1350); // 100 ms + 250 x 1 ms

    line.ArriveIn("AB", 30);
    line.ArriveIn("C", 31); // within the 2 ms interval
    line.ArriveIn("D", 40); // after a gap
    EXPECT_EQ(Read(), "ABC");
    EXPECT_EQ(clock.Now(), 1350 + 31 + 2);
    EXPECT_EQ(Read(), "D");

    line.ArriveIn("EFGH");
    EXPECT_EQ(Read(2), "EF");
    EXPECT_EQ(Read(), "GH");
}

// At the purge "new" is still 10 ms in the future, so it must survive.
TEST_F(FakeBackendTest, PurgeDropsOnlyWhatHasArrived)
{
    line.ArriveIn("old");
    line.ArriveIn("new", 10);
    TPortError error;
    ASSERT_TRUE(backend->PurgeInput(error));
    EXPECT_EQ(Read(), "new");
    EXPECT_EQ(line.Purges, 1);
}

TEST_F(FakeBackendTest, WritesAndLinesAreRecordedAndAnswered)
{
    line.DsrFollowsDtr = true;
    // Plays a device that answers 0x05 with 0x06 after 5 ms.
    line.OnWrite = [](TFakeLine& l, std::string_view bytes) {
        if (bytes == "\x05") l.ArriveIn("\x06", 5);
    };
    TPortError error;
    std::size_t written = 0;
    const std::uint8_t enq = 0x05;
    // Moves off the starting time, so that the recorded 1007 shows the moment of the write.
    clock.Advance(7);
    ASSERT_TRUE(backend->Write(&enq, 1, written, error));
    ASSERT_TRUE(backend->SetLine(0, true, error));
    TModemStatus status;
    ASSERT_TRUE(backend->GetModemStatus(status, error));
    EXPECT_TRUE(status.Dsr);
    ASSERT_EQ(line.Writes.size(), 1u);
    EXPECT_EQ(line.Writes[0].AtMs, 1007);
    ASSERT_EQ(line.Lines.size(), 1u);
    EXPECT_TRUE(line.Dtr);
    EXPECT_EQ(Read(), "\x06");
    EXPECT_EQ(clock.Now(), 1007 + 5 + 2);
}

} // namespace
} // namespace vartoki
