#include <vartoki/jobcontrol/PortItem.h>

#include <vartoki/jobstate/Param.h>

namespace vartoki {

std::string WithPortItem(std::string_view params, std::string_view port)
{
    std::string text(params);
    if (port.empty()) return text;
    TParam parsed;
    parsed.Parse(text);
    // An empty text shows the banner only; a /P of the text's own stays (the port replaces its device).
    if (!parsed.HasParams() || parsed.IsSet('P')) return text;
    // After a final slash "/P" would read as the letter "/" with the value "P".
    return text + (text.back() == '/' ? "P" : "/P");
}

} // namespace vartoki
