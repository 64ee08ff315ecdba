/*
 * Runs a serial port on the tty backend against a pseudo-terminal, where each test plays the
 * device at the master end. The fixture gives the job an opener that calls the backend with a
 * private lock directory and a system-call seam. The seam passes calls through to the kernel
 * unless a test scripts a failure, a signal or modem lines, and it records what was asked. Results
 * are then read from three sides: what the port returns, what the display collected and what the
 * seam counted. Most tests open the port first and clear these records, so that only the later
 * steps are compared.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "SilentRead.h"
#include "TtyTestSupport.h"
#include "support/RecordingDisplay.h"
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/SerialPort.h>
#include <vartoki/link/TtyBackend.h>

namespace vartoki {
namespace {

using testing::TRecordingDisplay;

namespace fs = std::filesystem;
using TLines = std::vector<std::string>;
using TMarks = std::vector<std::uint16_t>;

class TtyBackendTest : public ::testing::Test {
  protected:
    TtyBackendTest() : job(display, TRealClock::Instance()), port(job)
    {
        // mkdtemp writes the chosen name over the six X's, so the pattern must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vartoki-lock-XXXXXX";
        lockDir = ::mkdtemp(pattern);
        options.LockDir = lockDir;
        options.Sys = &sys;
        job.PortName = pty.SlavePath();
        job.PortOpener = Opener();
    }
    ~TtyBackendTest() override
    {
        // Closing removes the lock file, so it comes before its directory goes. Members are
        // destroyed only after this body, which would be too late.
        port.Close();
        // The overload with an error code reports a failure there instead of throwing out of a
        // destructor.
        std::error_code ignored;
        fs::remove_all(lockDir, ignored);
    }

    // The opener reads the options at each call through the captured fixture, so it must not
    // outlive it. A second job given the same opener competes for the same lock directory.
    TPortOpener Opener()
    {
        return [this](const std::string& device, TPortError& error) -> std::unique_ptr<ISerialBackend> {
            return TTtyBackend::Open(device, error, options);
        };
    }

    // A failed assertion here leaves only this helper, not the test that called it.
    void OpenPort(std::uint32_t baud = 19200)
    {
        ASSERT_TRUE(port.Open(1, baud, 7, 1, 'O', 0, 0))
            << (display.Lines.empty() ? "" : display.Lines[0].Text);
        // Drops what the open itself showed, so that a test compares only its own lines and marks.
        display.Forget();
    }

    std::string LockPath() const
    {
        // For a slave at /dev/pts/3 this gives LCK..3 in the lock directory.
        return lockDir + "/LCK.." + fs::path(pty.SlavePath()).filename().string();
    }

    // The order matters: members are destroyed from the last up, so the port goes before the job,
    // display and seam it works with.
    TPty pty;
    std::string lockDir;
    TScriptedSys sys;
    TTtyOptions options;
    TRecordingDisplay display;
    TJobContext job;
    TSerialPort port;
};

TEST_F(TtyBackendTest, OpenLeavesTheLineRawWithTheAskedSettings)
{
    struct TCase {
        std::uint32_t baud;
        char parity;
        std::uint8_t stopBits;
    };
    // The rates mix common ones with 14400, 256000 and 56000, and the parity letters come in both
    // cases. Each rate must go through the free-rate setting, even 19200, which has a constant of
    // its own.
    for (TCase c : {TCase{19200, 'O', 1}, TCase{14400, 'E', 2}, TCase{256000, 'N', 1}, TCase{110, 'o', 2},
                    TCase{56000, 'e', 1}}) {
        // Without the reset, an open that set nothing would pass on the settings of the case
        // before.
        sys.LastSetState.reset();
        ASSERT_TRUE(port.Open(1, c.baud, 7, c.stopBits, c.parity, 0, 0)) << c.baud;
        bool odd = c.parity == 'O' || c.parity == 'o';
        ASSERT_TRUE(sys.LastSetState);
        for (const TLineSettings& s : {*sys.LastSetState, pty.Settings()}) {
            EXPECT_EQ(s.OddParity, odd) << c.baud;
            EXPECT_EQ(s.TwoStopBits, c.stopBits == 2) << c.baud;
            EXPECT_TRUE(s.Receiver);
            EXPECT_TRUE(s.Local); // DCD is only read: a carrier drop must not hang the port up
            EXPECT_FALSE(s.HardwareFlow);
            EXPECT_FALSE(s.SoftwareFlow);
            EXPECT_FALSE(s.Canonical);
            EXPECT_FALSE(s.OutputProcessing);
            EXPECT_TRUE(s.OtherRate);
            EXPECT_EQ(s.OutputSpeed, c.baud);
            EXPECT_EQ(s.InputSpeed, c.baud);
            // With both at zero a read returns at once with whatever is there, so the waiting is
            // left to poll().
            EXPECT_EQ(s.MinChars, 0);
            EXPECT_EQ(s.Time, 0);
        }
        // Size and parity as asked; the pty itself keeps CS8 without parity.
        EXPECT_EQ(sys.LastSetState->DataBits, 7) << c.baud;
        EXPECT_EQ(sys.LastSetState->Parity, c.parity != 'N') << c.baud;
        port.Close();
    }
}

TEST_F(TtyBackendTest, BytesPassBothWaysUntouched)
{
    OpenPort();
    // The literal is split because a hex escape takes in every hex digit after it: the 0 would
    // become part of \x02.
    port.WriteBlock("\x02"
                    "0/20-00/\r\n\x7F");
    EXPECT_EQ(pty.Read(), "\x02"
                          "0/20-00/\r\n\x7F");
    // 0x11 and 0x13 are XON and XOFF, which software flow control would swallow, and CR is a byte
    // that input processing may turn into LF.
    pty.Write("\x06\r\n\x11\x13Z");
    std::string got;
    for (int i = 0; i < 6; ++i)
        got.push_back(static_cast<char>(port.ReadByte()));
    EXPECT_EQ(got, "\x06\r\n\x11\x13Z");
}

TEST_F(TtyBackendTest, SilentReadGivesUpAfterAbout350Ms)
{
    OpenPort();
    ExpectSilentReadGivesUp(port);
}

// Here a real signal reaches the reading thread; the next test scripts the interruption to see the
// time-outs themselves.
TEST_F(TtyBackendTest, SignalDoesNotCutASilentReadShort)
{
    OpenPort();
    ExpectSilentReadGivesUp(port, 100);
}

// A silent read waits in slices that look at the stop; a signal in a slice neither ends it
// nor starts it over.
TEST_F(TtyBackendTest, InterruptedWaitGoesOnForTheTimeLeft)
{
    OpenPort();
    sys.PollTimeouts.clear();
    sys.InterruptedPolls = 1;
    // The first poll fails after 10 ms, so the second may ask for about StopPollMs - 10; the bound
    // of 9 below leaves 1 ms for rounding.
    sys.InterruptAfterMs = 10;
    EXPECT_EQ(port.ReadByte(), -1);
    ASSERT_GE(sys.PollTimeouts.size(), 3u);
    EXPECT_EQ(sys.PollTimeouts[0], int(StopPollMs));
    // Started over it would wait the whole slice again; what is left is 10 ms less.
    EXPECT_LE(sys.PollTimeouts[1], int(StopPollMs) - 9);
    for (int timeout : sys.PollTimeouts)
        EXPECT_LE(timeout, int(StopPollMs));
}

// After the stop a read ends at its next look: the line's release follows at once.
TEST_F(TtyBackendTest, StopEndsASilentReadAtTheNextLook)
{
    OpenPort();
    display.RequestStop();
    sys.PollTimeouts.clear();
    EXPECT_EQ(port.ReadByte(), -1);
    // Exactly one full slice: the stop was there before the read, yet it is looked at only after a
    // wait.
    EXPECT_EQ(sys.PollTimeouts, std::vector<int>{int(StopPollMs)});
}

TEST_F(TtyBackendTest, InterruptedWaitStillReadsWhatCame)
{
    OpenPort();
    pty.Write("A");
    // InterruptAfterMs is still 0, so the three interruptions come without any waiting. The second
    // read below shows that the byte is delivered once.
    sys.InterruptedPolls = 3; // signals before the byte is taken in
    EXPECT_EQ(port.ReadByte(), 'A');
    EXPECT_EQ(port.ReadByte(), -1);
}

TEST_F(TtyBackendTest, ReadReturnsSoonAfterTheLastByte)
{
    OpenPort();
    // The pause of 150 ms lies between the two limits: longer than the 120 ms allowed for the
    // first byte, shorter than the read time-out, so D is waited for and not given up.
    std::thread sender([this] {
        pty.Write("ABC");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        pty.Write("DEF");
    });
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(port.ReadByte(), 'A');
    std::int64_t first = ElapsedMs(start);
    EXPECT_EQ(port.ReadByte(), 'B');
    EXPECT_EQ(port.ReadByte(), 'C');
    EXPECT_LT(first, 120); // well before the second burst, far below the 350 ms time-out
    EXPECT_EQ(port.ReadByte(), 'D');
    sender.join();
}

// Bytes wait in three places when the block goes out: B in the port's own buffer, the echo in the
// tty's input queue, and the noise that arrives during the write. Only the tty's queue is purged,
// so B is still read afterwards.
TEST_F(TtyBackendTest, WriteBlockDiscardsWhatCameBeforeAndWhileItWentOut)
{
    OpenPort();
    pty.Write("AB");
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let the pty hand it over
    ASSERT_EQ(port.ReadByte(), 'A');                            // B waits in the port's own buffer
    pty.Write("echo");
    // The noise lands just before the drain, so it disappears only if the purge comes after the
    // drain.
    sys.BeforeDrain = [this] {
        pty.Write("noise");
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let the pty hand it over
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    port.WriteBlock("\x02"
                    "0X\r");
    EXPECT_EQ(pty.Read(), "\x02"
                          "0X\r");
    EXPECT_EQ(port.ReadByte(), 'B');
    EXPECT_EQ(port.ReadByte(), -1);
    pty.Write("\x06"); // the answer after the block is kept
    EXPECT_EQ(port.ReadByte(), 0x06);
    EXPECT_TRUE(display.Lines.empty());
}

TEST_F(TtyBackendTest, SecondOpenerIsRefusedAtOnce)
{
    OpenPort();
    TRecordingDisplay otherDisplay;
    TJobContext other(otherDisplay, TRealClock::Instance());
    other.PortName = pty.SlavePath();
    other.PortOpener = Opener();
    TSerialPort second(other);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(second.Open(1, 19200, 7, 1, 'O', 0, 0));
    EXPECT_LT(ElapsedMs(start), 1000);
    // The number in brackets is the errno: 16 is EBUSY on Linux, the same value LastOpenErrno
    // gives.
    EXPECT_EQ(otherDisplay.LineTexts(),
              TLines{"Blad(16) otwarcia portu " + pty.SlavePath() + ". Device or resource busy"});
    EXPECT_EQ(second.LastOpenErrno(), EBUSY);

    port.Close();
    // A refused open leaves the second port usable: it succeeds once the first has let the lock
    // go.
    EXPECT_TRUE(second.Open(1, 19200, 7, 1, 'O', 0, 0));
}

TEST_F(TtyBackendTest, LockFileHoldsThePidWhileOpen)
{
    OpenPort();
    std::ifstream file(LockPath());
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    char expected[16];
    // The pid is right-aligned in ten characters and ends with a newline, so 4321 is written after
    // six spaces.
    std::snprintf(expected, sizeof expected, "%10d\n", static_cast<int>(::getpid()));
    EXPECT_EQ(content, expected);
    port.Close();
    EXPECT_FALSE(fs::exists(LockPath()));
}

TEST_F(TtyBackendTest, StaleLockIsRemovedAndLiveOneRefuses)
{
    pid_t child = ::fork();
    // _exit leaves the child without running the exit handlers and stream flushes it shares with
    // the test program.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0); // a process that no longer runs
    {
        // The inner block closes the stream, so the text is in the file before the open looks at
        // it.
        std::ofstream stale(LockPath());
        char text[16];
        std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(child));
        stale << text;
    }
    OpenPort();
    // Closing takes our own lock away, so the next file is written afresh.
    port.Close();

    {
        std::ofstream live(LockPath());
        live << "         1\n"; // init runs as long as the system does
    }
    EXPECT_FALSE(port.Open(1, 19200, 7, 1, 'O', 0, 0));
    EXPECT_EQ(display.LineTexts(),
              TLines{"Blad(16) otwarcia portu " + pty.SlavePath() + ". Device or resource busy"});
    EXPECT_TRUE(fs::exists(LockPath())); // someone else's lock stays
}

TEST_F(TtyBackendTest, MissingDeviceGivesTheOpenMessage)
{
    job.PortName = "/dev/vartoki-no-such-tty";
    EXPECT_FALSE(port.Open(1, 19200, 7, 1, 'O', 0, 0));
    EXPECT_EQ(display.LineTexts(),
              TLines{"Blad(2) otwarcia portu /dev/vartoki-no-such-tty. No such file or directory"});
}

TEST_F(TtyBackendTest, NonTtyFailsAtItsSettings)
{
    // The null device opens without trouble but knows no terminal requests, so the first read of
    // its settings fails with ENOTTY, 25.
    job.PortName = "/dev/null";
    EXPECT_FALSE(port.Open(1, 19200, 7, 1, 'O', 0, 0));
    EXPECT_EQ(display.LineTexts(), TLines{"Blad(25) GetCommState. Inappropriate ioctl for device"});
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(TtyBackendTest, FailedSettingsCloseTheDevice)
{
    // By now the lock is taken and the device is open, so the failure has to undo both.
    sys.Fails = TScriptedSys::TCall::SetState;
    sys.FailErrno = EIO;
    EXPECT_FALSE(port.Open(1, 19200, 7, 1, 'O', 0, 0));
    EXPECT_EQ(display.LineTexts(), TLines{"Blad WinAPI (SetCommState). Input/output error"});
    EXPECT_EQ(sys.Closes, 1);
    EXPECT_FALSE(fs::exists(LockPath()));
}

TEST_F(TtyBackendTest, UnacceptedBaudClosesTheDevice)
{
    EXPECT_FALSE(port.Open(1, 12345, 7, 1, 'O', 0, 0));
    EXPECT_EQ(display.LineTexts(), TLines{"Nieprawidlowa predkosc transmisji (parametr /B)"});
    // The device is already open when the rate is turned down, hence one close.
    EXPECT_EQ(sys.Closes, 1);
}

TEST_F(TtyBackendTest, ReadFailureAndHangUpReadAsEot)
{
    OpenPort();
    sys.ReadErrno = EIO;
    pty.Write("x");
    // 4 is EOT: a failed read comes back as a byte, where silence gives -1.
    EXPECT_EQ(port.ReadByte(), 4);
    EXPECT_EQ(display.LineTexts(), TLines{"Blad odczytu z portu. Input/output error"});
    sys.ReadErrno = 0;
    // The scripted failure did not take the byte from the queue, so it is still there for the next
    // read.
    EXPECT_EQ(port.ReadByte(), 'x');

    display.Forget();
    pty.CloseMaster();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.ReadByte(), 4);
    EXPECT_LT(ElapsedMs(start), 300); // no waiting on a dead line
    EXPECT_EQ(display.LineTexts(), TLines{"Blad odczytu z portu. Input/output error"});
    EXPECT_TRUE(port.Lost()); // hung up, unlike the one failed read before
    display.Forget();
    // A lost line goes on reading as EOT, but its message is not repeated.
    EXPECT_EQ(port.ReadByte(), 4);
    EXPECT_TRUE(display.LineTexts().empty());
}

TEST_F(TtyBackendTest, ControlLinesGoToTheModemBits)
{
    sys.EmulateLines = true;
    // Both outputs start raised, so the open has something to drop; it does so in one call for the
    // two bits.
    sys.LineBits = DtrBit() | RtsBit();
    OpenPort();
    ASSERT_EQ(sys.LineCalls.size(), 1u);
    EXPECT_EQ(sys.LineCalls[0], std::make_pair(TScriptedSys::TCall::LinesOff, DtrBit() | RtsBit()));
    sys.LineCalls.clear();

    port.SetControlLine(lnDtr, true);
    port.SetControlLine(lnRts, true);
    port.SetControlLine(lnDtr, false);
    using TCall = TScriptedSys::TCall;
    EXPECT_EQ(sys.LineCalls,
              (std::vector<std::pair<TCall, int>>{
                  {TCall::LinesOn, DtrBit()}, {TCall::LinesOn, RtsBit()}, {TCall::LinesOff, DtrBit()}}));
    // The marks follow the calls in order: DTR raised, RTS raised, DTR dropped.
    EXPECT_EQ(display.MarkCodes(), (TMarks{0x0B61, 0x0B62, 0x0B41}));

    struct TCase {
        int bits;
        std::uint8_t line;
    };
    for (TCase c :
         {TCase{CtsBit(), lnCts}, TCase{DsrBit(), lnDsr}, TCase{RingBit(), lnRing}, TCase{DcdBit(), lnDcd}}) {
        sys.LineBits = c.bits;
        // With a single input bit set, just one of the four numbers may read true, which shows up
        // swapped lines.
        for (std::uint8_t asked = 0; asked < 4; ++asked)
            EXPECT_EQ(port.GetControlLine(asked), asked == c.line) << int(c.line) << " asked " << int(asked);
    }
}

TEST_F(TtyBackendTest, InputLineChangeIsSeenWithinAMillisecond)
{
    sys.EmulateLines = true;
    OpenPort();
    // DSR rises during the third look: the wait ends after it, having slept 1 ms at a time.
    sys.PollTimeouts.clear();
    int polls = 0;
    sys.OnPoll = [&] {
        if (++polls == 3) sys.LineBits |= DsrBit();
    };
    EXPECT_TRUE(port.WaitInputChange(1000));
    EXPECT_EQ(sys.PollTimeouts, (std::vector<int>{1, 1, 1}));
    EXPECT_TRUE(port.GetControlLine(lnDsr));

    // An output line of our own is no change to wait for; the wait runs its time.
    sys.PollTimeouts.clear();
    sys.OnPoll = [&] { sys.LineBits ^= DtrBit(); };
    // True means that the line could be waited on, not that something changed: here the time
    // simply ran out, in at most three looks of 1 ms.
    EXPECT_TRUE(port.WaitInputChange(3));
    EXPECT_GE(sys.PollTimeouts.size(), 1u);
    EXPECT_LE(sys.PollTimeouts.size(), 3u);
    for (int timeout : sys.PollTimeouts)
        EXPECT_EQ(timeout, 1);
    // The hooks capture by reference, so they are taken off when their part is over.
    sys.OnPoll = nullptr;

    // A device without modem lines cannot be waited on: the caller sleeps instead.
    sys.EmulateLines = false;
    sys.Fails = TScriptedSys::TCall::GetLines;
    sys.PollTimeouts.clear();
    EXPECT_FALSE(port.WaitInputChange(10));
    EXPECT_TRUE(sys.PollTimeouts.empty());
}

TEST_F(TtyBackendTest, LineFailuresOnAPtyAreShown)
{
    OpenPort(); // a pty has no modem lines: the open carries on
    port.SetControlLine(lnDtr, true);
    // The mark is recorded even though the line call failed.
    EXPECT_EQ(display.MarkCodes(), TMarks{0x0B61});
    EXPECT_EQ(display.LineTexts(),
              TLines{"Nie moge ustawic linii sterujacej. The device has no modem control lines"});
    // Said once: the job's polls of DSR and its later line changes add nothing.
    display.Forget();
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE(port.GetControlLine(lnDsr));
    port.SetControlLine(lnRts, true);
    port.SetControlLine(lnDtr, false);
    EXPECT_TRUE(display.LineTexts().empty());
    EXPECT_FALSE(port.Lost());
}

TEST_F(TtyBackendTest, PurgeAndDrainFailuresAreShown)
{
    OpenPort();
    sys.Fails = TScriptedSys::TCall::Drain;
    port.WriteBlock("A");
    // The seam fails one kind of call at a time, so the drain works again here and only the purge
    // fails.
    sys.Fails = TScriptedSys::TCall::FlushInput;
    port.WriteBlock("B");
    EXPECT_EQ(display.LineTexts(), (TLines{"Blad WinAPI (WaitCommEvent). Input/output error",
                                           "Blad WinAPI (PurgeComm). Input/output error"}));
}

TEST_F(TtyBackendTest, CallersDescriptorIsUsedButNeverClosed)
{
    int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The flags are kept to check that Close puts back whatever the backend changed on the shared
    // descriptor.
    int flags = ::fcntl(fd, F_GETFL);
    job.PortHandle = fd;
    job.PortName.clear();
    ASSERT_TRUE(port.Open(5, 9600, 7, 1, 'O', 0, 0)) << (display.Lines.empty() ? "" : display.Lines[0].Text);
    EXPECT_EQ(pty.Settings().OutputSpeed, 9600u);
    display.Forget();

    port.SetControlLine(lnDtr, false); // DTR is the caller's: no change, no mark
    port.SetControlLine(lnDtr, true);
    EXPECT_TRUE(display.Marks.empty());
    EXPECT_TRUE(display.Lines.empty());

    port.WriteByte('X');
    EXPECT_EQ(pty.Read(), "X");
    pty.Write("Y");
    EXPECT_EQ(port.ReadByte(), 'Y');

    port.Close();
    EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "the caller's descriptor was closed";
    EXPECT_EQ(::fcntl(fd, F_GETFL), flags);
    ::close(fd);
}

TEST_F(TtyBackendTest, CallersDescriptorKeepsDtrOn)
{
    int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    sys.EmulateLines = true;
    TPortError error;
    // Works on the backend directly, since the test needs to set KeepDtr itself.
    std::unique_ptr<TTtyBackend> backend = TTtyBackend::Adopt(fd, error, &sys);
    ASSERT_TRUE(backend);
    TPortSettings settings;
    settings.KeepDtr = true;
    TConfigStep step;
    ASSERT_TRUE(backend->Configure(settings, step, error));
    using TCall = TScriptedSys::TCall;
    // With KeepDtr only RTS is dropped and DTR is raised, where a plain open drops both.
    EXPECT_EQ(sys.LineCalls,
              (std::vector<std::pair<TCall, int>>{{TCall::LinesOff, RtsBit()}, {TCall::LinesOn, DtrBit()}}));
    backend.reset();
    EXPECT_EQ(sys.Closes, 0);
    ::close(fd);
}

TEST_F(TtyBackendTest, BadCallersDescriptorFailsTheOpen)
{
    job.PortHandle = 987;
    EXPECT_FALSE(port.Open(1, 19200, 7, 1, 'O', 0, 0));
    EXPECT_EQ(display.LineTexts(), TLines{"Blad WinAPI (CreateEvent). Bad file descriptor"});
}

} // namespace
} // namespace vartoki

namespace vartoki {
namespace {

TEST_F(TtyBackendTest, StopEndsADrainOfASlowLine)
{
    // 200 bytes still queued at 110 baud would take 18 s. After the stop the drain ends at once,
    // drops what had not gone, and says nothing of its own (the job shows FFF1).
    OpenPort(110);
    // The queue is reported as 200 at every look, so only the stop can end the drain.
    sys.OutputQueued = 200;
    display.AbortRequested = true;
    port.WriteBlock(TShortStr(std::string(200, 'A')));
    EXPECT_EQ(sys.OutputFlushes, 1);
    EXPECT_TRUE(display.LineTexts().empty());
    EXPECT_FALSE(port.Lost());
}

// While the line is released (the closing EOT of Done) a drain goes on after the first stop;
// a second stop ends it.
TEST_F(TtyBackendTest, WhileReleasingOnlyASecondStopEndsADrain)
{
    OpenPort(110);
    sys.OutputQueued = 200;
    display.RequestStop();
    port.Releasing(true);
    int waits = 0;
    sys.OnPoll = [&] {
        // The second stop comes during the third wait. A count of exactly 3 shows that the first
        // stop did not end the drain and that the second did at once.
        if (++waits == 3) display.RequestStop();
    };
    port.WriteBlock(TShortStr(std::string(200, 'A')));
    EXPECT_EQ(waits, 3);
    EXPECT_EQ(sys.OutputFlushes, 1);
    EXPECT_TRUE(display.LineTexts().empty());
}

} // namespace
} // namespace vartoki
