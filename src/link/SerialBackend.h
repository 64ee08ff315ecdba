#pragma once
// The narrow table of operations behind the serial port: one backend per
// transport (local tty, RFC 2217 network port, simulated register).
//
// Contract, for every backend:
// - Calls come from one thread at a time (the job's worker); a backend is not
//   shared between threads.
// - Read waits at most 100 ms + 1 ms per requested byte on a silent line; once
//   a byte has arrived it returns as soon as the line stays quiet for the
//   interval k = 9600 / baud + 1 ms, or when max bytes are in. A time-out
//   returns a short count (possibly 0) and true: it is not an error.
// - Write waits at most 3000 ms + k ms per byte; a time-out returns a short
//   count and true.
// - false means a system failure; the error then holds its code and text, and
//   Lost when the line is gone for good (a dropped connection, an unplugged
//   device): every later call fails the same way.
// - A write still leaving the port, a drain and a network connection end within
//   StopPollMs of the stop token (SetStop) with ECANCELED; what had not left the
//   port by then is discarded. A read ends within StopPollMs of the stop too, with
//   what it has (true).
// - Destructors release what the backend owns and never throw.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <vartoki/base/StopToken.h>

namespace vartoki {

class IClock;

struct TPortError {
    int Code = 0;      // system error number (errno), 0 when none applies
    std::string Text;  // the system's text for it
    bool Lost = false; // the line is gone: nothing will pass any more
};

struct TPortSettings {
    std::uint32_t Baud = 19200;
    std::uint8_t DataBits = 7;
    std::uint8_t StopBits = 1; // 1: one stop bit, anything else two
    char Parity = 'O';         // 'E', 'O', anything else none
    bool KeepDtr = false;      // caller's descriptor: DTR stays enabled
};

// Where Configure failed, so the port can report the fitting message.
enum class TConfigStep { GetState, SetState, Setup, Timeouts, Mask };

struct TModemStatus {
    bool Cts = false;
    bool Dsr = false;
    bool Ring = false;
    bool Dcd = false;
};

class ISerialBackend {
  public:
    virtual ~ISerialBackend() = default;

    virtual bool Configure(const TPortSettings& settings, TConfigStep& failedStep, TPortError& error) = 0;
    virtual bool Read(std::uint8_t* buffer, std::size_t max, std::size_t& got, TPortError& error) = 0;
    virtual bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written,
                       TPortError& error) = 0;
    // Waits until every written byte has left the transmitter.
    virtual bool Drain(TPortError& error) = 0;
    // Discards what waits in the receive queue.
    virtual bool PurgeInput(TPortError& error) = 0;
    // line 0 DTR, 1 RTS.
    virtual bool SetLine(int line, bool on, TPortError& error) = 0;
    virtual bool GetModemStatus(TModemStatus& status, TPortError& error) = 0;
    // Waits up to timeoutMs for a change of the input lines and true; false at once when the
    // backend cannot wait for one (the caller then sleeps and asks again).
    virtual bool WaitModemChange(int timeoutMs)
    {
        (void)timeoutMs;
        return false;
    }
    // The job's stop, for the waits that can be long; a backend that never blocks for long ignores it.
    virtual void SetStop(TStopToken stop) { (void)stop; }
};

// Read time-outs of the contract for a baud rate.
inline std::uint32_t ReadIntervalMs(std::uint32_t baud)
{
    return 9600 / (baud ? baud : 1) + 1;
}
constexpr std::uint32_t ReadTotalConstantMs = 100;
constexpr std::uint32_t ReadTotalMultiplierMs = 1;
constexpr std::uint32_t WriteTotalConstantMs = 3000;

} // namespace vartoki
