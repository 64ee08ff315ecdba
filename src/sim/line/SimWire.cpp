/*
 * Keeps two queues of timed bytes, one per direction, both filled by the same transmit rule.
 * Sending stamps each byte with its start and arrival, so the later calls only compare those
 * stamps with the caller's time. Arrivals never decrease within a queue, which lets reads and
 * discards stop at the first byte that fails the test.
 */
#include <vartoki/sim/line/SimWire.h>

#include <iterator>

namespace vartoki {

namespace {

// Queues bytes from fromUs behind a transmitter busy until txEnd; txEnd
// becomes the arrival of the last.
template <typename TQueue>
void Transmit(TQueue& queue, std::int64_t& txEnd, std::int64_t byteUs, std::string_view bytes,
              std::int64_t fromUs)
{
    // At a byte time of 520, two bytes sent from 1000 on an idle line arrive at 1520 and 2040; a
    // third sent from 1100 waits until 2040 and arrives at 2560.
    std::int64_t at = txEnd > fromUs ? txEnd : fromUs;
    for (char c : bytes) {
        queue.push_back({static_cast<std::uint8_t>(c), at + byteUs, at});
        at += byteUs;
    }
    txEnd = at;
}

} // namespace

void TSimWire::PcWrite(std::string_view bytes, std::int64_t atUs)
{
    Transmit(input, pcTxEnd, byteUs, bytes, atUs);
}

std::uint8_t TSimWire::PopInput()
{
    std::uint8_t byte = input.front().Byte;
    input.pop_front();
    return byte;
}

void TSimWire::DiscardPcInput(std::int64_t nowUs)
{
    input.clear();
    // Without this the next write would queue behind bytes that no longer exist.
    pcTxEnd = nowUs;
}

std::int64_t TSimWire::Send(std::string_view bytes, std::int64_t fromUs)
{
    Transmit(output, farTxEnd, byteUs, bytes, fromUs);
    return farTxEnd;
}

void TSimWire::CutOutputAfter(std::int64_t atUs)
{
    while (!output.empty() && output.back().ArrivalUs > atUs) {
        output.pop_back();
    }
}

bool TSimWire::PopOutput(std::int64_t nowUs, std::uint8_t& byte, std::int64_t& arrivalUs)
{
    if (output.empty() || output.front().ArrivalUs > nowUs) {
        return false;
    }
    byte = output.front().Byte;
    arrivalUs = output.front().ArrivalUs;
    output.pop_front();
    return true;
}

std::int64_t TSimWire::BurstEndUs(std::size_t maxBytes, std::int64_t gapUs) const
{
    std::size_t count = 0;
    return Burst(maxBytes, gapUs, count);
}

std::int64_t TSimWire::ReadEndUs(std::size_t maxBytes, std::int64_t gapUs) const
{
    std::size_t count = 0;
    std::int64_t end = Burst(maxBytes, gapUs, count);
    // SimNever is the largest value, so adding the gap to it would overflow.
    return end == SimNever || count == maxBytes ? end : end + gapUs;
}

std::int64_t TSimWire::Burst(std::size_t maxBytes, std::int64_t gapUs, std::size_t& count) const
{
    count = 0;
    if (output.empty() || maxBytes == 0) {
        return SimNever;
    }
    std::int64_t end = output.front().ArrivalUs;
    count = 1;
    for (auto it = std::next(output.begin()); it != output.end() && count < maxBytes; ++it, ++count) {
        // The gap runs from arrival to arrival, so it includes the byte time: arrivals 520, 1040
        // and 5000 with a gap of 1000 end the burst at 1040 with a count of 2.
        if (it->ArrivalUs - end >= gapUs) {
            break;
        }
        end = it->ArrivalUs;
    }
    return end;
}

void TSimWire::DiscardOutput(std::int64_t atUs)
{
    if (pcTxEnd < atUs) {
        atUs = pcTxEnd;
    }
    // The strict test on the start keeps an answer begun exactly at pcTxEnd, which without byte
    // time also arrives then.
    while (!output.empty() && output.front().ArrivalUs <= atUs && output.front().StartUs < pcTxEnd) {
        output.pop_front();
    }
}

} // namespace vartoki
