#pragma once

#include <string>

namespace vartoki {

// The part of --help that lists the simulated register's options.
std::string SimOptionsHelp();

} // namespace vartoki
