#pragma once
// /XO: switches the register off with "/91-00/". After a successful exchange
// the lines stay raised, and the status is read only after a failure.

#include <cstdint>

#include <vartoki/operations/Task.h>

namespace vartoki {

// The power-off command, framed as STX '0' "/91-00/" "7B" CR.
inline constexpr const char* PowerOffCommand = "/91-00/";

class TPowerOffTask final : public TTask {
  public:
    using TTask::TTask;

    // The base Init, then /U gets an empty value when absent; stays tsFailed until Select.
    bool Init(std::int32_t address, TParam& params) override;
    // After success the machine's Done leaves DTR and RTS raised.
    void Finish(bool ok) override;
    void NextBlock(bool& last, TShortStr& block) override;
};

} // namespace vartoki
