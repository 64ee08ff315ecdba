/*
 * Words the advice for a port that permissions keep closed: PermissionHint checks the error and
 * looks up the device's owner and mode, and PermissionHintFor chooses the text from those facts
 * alone, without a system call.
 */
#include "frontends/cli/PortHint.h"

#include <cerrno>
#include <grp.h>
#include <sys/stat.h>

namespace vartoki {

std::string PermissionHintFor(const std::string& device, const std::optional<TDeviceAccess>& access)
{
    constexpr mode_t GroupReadWrite = S_IRGRP | S_IWGRP;
    // Both group bits must be set: mode 0660 passes, 0640 lacks group write and gets the general
    // advice.
    if (access && access->Group != 0 && (access->Mode & GroupReadWrite) == GroupReadWrite &&
        !access->GroupName.empty()) {
        const std::string& group = access->GroupName;
        return "vartoki: no permission to open " + device + ": add your user to the group '" + group +
               "' that owns it (sudo usermod -aG " + group + " $USER) and log in again";
    }
    return "vartoki: no permission to open " + device +
           ": the device is not accessible to any group; ask the administrator for access, or add a "
           "udev rule that gives it to the group 'dialout' with mode 0660";
}

std::string PermissionHint(const std::string& device, int errorNumber)
{
    if (errorNumber != EACCES && errorNumber != EPERM) return {};
    std::optional<TDeviceAccess> access;
    struct stat info {};
    if (::stat(device.c_str(), &info) == 0) {
        access = TDeviceAccess{info.st_gid, info.st_mode, {}};
        // An unknown group ID yields null and leaves the name empty, which also leads to the
        // general advice.
        if (const struct group* owner = ::getgrgid(info.st_gid)) access->GroupName = owner->gr_name;
    }
    return PermissionHintFor(device, access);
}

} // namespace vartoki
