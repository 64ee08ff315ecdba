/*
 * Reduces a port text to one comparable key, trying a simulated device, then a network address,
 * then a path, so only a text that is neither of the first two reaches realpath.
 */
#include "frontends/gateway/PortLine.h"

#include <climits>
#include <cstdlib>

#include <vartoki/link/Rfc2217Backend.h>
#include <vartoki/link/SerialPort.h>

namespace vartoki {

std::string PortLine(const std::string& port)
{
    const std::string device = DeviceName(port, 1);
    if (IsSimDevice(device)) return device;
    std::string host, service;
    if (TRfc2217Backend::ParseAddress(device, host, service)) return "rfc2217:" + host + ":" + service;
    char resolved[PATH_MAX];
    if (::realpath(device.c_str(), resolved)) return resolved;
    return device; // not plugged in now: its name
}

} // namespace vartoki
