/*
 * Checks the text that a trace of a serial line leaves on disk, and the byte dump used for sent
 * and received data. A virtual clock supplies the times, so the expected output can be compared
 * byte for byte. Times count from the first event written, not from the opening of the file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <vartoki/base/TraceFile.h>

namespace vartoki {
namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(TraceFile, WritesEveryEventWithItsTime)
{
    std::string path = ::testing::TempDir() + "vartoki-trace-test.txt";
    TVirtualClock clock(5000);
    {
        // The inner scope destroys the trace before ReadAll opens the path, so the whole file is
        // on disk when it is compared.
        TTraceFile trace(path, clock);
        ASSERT_TRUE(trace.IsOpen());
        EXPECT_EQ(trace.Error(), 0);
        trace.Note("open /dev/ttyS0 19200 7O1");
        clock.Advance(200);
        trace.Line("DTR", true);
        trace.Line("DSR", true);
        clock.Advance(310);
        // The literal is split because a hex escape takes in all hex digits that follow; joined,
        // the zeros would become part of the third \x04.
        trace.Sent(std::string("\x04\x04\x04"
                               "000001\x05"));
        clock.Advance(12345);
        trace.Received("\x06");
        trace.Line("RTS", false);
    }
    EXPECT_EQ(ReadAll(path), "    0.000 -- open /dev/ttyS0 19200 7O1\n"
                             "    0.200 DTR on\n"
                             "    0.200 DSR on\n"
                             "    0.510 TX 04 04 04 30 30 30 30 30 31 05                    |...000001.|\n"
                             "   12.855 RX 06                                               |.|\n"
                             "   12.855 RTS off\n");
}

TEST(TraceFile, LongRunsContinueOnFurtherLines)
{
    // The frame has 1 + 11 + 10 = 22 bytes: 16 fill the first line and 6 go to a second with the
    // same time.
    std::string frame = "\x02"
                        "0/99-00/73\r" +
                        std::string(10, 'A');
    std::string text = TTraceFile::FormatBytes(1, "TX", frame);
    EXPECT_EQ(text, "    0.001 TX 02 30 2F 39 39 2D 30 30 2F 37 33 0D 41 41 41 41  |.0/99-00/73.AAAA|\n"
                    "    0.001 TX 41 41 41 41 41 41                                |AAAAAA|\n");
}

TEST(TraceFile, BytesOutsideAsciiArePrintedAsDots)
{
    EXPECT_EQ(TTraceFile::FormatBytes(0, "RX", "\xA5z\x7F"),
              "    0.000 RX A5 7A 7F                                         |.z.|\n");
}

TEST(TraceFile, TimeCountsAcrossTheWrapOfTheTickCount)
{
    std::string path = ::testing::TempDir() + "vartoki-trace-wrap.txt";
    TVirtualClock clock(0xFFFFFF00LL);
    {
        TTraceFile trace(path, clock);
        clock.Advance(0x30); // before the first event: not counted
        trace.Note("first");
        // The tick count passes from 0xFFFFFF30 to 0x130 here; the difference is still 0x200, or
        // 0.512 s.
        clock.Advance(0x200);
        trace.Note("after the wrap");
    }
    EXPECT_EQ(ReadAll(path), "    0.000 -- first\n    0.512 -- after the wrap\n");
}

TEST(TraceFile, UnwritablePathReportsItsError)
{
    TVirtualClock clock;
    TTraceFile trace("/nonexistent-dir/x/trace.txt", clock);
    EXPECT_FALSE(trace.IsOpen());
    EXPECT_NE(trace.Error(), 0);
    trace.Note("ignored"); // harmless
}

} // namespace
} // namespace vartoki
