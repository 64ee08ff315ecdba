#pragma once
// Observer of the serial line for the protocol trace: every byte and every
// control-line change, in the order they happen.

#include <cstdint>
#include <string_view>

namespace vartoki {

class ITrace {
  public:
    virtual ~ITrace() = default;
    virtual void Sent(std::string_view bytes) = 0;
    virtual void Received(std::string_view bytes) = 0;
    // line: "DTR", "RTS" (set by the PC) or "CTS", "DSR", "RI", "DCD" (seen by the PC).
    virtual void Line(std::string_view line, bool on) = 0;
    // A free-form event (open, close, purge).
    virtual void Note(std::string_view text) = 0;
};

} // namespace vartoki
