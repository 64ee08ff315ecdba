#pragma once
// What the serial line needs of whoever drives it, and what it tells them: the
// line knows the clock, the stop, the trace and the port it is to open, and
// reports its failure lines and history marks as they happen.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <vartoki/base/Clock.h>
#include <vartoki/base/ShortStr.h>
#include <vartoki/base/StopToken.h>
#include <vartoki/link/LineStats.h>

namespace vartoki {

class ISerialBackend;
struct TPortError;
class ITrace;

// Opens the serial backend for a device name; on failure fills the error and returns null.
using TPortOpener =
    std::function<std::unique_ptr<ISerialBackend>(const std::string& device, TPortError& error)>;

constexpr int NoPortHandle = -1;

// The port asked for, read at each open.
struct TPortChoice {
    std::string Name;                    // device name; empty: the device of the port number
    int Handle = NoPortHandle;           // a descriptor the caller opened; never closed by the line
    const TPortOpener* Opener = nullptr; // null or empty: ttys and rfc2217 ports
    std::uint8_t ModelIndex = 7;         // the register model: one stop bit for 7, else two
};

// What the line tells as it happens.
class ILineEvents {
  public:
    virtual ~ILineEvents() = default;
    // A failure of the port, one line as it stands.
    virtual void LineText(const TShortStr& text) = 0;
    // A mark on the history bar (a control character sent or received, a line changed).
    virtual void LineMark(std::uint16_t code) = 0;
};

class ILineHost : public ILineEvents {
  public:
    virtual IClock& LineClock() = 0;
    virtual TStopToken LineStop() const = 0;
    // Protocol trace; null when off.
    virtual ITrace* LineTrace() const = 0;
    virtual TPortChoice LinePort() const = 0;
    // Where the line and the machines count what the job's line went through.
    virtual TLineStats& LineCounters() = 0;
};

} // namespace vartoki
