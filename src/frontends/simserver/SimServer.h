#pragma once
// The network face of the simulated register: one TCP client at a time,
// RFC 2217 on the wire, one poll loop without threads.

#include <string>

#include "frontends/simserver/ServerConfig.h"

namespace vartoki {

// Serves until SIGINT or SIGTERM; returns the process's exit status.
// Messages (the address served, failures) go to standard error.
int RunSimServer(const TServerConfig& config);

} // namespace vartoki
