// The gateway's registers file: what it takes holds registers with a port and
// ids of the allowed form, each once; what it refuses says why.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "frontends/gateway/JobParams.h"
#include "frontends/gateway/RegistersFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vartoki;
    if (size > 1 << 16) return 0;
    // The file's text as the loader reads it: up to a NUL byte.
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<TRegisterConfig> registers;
    std::string error;
    if (!ParseRegisters(text, "registers.ini", registers, error)) {
        if (error.rfind("registers.ini", 0) != 0) __builtin_trap();
        return 0;
    }
    if (registers.empty()) __builtin_trap();
    std::set<std::string> ids;
    for (const TRegisterConfig& reg : registers) {
        if (!IsRegisterId(reg.Id) || !ids.insert(reg.Id).second || reg.Port.empty()) __builtin_trap();
        if (reg.Number > 999999 || reg.Baud > 1000000) __builtin_trap();
        // The job's text of the register passes the caller's rules but for the device.
        std::string params = JobParamsFor(reg, "/XS");
        if (params.rfind("/P1/E", 0) != 0) __builtin_trap();
    }
    return 0;
}
