#pragma once
// The far end of a simulated serial line as the PC's side drives it: the PC's
// bytes and control lines go in with the time they happen, the far end's bytes
// come back with the time each has fully arrived at the PC. Times are
// microseconds and never go back. The register (TEcrSimulator) is one such
// end, the modem in front of it (TSimModem) another; the in-process backend
// and the network port work on either.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vartoki/sim/line/SimWire.h>

namespace vartoki {

// Wire time of one byte (start bit, 7 data bits, parity, stop bit) at baud.
inline std::int64_t SimByteUs(std::uint32_t baud)
{
    return 10'000'000 / (baud ? baud : 1);
}

struct TSimLines {
    bool Dsr = false;
    bool Cts = false;
    bool Dcd = false;
    bool Ring = false;
};

class ISimLine {
  public:
    virtual ~ISimLine() = default;

    // The PC's line speed.
    virtual void SetPcBaud(std::uint32_t baud) = 0;
    virtual void PcSetDtr(bool on, std::int64_t atUs) = 0;
    virtual void PcSetRts(bool on, std::int64_t atUs) = 0;

    // Runs everything due up to nowUs.
    virtual void AdvanceTo(std::int64_t nowUs) = 0;
    // The next time something happens by itself, SimNever when nothing is pending.
    virtual std::int64_t NextEventUs() const = 0;
    // The lines the PC sees, as of the last AdvanceTo.
    virtual TSimLines Lines() const = 0;
    // Drops the PC's bytes still on their way.
    virtual void DiscardPcInput() = 0;

    // The bytes on the line both ways; each end keeps its own, and the calls
    // below work on it alike for every end.
    virtual TSimWire& Wire() = 0;
    virtual const TSimWire& Wire() const = 0;

    // Wire time of one byte in each direction; 0 delivers at once.
    void SetByteTime(std::int64_t us) { Wire().SetByteTime(us); }
    std::int64_t ByteTime() const { return Wire().ByteTime(); }
    // The PC's bytes, written at atUs (everything due by then runs first).
    void PcWrite(std::string_view bytes, std::int64_t atUs)
    {
        AdvanceTo(atUs);
        Wire().PcWrite(bytes, atUs);
    }
    // When the last byte the PC wrote has left its transmitter.
    std::int64_t PcTransmitEndUs() const { return Wire().PcTransmitEndUs(); }

    // The first byte that has arrived at the PC by nowUs.
    bool PopOutput(std::int64_t nowUs, std::uint8_t& byte, std::int64_t& arrivalUs)
    {
        return Wire().PopOutput(nowUs, byte, arrivalUs);
    }
    // Arrival of the next byte in flight, SimNever when none.
    std::int64_t NextOutputUs() const { return Wire().NextOutputUs(); }
    // Arrival of the last of the next maxBytes bytes in flight that follow each
    // other with gaps below gapUs (one burst on the wire), SimNever when none.
    std::int64_t BurstEndUs(std::size_t maxBytes, std::int64_t gapUs) const
    {
        return Wire().BurstEndUs(maxBytes, gapUs);
    }
    // When a read of maxBytes that ends after gapUs of quiet is over if nothing else is
    // sent: the burst's end plus gapUs, or its end when the burst fills the read.
    std::int64_t ReadEndUs(std::size_t maxBytes, std::int64_t gapUs) const
    {
        return Wire().ReadEndUs(maxBytes, gapUs);
    }
    // Drops the bytes that have arrived by atUs, but none that came after the
    // PC's last byte left: a late purge must not swallow a prompt answer.
    void DiscardOutput(std::int64_t atUs) { Wire().DiscardOutput(atUs); }
};

} // namespace vartoki
