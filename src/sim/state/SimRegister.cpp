/*
 * Answers status, power and busy questions by comparing stored deadlines with the time last given
 * to SetNow, so nothing expires until that time is moved on.
 */
#include <vartoki/sim/state/SimRegister.h>

#include <utility>

namespace vartoki {

TSimRegister::TSimRegister(TSimOptions opts) : options(std::move(opts))
{
    Number = static_cast<std::uint32_t>(options.Int("number", 1));
}

void TSimRegister::SetTimedStatus(std::uint16_t code, std::int64_t forMs)
{
    timedStatus = code;
    timedUntil = now + forMs;
    timedActive = true;
}

std::uint16_t TSimRegister::TakeStatus()
{
    if (timedActive) {
        if (now < timedUntil) {
            return timedStatus;
        }
        // Once the timed code has run out, a refusal made while it was active is reported by this
        // same read.
        timedActive = false;
    }
    std::uint16_t word = Status;
    Status = 0;
    return word;
}

void TSimRegister::PowerOff(std::int64_t forMs)
{
    powerOff = true;
    powerOffUntil = forMs < 0 ? -1 : now + forMs;
}

bool TSimRegister::PoweredOff() const
{
    if (!powerOff) {
        return false;
    }
    return powerOffUntil < 0 || now < powerOffUntil;
}

void TSimRegister::ConnectionStarted()
{
    powerOff = false;
    powerOffUntil = -1;
}

} // namespace vartoki
