#pragma once
// The line a register's port names, one key for every spelling of it, so that
// registers on one line (each answering to its own number) take turns on it.

#include <string>

namespace vartoki {

// "ttyUSB0", "/dev/ttyUSB0" and a /dev/serial/by-id/ link to it give one key (the
// device's own path, while it exists); "rfc2217:HOST:PORT" and "rfc2217://HOST:PORT/"
// one; a simulated register its port text.
std::string PortLine(const std::string& port);

} // namespace vartoki
