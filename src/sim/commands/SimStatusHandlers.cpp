// Status reads "/99-00/" and "/99-01/": one answer message, the status word in
// four hexadecimal digits and the register's model.

#include <vartoki/sim/commands/SimHandler.h>
#include <vartoki/sim/line/SimHex.h>
#include <vartoki/sim/state/SimRegister.h>

namespace vartoki {

namespace {

class TStatusSession final : public ISimSession {
  public:
    explicit TStatusSession(TSimRegister& reg) : reg(reg) {}

    // Further messages are accepted and ignored; the answer doesn't depend on them.
    TSimVerdict Take(std::string_view) override { return {}; }

    std::vector<std::string> Answer() override
    {
        // Taken before the option is looked at, so the register's word is taken on every answer,
        // even when the "status" option then replaces it. The cast below keeps the low 16 bits:
        // 0x12345 would give 2345.
        std::uint16_t word = reg.TakeStatus();
        if (reg.Options().Has("status")) {
            word = static_cast<std::uint16_t>(reg.Options().Hex("status", 0));
        }
        return {SimHexText(word, 4) + "/ER-A457P/"};
    }

  private:
    TSimRegister& reg;
};

std::unique_ptr<ISimSession> StartStatus(TSimRegister& reg, std::string_view command, TSimVerdict& verdict)
{
    // The handler is registered for "/99-" alone, so "/99-02/" also arrives here and is refused,
    // as is a valid command with text after it.
    if (command != "/99-00/" && command != "/99-01/") {
        verdict.Accept = false;
        verdict.Status = SimStatusBadCommand;
        return nullptr;
    }
    return std::make_unique<TStatusSession>(reg);
}

} // namespace

void InstallStatusHandlers(TSimHandlers& handlers, TSimRegister&)
{
    handlers.Add("/99-", StartStatus);
}

} // namespace vartoki
