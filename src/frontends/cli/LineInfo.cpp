/*
 * Describes a job's line from its parameter text without opening the port; a given port wins over
 * /P, and with neither the device is left out.
 */
#include "frontends/cli/LineInfo.h"

#include <algorithm>
#include <cstdlib>

#include "jobstate/Param.h"
#include "link/SerialPort.h"

namespace vartoki {

std::string LineInfo(std::string_view params, const std::optional<std::string>& port)
{
    TParam parsed;
    parsed.Parse(params);
    std::string device;
    if (port && !port->empty()) {
        device = DeviceName(*port, 0);
    } else if (parsed.IsSet('P')) {
        std::string value = parsed.GetValue('P').Str();
        bool number = !value.empty() &&
                      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
        // A value of digits only, as in /P1, is passed as a port number; ttyUSB0 is passed as a
        // name.
        device = number ? DeviceName({}, std::atoi(value.c_str())) : DeviceName(value, 0);
    }
    // Taken as written, without a range check.
    std::string baud = parsed.IsSet('B') ? parsed.GetValue('B').Str() : "19200";
    std::string number = parsed.IsSet('E') ? parsed.GetValue('E').Str() : "1";
    std::string text = device.empty() ? std::string() : device + "  ";
    return text + baud + " baud  register " + number;
}

} // namespace vartoki
