#pragma once
// The parameter text of a job that a front end runs on a port it was given
// (--port NAME): the port stands for /P, so a text without one gets an empty
// /P, and the job does not end with 1200.

#include <string>
#include <string_view>

namespace vartoki {

// An empty /P is added when port is given and the text has items but no /P;
// any other text is returned unchanged (a /P of its own stays).
std::string WithPortItem(std::string_view params, std::string_view port);

} // namespace vartoki
