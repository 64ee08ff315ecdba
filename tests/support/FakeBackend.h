#pragma once
// A scripted serial line on a virtual clock, for tests above the serial port.
//
// TFakeLine holds the script and the record and outlives the ports that use it;
// TFakeBackend is the backend a TSerialPort owns, working on one TFakeLine.
// Opener() gives a TPortOpener for TJobContext::PortOpener.
//
// Input: Arrive(bytes, atMs) or ArriveIn(bytes, delayMs) let bytes reach the port
// at that virtual time. Read keeps the time-out contract of SerialBackend.h on the
// clock: it moves the clock on to each byte it waits for, and to the end of the
// time-out when none comes in time (100 ms + 1 ms per requested byte on a silent
// line; the interval 9600 / baud + 1 ms after the last byte).
// Output: every Write is recorded with its virtual time (Writes, Sent()); OnWrite
// may answer at once, for example with ArriveIn("\x06", 5). Every line change is
// recorded (Lines) and Dtr, Rts hold the state. Status is what GetModemStatus
// reports; with DsrFollowsDtr, DSR follows DTR as with a register that is on.
// Failures: an errno in one of the ...Errno fields makes those calls fail.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vartoki/base/Clock.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/SerialBackend.h>

namespace vartoki {

class TFakeLine {
  public:
    struct TWrite {
        std::int64_t AtMs;
        std::string Bytes;
    };
    struct TLineChange {
        std::int64_t AtMs;
        int Line; // 0 DTR, 1 RTS
        bool On;
    };

    explicit TFakeLine(TVirtualClock& clock) : Clock(clock) {}

    // Input bytes reaching the port at an absolute virtual time, or after a delay from now.
    void Arrive(std::string_view bytes, std::int64_t atMs);
    void ArriveIn(std::string_view bytes, std::int64_t delayMs = 0) { Arrive(bytes, Clock.Now() + delayMs); }
    // Bytes scripted and not yet read or purged (also those still to come).
    std::size_t Pending() const { return input.size(); }

    // Everything written, in order.
    std::string Sent() const;
    void ClearRecord();

    std::unique_ptr<ISerialBackend> MakeBackend();
    // Opens a backend for any device name; records the name; fails with OpenErrno.
    TPortOpener Opener();

    TVirtualClock& Clock;

    std::function<void(TFakeLine& line, std::string_view bytes)> OnWrite;
    TModemStatus Status;
    bool DsrFollowsDtr = false;

    std::vector<TWrite> Writes;
    std::vector<TLineChange> Lines;
    bool Dtr = false;
    bool Rts = false;
    std::vector<std::string> OpenedDevices;
    std::optional<TPortSettings> Settings; // of the last Configure
    int Drains = 0;
    int Purges = 0;
    int LiveBackends = 0;

    int OpenErrno = 0;
    std::optional<TConfigStep> ConfigureFailsAt;
    int ConfigureErrno = 5;
    int ReadErrno = 0;
    int WriteErrno = 0;
    int DrainErrno = 0;
    int PurgeErrno = 0;
    int LineErrno = 0;
    int StatusErrno = 0;

  private:
    friend class TFakeBackend;
    struct TByte {
        std::int64_t AtMs;
        std::uint8_t Value;
    };
    std::deque<TByte> input; // in time order
};

class TFakeBackend final : public ISerialBackend {
  public:
    explicit TFakeBackend(TFakeLine& line);
    ~TFakeBackend() override;

    bool Configure(const TPortSettings& settings, TConfigStep& failedStep, TPortError& error) override;
    bool Read(std::uint8_t* buffer, std::size_t max, std::size_t& got, TPortError& error) override;
    bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written, TPortError& error) override;
    bool Drain(TPortError& error) override;
    bool PurgeInput(TPortError& error) override;
    bool SetLine(int line, bool on, TPortError& error) override;
    bool GetModemStatus(TModemStatus& status, TPortError& error) override;

  private:
    TFakeLine& line;
    std::uint32_t baud = 19200;
};

} // namespace vartoki
