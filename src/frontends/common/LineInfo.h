#pragma once
// The line of a job as the front ends name it to the operator: port, baud
// rate and register, from the parameter text before the job runs.

#include <optional>
#include <string>
#include <string_view>

namespace vartoki {

struct TLineInfo {
    std::string Device;   // as the port opener gets it; empty when the text names no port
    std::string Baud;     // /B, or the default 19200
    std::string Register; // /E, or the default 1
};

// port (--port or a service's port) replaces /P.
TLineInfo LineInfoOf(std::string_view params, const std::optional<std::string>& port);

// "/dev/ttyS0  19200 baud  register 1".
std::string LineInfoText(const TLineInfo& info);

} // namespace vartoki
