// The option text of the simulated register (after "sim:" or on the server's
// command line): parsed, checked, and a register made from what passes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <vartoki/sim/commands/SimHandler.h>
#include <vartoki/sim/line/SimBackend.h>
#include <vartoki/sim/state/SimOptions.h>
#include <vartoki/sim/state/SimRegister.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vartoki;
    if (size > 4096) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TSimOptions options;
    std::string error;
    if (!options.Parse(text, error)) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    if (!ValidateSimOptions(options, error)) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    TSimRegister reg(options);
    TSimHandlers handlers;
    InstallStandardHandlers(handlers, reg);
    return 0;
}
