#pragma once
// The line a register's port names, one key for every spelling of it, so that
// registers on one line (each answering to its own number) take turns on it.

#include <string>
#include <vector>

namespace vartoki {

// "ttyUSB0", "/dev/ttyUSB0" and a /dev/serial/by-id/ link to it give one key (the
// device's own path, while it exists); "rfc2217:HOST:PORT" and "rfc2217://HOST:PORT/"
// one; a simulated register its port text.
std::string PortLine(const std::string& port);

// Every key a port is known by: its PortLine and, for an RFC 2217 port, each
// address and port number its host and service resolve to.
std::vector<std::string> PortLineKeys(const std::string& port);

// A line key for each port; ports that share a key, directly or through
// another port, get one key (so rfc2217:localhost:P and rfc2217:127.0.0.1:P
// are one line).
std::vector<std::string> SharedLines(const std::vector<std::string>& ports);

} // namespace vartoki
