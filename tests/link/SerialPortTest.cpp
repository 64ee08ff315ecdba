/*
 * Checks TSerialPort on a fake line that runs on a virtual clock, so time-outs and device errors
 * come without hardware or real waiting. The job context gives the port its opener, display and
 * trace. The port drives the fake backend, and the tests compare what the fake recorded with the
 * marks and messages on the display. To make a step fail, a test sets an errno value in the fake
 * before the call. A few table tests also pin the device names, baud rates and time-outs the port
 * relies on.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "RecordingTrace.h"
#include "support/FakeBackend.h"
#include "support/RecordingDisplay.h"
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/SerialPort.h>

namespace vartoki {
namespace {

using testing::TRecordingDisplay;

using TMarks = std::vector<std::uint16_t>;
using TLines = std::vector<std::string>;

class SerialPortTest : public ::testing::Test {
  protected:
    // The opener is set before any test body runs, so each Open in these tests reaches the fake
    // line and not a real device.
    SerialPortTest() : job(display, clock), line(clock), port(job) { job.PortOpener = line.Opener(); }

    void OpenPort(std::uint32_t baud = 19200)
    {
        ASSERT_TRUE(port.Open(1, baud, 7, 1, 'O', 0, 0));
        display.Forget();
    }

    // The job is built from the display and the clock, the line from the clock and the port from
    // the job, so each must be declared after what it uses.
    TRecordingDisplay display;
    TVirtualClock clock{1000};
    TJobContext job;
    TFakeLine line;
    TSerialPort port;
};

TEST(DeviceNameTest, NumbersNamesPathsAndNetworkPorts)
{
    struct TCase {
        const char* portName;
        std::int32_t port;
        const char* device;
    };
    // The number counts only when the name is empty, and it starts at 1, so 12 gives ttyS11. A
    // bare name gets /dev/ in front; a path, an rfc2217: address and the sim names pass unchanged.
    // "simple" shows that sim must be the whole name or be followed by a colon.
    for (TCase c : {TCase{"", 1, "/dev/ttyS0"}, TCase{"", 2, "/dev/ttyS1"}, TCase{"", 12, "/dev/ttyS11"},
                    TCase{"COM7", 3, "/dev/COM7"}, TCase{"ttyUSB0", 1, "/dev/ttyUSB0"},
                    TCase{"/dev/serial/by-id/usb-FTDI-if00", 1, "/dev/serial/by-id/usb-FTDI-if00"},
                    TCase{"rfc2217:10.0.0.5:4001", 1, "rfc2217:10.0.0.5:4001"},
                    TCase{"rfc2217://ecr.local:2217", 1, "rfc2217://ecr.local:2217"}, TCase{"sim", 1, "sim"},
                    TCase{"sim:fail=dsr", 1, "sim:fail=dsr"}, TCase{"simple", 1, "/dev/simple"}})
        EXPECT_EQ(DeviceName(c.portName, c.port), c.device) << c.portName << " " << c.port;
}

TEST(DeviceNameTest, AcceptedBauds)
{
    for (std::uint32_t baud : {110u, 9600u, 14400u, 19200u, 56000u, 128000u, 256000u})
        EXPECT_TRUE(IsAcceptedBaud(baud));
    // Rates outside a fixed list are refused even when they are in common use, such as 230400, or
    // lie next to an accepted one, such as 19201.
    for (std::uint32_t baud : {0u, 12345u, 230400u, 19201u})
        EXPECT_FALSE(IsAcceptedBaud(baud));
}

TEST(ReadTimeOutsTest, IntervalFollowsTheBaud)
{
    struct TCase {
        std::uint32_t baud;
        std::uint32_t intervalMs;
    };
    // The values fit 9600 / baud + 1 in whole numbers: 110 gives 87 + 1 = 88, 300 gives 32 + 1 =
    // 33, and rates above 9600 give the least, 1 ms.
    for (TCase c :
         {TCase{19200, 1}, TCase{9600, 2}, TCase{4800, 3}, TCase{110, 88}, TCase{300, 33}, TCase{256000, 1}})
        EXPECT_EQ(ReadIntervalMs(c.baud), c.intervalMs) << c.baud;
    // A silent read of the full 250 bytes: 100 ms and 1 ms per byte.
    EXPECT_EQ(ReadTotalConstantMs + ReadTotalMultiplierMs * 250, 350u);
    EXPECT_EQ(WriteTotalConstantMs, 3000u);
}

TEST_F(SerialPortTest, OpenPassesTheSettingsToTheBackend)
{
    // Port 3 becomes ttyS2, and the lower-case parity letter reaches the backend in upper case.
    ASSERT_TRUE(port.Open(3, 9600, 7, 2, 'e', 0x3F8, 4));
    ASSERT_EQ(line.OpenedDevices, TLines{"/dev/ttyS2"});
    ASSERT_TRUE(line.Settings);
    EXPECT_EQ(line.Settings->Baud, 9600u);
    EXPECT_EQ(line.Settings->DataBits, 7);
    EXPECT_EQ(line.Settings->StopBits, 2);
    EXPECT_EQ(line.Settings->Parity, 'E');
    EXPECT_FALSE(line.Settings->KeepDtr);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_TRUE(display.Lines.empty());
}

TEST_F(SerialPortTest, PortNameWinsOverTheNumber)
{
    // The name is used although a port number is given as well; Device() then tells the device
    // that was really opened.
    job.PortName = "COM7";
    ASSERT_TRUE(port.Open(1, 19200, 7, 1, 'O', 0, 0));
    EXPECT_EQ(line.OpenedDevices, TLines{"/dev/COM7"});
    EXPECT_EQ(port.Device(), "/dev/COM7");
}

TEST_F(SerialPortTest, OpeningAnOpenPortClosesItFirst)
{
    OpenPort();
    ASSERT_TRUE(port.Open(2, 19200, 7, 1, 'O', 0, 0));
    // One live backend after two opens shows that the first was released and not just replaced in
    // the record.
    EXPECT_EQ(line.LiveBackends, 1);
    port.Close();
    EXPECT_EQ(line.LiveBackends, 0);
    port.Close(); // harmless when closed
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(SerialPortTest, UnacceptedBaudIsRefusedAndThePortLeftClosed)
{
    EXPECT_FALSE(port.Open(1, 12345, 7, 1, 'O', 0, 0));
    EXPECT_EQ(display.LineTexts(), TLines{"Nieprawidlowa predkosc transmisji (parametr /B)"});
    EXPECT_FALSE(port.IsOpen());
    // A backend that was opened before the rate was refused must not stay alive behind a closed
    // port.
    EXPECT_EQ(line.LiveBackends, 0);
    EXPECT_FALSE(line.Settings); // refused before any setting was made
}

TEST_F(SerialPortTest, OpenFailureShowsErrnoDeviceAndText)
{
    // The fake then fails the opening itself, so no backend exists and no setting is tried.
    line.OpenErrno = ENOENT;
    EXPECT_FALSE(port.Open(2, 19200, 7, 1, 'O', 0, 0));
    EXPECT_EQ(display.LineTexts(), TLines{"Blad(2) otwarcia portu /dev/ttyS1. No such file or directory"});
    EXPECT_EQ(port.LastOpenErrno(), ENOENT);
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(SerialPortTest, ConfigureFailuresShowTheirStepsMessage)
{
    struct TCase {
        TConfigStep step;
        const char* message;
    };
    // Each step has its own message, named after the Windows call it stands for. Only GetState and
    // Setup show the error number, 25 for ENOTTY on Linux; the other three give just the text.
    for (TCase c :
         {TCase{TConfigStep::GetState, "Blad(25) GetCommState. Inappropriate ioctl for device"},
          TCase{TConfigStep::SetState, "Blad WinAPI (SetCommState). Inappropriate ioctl for device"},
          TCase{TConfigStep::Setup, "Blad(25) SetupComm. Inappropriate ioctl for device"},
          TCase{TConfigStep::Timeouts, "Blad WinAPI (SetCommTimeouts). Inappropriate ioctl for device"},
          TCase{TConfigStep::Mask, "Blad WinAPI (SetCommMask). Inappropriate ioctl for device"}}) {
        display.Forget();
        line.ConfigureFailsAt = c.step;
        line.ConfigureErrno = ENOTTY;
        EXPECT_FALSE(port.Open(1, 19200, 7, 1, 'O', 0, 0));
        EXPECT_EQ(display.LineTexts(), TLines{c.message});
        EXPECT_FALSE(port.IsOpen());
        // The backend was already open when the step failed, so the port has to release it on each
        // of these paths.
        EXPECT_EQ(line.LiveBackends, 0);
    }
}

TEST_F(SerialPortTest, LongFailureLinesAreCutTo255)
{
    // The name alone is 305 characters, so the cut at 255 falls inside it and the system's error
    // text is lost from the line.
    job.PortName = "/dev/" + std::string(300, 'x');
    line.OpenErrno = ENOENT;
    EXPECT_FALSE(port.Open(1, 19200, 7, 1, 'O', 0, 0));
    ASSERT_EQ(display.Lines.size(), 1u);
    EXPECT_EQ(display.Lines[0].Text.size(), 255u);
    // rfind with position 0 can match only at the start, so this checks how the line begins.
    EXPECT_EQ(display.Lines[0].Text.rfind("Blad(2) otwarcia portu /dev/xxx", 0), 0u);
}

TEST_F(SerialPortTest, SentControlBytesAreMarked)
{
    struct TCase {
        const char* name;
        std::string bytes;
        bool block;
        TMarks marks;
    };
    // A sent control byte is marked as 0x0900 plus its value. In a block only the first and the
    // last byte are looked at: the selection starts with 0x04 and ends with 0x05, which gives
    // 0x0904 and 0x0905. A block of one byte is marked twice because that byte is both first and
    // last, and a control byte in the middle leaves no mark.
    const TCase cases[] = {
        {"ENQ byte", "\x05", false, {0x0905}},
        {"letter", "A", false, {}},
        {"one-byte block", "\x04", true, {0x0904, 0x0904}},
        {"framed block",
         "\x02"
         "0ABC\r",
         true,
         {0x0902, 0x090D}},
        {"selection",
         "\x04\x04\x04"
         "000001\x05",
         true,
         {0x0904, 0x0905}},
        {"text block", "ABC", true, {}},
        {"control inside only",
         "A\x06"
         "B",
         true,
         {}},
        {"empty block", "", true, {}},
    };
    OpenPort();
    for (const TCase& c : cases) {
        display.Forget();
        line.ClearRecord();
        if (c.block)
            port.WriteBlock(TShortStr(c.bytes));
        else
            port.WriteByte(static_cast<std::uint8_t>(c.bytes[0]));
        EXPECT_EQ(display.MarkCodes(), c.marks) << c.name;
        EXPECT_EQ(line.Sent(), c.bytes) << c.name;
        EXPECT_TRUE(display.Lines.empty()) << c.name;
    }
}

TEST_F(SerialPortTest, ReceivedControlBytesAreMarkedWhenHandedOut)
{
    OpenPort();
    line.ArriveIn("\x06"
                  "A\x15\x7F");
    EXPECT_EQ(port.ReadByte(), 0x06);
    // The read took in all four bytes, but 0x15 has no mark yet: a byte is marked when ReadByte
    // returns it, not when it enters the buffer.
    EXPECT_EQ(display.MarkCodes(), TMarks{0x0E06});
    EXPECT_EQ(port.ReadByte(), 'A');
    EXPECT_EQ(port.ReadByte(), 0x15);
    EXPECT_EQ(port.ReadByte(), 0x7F);
    // A received control byte is marked as 0x0E00 plus its value; the letter and 0x7F leave no
    // mark.
    EXPECT_EQ(display.MarkCodes(), (TMarks{0x0E06, 0x0E15}));
    EXPECT_EQ(port.ReadByte(), -1);
}

TEST_F(SerialPortTest, ARefillAsksForAtMost250Bytes)
{
    OpenPort();
    line.ArriveIn(std::string(300, 'r'));
    EXPECT_EQ(port.ReadByte(), 'r');
    // The first ReadByte took 250 of the 300 bytes into the port's buffer and left 50 on the line.
    EXPECT_EQ(line.Pending(), 50u);
    // Starts at 1 because one byte was read above; these 249 reads empty the buffer, and the next
    // one has to go back to the line.
    for (int i = 1; i < 250; ++i)
        ASSERT_EQ(port.ReadByte(), 'r');
    EXPECT_EQ(line.Pending(), 50u); // served from the buffer
    EXPECT_EQ(port.ReadByte(), 'r');
    EXPECT_EQ(line.Pending(), 0u);
}

TEST_F(SerialPortTest, SilentReadGivesMinusOneAfter350Ms)
{
    OpenPort();
    std::int64_t before = clock.Now();
    EXPECT_EQ(port.ReadByte(), -1);
    // The 100 ms and 1 ms for each of the 250 bytes asked for; the clock is virtual, so the time
    // can be checked exactly.
    EXPECT_EQ(clock.Now() - before, 350);
}

TEST_F(SerialPortTest, ReadFailureReadsAsEot)
{
    OpenPort();
    line.ReadErrno = EIO;
    EXPECT_EQ(port.ReadByte(), 4);
    EXPECT_EQ(display.LineTexts(), TLines{"Blad odczytu z portu. Input/output error"});
    // The 4 only reports the failure. Had a real 0x04 been received, it would have left the mark
    // 0x0E04.
    EXPECT_TRUE(display.Marks.empty());
    // A failed read does not close the port: once the error is gone, the next read delivers data
    // again.
    line.ReadErrno = 0;
    line.ArriveIn("Z");
    EXPECT_EQ(port.ReadByte(), 'Z');
}

TEST_F(SerialPortTest, ClosedPortReadsAsEotAndShowsWhy)
{
    // The port was never opened. The read still returns 4, as for any failed read, with the text
    // for EBADF.
    EXPECT_EQ(port.ReadByte(), 4);
    EXPECT_EQ(display.LineTexts(), TLines{"Blad odczytu z portu. Bad file descriptor"});
}

TEST_F(SerialPortTest, WriteBlockDiscardsWhatArrivedButNotTheOwnBuffer)
{
    OpenPort();
    line.ArriveIn("AB");
    ASSERT_EQ(port.ReadByte(), 'A'); // B now waits in the port's own buffer
    line.ArriveIn("noise");
    // Comes 20 ms later on the virtual clock, after the purge, so it survives while "noise" is
    // dropped.
    line.ArriveIn("\x06", 20); // the answer, after the block
    port.WriteBlock("\x02"
                    "0X\r");
    EXPECT_EQ(line.Drains, 1);
    EXPECT_EQ(line.Purges, 1);
    // B had left the line before the purge, so it is still handed out, and ahead of the answer.
    EXPECT_EQ(port.ReadByte(), 'B');
    EXPECT_EQ(port.ReadByte(), 0x06);
}

TEST_F(SerialPortTest, WriteFailuresAreShownAndTheBlockStops)
{
    struct TCase {
        // Points to the errno field of the fake that this case sets, so one loop can make each
        // step fail in turn.
        int TFakeLine::*field;
        bool block;
        const char* message;
        int drains;
        int purges;
    };
    // A block is written, then drained, then purged, and a failure ends it there: after a failed
    // write neither count moves, and after a failed drain nothing is purged. The fake counts only
    // steps that succeed, so a failed purge shows one drain and no purge.
    const TCase cases[] = {
        {&TFakeLine::WriteErrno, false, "Blad wyslania do portu. Input/output error", 0, 0},
        {&TFakeLine::WriteErrno, true, "Blad wyslania do portu. Input/output error", 0, 0},
        {&TFakeLine::DrainErrno, true, "Blad WinAPI (WaitCommEvent). Input/output error", 0, 0},
        {&TFakeLine::PurgeErrno, true, "Blad WinAPI (PurgeComm). Input/output error", 1, 0},
    };
    OpenPort();
    for (const TCase& c : cases) {
        display.Forget();
        line.Drains = line.Purges = 0;
        line.*(c.field) = EIO;
        if (c.block)
            port.WriteBlock("\x02"
                            "0A\r");
        else
            port.WriteByte(0x06);
        // Cleared before the checks, so that the next case meets only its own error.
        line.*(c.field) = 0;
        EXPECT_EQ(display.LineTexts(), TLines{c.message});
        EXPECT_EQ(line.Drains, c.drains) << c.message;
        EXPECT_EQ(line.Purges, c.purges) << c.message;
    }
}

TEST_F(SerialPortTest, LineChangesAreMarkedAlsoWhenTheyFail)
{
    OpenPort();
    port.SetControlLine(lnDtr, true);
    port.SetControlLine(lnRts, true);
    port.SetControlLine(lnRts, false);
    port.SetControlLine(lnDtr, false);
    port.SetControlLine(5, true); // no such line: ignored
    EXPECT_EQ(display.MarkCodes(), (TMarks{0x0B61, 0x0B62, 0x0B42, 0x0B41}));
    ASSERT_EQ(line.Lines.size(), 4u);
    EXPECT_FALSE(line.Dtr);
    EXPECT_TRUE(display.Lines.empty());

    display.Forget();
    line.LineErrno = EIO;
    port.SetControlLine(lnRts, true);
    // The mark records the attempt, so it is there although the backend refused the change; the
    // message beside it tells of the failure.
    EXPECT_EQ(display.MarkCodes(), TMarks{0x0B62});
    EXPECT_EQ(display.LineTexts(), TLines{"Nie moge ustawic linii sterujacej. Input/output error"});
}

TEST_F(SerialPortTest, InputLinesMapToTheirNumbers)
{
    OpenPort();
    struct TCase {
        TModemStatus status;
        std::uint8_t line;
    };
    // The status fields come in the order CTS, DSR, ring, DCD. One is on at a time and all eight
    // numbers are asked, so a swapped pair or a number that answers for two lines would show.
    for (TCase c : {TCase{{true, false, false, false}, lnCts}, TCase{{false, true, false, false}, lnDsr},
                    TCase{{false, false, true, false}, lnRing}, TCase{{false, false, false, true}, lnDcd}}) {
        line.Status = c.status;
        for (std::uint8_t asked = 0; asked < 8; ++asked)
            EXPECT_EQ(port.GetControlLine(asked), asked == c.line) << int(c.line) << " asked " << int(asked);
    }
    // With all four on, a false for 7 can only mean that no line has that number.
    line.Status = {true, true, true, true};
    EXPECT_FALSE(port.GetControlLine(7));
    EXPECT_TRUE(display.Lines.empty());
}

TEST_F(SerialPortTest, StatusFailureReadsAsOffAndIsShown)
{
    OpenPort();
    // DSR is on in the fake, so the false below comes from the failed query and not from the line.
    line.Status.Dsr = true;
    line.StatusErrno = EIO;
    EXPECT_FALSE(port.GetControlLine(lnDsr));
    EXPECT_EQ(display.LineTexts(),
              TLines{"Nie moge odczytac ustawienia linii sterujacej. Input/output error"});
}

TEST_F(SerialPortTest, TraceSeesBytesLinesAndOpenClose)
{
    TRecordingTrace trace;
    // The job keeps only a pointer, so the trace must live for as long as the port may report to
    // it.
    job.Trace = &trace;
    ASSERT_TRUE(port.Open(1, 9600, 7, 1, 'o', 0, 0));
    port.SetControlLine(lnDtr, true);
    line.Status.Dsr = true;
    port.GetControlLine(lnDsr);
    port.GetControlLine(lnDsr); // unchanged: no new event
    port.WriteBlock("\x04\x04");
    line.ArriveIn("\x06");
    port.ReadByte();
    port.WriteByte(0x05);
    // Closed here rather than by the fixture, which outlives the local trace; this also brings the
    // close event into the list.
    port.Close();
    // The parity appears in upper case, a block is one event however many bytes it has, and DSR is
    // told once although it was read twice.
    EXPECT_EQ(trace.Events, (TLines{"# open /dev/ttyS0 9600 7O1", "DTR on", "DSR on", "> \x04\x04", "< \x06",
                                    "> \x05", "# close /dev/ttyS0"}));
}

} // namespace
} // namespace vartoki
