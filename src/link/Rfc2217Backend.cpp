#include <vartoki/link/Rfc2217Backend.h>

#include <algorithm>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vartoki/base/Clock.h>
#include <vartoki/link/ArrivalTime.h>
#include <vartoki/link/ReadTiming.h>
#include <vartoki/link/SystemError.h>

// Purging without losing the register's answer
//
// WriteBlock sends a block, drains and purges the input, so that an echo or
// noise that came while the block went out is not read as an answer. Over the
// network the answer can already be on its way while the purge runs, so the
// purge here is limited on both sides:
// - Locally only the bytes that had been received before the block was handed
//   to the socket are dropped (Write takes in what is waiting and notes the
//   count; PurgeInput drops up to that count). Bytes that come in afterwards,
//   even before PurgeInput, are kept: they may be the answer.
// - PURGE-DATA for the server's receive buffer follows the block's last byte in
//   the same TCP stream, and the server handles the stream in order. It runs the
//   purge once it has queued that last byte for its UART, so before the register
//   can have received the whole block, and the answer cannot be in the buffer yet.
// Junk that was already in flight from the server when the block was written
// is kept rather than risk the answer.

namespace vartoki {

namespace {

using namespace telnet;

constexpr std::size_t MaxQueuedOutput = 4096;
constexpr std::size_t MaxQueuedInput = 65536;
constexpr std::size_t MaxQueuedAnswers = 4096;
// A server agrees on a handful of options; one that keeps asking is refused.
constexpr int MaxNegotiations = 1000;
// Chunks of 4 KiB one call takes in: a server that never pauses cannot hold the caller.
constexpr int MaxChunksPerReceive = 16;
constexpr std::uint8_t Stx = 0x02;
constexpr std::uint8_t PurgeTransmit = 2; // the server's buffer of data for the serial line

constexpr const char* FloodingText =
    "The port server floods the connection with telnet commands; check that the address is a serial "
    "port server";

std::string Bytes(std::initializer_list<std::uint8_t> bytes)
{
    std::string out;
    for (std::uint8_t b : bytes)
        out.push_back(static_cast<char>(b));
    return out;
}

bool LocalOption(std::uint8_t option)
{
    return option == OptComPort || option == OptBinary || option == OptSuppressGoAhead;
}

bool RemoteOption(std::uint8_t option)
{
    return option == OptBinary || option == OptSuppressGoAhead;
}

// A non-blocking connection within the time-out; the socket or -1 with the error.
int ConnectOne(const addrinfo& address, int timeoutMs, const TStopToken& stop, int& code)
{
    int fd =
        ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) {
        code = errno;
        return -1;
    }
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            code = errno;
            ::close(fd);
            return -1;
        }
        std::int64_t deadline = MonotonicMs() + timeoutMs;
        pollfd entry{fd, POLLOUT, 0};
        int ready = 0;
        bool stopped = false;
        for (;;) {
            int left = MsUntil(deadline);
            if (left == 0) break;
            if (stop.StopRequested()) {
                stopped = true;
                break;
            }
            ready = ::poll(&entry, 1, stop.CanStop() && left > int(StopPollMs) ? int(StopPollMs) : left);
            if (ready > 0 || (ready < 0 && errno != EINTR)) break;
        }
        int status = 0;
        socklen_t length = sizeof status;
        if (stopped)
            status = ECANCELED;
        else if (ready == 0)
            status = ETIMEDOUT;
        else if (ready < 0)
            status = errno;
        else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &status, &length) != 0)
            status = errno;
        if (status != 0) {
            code = status;
            ::close(fd);
            return -1;
        }
    }
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A read's quiet interval runs from when the bytes came, not from when we woke to see
    // them; without the kernel's times, the time they are taken stands in.
    EnableArrivalTimes(fd);
    return fd;
}

} // namespace

bool IsRfc2217Device(const std::string& device)
{
    return device.starts_with("rfc2217:");
}

bool TRfc2217Backend::ParseAddress(const std::string& device, std::string& host, std::string& port)
{
    std::string rest;
    if (device.starts_with("rfc2217://"))
        rest = device.substr(10);
    else if (device.starts_with("rfc2217:"))
        rest = device.substr(8);
    else
        return false;
    std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos) return false;
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (!port.empty() && port.back() == '/') port.pop_back();
    return !host.empty() && !port.empty();
}

std::unique_ptr<TRfc2217Backend> TRfc2217Backend::Connect(const std::string& device, TPortError& error,
                                                          const TRfc2217Options& options)
{
    std::string host, port;
    if (!ParseAddress(device, host, port)) {
        error = PortError(EINVAL);
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int result = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    if (result != 0) {
        if (result == EAI_SYSTEM)
            error = PortError(errno);
        else
            error = TPortError{ENXIO, ::gai_strerror(result)};
        return nullptr;
    }
    int code = ECONNREFUSED;
    int fd = -1;
    for (addrinfo* entry = list; entry && fd < 0; entry = entry->ai_next)
        fd = ConnectOne(*entry, options.ConnectTimeoutMs, options.Stop, code);
    ::freeaddrinfo(list);
    if (fd < 0) {
        error = PortError(code);
        return nullptr;
    }
    std::unique_ptr<TRfc2217Backend> backend(
        new TRfc2217Backend(TUniqueFd(fd, TSysCalls::Default()), options));
    if (!backend->AgreeOptions(error)) return nullptr;
    return backend;
}

TRfc2217Backend::TRfc2217Backend(TUniqueFd socket, const TRfc2217Options& options)
    : socket(std::move(socket)), options(options)
{
}

bool TRfc2217Backend::AgreeOptions(TPortError& error)
{
    std::string offer = Bytes({Iac, Will, OptComPort, Iac, Will, OptBinary, Iac, Do, OptBinary, Iac, Will,
                               OptSuppressGoAhead, Iac, Do, OptSuppressGoAhead});
    localAsked.set(OptComPort).set(OptBinary).set(OptSuppressGoAhead);
    remoteAsked.set(OptBinary).set(OptSuppressGoAhead);
    std::int64_t deadline = MonotonicMs() + options.NegotiateTimeoutMs;
    output += offer;
    if (!Flush(deadline, error) || !PumpUntil(
                                       deadline, [this] { return comPortAnswered; }, error)) {
        ClosedBeforeAgreeing(error);
        return false;
    }
    if (!comPortAnswered) return PortFailure(error, ETIMEDOUT);
    if (!localOn.test(OptComPort)) return PortFailure(error, ENOPROTOOPT);
    return true;
}

void TRfc2217Backend::ClosedBeforeAgreeing(TPortError& error) const
{
    // A port server that turns a client away (its port in use) may say so in plain text.
    constexpr std::size_t MaxShown = 160;
    std::string said;
    for (std::uint8_t b : input) {
        if (said.size() >= MaxShown) break;
        if (b >= 0x20 && b < 0x7F)
            said.push_back(static_cast<char>(b));
        else if (!said.empty() && said.back() != ' ')
            said.push_back(' ');
    }
    while (!said.empty() && said.back() == ' ')
        said.pop_back();
    if (!lost || flooding || said.empty()) return;
    error.Text = "Connection closed by the port server: " + said;
}

bool TRfc2217Backend::Configure(const TPortSettings& settings, TConfigStep& failedStep, TPortError& error)
{
    failedStep = TConfigStep::SetState;
    if (lost) return LostError(error);
    std::uint32_t baud = settings.Baud;
    std::string rate = Bytes({static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
                              static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)});
    char parity = settings.Parity;
    std::uint8_t parityCode = (parity == 'O' || parity == 'o')   ? ParityOdd
                              : (parity == 'E' || parity == 'e') ? ParityEven
                                                                 : ParityNone;
    std::string wire = ComPortCommand(CpSetBaudRate, rate);
    wire += ComPortCommand(CpSetDataSize, Bytes({settings.DataBits}));
    wire += ComPortCommand(CpSetParity, Bytes({parityCode}));
    wire += ComPortCommand(CpSetStopSize, Bytes({settings.StopBits == 1 ? StopOne : StopTwo}));
    wire += ComPortCommand(CpSetControl, Bytes({ControlNoFlow}));
    wire += ComPortCommand(CpSetControl, Bytes({settings.KeepDtr ? ControlDtrOn : ControlDtrOff}));
    wire += ComPortCommand(CpSetControl, Bytes({ControlRtsOff}));
    wire += ComPortCommand(CpSetLineStateMask, Bytes({0}));
    wire += ComPortCommand(CpSetModemStateMask, Bytes({0xFF}));
    replies.reset();
    baudReply = 0;
    if (!Send(wire, error)) return false;

    // Only the baud rate's answer is checked, so only it is waited for: it comes with the other
    // settings' answers in one round trip. The answers to the control lines and the masks are
    // optional (some servers never send them) and are taken in whenever they come.
    auto answered = [this] { return replies.test(CpSetBaudRate); };
    // A quiet server is no failure: the settings were sent, carry on.
    if (!PumpUntil(MonotonicMs() + options.ReplyTimeoutMs, answered, error)) return false;
    if (replies.test(CpSetBaudRate) && baudReply != 0 && baudReply != baud) return PortFailure(error, EINVAL);
    intervalMs = ReadIntervalMs(baud);
    this->baud = baud ? baud : 1;
    return true;
}

bool TRfc2217Backend::Read(std::uint8_t* buffer, std::size_t max, std::size_t& got, TPortError& error)
{
    got = 0;
    if (max == 0) return true;
    TReadTiming timing(intervalMs, max);
    bool waitedForRest = false;
    bool justTaken = false; // the socket was emptied this very moment
    for (;;) {
        bool took = false;
        while (got < max && !input.empty()) {
            std::uint8_t b = input.front();
            buffer[got++] = b;
            input.pop_front();
            ++inputTaken;
            took = true;
            CountPiece(b);
        }
        // Bytes that waited before the read began count from its start, as on a serial port.
        if (took) timing.ByteArrived(std::max(lastArrivalUs, timing.StartUs()));
        if (got == max) break;
        if (lost) return got != 0 || LostError(error);
        // The stop ends the read with what it has: the line's release follows at once.
        if (options.Stop.StopRequested()) break;
        // The shorter of the last two messages: a wake too early costs a wake, one too late
        // would delay the answer.
        std::size_t expectedPiece = std::min(lastPieces[0], lastPieces[1]);
        if (pieceSoFar != 0 && !waitedForRest && expectedPiece > pieceSoFar) {
            // The server hands the line's bytes over as they come, a few at a time: sleep
            // until a message as long as the last ones is in, rather than wake for each few.
            waitedForRest = true;
            WaitForBytes(expectedPiece - pieceSoFar, timing);
            justTaken = true;
            continue;
        }
        std::int64_t waitUs = timing.NextWaitUs();
        if (waitUs == 0 && justTaken) break; // quiet for the interval since the last byte came
        std::uint64_t before = inputArrived;
        TPortError ignored;
        PumpUs(SliceUs(waitUs), ignored); // a failure marks the connection lost, seen above
        justTaken = inputArrived != before;
        // Nothing came and the wait is over: no further look at the socket is needed.
        if (!justTaken && !lost && (waitUs == 0 || timing.NextWaitUs() == 0)) break;
    }
    quietAtUs = justTaken ? 0 : MonotonicUs();
    return true;
}

void TRfc2217Backend::CountPiece(std::uint8_t b)
{
    ++pieceSoFar;
    // STX opens a message; any other control character ends a piece (a message's CR, an ACK).
    if (b >= 0x20 || (b == Stx && pieceSoFar == 1)) return;
    if (pieceSoFar > 1) {
        lastPieces[0] = lastPieces[1];
        lastPieces[1] = pieceSoFar;
    }
    pieceSoFar = 0;
}

void TRfc2217Backend::WaitForBytes(std::size_t count, const TReadTiming& timing)
{
    // The socket wakes the caller once count more bytes are in (SO_RCVLOWAT), so the quiet
    // interval that follows runs from the kernel's time of the piece that completes the
    // message. A message shorter than the last ones ends the sleep at its wire time (ten bits
    // a byte at most for the register's 7O1) and two intervals more. The read's own time-out
    // holds; the stop does not cut a message short (only a receiver reads one, whose release
    // leaves room for it).
    std::int64_t dueUs =
        timing.LastByteUs() + static_cast<std::int64_t>(count) * 10'000'000 / baud + 2 * timing.IntervalUs();
    std::int64_t waitUs = std::clamp<std::int64_t>(dueUs - MonotonicUs(), 0, timing.NextTotalWaitUs());
    SetLowWater(static_cast<int>(std::min<std::size_t>(count, MaxQueuedInput)));
    timespec span = SpanUs(waitUs);
    pollfd entry{socket.Get(), POLLIN, 0};
    int ready = ::ppoll(&entry, 1, &span, nullptr);
    SetLowWater(1);
    if (ready != 0) ReceiveAvailable(); // the data, a hang-up or a failure: the next look tells
}

void TRfc2217Backend::SetLowWater(int bytes)
{
    if (bytes == lowWater) return;
    if (::setsockopt(socket.Get(), SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes) == 0) lowWater = bytes;
}

bool TRfc2217Backend::Write(const std::uint8_t* data, std::size_t count, std::size_t& written,
                            TPortError& error)
{
    written = 0;
    if (lost) return LostError(error);
    // What is waiting now came before this write: a later purge may drop it. Right after a
    // read that ended on a quiet line nothing can be waiting but an answer's first byte.
    if (quietAtUs == 0 || MonotonicUs() - quietAtUs > static_cast<std::int64_t>(intervalMs) * 1000) {
        if (!Pump(0, error)) return false;
    }
    quietAtUs = 0;
    purgeLimit = inputArrived;

    std::int64_t deadline = WriteDeadline(intervalMs, count);
    bool binary = localOn.test(OptBinary);
    while (written < count) {
        while (written < count && output.size() < MaxQueuedOutput) {
            AppendEscaped(output, std::string_view(reinterpret_cast<const char*>(data) + written, 1), binary);
            ++written;
        }
        if (!Flush(deadline, error)) return false;
        if (!output.empty()) break; // the write time-out: queued bytes still go later
    }
    return true;
}

bool TRfc2217Backend::Drain(TPortError& error)
{
    if (lost) return LostError(error);
    std::int64_t deadline = WriteDeadline(intervalMs, output.size());
    if (!Flush(deadline, error)) return false;
    if (!output.empty()) return PortFailure(error, ETIMEDOUT);
    return true;
}

bool TRfc2217Backend::PurgeInput(TPortError& error)
{
    if (lost) return LostError(error);
    while (inputTaken < purgeLimit && !input.empty()) {
        input.pop_front();
        ++inputTaken;
    }
    return Send(ComPortCommand(CpPurgeData, Bytes({PurgeReceive})), error);
}

bool TRfc2217Backend::SetLine(int line, bool on, TPortError& error)
{
    if (line != 0 && line != 1) return true;
    if (lost) return LostError(error);
    std::uint8_t value =
        line == 0 ? (on ? ControlDtrOn : ControlDtrOff) : (on ? ControlRtsOn : ControlRtsOff);
    if (!Send(ComPortCommand(CpSetControl, Bytes({value})), error)) return false;
    controlUnconfirmed = true;
    return true;
}

bool TRfc2217Backend::GetModemStatus(TModemStatus& status, TPortError& error)
{
    if (lost) return LostError(error);
    if (!Pump(0, error)) return false;
    // The server can only report what our line change caused once it has made
    // the change; one short wait, skipped as soon as a modem state arrives.
    TPortError settling;
    // A stop only cuts the settling short.
    if (!PumpUntil(
            MonotonicMs() + options.ControlSettleMs, [this] { return !controlUnconfirmed; }, settling) &&
        lost)
        return LostError(error);
    controlUnconfirmed = false;
    status.Cts = (modemState & ModemCts) != 0;
    status.Dsr = (modemState & ModemDsr) != 0;
    status.Ring = (modemState & ModemRing) != 0;
    status.Dcd = (modemState & ModemDcd) != 0;
    return true;
}

bool TRfc2217Backend::WaitModemChange(int timeoutMs)
{
    if (lost) return false;
    std::uint64_t seen = modemNotices;
    TPortError ignored; // a lost connection shows on the status read that follows
    PumpUntil(
        MonotonicMs() + timeoutMs, [this, seen] { return modemNotices != seen; }, ignored);
    return true;
}

bool TRfc2217Backend::Send(const std::string& wire, TPortError& error)
{
    output += wire;
    if (!Flush(MonotonicMs() + WriteTotalConstantMs, error)) return false;
    if (!output.empty()) return PortFailure(error, ETIMEDOUT);
    return true;
}

bool TRfc2217Backend::Flush(std::int64_t deadline, TPortError& error)
{
    while (!output.empty()) {
        ssize_t n = ::send(socket.Get(), output.data(), output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            output.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            MarkLost(errno);
            return LostError(error);
        }
        int waitMs = MsUntil(deadline);
        if (waitMs == 0) return true;
        if (options.Stop.StopRequested()) return Stopped(error);
        // Reading meanwhile keeps a server that waits for us to read from stalling.
        pollfd entry{socket.Get(), POLLOUT | POLLIN, 0};
        int ready = ::poll(&entry, 1, Slice(waitMs));
        if (ready < 0 && errno != EINTR) {
            MarkLost(errno);
            return LostError(error);
        }
        if (ready > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR))) ReceiveAvailable();
        if (lost) return LostError(error);
    }
    return true;
}

bool TRfc2217Backend::Pump(int waitMs, TPortError& error)
{
    return PumpUs(std::int64_t{waitMs} * 1000, error);
}

bool TRfc2217Backend::PumpUs(std::int64_t waitUs, TPortError& error)
{
    if (lost) return LostError(error);
    pollfd entry{socket.Get(), POLLIN, 0};
    timespec span = SpanUs(waitUs);
    int ready = ::ppoll(&entry, 1, &span, nullptr);
    if (ready < 0) {
        if (errno == EINTR) return true;
        MarkLost(errno);
        return LostError(error);
    }
    if (ready > 0) ReceiveAvailable();
    if (lost) return LostError(error);
    return true;
}

bool TRfc2217Backend::PumpUntil(std::int64_t deadline, const std::function<bool()>& done, TPortError& error)
{
    while (!done()) {
        int waitMs = MsUntil(deadline);
        if (waitMs == 0) return true;
        if (options.Stop.StopRequested()) return Stopped(error);
        if (!Pump(Slice(waitMs), error)) return false;
    }
    return true;
}

std::int64_t TRfc2217Backend::SliceUs(std::int64_t waitUs) const
{
    constexpr std::int64_t StopPollUs = std::int64_t{StopPollMs} * 1000;
    return options.Stop.CanStop() && waitUs > StopPollUs ? StopPollUs : waitUs;
}

int TRfc2217Backend::Slice(int waitMs) const
{
    return options.Stop.CanStop() && waitMs > int(StopPollMs) ? int(StopPollMs) : waitMs;
}

bool TRfc2217Backend::Stopped(TPortError& error)
{
    if (!output.empty()) {
        output.clear();
        TrySend();
        output = ComPortCommand(CpPurgeData, Bytes({PurgeTransmit}));
        TrySend();
    }
    return PortFailure(error, ECANCELED);
}

void TRfc2217Backend::ReceiveAvailable()
{
    const std::int64_t lookUs = MonotonicUs();
    std::uint8_t chunk[4096];
    for (int chunks = 0; chunks < MaxChunksPerReceive && !lost;) {
        std::int64_t ageUs = -1;
        ssize_t n = ReceiveWithAge(socket.Get(), chunk, sizeof chunk, ageUs);
        if (n > 0) {
            std::uint64_t before = inputArrived;
            decoder.Feed(chunk, static_cast<std::size_t>(n), *this);
            if (inputArrived != before) lastArrivalUs = ArrivalUs(ageUs, MonotonicUs(), previousLookUs);
            if (static_cast<std::size_t>(n) < sizeof chunk) break;
            ++chunks;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0)
            MarkLost(ECONNRESET);
        else if (errno != EAGAIN && errno != EWOULDBLOCK)
            MarkLost(errno);
        break;
    }
    previousLookUs = lookUs;
    TrySend();
}

void TRfc2217Backend::TrySend()
{
    while (!output.empty() && !lost) {
        ssize_t n = ::send(socket.Get(), output.data(), output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            output.erase(0, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // the rest goes with the next flush
    }
}

void TRfc2217Backend::MarkLost(int code)
{
    if (lost) return;
    lost = true;
    lostCode = code;
}

void TRfc2217Backend::MarkFlooding()
{
    MarkLost(EPROTO);
    flooding = true;
    output.clear();
}

bool TRfc2217Backend::LostError(TPortError& error) const
{
    PortFailure(error, lostCode);
    if (flooding) error.Text = FloodingText;
    error.Lost = true;
    return false;
}

void TRfc2217Backend::Answer(std::uint8_t verb, std::uint8_t option)
{
    if (lost) return;
    // A server that never reads our answers fills the queue: that is a flood as well. The
    // answers have room of their own beside a block of data still on its way.
    if (output.size() + 3 > MaxQueuedOutput + MaxQueuedAnswers) {
        MarkFlooding();
        return;
    }
    output += Bytes({Iac, verb, option});
}

void TRfc2217Backend::Data(std::uint8_t b)
{
    if (input.size() >= MaxQueuedInput) return; // a full queue drops, like a UART overrun
    input.push_back(b);
    ++inputArrived;
}

void TRfc2217Backend::Negotiate(std::uint8_t verb, std::uint8_t option)
{
    if (lost) return;
    if (++negotiations > MaxNegotiations) {
        MarkFlooding();
        return;
    }
    switch (verb) {
    case Do:
        if (!LocalOption(option)) {
            Answer(Wont, option);
        } else if (!localOn.test(option)) {
            if (!localAsked.test(option)) Answer(Will, option);
            localAsked.set(option);
            localOn.set(option);
        }
        if (option == OptComPort) comPortAnswered = true;
        break;
    case Dont:
        if (localOn.test(option)) Answer(Wont, option);
        localOn.reset(option);
        localAsked.reset(option);
        if (option == OptComPort) comPortAnswered = true;
        break;
    case Will:
        if (!RemoteOption(option)) {
            Answer(Dont, option);
        } else if (!remoteOn.test(option)) {
            if (!remoteAsked.test(option)) Answer(Do, option);
            remoteAsked.set(option);
            remoteOn.set(option);
        }
        break;
    case Wont:
        if (remoteOn.test(option)) Answer(Dont, option);
        remoteOn.reset(option);
        remoteAsked.reset(option);
        break;
    default:
        break;
    }
    decoder.SetBinary(remoteOn.test(OptBinary));
}

void TRfc2217Backend::Subnegotiation(std::uint8_t option, std::string_view payload)
{
    if (option != OptComPort || payload.empty()) return;
    auto code = static_cast<std::uint8_t>(payload[0]);
    if (code < CpServerOffset) return;
    std::uint8_t command = static_cast<std::uint8_t>(code - CpServerOffset);
    if (command == CpNotifyModemState) {
        if (payload.size() >= 2) {
            modemState = static_cast<std::uint8_t>(payload[1]);
            controlUnconfirmed = false;
            ++modemNotices;
        }
        return;
    }
    if (command >= replies.size()) return;
    replies.set(command);
    if (command == CpSetBaudRate && payload.size() >= 5) {
        baudReply = 0;
        for (std::size_t i = 1; i < 5; ++i)
            baudReply = (baudReply << 8) | static_cast<std::uint8_t>(payload[i]);
    }
}

} // namespace vartoki
