#pragma once
// The command line of vartoki-ecr-sim.

#include <cstdint>
#include <string>
#include <vector>

namespace vartoki {

struct TServerConfig {
    std::string Host = "127.0.0.1";
    std::uint16_t Port = 2217; // 0: any free port (the one chosen is printed)
    std::string Options;       // as after "sim:"
    bool BaudPacing = false;
    bool Trace = false;
    std::string StateFile;
    std::int64_t IdleTimeoutUs = 300'000'000; // a client silent this long is dropped; 0: never
    bool Help = false;
    bool Version = false;
};

// Fills config from the arguments (without the program name); false with a message.
bool ParseServerArgs(const std::vector<std::string>& args, TServerConfig& config, std::string& error);

std::string ServerUsage();

} // namespace vartoki
