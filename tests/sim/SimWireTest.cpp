// The byte queue both ends of a simulated line share: byte times, bursts and purges.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <vartoki/sim/line/SimWire.h>

namespace vartoki::testing {
namespace {

std::vector<std::pair<char, std::int64_t>> Drain(TSimWire& wire, std::int64_t nowUs)
{
    std::vector<std::pair<char, std::int64_t>> got;
    std::uint8_t byte = 0;
    std::int64_t at = 0;
    while (wire.PopOutput(nowUs, byte, at))
        got.emplace_back(static_cast<char>(byte), at);
    return got;
}

TEST(SimWireTest, BytesQueueBehindTheTransmitterInEachDirection)
{
    TSimWire wire;
    wire.SetByteTime(100);
    wire.PcWrite("ab", 1000);
    // Written while the first two still leave: after them, not at 1050.
    wire.PcWrite("c", 1050);
    EXPECT_EQ(wire.PcTransmitEndUs(), 1300);
    std::vector<std::int64_t> arrivals;
    std::string heard;
    while (wire.NextInputUs() != SimNever) {
        arrivals.push_back(wire.NextInputUs());
        heard += static_cast<char>(wire.PopInput());
    }
    EXPECT_EQ(heard, "abc");
    EXPECT_EQ(arrivals, (std::vector<std::int64_t>{1100, 1200, 1300}));

    EXPECT_EQ(wire.Send("xy", 2000), 2200);
    EXPECT_EQ(wire.Send("z", 500), 2300); // behind the far end's own bytes
    EXPECT_EQ(wire.NextOutputUs(), 2100);
    EXPECT_TRUE(Drain(wire, 2099).empty());
    EXPECT_EQ(Drain(wire, 2200), (std::vector<std::pair<char, std::int64_t>>{{'x', 2100}, {'y', 2200}}));
    EXPECT_EQ(Drain(wire, SimNever - 1), (std::vector<std::pair<char, std::int64_t>>{{'z', 2300}}));
    EXPECT_EQ(wire.NextOutputUs(), SimNever);
}

TEST(SimWireTest, BurstEndsAtAGapOrAtMaxBytes)
{
    TSimWire wire;
    wire.SetByteTime(100);
    wire.Send("abc", 0);   // 100, 200, 300
    wire.Send("de", 1000); // 1100, 1200
    struct TCase {
        std::size_t MaxBytes;
        std::int64_t GapUs;
        std::int64_t End;
        std::int64_t ReadEnd; // the quiet interval after the burst, unless it fills the read
    };
    for (const TCase& c : {TCase{10, 150, 300, 450}, TCase{2, 150, 200, 200}, TCase{3, 150, 300, 300},
                           TCase{10, 900, 1200, 2100}, TCase{10, 800, 300, 1100}, TCase{1, 150, 100, 100},
                           TCase{0, 150, SimNever, SimNever}}) {
        SCOPED_TRACE(std::to_string(c.MaxBytes) + " " + std::to_string(c.GapUs));
        EXPECT_EQ(wire.BurstEndUs(c.MaxBytes, c.GapUs), c.End);
        EXPECT_EQ(wire.ReadEndUs(c.MaxBytes, c.GapUs), c.ReadEnd);
    }
    EXPECT_EQ(TSimWire().BurstEndUs(10, 150), SimNever);
    EXPECT_EQ(TSimWire().ReadEndUs(10, 150), SimNever);
}

TEST(SimWireTest, PurgesKeepWhatCameAfterThePcsLastByte)
{
    TSimWire wire;
    wire.SetByteTime(100);
    wire.PcWrite("q", 0); // the PC's last byte has left at 100
    wire.Send("ab", 0);   // 100, 200
    wire.Send("c", 400);  // 500
    // A late purge drops only what had arrived by the PC's last byte.
    wire.DiscardOutput(1000);
    EXPECT_EQ(wire.NextOutputUs(), 200);
    // The line dies at 300: what would arrive later is never said.
    wire.CutOutputAfter(300);
    EXPECT_EQ(Drain(wire, SimNever - 1), (std::vector<std::pair<char, std::int64_t>>{{'b', 200}}));

    wire.PcWrite("rs", 1000);
    wire.DiscardPcInput(1050);
    EXPECT_EQ(wire.NextInputUs(), SimNever);
    EXPECT_EQ(wire.PcTransmitEndUs(), 1050);
    wire.PcWrite("t", 1060);
    EXPECT_EQ(wire.NextInputUs(), 1160);
}

TEST(SimWireTest, PurgeOnALineWithoutByteTimeKeepsTheAnswerOfTheSameMicrosecond)
{
    TSimWire wire;
    wire.Send("j", 5);     // junk from before the PC wrote
    wire.PcWrite("q", 10); // arrives at 10, at once
    wire.Send("a", 10);    // the far end's answer, at the same microsecond
    wire.DiscardOutput(20);
    EXPECT_EQ(Drain(wire, SimNever - 1), (std::vector<std::pair<char, std::int64_t>>{{'a', 10}}));
}

} // namespace
} // namespace vartoki::testing
