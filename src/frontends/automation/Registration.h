#pragma once
// Installs and removes the files through which the session bus starts the
// service on its first call: the bus's service file in the user's data home,
// and, where systemd runs, a user unit in the user's config home that the
// service file names (the bus then starts the program through systemd).

#include <string>
#include <vector>

namespace vartoki {

struct TRegistrationPaths {
    std::string ServiceFile; // $XDG_DATA_HOME/dbus-1/services/<bus name>.service
    std::string UnitFile;    // $XDG_CONFIG_HOME/systemd/user/vartoki-automation.service
};

// From XDG_DATA_HOME, XDG_CONFIG_HOME and HOME; false when none gives a home.
bool RegistrationPaths(TRegistrationPaths& paths, std::string& error);

// program: the absolute path of the program; args: its switches.
std::string ServiceFileText(const std::string& program, const std::vector<std::string>& args, bool withUnit);
std::string UnitFileText(const std::string& program, const std::vector<std::string>& args);

// Writes the service file, and the unit when withUnit; report lists what was written.
bool RegisterService(const TRegistrationPaths& paths, const std::string& program,
                     const std::vector<std::string>& args, bool withUnit, std::string& report,
                     std::string& error);
// Removes both files where they exist; report lists what was removed.
bool UnregisterService(const TRegistrationPaths& paths, std::string& report, std::string& error);

// True when systemd manages this machine.
bool SystemdRuns();

} // namespace vartoki
