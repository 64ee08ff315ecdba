#pragma once
// The command line of vartoki-automation.

#include <cstdint>
#include <string>
#include <vector>

namespace vartoki {

struct TServiceOptions {
    enum class TAction { Serve, Register, Unregister, Help, Version };
    TAction Action = TAction::Serve;
    bool Activated = false; // started by the bus: end when idle
    std::uint32_t IdleExitSeconds = 300;
    bool IdleGiven = false;
    std::string Port;              // replaces /P's port of every job; empty: none
    std::string Directory;         // working directory for the jobs' files; empty: as started
    std::uint32_t MaxObjects = 64; // objects of its own a host may hold at once
    bool MaxObjectsGiven = false;
    std::uint32_t KeepWindowSeconds = 0; // a finished job's window stays this long; 0: it closes at once
    bool Trace = false;                  // each job's line trace goes to vartoki-trace-N.txt in the directory
};

// false with a message in error for an unknown switch or a bad value.
bool ParseServiceOptions(const std::vector<std::string>& args, TServiceOptions& options, std::string& error);

// The switches a registered service is started with (--activated and the given ones).
std::vector<std::string> ActivationArguments(const TServiceOptions& options);

std::string ServiceHelpText();

} // namespace vartoki
