#include <vartoki/link/TtyBackend.h>

// termios2 comes from the kernel headers, which do not mix with <termios.h>.
#include <algorithm>
#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include <vartoki/base/Clock.h>
#include <vartoki/link/ReadTiming.h>
#include <vartoki/link/SystemError.h>

namespace vartoki {

namespace {

tcflag_t SizeFlag(std::uint8_t dataBits)
{
    switch (dataBits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

// A device without modem control lines (a pseudo-terminal) refuses them this way.
bool NoModemLines(int code)
{
    return code == ENOTTY || code == EINVAL;
}

constexpr const char* NoModemLinesText = "The device has no modem control lines";

// Errors after which the device is gone for the rest of the job.
bool DeviceGone(int code)
{
    return code == ENODEV || code == ENXIO;
}

bool LineFailure(TPortError& error, int code)
{
    PortFailure(error, code);
    error.Lost = DeviceGone(code);
    return false;
}

// Milliseconds that count characters take on the line (start, 8 bits, stop; rounded up).
std::int64_t CharsMs(std::int64_t count, std::uint32_t baud)
{
    return (count * 10000 + baud - 1) / (baud ? baud : 1);
}

} // namespace

std::unique_ptr<TTtyBackend> TTtyBackend::Open(const std::string& path, TPortError& error,
                                               const TTtyOptions& options)
{
    TSysCalls& sys = options.Sys ? *options.Sys : TSysCalls::Default();
    int fd = sys.Open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = PortError(errno);
        return nullptr;
    }
    std::unique_ptr<TTtyBackend> backend(new TTtyBackend(sys, fd));
    backend->owned = TUniqueFd(fd, sys);

    if (sys.Flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        error = PortError(EBUSY);
        return nullptr;
    }
    // Keeps out later openers that are not root; a non-tty fails later at its settings.
    sys.IoctlValue(fd, TIOCEXCL, 0);
    int lockError = 0;
    if (!backend->lock.Acquire(options.LockDir, path, lockError)) {
        error = PortError(lockError);
        return nullptr;
    }
    return backend;
}

std::unique_ptr<TTtyBackend> TTtyBackend::Adopt(int fd, TPortError& error, TSysCalls* sysCalls)
{
    TSysCalls& sys = sysCalls ? *sysCalls : TSysCalls::Default();
    int flags = sys.Fcntl(fd, F_GETFL, 0);
    if (flags < 0 || sys.Fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        error = PortError(errno);
        return nullptr;
    }
    std::unique_ptr<TTtyBackend> backend(new TTtyBackend(sys, fd));
    backend->adopted = true;
    backend->savedFlags = flags;
    return backend;
}

TTtyBackend::~TTtyBackend()
{
    if (adopted) sys.Fcntl(fd, F_SETFL, savedFlags);
}

bool TTtyBackend::Configure(const TPortSettings& settings, TConfigStep& failedStep, TPortError& error)
{
    termios2 tio{};
    if (sys.Ioctl(fd, TCGETS2, &tio) != 0) {
        failedStep = TConfigStep::GetState;
        return PortFailure(error, errno);
    }
    // A caller's descriptor keeps its hang-up rule; our own drops the lines when closed.
    tcflag_t hangUp = adopted ? (tio.c_cflag & HUPCL) : HUPCL;
    tio.c_iflag = 0;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    // CLOCAL: the input lines are only read (GetModemStatus); a carrier that drops
    // must not hang the port up for the rest of the job.
    tio.c_cflag = CREAD | CLOCAL | hangUp | SizeFlag(settings.DataBits) | BOTHER | (BOTHER << IBSHIFT);
    char parity = settings.Parity;
    if (parity == 'O' || parity == 'o')
        tio.c_cflag |= PARENB | PARODD;
    else if (parity == 'E' || parity == 'e')
        tio.c_cflag |= PARENB;
    if (settings.StopBits != 1) tio.c_cflag |= CSTOPB;
    tio.c_ispeed = settings.Baud;
    tio.c_ospeed = settings.Baud;
    std::memset(tio.c_cc, 0, sizeof tio.c_cc);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (sys.Ioctl(fd, TCSETS2, &tio) != 0) {
        failedStep = TConfigStep::SetState;
        return PortFailure(error, errno);
    }

    // RTS off; DTR off, or on for a caller's descriptor.
    int off = settings.KeepDtr ? TIOCM_RTS : (TIOCM_DTR | TIOCM_RTS);
    int on = TIOCM_DTR;
    if ((sys.Ioctl(fd, TIOCMBIC, &off) != 0 && !NoModemLines(errno)) ||
        (settings.KeepDtr && sys.Ioctl(fd, TIOCMBIS, &on) != 0 && !NoModemLines(errno))) {
        failedStep = TConfigStep::SetState;
        return PortFailure(error, errno);
    }
    intervalMs = ReadIntervalMs(settings.Baud);
    baud = settings.Baud;
    return true;
}

bool TTtyBackend::Stopped(TPortError& error)
{
    sys.IoctlValue(fd, TCFLSH, TCOFLUSH);
    return PortFailure(error, ECANCELED);
}

bool TTtyBackend::Wait(short events, int timeoutMs, short& revents, TPortError& error)
{
    // A signal (the operator's Ctrl-C) neither cuts the wait short nor starts it over:
    // it goes on for the time that is left.
    std::int64_t deadline = MonotonicMs() + timeoutMs;
    pollfd entry{fd, events, 0};
    int waitMs = timeoutMs;
    for (;;) {
        int ready = sys.Poll(&entry, 1, waitMs);
        if (ready >= 0) {
            revents = ready == 0 ? 0 : entry.revents;
            if (revents & POLLNVAL) return PortFailure(error, EBADF);
            return true;
        }
        if (errno != EINTR) return PortFailure(error, errno);
        if (timeoutMs >= 0) waitMs = MsUntil(deadline);
    }
}

bool TTtyBackend::Read(std::uint8_t* buffer, std::size_t max, std::size_t& got, TPortError& error)
{
    got = 0;
    if (max == 0) return true;
    TReadTiming timing(intervalMs, max);
    for (;;) {
        int waitMs = timing.NextWaitMs();
        // The stop ends the read with what it has: the line's release follows at once.
        bool sliced = stop.CanStop() && waitMs > int(StopPollMs);
        short revents = 0;
        if (!Wait(POLLIN, sliced ? int(StopPollMs) : waitMs, revents, error)) return got != 0;
        if (revents == 0) {
            // Quiet for the interval, or the total time is up; a slice ends the read on the stop only.
            if (!sliced || stop.StopRequested()) return true;
            continue;
        }
        bool hungUp = (revents & POLLHUP) != 0;

        ssize_t n = sys.Read(fd, buffer + got, max - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            timing.ByteArrived();
            if (got == max) return true;
            continue;
        }
        // Ready but nothing to read: the line was hung up.
        int code = n == 0 ? EIO : errno;
        if (n < 0 && (code == EAGAIN || code == EINTR)) continue;
        if (got != 0) return true; // the failure shows on the next read
        LineFailure(error, code);
        error.Lost = error.Lost || hungUp;
        return false;
    }
}

bool TTtyBackend::Write(const std::uint8_t* data, std::size_t count, std::size_t& written, TPortError& error)
{
    written = 0;
    std::int64_t deadline = WriteDeadline(intervalMs, count);
    while (written < count) {
        ssize_t n = sys.Write(fd, data + written, count - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return LineFailure(error, errno);
        int waitMs = MsUntil(deadline);
        if (waitMs == 0) return true; // the write time-out: a short count
        if (stop.StopRequested()) return Stopped(error);
        if (stop.CanStop() && waitMs > int(StopPollMs)) waitMs = int(StopPollMs);
        short revents = 0;
        if (!Wait(POLLOUT, waitMs, revents, error)) return false;
    }
    return true;
}

bool TTtyBackend::Drain(TPortError& error)
{
    // A block that takes longer than a stop may wait (a slow line) is waited for in slices,
    // so that a stop drops the rest; the last slice is the system's own drain.
    for (;;) {
        int pending = 0;
        if (!stop.CanStop() || sys.Ioctl(fd, TIOCOUTQ, &pending) != 0) break;
        std::int64_t leftMs = CharsMs(pending, baud);
        if (leftMs <= std::int64_t{StopPollMs}) break;
        if (stop.StopRequested()) return Stopped(error);
        sys.Poll(nullptr, 0, static_cast<int>(std::min<std::int64_t>(leftMs - StopPollMs / 2, StopPollMs)));
    }
    while (sys.IoctlValue(fd, TCSBRK, 1) != 0)
        if (errno != EINTR) return LineFailure(error, errno);
    return true;
}

bool TTtyBackend::PurgeInput(TPortError& error)
{
    if (sys.IoctlValue(fd, TCFLSH, TCIFLUSH) != 0) return PortFailure(error, errno);
    return true;
}

bool TTtyBackend::SetLine(int line, bool on, TPortError& error)
{
    if (line != 0 && line != 1) return true;
    int bits = line == 0 ? TIOCM_DTR : TIOCM_RTS;
    if (sys.Ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) != 0) {
        int code = errno;
        LineFailure(error, code);
        if (NoModemLines(code)) error.Text = NoModemLinesText;
        return false;
    }
    return true;
}

bool TTtyBackend::WaitModemChange(int timeoutMs)
{
    constexpr int inputs = TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR;
    int first = 0;
    if (sys.Ioctl(fd, TIOCMGET, &first) != 0) return false;
    const std::int64_t deadline = MonotonicMs() + timeoutMs;
    for (int leftMs = timeoutMs; leftMs > 0 && !stop.StopRequested(); leftMs = MsUntil(deadline)) {
        sys.Poll(nullptr, 0, std::min(leftMs, WaitLinesPollMs));
        int bits = 0;
        if (sys.Ioctl(fd, TIOCMGET, &bits) != 0 || ((bits ^ first) & inputs) != 0) break;
    }
    return true;
}

bool TTtyBackend::GetModemStatus(TModemStatus& status, TPortError& error)
{
    int bits = 0;
    if (sys.Ioctl(fd, TIOCMGET, &bits) != 0) {
        int code = errno;
        LineFailure(error, code);
        if (NoModemLines(code)) error.Text = NoModemLinesText;
        return false;
    }
    status.Cts = (bits & TIOCM_CTS) != 0;
    status.Dsr = (bits & TIOCM_DSR) != 0;
    status.Ring = (bits & TIOCM_RNG) != 0;
    status.Dcd = (bits & TIOCM_CAR) != 0;
    return true;
}

} // namespace vartoki
