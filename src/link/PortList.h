#pragma once
// The serial ports of this machine, for the front end's port listing.

#include <string>
#include <vector>

namespace vartoki {

struct TPortInfo {
    std::string Device;      // path of the device
    std::string Selector;    // the /P or --port value that selects it
    std::string Description; // what it is, for the operator
};

// /dev/serial/by-id links with their targets, USB and ACM ttys, and the ttyS
// ports that have a UART behind them. root prefixes /dev and /sys (for tests).
std::vector<TPortInfo> ListSerialPorts(const std::string& root = "");

} // namespace vartoki
