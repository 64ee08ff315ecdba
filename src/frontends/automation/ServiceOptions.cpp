#include "frontends/automation/ServiceOptions.h"

#include <charconv>

namespace vartoki {

namespace {

bool TakeValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
               std::string& value, std::string& error)
{
    const std::string& arg = args[i];
    if (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0) {
        value = arg.substr(name.size() + 1);
        return true;
    }
    if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return false;
    }
    value = args[++i];
    return true;
}

bool Is(const std::string& arg, const std::string& name)
{
    return arg == name || arg.rfind(name + "=", 0) == 0;
}

} // namespace

bool ParseServiceOptions(const std::vector<std::string>& args, TServiceOptions& options, std::string& error)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string value;
        if (arg == "--register") {
            options.Action = TServiceOptions::TAction::Register;
        } else if (arg == "--unregister") {
            options.Action = TServiceOptions::TAction::Unregister;
        } else if (arg == "--help" || arg == "-h") {
            options.Action = TServiceOptions::TAction::Help;
        } else if (arg == "--version") {
            options.Action = TServiceOptions::TAction::Version;
        } else if (arg == "--activated") {
            options.Activated = true;
        } else if (Is(arg, "--idle-exit")) {
            if (!TakeValue(args, i, "--idle-exit", value, error)) return false;
            std::uint32_t seconds = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
            if (value.empty() || ec != std::errc() || end != value.data() + value.size() || seconds < 1 ||
                seconds > 86400) {
                error = "--idle-exit needs a number of seconds (1..86400), not \"" + value + "\"";
                return false;
            }
            options.IdleExitSeconds = seconds;
            options.IdleGiven = true;
        } else if (Is(arg, "--max-objects")) {
            if (!TakeValue(args, i, "--max-objects", value, error)) return false;
            std::uint32_t count = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), count);
            if (value.empty() || ec != std::errc() || end != value.data() + value.size() || count < 1 ||
                count > 100000) {
                error = "--max-objects needs a number of objects (1..100000), not \"" + value + "\"";
                return false;
            }
            options.MaxObjects = count;
            options.MaxObjectsGiven = true;
        } else if (Is(arg, "--port")) {
            if (!TakeValue(args, i, "--port", options.Port, error)) return false;
            if (options.Port.empty()) {
                error = "--port needs a device name";
                return false;
            }
        } else if (Is(arg, "--directory")) {
            if (!TakeValue(args, i, "--directory", options.Directory, error)) return false;
            if (options.Directory.empty()) {
                error = "--directory needs a directory";
                return false;
            }
        } else {
            error = "unknown option \"" + arg + "\"";
            return false;
        }
    }
    return true;
}

std::vector<std::string> ActivationArguments(const TServiceOptions& options)
{
    std::vector<std::string> args{"--activated"};
    if (options.IdleGiven) args.push_back("--idle-exit=" + std::to_string(options.IdleExitSeconds));
    if (!options.Port.empty()) args.push_back("--port=" + options.Port);
    if (!options.Directory.empty()) args.push_back("--directory=" + options.Directory);
    if (options.MaxObjectsGiven) args.push_back("--max-objects=" + std::to_string(options.MaxObjects));
    return args;
}

std::string ServiceHelpText()
{
    return "Usage: vartoki-automation [--port NAME] [--directory DIR] [--idle-exit SECONDS] [--max-objects "
           "N]\n"
           "                          [--activated]\n"
           "       vartoki-automation --register [options] | --unregister | --help | --version\n"
           "\n"
           "Serves VARTOKI jobs on the session bus as org.vartoki.Vartoki1.\n"
           "  --port NAME          replace the port of /P in every job (a device, rfc2217:HOST:PORT,\n"
           "                       sim or sim:OPTIONS)\n"
           "  --directory DIR      resolve the jobs' file names in DIR (default: the directory the\n"
           "                       service starts in; the home directory when started by the bus)\n"
           "  --idle-exit SECONDS  after a start by the bus, end once idle this long (default 300)\n"
           "  --max-objects N      objects of its own a host may hold at once (default 64)\n"
           "  --activated          started by the bus (the service file passes it)\n"
           "  --register           install the bus service file (and a systemd user unit where\n"
           "                       systemd runs) that starts this program with the options given\n"
           "  --unregister         remove them\n"
           "\n"
           "Built with Qt 6 Widgets, it shows each job's progress window on a display (DISPLAY\n"
           "or WAYLAND_DISPLAY set).\n";
}

} // namespace vartoki
