#include "frontends/simserver/ServerConfig.h"

#include <charconv>

namespace vartoki {

namespace {

bool ParseListen(const std::string& text, TServerConfig& config, std::string& error)
{
    // "[::1]:2217" as in a URL, as well as "::1:2217" and "host:2217"
    bool bracketed = !text.empty() && text[0] == '[';
    std::size_t colon = bracketed ? text.find("]:") : text.rfind(':');
    if (bracketed && colon != std::string::npos) {
        ++colon;
    }
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() || (bracketed && colon == 2)) {
        error = "--listen needs HOST:PORT or [IPV6]:PORT, not \"" + text + "\"";
        return false;
    }
    unsigned port = 0;
    const char* begin = text.data() + colon + 1;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(begin, end, port);
    if (ec != std::errc() || ptr != end || port > 65535) {
        error = "bad port in --listen: \"" + text.substr(colon + 1) + "\"";
        return false;
    }
    config.Host = bracketed ? text.substr(1, colon - 2) : text.substr(0, colon);
    config.Port = static_cast<std::uint16_t>(port);
    return true;
}

// Seconds, with a fraction if wanted ("300", "0.5"); 0 turns the time-out off.
bool ParseSeconds(const std::string& text, std::int64_t& us, std::string& error)
{
    double seconds = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || !(seconds >= 0) ||
        seconds > 86400.0 * 365) {
        error = "bad number of seconds in --idle-timeout: \"" + text + "\"";
        return false;
    }
    us = static_cast<std::int64_t>(seconds * 1e6);
    return true;
}

} // namespace

bool ParseServerArgs(const std::vector<std::string>& args, TServerConfig& config, std::string& error)
{
    bool haveOptions = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& out) {
            std::size_t equals = arg.find('=');
            if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
                out = arg.substr(equals + 1);
                return true;
            }
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string name = arg.substr(0, arg.find('='));
        std::string text;
        if (name == "--help" || arg == "-h") {
            config.Help = true;
        } else if (name == "--version") {
            config.Version = true;
        } else if (name == "--baud-pacing") {
            config.BaudPacing = true;
        } else if (name == "--trace") {
            config.Trace = true;
        } else if (name == "--listen") {
            if (!value(text) || !ParseListen(text, config, error)) {
                return false;
            }
        } else if (name == "--options") {
            if (!value(text)) {
                return false;
            }
            if (haveOptions) {
                error = "options given twice";
                return false;
            }
            config.Options = text;
            haveOptions = true;
        } else if (name == "--idle-timeout") {
            if (!value(text) || !ParseSeconds(text, config.IdleTimeoutUs, error)) {
                return false;
            }
        } else if (name == "--state") {
            if (!value(text)) {
                return false;
            }
            config.StateFile = text;
        } else if (arg.rfind("-", 0) == 0) {
            error = "unknown argument " + arg;
            return false;
        } else {
            if (haveOptions) {
                error = "options given twice";
                return false;
            }
            // "sim:nodsr" as well as "nodsr"
            config.Options = arg.rfind("sim:", 0) == 0 ? arg.substr(4) : (arg == "sim" ? "" : arg);
            haveOptions = true;
        }
    }
    return true;
}

std::string ServerUsage()
{
    return "Usage: vartoki-ecr-sim [OPTIONS] [SIM-OPTIONS]\n"
           "A simulated SHARP ER-A457P cash register on an RFC 2217 network serial port.\n"
           "Point vartoki at it with /P or --port rfc2217:HOST:PORT.\n"
           "\n"
           "  --listen HOST:PORT   address to serve (default 127.0.0.1:2217; port 0: any free port)\n"
           "  --options LIST       register options and faults, e.g. number=42,nak-select=2\n"
           "                       (the same as after \"sim:\" in a device name; also positional)\n"
           "  --baud-pacing        deliver bytes at the line's real speed for the client's baud rate\n"
           "  --trace              timestamped byte and control-line trace on standard error\n"
           "  --state FILE         load the register's files at start, save them after every exchange\n"
           "  --idle-timeout SECS  close a client that sends and takes nothing this long (default 300;\n"
           "                       0: never); TCP keepalive finds a vanished peer in about 90 s\n"
           "  --help               this text\n"
           "  --version            program version\n"
           "\n"
           "One client is served at a time; a further connection is told the port is in use and closed.\n"
           "Exit status: 0 after SIGINT or SIGTERM, 1 when the server failed or a state save failed,\n"
           "2 for a bad command line or a state file that cannot be written.\n"
           "SIGINT or SIGTERM ends the server. docs/simulator.md lists every option.\n";
}

} // namespace vartoki
