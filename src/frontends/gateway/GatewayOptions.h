#pragma once
// The command line of vartoki-gateway.

#include <cstdint>
#include <string>
#include <vector>

namespace vartoki {

struct TGatewayOptions {
    bool Help = false;
    bool Version = false;
    std::string Registers;  // the registers file (required)
    std::string Tokens;     // the token file; empty: the default place
    std::string StateDir;   // empty: STATE_DIRECTORY, else ~/.local/state/vartoki-gateway
    std::string ConsoleDir; // empty: the installed console
    std::string ListenHost = "127.0.0.1";
    std::uint16_t ListenPort = 8757;
    std::string TlsCert;
    std::string TlsKey;
    bool InsecureHttp = false;
    std::uint64_t MaxBodyBytes = 32ull * 1024 * 1024;
    std::uint32_t MaxStreamsPerToken = 8;
    std::uint32_t MaxConnections = 64;
    std::uint32_t HeadTimeoutMs = 10000; // a request's head, from its first byte
    std::uint32_t BodyTimeoutMs = 60000; // its body, from the end of its head
    std::uint32_t KeepDays = 30;
    std::uint32_t KeepJobs = 1000;
    std::uint32_t MaxQueue = 100; // queued jobs per register
};

// false with a message in error for an unknown switch or a bad value.
bool ParseGatewayOptions(const std::vector<std::string>& args, TGatewayOptions& options, std::string& error);

// true for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackHost(const std::string& host);

// The token file's default: CONFIGURATION_DIRECTORY/tokens, else ~/.config/vartoki-gateway/tokens.
std::string DefaultTokensPath();
// STATE_DIRECTORY, else ~/.local/state/vartoki-gateway.
std::string DefaultStateDir();

std::string GatewayHelpText();

} // namespace vartoki
