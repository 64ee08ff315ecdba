// The simulated register's network face: what a client sends (telnet
// negotiation, COM-PORT commands, data for the register) into TSimComPort,
// interleaved with the passing of time.
// Input: chunks, each a length byte, a time step byte (milliseconds) and that
// many bytes of the client's stream; a first byte picks the register's options.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <vartoki/sim/commands/SimHandler.h>
#include <vartoki/sim/line/EcrSimulator.h>
#include <vartoki/sim/line/SimComPort.h>
#include <vartoki/sim/line/SimLine.h>
#include <vartoki/sim/modem/SimModem.h>
#include <vartoki/sim/state/SimOptions.h>
#include <vartoki/sim/state/SimRegister.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vartoki;
    if (size < 1 || size > 16384) return 0;
    static const char* const Options[] = {"", "modem", "nodsr", "status=0401,nak-select=2"};
    TSimOptions options;
    std::string error;
    if (!options.Parse(Options[data[0] % 4], error)) __builtin_trap();
    const bool pacing = (data[0] & 4) != 0;
    TSimRegister reg(options);
    TSimHandlers handlers;
    InstallStandardHandlers(handlers, reg);
    TEcrSimulator engine(reg, handlers);
    std::unique_ptr<TSimModem> modem = MakeSimModem(reg.Options(), engine);
    ISimLine& line = modem ? static_cast<ISimLine&>(*modem) : engine;
    TSimComPort port(line, pacing);
    std::int64_t now = 0;
    line.AdvanceTo(now);
    std::size_t replied = port.Greeting().size();
    for (std::size_t i = 1; i + 2 <= size;) {
        const std::size_t length = data[i];
        now += static_cast<std::int64_t>(data[i + 1]) * 1000;
        i += 2;
        const std::size_t take = length < size - i ? length : size - i;
        replied +=
            port.FromClient(std::string_view(reinterpret_cast<const char*>(data + i), take), now).size();
        replied += port.Poll(now).size();
        i += take;
    }
    // The register finishes what it has begun, within a bounded number of steps.
    for (int step = 0; step < 100000; ++step) {
        const std::int64_t wake = port.NextWakeUs();
        if (wake == SimNever) break;
        now = wake > now ? wake : now + 1;
        replied += port.Poll(now).size();
    }
    (void)replied;
    return 0;
}
