#include "frontends/cli/PortHint.h"

#include <cerrno>
#include <grp.h>
#include <sys/stat.h>

namespace vartoki {

std::string PermissionHint(const std::string& device, int errorNumber)
{
    if (errorNumber != EACCES && errorNumber != EPERM) return {};
    std::string group = "dialout";
    struct stat info {};
    if (::stat(device.c_str(), &info) == 0) {
        if (const struct group* owner = ::getgrgid(info.st_gid)) group = owner->gr_name;
    }
    return "vartoki: no permission to open " + device + ": add your user to the group '" + group +
           "' that owns it (sudo usermod -aG " + group + " $USER) and log in again";
}

} // namespace vartoki
