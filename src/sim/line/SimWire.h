#pragma once
// The bytes of a simulated line in both directions, each with the time it has
// fully arrived: the PC's on their way to the far end, the far end's on their
// way to the PC. In each direction a byte starts once the one before it has
// left and takes the byte time on the wire. Times are microseconds.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string_view>

namespace vartoki {

constexpr std::int64_t SimNever = std::numeric_limits<std::int64_t>::max();

class TSimWire {
  public:
    // Wire time of one byte in each direction; 0 (the default) delivers at once.
    void SetByteTime(std::int64_t us) { byteUs = us; }
    std::int64_t ByteTime() const { return byteUs; }

    // The PC's bytes, written at atUs, behind those still leaving.
    void PcWrite(std::string_view bytes, std::int64_t atUs);
    // When the last byte the PC wrote has left its transmitter.
    std::int64_t PcTransmitEndUs() const { return pcTxEnd; }
    // Arrival of the PC's next byte at the far end, SimNever when none.
    std::int64_t NextInputUs() const { return input.empty() ? SimNever : input.front().ArrivalUs; }
    // Takes the PC's next byte; only while NextInputUs() is not SimNever.
    std::uint8_t PopInput();
    // Drops the PC's bytes still on their way; its transmitter is free from nowUs.
    void DiscardPcInput(std::int64_t nowUs);

    // The far end's bytes, sent from fromUs behind those still leaving; the
    // arrival of the last.
    std::int64_t Send(std::string_view bytes, std::int64_t fromUs);
    // Takes back the far end's bytes that would arrive after atUs.
    void CutOutputAfter(std::int64_t atUs);

    // The first of the far end's bytes that has arrived by nowUs.
    bool PopOutput(std::int64_t nowUs, std::uint8_t& byte, std::int64_t& arrivalUs);
    // Arrival of the next byte in flight, SimNever when none.
    std::int64_t NextOutputUs() const { return output.empty() ? SimNever : output.front().ArrivalUs; }
    // Arrival of the last of the next maxBytes bytes in flight that follow each
    // other with gaps below gapUs (one burst on the wire), SimNever when none.
    std::int64_t BurstEndUs(std::size_t maxBytes, std::int64_t gapUs) const;
    // When a read of maxBytes that ends after gapUs of quiet is over if nothing else is sent:
    // the burst's end plus gapUs, or its end when the burst fills the read; SimNever when none.
    std::int64_t ReadEndUs(std::size_t maxBytes, std::int64_t gapUs) const;
    // Drops the bytes that have arrived by atUs, but none that came after the
    // PC's last byte left and none begun once it had arrived (on a line without
    // byte time an answer arrives at the very microsecond of the PC's last byte):
    // a late purge must not swallow a prompt answer.
    void DiscardOutput(std::int64_t atUs);

  private:
    // The end of the burst BurstEndUs tells, and how many bytes it holds.
    std::int64_t Burst(std::size_t maxBytes, std::int64_t gapUs, std::size_t& count) const;

    struct TWireByte {
        std::uint8_t Byte;
        std::int64_t ArrivalUs;
        std::int64_t StartUs; // when its sending began
    };

    std::int64_t byteUs = 0;
    std::int64_t pcTxEnd = 0;
    std::int64_t farTxEnd = 0;
    std::deque<TWireByte> input;
    std::deque<TWireByte> output;
};

} // namespace vartoki
