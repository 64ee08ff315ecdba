/*
 * Turns the command line into a TGatewayOptions and supplies the default paths and the help text.
 * ParseGatewayOptions describes the switches in tables, lets the shared option parser call back
 * for each one, and checks rules that span several switches only after all have been read, so
 * their order does not matter. The main such rule is that plain HTTP beyond loopback has to be
 * asked for explicitly, which IsLoopbackHost decides. Empty Tokens and StateDir stay empty here;
 * DefaultTokensPath and DefaultStateDir compute the paths that stand in for them.
 */
#include "frontends/gateway/GatewayOptions.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <functional>

#include "frontends/options/ProgramOptions.h"

namespace vartoki {

namespace {

// Returns the folder in the variable as it is, or HOME followed by tail. The tail is not added to
// the variable's folder, and a variable that is set but empty counts as unset.
std::string HomeOr(const char* variable, const std::string& tail)
{
    if (const char* dir = std::getenv(variable); dir && *dir) {
        // systemd may list several folders separated by colons; the first is ours.
        std::string first(dir);
        // "/etc/a:/etc/b" gives "/etc/a"; without a colon find returns npos and substr keeps the
        // whole text.
        return first.substr(0, first.find(':'));
    }
    // Without a usable HOME the path becomes relative to the working directory, such as
    // "./.config/vartoki-gateway".
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + tail;
}

} // namespace

// Fields are written while the switches are read, so after a false result options may be partly
// changed and should not be used. A true result can also mean that only help or version was asked
// for; check those two before relying on the other fields, since the later checks are then
// skipped.
bool ParseGatewayOptions(const std::vector<std::string>& args, TGatewayOptions& options, std::string& error)
{
    enum : int {
        // The ids start above the range of a character because 'h' (104) and 'V' (86) serve as ids
        // in the same table.
        OptRegisters = 256,
        OptTokens,
        OptStateDir,
        OptConsoleDir,
        OptTlsCert,
        OptTlsKey,
        OptListen,
        OptInsecure,
        OptMaxBody,
        OptMaxStreams,
        OptMaxConnections,
        OptKeepDays,
        OptKeepJobs,
        OptMaxQueue,
        OptHeadTimeout,
        OptBodyTimeout,
    };
    // An id listed here also needs a branch in onOption or a row in texts or numbers; otherwise
    // the last return of onOption accepts the switch and stores nothing.
    static const TOptionSpec known[] = {
        {"help", 'h', false, 'h'},
        {"version", 'V', false, 'V'},
        {"registers", 0, true, OptRegisters},
        {"tokens", 0, true, OptTokens},
        {"state-dir", 0, true, OptStateDir},
        {"console-dir", 0, true, OptConsoleDir},
        {"tls-cert", 0, true, OptTlsCert},
        {"tls-key", 0, true, OptTlsKey},
        {"listen", 0, true, OptListen},
        {"insecure-http", 0, false, OptInsecure},
        {"max-body", 0, true, OptMaxBody},
        {"max-streams", 0, true, OptMaxStreams},
        {"max-connections", 0, true, OptMaxConnections},
        {"keep-days", 0, true, OptKeepDays},
        {"keep-jobs", 0, true, OptKeepJobs},
        {"max-queue", 0, true, OptMaxQueue},
        {"head-timeout", 0, true, OptHeadTimeout},
        {"body-timeout", 0, true, OptBodyTimeout},
    };
    struct TText {
        int Id;
        std::string* Value;
    };
    // The rows point straight into options, so a match writes the caller's field without a branch
    // per switch.
    const TText texts[] = {{OptRegisters, &options.Registers}, {OptTokens, &options.Tokens},
                           {OptStateDir, &options.StateDir},   {OptConsoleDir, &options.ConsoleDir},
                           {OptTlsCert, &options.TlsCert},     {OptTlsKey, &options.TlsKey}};
    // Low and High are both handed to ParseNumberOption, and Set runs only once that has accepted
    // the value.
    struct TNumber {
        int Id;
        const char* Name;
        std::uint64_t Low, High;
        std::function<void(std::uint64_t)> Set;
    };
    // Makes a setter that refers to the option field itself, so it must not outlive options. The
    // cast relies on the row's upper bound fitting 32 bits; the largest one used with it is
    // 1000000.
    auto to32 = [](std::uint32_t& field) {
        return [&field](std::uint64_t n) { field = static_cast<std::uint32_t>(n); };
    };
    // The body limit may reach 4294967296, one more than 32 bits hold, so it keeps a 64-bit field.
    // The timeouts are given in seconds and stored in milliseconds: the maximum of 3600 becomes
    // 3600000, which still fits its 32-bit field.
    const TNumber numbers[] = {
        {OptMaxBody, "--max-body", 1024, 1ull << 32, [&](std::uint64_t n) { options.MaxBodyBytes = n; }},
        {OptMaxStreams, "--max-streams", 1, 1000, to32(options.MaxStreamsPerToken)},
        {OptMaxConnections, "--max-connections", 2, 4096, to32(options.MaxConnections)},
        {OptKeepDays, "--keep-days", 1, 3650, to32(options.KeepDays)},
        {OptKeepJobs, "--keep-jobs", 1, 1000000, to32(options.KeepJobs)},
        {OptMaxQueue, "--max-queue", 1, 100000, to32(options.MaxQueue)},
        {OptHeadTimeout, "--head-timeout", 1, 600,
         [&](std::uint64_t n) { options.HeadTimeoutMs = n * 1000; }},
        {OptBodyTimeout, "--body-timeout", 1, 3600,
         [&](std::uint64_t n) { options.BodyTimeoutMs = n * 1000; }},
    };
    // Handles one switch and returns whether to go on. Help and version stop with why left empty,
    // while a bad value stops with a message; the check after parsing tells the two apart by that.
    auto onOption = [&](int id, const std::string& value, std::string& why) {
        if (id == 'h') {
            options.Help = true;
            return false;
        }
        if (id == 'V') {
            options.Version = true;
            return false;
        }
        if (id == OptInsecure) {
            options.InsecureHttp = true;
            return true;
        }
        if (id == OptListen) return ParseListenOption(value, options.ListenHost, options.ListenPort, why);
        for (const TText& text : texts)
            if (text.Id == id) {
                // An empty field stands for the default place, so accepting an empty value would
                // silently select the default instead of what the caller typed.
                if (value.empty()) {
                    why = "an empty value is no file or folder";
                    return false;
                }
                *text.Value = value;
                return true;
            }
        for (const TNumber& number : numbers)
            if (number.Id == id) {
                std::uint64_t n = 0;
                if (!ParseNumberOption(number.Name, value, number.Low, number.High, n, why)) return false;
                number.Set(n);
                return true;
            }
        return true;
    };
    // No positional arguments are taken, and the message points to --registers because a register
    // named directly is a likely slip.
    auto onArgument = [](const std::string& arg, bool, std::string& why) {
        why = "unexpected argument \"" + arg + "\"; the registers come from --registers FILE";
        return false;
    };
    // A stop without an error message is the early end for help or version and counts as success.
    if (!ParseProgramOptions(args, known, onOption, onArgument, error)) return error.empty();
    // Comes before the checks below so that --help works without --registers.
    if (options.Help || options.Version) return true;
    if (options.Registers.empty()) {
        error = "--registers FILE is required: the registers this gateway serves";
        return false;
    }
    // The comparison is true when exactly one of the two is empty; both or neither pass.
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

// Judges the text alone and resolves no names, so a host name other than the exact "localhost"
// gives false even if it would resolve to loopback.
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

// The file name is added in both cases: a variable holding "/etc/x" gives "/etc/x/tokens".
std::string DefaultTokensPath()
{
    return HomeOr("CONFIGURATION_DIRECTORY", "/.config/vartoki-gateway") + "/tokens";
}

std::string DefaultStateDir()
{
    return HomeOr("STATE_DIRECTORY", "/.local/state/vartoki-gateway");
}

// The defaults in this text are typed by hand, apart from the fields of TGatewayOptions; change
// both together. For example, 33554432 is the 32 * 1024 * 1024 of MaxBodyBytes.
std::string GatewayHelpText()
{
    return "Usage: vartoki-gateway --registers FILE [options]\n"
           "       vartoki-gateway --help | -h | --version | -V\n"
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
           "  --console-dir DIR      the web console's files (default: ../share/vartoki/console from\n"
           "                         the program's folder)\n"
           "  --max-body BYTES       largest request body (default 33554432, 32 MiB)\n"
           "  --max-streams N        event streams open at once per token (default 8)\n"
           "  --max-connections N    connections served at once (default 64); of them, connections\n"
           "                         without a valid token yet hold at most 7/8, from one address 1/4\n"
           "  --head-timeout S       seconds for a request's line and headers (default 10)\n"
           "  --body-timeout S       seconds for a request's body (default 60)\n"
           "  --max-queue N          jobs waiting per register (default 100)\n"
           "  --keep-days N          days a finished job is kept (default 30)\n"
           "  --keep-jobs N          finished jobs kept at most (default 1000)\n"
           "  -h, --help             this text\n"
           "  -V, --version          program version\n"
           "\n"
           "Exit status: 0 after SIGTERM or SIGINT; 1 when the registers, the tokens, the state folder,\n"
           "the certificate or the address cannot be used; 2 for a usage error.\n"
           "The setup of a box and the API: vartoki-gateway(1) and " +
           InstalledDocs("vartoki-gateway", "gateway.md") + ".\n";
}

} // namespace vartoki
