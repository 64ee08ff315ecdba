#pragma once
// The line of a job as the panel names it: port, baud rate and register.

#include <optional>
#include <string>
#include <string_view>

namespace vartoki {

// "/dev/ttyS0  19200 baud  register 1" from the parameter text and --port
// (which replaces /P); the defaults where the text names none.
std::string LineInfo(std::string_view params, const std::optional<std::string>& port);

} // namespace vartoki
