#include "TtyTestSupport.h"

#include <algorithm>
#include <asm/termbits.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vartoki {

// The master ends up non-blocking, so a write into a full pty gives EAGAIN instead of hanging the
// test. Any failed step throws.
TPty::TPty()
{
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) throw std::runtime_error("no pty");
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) throw std::runtime_error("no pty name");
    slavePath = name;
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
}

TPty::~TPty()
{
    CloseMaster();
}

void TPty::CloseMaster()
{
    if (master >= 0) ::close(master);
    // Forgotten after closing, so that the destructor does not close the number again after a test
    // has hung up by hand; it might belong to another file by then.
    master = -1;
}

void TPty::Write(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(master, bytes.data(), bytes.size());
        if (n < 0 && errno == EAGAIN) {
            WaitReadable(master, 10);
            continue;
        }
        if (n <= 0) throw std::runtime_error("pty write failed");
        // A write may take just part of the bytes; the rest goes in the next round.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Waits up to waitMs for the first byte, then collects until the line has been quiet for quietMs
// or the total time is up. Silence gives an empty string, not an error.
std::string TPty::Read(int waitMs, int quietMs)
{
    using namespace std::chrono;
    std::string got;
    auto end = steady_clock::now() + milliseconds(waitMs);
    while (steady_clock::now() < end) {
        int wait = got.empty()
                       ? static_cast<int>(duration_cast<milliseconds>(end - steady_clock::now()).count())
                       : quietMs;
        if (!WaitReadable(master, wait)) break;
        char chunk[512];
        ssize_t n = ::read(master, chunk, sizeof chunk);
        // On Linux a master reads EIO once the slave side is closed; what was collected so far is
        // still returned.
        if (n <= 0) break;
        got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
}

namespace {

TLineSettings Decode(const termios2& tio)
{
    TLineSettings s;
    switch (tio.c_cflag & CSIZE) {
    case CS5:
        s.DataBits = 5;
        break;
    case CS6:
        s.DataBits = 6;
        break;
    case CS7:
        s.DataBits = 7;
        break;
    default:
        s.DataBits = 8;
        break;
    }
    s.Parity = tio.c_cflag & PARENB;
    s.OddParity = tio.c_cflag & PARODD;
    s.TwoStopBits = tio.c_cflag & CSTOPB;
    s.Receiver = tio.c_cflag & CREAD;
    s.Local = tio.c_cflag & CLOCAL;
    s.HardwareFlow = tio.c_cflag & CRTSCTS;
    s.SoftwareFlow = tio.c_iflag & (IXON | IXOFF | IXANY);
    // Set if either flag is on, so a false here shows that both line editing and echo are off.
    // Software flow above works the same way over three flags.
    s.Canonical = tio.c_lflag & (ICANON | ECHO);
    s.OutputProcessing = tio.c_oflag & OPOST;
    // BOTHER means that the rate stands as a plain number in the speed fields and not as a B
    // constant.
    s.OtherRate = (tio.c_cflag & CBAUD) == BOTHER;
    s.InputSpeed = tio.c_ispeed;
    s.OutputSpeed = tio.c_ospeed;
    s.MinChars = tio.c_cc[VMIN];
    s.Time = tio.c_cc[VTIME];
    return s;
}

} // namespace

TLineSettings TPty::Settings() const
{
    termios2 tio{};
    // Asked on the master, Linux answers with the settings of the slave, so no second descriptor
    // is needed.
    if (::ioctl(master, TCGETS2, &tio) != 0) throw std::runtime_error("TCGETS2 failed");
    return Decode(tio);
}

bool WaitReadable(int fd, int timeoutMs)
{
    pollfd entry{fd, POLLIN, 0};
    // A hang-up alone makes poll return 1 without POLLIN and counts as not readable, as do a
    // time-out and an error.
    return ::poll(&entry, 1, timeoutMs) > 0 && (entry.revents & POLLIN);
}

int DtrBit()
{
    return TIOCM_DTR;
}
int RtsBit()
{
    return TIOCM_RTS;
}
int CtsBit()
{
    return TIOCM_CTS;
}
int DsrBit()
{
    return TIOCM_DSR;
}
int RingBit()
{
    return TIOCM_RNG;
}
int DcdBit()
{
    return TIOCM_CAR;
}

// TCFLSH is put under FlushInput whichever queue it names; the caller looks at the value to tell
// them apart.
TScriptedSys::TCall TScriptedSys::Classify(unsigned long request)
{
    switch (request) {
    case TCGETS2:
        return TCall::GetState;
    case TCSETS2:
        return TCall::SetState;
    case TIOCMBIS:
        return TCall::LinesOn;
    case TIOCMBIC:
        return TCall::LinesOff;
    case TIOCMGET:
        return TCall::GetLines;
    case TCSBRK:
        return TCall::Drain;
    case TCFLSH:
        return TCall::FlushInput;
    default:
        return TCall::Other;
    }
}

int TScriptedSys::Close(int fd)
{
    // Counts closes made through this layer; a test's own ::close does not show here.
    ++Closes;
    return TSysCalls::Close(fd);
}

int TScriptedSys::Ioctl(int fd, unsigned long request, void* arg)
{
    TCall call = Classify(request);
    // Checked before the emulation and the recording, so a call made to fail changes no line and
    // is not noted.
    if (Fails && *Fails == call) {
        errno = FailErrno;
        return -1;
    }
    if (EmulateLines && (call == TCall::LinesOn || call == TCall::LinesOff || call == TCall::GetLines)) {
        // For the set and clear requests the argument is a mask to apply, for the query it is
        // where the answer goes.
        int* bits = static_cast<int*>(arg);
        if (call == TCall::GetLines) {
            *bits = LineBits;
        } else {
            LineCalls.emplace_back(call, *bits);
            // Starting from DTR and RTS on, a LinesOff with both bits leaves 0.
            LineBits = call == TCall::LinesOn ? (LineBits | *bits) : (LineBits & ~*bits);
        }
        return 0;
    }
    // A negative count leaves the question to the real tty.
    if (request == TIOCOUTQ && OutputQueued >= 0) {
        *static_cast<int*>(arg) = OutputQueued;
        return 0;
    }
    // Noted before the kernel sees it, because a pty does not keep the size and parity it is
    // given.
    if (call == TCall::SetState) LastSetState = Decode(*static_cast<const termios2*>(arg));
    return TSysCalls::Ioctl(fd, request, arg);
}

int TScriptedSys::IoctlValue(int fd, unsigned long request, int value)
{
    TCall call = Classify(request);
    // Comes before the failure check, so the hook runs even for a drain that is made to fail.
    if (call == TCall::Drain && BeforeDrain) BeforeDrain();
    if (Fails && *Fails == call) {
        errno = FailErrno;
        return -1;
    }
    if (call == TCall::FlushInput && value == TCOFLUSH) {
        ++OutputFlushes;
        return TSysCalls::IoctlValue(fd, request, value);
    }
    if (call == TCall::FlushInput && value != TCIFLUSH) {
        errno = EINVAL; // only the input queue may be flushed
        return -1;
    }
    return TSysCalls::IoctlValue(fd, request, value);
}

ssize_t TScriptedSys::Read(int fd, void* buffer, size_t count)
{
    // Stays in force until the test sets it back to 0, and takes no bytes from the tty.
    if (ReadErrno != 0) {
        errno = ReadErrno;
        return -1;
    }
    return TSysCalls::Read(fd, buffer, count);
}

int TScriptedSys::Poll(pollfd* fds, nfds_t count, int timeoutMs)
{
    // Noted before the hook and the interruption, so interrupted waits are in the list as well.
    PollTimeouts.push_back(timeoutMs);
    if (OnPoll) OnPoll();
    if (InterruptedPolls > 0) {
        --InterruptedPolls;
        // A wait of 350 ms interrupted after 100 really lasts 100, or less if data comes. An
        // endless wait is cut to the same limit, as it might not return otherwise.
        int waitMs = timeoutMs < 0 ? InterruptAfterMs : std::min(timeoutMs, InterruptAfterMs);
        TSysCalls::Poll(fds, count, waitMs);
        // Set after the real poll, which could change errno; its result is dropped, so even
        // waiting data is reported as an interruption.
        errno = EINTR;
        return -1;
    }
    return TSysCalls::Poll(fds, count, timeoutMs);
}

} // namespace vartoki
