// Writes the bus service file and the systemd user unit that the install puts
// into share/dbus-1/services and lib/systemd/user, with the same text that
// "vartoki-automation --register" writes for a user.
// Usage: write-service-files PROGRAM OUTPUT_DIR

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "frontends/automation/BusNames.h"
#include "frontends/automation/Registration.h"
#include "frontends/automation/ServiceOptions.h"

namespace {

bool Write(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (out) return true;
    std::fprintf(stderr, "write-service-files: cannot write %s\n", path.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || argv[1][0] != '/') {
        std::fprintf(stderr, "usage: write-service-files /PATH/TO/vartoki-automation OUTPUT_DIR\n");
        return 2;
    }
    const std::string program = argv[1];
    const std::string dir = argv[2];
    // A service started by the bus with the defaults: --activated alone.
    const std::vector<std::string> args = vartoki::ActivationArguments(vartoki::TServiceOptions{});
    bool ok = Write(dir + "/" + vartoki::BusName + ".service", vartoki::ServiceFileText(program, args, true));
    ok = Write(dir + "/" + vartoki::UserUnitName, vartoki::UnitFileText(program, args)) && ok;
    return ok ? 0 : 1;
}
