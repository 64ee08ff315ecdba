// vartoki-fleet: the head office's jobs on the registers of a chain's shops.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "frontends/fleet/office/FleetTool.h"
#include "frontends/fleet/office/MqttOffice.h"

namespace {

extern "C" void OnInterrupt(int)
{
    vartoki::InterruptFleetTool();
}

} // namespace

int main(int argc, char** argv)
{
    // With SIGPIPE ignored, writing to a closed pipe or socket returns an error instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Zeroed flags leave out SA_RESTART, so a blocking call the signal interrupts can return
    // early.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    const std::vector<std::string> args(argv + 1, argv + argc);
    return vartoki::RunFleetTool(args, std::cout, std::cerr, vartoki::MqttOfficeConnection);
}
