/*
 * Runs TLink over a simulated serial line and a virtual clock, so opening, receiving, sending and
 * time-outs need neither a device nor real waiting. The job's port opener is replaced by the fake
 * line's, and tests that move bytes call LinkOpen first. Received bytes gather in RxText over
 * several calls until one such as CR, 0x02 or 0x06 ends the piece. LastByte is the byte read last,
 * or -1 when the last read brought none.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "support/FakeBackend.h"
#include "support/RecordingDisplay.h"
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/Link.h>

namespace vartoki {
namespace {

using testing::TRecordingDisplay;

class LinkTest : public ::testing::Test {
  protected:
    // The opener is set after link is built but before any LinkOpen, which is when it is needed.
    LinkTest() : job(display, clock), line(clock), link(job) { job.PortOpener = line.Opener(); }

    TRecordingDisplay display;
    TVirtualClock clock{50000};
    TJobContext job;
    TFakeLine line;
    TLink link;
};

// Port 0 opens the same device that number 2 would, as port 4 opens /dev/ttyS3 in the next test.
// LastByte is preset to 65 to show that opening resets it.
TEST_F(LinkTest, OpenWithPortAndBaudZeroUsesTheSecondPortAt19200)
{
    link.LastByte = 65;
    ASSERT_TRUE(link.LinkOpen(0, 0, 0, 0));
    EXPECT_EQ(link.LastByte, -1);
    ASSERT_EQ(line.OpenedDevices, std::vector<std::string>{"/dev/ttyS1"});
    ASSERT_TRUE(line.Settings);
    EXPECT_EQ(line.Settings->Baud, 19200u);
    EXPECT_EQ(line.Settings->DataBits, 7);
    EXPECT_EQ(line.Settings->Parity, 'O');
    EXPECT_EQ(line.Settings->StopBits, 1);
}

TEST_F(LinkTest, StopBitsFollowTheModel)
{
    job.ModelIndex = 3;
    ASSERT_TRUE(link.LinkOpen(4, 0, 0, 9600));
    EXPECT_EQ(line.OpenedDevices.back(), "/dev/ttyS3");
    EXPECT_EQ(line.Settings->StopBits, 2);
    EXPECT_EQ(line.Settings->Baud, 9600u);
}

// The reset does not depend on success, so old text cannot be mistaken for an answer after a
// failed open.
TEST_F(LinkTest, FailedOpenStillStartsAFreshText)
{
    link.RxText.AppendStr("old");
    line.OpenErrno = ENOENT;
    EXPECT_FALSE(link.LinkOpen(1, 0, 0, 19200));
    EXPECT_EQ(link.RxText.Length(), 0);
    EXPECT_EQ(link.LastByte, -1);
}

// A capacity of 0 shows that the text's memory was released, not just its length set to 0.
TEST_F(LinkTest, CloseReleasesPortAndText)
{
    ASSERT_TRUE(link.LinkOpen(1, 0, 0, 19200));
    link.RxText.AppendStr("abc");
    link.LinkClose();
    EXPECT_FALSE(link.SerialPort.IsOpen());
    EXPECT_EQ(line.LiveBackends, 0);
    EXPECT_EQ(link.RxText.Capacity(), 0);
}

// A call that runs out of data returns false but keeps what it has, so "12" and the later "3\r"
// join into one piece. The call after a finished piece starts a new one.
TEST_F(LinkTest, ReceiveTextAcrossPieces)
{
    ASSERT_TRUE(link.LinkOpen(1, 0, 0, 19200));
    line.ArriveIn("12");
    EXPECT_FALSE(link.LinkReceiveText());
    EXPECT_EQ(link.RxText.View(), "12");
    EXPECT_EQ(link.LastByte, -1);

    line.ArriveIn("3\r", 100);
    EXPECT_TRUE(link.LinkReceiveText());
    EXPECT_EQ(link.RxText.View(), "123\r");
    EXPECT_EQ(link.LastByte, '\r');

    // Split so that the A does not become part of the hex escape \x02.
    line.ArriveIn("\x06\x02"
                  "AB");
    EXPECT_TRUE(link.LinkReceiveText()); // a finished piece is cleared first
    EXPECT_EQ(link.RxText.View(), "\x06");
    EXPECT_TRUE(link.LinkReceiveText());
    EXPECT_EQ(link.RxText.View(), "\x02");
    EXPECT_FALSE(link.LinkReceiveText());
    EXPECT_EQ(link.RxText.View(), "AB");
}

// The 350 ms match a single empty read, so a call does not retry by itself; a caller that wants to
// wait longer has to loop.
TEST_F(LinkTest, ReceiveTextOnASilentLineWaitsOneReadTimeOut)
{
    ASSERT_TRUE(link.LinkOpen(1, 0, 0, 19200));
    std::int64_t before = clock.Now();
    EXPECT_FALSE(link.LinkReceiveText());
    EXPECT_EQ(clock.Now() - before, 350);
}

TEST_F(LinkTest, ReceiveTextOnAFullBufferStillEndsThePiece)
{
    ASSERT_TRUE(link.LinkOpen(1, 0, 0, 19200));
    line.ArriveIn(std::string(64500, 'a'));
    line.ArriveIn("\r", 1000);
    EXPECT_FALSE(link.LinkReceiveText()); // a line that never stops hands control back
    EXPECT_EQ(link.RxText.Length(), 64000);
    bool ended = false;
    // The surplus bytes are used up over several calls, and the limit of 1000 makes a piece that
    // never ends fail the test instead of hanging it.
    for (int call = 0; call < 1000 && !ended; ++call)
        ended = link.LinkReceiveText();
    ASSERT_TRUE(ended);
    // The length cannot grow past 64000, so the closing CR takes the place of the last stored byte
    // and the end of the piece stays visible.
    EXPECT_EQ(link.RxText.Length(), 64000);
    EXPECT_EQ(link.RxText.LastChar(), '\r');
    line.ArriveIn("\x06");
    EXPECT_TRUE(link.LinkReceiveText());
    EXPECT_EQ(link.RxText.Length(), 1);
    EXPECT_EQ(link.RxText.LastChar(), 0x06);
}

// Bytes are held unsigned: 0xE5 arrives as 229 and cannot be confused with the -1 for no byte.
TEST_F(LinkTest, ReceiveByteSetsLastByte)
{
    ASSERT_TRUE(link.LinkOpen(1, 0, 0, 19200));
    line.ArriveIn("\xE5");
    EXPECT_TRUE(link.LinkReceiveByte());
    EXPECT_EQ(link.LastByte, 0xE5);
    EXPECT_FALSE(link.LinkReceiveByte());
    EXPECT_EQ(link.LastByte, -1);
}

// The byte and the text arrive on the line in call order, and opening plus both sends purge the
// input once in total.
TEST_F(LinkTest, SendAndLinesGoThroughThePort)
{
    ASSERT_TRUE(link.LinkOpen(1, 0, 0, 19200));
    link.LinkSendByte(0x05);
    link.LinkSendText("\x02"
                      "0A\r");
    link.LinkSetLine(lnDtr, true);
    line.Status.Dsr = true;
    EXPECT_TRUE(link.LinkGetLine(lnDsr));
    EXPECT_FALSE(link.LinkGetLine(lnCts));
    EXPECT_EQ(line.Sent(), "\x05\x02"
                           "0A\r");
    EXPECT_EQ(line.Purges, 1);
    EXPECT_TRUE(line.Dtr);
}

// A time-out of n lasts n + 1 units: 4 seconds end after 5000 ms, 3 tenths after 400 ms. Each case
// checks 1 ms before the end and the end itself, and starting the next one replaces the expired
// one.
TEST_F(LinkTest, TimeOutsWaitOneUnitMore)
{
    struct TCase {
        bool tenths;
        std::uint8_t n;
        std::int64_t ms;
    };
    for (TCase c : {TCase{false, 1, 2000}, TCase{false, 4, 5000}, TCase{false, 7, 8000}, TCase{true, 3, 400},
                    TCase{true, 10, 1100}}) {
        if (c.tenths)
            link.LinkStartTimeoutTenths(c.n);
        else
            link.LinkStartTimeout(c.n);
        clock.Advance(c.ms - 1);
        EXPECT_FALSE(link.LinkTimedOut()) << c.ms;
        clock.Advance(1);
        EXPECT_TRUE(link.LinkTimedOut()) << c.ms;
    }
}

// The sleep goes through the job's clock, so 200 ms take no real time here.
TEST_F(LinkTest, SleepMovesTheClock)
{
    link.SleepMs(200);
    EXPECT_EQ(clock.Now(), 50200);
}

} // namespace
} // namespace vartoki
