#pragma once
// Pseudo-terminal pairs and a scriptable system-call seam for the tty tests.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vartoki/link/SysCalls.h>

namespace vartoki {

// The slave's line settings as the kernel holds them.
struct TLineSettings {
    int DataBits = 0;
    bool Parity = false;
    bool OddParity = false;
    bool TwoStopBits = false;
    bool Receiver = false;     // CREAD
    bool Local = false;        // CLOCAL
    bool HardwareFlow = false; // CRTSCTS
    bool SoftwareFlow = false; // IXON, IXOFF or IXANY
    bool Canonical = false;    // ICANON or ECHO
    bool OutputProcessing = false;
    bool OtherRate = false; // BOTHER
    std::uint32_t InputSpeed = 0;
    std::uint32_t OutputSpeed = 0;
    int MinChars = -1;
    int Time = -1;
};

class TPty {
  public:
    TPty();
    ~TPty();
    TPty(const TPty&) = delete;
    TPty& operator=(const TPty&) = delete;

    const std::string& SlavePath() const { return slavePath; }
    int Master() const { return master; }
    void CloseMaster();

    void Write(std::string_view bytes);
    // What the slave sent, gathered until the line is quiet for quietMs (or waitMs passed).
    std::string Read(int waitMs = 500, int quietMs = 50);
    // A pty forces CS8 and no parity whatever was asked; the rest is kept.
    TLineSettings Settings() const;

  private:
    int master = -1;
    std::string slavePath;
};

// Waits until fd has input to read; false after timeoutMs.
bool WaitReadable(int fd, int timeoutMs);

// Modem line bits of the system, for checks of line calls.
int DtrBit();
int RtsBit();
int CtsBit();
int DsrBit();
int RingBit();
int DcdBit();

// System calls that pass through, except where a test scripts them.
class TScriptedSys final : public TSysCalls {
  public:
    enum class TCall { GetState, SetState, LinesOn, LinesOff, GetLines, Drain, FlushInput, Other };

    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* arg) override;
    int IoctlValue(int fd, unsigned long request, int value) override;
    ssize_t Read(int fd, void* buffer, size_t count) override;
    int Poll(pollfd* fds, nfds_t count, int timeoutMs) override;

    // This call fails with the errno.
    std::optional<TCall> Fails;
    int FailErrno = 5;
    int ReadErrno = 0;
    // Line calls are answered here instead of by the device (a pty has no modem lines).
    bool EmulateLines = false;
    int LineBits = 0;
    std::vector<std::pair<TCall, int>> LineCalls;
    // When >= 0, the bytes the output queue holds (TIOCOUTQ): a slow line that keeps them.
    int OutputQueued = -1;
    int OutputFlushes = 0; // TCFLSH of the output queue
    // Runs just before the drain, while the block is on its way.
    std::function<void()> BeforeDrain;
    int Closes = 0;
    // The settings of the last TCSETS2, as asked (a pty keeps only some of them).
    std::optional<TLineSettings> LastSetState;
    // The next polls wait up to InterruptAfterMs and then fail with EINTR, as when a
    // signal comes; every poll's time-out is recorded.
    int InterruptedPolls = 0;
    int InterruptAfterMs = 0;
    std::vector<int> PollTimeouts;
    // Runs at each poll, before it waits (a line that changes meanwhile).
    std::function<void()> OnPoll;

  private:
    static TCall Classify(unsigned long request);
};

} // namespace vartoki
