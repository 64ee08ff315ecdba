/*
 * Reads port, baud rate and register from the parameter text and joins them into one line for the
 * operator.
 */
#include "frontends/common/LineInfo.h"

#include <algorithm>
#include <cstdlib>

#include <vartoki/jobstate/Param.h>
#include <vartoki/link/SerialPort.h>

namespace vartoki {

TLineInfo LineInfoOf(std::string_view params, const std::optional<std::string>& port)
{
    TParam parsed;
    parsed.Parse(params);
    TLineInfo info;
    // An empty port counts as none, so the P item is used.
    if (port && !port->empty()) {
        info.Device = DeviceName(*port, 0);
    } else if (parsed.IsSet('P') && !parsed.IsEmpty('P')) {
        std::string value = parsed.GetValue('P').Str();
        // Digits alone are a port number: "2" goes to DeviceName as the number 2, "/dev/ttyS0" as
        // a name.
        bool number = std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
        info.Device = number ? DeviceName({}, std::atoi(value.c_str())) : DeviceName(value, 0);
    }
    info.Baud = parsed.IsSet('B') ? parsed.GetValue('B').Str() : "19200";
    info.Register = parsed.IsSet('E') ? parsed.GetValue('E').Str() : "1";
    return info;
}

std::string LineInfoText(const TLineInfo& info)
{
    std::string text = info.Device.empty() ? std::string() : info.Device + "  ";
    return text + info.Baud + " baud  register " + info.Register;
}

} // namespace vartoki
