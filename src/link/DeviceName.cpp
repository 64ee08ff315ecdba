/*
 * Turns a port name or number into a device string and tests baud rates and simulated names.
 */
#include <algorithm>
#include <iterator>

#include <vartoki/link/Rfc2217Backend.h>
#include <vartoki/link/SerialPort.h>

namespace vartoki {

bool IsAcceptedBaud(std::uint32_t baud)
{
    return std::find(std::begin(AcceptedBauds), std::end(AcceptedBauds), baud) != std::end(AcceptedBauds);
}

bool IsSimDevice(const std::string& device)
{
    // A name such as "simple" is not simulated.
    return device == "sim" || device.starts_with("sim:");
}

std::string DeviceName(const std::string& portName, std::int32_t port)
{
    // Port 1 is ttyS0; 64 bits keep the subtraction from overflowing.
    if (portName.empty()) return "/dev/ttyS" + std::to_string(static_cast<std::int64_t>(port) - 1);
    if (portName.front() == '/' || IsRfc2217Device(portName) || IsSimDevice(portName)) return portName;
    return "/dev/" + portName;
}

} // namespace vartoki
