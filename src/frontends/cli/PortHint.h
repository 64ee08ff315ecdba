#pragma once
// The extra line the command prints when a port could not be opened for lack of permission.

#include <optional>
#include <string>
#include <sys/types.h>

namespace vartoki {

// Owner group and mode of a device, with the group's name (empty when the system does not know it).
struct TDeviceAccess {
    gid_t Group = 0;
    mode_t Mode = 0;
    std::string GroupName;
};

// Empty unless errorNumber is a permission error.
std::string PermissionHint(const std::string& device, int errorNumber);

// The hint for a device whose access is known (nullopt when it could not be read). A group is
// named only when it owns the device, may read and write it and is not the superuser's group.
std::string PermissionHintFor(const std::string& device, const std::optional<TDeviceAccess>& access);

} // namespace vartoki
