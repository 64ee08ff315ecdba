#include "frontends/gateway/GatewayOptions.h"

#include <arpa/inet.h>
#include <charconv>
#include <cstdlib>
#include <functional>

namespace vartoki {

namespace {

bool Is(const std::string& arg, const std::string& name)
{
    return arg == name || arg.rfind(name + "=", 0) == 0;
}

bool TakeValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
               std::string& value, std::string& error)
{
    const std::string& arg = args[i];
    if (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0) {
        value = arg.substr(name.size() + 1);
    } else if (i + 1 < args.size()) {
        value = args[++i];
    } else {
        error = name + " needs a value";
        return false;
    }
    if (value.empty()) {
        error = name + " needs a value";
        return false;
    }
    return true;
}

bool TakeNumber(const std::string& name, const std::string& value, std::uint64_t low, std::uint64_t high,
                std::uint64_t& number, std::string& error)
{
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec != std::errc() || end != value.data() + value.size() || number < low || number > high) {
        error = name + " needs a number from " + std::to_string(low) + " to " + std::to_string(high) +
                ", not \"" + value + "\"";
        return false;
    }
    return true;
}

bool ParseListen(const std::string& value, TGatewayOptions& options, std::string& error)
{
    // HOST:PORT, [IPv6]:PORT
    std::string host;
    std::string port;
    if (!value.empty() && value.front() == '[') {
        std::size_t close = value.find(']');
        if (close == std::string::npos || close + 1 >= value.size() || value[close + 1] != ':') {
            error = "--listen needs HOST:PORT or [IPv6]:PORT, not \"" + value + "\"";
            return false;
        }
        host = value.substr(1, close - 1);
        port = value.substr(close + 2);
    } else {
        std::size_t colon = value.rfind(':');
        if (colon == std::string::npos || colon == 0) {
            error = "--listen needs HOST:PORT, not \"" + value + "\"";
            return false;
        }
        host = value.substr(0, colon);
        port = value.substr(colon + 1);
    }
    std::uint64_t number = 0;
    if (!TakeNumber("the port of --listen", port, 0, 65535, number, error)) return false;
    options.ListenHost = host;
    options.ListenPort = static_cast<std::uint16_t>(number);
    return true;
}

std::string HomeOr(const char* variable, const std::string& tail)
{
    if (const char* dir = std::getenv(variable); dir && *dir) {
        // systemd may list several folders separated by colons; the first is ours.
        std::string first(dir);
        return first.substr(0, first.find(':'));
    }
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + tail;
}

} // namespace

bool ParseGatewayOptions(const std::vector<std::string>& args, TGatewayOptions& options, std::string& error)
{
    struct TText {
        const char* Name;
        std::string* Value;
    };
    const TText texts[] = {{"--registers", &options.Registers}, {"--tokens", &options.Tokens},
                           {"--state-dir", &options.StateDir},  {"--console-dir", &options.ConsoleDir},
                           {"--tls-cert", &options.TlsCert},    {"--tls-key", &options.TlsKey}};
    struct TNumber {
        const char* Name;
        std::uint64_t Low, High;
        std::function<void(std::uint64_t)> Set;
    };
    auto to32 = [](std::uint32_t& field) {
        return [&field](std::uint64_t n) { field = static_cast<std::uint32_t>(n); };
    };
    const TNumber numbers[] = {
        {"--max-body", 1024, 1ull << 32, [&](std::uint64_t n) { options.MaxBodyBytes = n; }},
        {"--max-streams", 1, 1000, to32(options.MaxStreamsPerToken)},
        {"--max-connections", 2, 4096, to32(options.MaxConnections)},
        {"--keep-days", 1, 3650, to32(options.KeepDays)},
        {"--keep-jobs", 1, 1000000, to32(options.KeepJobs)},
        {"--max-queue", 1, 100000, to32(options.MaxQueue)},
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string value;
        const TText* text = nullptr;
        const TNumber* number = nullptr;
        for (const TText& t : texts)
            if (Is(arg, t.Name)) text = &t;
        for (const TNumber& n : numbers)
            if (Is(arg, n.Name)) number = &n;
        if (arg == "--help" || arg == "-h") {
            options.Help = true;
        } else if (arg == "--version") {
            options.Version = true;
        } else if (arg == "--insecure-http") {
            options.InsecureHttp = true;
        } else if (text) {
            if (!TakeValue(args, i, text->Name, *text->Value, error)) return false;
        } else if (number) {
            std::uint64_t n = 0;
            if (!TakeValue(args, i, number->Name, value, error) ||
                !TakeNumber(number->Name, value, number->Low, number->High, n, error))
                return false;
            number->Set(n);
        } else if (Is(arg, "--listen")) {
            if (!TakeValue(args, i, "--listen", value, error) || !ParseListen(value, options, error))
                return false;
        } else {
            error = "unknown option \"" + arg + "\"";
            return false;
        }
    }
    if (options.Help || options.Version) return true;
    if (options.Registers.empty()) {
        error = "--registers FILE is required: the registers this gateway serves";
        return false;
    }
    if (options.TlsCert.empty() != options.TlsKey.empty()) {
        error = "--tls-cert and --tls-key go together";
        return false;
    }
    if (options.TlsCert.empty() && !options.InsecureHttp && !IsLoopbackHost(options.ListenHost)) {
        error = "listening on " + options.ListenHost +
                " needs TLS (--tls-cert FILE --tls-key FILE); give --insecure-http to serve plain HTTP on "
                "purpose "
                "(for example behind a reverse proxy on the same host)";
        return false;
    }
    return true;
}

bool IsLoopbackHost(const std::string& host)
{
    if (host == "localhost") return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        in6_addr loop = IN6ADDR_LOOPBACK_INIT;
        for (int i = 0; i < 16; ++i)
            if (v6.s6_addr[i] != loop.s6_addr[i]) return false;
        return true;
    }
    return false;
}

std::string DefaultTokensPath()
{
    return HomeOr("CONFIGURATION_DIRECTORY", "/.config/vartoki-gateway") + "/tokens";
}

std::string DefaultStateDir()
{
    return HomeOr("STATE_DIRECTORY", "/.local/state/vartoki-gateway");
}

std::string GatewayHelpText()
{
    return "Usage: vartoki-gateway --registers FILE [options]\n"
           "       vartoki-gateway --help | --version\n"
           "\n"
           "Serves VARTOKI jobs on the registers of FILE over an HTTP JSON API (/v1/) and the web\n"
           "console (/).\n"
           "  --registers FILE       the registers: one [id] section each with port =, number = and\n"
           "                         optional baud = and title =\n"
           "  --tokens FILE          the clients' tokens, one a line, mode 0600 or stricter; created\n"
           "                         with one new token when missing (default:\n"
           "                         $CONFIGURATION_DIRECTORY/tokens, else\n"
           "                         ~/.config/vartoki-gateway/tokens)\n"
           "  --state-dir DIR        jobs, their files and results (default: $STATE_DIRECTORY, else\n"
           "                         ~/.local/state/vartoki-gateway)\n"
           "  --listen HOST:PORT     the address to serve (default 127.0.0.1:8757; port 0 picks a free\n"
           "                         one); any address but loopback needs TLS or --insecure-http\n"
           "  --tls-cert FILE        the server's certificate chain (PEM)\n"
           "  --tls-key FILE         its private key (PEM)\n"
           "  --insecure-http        serve plain HTTP on a non-loopback address on purpose\n"
           "  --console-dir DIR      the web console's files (default: the installed console)\n"
           "  --max-body BYTES       largest request body (default 33554432, 32 MiB)\n"
           "  --max-streams N        event streams open at once per token (default 8)\n"
           "  --max-connections N    connections served at once (default 64)\n"
           "  --max-queue N          jobs waiting per register (default 100)\n"
           "  --keep-days N          days a finished job is kept (default 30)\n"
           "  --keep-jobs N          finished jobs kept at most (default 1000)\n";
}

} // namespace vartoki
