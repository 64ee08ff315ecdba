#pragma once
// The protocol trace written to a file (vartoki --trace FILE).
//
// One event per line, the time first: seconds since the first event (the
// port's open), with milliseconds, from the job's clock, right-aligned in nine
// columns; the time before the port opens does not count, so a job on
// simulated time gives the same times however long it took to start.
//
//     0.000 -- open /dev/ttyS0 19200 7O1
//     0.000 RTS off
//     0.000 DTR off
//     0.200 DTR on
//     0.200 DSR on
//     0.200 RTS on
//     0.500 TX 04 04 04 30 30 30 30 30 31 05                    |...000001.|
//     0.505 RX 06                                               |.|
//     0.505 TX 02 30 2F 39 39 2D 30 30 2F 37 33 0D              |.0/99-00/73.|
//
// TX: bytes the PC sent, RX: bytes it received, both in upper-case hexadecimal
// and, between bars, as printable ASCII with "." for every other byte. Runs of
// more than 16 bytes continue on further lines with the same time and
// direction. Control lines read "DTR on", "RTS off" (set by the PC) or "DSR on",
// "CTS off", "RI on", "DCD off" (seen by the PC); "--" marks a note.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <vartoki/base/Clock.h>
#include <vartoki/base/Trace.h>

namespace vartoki {

class TTraceFile final : public ITrace {
  public:
    static constexpr std::size_t BytesPerLine = 16;

    // Creates or empties the file; see IsOpen and Error.
    TTraceFile(const std::string& path, IClock& clock);
    ~TTraceFile() override;
    TTraceFile(const TTraceFile&) = delete;
    TTraceFile& operator=(const TTraceFile&) = delete;

    bool IsOpen() const { return file != nullptr; }
    // errno of the failed open, 0 when it opened.
    int Error() const { return error; }

    void Sent(std::string_view bytes) override;
    void Received(std::string_view bytes) override;
    void Line(std::string_view line, bool on) override;
    void Note(std::string_view text) override;

    // The lines of one event at elapsed milliseconds, each ended by a newline.
    static std::string FormatBytes(std::uint32_t elapsedMs, std::string_view direction,
                                   std::string_view bytes);
    static std::string FormatLine(std::uint32_t elapsedMs, std::string_view line, bool on);
    static std::string FormatNote(std::uint32_t elapsedMs, std::string_view text);

  private:
    std::uint32_t Elapsed();
    void Write(const std::string& text);

    IClock& clock;
    bool started = false;
    std::int32_t start = 0;
    std::FILE* file = nullptr;
    int error = 0;
};

} // namespace vartoki
