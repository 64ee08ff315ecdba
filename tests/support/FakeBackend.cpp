/*
 * Plays a scripted serial line to the port above it. Arrive puts timed bytes into input, which
 * stays sorted by arrival time; Read and PurgeInput take them from the front, and Read advances
 * the shared virtual clock instead of really waiting. A backend keeps just a reference to its
 * TFakeLine and the baud rate, so the line must outlive its backends, and bytes one backend leaves
 * unread stay there for the next.
 */
#include "support/FakeBackend.h"

#include <algorithm>

#include <vartoki/link/SystemError.h>

namespace vartoki {

void TFakeLine::Arrive(std::string_view bytes, std::int64_t atMs)
{
    // upper_bound finds the place behind bytes already due at the same time, so equal times keep
    // the order of the calls. With 5, 10, 10 queued, a byte for 7 goes in second and one for 10
    // goes last.
    auto at = std::upper_bound(input.begin(), input.end(), atMs,
                               [](std::int64_t time, const TByte& b) { return time < b.AtMs; });
    std::vector<TByte> added;
    for (char c : bytes)
        added.push_back({atMs, static_cast<std::uint8_t>(c)});
    input.insert(at, added.begin(), added.end());
}

std::string TFakeLine::Sent() const
{
    std::string all;
    for (const TWrite& write : Writes)
        all += write.Bytes;
    return all;
}

void TFakeLine::ClearRecord()
{
    Writes.clear();
    Lines.clear();
}

std::unique_ptr<ISerialBackend> TFakeLine::MakeBackend()
{
    return std::make_unique<TFakeBackend>(*this);
}

TPortOpener TFakeLine::Opener()
{
    return [this](const std::string& device, TPortError& error) -> std::unique_ptr<ISerialBackend> {
        // Recorded before the failure check, so failed attempts are listed too.
        OpenedDevices.push_back(device);
        if (OpenErrno != 0) {
            error = PortError(OpenErrno);
            return nullptr;
        }
        return MakeBackend();
    };
}

TFakeBackend::TFakeBackend(TFakeLine& line) : line(line)
{
    ++line.LiveBackends;
}

TFakeBackend::~TFakeBackend()
{
    --line.LiveBackends;
}

bool TFakeBackend::Configure(const TPortSettings& settings, TConfigStep& failedStep, TPortError& error)
{
    // A failed call leaves Settings and baud as they were.
    if (line.ConfigureFailsAt) {
        failedStep = *line.ConfigureFailsAt;
        return PortFailure(error, line.ConfigureErrno);
    }
    line.Settings = settings;
    baud = settings.Baud;
    return true;
}

bool TFakeBackend::Read(std::uint8_t* buffer, std::size_t max, std::size_t& got, TPortError& error)
{
    got = 0;
    if (line.ReadErrno != 0) return PortFailure(error, line.ReadErrno);
    TVirtualClock& clock = line.Clock;
    std::int64_t deadline =
        clock.Now() + ReadTotalConstantMs + static_cast<std::int64_t>(ReadTotalMultiplierMs * max);
    std::int64_t lastArrival = 0;
    while (got < max) {
        std::int64_t now = clock.Now();
        while (got < max && !line.input.empty() && line.input.front().AtMs <= now) {
            lastArrival = std::max(lastArrival, line.input.front().AtMs);
            buffer[got++] = line.input.front().Value;
            line.input.pop_front();
        }
        if (got == max) break;
        // Until the first byte comes just the total time-out counts; then the gap after the last
        // arrival counts too. At 9600 baud that gap is 2 ms: after a byte at 50, one due at 53
        // misses the limit of 52, and Read returns one byte.
        std::int64_t limit = got == 0 ? deadline : std::min(deadline, lastArrival + ReadIntervalMs(baud));
        if (!line.input.empty() && line.input.front().AtMs <= limit) {
            clock.Advance(line.input.front().AtMs - now);
            continue;
        }
        // Bytes that came long ago can put the limit in the past; the clock then stays where it
        // is.
        if (limit > now) clock.Advance(limit - now);
        break;
    }
    return true;
}

bool TFakeBackend::Write(const std::uint8_t* data, std::size_t count, std::size_t& written, TPortError& error)
{
    written = 0;
    if (line.WriteErrno != 0) return PortFailure(error, line.WriteErrno);
    std::string bytes(reinterpret_cast<const char*>(data), count);
    line.Writes.push_back({line.Clock.Now(), bytes});
    written = count;
    // Called after the write is recorded, so the handler already finds it in Writes and Sent().
    if (line.OnWrite) line.OnWrite(line, bytes);
    return true;
}

bool TFakeBackend::Drain(TPortError& error)
{
    if (line.DrainErrno != 0) return PortFailure(error, line.DrainErrno);
    ++line.Drains;
    return true;
}

bool TFakeBackend::PurgeInput(TPortError& error)
{
    if (line.PurgeErrno != 0) return PortFailure(error, line.PurgeErrno);
    ++line.Purges;
    std::int64_t now = line.Clock.Now();
    while (!line.input.empty() && line.input.front().AtMs <= now)
        line.input.pop_front();
    return true;
}

bool TFakeBackend::SetLine(int which, bool on, TPortError& error)
{
    if (line.LineErrno != 0) return PortFailure(error, line.LineErrno);
    // A number other than 0 or 1 is recorded here but changes no state.
    line.Lines.push_back({line.Clock.Now(), which, on});
    if (which == 0) {
        line.Dtr = on;
        if (line.DsrFollowsDtr) line.Status.Dsr = on;
    } else if (which == 1) {
        line.Rts = on;
    }
    return true;
}

bool TFakeBackend::GetModemStatus(TModemStatus& status, TPortError& error)
{
    if (line.StatusErrno != 0) return PortFailure(error, line.StatusErrno);
    status = line.Status;
    return true;
}

} // namespace vartoki
