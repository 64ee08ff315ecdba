#pragma once
// A PC that talks to the register's engine byte by byte on a time line of its
// own, for engine tests.

#include <memory>
#include <string>
#include <string_view>

#include <vartoki/sim/commands/SimHandler.h>
#include <vartoki/sim/line/EcrSimulator.h>
#include <vartoki/sim/line/SimFrame.h>
#include <vartoki/sim/state/SimRegister.h>

namespace vartoki::test {

// Control bytes as "<ACK>", other bytes as they are.
std::string Visible(std::string_view bytes);

inline std::string Ctl(std::uint8_t byte)
{
    return std::string(1, static_cast<char>(byte));
}

class TScriptedPc {
  public:
    // Options as after "sim:"; the PC raises DTR and RTS and waits for DSR.
    explicit TScriptedPc(std::string_view options = "", std::int64_t byteUs = 0);

    // Writes bytes now, lets waitMs pass and returns what the register sent meanwhile.
    std::string Say(std::string_view bytes, std::int64_t waitMs = 100);
    // Lets waitMs pass and returns what arrived meanwhile.
    std::string Listen(std::int64_t waitMs);
    // Times (us) of the bytes returned by the last Say or Listen.
    const std::vector<std::int64_t>& Arrivals() const { return arrivals; }

    // Selection (own number by default), the request and the PC's EOT: the answer up to ENQ.
    void Select(std::uint32_t number = 0);
    void Reconnect();

    std::int64_t NowUs() const { return now; }
    TSimRegister Reg;
    TSimHandlers Handlers;
    std::unique_ptr<TEcrSimulator> Sim;

  private:
    std::int64_t now = 0;
    std::vector<std::int64_t> arrivals;
};

} // namespace vartoki::test
