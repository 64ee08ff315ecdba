/*
 * Turns the simulator's command line into a TServerConfig and builds its help text.
 * ParseServerArgs describes the options in a table and gives ParseProgramOptions two lambdas that
 * write straight into config, so a later option overrides an earlier one, except for the register
 * options, which are accepted once. Fields that the arguments do not mention keep what config held
 * on entry. After a failure config may already hold some of the new values, so the caller must
 * check the result first.
 */
#include "frontends/simserver/ServerConfig.h"

#include <charconv>

#include "frontends/options/ProgramOptions.h"

namespace vartoki {

namespace {

// Seconds, with a fraction if wanted ("300", "0.5"); 0 turns the time-out off.
bool ParseSeconds(const std::string& text, std::int64_t& us, std::string& error)
{
    double seconds = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // from_chars also reads "nan" and "inf". Written as !(seconds >= 0), the test refuses NaN, for
    // which every ordering comparison is false; the limit of 365 days refuses infinity and keeps
    // the microseconds well within 64 bits.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || !(seconds >= 0) ||
        seconds > 86400.0 * 365) {
        error = "bad number of seconds in --idle-timeout: \"" + text + "\"";
        return false;
    }
    // "0.5" becomes 500000.
    us = static_cast<std::int64_t>(seconds * 1e6);
    return true;
}

} // namespace

bool ParseServerArgs(const std::vector<std::string>& args, TServerConfig& config, std::string& error)
{
    // Ids from 256 up cannot meet a letter, nor the 1, ':' and '?' that getopt_long returns with
    // meanings of their own.
    enum : int {
        OptHelp = 'h',
        OptVersion = 'V',
        OptListen = 256,
        OptOptions,
        OptBaudPacing,
        OptTrace,
        OptState,
        OptIdleTimeout
    };
    static constexpr TOptionSpec Options[] = {
        {"help", 'h', false, OptHelp},
        {"version", 'V', false, OptVersion},
        {"listen", 0, true, OptListen},
        {"options", 0, true, OptOptions},
        {"baud-pacing", 0, false, OptBaudPacing},
        {"trace", 0, false, OptTrace},
        {"state", 0, true, OptState},
        {"idle-timeout", 0, true, OptIdleTimeout},
    };
    // Shared by --options and the positional form, so giving both is refused as well. A flag is
    // needed because an empty list also counts as given.
    bool haveOptions = false;
    // Takes the positional form: "sim:nodsr" is stored as "nodsr" and a bare "sim" as an empty
    // list.
    auto takeOptions = [&](const std::string& text, std::string& message) {
        if (haveOptions) {
            message = "options given twice";
            return false;
        }
        // "sim:nodsr" as well as "nodsr"
        config.Options = text.rfind("sim:", 0) == 0 ? text.substr(4) : (text == "sim" ? "" : text);
        haveOptions = true;
        return true;
    };
    auto onOption = [&](int id, const std::string& value, std::string& message) {
        switch (id) {
        case OptHelp:
            // False with no message ends the parse with success: "--help --bogus" is accepted,
            // while "--bogus --help" fails at the first word.
            config.Help = true;
            return false; // the rest is not read
        case OptVersion:
            config.Version = true;
            return false;
        case OptBaudPacing:
            config.BaudPacing = true;
            return true;
        case OptTrace:
            config.Trace = true;
            return true;
        case OptListen:
            return ParseListenOption(value, config.Host, config.Port, message);
        case OptOptions:
            if (haveOptions) {
                message = "options given twice";
                return false;
            }
            // Stored as it stands: a "sim:" prefix is taken off only in the positional form.
            config.Options = value;
            haveOptions = true;
            return true;
        case OptState:
            // "--state=" arrives here with an empty value, and an empty StateFile means that the
            // server neither loads nor saves.
            if (value.empty()) {
                message = "--state needs a file name";
                return false;
            }
            config.StateFile = value;
            return true;
        case OptIdleTimeout:
            return ParseSeconds(value, config.IdleTimeoutUs, message);
        }
        // Reached only by an id that has a table row but no case above; the option would be
        // accepted without effect, so a new row needs its case.
        return true;
    };
    auto onArgument = [&](const std::string& arg, bool, std::string& message) {
        // Arguments before and after "--" are treated alike, as register options.
        return takeOptions(arg, message);
    };
    // A message left from an earlier call would make --help end as a failure.
    error.clear();
    return ParseProgramOptions(args, Options, onOption, onArgument, error);
}

std::string ServerUsage()
{
    // The defaults quoted here repeat those in TServerConfig, and the 90 s follow from the
    // server's keepalive settings (60 s idle, then 3 probes 10 s apart), so they must be changed
    // together.
    return std::string(
               "Usage: vartoki-ecr-sim [OPTIONS] [SIM-OPTIONS]\n"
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
               "  -h, --help           this text\n"
               "  -V, --version        program version\n"
               "\n"
               "One client is served at a time; a further connection is told the port is in use and closed.\n"
               "SIGINT or SIGTERM ends the server. Exit status: 0 after SIGINT or SIGTERM, 1 when the "
               "server\n"
               "failed or a state save failed, 2 for a usage error or a state file that cannot be "
               "written.\n") +
           InstalledDocs("vartoki", "simulator.md") + " lists every option.\n";
}

} // namespace vartoki
