#pragma once
// The extra line the command prints when a port could not be opened for lack of permission.

#include <string>

namespace vartoki {

// Empty unless errorNumber is a permission error.
std::string PermissionHint(const std::string& device, int errorNumber);

} // namespace vartoki
